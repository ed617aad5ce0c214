// The parameters' run-time values: requests from any thread, taken up by the think thread at the
// start of each search.
#include "strong/parameters.h"

#include <atomic>
#include <cstring>

namespace lumo::strong {

ParameterValues parameterValues = defaultParameterValues();

namespace {

// What each value asked for differs from its default: zero, the default, at start-up.
std::atomic<int32_t> requestedChange[PARAMETER_COUNT];

}  // namespace

bool requestParameter(const char* name, int32_t value) {
    for (const ParameterInfo& info : PARAMETER_INFO) {
        if (std::strcmp(info.name, name) != 0) continue;
        if (value < info.lowest || value > info.highest) return false;
        requestedChange[info.id].store(value - info.value, std::memory_order_relaxed);
        return true;
    }
    return false;
}

void resetParameterRequests() {
    for (auto& change : requestedChange) change.store(0, std::memory_order_relaxed);
}

bool takeUpParameters() {
    bool changed = false;
    for (const ParameterInfo& info : PARAMETER_INFO) {
        const int32_t value = info.value + requestedChange[info.id].load(std::memory_order_relaxed);
        changed = changed || parameterValues.values[info.id] != value;
        parameterValues.values[info.id] = value;
    }
    return changed;
}

}  // namespace lumo::strong
