// The think thread: waits for a turn, shows the board when it has not been shown, fixes the
// turn's time limits, runs the turn driver, reports the result, plays and sends the move.
#include "shell/protocol.h"
#include "turn/time_policy.h"
#include "turn/turn.h"

namespace lumo {

namespace {

using platform::sendLine;

// One line per row y, x running left to right.
void showBoard() {
    static const char CELL_SYMBOLS[] = ".xo*";
    char row[MAX_BOARD_SIZE + 1];
    const int size = protocolBoardSize;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) row[x] = CELL_SYMBOLS[protocolBoard[x][y] & 3];
        row[size] = '\0';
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
    const TurnLimits limits = limitsForTurn(
        {timeout_turn, time_left, max_memory, max_node, multipv, thread_num}, turnRequestedAt);
    sendLine("MESSAGE time limit %d", limits.turnTimeLimit);
    // The model blocks the cells beyond the rectangle that coordinates are checked against
    // (a RECTSTART's height, a refused size's width), so it never chooses one.
    SearchResult result = chooseMove(protocolBoard, protocolBoardSize, boardWidth, boardHeight,
                                     limits, ruleFromInfo(infoRule));
    reportResult(result);
    playOwnMove(result.move);
    endTurn();
}

}  // namespace

void playTurn() {
    playOneTurn();
    idleEvent->set();
}

void thinkThreadMain() {
    for (;;) {
        thinkEvent->wait();
        playTurn();
    }
}

}  // namespace lumo
