// The strong search: a second game-tree search beside the designed one, chosen by the user. It
// deepens one ply at a time with principal-variation search, a transposition table kept for the
// whole game, passes, late-move reductions, a move list cut to the cells that matter and a
// quiescence that follows chains of fours and answers open threes, over an evaluation of both
// players' threats. It reads the board model and changes it only through makeMove/unmakeMove.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/board.h"
#include "turnstate/turn_state.h"

namespace lumo::strong {

// Deepest ply a search may reach, quiescence and forced replies included.
constexpr int MAX_PLY = 64;
// Deepest iteration the root starts.
constexpr int MAX_DEPTH = 40;

// Lines the analysis of several lines may ask for (INFO multipv).
constexpr int MAX_MULTI_PV = 8;

// Threads one search may run, the one that calls it included (INFO thread_num).
constexpr int MAX_THREADS = 64;

// What one strong search may spend: the turn's limits narrowed to what this search reads.
struct Limits {
    int64_t softDeadline = NO_DEADLINE;  // no new iteration starts after it
    int64_t hardDeadline = NO_DEADLINE;  // every node stops at it
    int64_t nodeLimit = INT64_MAX;       // nodes of the turn, for a fixed and repeatable strength
    int32_t depthLimit = MAX_DEPTH;      // deepest iteration
    int32_t multiPv = 1;                 // root lines to rank and report (1: the best alone)
    int32_t threads = 1;                 // threads searching, this one included
};

// Nodes the last search visited, of all its threads (the searching thread's; read by the benchmark
// and the turn report).
extern constinit thread_local int64_t nodeCount;

// Bytes the transposition table may take; a new budget takes effect at the next search.
void setTableBudget(size_t bytes);
// Forgets every stored position and hands the table's memory back.
void clearTable();
// Forgets every stored position but keeps the table's memory, whose pages were all written when
// it was made: cheaper than making it again (a change of rule or board, each bench position).
void forgetTable();
// Makes the table for the budget now rather than at the next search (the benchmark, which times
// the searches alone).
void readyTable(size_t bytes);

// Searches the root moves (the engine to move on the loaded model) and writes the chosen move,
// its value (WIN_VALUE or -WIN_VALUE when proven), the depth reached and the nodes to result.
// Root moves marked as lose points are searched only when every root move is one. With multiPv
// above 1, each iteration also ranks that many root moves (each searched without the better ones)
// and reports a multipv line for each before its level line.
// With several threads, the others search the same root at other depths and meet this one
// through the table; only this thread reports, decides and marks lose points, and all have
// stopped when it returns.
void search(const MoveList& rootList, const Limits& limits, SearchResult& result);

}  // namespace lumo::strong
