// What the shell's own files share and no other subsystem uses: the line buffer and its handler,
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

// Executes the line in lineBuffer: a command, or a stone line or the end of an open BOARD
// block. False after END.
bool handleCommand();

// Forgets a BOARD block left open by the end of the input: the next line is a command again.
void closeBoardBlock();

// thinkEvent (auto-reset) starts one turn; idleEvent (manual-reset) is set while no turn runs.
// Created once by startEngine.
extern platform::Event* thinkEvent;
extern platform::Event* idleEvent;

// Hands one turn to the think thread, which sends the move and sets idleEvent again; without
// threads the turn runs here before the call returns. The turn's time runs from here, the end of
// the command that asked for the move.
void startTurn();
extern int64_t turnRequestedAt;  // steady-clock ms; written before thinkEvent is set

// Empties the whole protocol board.
void newProtocolBoard();

// True for a cell of the board that exists: inside the manager's dimensions and inside the
// square board in play, so a refused or taller size can never reach a cell beyond it.
bool isOnBoard(int32_t x, int32_t y);

// Body of the think thread; never returns.
void thinkThreadMain();

// One turn: computes and sends the move, then sets idleEvent. The think thread's work, run
// inline by startTurn where the platform has no threads.
void playTurn();

}  // namespace lumo
