// Time policy: the turn's time limit and its shares, the reply reserve and the tables' memory.
#include "turn/time_policy.h"

#include <algorithm>

#include "platform/platform.h"
#include "strong/strong.h"

namespace lumo {

namespace {

// What the searches leave of a turn for unwinding, the reply, the pipe and a busy machine's
// scheduling: measured from the end of the command to the move, the move came up to 12 ms after
// the searches' deadline at 300 ms and 20 ms at 1 s on a machine loaded three times over. The
// delay does not grow with the turn, so the share is capped; a quarter at most keeps short
// turns useful.
constexpr int32_t REPLY_RESERVE_BASE_MS = 15;
constexpr int32_t REPLY_RESERVE_MAX_MS = 150;

// Managers allow 350 MiB when they set no limit. Everything but the position tables (code,
// static move lists, stacks, the runtime's heap) stays well within MEMORY_OUTSIDE_TABLES.
constexpr int64_t DEFAULT_MAX_MEMORY = int64_t{350} << 20;
constexpr int64_t MEMORY_OUTSIDE_TABLES = int64_t{32} << 20;
// Each helper thread of the strong search adds its own model, move lists and network sums (about
// 1.6 MiB, not all of it touched) and its stack.
constexpr int64_t MEMORY_PER_HELPER_THREAD = int64_t{4} << 20;

// Shares of the time the threat search leaves of a strong turn: the tree starts no further
// iteration past the first, and stops at the second; the rest checks its choice against the
// opponent's threat sequences. An iteration cut short still counts, so the tree's extra time won
// more games than the check's, which mostly ends early.
constexpr int STRONG_SOFT_PERCENT = 85;
constexpr int STRONG_HARD_PERCENT = 90;

// The strong turn's threat search before its tree takes half the designed engine's share: the
// tree sees the short chains itself, and the check after it spends its time on the move chosen.
constexpr int STRONG_THREAT_SHARE_PERCENT = 50;

// The strong table holds no more than the entries of a few turns of the game's longest: at 200 ms
// a move it takes 32 MiB, which the search fills in about a second, at a second 128 MiB, from two
// seconds on the whole budget (a power of two within these); each thread fills it as fast, so it
// grows with the threads. A bigger table spreads the same entries over more pages, each a miss of
// the address cache, for nothing.
constexpr int64_t STRONG_TABLE_BYTES_PER_TURN_MS = int64_t{256} << 10;

}  // namespace

size_t strongTableBudget(int32_t timeoutTurn, size_t tableBudget, int32_t threads) {
    if (timeoutTurn <= 0) return tableBudget;
    const int64_t bytes =
        int64_t{timeoutTurn} * std::max(threads, 1) * STRONG_TABLE_BYTES_PER_TURN_MS;
    return static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(tableBudget), bytes));
}

int32_t strongThreatShareMs(int32_t comboTimeLimit) {
    return static_cast<int32_t>(int64_t{comboTimeLimit} * STRONG_THREAT_SHARE_PERCENT / 100);
}

StrongTimeControl strongTimeControl(int64_t nowMs, int64_t deadline) {
    StrongTimeControl control;
    if (deadline == NO_DEADLINE) return control;
    control.softDeadline = nowMs + (deadline - nowMs) * STRONG_SOFT_PERCENT / 100;
    control.hardDeadline = nowMs + (deadline - nowMs) * STRONG_HARD_PERCENT / 100;
    return control;
}

TurnLimits limitsForTurn(const TurnSettings& settings, int64_t startMs) {
    TurnLimits limits;
    limits.turnTimeLimit = std::min(settings.timeLeft / 10, settings.timeoutTurn);
    limits.searchTimeLimit = limits.turnTimeLimit / 5 * 4;
    limits.comboTimeLimit = limits.turnTimeLimit - limits.searchTimeLimit;
    limits.deadline = startMs + limits.turnTimeLimit - replyReserveMs(limits.turnTimeLimit);
    // The designed engine searches with one thread, and its tables keep their whole budget.
    limits.threads = searchKind == SearchKind::STRONG ? searchThreads(settings.threads) : 1;
    limits.tableBytes = positionTableBudget(settings.maxMemory, limits.threads);
    limits.strongTableBytes =
        strongTableBudget(settings.timeoutTurn, limits.tableBytes, limits.threads);
    if (settings.maxNode > 0) limits.nodeLimit = settings.maxNode;
    limits.multiPv = std::clamp(settings.multiPv, 1, strong::MAX_MULTI_PV);
    return limits;
}

int32_t replyReserveMs(int32_t turnTimeLimit) {
    return std::min(turnTimeLimit / 4,
                    std::min(REPLY_RESERVE_BASE_MS + turnTimeLimit / 20, REPLY_RESERVE_MAX_MS));
}

size_t positionTableBudget(int32_t maxMemory, int32_t threads) {
    const int64_t budget = maxMemory > 0 ? maxMemory : DEFAULT_MAX_MEMORY;
    const int64_t helpers = std::max(threads, 1) - 1;
    return static_cast<size_t>(
        std::max<int64_t>(0, budget - MEMORY_OUTSIDE_TABLES - helpers * MEMORY_PER_HELPER_THREAD));
}

int32_t searchThreads(int32_t requested) {
    if (requested <= 1) return 1;
    return std::min({requested, platform::processorCount(), strong::MAX_THREADS});
}

}  // namespace lumo
