// Program entry: one-time set-up, then the command loop until END or end of input.
#include <cstdlib>
#include <iostream>

#include "platform/platform.h"
#include "shell/shell.h"

int main() {
    lumo::platform::initConsole();
    lumo::initBoardTables();
    lumo::startEngine();
    lumo::runEngine(std::cin);
    std::_Exit(0);
}
