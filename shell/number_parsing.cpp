// Number reading for command parameters. The C library's sscanf and atoi overflow into undefined
// behaviour on long digit strings; these read the same forms and saturate instead.
#include "shell/number_parsing.h"

#include <cstdint>

namespace lumo {

namespace {

// Larger than any 32-bit magnitude, small enough that one more digit cannot overflow int64.
constexpr int64_t MAGNITUDE_CAP = int64_t{1} << 32;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int32_t saturate(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Reads sign and digits at text (no white space skipping); false when no digit follows.
bool readSignedDigits(const char*& text, int32_t& value) {
    const char* p = text;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (!isDigit(*p)) return false;
    int64_t magnitude = 0;
    for (; isDigit(*p); ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > MAGNITUDE_CAP) magnitude = MAGNITUDE_CAP;
    }
    value = saturate(negative ? -magnitude : magnitude);
    text = p;
    return true;
}

const char* skipBlanks(const char* text) {
    while (isBlank(*text)) ++text;
    return text;
}

// "%d": white space, an optional sign, at least one digit. Advances text past the number.
bool readNumber(const char*& text, int32_t& value) {
    const char* p = skipBlanks(text);
    if (!readSignedDigits(p, value)) return false;
    text = p;
    return true;
}

// "%d,%d": the comma must follow the first number's digits directly.
bool readPair(const char*& text, int32_t& x, int32_t& y) {
    if (!readNumber(text, x) || *text != ',') return false;
    ++text;
    return readNumber(text, y);
}

}  // namespace

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool parseNumber(const char* text, int32_t& n) {
    return readNumber(text, n);
}

bool parseLooseComma(const char* text, int32_t& a, int32_t& b) {
    if (!readNumber(text, a)) return false;
    text = skipBlanks(text);
    if (*text != ',') return false;
    ++text;
    return readNumber(text, b);
}

bool parseCoordinates(const char* text, int32_t& x, int32_t& y) {
    return readPair(text, x, y);
}

bool parseStoneLine(const char* text, int32_t& x, int32_t& y, int32_t& who) {
    if (!readPair(text, x, y) || *text != ',') return false;
    ++text;
    return readNumber(text, who);
}

int32_t parseAtoi(const char* text) {
    int32_t value = 0;
    const char* p = skipBlanks(text);
    return readSignedDigits(p, value) ? value : 0;
}

}  // namespace lumo
