// Micro-benchmarks of the board model's innermost operations on a middle-game position: one
// make/unmake pair (cycling over the candidates) and one candidate listing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_run.h"
#include "board/board.h"
#include "platform/platform.h"

namespace lumo {
namespace {

// A 20x20 position of 34 stones from a real game: size, then x,y,who (1 = the side to move).
constexpr const char* MIDDLE_GAME =
    "20 10,10,1 9,9,2 8,9,1 7,10,2 9,11,1 8,12,2 10,11,1 9,10,2 10,12,1 10,13,2 9,12,1 8,13,2 "
    "9,13,1 8,14,2 8,11,1 11,11,2 8,10,1 7,9,2 7,6,1 8,8,2 10,15,1 7,11,2 7,12,1 9,7,2 10,8,1 "
    "10,9,2 6,10,1 9,15,2 9,6,1 11,13,2 8,16,1 11,12,2 11,10,1 9,14,2";

void loadMiddleGame() {
    static BenchPosition position;
    bool empty = false;
    if (!parseBenchLine(MIDDLE_GAME, position, empty) || empty) std::abort();
    platform::setCalendarOverride([] { return int64_t{1}; });
    initBoardTables();
    loadPosition(position.rows, position.size, position.size, position.size);
}

void makeUnmakePair(benchmark::State& state) {
    loadMiddleGame();
    MoveList candidates;
    listCandidates(candidates);
    int next = 0;
    for (auto _ : state) {
        const Move m = candidates[next];
        makeMove(m.x, m.y, ENGINE);
        unmakeMove(m.x, m.y, ENGINE);
        if (++next == candidates.count) next = 0;
    }
    benchmark::DoNotOptimize(positionHash);
}
BENCHMARK(makeUnmakePair);

void listCandidatesOnce(benchmark::State& state) {
    loadMiddleGame();
    MoveList list;
    for (auto _ : state) {
        list.count = 0;
        listCandidates(list);
        benchmark::DoNotOptimize(list.count);
    }
    state.counters["candidates"] = list.count;
}
BENCHMARK(listCandidatesOnce);

}  // namespace
}  // namespace lumo

BENCHMARK_MAIN();
