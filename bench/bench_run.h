// The benchmark's core, shared by lumo-bench and the signature test: reading the position file
// and running one engine turn on a position with a fixed seed, fixed levels and no time limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "board/board.h"
#include "turn/turn.h"

namespace lumo {

struct BenchPosition {
    int size;          // side of the square board
    BoardRows rows;    // 1 the side to move (the engine), 2 the other side, 3 an obstacle
    std::string name;  // the line's comment, if any
};

struct BenchSettings {
    int level = 8;        // highest game-tree level
    int combo = 7;        // highest threat level
    uint32_t seed = 1;    // calendar seconds seen by the position load, which seeds the generator
    int rule = 0;         // the INFO rule value
    bool strong = false;  // the strong search instead of the designed one; level is its depth
    // The strong search evaluates with the network instead of by hand; the signature keeps the
    // hand-written evaluation, which no new weights move.
    bool network = false;
    // The strong search's threads: above 1 the nodes, and so the signature, vary from run to run;
    // what is measured is the time to the depth.
    int threads = 1;
};

struct BenchOutcome {
    SearchResult result;
    int64_t treeNodes;    // game-tree nodes over all levels
    int64_t threatNodes;  // threat-search nodes
    double seconds;       // the turn's, without making the table ready
};

// One position per line: board size, then stones "x,y,who" separated by blanks; '#' starts a
// comment, which names the position. False for a malformed line; a blank or comment-only line
// leaves `empty` true.
bool parseBenchLine(const std::string& line, BenchPosition& position, bool& empty);

// Every position of a file of such lines. False, with the reason in error, for a file that
// cannot be read or a bad line.
bool readBenchPositions(const std::string& path, std::vector<BenchPosition>& positions,
                        std::string& error);

// Runs one turn of the turn driver on the position; the engine's output is discarded and the
// process-wide overrides are restored afterwards.
BenchOutcome runBenchPosition(const BenchPosition& position, const BenchSettings& settings);

}  // namespace lumo
