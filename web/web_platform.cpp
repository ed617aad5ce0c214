// The platform layer in the browser: no threads, no console, and the browser's monotonic clock,
// read again only every CLOCK_REFRESH_READS reads because each read is a call out to JavaScript.
#include <emscripten.h>

#include <ctime>

#include "platform/platform.h"
#include "web/web_platform.h"

namespace lumo::platform {

namespace {

ClockFn clockOverride = nullptr;
ClockFn calendarOverride = nullptr;

// The search reads the clock once a node, some million times a second: a value up to this many
// reads old costs a fraction of a millisecond of lateness and saves nearly all the calls.
constexpr int CLOCK_REFRESH_READS = 256;
int readsUntilRefresh = 0;
int64_t cachedMs = 0;

int64_t stoppedMs = 0;
int64_t stoppedClock() {
    return stoppedMs;
}

}  // namespace

bool startThread(void (*)()) {
    return false;
}

bool stdinIsConsole() {
    return false;
}

void initConsole() {}

int64_t nowMs() {
    if (clockOverride) return clockOverride();
    if (--readsUntilRefresh > 0) return cachedMs;
    readsUntilRefresh = CLOCK_REFRESH_READS;
    cachedMs = static_cast<int64_t>(emscripten_get_now());
    return cachedMs;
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

void refreshClock() {
    platform::readsUntilRefresh = 0;
}

void stopClock() {
    platform::stoppedMs = platform::nowMs();
    platform::setClockOverride(platform::stoppedClock);
}

}  // namespace lumo::web
