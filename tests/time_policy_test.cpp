// Time policy: a turn's limits from the manager's settings, the reply reserve and the tables'
// memory budget, as tables of worked cases.
#include "turn/time_policy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/platform.h"
#include "strong/strong.h"

namespace lumo {
namespace {

TEST(TimePolicyTest, SharesAndDeadlineFromTheSettings) {
    // A tenth of the time left or the turn time-out, whichever is smaller; four fifths to the
    // game tree, the rest (the division's remainder included) to the threat search; the
    // deadline a reserve before the end of the turn.
    struct Case {
        int32_t timeoutTurn, timeLeft, turn, search, combo, reserve;
    };
    const Case cases[] = {{30000, 1000000000, 30000, 24000, 6000, 150},
                          {30000, 33333, 3333, 2664, 669, 150},
                          {5000, 1000000000, 5000, 4000, 1000, 150},
                          {1000, 1000000000, 1000, 800, 200, 65},
                          {200, 1000000000, 200, 160, 40, 25},
                          {30000, 1000, 100, 80, 20, 20},
                          {40, 1000000000, 40, 32, 8, 10},
                          {30000, 9, 0, 0, 0, 0},
                          {-7, 1000, -7, -4, -3, -1}};
    constexpr int64_t START = 5000000;
    for (const Case& c : cases) {
        const TurnLimits limits = limitsForTurn({c.timeoutTurn, c.timeLeft, 0}, START);
        EXPECT_EQ(limits.turnTimeLimit, c.turn) << c.timeoutTurn << " " << c.timeLeft;
        EXPECT_EQ(limits.searchTimeLimit, c.search) << c.timeoutTurn << " " << c.timeLeft;
        EXPECT_EQ(limits.comboTimeLimit, c.combo) << c.timeoutTurn << " " << c.timeLeft;
        EXPECT_EQ(replyReserveMs(c.turn), c.reserve) << c.turn;
        EXPECT_EQ(limits.deadline, START + c.turn - c.reserve) << c.turn;
        EXPECT_EQ(limits.treeLevelCap, INT32_MAX);
        EXPECT_EQ(limits.threatLevelCap, INT32_MAX);
    }
}

TEST(TimePolicyTest, TablesGetTheMemoryLimitLessWhatTheRestTakes) {
    // max_memory (0 or less: 350 MiB), bytes left to the position tables (32 MiB less)
    const std::pair<int32_t, size_t> cases[] = {{0, size_t{318} << 20},
                                                {-5, size_t{318} << 20},
                                                {100 << 20, size_t{68} << 20},
                                                {32 << 20, 0},
                                                {1 << 20, 0}};
    for (const auto& [maxMemory, bytes] : cases) {
        EXPECT_EQ(positionTableBudget(maxMemory), bytes) << maxMemory;
        EXPECT_EQ(limitsForTurn({1000, 100000, maxMemory}, 0).tableBytes, bytes) << maxMemory;
    }
}

TEST(TimePolicyTest, ThreadsForTheStrongEngineOnly) {
    // INFO thread_num: 1 or less is one thread, more is capped at the processors; each helper
    // takes 4 MiB of the tables' budget. The designed engine keeps one thread and the whole budget.
    const int cores = std::min(platform::processorCount(), strong::MAX_THREADS);
    const std::pair<int32_t, int32_t> cases[] = {
        {-3, 1}, {0, 1}, {1, 1}, {2, std::min(2, cores)}, {1000000, cores}};
    for (const auto& [asked, threads] : cases) {
        EXPECT_EQ(searchThreads(asked), threads) << asked;
        searchKind = SearchKind::STRONG;
        const TurnLimits strong = limitsForTurn({1000, 100000, 0, 0, 0, asked}, 0);
        searchKind = SearchKind::DESIGNED;
        const TurnLimits designed = limitsForTurn({1000, 100000, 0, 0, 0, asked}, 0);
        EXPECT_EQ(strong.threads, threads) << asked;
        EXPECT_EQ(strong.tableBytes, (size_t{318} << 20) - size_t(threads - 1) * (size_t{4} << 20))
            << asked;
        EXPECT_EQ(designed.threads, 1) << asked;
        EXPECT_EQ(designed.tableBytes, size_t{318} << 20) << asked;
    }
}

TEST(TimePolicyTest, StrongTableFollowsTheTurnTimeWithinTheBudget) {
    // timeout_turn, tables' budget, threads, the strong table's budget (256 KiB a ms of the turn
    // and a thread)
    const struct {
        int32_t timeoutTurn;
        size_t budget;
        int32_t threads;
        size_t bytes;
    } cases[] = {{200, size_t{318} << 20, 1, size_t{50} << 20},
                 {2000, size_t{318} << 20, 1, size_t{318} << 20},
                 {200, size_t{20} << 20, 1, size_t{20} << 20},
                 {0, size_t{318} << 20, 1, size_t{318} << 20},
                 {200, size_t{318} << 20, 4, size_t{200} << 20},
                 {1000, size_t{306} << 20, 4, size_t{306} << 20}};
    for (const auto& c : cases) {
        EXPECT_EQ(strongTableBudget(c.timeoutTurn, c.budget, c.threads), c.bytes)
            << c.timeoutTurn << " ms, " << c.threads << " threads";
    }
    EXPECT_EQ(limitsForTurn({200, 100000, 0}, 0).strongTableBytes, size_t{50} << 20);
}

TEST(TimePolicyTest, StrongTurnSharesWhatTheThreatSearchLeaves) {
    // The tree's soft and hard deadlines are 85% and 90% of what is left at its start; the threat
    // search before it takes half the designed engine's share; no deadline gives none.
    const StrongTimeControl control = strongTimeControl(1000, 3000);
    EXPECT_EQ(control.softDeadline, 2700);
    EXPECT_EQ(control.hardDeadline, 2800);
    EXPECT_EQ(strongTimeControl(1000, NO_DEADLINE).softDeadline, NO_DEADLINE);
    EXPECT_EQ(strongTimeControl(1000, NO_DEADLINE).hardDeadline, NO_DEADLINE);
    EXPECT_EQ(strongThreatShareMs(40), 20);
}

}  // namespace
}  // namespace lumo
