// The manager's commands: one small function per command, chosen from one table by the first
// word of the line. Board commands wait until no turn runs; INFO and ABOUT answer at once.
#include <algorithm>
#include <cstring>

#include "network/network.h"
#include "shell/number_parsing.h"
#include "shell/protocol.h"
#include "strong/parameters.h"
#include "turn/time_policy.h"
#include "turn/turn.h"

namespace lumo {

namespace {

using platform::sendLine;

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text after prefix when text begins with it, ignoring the case of ASCII letters.
const char* afterPrefix(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (lowerAscii(*text) != lowerAscii(*prefix)) return nullptr;
    return text;
}

bool equalsIgnoringCase(const char* a, const char* b) {
    const char* rest = afterPrefix(a, b);
    return rest && *rest == '\0';
}

// Waits for the board and sets up the default board when none exists.
void prepareBoard() {
    waitUntilIdle();
    if (boardWidth != 0) return;
    boardWidth = DEFAULT_BOARD_SIZE;
    boardHeight = DEFAULT_BOARD_SIZE;
    protocolBoardSize = DEFAULT_BOARD_SIZE;
    newProtocolBoard();
    sendLine("OK");
}

// A new width x width board in play, the manager's height kept for the coordinate check.
void setUpBoard(int32_t width) {
    protocolBoardSize = width;
    newProtocolBoard();
    sendLine("OK");
}

// START and RECTSTART. Every branch first waits for a turn under way, so that no turn ever sees
// the dimensions change under it. Bad parameters leave no board; a size above the largest board
// is refused, and with a board in play the refused dimensions stay (the coordinate check clips
// them to the board), with none there is still none.
void startBoard(bool parsed, int32_t width, int32_t height, const char* badParameters) {
    waitUntilIdle();
    const bool hadBoard = boardWidth != 0;
    if (!parsed || width < MIN_BOARD_SIZE || height < MIN_BOARD_SIZE) {
        boardWidth = 0;
        boardHeight = 0;
        sendLine("%s", badParameters);
        return;
    }
    boardWidth = width;
    boardHeight = height;
    if (width <= MAX_BOARD_SIZE && height <= MAX_BOARD_SIZE) {
        setUpBoard(width);
        return;
    }
    if (!hadBoard) {
        boardWidth = 0;
        boardHeight = 0;
    }
    sendLine("ERROR Maximal board size is %d", MAX_BOARD_SIZE);
}

bool runStart(const char* parameter) {
    int32_t n = 0;
    const bool parsed = parseNumber(parameter, n);
    startBoard(parsed, n, n, "ERROR bad START parameter");
    return true;
}

bool runRectStart(const char* parameter) {
    int32_t width = 0;
    int32_t height = 0;
    const bool parsed = parseLooseComma(parameter, width, height);
    startBoard(parsed, width, height, "ERROR bad RECTSTART parameters");
    return true;
}

bool runRestart(const char*) {
    prepareBoard();
    newProtocolBoard();
    sendLine("OK");
    return true;
}

// Reads x,y of a board command; answers the error itself when they are unusable.
bool readBoardCell(const char* parameter, int32_t& x, int32_t& y) {
    if (parseCoordinates(parameter, x, y) && isOnBoard(x, y)) return true;
    sendLine("ERROR bad coordinates");
    return false;
}

// The common part of TURN and PLAY: read x,y, then put the stone on an empty cell or report the
// occupied one with occupiedError. False when the coordinates were refused.
bool placeCommandStone(const char* parameter, Cell stone, const char* occupiedError, int32_t& x,
                       int32_t& y) {
    prepareBoard();
    if (!readBoardCell(parameter, x, y)) return false;
    if (protocolBoard[x][y] == EMPTY) {
        protocolBoard[x][y] = stone;
    } else {
        sendLine(occupiedError, x, y);
    }
    return true;
}

bool runTurn(const char* parameter) {
    int32_t x = 0;
    int32_t y = 0;
    if (placeCommandStone(parameter, OPPONENT, "ERROR opponents's move [%d,%d]", x, y)) startTurn();
    return true;
}

bool runPlay(const char* parameter) {
    int32_t x = 0;
    int32_t y = 0;
    if (placeCommandStone(parameter, ENGINE, "ERROR my move [%d,%d]", x, y))
        sendLine("%d,%d", x, y);
    return true;
}

bool runBegin(const char*) {
    prepareBoard();
    startTurn();
    return true;
}

bool runAbout(const char*) {
    if (searchKind == SearchKind::STRONG) {
        sendLine(
            "name=\"Lumo Strong\", author=\"Orvane\", version=\"7.0\", country=\"Czech Republic\", "
            "email=\"lumo-engine@example.org\"");
        return true;
    }
    sendLine(
        "name=\"Lumo\", author=\"Orvane\", version=\"7.0\", country=\"Czech Republic\", "
        "email=\"lumo-engine@example.org\"");
    return true;
}

bool runEnd(const char*) {
    waitUntilIdle();
    return false;
}

// One stone line of a BOARD block; false when the line ends the block instead.
bool placeListedStone(const char* line) {
    int32_t x = 0;
    int32_t y = 0;
    int32_t who = 0;
    if (!parseStoneLine(line, x, y, who) || !isOnBoard(x, y) || who < ENGINE || who > OBSTACLE)
        return false;
    // Whose stone the line claims names the error for an occupied cell.
    static const char* const OWNER_NAMES[4] = {"", "my", "opponents's", "winning"};
    if (protocolBoard[x][y] == EMPTY) {
        protocolBoard[x][y] = who;
    } else {
        sendLine("ERROR %s move [%d,%d]", OWNER_NAMES[who], x, y);
    }
    return true;
}

// Set by BOARD until the line that ends its block: the lines between are stones, not commands.
// A state rather than a loop of reads, so a host that gets lines one at a time can hand them over
// as they come.
bool boardBlockOpen = false;

bool runBoard(const char*) {
    prepareBoard();
    // The board is not cleared: the listed stones join those already on it.
    boardBlockOpen = true;
    return true;
}

// A line inside the block: a stone, or the end of the block, which starts the turn.
bool continueBoardBlock(const char* line) {
    if (placeListedStone(line)) return true;
    boardBlockOpen = false;
    if (!equalsIgnoringCase(line, "done")) sendLine("ERROR x,y,who or DONE expected after BOARD");
    startTurn();
    return true;
}

bool runTakeback(const char* parameter) {
    prepareBoard();
    int32_t x = 0;
    int32_t y = 0;
    if (!readBoardCell(parameter, x, y)) return true;
    boardShown = false;
    if (protocolBoard[x][y] != EMPTY) {
        protocolBoard[x][y] = EMPTY;
        sendLine("OK");
    } else {
        sendLine("ERROR bad coordinates");
    }
    return true;
}

// INFO keys, in the order they are tried; null targets are accepted and ignored.
struct InfoKey {
    const char* key;
    std::atomic<int32_t>* target;
};

// INFO param NAME=VALUE: one of the strong search's parameters from its next search on.
void requestStrongParameter(const char* text) {
    while (*text == ' ') ++text;
    char name[64];
    size_t length = 0;
    for (; text[length] != '=' && text[length] != '\0'; ++length) {
        if (length + 1 >= sizeof name) break;
        name[length] = text[length];
    }
    name[length] = '\0';
    if (text[length] != '=' || !strong::requestParameter(name, parseAtoi(text + length + 1)))
        sendLine("ERROR INFO param %s: no such parameter, or the value is out of its range", text);
}

// The text of an INFO value: blanks around it dropped, at most room - 1 characters.
void infoText(const char* value, char* text, std::size_t room) {
    while (isBlank(*value)) ++value;
    std::size_t length = std::strlen(value);
    while (length > 0 && (isBlank(value[length - 1]) || value[length - 1] == '\r')) --length;
    length = std::min(length, room - 1);
    std::memcpy(text, value, length);
    text[length] = '\0';
}

// INFO evaluation hand|network: what the strong search evaluates with from its next search on.
void setEvaluation(const char* value) {
    char word[16];
    infoText(value, word, sizeof word);
    if (equalsIgnoringCase(word, "hand")) {
        network::chosenEvaluation = network::Evaluation::HAND;
    } else if (equalsIgnoringCase(word, "network")) {
        network::chosenEvaluation = network::Evaluation::NETWORK;
    } else {
        sendLine("MESSAGE evaluation %s unknown: hand or network", word);
    }
}

// INFO network_file PATH: a weights file for experiments, in place of the built-in network of its
// rule; loaded between turns.
void loadNetworkFile(const char* value) {
    char path[LINE_BUFFER_SIZE];
    infoText(value, path, sizeof path);
    waitUntilIdle();
    char message[LINE_BUFFER_SIZE + 160];
    network::loadWeightsFile(path, message, sizeof message);
    sendLine("MESSAGE %s", message);
}

// The strong engine says when it runs fewer threads than asked; the designed one runs one and
// says nothing, as before the key.
void reportThreadCap() {
    const int32_t asked = thread_num;
    const int32_t threads = searchThreads(asked);
    if (searchKind != SearchKind::STRONG || asked <= 1 || threads == asked) return;
    const bool cores = threads == platform::processorCount();
    sendLine("MESSAGE thread_num %d capped at %d, %s", asked, threads,
             cores ? "the cores of this machine" : "the most this engine runs");
}

// INFO keys whose value is a word or a path, tried before the numbers.
struct TextInfoKey {
    const char* key;
    void (*set)(const char* value);
};
constexpr TextInfoKey TEXT_INFO_KEYS[] = {{"evaluation", setEvaluation},
                                          {"network_file", loadNetworkFile}};

bool runInfo(const char* parameter) {
    if (const char* value = afterPrefix(parameter, "param ")) {
        requestStrongParameter(value);
        return true;
    }
    for (const TextInfoKey& info : TEXT_INFO_KEYS) {
        const char* value = afterPrefix(parameter, info.key);
        if (!value || !isBlank(*value)) continue;
        info.set(value);
        return true;
    }
    const InfoKey keys[] = {
        {"max_memory", &max_memory}, {"timeout_match", nullptr}, {"timeout_turn", &timeout_turn},
        {"time_left", &time_left},   {"game_type", nullptr},     {"rule", &infoRule},
        {"folder", nullptr},         {"max_node", &max_node},    {"multipv", &multipv},
        {"thread_num", &thread_num}};
    for (const InfoKey& info : keys) {
        const char* value = afterPrefix(parameter, info.key);
        if (!value) continue;
        if (info.target) *info.target = parseAtoi(value);
        if (info.target == &thread_num) reportThreadCap();
        break;
    }
    return true;
}

struct Command {
    const char* word;
    bool (*run)(const char* parameter);  // false: stop reading
};

// Tried in this order: the first word that begins the line decides ('RESTART' is not START).
constexpr Command COMMANDS[] = {
    {"INFO", runInfo}, {"START", runStart}, {"RECTSTART", runRectStart}, {"RESTART", runRestart},
    {"TURN", runTurn}, {"PLAY", runPlay},   {"BEGIN", runBegin},         {"ABOUT", runAbout},
    {"END", runEnd},   {"BOARD", runBoard}, {"TAKEBACK", runTakeback},
};

}  // namespace

bool handleCommand() {
    if (boardBlockOpen) return continueBoardBlock(lineBuffer);
    for (const Command& command : COMMANDS) {
        const char* parameter = afterPrefix(lineBuffer, command.word);
        if (!parameter) continue;
        while (isBlank(*parameter)) ++parameter;
        return command.run(parameter);
    }
    sendLine("UNKNOWN command");
    return true;
}

void closeBoardBlock() {
    boardBlockOpen = false;
}

}  // namespace lumo
