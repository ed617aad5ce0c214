// lumo-bench: one deterministic engine turn per position of a file, then the signature (the
// nodes of both searches) and the speed. Options: --positions FILE --level N --combo N --seed N
// --rule N (the INFO rule value; the side to move plays Black or White as the stone counts say)
// --strong (the strong search, to the depth --level gives: default 7) --network (the strong
// search with the network's evaluation instead of the hand-written one of the signature) --threads
// N (the strong search's threads: the time to its depth, the nodes no longer repeatable).
#include <algorithm>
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

// The strong search's default depth: a few seconds for the whole file.
constexpr int STRONG_BENCH_DEPTH = 7;

// Whether the flag is among the arguments; removes it.
bool takeFlag(int& argc, char** argv, const char* flag) {
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], flag) != 0; ++i) {
    }
    if (i == argc) return false;
    for (; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    bool levelGiven = false;
    options.settings.network = takeFlag(argc, argv, "--network");
    options.settings.strong = takeFlag(argc, argv, "--strong") || options.settings.network;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(name, "--positions") == 0)
            options.positions = value;
        else if (std::strcmp(name, "--level") == 0) {
            options.settings.level = std::atoi(value);
            levelGiven = true;
        } else if (std::strcmp(name, "--combo") == 0)
            options.settings.combo = std::atoi(value);
        else if (std::strcmp(name, "--rule") == 0)
            options.settings.rule = std::atoi(value);
        else if (std::strcmp(name, "--threads") == 0)
            options.settings.threads = std::max(1, std::atoi(value));
        else if (std::strcmp(name, "--seed") == 0)
            options.settings.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
        else
            return false;
    }
    if (options.settings.strong && !levelGiven) options.settings.level = STRONG_BENCH_DEPTH;
    return argc % 2 == 1;
}

void printSummary(const std::string& what, long long tree, long long threat, double seconds) {
    const long long nodes = tree + threat;
    std::printf("%s nodes %lld (tree %lld, threat %lld)  time %.0f ms  %.0f nodes/s\n",
                what.c_str(), nodes, tree, threat, seconds * 1000, nodes / seconds);
}

}  // namespace

int main(int argc, char** argv) {
    lumo::initBoardTables();
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: lumo-bench [--positions FILE] [--level N] [--combo N] "
                     "[--seed N] [--rule N] [--strong] [--network] [--threads N]\n");
        return 2;
    }
    std::vector<lumo::BenchPosition> positions;
    std::string error;
    if (!lumo::readBenchPositions(options.positions, positions, error)) {
        std::fprintf(stderr, "lumo-bench: %s\n", error.c_str());
        return 1;
    }

    // Nodes and seconds by board size; entry 0, no board size, gathers the total.
    long long tree[lumo::MAX_BOARD_SIZE + 1] = {}, threat[lumo::MAX_BOARD_SIZE + 1] = {};
    double seconds[lumo::MAX_BOARD_SIZE + 1] = {};
    for (size_t i = 0; i < positions.size(); ++i) {
        const lumo::BenchOutcome o = lumo::runBenchPosition(positions[i], options.settings);
        std::printf(
            "%2zu  move %2d,%-2d  value %9d  level %2d  threat level %2d  tree nodes %10lld"
            "  threat nodes %10lld\n",
            i + 1, o.result.move.x, o.result.move.y, o.result.value, o.result.level,
            o.result.comboLevel, static_cast<long long>(o.treeNodes),
            static_cast<long long>(o.threatNodes));
        const int size = positions[i].size;
        tree[size] += o.treeNodes;
        threat[size] += o.threatNodes;
        seconds[size] += o.seconds;
    }
    for (int size = 0; size <= lumo::MAX_BOARD_SIZE; ++size) {
        if (seconds[size] == 0) continue;
        printSummary(std::to_string(size) + "x" + std::to_string(size), tree[size], threat[size],
                     seconds[size]);
        tree[0] += tree[size];
        threat[0] += threat[size];
        seconds[0] += seconds[size];
    }
    printSummary("total", tree[0], threat[0], seconds[0]);
    return 0;
}
