// Every tunable of the strong search and its evaluation, each with why it has its value. The
// compiled values are the defaults, which the benchmark's signature follows; `INFO param
// NAME=VALUE` overrides one from the next search on (a match tries a value without a rebuild), and
// a new engine process starts from the defaults again. No rule needs a value of its own yet.
#pragma once

#include <cstdint>

namespace lumo::strong {

enum Parameter : int {
    NODE_WIDTH,
    WIDE_NODE_WIDTH,
    WIDE_NODE_DEPTH,
    LMR_QUIET_FROM,
    LMR_QUIET_DEPTH,
    LMR_LATE_FROM,
    LMR_DEEP_FROM,
    LMR_DEEP_DEPTH,
    LMR_FORCING_FROM,
    LMR_FORCING_DEPTH,
    ROOT_REDUCED_FROM,
    ROOT_REDUCED_DEPTH,
    NULL_MOVE_REDUCTION,
    QUIESCENCE_FOURS,
    QUIESCENCE_BLOCKS,
    OPEN_FOUR_VALUE,
    DOUBLE_THREAT_VALUE,
    DEFENCE_TENTHS,
    QUIET_MOVE_SCORE,
    NOISE_BITS,
    SAVE_DEPTH_MARGIN,
    OWN_FOUR,
    OWN_OPEN_THREE,
    OWN_THREE,
    OWN_OPEN_TWO,
    OWN_TWO,
    OWN_OPEN_ONE,
    WAITING_OPEN_FOUR,
    WAITING_FOUR,
    WAITING_OPEN_THREE,
    WAITING_THREE,
    WAITING_OPEN_TWO,
    WAITING_TWO,
    WAITING_OPEN_ONE,
    MOVE_FOUR,
    MOVE_OPEN_THREE,
    MOVE_THREE,
    MOVE_OPEN_TWO,
    MOVE_TWO,
    MOVE_OPEN_ONE,
    MOVE_ONE,
    PARAMETER_COUNT
};

struct ParameterInfo {
    Parameter id;
    const char* name;  // as INFO param gives it
    int32_t value;     // the compiled default
    int32_t lowest, highest;
};

constexpr ParameterInfo PARAMETER_INFO[PARAMETER_COUNT] = {
    // Moves a node searches beyond the root, best-scored first: a defence against a long chain of
    // threats is often a cell scored low, so the width pays for its cost.
    {NODE_WIDTH, "NODE_WIDTH", 14, 1, 225},
    {WIDE_NODE_WIDTH, "WIDE_NODE_WIDTH", 24, 1, 225},
    // Plies remaining from which a node is wide: deep nodes decide more of the tree.
    {WIDE_NODE_DEPTH, "WIDE_NODE_DEPTH", 4, 1, 64},
    // Late-move reductions inside the tree: quiet moves from this place on (0 the first), at least
    // this many plies remaining, a ply shallower.
    {LMR_QUIET_FROM, "LMR_QUIET_FROM", 2, 1, 225},
    {LMR_QUIET_DEPTH, "LMR_QUIET_DEPTH", 3, 1, 64},
    // A ply more for quiet moves from here on: the later, the likelier the move is no good.
    {LMR_LATE_FROM, "LMR_LATE_FROM", 8, 1, 225},
    // A ply more again from here on where this many plies remain: deep trees afford it.
    {LMR_DEEP_FROM, "LMR_DEEP_FROM", 5, 1, 225},
    {LMR_DEEP_DEPTH, "LMR_DEEP_DEPTH", 6, 1, 64},
    // Forcing moves too, a ply, from here on where this many remain: few forcing moves lead.
    {LMR_FORCING_FROM, "LMR_FORCING_FROM", 6, 1, 225},
    {LMR_FORCING_DEPTH, "LMR_FORCING_DEPTH", 5, 1, 64},
    // The root lists every candidate: its quiet moves from here on, where this many plies remain, a
    // ply shallower.
    {ROOT_REDUCED_FROM, "ROOT_REDUCED_FROM", 6, 1, 225},
    {ROOT_REDUCED_DEPTH, "ROOT_REDUCED_DEPTH", 3, 1, 64},
    // Plies the search after a pass gives up: from one ply remaining on it is the quiescence.
    {NULL_MOVE_REDUCTION, "NULL_MOVE_REDUCTION", 2, 0, 64},
    // Fours and open-three blocks the quiescence may play on one line: a chain of fours is seen
    // past the horizon.
    {QUIESCENCE_FOURS, "QUIESCENCE_FOURS", 8, 0, 60},
    // Blocks of an open three past the horizon, likeliest first: a few cover the answers that
    // matter, more cost more nodes than they find.
    {QUIESCENCE_BLOCKS, "QUIESCENCE_BLOCKS", 4, 1, 225},
    // An open four to make against no four: all but won, never reported as proven.
    {OPEN_FOUR_VALUE, "OPEN_FOUR_VALUE", 30000, 1, 990000},
    // Two open threes or a four-three to make against no four: one becomes an open four.
    {DOUBLE_THREAT_VALUE, "DOUBLE_THREAT_VALUE", 20000, 1, 990000},
    // Tenths of a move's weight that what it stops counts: attack searched first reaches the wins
    // sooner, and a block that matters still scores high.
    {DEFENCE_TENTHS, "DEFENCE_TENTHS", 6, 0, 10},
    // Moves scored below this are quiet, reduced the most: between a block of a four alone and a
    // stone's own open three (strong_internal.h), where a block that also builds is not quiet.
    {QUIET_MOVE_SCORE, "QUIET_MOVE_SCORE", 1000, 0, 1800},
    // Bits of the evaluation's noise: up to half an open two either way, so the engine does not
    // walk the same line game after game.
    {NOISE_BITS, "NOISE_BITS", 4, 1, 16},
    // A result this much shallower than the stored one of the same key and search, and not exact,
    // does not replace it: the deeper bound cuts off more.
    {SAVE_DEPTH_MARGIN, "SAVE_DEPTH_MARGIN", 3, 0, 64},
    // Per empty cell and line, by the shape a stone there would make, for the side to move (the
    // initiative is its own): a four to make is a forcing move.
    {OWN_FOUR, "OWN_FOUR", 140, 0, 100000},
    {OWN_OPEN_THREE, "OWN_OPEN_THREE", 120, 0, 100000},
    {OWN_THREE, "OWN_THREE", 22, 0, 100000},
    {OWN_OPEN_TWO, "OWN_OPEN_TWO", 14, 0, 100000},
    {OWN_TWO, "OWN_TWO", 4, 0, 100000},
    {OWN_OPEN_ONE, "OWN_OPEN_ONE", 2, 0, 100000},
    // Likewise for the side that waits: its open-four cell is an open three the side to move must
    // answer.
    {WAITING_OPEN_FOUR, "WAITING_OPEN_FOUR", 700, 0, 100000},
    {WAITING_FOUR, "WAITING_FOUR", 120, 0, 100000},
    {WAITING_OPEN_THREE, "WAITING_OPEN_THREE", 60, 0, 100000},
    {WAITING_THREE, "WAITING_THREE", 16, 0, 100000},
    {WAITING_OPEN_TWO, "WAITING_OPEN_TWO", 10, 0, 100000},
    {WAITING_TWO, "WAITING_TWO", 3, 0, 100000},
    {WAITING_OPEN_ONE, "WAITING_OPEN_ONE", 2, 0, 100000},
    // What one line's shape adds to a move's order; a stone's own open three is where quiet moves
    // end. Their ranges keep every class of threat below the next (strong_internal.h).
    {MOVE_FOUR, "MOVE_FOUR", 1500, 0, 1800},
    {MOVE_OPEN_THREE, "MOVE_OPEN_THREE", 1200, 0, 1800},
    {MOVE_THREE, "MOVE_THREE", 150, 0, 700},
    {MOVE_OPEN_TWO, "MOVE_OPEN_TWO", 120, 0, 700},
    {MOVE_TWO, "MOVE_TWO", 30, 0, 700},
    {MOVE_OPEN_ONE, "MOVE_OPEN_ONE", 12, 0, 700},
    {MOVE_ONE, "MOVE_ONE", 3, 0, 700},
};

constexpr bool parameterTableInOrder() {
    for (int i = 0; i < PARAMETER_COUNT; ++i)
        if (PARAMETER_INFO[i].id != i) return false;
    return true;
}
static_assert(parameterTableInOrder(), "PARAMETER_INFO lists the parameters in the enum's order");

constexpr int32_t defaultOf(Parameter p) {
    return PARAMETER_INFO[p].value;
}

struct ParameterValues {
    int32_t values[PARAMETER_COUNT];
};
constexpr ParameterValues defaultParameterValues() {
    ParameterValues defaults{};
    for (const ParameterInfo& info : PARAMETER_INFO) defaults.values[info.id] = info.value;
    return defaults;
}

// The values the search under way reads (think thread), taken up at each search's start.
extern ParameterValues parameterValues;
inline int32_t parameter(Parameter p) {
    return parameterValues.values[p];
}

// Asks for a value from the next search on, from any thread (the shell's INFO param): false for
// an unknown name or a value out of the parameter's range, which changes nothing.
bool requestParameter(const char* name, int32_t value);
// Every parameter back to its default from the next search on (a fresh engine).
void resetParameterRequests();
// Takes up the values asked for (a search's start); true when one changed.
bool takeUpParameters();

}  // namespace lumo::strong
