// The benchmark signature: the node total of both searches over the benchmark positions at
// small levels (lumo-bench --level 4 --combo 5). It changes only when search behaviour does;
// such a change records the new value here and ends its commit message with "Bench: N", N the
// total nodes of lumo-bench at its default levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace lumo {
namespace {

constexpr int64_t SIGNATURE_LEVEL_4_COMBO_5 = 234004;

TEST(BenchSignatureTest, NodeTotalAtSmallLevelsIsTheRecordedSignature) {
    std::vector<BenchPosition> positions;
    std::string error;
    ASSERT_TRUE(readBenchPositions(LUMO_BENCH_POSITIONS, positions, error)) << error;
    ASSERT_GE(positions.size(), 20u);

    BenchSettings settings;
    settings.level = 4;
    settings.combo = 5;
    int64_t signature = 0;
    std::vector<BenchOutcome> outcomes;
    for (const BenchPosition& position : positions) {
        outcomes.push_back(runBenchPosition(position, settings));
        signature += outcomes.back().treeNodes + outcomes.back().threatNodes;
    }
    EXPECT_EQ(signature, SIGNATURE_LEVEL_4_COMBO_5);

    // Nothing of one turn reaches the next: the first position again gives the same turn.
    const BenchOutcome again = runBenchPosition(positions[0], settings);
    EXPECT_EQ(again.treeNodes, outcomes[0].treeNodes);
    EXPECT_EQ(again.threatNodes, outcomes[0].threatNodes);
    EXPECT_EQ(again.result.move, outcomes[0].result.move);
    EXPECT_EQ(again.result.value, outcomes[0].result.value);
}

}  // namespace
}  // namespace lumo
