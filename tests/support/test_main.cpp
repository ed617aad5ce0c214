// The tests' entry point: the engine's fixed tables are built once, as the engine's own main
// builds them, before any test loads a position.
#include <gtest/gtest.h>

#include "board/board.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    lumo::initBoardTables();
    return RUN_ALL_TESTS();
}
