// The think thread and the search's helpers are started once and run for the life of the process.
#include <thread>

#include "platform/platform.h"

namespace lumo::platform {

bool startThread(void (*body)()) {
    std::thread(body).detach();
    return true;
}

bool startSearchThread(void (*body)()) {
    return startThread(body);
}

int processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace lumo::platform
