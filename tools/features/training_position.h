// A training position's line (rule, size, side to move, result, value, move, stones) read and
// loaded into the engine's model, the side to move as the model's ENGINE: the feature extractor
// and the network's fixture test share this one reading.
#pragma once

#include <string>

#include "board/board.h"

namespace lumo {

struct TrainingPosition {
    GameRule rule;
    int size;
    int stmColour;   // network::BLACK or network::WHITE
    int moveCell;    // x * size + y of the move played, or -1
    BoardRows rows;  // ENGINE the side to move's stones, OPPONENT the other's
};

// Fills position from one line, or returns what is wrong with it (empty when nothing is).
std::string parseTrainingPosition(const std::string& line, TrainingPosition& position);

// Sets the rule, Black the player of the side to move's colour or the other, and loads the
// position into the model.
void loadTrainingPosition(const TrainingPosition& position);

}  // namespace lumo
