// The steady clock of deadlines and the calendar seconds of the random seed, each replaceable so
// that searches can run on a fixed time.
#include <atomic>
#include <chrono>

#include "platform/platform.h"

namespace lumo::platform {

namespace {

std::atomic<ClockFn> clockOverride{nullptr};
std::atomic<ClockFn> calendarOverride{nullptr};

}  // namespace

int64_t nowMs() {
    if (ClockFn fn = clockOverride.load(std::memory_order_relaxed)) return fn();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t calendarSeconds() {
    if (ClockFn fn = calendarOverride.load(std::memory_order_relaxed)) return fn();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

void setClockOverride(ClockFn fn) {
    clockOverride.store(fn);
}
void setCalendarOverride(ClockFn fn) {
    calendarOverride.store(fn);
}

}  // namespace lumo::platform
