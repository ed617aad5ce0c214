// The engine in a Web Worker: main sets it up once; then each protocol line comes in through
// lumo_command and runs to its end, a turn included, and every line the engine writes goes out
// at once to the worker script (web/engine-worker.js), which posts it to the page.
#include <emscripten.h>

#include "board/board.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "turn/turn.h"
#include "web/web_platform.h"

namespace {

// Bytes rather than text: the engine's messages carry GBK symbols, which the worker hands on
// read as latin-1, as the board server reads a native engine.
EM_JS(void, postEngineOutput, (const char* text, size_t length),
      { Module["onEngineOutput"](HEAPU8.slice(text, text + length)); });

void sendToWorker(const char* text, size_t length) {
    postEngineOutput(text, length);
}

}  // namespace

extern "C" {

// One protocol line, zero-terminated; 0 after END.
EMSCRIPTEN_KEEPALIVE int lumo_command(const char* line) {
    return lumo::runCommandLine(line) ? 1 : 0;
}

// The strong search decides the moves from here on: called once, before the first line.
EMSCRIPTEN_KEEPALIVE void lumo_use_strong_search() {
    lumo::searchKind = lumo::SearchKind::STRONG;
}

// The restart test's hook: the clock stands still from here on.
EMSCRIPTEN_KEEPALIVE void lumo_stop_clock() {
    lumo::web::stopClock();
}

}  // extern "C"

int main() {
    lumo::initBoardTables();
    lumo::platform::setOutputSink(sendToWorker);
    lumo::platform::setProgressFlushed(true);
    lumo::startEngine();
    return 0;
}
