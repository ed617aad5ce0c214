// The one line writer to the manager: formatting, holding back progress lines, and the lock.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"

namespace lumo::platform {

namespace {

std::mutex outputMutex;
OutputSink outputSink = nullptr;
bool progressFlushed = false;

// Progress lines wait here for the next flushed line; the fixed size keeps the search free of
// allocation. A full buffer is emitted early rather than lose a line.
char pending[16384];
size_t pendingLength = 0;

void emit(const char* text, size_t length) {
    if (outputSink) {
        outputSink(text, length);
    } else {
        fwrite(text, 1, length, stdout);
        fflush(stdout);
    }
}

// Formats one line into the pending buffer, emitting what is held first if it would not fit.
void appendLine(const char* format, va_list args) {
    char line[1024];
    int length = vsnprintf(line, sizeof line - 1, format, args);
    if (length < 0) length = 0;
    if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
    line[length++] = '\n';
    if (pendingLength + length > sizeof pending) {
        emit(pending, pendingLength);
        pendingLength = 0;
    }
    for (int i = 0; i < length; ++i) pending[pendingLength++] = line[i];
}

}  // namespace

void sendLine(const char* format, ...) {
    std::lock_guard<std::mutex> lock(outputMutex);
    va_list args;
    va_start(args, format);
    appendLine(format, args);
    va_end(args);
    emit(pending, pendingLength);
    pendingLength = 0;
}

void writeLineUnflushed(const char* format, ...) {
    std::lock_guard<std::mutex> lock(outputMutex);
    va_list args;
    va_start(args, format);
    appendLine(format, args);
    va_end(args);
    if (progressFlushed) {
        emit(pending, pendingLength);
        pendingLength = 0;
    }
}

void setOutputSink(OutputSink sink) {
    std::lock_guard<std::mutex> lock(outputMutex);
    outputSink = sink;
}

void setProgressFlushed(bool flushed) {
    std::lock_guard<std::mutex> lock(outputMutex);
    progressFlushed = flushed;
}

}  // namespace lumo::platform
