// lumo-bench: one deterministic engine turn per position of a file, then the signature (the
// nodes of both searches) and the speed. Options: --positions FILE --level N --combo N --seed N.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_run.h"

namespace {

struct Options {
    std::string positions = LUMO_BENCH_POSITIONS;
    lumo::BenchSettings settings;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(name, "--positions") == 0)
            options.positions = value;
        else if (std::strcmp(name, "--level") == 0)
            options.settings.level = std::atoi(value);
        else if (std::strcmp(name, "--combo") == 0)
            options.settings.combo = std::atoi(value);
        else if (std::strcmp(name, "--seed") == 0)
            options.settings.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else
            return false;
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: lumo-bench [--positions FILE] [--level N] [--combo N] "
                     "[--seed N]\n");
        return 2;
    }
    std::vector<lumo::BenchPosition> positions;
    std::string error;
    if (!lumo::readBenchPositions(options.positions, positions, error)) {
        std::fprintf(stderr, "lumo-bench: %s\n", error.c_str());
        return 1;
    }

    long long treeTotal = 0, threatTotal = 0;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < positions.size(); ++i) {
        const lumo::BenchOutcome o = lumo::runBenchPosition(positions[i], options.settings);
        std::printf(
            "%2zu  move %2d,%-2d  value %9d  level %2d  threat level %2d  tree nodes %10lld"
            "  threat nodes %10lld\n",
            i + 1, o.result.move.x, o.result.move.y, o.result.value, o.result.level,
            o.result.comboLevel, static_cast<long long>(o.treeNodes),
            static_cast<long long>(o.threatNodes));
        treeTotal += o.treeNodes;
        threatTotal += o.threatNodes;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const long long nodes = treeTotal + threatTotal;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    std::printf("total nodes %lld (tree %lld, threat %lld)  time %lld ms  %.0f nodes/s\n", nodes,
                treeTotal, threatTotal, ms, seconds > 0 ? nodes / seconds : 0.0);
    return 0;
}
