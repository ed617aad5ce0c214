// Seams kept for the tests alone: entry points into the engine's subsystems that no engine code
// calls, defined in the production sources beside what they reach into and declared only here,
// so that no production header carries them.
#pragma once

#include <cstdint>

#include "movegen/movegen.h"

namespace lumo {

// Starts the picker's lazy sort of the list by the given scores, scores[i] for list[i], with
// `first` ahead when the list holds it: what startMovePicker does after scoring an unforced
// list, on scores a test chooses (movegen/move_picker.cpp).
void startSortedPicker(MovePicker& picker, MoveList& list, const int32_t* scores,
                       const Move* first);

}  // namespace lumo
