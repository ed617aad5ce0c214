// Seams kept for the tests alone: entry points into the engine's subsystems that no engine code
// calls, defined in the production sources beside what they reach into and declared only here,
// so that no production header carries them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "movegen/movegen.h"
#include "shell/shell.h"

namespace lumo {

// Nodes of either search per clock read: CLOCK_READ_NODES, unless a test that counts reads sets 1
// (turnstate/turn_state.cpp). The next start of the countdown takes it up.
extern int32_t clockReadNodes;

// The viewer's (1 or 2) line code of the cells around (x, y) along d, read from the board: two
// bits a cell, 0 empty, 1 the viewer's stone, 2 anything else (cells outside play too), the
// farthest behind first, at the turn's line radius: 16 bits where five or more wins, 20 where
// exactly five does (board/line_shapes.cpp).
int computeLineCode(int x, int y, int d, int viewer);

// Starts the picker's lazy sort of the list by the given scores, scores[i] for list[i], with
// `first` ahead when the list holds it: what startMovePicker does after scoring an unforced
// list, on scores a test chooses (movegen/move_picker.cpp).
void startSortedPicker(MovePicker& picker, MoveList& list, const int32_t* scores,
                       const Move* first);

// Restores the state of a freshly started engine process, once any turn under way has sent its
// move: for the protocol tests and the fuzzer, which drive the engine in-process. The think
// thread and the events stay; startEngine must have run (shell/protocol_state.cpp).
void resetProtocolState();

namespace network {
// The network's loops for any processor even where AVX2 is at hand, from the next search on;
// false gives the processor's own again (network/accumulator.cpp).
void usePortableLoops(bool portable);
}  // namespace network

namespace strong {
// Bytes above which the strong table's allocation fails, as on a machine short of memory: SIZE_MAX
// unless a test of the fallback lowers it (strong/transposition.cpp).
extern size_t tableAllocationLimit;
}  // namespace strong

}  // namespace lumo
