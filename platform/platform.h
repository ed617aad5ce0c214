// Platform layer: the only place that touches threads, events, the console test and the clocks.
// Engine code asks here for the time and the random seed, so tests and the benchmark can fix both.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace lumo::platform {

// A Win32-style event. Auto-reset: a successful wait clears it again. Manual-reset: stays set
// until reset. Waits have no time-out.
class Event {
  public:
    explicit Event(bool manualReset, bool initiallySet);
    void set();
    void reset();
    void wait();

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const bool manualReset_;
    bool set_;
};

// Starts body on a new detached thread that lives until the process ends. False on a platform
// without threads (the browser), where body never runs and the caller does its work inline.
bool startThread(void (*body)());

// Starts one of the search's helper threads, as startThread does. Apart because the browser may
// run helpers where it cannot run the think thread: there the turn's output goes through a
// callback that only the worker's own thread may call. False where the platform has no thread
// left for it; the search then runs with the helpers it has.
bool startSearchThread(void (*body)());

// Threads the machine runs at once (its logical processors), at least 1.
int processorCount();

// True when standard input is an interactive console rather than a pipe or a file.
bool stdinIsConsole();

// Puts standard input and output in binary mode, so that every system sends the same bytes and
// no input byte reads as end of file. Call once at start, before any input or output.
void initConsole();

// Milliseconds of a steady clock with an arbitrary origin: deadlines and elapsed times use it, so a
// step of the calendar clock (time synchronisation, a manual change) never moves a deadline.
int64_t nowMs();

// Calendar time in whole seconds, used to seed the random generator at each position load.
int64_t calendarSeconds();

// Output to the manager. Every line goes out whole under one lock, so lines of the two threads
// never mix. sendLine formats like printf, adds the newline and flushes; writeLineUnflushed
// holds its line back until the next flushed line (progress lines).
void sendLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeLineUnflushed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replace where output goes (tests, fuzzing); nullptr restores standard output. The sink gets
// whole chunks of text, each ending with a flushed line.
using OutputSink = void (*)(const char* text, size_t length);
void setOutputSink(OutputSink sink);

// Sends progress lines as they are written instead of holding them back: for a host that shows
// them during the turn and pays little for each write (the browser's worker).
void setProgressFlushed(bool flushed);

// Replace the clocks (tests, benchmark); nullptr restores the real one.
using ClockFn = int64_t (*)();
void setClockOverride(ClockFn fn);
void setCalendarOverride(ClockFn fn);

}  // namespace lumo::platform
