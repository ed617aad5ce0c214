// Fuzz target for the command reader and handler: arbitrary bytes go to the engine in-process, and
// an independent model of the protocol board replays them to check every move the engine sends
// (on the board and empty, or the centre when no candidate exists) and the board it ends with.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/protocol.h"
#include "tests/support/seams.h"
#include "turn/turn.h"

namespace lumo {
namespace {

// The engine's clock is virtual: it stands still between reads and each read advances it one
// millisecond, so a turn lasts a number of reads rather than of real milliseconds, and the same
// input always runs the same way. A turn starts with no time at all, which ends both searches at
// their first read: the input decides how long turns search, by raising the limit with INFO
// lines, up to 2^31 ms. Past TURN_READ_BUDGET reads of one turn every read jumps beyond any limit,
// so each search, whenever it starts its clock, stops at its next read.
constexpr int32_t FUZZ_TURN_MS = 0;
constexpr int64_t CLOCK_ORIGIN_MS = int64_t{1} << 40;
constexpr int64_t TURN_READ_BUDGET = 32;
constexpr int64_t CLOCK_JUMP_MS = int64_t{1} << 32;
constexpr int64_t CALENDAR_SECONDS = 1'700'000'000;

std::string capturedOutput;

// Read by the think thread only; reset by the reader thread while no turn runs.
std::atomic<int64_t> virtualMs{CLOCK_ORIGIN_MS};
std::atomic<int64_t> turnReads{0};

int64_t virtualClock() {
    const int64_t reads = turnReads.fetch_add(1, std::memory_order_relaxed) + 1;
    const int64_t step = reads > TURN_READ_BUDGET ? CLOCK_JUMP_MS : 1;
    return virtualMs.fetch_add(step, std::memory_order_relaxed) + step;
}

int64_t fixedCalendar() {
    return CALENDAR_SECONDS;
}

// Called under the output lock, from either thread.
void captureOutput(const char* text, size_t length) {
    capturedOutput.append(text, length);
}

// The engine's output first, so the reason stands last, next to the fuzzer's report.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    std::fputs("--- engine output ---\n", stderr);
    std::fputs(capturedOutput.c_str(), stderr);
    std::fputs("protocol fuzz: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputs("\n", stderr);
    std::abort();
}

// ---------------------------------------------------------------------------------------------
// Number reading as sscanf's %d and the forms built from it, saturating out-of-range values.

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool scanNumber(const char*& text, int32_t& value) {
    const char* p = text;
    while (isSpace(*p)) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = std::min<int64_t>(magnitude * 10 + (*p - '0'), int64_t{1} << 40);
    }
    int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(std::clamp<int64_t>(signedValue, INT32_MIN, INT32_MAX));
    text = p;
    return true;
}

bool scanComma(const char*& text, bool spaceBefore) {
    while (spaceBefore && isSpace(*text)) ++text;
    if (*text != ',') return false;
    ++text;
    return true;
}

// Reads count numbers separated by commas ("%d,%d", "%d,%d,%d", or "%d ,%d" with looseComma).
bool scanNumbers(const char* text, int32_t* values, int count, bool looseComma = false) {
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !scanComma(text, looseComma)) return false;
        if (!scanNumber(text, values[i])) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The model of the protocol board, fed line by line.

struct Model {
    int32_t width = 0;
    int32_t height = 0;
    int size = DEFAULT_BOARD_SIZE;
    Cell cells[MAX_BOARD_SIZE][MAX_BOARD_SIZE] = {};
    std::vector<Move> sentMoves;  // every "x,y" line of the output, in order
    size_t movesUsed = 0;
};

Model model;

int playWidth() {
    return std::min<int32_t>(model.width, model.size);
}

int playHeight() {
    return std::min<int32_t>(model.height, model.size);
}

bool onBoard(int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < playWidth() && y < playHeight();
}

void clearBoard() {
    for (auto& row : model.cells)
        for (Cell& cell : row) cell = 0;
}

// The engine's next "x,y" line; the output has to hold one for every move and PLAY echo.
Move nextSentMove() {
    if (model.movesUsed >= model.sentMoves.size()) fail("a move or PLAY echo is missing");
    return model.sentMoves[model.movesUsed++];
}

// Pulls the "x,y" lines out of the captured output.
void collectSentMoves() {
    std::istringstream lines(capturedOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const char* p = line.c_str();
        int32_t xy[2];
        if (*p == ' ' || !scanNumbers(p, xy, 2)) continue;
        if (line == std::to_string(xy[0]) + "," + std::to_string(xy[1])) {
            model.sentMoves.push_back({xy[0], xy[1]});
        }
    }
}

// A board command with no board in play first sets up the default board.
void prepareBoard() {
    if (model.width != 0) return;
    model.width = model.height = model.size = DEFAULT_BOARD_SIZE;
    clearBoard();
}

// One turn's move: a legal cell, and the opening centre when no candidate
// exists (an empty cell next to a stone or obstacle): on an empty board, or on one with no empty
// cell left, where the occupied centre is the one illegal move allowed.
void checkEngineMove() {
    Move move = nextSentMove();
    bool anyEmpty = false;
    bool anyStone = false;
    for (int x = 0; x < playWidth(); ++x)
        for (int y = 0; y < playHeight(); ++y) (model.cells[x][y] ? anyStone : anyEmpty) = true;
    bool legal = onBoard(move.x, move.y) && model.cells[move.x][move.y] == 0;
    if (!anyEmpty || !anyStone) {
        // The board's centre while the rectangle holds it, the rectangle's own otherwise.
        const int middle = model.size / 2;
        Move centre{middle, middle};
        if (middle >= playWidth() || middle >= playHeight())
            centre = {playWidth() / 2, playHeight() / 2};
        if (!(move == centre)) fail("move %d,%d instead of the centre", move.x, move.y);
    }
    if (anyEmpty && !legal) {
        fail("illegal move %d,%d on a %dx%d board", move.x, move.y, playWidth(), playHeight());
    }
    if (legal) model.cells[move.x][move.y] = 1;
}

void runStart(const char* parameter) {
    int32_t n = 0;
    if (!scanNumbers(parameter, &n, 1) || n < MIN_BOARD_SIZE) {
        model.width = model.height = 0;
        return;
    }
    bool hadBoard = model.width != 0;
    model.width = model.height = n;
    if (n > MAX_BOARD_SIZE) {
        if (!hadBoard) model.width = model.height = 0;
        return;
    }
    model.size = n;
    clearBoard();
}

void runRectStart(const char* parameter) {
    int32_t wh[2] = {0, 0};
    bool hadBoard = model.width != 0;
    if (!scanNumbers(parameter, wh, 2, true) || wh[0] < MIN_BOARD_SIZE || wh[1] < MIN_BOARD_SIZE) {
        model.width = model.height = 0;
        return;
    }
    model.width = wh[0];
    model.height = wh[1];
    if (wh[0] > MAX_BOARD_SIZE || wh[1] > MAX_BOARD_SIZE) {
        if (!hadBoard) model.width = model.height = 0;
        return;
    }
    model.size = wh[0];
    clearBoard();
}

// TURN, PLAY and TAKEBACK: the cell named, or false for bad coordinates.
bool readCell(const char* parameter, int32_t& x, int32_t& y) {
    int32_t xy[2];
    if (!scanNumbers(parameter, xy, 2) || !onBoard(xy[0], xy[1])) return false;
    x = xy[0];
    y = xy[1];
    return true;
}

void runTurn(const char* parameter) {
    int32_t x, y;
    prepareBoard();
    if (!readCell(parameter, x, y)) return;
    if (model.cells[x][y] == 0) model.cells[x][y] = 2;
    checkEngineMove();
}

void runPlay(const char* parameter) {
    int32_t x, y;
    prepareBoard();
    if (!readCell(parameter, x, y)) return;
    if (model.cells[x][y] == 0) model.cells[x][y] = 1;
    Move echo = nextSentMove();
    if (!(echo == Move{x, y})) fail("PLAY %d,%d echoed as %d,%d", x, y, echo.x, echo.y);
}

void runTakeback(const char* parameter) {
    int32_t x, y;
    prepareBoard();
    if (readCell(parameter, x, y)) model.cells[x][y] = 0;
}

void runRestart(const char*) {
    prepareBoard();
    clearBoard();
}

void runBegin(const char*) {
    prepareBoard();
    checkEngineMove();
}

void ignore(const char*) {}

// ---------------------------------------------------------------------------------------------
// Lines of the input as the engine reads them.

struct InputReader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// The line without its line feed, cut to 255 characters, one final carriage return dropped, up
// to its first zero byte. False at end of input, where a partial line is not executed.
bool nextLine(InputReader& input, std::string& line) {
    size_t end = input.position;
    while (end < input.size && input.data[end] != '\n') ++end;
    if (end == input.size) return false;
    line.assign(reinterpret_cast<const char*>(input.data + input.position), end - input.position);
    input.position = end + 1;
    if (line.size() > LINE_BUFFER_SIZE - 1) line.resize(LINE_BUFFER_SIZE - 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line.resize(std::strlen(line.c_str()));
    return true;
}

// Stone lines until one that is not; false when the input ends inside the block.
bool runBoard(InputReader& input) {
    std::string line;
    prepareBoard();
    for (;;) {
        if (!nextLine(input, line)) return false;
        int32_t v[3];
        if (!scanNumbers(line.c_str(), v, 3) || !onBoard(v[0], v[1]) || v[2] < 1 || v[2] > 3) break;
        if (model.cells[v[0]][v[1]] == 0) model.cells[v[0]][v[1]] = v[2];
    }
    checkEngineMove();
    return true;
}

// The parameter text when the line begins with the word, ignoring case.
const char* afterWord(const std::string& line, const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
        if (i >= line.size() || std::toupper(static_cast<unsigned char>(line[i])) != word[i])
            return nullptr;
    }
    const char* parameter = line.c_str() + i;
    while (isSpace(*parameter)) ++parameter;
    return parameter;
}

// One command line; false when reading stops (END, or end of input inside BOARD).
bool replayCommand(const std::string& line, InputReader& input) {
    struct Command {
        const char* word;
        void (*run)(const char* parameter);  // null for BOARD and END, which steer the reading
    };
    static const Command COMMANDS[] = {
        {"INFO", ignore},        {"START", runStart},      {"RECTSTART", runRectStart},
        {"RESTART", runRestart}, {"TURN", runTurn},        {"PLAY", runPlay},
        {"BEGIN", runBegin},     {"ABOUT", ignore},        {"END", nullptr},
        {"BOARD", nullptr},      {"TAKEBACK", runTakeback}};
    for (const Command& command : COMMANDS) {
        const char* parameter = afterWord(line, command.word);
        if (!parameter) continue;
        if (command.run) {
            command.run(parameter);
            return true;
        }
        return command.word[0] == 'B' && runBoard(input);
    }
    return true;
}

void checkAgainstModel(const uint8_t* data, size_t size) {
    // Step 1. Replay the input on the model, matching moves and echoes with the output.
    model = Model{};
    collectSentMoves();
    InputReader input{data, size};
    std::string line;
    while (nextLine(input, line) && replayCommand(line, input)) {
    }
    // Step 2. Nothing may be left over, and the engine's board must be the model's.
    if (model.movesUsed != model.sentMoves.size()) fail("the engine sent a move nobody asked for");
    if (boardWidth != model.width || boardHeight != model.height || protocolBoardSize != model.size)
        fail("dimensions %d,%d size %d, expected %d,%d size %d", boardWidth, boardHeight,
             protocolBoardSize, model.width, model.height, model.size);
    for (int x = 0; x < MAX_BOARD_SIZE; ++x)
        for (int y = 0; y < MAX_BOARD_SIZE; ++y)
            if (protocolBoard[x][y] != model.cells[x][y])
                fail("cell %d,%d holds %d, expected %d", x, y, protocolBoard[x][y],
                     model.cells[x][y]);
}

bool holdsForIdle(const std::string& line) {
    static const char* const WORDS[] = {"INFO", "TURN", "BEGIN", "BOARD"};
    return std::any_of(std::begin(WORDS), std::end(WORDS),
                       [&](const char* word) { return afterWord(line, word) != nullptr; });
}

// Hands the input to the reader one line at a time. Lines that may start a turn or change its
// settings wait until no turn runs, and the turn they start gets a fresh read budget; the engine
// itself waits before the other board commands, so only ABOUT and unknown commands meet a turn
// under way. INFO could change the limit before or after the turn reads it: holding it back
// gives the run a single course.
class GatedInput : public std::streambuf {
  public:
    GatedInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<char*>(const_cast<uint8_t*>(data))), size_(size) {}

  protected:
    int_type underflow() override {
        if (position_ >= size_) return traits_type::eof();
        size_t end = position_;
        while (end < size_ && data_[end] != '\n') ++end;
        if (end < size_) ++end;
        std::string line(data_ + position_, end - position_);
        if (holdsForIdle(line)) {
            waitUntilIdle();
            turnReads = 0;
        }
        setg(data_ + position_, data_ + position_, data_ + end);
        position_ = end;
        return traits_type::to_int_type(*gptr());
    }

  private:
    char* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace
}  // namespace lumo

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    lumo::platform::setOutputSink(lumo::captureOutput);
    lumo::platform::setClockOverride(lumo::virtualClock);
    lumo::platform::setCalendarOverride(lumo::fixedCalendar);
    lumo::initBoardTables();
    lumo::startEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace lumo;
    resetProtocolState();
    // Inputs of odd length play the strong engine: both searches meet every input's forms, and an
    // input keeps its search from run to run.
    searchKind = size % 2 == 0 ? SearchKind::DESIGNED : SearchKind::STRONG;
    timeout_turn = FUZZ_TURN_MS;
    capturedOutput.clear();
    virtualMs = CLOCK_ORIGIN_MS;
    turnReads = 0;
    GatedInput gated(data, size);
    std::istream input(&gated);
    runEngine(input);
    waitUntilIdle();
    checkAgainstModel(data, size);
    return 0;
}
