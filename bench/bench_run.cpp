// The benchmark's core: parses the position file and runs one deterministic turn per position,
// counting the nodes of both searches. No time limit, so the counts repeat on every machine.
#include "bench/bench_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "network/network.h"
#include "platform/platform.h"
#include "search/search.h"
#include "strong/strong.h"
#include "threat/threat.h"
#include "turn/time_policy.h"
#include "turn/turn.h"

namespace lumo {

namespace {

// Far enough never to be reached, yet start + limit stays well inside 64 bits and a quarter of
// it still fits the 32-bit limits.
constexpr int32_t UNLIMITED_MS = INT32_MAX / 2;

uint32_t benchSeed = 1;
int64_t fixedCalendar() {
    return benchSeed;
}
void discardOutput(const char*, size_t) {}

// Parses "x,y,who" onto the board; false for anything malformed or off the board.
bool parseStone(const std::string& token, BenchPosition& position) {
    int x, y, who;
    char tail;
    if (std::sscanf(token.c_str(), "%d,%d,%d%c", &x, &y, &who, &tail) != 3) return false;
    if (x < 0 || y < 0 || x >= position.size || y >= position.size) return false;
    if (who < 1 || who > 3) return false;
    position.rows[x][y] = who;
    return true;
}

}  // namespace

bool parseBenchLine(const std::string& line, BenchPosition& position, bool& empty) {
    const size_t hash = line.find('#');
    std::istringstream fields(line.substr(0, hash));
    std::memset(position.rows, 0, sizeof position.rows);
    position.name = hash == std::string::npos ? "" : line.substr(hash + 1);
    empty = !(fields >> position.size);
    if (empty) return fields.eof();
    if (position.size < MIN_BOARD_SIZE || position.size > MAX_BOARD_SIZE) return false;
    std::string token;
    while (fields >> token)
        if (!parseStone(token, position)) return false;
    return true;
}

bool readBenchPositions(const std::string& path, std::vector<BenchPosition>& positions,
                        std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        BenchPosition position;
        bool empty = false;
        if (!parseBenchLine(line, position, empty)) {
            error = path + ":" + std::to_string(number) + ": bad position line";
            return false;
        }
        if (!empty) positions.push_back(position);
    }
    return true;
}

BenchOutcome runBenchPosition(const BenchPosition& position, const BenchSettings& settings) {
    benchSeed = settings.seed;
    platform::setCalendarOverride(fixedCalendar);
    platform::setOutputSink(discardOutput);
    TurnLimits limits;
    limits.turnTimeLimit = limits.searchTimeLimit = limits.comboTimeLimit = UNLIMITED_MS;
    limits.tableBytes = positionTableBudget(0);
    limits.treeLevelCap = settings.level;
    limits.threatLevelCap = settings.combo;
    limits.threads = settings.threads;
    // Each position starts from an empty table, so that its count does not depend on the others;
    // the table is made and emptied before the clock starts.
    searchKind = settings.strong ? SearchKind::STRONG : SearchKind::DESIGNED;
    if (settings.strong) {
        strong::readyTable(limits.tableBytes);
        strong::forgetTable();
    }
    const network::Evaluation chosen = network::chosenEvaluation;
    network::chosenEvaluation =
        settings.network ? network::Evaluation::NETWORK : network::Evaluation::HAND;

    BenchOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    outcome.result = chooseMove(position.rows, position.size, position.size, position.size, limits,
                                ruleFromInfo(settings.rule));
    outcome.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    searchKind = SearchKind::DESIGNED;
    network::chosenEvaluation = chosen;
    outcome.treeNodes = totalNodeCount;
    outcome.threatNodes = threatNodeCount;

    // Progress lines wait for the next flushed line: flush them into the discarding sink so
    // that none reaches whoever writes next.
    platform::sendLine("MESSAGE bench");
    platform::setOutputSink(nullptr);
    platform::setCalendarOverride(nullptr);
    return outcome;
}

}  // namespace lumo
