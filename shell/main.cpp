// Program entry: one-time set-up, then the command loop until END or end of input.
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "platform/platform.h"
#include "shell/shell.h"
#include "turn/turn.h"

int main(int argc, char** argv) {
    lumo::platform::initConsole();
    // --live: each progress line is flushed as it is written, for a board that shows the engine
    // thinking. Managers pass no arguments; anything else is ignored, as it always was.
    // --strong: the strong search decides the moves, as it does in the program built to use it
    // without arguments.
#ifdef LUMO_STRONG_BY_DEFAULT
    lumo::searchKind = lumo::SearchKind::STRONG;
#endif
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--live") == 0) lumo::platform::setProgressFlushed(true);
        if (std::strcmp(argv[i], "--strong") == 0) lumo::searchKind = lumo::SearchKind::STRONG;
    }
    lumo::initBoardTables();
    lumo::startEngine();
    lumo::runEngine(std::cin);
    std::_Exit(0);
}
