// The platform layer in the browser: no console, and the browser's monotonic clock. A read is a
// call out to JavaScript; the searches' clock countdown reads it once every few hundred nodes, as
// natively. Turns run on the worker's own thread, which alone may hand output to the page; the
// module built with pthreads (where the page may share memory) runs the search's helpers on
// threads of its own, the other runs none.
#include <emscripten.h>

#include <atomic>
#include <ctime>

#ifdef __EMSCRIPTEN_PTHREADS__
#include <emscripten/threading.h>
#include <pthread.h>
#endif

#include "platform/platform.h"
#include "web/web_platform.h"

namespace lumo::platform {

namespace {

std::atomic<ClockFn> clockOverride{nullptr};
std::atomic<ClockFn> calendarOverride{nullptr};

std::atomic<int64_t> stoppedMs{0};
int64_t stoppedClock() {
    return stoppedMs.load(std::memory_order_relaxed);
}

#ifdef __EMSCRIPTEN_PTHREADS__
// A helper's stack holds only the locals of the search whose address is taken (its move lists
// and model are each thread's own): a few hundred bytes a ply, 64 plies at most, so a quarter of
// a MiB leaves a wide margin and keeps a helper within the memory the tables leave it.
constexpr size_t HELPER_STACK_BYTES = 256 << 10;

void* runBody(void* body) {
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}
#endif

}  // namespace

bool startThread(void (*)()) {
    return false;
}

#ifdef __EMSCRIPTEN_PTHREADS__
// A pthread from the pool the module made when it loaded: the worker's thread is busy with the
// turn and cannot wait for a new Worker to start, so past the pool this fails.
bool startSearchThread(void (*body)()) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, HELPER_STACK_BYTES);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started =
        pthread_create(&thread, &attributes, runBody, reinterpret_cast<void*>(body)) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// The logical processors the browser reports (navigator.hardwareConcurrency).
int processorCount() {
    const int count = emscripten_num_logical_cores();
    return count < 1 ? 1 : count;
}
#else
bool startSearchThread(void (*)()) {
    return false;
}

int processorCount() {
    return 1;
}
#endif

bool stdinIsConsole() {
    return false;
}

void initConsole() {}

int64_t nowMs() {
    if (ClockFn fn = clockOverride.load(std::memory_order_relaxed)) return fn();
    return static_cast<int64_t>(emscripten_get_now());
}

int64_t calendarSeconds() {
    if (ClockFn fn = calendarOverride.load(std::memory_order_relaxed)) return fn();
    return static_cast<int64_t>(std::time(nullptr));
}

void setClockOverride(ClockFn fn) {
    clockOverride.store(fn);
}
void setCalendarOverride(ClockFn fn) {
    calendarOverride.store(fn);
}

}  // namespace lumo::platform

namespace lumo::web {

void stopClock() {
    platform::stoppedMs.store(platform::nowMs());
    platform::setClockOverride(platform::stoppedClock);
}

}  // namespace lumo::web
