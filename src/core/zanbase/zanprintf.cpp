#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "zandef.h"

void ZanPrintf(const char* format, ...) {
    if (!format) return;
    char line[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    // One fputs keeps lines of different threads apart (stdio locks the stream).
    fputs(line, stderr);
}

void ZanSleepMS(uint32_t ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0) {
    }
}
