// Time policy: a turn's limits from the manager's settings. The shares of the two searches, the
// reserve kept back for the reply and the memory the position tables may take are decided here
// and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "turn/turn.h"

namespace lumo {

// The INFO settings a turn's limits come from: times in ms, memory in bytes (0: none given).
struct TurnSettings {
    int32_t timeoutTurn;
    int32_t timeLeft;
    int32_t maxMemory;
    int32_t maxNode = 0;  // the INFO max_node value: nodes a turn, 0 or less for no limit
    int32_t multiPv = 0;  // the INFO multipv value: lines to rank, 1 or less for normal play
    int32_t threads = 0;  // the INFO thread_num value: 1 or less for one thread
};

// The strong search's threads for an INFO thread_num value: one for 1 or less, else the value up
// to the machine's processors (and the search's most).
int32_t searchThreads(int32_t requested);

// The limits of a turn requested at startMs (steady clock): a tenth of the time left or the turn
// time-out, whichever is smaller; four fifths of it to the game tree, the rest to the threat
// search; one deadline a reserve before the end.
TurnLimits limitsForTurn(const TurnSettings& settings, int64_t startMs);

// Milliseconds of a turn kept back from both searches for unwinding and sending the reply.
int32_t replyReserveMs(int32_t turnTimeLimit);

// The strong turn's time, in one record: the threat search's share before its tree, and the
// tree's deadlines, shares of what the threat search left of the turn; the rest of the turn
// checks the tree's choice against the opponent's threats.
struct StrongTimeControl {
    int64_t softDeadline = NO_DEADLINE;  // the tree starts no iteration past it
    int64_t hardDeadline = NO_DEADLINE;  // the tree stops at it
};

// The threat search's share of the strong turn, from the designed engine's (comboTimeLimit).
int32_t strongThreatShareMs(int32_t comboTimeLimit);

// The tree's deadlines for a search started at nowMs within a turn that ends at deadline
// (NO_DEADLINE: none either).
StrongTimeControl strongTimeControl(int64_t nowMs, int64_t deadline);

// Bytes the strong search's table may take in turns of at most timeoutTurn ms (0 or less: none
// given) searched by `threads` threads, of the tables' budget.
size_t strongTableBudget(int32_t timeoutTurn, size_t tableBudget, int32_t threads = 1);

// Bytes the position tables may take when the whole process, threads searching, must stay within
// maxMemory (0 or less: the managers' usual 350 MiB).
size_t positionTableBudget(int32_t maxMemory, int32_t threads = 1);

}  // namespace lumo
