// Protocol tests: the real engine driven through pipes (and once through a pseudo-terminal),
// whole replies compared line by line; plus the in-process loop a fuzzer uses, and time shares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/shell.h"
#include "support/seams.h"
#include "turn/turn.h"

extern char** environ;

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------------------------------------
// Running the engine

struct EngineRun {
    Lines lines;
    int status;  // as from waitpid
};

// LUMO_ENGINE_SEARCH=strong runs the tests against the strong engine, which answers in the same
// form.
bool testsStrongEngine() {
    const char* search = std::getenv("LUMO_ENGINE_SEARCH");
    return search && std::strcmp(search, "strong") == 0;
}

// LUMO_ENGINE may be a whole command line (an emulator and the engine), so everything runs
// through the shell.
std::string engineCommand() {
    const char* override = std::getenv("LUMO_ENGINE");
    if (override && *override) return override;
    return std::string("exec '") +
           (testsStrongEngine() ? LUMO_STRONG_ENGINE_PATH : LUMO_ENGINE_PATH) + "'";
}

// The environment for the engine. Under ThreadSanitizer a race must end the engine with an
// error status, yet the engine leaves through _Exit, which skips the sanitizer's exit check.
std::vector<char*> engineEnvironment() {
    static std::string tsanOptions = "TSAN_OPTIONS=halt_on_error=1";
    std::vector<char*> env;
    bool hasTsanOptions = false;
    for (char** e = environ; *e; ++e) {
        env.push_back(*e);
        if (std::strncmp(*e, "TSAN_OPTIONS=", 13) == 0) hasTsanOptions = true;
    }
    if (!hasTsanOptions) env.push_back(tsanOptions.data());
    env.push_back(nullptr);
    return env;
}

// Splits output into lines; a carriage return before a line feed (Windows builds, terminals)
// is dropped.
Lines splitLines(const std::string& text) {
    Lines lines;
    std::string line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string readAll(int fd) {
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // end of file, or EIO once a terminal's other side is gone
        text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the engine ended early (END before the last line): fine
        done += static_cast<size_t>(n);
    }
}

int waitForExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Starts the engine with the given descriptors as its standard input and output.
pid_t spawnEngine(int inputFd, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    // The test ignores SIGPIPE (an engine may end before reading all input); the engine not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    std::string command = engineCommand();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    std::vector<char*> env = engineEnvironment();
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

// LUMO_ENGINE_THREADS=N sends INFO thread_num N before every input, so that the same replies are
// asked of an engine searching with helpers. N must not pass the machine's cores: the engine's
// line about its cap would be a reply no test expects.
int engineThreads() {
    const char* threads = std::getenv("LUMO_ENGINE_THREADS");
    return threads && *threads ? std::max(1, std::atoi(threads)) : 1;
}
std::string threadsLine() {
    const int threads = engineThreads();
    return threads > 1 ? "INFO thread_num " + std::to_string(threads) + "\n" : "";
}

// Runs the engine on input through pipes, closes its input after the last byte, and collects
// all it writes until it exits. Inputs are far below a pipe's capacity, so writing everything
// before reading cannot block.
EngineRun runEngineProcess(const std::string& engineInput) {
    const std::string input = threadsLine() + engineInput;
    signal(SIGPIPE, SIG_IGN);
    int toEngine[2];
    int fromEngine[2];
    EXPECT_EQ(pipe2(toEngine, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromEngine, O_CLOEXEC), 0);
    pid_t pid = spawnEngine(toEngine[0], fromEngine[1]);
    close(toEngine[0]);
    close(fromEngine[1]);
    writeAll(toEngine[1], input);
    close(toEngine[1]);
    std::string output = readAll(fromEngine[0]);
    close(fromEngine[0]);
    return {splitLines(output), waitForExit(pid)};
}

std::string joinInput(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------
// Expected replies

const std::string WARNING =
    "MESSAGE Gomoku AI should not be started directly. Please install gomoku manager "
    "(https://gomocup.org). Then enter path to this exe file in players settings.";
const std::string ABOUT_LINE = "name=\"" +
                               std::string(testsStrongEngine() ? "Lumo Strong" : "Lumo") +
                               "\", author=\"Orvane\", version=\"7.0\", country=\"Czech "
                               "Republic\", email=\"lumo-engine@example.org\"";
const std::string SUMMARY_PREFIX = "MESSAGE \xA1\xF0\xA1\xF1 level ";
const std::string BAD_COORDINATES = "ERROR bad coordinates";
const std::string BOARD_ERROR = "ERROR x,y,who or DONE expected after BOARD";

Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The board printout: one line per y, x left to right; stones as "x,y,c" with c the symbol.
Lines printout(int size, const Lines& stones = {}) {
    Lines rows(size, "MESSAGE " + std::string(size, '.'));
    for (const std::string& stone : stones) {
        int x = 0;
        int y = 0;
        char symbol = '?';
        std::sscanf(stone.c_str(), "%d,%d,%c", &x, &y, &symbol);
        rows[y][8 + x] = symbol;
    }
    return rows;
}

std::string timeLimit(int ms) {
    return "MESSAGE time limit " + std::to_string(ms);
}

// A move decided without a search: the opening move in the centre of an empty rectangle, or a
// forced one.
Lines unsearchedMove(int x, int y) {
    std::string move = std::to_string(x) + "," + std::to_string(y);
    return {SUMMARY_PREFIX + "0(0) value 0 (" + move + ") speed 0 k (0) \xA1\xF1\xA1\xF0", move};
}

Lines centreMove(int size) {
    return unsearchedMove(size / 2, size / 2);
}

// A turn with real choice: "@move WxH a,b c,d ..." stands for any "MESSAGE " lines ending with
// the summary, then a move on the W x H board on none of the listed cells nor any earlier move
// of the same run. A line "~text" may come anywhere (a reply that does not wait for the turn).
class ReplyMatcher {
  public:
    explicit ReplyMatcher(const Lines& actual) : actual_(actual) {}

    bool matches(const Lines& expected) {
        for (const std::string& line : expected)
            if (isFloating(line) && !takeFloating(line.substr(1))) return false;
        for (const std::string& line : expected) {
            if (isFloating(line)) continue;
            bool ok = line.rfind("@move ", 0) == 0 ? matchMove(line) : matchLine(line);
            if (!ok) return false;
        }
        return next_ == actual_.size() || fail("unexpected line: " + actual_[next_]);
    }

    const std::string& failure() const { return failure_; }

  private:
    static bool isFloating(const std::string& line) { return !line.empty() && line[0] == '~'; }

    bool fail(const std::string& why) {
        failure_ = why;
        return false;
    }

    bool takeFloating(const std::string& line) {
        for (size_t i = 0; i < actual_.size(); ++i) {
            if (actual_[i] != line) continue;
            actual_.erase(actual_.begin() + static_cast<long>(i));
            return true;
        }
        return fail("missing line anywhere: " + line);
    }

    bool matchLine(const std::string& line) {
        if (next_ < actual_.size() && actual_[next_] == line) return ++next_, true;
        return fail("expected '" + line + "' at line " + position());
    }

    bool matchMove(const std::string& token) {
        std::istringstream fields(token.substr(6));
        int width = 0;
        int height = 0;
        char times = 'x';
        fields >> width >> times >> height;
        for (std::string cell; fields >> cell;) taken_.push_back(cell);
        size_t first = next_;
        while (next_ < actual_.size() && actual_[next_].rfind("MESSAGE ", 0) == 0) ++next_;
        if (next_ == first || next_ == actual_.size()) return fail("no turn at line " + position());
        ++next_;
        return checkMove(actual_[next_ - 2], actual_[next_ - 1], width, height);
    }

    bool checkMove(const std::string& summary, const std::string& move, int width, int height) {
        int x = -1;
        int y = -1;
        std::sscanf(move.c_str(), "%d,%d", &x, &y);
        if (move != std::to_string(x) + "," + std::to_string(y)) return fail("move: " + move);
        if (x < 0 || y < 0 || x >= width || y >= height) return fail("off the board: " + move);
        for (const std::string& cell : taken_)
            if (cell == move) return fail("occupied: " + move);
        taken_.push_back(move);
        if (summary.rfind(SUMMARY_PREFIX, 0) != 0 ||
            summary.find("(" + move + ") speed ") == std::string::npos)
            return fail("summary does not name the move: " + summary);
        return true;
    }

    std::string position() const { return std::to_string(next_ + 1); }

    Lines actual_;
    size_t next_ = 0;
    Lines taken_;
    std::string failure_;
};

std::string describe(const Lines& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  | " + line + "\n";
    return text;
}

void expectReplies(const EngineRun& run, const Lines& expected) {
    ReplyMatcher matcher(run.lines);
    EXPECT_TRUE(matcher.matches(expected)) << matcher.failure() << "\nengine wrote:\n"
                                           << describe(run.lines);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0)
        << "exit status " << run.status;
}

// ---------------------------------------------------------------------------------------------
// Replies to whole sessions

struct ProtocolCase {
    const char* name;
    Lines input;
    Lines expected;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out) {
    *out << c.name;
}

// Small turn times keep the searches short wherever the engine has a real choice.
const std::string FAST = "INFO timeout_turn 100";

// "PLAY" and blanks, then "3,12" ending at the 255th character and "9" just beyond it, then
// more text that must be dropped rather than read as a line of its own.
std::string longLine() {
    return "PLAY" + std::string(247, ' ') + "3,12" + "9PLAY 2,2" + std::string(40, ' ');
}

const ProtocolCase CASES[] = {
    {"StartForms",
     {"start 15", "Start 15", "START15", "START 5", "START 20"},
     {"OK", "OK", "OK", "OK", "OK"}},
    {"StartErrors",
     {"START 4", "START abc", "START", "START 21", "START 4294967311", "START -99999999999"},
     {"ERROR bad START parameter", "ERROR bad START parameter", "ERROR bad START parameter",
      "ERROR Maximal board size is 20", "ERROR Maximal board size is 20",
      "ERROR bad START parameter"}},
    {"RectStartForms",
     {"RECTSTART 20,15", "RECTSTART 20 , 15", "RECTSTART 15", "RECTSTART 4,10", "RECTSTART 10,4",
      "RECTSTART 20,x", "RECTSTART 21,10", "RECTSTART 10,99999999999"},
     {"OK", "OK", "ERROR bad RECTSTART parameters", "ERROR bad RECTSTART parameters",
      "ERROR bad RECTSTART parameters", "ERROR bad RECTSTART parameters",
      "ERROR Maximal board size is 20", "ERROR Maximal board size is 20"}},
    {"DefaultBoardForBegin",
     {"BEGIN", "END"},
     join({{"OK"}, printout(20), {timeLimit(30000)}, centreMove(20)})},
    {"DefaultBoardForBoard",
     {"BOARD", "DONE", "END"},
     join({{"OK"}, printout(20), {timeLimit(30000)}, centreMove(20)})},
    {"DefaultBoardForOtherCommands",
     {"RESTART", "START 4", "PLAY 3,4", "START 15", "START 4", "TAKEBACK 3,4"},
     {"OK", "OK", "ERROR bad START parameter", "OK", "3,4", "OK", "ERROR bad START parameter", "OK",
      BAD_COORDINATES}},
    {"DefaultBoardForTurn",
     {FAST, "TURN 7,8", "END"},
     join({{"OK"}, printout(20, {"7,8,o"}), {timeLimit(100), "@move 20x20 7,8"}})},
    // A weights file that is none, missing or of the wrong size, is refused in a MESSAGE and the
    // engine plays on; an evaluation it does not know is named.
    {"NetworkFileAndEvaluationFromInfo",
     {"INFO network_file /nonexistent/lumo.lnn", "INFO network_file " LUMO_BENCH_POSITIONS,
      "INFO evaluation sideways", "INFO evaluation hand", "INFO evaluation network", FAST,
      "START 15", "TURN 7,8", "END"},
     join({{"MESSAGE network file /nonexistent/lumo.lnn cannot be read; the built-in network "
            "stays",
            "MESSAGE network file " LUMO_BENCH_POSITIONS ": wrong size; the built-in network stays",
            "MESSAGE evaluation sideways unknown: hand or network", "OK"},
           printout(15, {"7,8,o"}),
           {timeLimit(100), "@move 15x15 7,8"}})},
    {"RefusedSizeAsFirstCommandLeavesNoBoard",
     {"START 25", "RECTSTART 25,10", "BEGIN", "END"},
     join({{"ERROR Maximal board size is 20", "ERROR Maximal board size is 20", "OK"},
           printout(20),
           {timeLimit(30000)},
           centreMove(20)})},
    {"RefusedSizeKeepsTheBoardInPlay",
     {"START 15", "PLAY 14,14", "START 25", "PLAY 15,0", "PLAY 0,15", "PLAY 14,14", "PLAY 0,14",
      "RECTSTART 21,21", "PLAY 19,19"},
     {"OK", "14,14", "ERROR Maximal board size is 20", BAD_COORDINATES, BAD_COORDINATES,
      "ERROR my move [14,14]", "14,14", "0,14", "ERROR Maximal board size is 20", BAD_COORDINATES}},
    {"RectangleCoordinates",
     {"RECTSTART 20,15", "PLAY 3,15", "PLAY 19,14", "RECTSTART 10,15", "PLAY 3,10", "PLAY 10,0",
      "PLAY 9,9"},
     {"OK", BAD_COORDINATES, "19,14", "OK", BAD_COORDINATES, BAD_COORDINATES, "9,9"}},
    {"FirstTurnShowsBoardAndEndWaitsForTheMove",
     {"START 15", "BEGIN", "END", "ABOUT"},
     join({{"OK"}, printout(15), {timeLimit(30000)}, centreMove(15)})},
    {"BoardShownAgainOnlyAfterTakebackOnTheBoard",
     {"START 15", "BEGIN", "RESTART", "BEGIN", "TAKEBACK 7,7", "BEGIN", "RESTART", "TAKEBACK 15,0",
      "BEGIN", "RESTART", "TAKEBACK 3,3", "BEGIN", "END"},
     join({{"OK"},
           printout(15),
           {timeLimit(30000)},
           centreMove(15),  //
           {"OK", timeLimit(30000)},
           centreMove(15),  //
           {"OK"},
           printout(15),
           {timeLimit(30000)},
           centreMove(15),  //
           {"OK", BAD_COORDINATES, timeLimit(30000)},
           centreMove(15),
           {"OK", BAD_COORDINATES},
           printout(15),
           {timeLimit(30000)},
           centreMove(15)})},
    {"TimeLimitFromInfo",
     {"START 15", "INFO timeout_turn 5000", "BEGIN", "RESTART", "info TIME_LEFT 1000",
      "INFO max_memory 83886080", "INFO other_key 1", "INFO timeout_match 7", "BEGIN", "RESTART",
      "INFO timeout_turn 99999999999", "INFO time_left 2000000000", "BEGIN", "RESTART",
      "INFOtime_left-99999999999", "BEGIN", "END"},
     join({{"OK"},
           printout(15),
           {timeLimit(5000)},
           centreMove(15),  //
           {"OK", timeLimit(100)},
           centreMove(15),  //
           {"OK", timeLimit(200000000)},
           centreMove(15),  //
           {"OK", timeLimit(-214748364)},
           centreMove(15)})},
    {"TurnWithBadCoordinatesComputesNoMove",
     {"START 15", "TURN 7 ,8", "TURN 7", "TURN -1,0", "TURN 15,0", "TURN 0,15", "TURN ,",
      "TURN 4294967303,8", "TURN 7,4294967304", "TURN -99999999999,0", "END"},
     {"OK", BAD_COORDINATES, BAD_COORDINATES, BAD_COORDINATES, BAD_COORDINATES, BAD_COORDINATES,
      BAD_COORDINATES, BAD_COORDINATES, BAD_COORDINATES, BAD_COORDINATES}},
    {"TurnForms",
     {FAST, "START 15", "TURN 7,8", "TURN0, 0", "turn 14,14\r", "END"},
     join({{"OK"},
           printout(15, {"7,8,o"}),
           {timeLimit(100), "@move 15x15 7,8", timeLimit(100), "@move 15x15 0,0", timeLimit(100),
            "@move 15x15 14,14"}})},
    {"TurnOnOccupiedCellStillTurns",
     {FAST, "START 15", "PLAY 7,8", "TURN 7,8", "END"},
     join({{"OK", "7,8", "ERROR opponents's move [7,8]"},
           printout(15, {"7,8,x"}),
           {timeLimit(100), "@move 15x15 7,8"}})},
    {"Play",
     {"START 15", "PLAY 3,4", "PLAY 3,4", "play 3, 5\r", "PLAY 3 ,6", "PLAY 3"},
     {"OK", "3,4", "ERROR my move [3,4]", "3,4", "3,5", BAD_COORDINATES, BAD_COORDINATES}},
    {"BoardBlock",
     {FAST, "START 15", "BOARD", "7,7,1", "7,8,2", "DONE", "END"},
     join({{"OK"}, printout(15, {"7,7,x", "7,8,o"}), {timeLimit(100), "@move 15x15 7,7 7,8"}})},
    {"BoardBlockShowsObstacles",
     {FAST, "START 5", "board", "1,0,1", "3,1,3", "0,2,2", "done\r", "END"},
     join({{"OK"},
           printout(5, {"1,0,x", "3,1,*", "0,2,o"}),
           {timeLimit(100), "@move 5x5 1,0 3,1 0,2"}})},
    {"BoardBlockEndedByOtherLine",
     {FAST, "START 15", "BOARD", "7,7,1", " done", "END"},
     join({{"OK", BOARD_ERROR}, printout(15, {"7,7,x"}), {timeLimit(100), "@move 15x15 7,7"}})},
    {"BoardBlockEndedByBadStoneLine",
     {"START 15", "BOARD", "7,7,5", "done", "END"},
     join({{"OK", BOARD_ERROR},
           printout(15),
           {timeLimit(30000)},
           centreMove(15),
           {"~UNKNOWN command"}})},
    {"BoardBlockKeepsStonesAndReportsOccupiedCells",
     {FAST, "START 15", "PLAY 7,7", "BOARD", "7,7,2", "7,7,1", "7,7,3", "8,8,2", "15,0,1", "END"},
     join({{"OK", "7,7", "ERROR opponents's move [7,7]", "ERROR my move [7,7]",
            "ERROR winning move [7,7]", BOARD_ERROR},
           printout(15, {"7,7,x", "8,8,o"}),
           {timeLimit(100), "@move 15x15 7,7 8,8"}})},
    {"EndOfInputInsideBoardBlock", {"START 15", "BOARD", "7,7,1"}, {"OK"}},
    // A four of the opponent leaves one cell to block; with a four of its own as well, the
    // engine completes its own five first. Forced moves are played at once, without a search.
    {"ForcedBlockOfTheOpponentsFive",
     {"START 15", "BOARD", "4,7,1", "5,7,2", "6,7,2", "7,7,2", "8,7,2", "DONE", "END"},
     join({{"OK"},
           printout(15, {"4,7,x", "5,7,o", "6,7,o", "7,7,o", "8,7,o"}),
           {timeLimit(30000)},
           unsearchedMove(9, 7)})},
    {"OwnFiveBeforeBlocking",
     {"START 15", "BOARD", "5,9,2", "6,9,2", "7,9,2", "8,9,2", "5,7,1", "6,7,1", "7,7,1", "8,7,1",
      "DONE", "END"},
     join({{"OK"},
           printout(15, {"5,9,o", "6,9,o", "7,9,o", "8,9,o", "5,7,x", "6,7,x", "7,7,x", "8,7,x"}),
           {timeLimit(30000)},
           unsearchedMove(4, 7)})},
    {"Takeback",
     {"START 15", "PLAY 3,4", "TAKEBACK 3,4", "TAKEBACK 3,4", "TAKEBACK 3,15", "PLAY 3,4"},
     {"OK", "3,4", "OK", BAD_COORDINATES, BAD_COORDINATES, "3,4"}},
    {"LongLinesAndCarriageReturns",
     {longLine(), "ABOUT\r", "PLAY 5,6\r"},
     {"OK", "3,12", ABOUT_LINE, "5,6"}},
    {"UnknownCommands",
     {"", " START 15", "STAR 15", "XYZZY", "\r", "ABOUT", "ENDGAME", "ABOUT"},
     {"UNKNOWN command", "UNKNOWN command", "UNKNOWN command", "UNKNOWN command", "UNKNOWN command",
      ABOUT_LINE}},
    {"ShorterRectangleKeepsMovesInsideIt",
     {FAST, "RECTSTART 20,5", "BOARD", "10,1,2", "10,2,2", "10,3,2", "10,4,2", "DONE", "TURN 2,2",
      "END"},
     join({{"OK"},
           printout(20, {"10,1,o", "10,2,o", "10,3,o", "10,4,o"}),
           {timeLimit(100), "@move 20x5 10,1 10,2 10,3 10,4", timeLimit(100), "@move 20x5 2,2"}})},
    // The board's centre while it lies inside the rectangle, the rectangle's own otherwise.
    {"EmptyRectangleOpensInItsCentre",
     {"RECTSTART 20,5", "BEGIN", "END"},
     join({{"OK"}, printout(20), {timeLimit(30000)}, unsearchedMove(10, 2)})},
    {"EmptyRectangleOpensInTheBoardCentreInsideIt",
     {"RECTSTART 20,15", "BEGIN", "END"},
     join({{"OK"}, printout(20), {timeLimit(30000)}, unsearchedMove(10, 10)})},
    // The engine's four can be completed only beyond the rectangle: it must not try.
    {"FiveBeyondTheRectangleIsNotPlayed",
     {FAST, "RECTSTART 15,5", "BOARD", "7,0,2", "7,1,1", "7,2,1", "7,3,1", "7,4,1", "DONE", "END"},
     join({{"OK"},
           printout(15, {"7,0,o", "7,1,x", "7,2,x", "7,3,x", "7,4,x"}),
           {timeLimit(100), "@move 15x5 7,0 7,1 7,2 7,3 7,4"}})},
    {"RefusedWidthKeepsMovesInsideTheCheckedColumns",
     {FAST, "START 15", "RECTSTART 5,25", "BOARD", "0,7,2", "1,7,1", "2,7,1", "3,7,1", "4,7,1",
      "DONE", "END"},
     join({{"OK", "ERROR Maximal board size is 20"},
           printout(15, {"0,7,o", "1,7,x", "2,7,x", "3,7,x", "4,7,x"}),
           {timeLimit(100), "@move 5x15 0,7 1,7 2,7 3,7 4,7"}})},
};

class ProtocolReplies : public testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolReplies, WholeReplies) {
    const ProtocolCase& c = GetParam();
    expectReplies(runEngineProcess(joinInput(c.input)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Protocol, ProtocolReplies, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<ProtocolCase>& info) {
                             return std::string(info.param.name);
                         });

// A partial last line is not executed; nor is anything after END.
TEST(ProtocolTest, EndOfInputDropsPartialLine) {
    expectReplies(runEngineProcess("START 15\nABOUT"), {"OK"});
}

// No empty cell is left: the engine falls back to the occupied centre, says so and still plays.
// A size command that arrives while a turn runs waits for its move: the turn is computed on the
// board it was asked on. Here the opponent's four at the edge of a 15x15 board leaves one block,
// and on the smaller board the size command sets up there would be no stone at all.
TEST(ProtocolTest, SizeCommandsWaitForTheTurnUnderWay) {
    const Lines fourAtTheEdge = {"BOARD", "11,12,2", "12,12,2", "13,12,2", "14,12,2", "DONE"};
    const std::pair<std::string, std::string> cases[] = {
        {"START 10", "OK"},
        {"START 3", "ERROR bad START parameter"},
        {"RECTSTART 10,12", "OK"},
        {"RECTSTART 4,4", "ERROR bad RECTSTART parameters"},
        {"START 25", "ERROR Maximal board size is 20"},
    };
    for (const auto& [command, reply] : cases) {
        Lines input = {"START 15"};
        input.insert(input.end(), fourAtTheEdge.begin(), fourAtTheEdge.end());
        input.insert(input.end(), {command, "END"});
        expectReplies(runEngineProcess(joinInput(input)),
                      join({{"OK"},
                            printout(15, {"11,12,o", "12,12,o", "13,12,o", "14,12,o"}),
                            {timeLimit(30000)},
                            unsearchedMove(10, 12),
                            {reply}}));
    }
}

TEST(ProtocolTest, FullBoardReportsOwnMoveError) {
    Lines input = {"START 15", "BOARD"};
    Lines stones;
    for (int x = 0; x < 15; ++x) {
        for (int y = 0; y < 15; ++y) {
            int who = 1 + (x + 2 * y) % 3;
            input.push_back(std::to_string(x) + "," + std::to_string(y) + "," +
                            std::to_string(who));
            stones.push_back(std::to_string(x) + "," + std::to_string(y) + "," + ".xo*"[who]);
        }
    }
    input.insert(input.end(), {"DONE", "END"});
    Lines centre = centreMove(15);
    expectReplies(runEngineProcess(joinInput(input)), join({{"OK"},
                                                            printout(15, stones),
                                                            {timeLimit(30000), centre[0]},
                                                            {"ERROR my move [7,7]", "7,7"}}));
}

// Started by hand (input from a terminal) the engine warns once and carries on.
TEST(ProtocolTest, WarnsWhenStartedFromTerminal) {
    // An emulated Windows console draws on the terminal with its own escape sequences and wants
    // carriage returns, so the exact exchange below holds only for a native engine.
    if (std::getenv("LUMO_ENGINE")) GTEST_SKIP() << "LUMO_ENGINE set: terminal check not run";
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios settings;
    ASSERT_EQ(tcgetattr(slave, &settings), 0);
    settings.c_lflag &= ~ECHO;  // only the engine's lines come back
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &settings), 0);

    std::string command = engineCommand();
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), command.data(), nullptr};
    std::vector<char*> env = engineEnvironment();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        close(master);
        close(slave);
        execve("/bin/sh", argv, env.data());
        _exit(127);
    }
    close(slave);
    writeAll(master, "ABOUT\nEND\n");
    std::string output = readAll(master);
    close(master);
    expectReplies({splitLines(output), waitForExit(pid)}, {WARNING, ABOUT_LINE});
}

// ---------------------------------------------------------------------------------------------
// Rules: one position per rule where the right move differs

// Stones "x,y" of the engine (1) and the opponent (2) as BOARD lines.
Lines stoneLines(std::initializer_list<const char*> own, std::initializer_list<const char*> other) {
    Lines lines;
    for (const char* stone : own) lines.push_back(std::string(stone) + ",1");
    for (const char* stone : other) lines.push_back(std::string(stone) + ",2");
    return lines;
}

// The engine (Black: as many stones as the opponent) has two fours at 7,7: a win in freestyle
// and standard, a forbidden point in renju.
const Lines DOUBLE_FOUR_FOR_BLACK = stoneLines({"4,7", "5,7", "6,7", "7,4", "7,5", "7,6"},
                                               {"3,7", "7,3", "14,0", "0,14", "14,13", "1,10"});
// The engine's 6,7 makes six; the opponent's four is blocked at 7,10. As Black (as many stones)
// the six wins only in freestyle; as White (one stone fewer) also in renju.
const Lines SIX_AGAINST_A_FOUR = stoneLines({"3,7", "4,7", "5,7", "7,7", "8,7", "2,10"},
                                            {"3,10", "4,10", "5,10", "6,10", "14,0", "0,14"});
const Lines SIX_AS_WHITE = join({SIX_AGAINST_A_FOUR, stoneLines({}, {"14,14"})});
// The engine is White; 5,7 would give the opponent six in the row. In freestyle that is the
// opponent's five, to be blocked; in renju it is Black's forbidden point, so White's four 5,3-5,6
// with its only five-point there wins.
const Lines FOUR_ONTO_A_FORBIDDEN_POINT =
    stoneLines({"5,3", "5,4", "5,5", "12,12", "12,0"}, {"2,7", "3,7", "4,7", "6,7", "7,7", "5,2"});
// The same with the colours changed and the four made: the engine, Black, can block it only on
// 5,7, its own six; in renju it may not, and still plays an allowed point.
const Lines ONLY_BLOCK_FORBIDDEN = stoneLines({"2,7", "3,7", "4,7", "6,7", "7,7", "5,2"},
                                              {"5,3", "5,4", "5,5", "5,6", "12,12", "12,0"});

std::string lastLine(const Lines& lines) {
    return lines.empty() ? "" : lines.back();
}

TEST(ProtocolTest, MoveFollowsTheRule) {
    struct Case {
        const char* rule;
        const Lines& stones;
        std::string move;  // "!x,y": any move but x,y
    };
    const Case cases[] = {
        {"0", DOUBLE_FOUR_FOR_BLACK, "7,7"},
        {"1", DOUBLE_FOUR_FOR_BLACK, "7,7"},
        {"4", DOUBLE_FOUR_FOR_BLACK, "!7,7"},
        {"5", DOUBLE_FOUR_FOR_BLACK, "!7,7"},
        {"0", SIX_AGAINST_A_FOUR, "6,7"},
        {"1", SIX_AGAINST_A_FOUR, "7,10"},
        {"4", SIX_AGAINST_A_FOUR, "7,10"},
        {"2", SIX_AGAINST_A_FOUR, "6,7"},
        {"4", SIX_AS_WHITE, "6,7"},
        {"1", SIX_AS_WHITE, "7,10"},
        {"0", FOUR_ONTO_A_FORBIDDEN_POINT, "5,7"},
        {"4", FOUR_ONTO_A_FORBIDDEN_POINT, "5,6"},
        {"0", ONLY_BLOCK_FORBIDDEN, "5,7"},
        {"1", ONLY_BLOCK_FORBIDDEN, "5,7"},
        {"4", ONLY_BLOCK_FORBIDDEN, "!5,7"},
    };
    for (const Case& c : cases) {
        // The rule is given before START and kept by it and by RESTART.
        const Lines input = join({{"INFO timeout_turn 500", std::string("INFO rule ") + c.rule,
                                   "START 15", "RESTART", "BOARD"},
                                  c.stones,
                                  {"DONE", "END"}});
        const EngineRun run = runEngineProcess(joinInput(input));
        const std::string move = lastLine(run.lines);
        if (c.move[0] == '!') {
            EXPECT_NE(move, c.move.substr(1)) << "rule " << c.rule << "\n" << describe(run.lines);
            EXPECT_NE(move.find(','), std::string::npos) << describe(run.lines);
        } else {
            EXPECT_EQ(move, c.move) << "rule " << c.rule << "\n" << describe(run.lines);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The strong engine's own keys

const Lines QUIET_OPENING = stoneLines({"7,7", "8,6"}, {"8,8", "6,8"});

// A move "x,y" read at text (the form of a variation's moves), or false.
bool readMove(const char* text, int& x, int& y) {
    return std::sscanf(text, "%d,%d", &x, &y) == 2 && x >= 0 && x < 15 && y >= 0 && y < 15;
}

// INFO multipv N: after each iteration that all N lines finished, N lines ranked 1..N, each a
// different empty cell with a variation of distinct empty cells from it, then the level line of
// the first; the reply is the last level line's move. Without the key there are none.
TEST(ProtocolTest, StrongEngineReportsSeveralLines) {
    if (!testsStrongEngine()) GTEST_SKIP() << "the strong engine's key";
    for (const int lines : {0, 3}) {
        // Nodes end the turn, so that a checked build, many times slower, still finishes levels.
        const Lines input = join({{"INFO timeout_turn 5000", "INFO max_node 30000",
                                   "INFO multipv " + std::to_string(lines), "START 15", "BOARD"},
                                  QUIET_OPENING,
                                  {"DONE", "END"}});
        const EngineRun run = runEngineProcess(joinInput(input));
        std::set<std::pair<int, int>> stones = {{7, 7}, {8, 6}, {8, 8}, {6, 8}};
        int blocks = 0;
        std::string lastLevelMove;
        for (size_t i = 0; i < run.lines.size(); ++i) {
            int level = 0, x = 0, y = 0, rank = 0, count = 0, value = 0;
            const char* line = run.lines[i].c_str();
            if (std::sscanf(line, "MESSAGE level %d, value %d, (%d ,%d)", &level, &value, &x, &y) ==
                4)
                lastLevelMove = std::to_string(x) + "," + std::to_string(y);
            if (std::sscanf(line, "MESSAGE multipv %d/%d", &rank, &count) != 2 || rank != 1)
                continue;
            ASSERT_EQ(lines, count) << describe(run.lines);
            ASSERT_LE(i + lines, run.lines.size()) << describe(run.lines);
            std::set<std::pair<int, int>> firstMoves;
            std::string bestMove;
            for (int k = 1; k <= lines; ++k) {
                const char* text = run.lines[i + k - 1].c_str();
                int gotRank = 0, gotCount = 0, gotLevel = 0;
                ASSERT_EQ(std::sscanf(text, "MESSAGE multipv %d/%d level %d, value %d, (%d ,%d)",
                                      &gotRank, &gotCount, &gotLevel, &value, &x, &y),
                          6)
                    << text;
                EXPECT_EQ(gotRank, k) << text;
                EXPECT_EQ(gotCount, lines) << text;
                EXPECT_TRUE(firstMoves.insert({x, y}).second) << text;
                if (k == 1) bestMove = std::to_string(x) + "," + std::to_string(y);
                const char* pv = std::strstr(text, ", pv ");
                ASSERT_NE(pv, nullptr) << text;
                std::set<std::pair<int, int>> taken = stones;
                int moves = 0;
                for (const char* at = pv + 5; at != nullptr && *at != '\0';) {
                    int mx = 0, my = 0;
                    ASSERT_TRUE(readMove(at, mx, my)) << text;
                    EXPECT_TRUE(taken.insert({mx, my}).second) << text;
                    if (moves++ == 0) {
                        EXPECT_TRUE(mx == x && my == y) << text;
                    }
                    at = std::strchr(at, ' ');
                    if (at != nullptr) ++at;
                }
                EXPECT_GE(moves, 1) << text;
            }
            ASSERT_LT(i + lines, run.lines.size());
            EXPECT_NE(run.lines[i + lines].find("MESSAGE level "), std::string::npos);
            EXPECT_NE(
                run.lines[i + lines].find("(" + bestMove.substr(0, bestMove.find(',')) + " ," +
                                          bestMove.substr(bestMove.find(',') + 1) + ")"),
                std::string::npos)
                << run.lines[i + lines];
            ++blocks;
            i += lines - 1;
        }
        EXPECT_EQ(blocks > 0, lines > 1) << describe(run.lines);
        EXPECT_EQ(lastLine(run.lines), lastLevelMove) << describe(run.lines);
    }
}

// INFO max_node holds the strong search to that many nodes a turn, which the summary line counts,
// however long the turn could last.
TEST(ProtocolTest, StrongEngineKeepsToMaxNode) {
    if (!testsStrongEngine()) GTEST_SKIP() << "the strong engine's key";
    const Lines input = join({{"INFO timeout_turn 5000", "INFO max_node 3000", "START 15", "BOARD"},
                              QUIET_OPENING,
                              {"DONE", "END"}});
    const EngineRun run = runEngineProcess(joinInput(input));
    long long nodes = -1;
    for (const std::string& line : run.lines)
        if (line.rfind(SUMMARY_PREFIX, 0) == 0) {
            const size_t open = line.rfind('(');
            nodes = std::atoll(line.c_str() + open + 1);
        }
    // With helpers, each thread counts its nodes in every 256.
    const int threads = engineThreads();
    EXPECT_GT(nodes, 0) << describe(run.lines);
    EXPECT_LE(nodes, 3000 + (threads > 1 ? 256 * threads : 0)) << describe(run.lines);
}

// INFO thread_num: the commands after a turn (a take-back, a new thread count, a new board of
// another size, END) wait until every thread has stopped, and each turn replies with one move,
// legal on its board. Under ThreadSanitizer, a race between the threads and the next command
// ends the engine with an error. A count above the cores is capped and said so.
TEST(ProtocolTest, StrongEngineThreadsStopBeforeTheNextCommand) {
    if (!testsStrongEngine()) GTEST_SKIP() << "the strong engine's key";
    const Lines input = join({{"INFO thread_num 4", "INFO timeout_turn 400", "START 15", "BOARD"},
                              QUIET_OPENING,
                              {"DONE", "TAKEBACK 6,8", "INFO thread_num 2", "START 20", "BEGIN",
                               "TURN 11,11", "INFO thread_num 100000", "END"}});
    const EngineRun run = runEngineProcess(joinInput(input));
    Lines replies;
    int capped = 0;
    for (const std::string& line : run.lines) {
        if (line.rfind("MESSAGE thread_num 100000 capped at ", 0) == 0) ++capped;
        if (line.rfind("MESSAGE", 0) != 0) replies.push_back(line);
    }
    ASSERT_EQ(replies.size(), 6u) << describe(run.lines);
    EXPECT_EQ(replies[0], "OK");
    int x = 0, y = 0;
    ASSERT_TRUE(readMove(replies[1].c_str(), x, y)) << describe(run.lines);
    const std::set<std::pair<int, int>> stones = {{7, 7}, {8, 6}, {8, 8}, {6, 8}};
    EXPECT_EQ(stones.count({x, y}), 0u) << replies[1];
    EXPECT_EQ(replies[2], "OK");
    EXPECT_EQ(replies[3], "OK");
    EXPECT_EQ(replies[4], "10,10");
    EXPECT_TRUE(std::sscanf(replies[5].c_str(), "%d,%d", &x, &y) == 2 && x >= 0 && x < 20 &&
                y >= 0 && y < 20 && !(x == 10 && y == 10) && !(x == 11 && y == 11))
        << replies[5];
    EXPECT_EQ(capped, 1) << describe(run.lines);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << describe(run.lines);
}

// The program and its option choose the search, as ABOUT tells; the other options change nothing.
TEST(ProtocolTest, ProgramAndOptionChooseTheSearch) {
    if (std::getenv("LUMO_ENGINE")) GTEST_SKIP() << "LUMO_ENGINE set: the programs are not run";
    const struct {
        const char* program;
        const char* options;
        const char* name;
    } cases[] = {{LUMO_ENGINE_PATH, "", "Lumo"},
                 {LUMO_ENGINE_PATH, "--strong", "Lumo Strong"},
                 {LUMO_ENGINE_PATH, "--live --other", "Lumo"},
                 {LUMO_STRONG_ENGINE_PATH, "", "Lumo Strong"},
                 {LUMO_STRONG_ENGINE_PATH, "--live", "Lumo Strong"}};
    for (const auto& c : cases) {
        const std::string command =
            std::string("printf 'ABOUT\\nEND\\n' | '") + c.program + "' " + c.options;
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = "";
        const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
        pclose(pipe);
        EXPECT_TRUE(read) << command;
        EXPECT_EQ(std::string(line).rfind(std::string("name=\"") + c.name + "\"", 0), 0u)
            << command << ": " << line;
    }
}

// ---------------------------------------------------------------------------------------------
// In process, as a fuzzer drives it

std::string captured;

void capture(const char* text, size_t length) {
    captured.append(text, length);
}

// Runs input through the command loop and returns what was sent once no turn runs any more.
Lines runInProcess(const std::string& input) {
    captured.clear();
    std::istringstream stream(input);
    runEngine(stream);
    waitUntilIdle();
    Lines lines = splitLines(captured);
    resetProtocolState();
    return lines;
}

TEST(ProtocolTest, InProcessRunsRepeatFromAFreshState) {
    // Its turns never search: the strong engine's shell is the same, and its run adds nothing.
    if (testsStrongEngine()) GTEST_SKIP() << "no search: the designed engine's run covers it";
    platform::setOutputSink(capture);
    searchKind = testsStrongEngine() ? SearchKind::STRONG : SearchKind::DESIGNED;
    startEngine();
    resetProtocolState();
    Lines first = join({{"OK"}, printout(15), {timeLimit(30000)}, centreMove(15)});
    EXPECT_EQ(runInProcess("INFO timeout_turn 5000\nSTART 15\nBEGIN\nEND\nABOUT\n"),
              join({{"OK"}, printout(15), {timeLimit(5000)}, centreMove(15)}));
    // End of input during a turn returns at once; the turn still completes.
    ReplyMatcher matcher(runInProcess("BEGIN\nABOUT\n"));
    EXPECT_TRUE(matcher.matches(
        join({{"~" + ABOUT_LINE, "OK"}, printout(20), {timeLimit(30000)}, centreMove(20)})))
        << matcher.failure();
    EXPECT_EQ(runInProcess("START 15\nBEGIN\nEND\n"), first);
    EXPECT_EQ(runInProcess("START 15\nBEGIN\nEND\n"), first);
    platform::setOutputSink(nullptr);
}

// Each line handed over whole, as the browser's worker does, until END; then what was sent.
Lines runLineByLine(const std::string& input) {
    captured.clear();
    std::istringstream stream(input);
    std::string line;
    while (std::getline(stream, line) && runCommandLine(line.c_str())) {
    }
    waitUntilIdle();
    Lines lines = splitLines(captured);
    resetProtocolState();
    return lines;
}

TEST(ProtocolTest, LinesHandedOverOneByOneReplyAsReadFromAStream) {
    // Its turns never search: the strong engine's shell is the same, and its run adds nothing.
    if (testsStrongEngine()) GTEST_SKIP() << "no search: the designed engine's run covers it";
    platform::setOutputSink(capture);
    searchKind = testsStrongEngine() ? SearchKind::STRONG : SearchKind::DESIGNED;
    startEngine();
    resetProtocolState();
    // Lines cut at 255 characters and their carriage returns, a BOARD block with an occupied
    // cell and a forced reply, blocks ended by a bad line and by END, and END itself. Every turn
    // needs no search, so the replies are the same on every run.
    const std::string input = "XYZ\x1a after\n" + std::string(300, '0') + "\r\n" +
                              "INFO timeout_turn 100\nstart 15\r\nBOARD\n7,7,2\n8,7,2\n9,7,2\n"
                              "10,7,2\n4,4,3\n3,3,1\n3,3,1\ndone\r\nTAKEBACK 3,3\nRESTART\n"
                              "BOARD\n7,7,5\nRESTART\nBOARD\nEND\nRESTART\nEND\nABOUT\n";
    const std::string blockEnd = "ERROR x,y,who or DONE expected after BOARD";
    const Lines expected =
        join({{"UNKNOWN command", "UNKNOWN command", "OK", "ERROR my move [3,3]"},
              printout(15, {"7,7,o", "8,7,o", "9,7,o", "10,7,o", "4,4,*", "3,3,x"}),
              {timeLimit(100)},
              unsearchedMove(6, 7),
              {"OK", "OK", blockEnd},
              printout(15),
              {timeLimit(100)},
              centreMove(15),
              {"OK", blockEnd, timeLimit(100)},
              centreMove(15),
              {"OK"}});
    EXPECT_EQ(runLineByLine(input), expected);
    EXPECT_EQ(runInProcess(input), expected);
    platform::setOutputSink(nullptr);
}

}  // namespace
}  // namespace lumo
