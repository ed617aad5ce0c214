// The reader thread's loop: reads the manager's lines one character at a time into the fixed
// line buffer and executes them until END or end of input; or one line handed over whole.
#include "shell/protocol.h"

namespace lumo {

char lineBuffer[LINE_BUFFER_SIZE];

namespace {

std::istream* input = nullptr;

// Reads the next line into lineBuffer; false at end of input (a partial line is not kept).
bool readLine() {
    // Step 1. Keep the first LINE_BUFFER_SIZE characters, line feed included; drop the rest.
    int stored = 0;
    for (;;) {
        int c = input->get();
        if (c == std::char_traits<char>::eof()) return false;
        if (stored < LINE_BUFFER_SIZE) lineBuffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // Step 2. The last stored character (the line feed, or a long line's 256th) ends the string,
    // and one carriage return before it goes too.
    lineBuffer[--stored] = '\0';
    if (stored > 0 && lineBuffer[stored - 1] == '\r') lineBuffer[stored - 1] = '\0';
    return true;
}

}  // namespace

void runEngine(std::istream& stream) {
    input = &stream;
    while (readLine() && handleCommand()) {
    }
    // End of input inside a BOARD block drops the block: no turn starts.
    closeBoardBlock();
    input = nullptr;
}

bool runCommandLine(const char* line) {
    // The same cut as readLine: at most LINE_BUFFER_SIZE - 1 characters, then one carriage
    // return at the end goes.
    int stored = 0;
    while (stored < LINE_BUFFER_SIZE - 1 && line[stored] != '\0' && line[stored] != '\n') {
        lineBuffer[stored] = line[stored];
        ++stored;
    }
    lineBuffer[stored] = '\0';
    if (stored > 0 && lineBuffer[stored - 1] == '\r') lineBuffer[stored - 1] = '\0';
    return handleCommand();
}

}  // namespace lumo
