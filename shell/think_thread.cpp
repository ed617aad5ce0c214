// The think thread: waits for a turn, shows the board when it has not been shown, fixes the
// turn's time limits, runs the turn driver, reports the result, plays and sends the move.
#include <algorithm>

#include "search/search.h"
#include "shell/protocol.h"

namespace lumo {

namespace {

using platform::sendLine;

// What the searches leave of a turn for unwinding, the reply, the pipe and a busy machine's
// scheduling: measured from the end of the command to the move, the move came up to 12 ms after
// the searches' deadline at 300 ms and 20 ms at 1 s on a machine loaded three times over. The
// delay does not grow with the turn, so the share is capped; a quarter at most keeps short
// turns useful.
constexpr int32_t REPLY_RESERVE_BASE_MS = 15;
constexpr int32_t REPLY_RESERVE_MAX_MS = 150;

// Managers allow 350 MiB when they set no limit. Everything but the position tables (code,
// static move lists, stacks, the runtime's heap) stays well within MEMORY_OUTSIDE_TABLES.
constexpr int64_t DEFAULT_MAX_MEMORY = int64_t{350} << 20;
constexpr int64_t MEMORY_OUTSIDE_TABLES = int64_t{32} << 20;

// One line per row y, x running left to right.
void showBoard() {
    static const char CELL_SYMBOLS[] = ".xo*";
    char row[MAX_BOARD_SIZE + 1];
    for (int y = 0; y < boardSize; ++y) {
        for (int x = 0; x < boardSize; ++x) row[x] = CELL_SYMBOLS[protocolBoard[x][y] & 3];
        row[boardSize] = '\0';
        sendLine("MESSAGE %s", row);
    }
}

// The symbols are sent as their GBK (code page 936) bytes, the encoding managers display:
// A1EF star, A1F8 triangle, A1F0 white circle, A1F1 black circle.
void reportResult(const SearchResult& result) {
    if (result.value == WIN_VALUE) sendLine("MESSAGE \xA1\xEF\xA1\xEF\xA1\xEF");
    if (result.value == -WIN_VALUE) sendLine("MESSAGE \xA1\xF8\xA1\xF8\xA1\xF8");
    sendLine(
        "MESSAGE \xA1\xF0\xA1\xF1 level %d(%d) value %d (%d,%d) speed %d k (%lld) \xA1\xF1\xA1\xF0",
        result.level, result.comboLevel, result.value, result.move.x, result.move.y, result.speed,
        static_cast<long long>(result.nodes));
}

// An illegal own move (a full board, or a row beyond a shorter rectangle) is still sent.
void playOwnMove(Move move) {
    if (isOnBoard(move.x, move.y) && protocolBoard[move.x][move.y] == EMPTY) {
        protocolBoard[move.x][move.y] = ENGINE;
    } else {
        sendLine("ERROR my move [%d,%d]", move.x, move.y);
    }
    sendLine("%d,%d", move.x, move.y);
}

void playOneTurn() {
    if (!boardShown) showBoard();
    boardShown = true;
    computeTimeLimits();
    turnDeadline = turnRequestedAt + turnTimeLimit - replyReserveMs(turnTimeLimit);
    setBestMoveTableBudget(positionTableBudget(max_memory));
    sendLine("MESSAGE time limit %d", turnTimeLimit);
    // The model blocks the cells beyond the rectangle that coordinates are checked against
    // (a RECTSTART's height, a refused size's width), so it never chooses one.
    SearchResult result = chooseMove(protocolBoard, boardWidth, boardHeight, ruleFromInfo(rule));
    reportResult(result);
    playOwnMove(result.move);
    // Only after the reply: while the opponent thinks the engine holds next to no table memory.
    clearBestMoveTables();
}

}  // namespace

void computeTimeLimits() {
    int32_t timeLeft = time_left;
    int32_t timeoutTurn = timeout_turn;
    turnTimeLimit = std::min(timeLeft / 10, timeoutTurn);
    searchTimeLimit = turnTimeLimit / 5 * 4;
    comboTimeLimit = turnTimeLimit - searchTimeLimit;
}

int32_t replyReserveMs(int32_t turnTimeLimit) {
    return std::min(turnTimeLimit / 4,
                    std::min(REPLY_RESERVE_BASE_MS + turnTimeLimit / 20, REPLY_RESERVE_MAX_MS));
}

size_t positionTableBudget(int32_t maxMemory) {
    const int64_t budget = maxMemory > 0 ? maxMemory : DEFAULT_MAX_MEMORY;
    return static_cast<size_t>(std::max<int64_t>(0, budget - MEMORY_OUTSIDE_TABLES));
}

void thinkThreadMain() {
    for (;;) {
        thinkEvent->wait();
        playOneTurn();
        idleEvent->set();
    }
}

}  // namespace lumo
