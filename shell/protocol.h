// What the shell's own files share and no other subsystem uses: the line buffer and its reader,
// the two events between the reader and the think thread, and the board helpers of the commands.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "shell/shell.h"

namespace lumo {

// The current command or stone line, zero-terminated, at most LINE_BUFFER_SIZE - 1 characters;
// longer lines are cut.
constexpr int LINE_BUFFER_SIZE = 256;
extern char lineBuffer[LINE_BUFFER_SIZE];

// Reads the next line into lineBuffer; false at end of input (a partial line is not kept).
bool readLine();

// Executes the command in lineBuffer; false when reading must stop (END, or end of input
// inside a BOARD block).
bool handleCommand();

// thinkEvent (auto-reset) starts one turn; idleEvent (manual-reset) is set while no turn runs.
// Created once by startEngine.
extern platform::Event* thinkEvent;
extern platform::Event* idleEvent;

// Hands one turn to the think thread, which sends the move and sets idleEvent again. The turn's
// time runs from here, the end of the command that asked for the move.
void startTurn();
extern int64_t turnRequestedAt;  // steady-clock ms; written before thinkEvent is set

// Empties the whole protocol board.
void newProtocolBoard();

// True for a cell of the board that exists: inside the manager's dimensions and inside the
// square board in play, so a refused or taller size can never reach a cell beyond it.
bool isOnBoard(int32_t x, int32_t y);

// Body of the think thread; never returns.
void thinkThreadMain();

}  // namespace lumo
