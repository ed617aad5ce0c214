// Shape table: the derived classification against known counts and entries, and the symmetries
// every correct table has.
#include <gtest/gtest.h>

#include "board/board.h"

namespace lumo {
namespace {

// Checks shapeTable, indexed by a 16-bit code of eight two-bit fields, from three sides. One test
// tallies the codes per type, one looks up chosen entries, and one sweeps the whole table for
// mirror symmetry. The two helpers take a code apart field by field for the sweeps.
class ShapeTableTest : public ::testing::Test {};

bool hasFieldThree(int code) {
    // Stepping by 2 keeps to field boundaries: 0x0180 has two adjacent set bits but its fields are
    // 1 and 2, so it holds no three.
    for (int shift = 0; shift < 16; shift += 2)
        if ((code >> shift & 3) == 3) return true;
    return false;
}

int reversedFields(int code) {
    int reversed = 0;
    // The lowest field ends up highest, so 0x9540 becomes 0x0156.
    for (int shift = 0; shift < 16; shift += 2) reversed = reversed << 2 | (code >> shift & 3);
    return reversed;
}

TEST_F(ShapeTableTest, CountsPerTypeOverAllNeighbourhoods) {
    // The counts add up to 6561, which is 3 to the 8th: eight fields of three values.
    const int expected[SHAPE_TYPE_COUNT] = {3537, 297, 142, 796, 249, 850, 156, 419, 34, 81};
    int counts[SHAPE_TYPE_COUNT] = {};
    for (int code = 0; code < (1 << 16); ++code)
        if (!hasFieldThree(code)) ++counts[shapeTable[code]];
    for (int t = 0; t < SHAPE_TYPE_COUNT; ++t) EXPECT_EQ(counts[t], expected[t]) << "type " << t;
}

TEST_F(ShapeTableTest, KnownEntries) {
    struct Case {
        int code;
        ShapeType shape;
    };
    // The centre stone is implied, not coded: 0x0000 is already a one, and the four 1 fields of
    // 0x9540 make a five.
    const Case cases[] = {
        {0x0000, SHAPE_OPEN_ONE},   {0x5555, SHAPE_FIVE},       {0xAAAA, SHAPE_NONE},
        {0x9540, SHAPE_FIVE},       {0x5540, SHAPE_FIVE},       {0x1500, SHAPE_OPEN_FOUR},
        {0x4546, SHAPE_OPEN_FOUR},  {0x9500, SHAPE_FOUR},       {0x5100, SHAPE_FOUR},
        {0x0140, SHAPE_OPEN_THREE}, {0x1108, SHAPE_OPEN_THREE}, {0xA14A, SHAPE_THREE},
        {0x9400, SHAPE_THREE},      {0x0400, SHAPE_OPEN_TWO},   {0x4000, SHAPE_TWO},
        {0x0029, SHAPE_OPEN_ONE},   {0x2008, SHAPE_ONE},        {0xA82A, SHAPE_NONE},
        {0x0280, SHAPE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(shapeTable[c.code], c.shape) << std::hex << c.code;
}

TEST_F(ShapeTableTest, ReversalSymmetricAndNoneWhereAFieldIsThree) {
    for (int code = 0; code < (1 << 16); ++code) {
        // ASSERT stops at the first bad code instead of reporting up to 65536.
        ASSERT_EQ(shapeTable[code], shapeTable[reversedFields(code)]) << std::hex << code;
        if (hasFieldThree(code)) {
            ASSERT_EQ(shapeTable[code], SHAPE_NONE) << std::hex << code;
        }
    }
}

}  // namespace
}  // namespace lumo
