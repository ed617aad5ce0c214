// The benchmark signature: the node total of both searches over the benchmark positions at
// small levels (lumo-bench --level 4 --combo 5), one per rule, and the strong search's. It changes
// only when search behaviour does; such a change records the new value here and ends its commit
// message with "Bench: N", N the total nodes of lumo-bench at its default levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace lumo {
namespace {

constexpr int64_t SIGNATURE_LEVEL_4_COMBO_5 = 234004;
// The same positions under the exact rules (INFO rule 1 and 4), the side to move Black or White
// as the stone counts say.
constexpr int64_t STANDARD_SIGNATURE_LEVEL_4_COMBO_5 = 252145;
constexpr int64_t RENJU_SIGNATURE_LEVEL_4_COMBO_5 = 251845;

// The strong search's (lumo-bench --strong --level 5 --combo 5 [--rule N]): depth 5 for its tree.
constexpr int64_t STRONG_SIGNATURE_LEVEL_5_COMBO_5 = 343697;
constexpr int64_t STRONG_STANDARD_SIGNATURE_LEVEL_5_COMBO_5 = 340015;
constexpr int64_t STRONG_RENJU_SIGNATURE_LEVEL_5_COMBO_5 = 346584;

int64_t signatureOf(const std::vector<BenchPosition>& positions, const BenchSettings& settings,
                    std::vector<BenchOutcome>& outcomes) {
    int64_t signature = 0;
    for (const BenchPosition& position : positions) {
        outcomes.push_back(runBenchPosition(position, settings));
        signature += outcomes.back().treeNodes + outcomes.back().threatNodes;
    }
    return signature;
}

TEST(BenchSignatureTest, NodeTotalAtSmallLevelsIsTheRecordedSignature) {
    std::vector<BenchPosition> positions;
    std::string error;
    ASSERT_TRUE(readBenchPositions(LUMO_BENCH_POSITIONS, positions, error)) << error;
    ASSERT_GE(positions.size(), 20u);

    BenchSettings settings;
    settings.level = 4;
    settings.combo = 5;
    std::vector<BenchOutcome> outcomes;
    EXPECT_EQ(signatureOf(positions, settings, outcomes), SIGNATURE_LEVEL_4_COMBO_5);

    // Nothing of one turn reaches the next: the first position again gives the same turn.
    const BenchOutcome again = runBenchPosition(positions[0], settings);
    EXPECT_EQ(again.treeNodes, outcomes[0].treeNodes);
    EXPECT_EQ(again.threatNodes, outcomes[0].threatNodes);
    EXPECT_EQ(again.result.move, outcomes[0].result.move);
    EXPECT_EQ(again.result.value, outcomes[0].result.value);
}

TEST(BenchSignatureTest, EachRuleHasItsRecordedSignature) {
    std::vector<BenchPosition> positions;
    std::string error;
    ASSERT_TRUE(readBenchPositions(LUMO_BENCH_POSITIONS, positions, error)) << error;
    BenchSettings settings;
    settings.level = 4;
    settings.combo = 5;
    const struct {
        int rule;
        int64_t signature;
    } rules[] = {{1, STANDARD_SIGNATURE_LEVEL_4_COMBO_5}, {4, RENJU_SIGNATURE_LEVEL_4_COMBO_5}};
    for (const auto& r : rules) {
        settings.rule = r.rule;
        std::vector<BenchOutcome> outcomes;
        EXPECT_EQ(signatureOf(positions, settings, outcomes), r.signature) << "rule " << r.rule;
    }
    // A freestyle turn after the exact rules is a freestyle turn again.
    settings.rule = 0;
    std::vector<BenchOutcome> outcomes;
    EXPECT_EQ(signatureOf(positions, settings, outcomes), SIGNATURE_LEVEL_4_COMBO_5);
}

TEST(BenchSignatureTest, StrongSearchHasItsRecordedSignatures) {
    std::vector<BenchPosition> positions;
    std::string error;
    ASSERT_TRUE(readBenchPositions(LUMO_BENCH_POSITIONS, positions, error)) << error;
    BenchSettings settings;
    settings.strong = true;
    settings.level = 5;
    settings.combo = 5;
    const struct {
        int rule;
        int64_t signature;
    } rules[] = {{0, STRONG_SIGNATURE_LEVEL_5_COMBO_5},
                 {1, STRONG_STANDARD_SIGNATURE_LEVEL_5_COMBO_5},
                 {4, STRONG_RENJU_SIGNATURE_LEVEL_5_COMBO_5}};
    for (const auto& r : rules) {
        settings.rule = r.rule;
        std::vector<BenchOutcome> outcomes;
        EXPECT_EQ(signatureOf(positions, settings, outcomes), r.signature) << "rule " << r.rule;
    }
    // The designed search after the strong one is the designed search again.
    settings = BenchSettings{};
    settings.level = 4;
    settings.combo = 5;
    std::vector<BenchOutcome> outcomes;
    EXPECT_EQ(signatureOf(positions, settings, outcomes), SIGNATURE_LEVEL_4_COMBO_5);
}

}  // namespace
}  // namespace lumo
