// Number reading for command parameters: the forms "%d", "%d ,%d", "%d,%d", "%d,%d,%d" and
// atoi, but saturating at the 32-bit range so an oversized number can never wrap onto the board.
#pragma once

#include <cstdint>

namespace lumo {

// White space as the C library sees it in the "C" locale.
bool isBlank(char c);

bool parseNumber(const char* text, int32_t& n);                               // "%d"
bool parseLooseComma(const char* text, int32_t& a, int32_t& b);               // "%d ,%d"
bool parseCoordinates(const char* text, int32_t& x, int32_t& y);              // "%d,%d"
bool parseStoneLine(const char* text, int32_t& x, int32_t& y, int32_t& who);  // "%d,%d,%d"

// atoi: 0 when no digits follow the white space and the optional sign.
int32_t parseAtoi(const char* text);

}  // namespace lumo
