// The pattern network: the accumulators kept through random make/unmake walks equal a fresh
// computation under every rule, on boards of every shape; a weights file that is no network is
// refused and leaves the built-in one; the keys read colours, not player numbers; and the engine's
// value of the trainer's fixture positions equals the trainer's integer reimplementation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "network/network.h"
#include "support/load_board.h"
#include "support/seams.h"
#include "tools/features/training_position.h"

namespace lumo {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr GameRule RULES[] = {FREESTYLE, STANDARD, RENJU};

void put(Bytes& bytes, uint32_t v, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t fnv1a(const Bytes& bytes, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// The checksum field, the last four bytes, set to the checksum of those before.
void sealChecksum(Bytes& bytes) {
    Bytes field;
    put(field, fnv1a(bytes, bytes.size() - 4), 4);
    std::copy(field.begin(), field.end(), bytes.end() - 4);
}

// A weights file of random rows large enough that the cells' sums cross both ends of the clamp.
Bytes randomWeights(GameRule rule, uint32_t seed) {
    std::mt19937 random(seed);
    const auto draw = [&](int limit) {
        return static_cast<uint32_t>(std::uniform_int_distribution<int>(-limit, limit)(random));
    };
    Bytes bytes = {'L', 'U', 'M', 'O', 'N', 'N', '1', '\0'};
    for (uint32_t v : {1u, static_cast<uint32_t>(rule), 32u, 32u, 600u}) put(bytes, v, 4);
    for (int i = 0; i < 600 * 32; ++i) put(bytes, draw(300), 2);
    for (int i = 0; i < 32 * 32; ++i) put(bytes, draw(200), 2);
    for (int i = 0; i < 32; ++i) put(bytes, draw(1 << 24), 4);
    for (int i = 0; i < 32; ++i) put(bytes, draw(1 << 9), 4);
    put(bytes, draw(1 << 20), 4);
    for (int i = 0; i < 32; ++i) put(bytes, draw(1 << 12), 2);
    put(bytes, draw(1 << 20), 4);
    put(bytes, 0, 4);
    sealChecksum(bytes);
    return bytes;
}

class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override { network::chosenEvaluation = network::Evaluation::NETWORK; }
    void TearDown() override {
        network::restoreBuiltInWeights();
        network::chosenEvaluation = network::DEFAULT_EVALUATION;
        network::usePortableLoops(false);
        setGameRule(FREESTYLE, ENGINE);
    }
    bool load(const Bytes& bytes) {
        char message[200];
        return network::loadWeights(bytes.data(), bytes.size(), message, sizeof message);
    }
};

TEST_F(NetworkTest, EveryRuleHasABuiltInNetwork) {
    for (GameRule rule : RULES) {
        EXPECT_NE(network::weightsChecksum(rule), 0u) << "rule " << rule;
        setGameRule(rule, ENGINE);
        BoardRows rows = {};
        loadBoard(rows, 15);
        network::startSearch();
        EXPECT_TRUE(network::active) << "rule " << rule;
    }
}

// Random stones put on and taken off at random, deeper than the saved cells reach on the large
// board, with values asked at random and the accumulators of each colour that follows the board
// compared after each step; the way back ends where it began. Every other walk runs the loops for
// any processor, which the processor's own must equal.
TEST_F(NetworkTest, AccumulatorsFollowRandomWalksExactly) {
    struct Case {
        int size, width, height;
        bool obstacles;
    };
    const Case cases[] = {
        {20, 20, 20, false}, {15, 15, 11, true}, {9, 9, 9, false}, {5, 5, 5, true}};
    std::mt19937 random(46);
    for (GameRule rule : RULES)
        for (const Case& c : cases)
            for (int black = ENGINE; black <= OPPONENT; ++black) {
                SCOPED_TRACE("rule " + std::to_string(rule) + " size " + std::to_string(c.size) +
                             " black " + std::to_string(black));
                ASSERT_TRUE(load(randomWeights(rule, random())));
                setGameRule(rule, black);
                BoardRows rows = {};
                if (c.obstacles) rows[0][2] = rows[c.width - 1][c.height / 2] = OBSTACLE;
                rows[c.width / 2][c.height / 2] = ENGINE;
                loadBoard(rows, c.size, c.width, c.height);
                network::usePortableLoops(black == OPPONENT);
                network::startSearch();
                ASSERT_TRUE(network::active);
                const int32_t values[2] = {network::value(network::BLACK),
                                           network::value(network::WHITE)};
                std::vector<Move> placed;
                size_t deepest = 0;
                const int steps = c.size * c.size * 2;
                for (int step = 0; step < steps; ++step) {
                    const int player = placed.size() % 2 == 0 ? OPPONENT : ENGINE;
                    const Move m = {static_cast<int>(random() % c.width),
                                    static_cast<int>(random() % c.height)};
                    // Three steps in four put a stone on, so that the walk reaches deep.
                    if (random() % 4 != 0 || placed.empty()) {
                        if (board[cellIndex(m.x, m.y)] != EMPTY) continue;
                        makeMove(m.x, m.y, player);
                        network::stonePlaced(cellIndex(m.x, m.y));
                        placed.push_back(m);
                        deepest = std::max(deepest, placed.size());
                    } else {
                        const Move last = placed.back();
                        placed.pop_back();
                        unmakeMove(last.x, last.y, placed.size() % 2 == 0 ? OPPONENT : ENGINE);
                        network::stoneTaken(cellIndex(last.x, last.y));
                    }
                    // A value asked now and then, of either colour, brings its sums up to date
                    // over the stones since it was last asked.
                    if (random() % 3 == 0) network::value(static_cast<int>(random() % 2));
                    ASSERT_TRUE(network::accumulatorsAreConsistent()) << "step " << step;
                }
                // The largest board's walk outgrows the saved cells.
                if (c.size == 20) {
                    EXPECT_GT(deepest, 150u);
                }
                while (!placed.empty()) {
                    const Move last = placed.back();
                    placed.pop_back();
                    unmakeMove(last.x, last.y, placed.size() % 2 == 0 ? OPPONENT : ENGINE);
                    network::stoneTaken(cellIndex(last.x, last.y));
                }
                ASSERT_TRUE(network::accumulatorsAreConsistent());
                EXPECT_EQ(network::value(network::BLACK), values[0]);
                EXPECT_EQ(network::value(network::WHITE), values[1]);
                network::restoreBuiltInWeights();
            }
}

TEST_F(NetworkTest, BothLoopsGiveOneValue) {
    std::mt19937 random(3);
    for (GameRule rule : RULES)
        for (int stones = 10; stones <= 160; stones += 30) {
            ASSERT_TRUE(load(randomWeights(rule, random())));
            setGameRule(rule, ENGINE);
            BoardRows rows = {};
            for (int i = 0; i < stones; ++i)
                rows[random() % 20][random() % 20] = i % 2 == 0 ? ENGINE : OPPONENT;
            loadBoard(rows, 20);
            int32_t values[2][2];
            for (int portable = 0; portable < 2; ++portable) {
                network::usePortableLoops(portable == 1);
                network::startSearch();
                for (int colour = network::BLACK; colour <= network::WHITE; ++colour)
                    values[portable][colour] = network::value(colour);
            }
            EXPECT_EQ(values[0][0], values[1][0]) << "rule " << rule << ", " << stones;
            EXPECT_EQ(values[0][1], values[1][1]) << "rule " << rule << ", " << stones;
        }
}

TEST_F(NetworkTest, AFileThatIsNoNetworkLeavesTheBuiltInOne) {
    const Bytes good = randomWeights(RENJU, 1);
    // The good file with the little-endian field of size bytes at offset at set to v.
    const auto changed = [&](size_t at, uint32_t v, int size, bool seal) {
        Bytes field;
        put(field, v, size);
        Bytes bytes = good;
        std::copy(field.begin(), field.end(), bytes.begin() + static_cast<long>(at));
        if (seal) sealChecksum(bytes);
        return bytes;
    };
    const size_t embedding = 28, hidden = embedding + 600 * 32 * 2;
    Bytes longer(good.size() + 1, 0);
    std::copy(good.begin(), good.end(), longer.begin());
    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"empty", {}, "wrong size"},
        {"truncated", Bytes(good.begin(), good.end() - 1), "wrong size"},
        {"longer", longer, "wrong size"},
        {"magic", changed(0, 'X', 1, true), "magic"},
        {"version", changed(8, 2, 4, true), "version"},
        {"rule", changed(12, 2, 4, true), "rule"},
        {"features", changed(16, 16, 4, true), "shape"},
        {"hidden", changed(20, 64, 4, true), "shape"},
        {"keys", changed(24, 601, 4, true), "shape"},
        {"checksum", changed(embedding, 7, 2, false), "checksum"},
        {"embedding beyond int16", changed(embedding, 9000, 2, true), "embedding"},
        {"hidden weights beyond int32", changed(hidden, 30000, 2, true), "hidden"},
    };
    const uint32_t builtIn = network::weightsChecksum(RENJU);
    for (const Case& c : cases) {
        char message[200];
        EXPECT_FALSE(network::loadWeights(c.bytes.data(), c.bytes.size(), message, sizeof message))
            << c.name;
        EXPECT_NE(std::strstr(message, c.reason), nullptr) << c.name << ": " << message;
        EXPECT_NE(std::strstr(message, "built-in network stays"), nullptr) << c.name;
        EXPECT_EQ(network::weightsChecksum(RENJU), builtIn) << c.name;
    }

    // Files: a missing one and a truncated one are refused by name, a good one replaces its
    // rule's network alone.
    const std::string path = ::testing::TempDir() + "lumo-network-test.lnn";
    char message[400];
    std::remove(path.c_str());
    EXPECT_FALSE(network::loadWeightsFile(path.c_str(), message, sizeof message));
    EXPECT_NE(std::strstr(message, path.c_str()), nullptr) << message;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(good.data()), 1000);
    EXPECT_FALSE(network::loadWeightsFile(path.c_str(), message, sizeof message));
    EXPECT_NE(std::strstr(message, "wrong size"), nullptr) << message;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(good.data()), static_cast<long>(good.size()));
    const uint32_t freestyle = network::weightsChecksum(FREESTYLE);
    EXPECT_TRUE(network::loadWeightsFile(path.c_str(), message, sizeof message)) << message;
    EXPECT_NE(network::weightsChecksum(RENJU), builtIn);
    EXPECT_EQ(network::weightsChecksum(FREESTYLE), freestyle);
    network::restoreBuiltInWeights();
    EXPECT_EQ(network::weightsChecksum(RENJU), builtIn);
    std::remove(path.c_str());
}

// The same stones give the same keys whichever player number plays Black: the keys read the
// colours, as the feature extractor and the engine's turns number the players differently.
TEST_F(NetworkTest, KeysFollowColoursNotPlayerNumbers) {
    std::mt19937 random(7);
    for (GameRule rule : RULES) {
        BoardRows blackFirst = {}, blackSecond = {};
        for (int i = 0; i < 60; ++i) {
            const int x = static_cast<int>(random() % 15), y = static_cast<int>(random() % 15);
            if (blackFirst[x][y] != EMPTY) continue;
            blackFirst[x][y] = i % 2 == 0 ? ENGINE : OPPONENT;
            blackSecond[x][y] = opponentOf(blackFirst[x][y]);
        }
        std::vector<int> keys[2];
        for (int numbering = 0; numbering < 2; ++numbering) {
            setGameRule(rule, numbering == 0 ? ENGINE : OPPONENT);
            loadBoard(numbering == 0 ? blackFirst : blackSecond, 15);
            for (int index = 0; index < BOARD_CELLS; ++index)
                for (int d = 0; d < 4; ++d)
                    for (int colour = network::BLACK; colour <= network::WHITE; ++colour)
                        keys[numbering].push_back(board[index] == BORDER_CELL
                                                      ? network::NO_KEY
                                                      : network::featureKey(colour, index, d));
        }
        EXPECT_EQ(keys[0], keys[1]) << "rule " << rule;
    }
}

// The trainer's fixture: each line a training position, then " | ", the value of its integer
// reimplementation and its float model's value; "# weights RULE CHECKSUM" names the weights the
// values were computed with, which must be the built-in ones.
TEST_F(NetworkTest, ValuesOfTheTrainersFixtureMatch) {
    std::ifstream in(LUMO_NETWORK_FIXTURE);
    if (!in) GTEST_SKIP() << "no fixture at " << LUMO_NETWORK_FIXTURE;
    int positions = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        SCOPED_TRACE("fixture line " + std::to_string(number));
        if (line.rfind("# weights ", 0) == 0) {
            std::istringstream fields(line.substr(10));
            GameRule rule = 0;
            uint32_t checksum = 0;
            ASSERT_TRUE(fields >> rule >> checksum);
            ASSERT_EQ(network::weightsChecksum(rule), checksum)
                << "fixture made for other weights than the built-in ones of rule " << rule;
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        const size_t bar = line.find(" | ");
        ASSERT_NE(bar, std::string::npos);
        TrainingPosition position;
        ASSERT_EQ(parseTrainingPosition(line.substr(0, bar), position), "");
        std::istringstream expected(line.substr(bar + 3));
        int32_t integer = 0;
        double real = 0;
        ASSERT_TRUE(expected >> integer >> real);
        loadTrainingPosition(position);
        network::startSearch();
        ASSERT_TRUE(network::active);
        const int32_t value = network::value(position.stmColour);
        EXPECT_EQ(value, integer);
        EXPECT_NEAR(value, real, 0.02 * std::fabs(real) + 5);
        ++positions;
    }
    EXPECT_GT(positions, 0);
}

}  // namespace
}  // namespace lumo
