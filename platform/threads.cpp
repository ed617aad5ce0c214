// The think thread is started once and runs for the life of the process.
#include <thread>

#include "platform/platform.h"

namespace lumo::platform {

bool startThread(void (*body)()) {
    std::thread(body).detach();
    return true;
}

}  // namespace lumo::platform
