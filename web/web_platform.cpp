// The platform layer in the browser: no threads, no console, and the browser's monotonic clock. A
// read is a call out to JavaScript; the searches' clock countdown reads it once every few hundred
// nodes, as natively.
#include <emscripten.h>

#include <ctime>

#include "platform/platform.h"
#include "web/web_platform.h"

namespace lumo::platform {

namespace {

ClockFn clockOverride = nullptr;
ClockFn calendarOverride = nullptr;

int64_t stoppedMs = 0;
int64_t stoppedClock() {
    return stoppedMs;
}

}  // namespace

bool startThread(void (*)()) {
    return false;
}

int processorCount() {
    return 1;
}

bool stdinIsConsole() {
    return false;
}

void initConsole() {}

int64_t nowMs() {
    if (clockOverride) return clockOverride();
    return static_cast<int64_t>(emscripten_get_now());
}

int64_t calendarSeconds() {
    if (calendarOverride) return calendarOverride();
    return static_cast<int64_t>(std::time(nullptr));
}

void setClockOverride(ClockFn fn) {
    clockOverride = fn;
}
void setCalendarOverride(ClockFn fn) {
    calendarOverride = fn;
}

}  // namespace lumo::platform

namespace lumo::web {

void stopClock() {
    platform::stoppedMs = platform::nowMs();
    platform::setClockOverride(platform::stoppedClock);
}

}  // namespace lumo::web
