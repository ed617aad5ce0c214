// lumo-features POSITIONS OUT: reads training positions (one a line: rule, size, side to move,
// result, value, move, stones) and writes each one's feature keys, as the engine computes them
// for the side to move, to a binary file the trainer reads. The model is the engine's own,
// loaded as a turn loads it, so that the trainer and the engine agree by construction.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "board/board.h"
#include "network/network.h"
#include "tools/features/training_position.h"

namespace {

using namespace lumo;

constexpr uint16_t ABSENT = 65535;

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::vector<uint8_t> header(uint32_t count, uint32_t cells) {
    std::vector<uint8_t> bytes(8, 0);
    std::memcpy(bytes.data(), "LUMOFT1", 7);
    put32(bytes, count);
    put32(bytes, cells);
    return bytes;
}

void write(std::ofstream& out, const std::vector<uint8_t>& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Appends the position's keys, move and colour in the features file's layout.
void appendFeatures(const TrainingPosition& position, std::vector<uint8_t>& out) {
    loadTrainingPosition(position);
    for (int x = 0; x < position.size; ++x)
        for (int y = 0; y < position.size; ++y)
            for (int d = 0; d < 4; ++d) {
                const int key = network::featureKey(position.stmColour, cellIndex(x, y), d);
                put16(out, key == network::NO_KEY ? ABSENT : static_cast<uint16_t>(key));
            }
    put16(out, position.moveCell < 0 ? ABSENT : static_cast<uint16_t>(position.moveCell));
    out.push_back(static_cast<uint8_t>(position.stmColour));
    out.push_back(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: lumo-features POSITIONS OUT\n";
        return 2;
    }
    lumo::initBoardTables();
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "lumo-features: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    // The header's counts are written again once every position is read.
    std::vector<uint8_t> bytes = header(0, 0);
    uint32_t count = 0;
    int size = 0;
    std::string line;
    static TrainingPosition position;
    for (int number = 1; out && std::getline(in, line); ++number) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string error = parseTrainingPosition(line, position);
        if (error.empty() && size != 0 && position.size != size)
            error = "size " + std::to_string(position.size) +
                    " differs from the first position's " + std::to_string(size);
        if (!error.empty()) {
            std::cerr << argv[1] << ":" << number << ": " << error << "\n";
            return 1;
        }
        size = position.size;
        appendFeatures(position, bytes);
        write(out, bytes);
        bytes.clear();
        ++count;
    }
    write(out, bytes);
    out.seekp(0);
    write(out, header(count, static_cast<uint32_t>(size * size)));
    if (!out) {
        std::cerr << "lumo-features: cannot write " << argv[2] << "\n";
        return 1;
    }
    std::cerr << "lumo-features: " << count << " positions of " << size << "x" << size << "\n";
    return 0;
}
