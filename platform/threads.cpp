// The think thread is started once and runs for the life of the process.
#include <thread>

#include "platform/platform.h"

namespace lumo::platform {

bool startThread(void (*body)()) {
    std::thread(body).detach();
    return true;
}

int processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : static_cast<int>(count);
}

}  // namespace lumo::platform
