// The network's weights: the built-in files of each rule and files given by hand, checked field
// by field (size, magic, version, rule, shape, checksum, ranges that keep every sum inside its
// integers) before they replace anything.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "network/embedded_weights.h"
#include "network/network_internal.h"

namespace lumo::network {

std::atomic<Evaluation> chosenEvaluation{DEFAULT_EVALUATION};

namespace {

constexpr char MAGIC[8] = {'L', 'U', 'M', 'O', 'N', 'N', '1', '\0'};
constexpr uint32_t VERSION = 1;
// The largest pooled sum: every cell of the largest board at the clamp.
constexpr int64_t MAX_POOL = int64_t{MAX_BOARD_SIZE} * MAX_BOARD_SIZE * 256;
constexpr int64_t MAX_ACTIVATION = 256;

// Slots by rule: freestyle, standard, renju.
Weights slots[3];
bool slotFilled[3] = {};

int slotOf(GameRule rule) {
    return rule == RENJU ? 2 : rule == STANDARD ? 1 : 0;
}

uint32_t fnv1a(const unsigned char* bytes, std::size_t size) {
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 16777619u;
    return hash;
}

// Little-endian fields one after the other.
struct Reader {
    const unsigned char* at;
    uint32_t u32() {
        const uint32_t v = at[0] | at[1] << 8 | at[2] << 16 | uint32_t{at[3]} << 24;
        at += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int16_t i16() {
        const int16_t v = static_cast<int16_t>(at[0] | at[1] << 8);
        at += 2;
        return v;
    }
};

int64_t magnitude(int64_t v) {
    return v < 0 ? -v : v;
}

// Why the integers could leave their types on some board, or nullptr: a cell's four rows in
// int16, the hidden layer, the output and the policy in int32.
const char* rangeProblem(const Weights& w) {
    for (const auto& row : w.embedding)
        for (int16_t e : row)
            if (magnitude(e) * 4 > INT16_MAX) return "embedding beyond the cell sums' int16";
    for (int j = 0; j < HIDDEN; ++j) {
        int64_t sum = magnitude(w.hiddenBias[j]);
        for (int f = 0; f < FEATURES; ++f) sum += magnitude(w.hiddenByFeature[f][j]) * MAX_POOL;
        if (sum > INT32_MAX) return "hidden layer beyond int32";
    }
    int64_t out = magnitude(w.outputBias), policy = magnitude(w.policyBias);
    for (int32_t v : w.outputWeights) out += magnitude(v) * MAX_ACTIVATION;
    for (int16_t v : w.policyWeights) policy += magnitude(v) * MAX_ACTIVATION;
    if (out > INT32_MAX) return "output beyond int32";
    if (policy > INT32_MAX) return "policy beyond int32";
    return nullptr;
}

// Fills w from the bytes of a weights file, or returns why they are none.
const char* parse(const unsigned char* bytes, std::size_t size, Weights& w) {
    if (size != WEIGHTS_FILE_BYTES) return "wrong size";
    if (std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return "not a Lumo network (magic)";
    Reader in{bytes + sizeof MAGIC};
    if (in.u32() != VERSION) return "wrong version";
    const uint32_t rule = in.u32();
    if (rule != FREESTYLE && rule != STANDARD && rule != RENJU) return "unknown rule";
    const uint32_t features = in.u32(), hidden = in.u32(), keys = in.u32();
    if (features != FEATURES || hidden != HIDDEN || keys != KEY_COUNT) return "wrong shape";
    const std::size_t checked = size - 4;
    w.checksum = Reader{bytes + checked}.u32();
    if (fnv1a(bytes, checked) != w.checksum) return "checksum mismatch";
    w.rule = static_cast<GameRule>(rule);
    for (int key = 0; key < KEY_COUNT; ++key)
        for (int16_t& e : w.embedding[key]) e = in.i16();
    for (int16_t& e : w.embedding[KEY_COUNT]) e = 0;
    for (int key = 0; key <= BLACK_KEY_COUNT; ++key) {
        const bool absent = key == ABSENT_KEY;
        std::memcpy(w.rowsByBlackKey[BLACK][key], w.embedding[absent ? KEY_COUNT : key],
                    sizeof w.embedding[0]);
        std::memcpy(w.rowsByBlackKey[WHITE][key], w.embedding[absent ? KEY_COUNT : whiteKeyOf(key)],
                    sizeof w.embedding[0]);
    }
    for (int j = 0; j < HIDDEN; ++j)
        for (int f = 0; f < FEATURES; ++f) w.hiddenByFeature[f][j] = in.i16();
    for (int32_t& b : w.hiddenBias) b = in.i32();
    for (int32_t& v : w.outputWeights) v = in.i32();
    w.outputBias = in.i32();
    for (int16_t& v : w.policyWeights) v = in.i16();
    w.policyBias = in.i32();
    return rangeProblem(w);
}

const char* ruleName(GameRule rule) {
    return rule == RENJU ? "renju" : rule == STANDARD ? "standard" : "freestyle";
}

}  // namespace

constinit thread_local const Weights* weights = nullptr;

const Weights* weightsOf(GameRule rule) {
    const int slot = slotOf(rule);
    if (!slotFilled[slot]) {
        const EmbeddedWeights& built = EMBEDDED_WEIGHTS[slot];
        slotFilled[slot] =
            parse(built.bytes, built.size, slots[slot]) == nullptr && slots[slot].rule == rule;
        if (!slotFilled[slot]) return nullptr;
    }
    return &slots[slot];
}

bool loadWeights(const unsigned char* bytes, std::size_t size, char* message, std::size_t room) {
    static Weights read;
    const char* problem = parse(bytes, size, read);
    if (problem != nullptr) {
        std::snprintf(message, room, "%s; the built-in network stays", problem);
        return false;
    }
    const int slot = slotOf(read.rule);
    slots[slot] = read;
    slotFilled[slot] = true;
    std::snprintf(message, room, "the %s network (checksum %u)", ruleName(read.rule),
                  static_cast<unsigned>(read.checksum));
    return true;
}

bool loadWeightsFile(const char* path, char* message, std::size_t room) {
    // One byte more than a weights file holds tells a longer file from one of the right size.
    static unsigned char bytes[WEIGHTS_FILE_BYTES + 1];
    // Only a regular file: a device or a pipe named by mistake could block the read.
    std::error_code error;
    std::FILE* file =
        std::filesystem::is_regular_file(path, error) ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        std::snprintf(message, room, "network file %s cannot be read; the built-in network stays",
                      path);
        return false;
    }
    const std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
    std::fclose(file);
    char reason[160];
    const bool loaded = loadWeights(bytes, size, reason, sizeof reason);
    std::snprintf(message, room, "network file %s: %s%s", path, loaded ? "loaded " : "", reason);
    return loaded;
}

void restoreBuiltInWeights() {
    for (bool& filled : slotFilled) filled = false;
}

uint32_t weightsChecksum(GameRule rule) {
    const Weights* w = weightsOf(rule);
    return w != nullptr ? w->checksum : 0;
}

}  // namespace lumo::network
