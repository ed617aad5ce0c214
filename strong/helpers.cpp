// The search's helper threads: started once, when a search first asks for them, then woken for
// each search that wants them and waited for at its end. They live until the process ends.
#include <algorithm>
#include <atomic>

#include "platform/platform.h"
#include "strong/strong.h"
#include "strong/strong_internal.h"

namespace lumo::strong {

namespace {

// One event per helper, by its number (1 to MAX_THREADS - 1): set to start it on a search.
platform::Event* startEvents[MAX_THREADS];
int helpersStarted = 0;                // threads running helperMain (the searching thread's count)
std::atomic<int> nextHelperNumber{1};  // numbers handed to helperMain as each thread starts
std::atomic<int> helpersSearching{0};
platform::Event* allStopped = nullptr;  // set when the last helper of a search stops

void helperMain() {
    const int number = nextHelperNumber.fetch_add(1);
    for (;;) {
        startEvents[number]->wait();
        searchAsHelper(number);
        if (helpersSearching.fetch_sub(1) == 1) allStopped->set();
    }
}

}  // namespace

int wakeHelpers(int count) {
    if (allStopped == nullptr) allStopped = new platform::Event(true, true);
    count = std::min(count, MAX_THREADS - 1);
    while (helpersStarted < count) {
        // Made before the thread that waits on it, which may be the next to start.
        if (startEvents[helpersStarted + 1] == nullptr)
            startEvents[helpersStarted + 1] = new platform::Event(false, false);
        if (!platform::startSearchThread(helperMain)) break;
        ++helpersStarted;
    }
    count = std::min(count, helpersStarted);
    if (count == 0) return 0;
    allStopped->reset();
    helpersSearching.store(count);
    for (int number = 1; number <= count; ++number) startEvents[number]->set();
    return count;
}

void waitForHelpers() {
    if (allStopped != nullptr) allStopped->wait();
}

}  // namespace lumo::strong
