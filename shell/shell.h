// Manager protocol shell: the protocol board and settings, the command loop on the reader
// thread, and the think thread that has the turn driver (turn/) compute moves and reports them.
#pragma once

#include <atomic>
#include <istream>

#include "board/board.h"

namespace lumo {

// Dimensions the manager gave (0: no board yet), and the side of the square board in play (START's
// size, RECTSTART's width; DEFAULT_BOARD_SIZE before any). Written by the reader thread only
// while no turn runs, read by the think thread during a turn.
extern int32_t boardWidth;
extern int32_t boardHeight;
extern int32_t protocolBoardSize;

// The game board; the reader thread writes it between turns, the think thread its own move.
extern BoardRows protocolBoard;

// INFO settings, times in milliseconds and memory in bytes (0: none given); written by the
// reader thread at any time, read once per turn.
extern std::atomic<int32_t> timeout_turn;
extern std::atomic<int32_t> time_left;
extern std::atomic<int32_t> max_memory;
// The manager's INFO rule value as given (the turn's rule is ruleFromInfo of it); kept by START,
// RECTSTART, RESTART.
extern std::atomic<int32_t> infoRule;

// INFO max_node: the strong search's nodes a turn (0: no limit). Same threads as the above.
extern std::atomic<int32_t> max_node;
// INFO multipv: root lines the strong search ranks and reports (0 or 1: normal play). Likewise.
extern std::atomic<int32_t> multipv;
// INFO thread_num: the strong search's threads (0 or 1: one). Likewise.
extern std::atomic<int32_t> thread_num;

// Whether the board printout has been sent since start or the last TAKEBACK on the board.
extern bool boardShown;

// Starts the think thread and creates the events; call once per process before runEngine or
// runCommandLine.
void startEngine();

// Reads and executes commands until END (after any move under way is sent) or end of input
// (at once). Returns instead of ending the process, so tests can drive it in-process.
void runEngine(std::istream& input);

// Executes one line handed over whole (a host that receives lines one at a time, the browser):
// text up to the first line feed or zero. False after END.
bool runCommandLine(const char* line);

// Waits until no turn is being computed.
void waitUntilIdle();

}  // namespace lumo
