// The shell's state and its lifecycle: the protocol board, the manager's dimensions, the INFO
// settings, the two events, start-up (warning, events, think thread) and the reset for tests.
#include <algorithm>
#include <cstring>

#include "network/network.h"
#include "shell/protocol.h"
#include "strong/parameters.h"

namespace lumo {

int32_t boardWidth = 0;
int32_t boardHeight = 0;
int32_t protocolBoardSize = DEFAULT_BOARD_SIZE;
BoardRows protocolBoard;

namespace {
constexpr int32_t INITIAL_TIMEOUT_TURN = 30000;
constexpr int32_t INITIAL_TIME_LEFT = 1000000000;
}  // namespace

std::atomic<int32_t> timeout_turn{INITIAL_TIMEOUT_TURN};
std::atomic<int32_t> time_left{INITIAL_TIME_LEFT};
std::atomic<int32_t> max_memory{0};
std::atomic<int32_t> infoRule{0};
std::atomic<int32_t> max_node{0};
std::atomic<int32_t> multipv{0};
std::atomic<int32_t> thread_num{0};
bool boardShown = false;

platform::Event* thinkEvent = nullptr;
platform::Event* idleEvent = nullptr;

namespace {
// No think thread (the browser): startTurn plays the turn itself.
bool turnsInline = false;
}  // namespace

void startEngine() {
    static bool started = false;
    if (started) return;
    started = true;
    if (platform::stdinIsConsole()) {
        platform::sendLine(
            "MESSAGE Gomoku AI should not be started directly. Please install gomoku manager "
            "(https://gomocup.org). Then enter path to this exe file in players settings.");
    }
    // Never destroyed: the think thread waits on them until the process ends, and destroying a
    // condition variable with a waiter at exit would hang.
    thinkEvent = new platform::Event(false, false);
    turnsInline = !platform::startThread(thinkThreadMain);
    idleEvent = new platform::Event(true, true);
}

void waitUntilIdle() {
    idleEvent->wait();
}

int64_t turnRequestedAt = 0;

void startTurn() {
    turnRequestedAt = platform::nowMs();
    idleEvent->reset();
    if (turnsInline) {
        playTurn();
    } else {
        thinkEvent->set();
    }
}

void newProtocolBoard() {
    std::memset(protocolBoard, 0, sizeof protocolBoard);
}

bool isOnBoard(int32_t x, int32_t y) {
    const PlayArea area = playArea(protocolBoardSize, boardWidth, boardHeight);
    return x >= 0 && y >= 0 && x < area.width && y < area.height;
}

void resetProtocolState() {
    waitUntilIdle();
    closeBoardBlock();
    boardWidth = 0;
    boardHeight = 0;
    protocolBoardSize = DEFAULT_BOARD_SIZE;
    newProtocolBoard();
    timeout_turn = INITIAL_TIMEOUT_TURN;
    time_left = INITIAL_TIME_LEFT;
    max_memory = 0;
    infoRule = 0;
    max_node = 0;
    network::chosenEvaluation = network::DEFAULT_EVALUATION;
    network::restoreBuiltInWeights();
    multipv = 0;
    thread_num = 0;
    strong::resetParameterRequests();
    boardShown = false;
}

}  // namespace lumo
