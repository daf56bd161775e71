// Basic types, result codes, tracing and the fatal-assertion helper shared by
// every library built on ZanBase. Also read by C code (the C-linkage headers
// include it), so it stays valid C.
#pragma once

#ifdef __cplusplus
#include <cassert>
#include <cstdint>
#define ZAN_EXTERN_C_BEGIN extern "C" {
#define ZAN_EXTERN_C_END }
#else
#include <assert.h>
#include <stdbool.h>
#include <stdint.h>
#define ZAN_EXTERN_C_BEGIN
#define ZAN_EXTERN_C_END
#endif

#if defined(__GNUC__)
#define ZAN_EXPORT __attribute__((visibility("default")))
#define ZAN_PRINTF_FMT(a, b) __attribute__((format(printf, a, b)))
#else
#define ZAN_EXPORT
#define ZAN_PRINTF_FMT(a, b)
#endif

// Result codes of every library call.
enum {
    ZAN_OK = 0,
    ZAN_ERR_FAIL = -1,        // a lower layer failed
    ZAN_ERR_ARG = -4,         // bad or missing argument
    ZAN_ERR_STATE = -7,       // not initialised, already started
    ZAN_ERR_FULL = -8,        // queue or receiver list full
    ZAN_ERR_EMPTY = -9,       // remote file missing or list empty
    ZAN_ERR_RANGE = -10,      // out of range or not enabled
    ZAN_ERR_NOTFOUND = -11,   // not found
    ZAN_ERR_BUSY = -17,       // busy
    ZAN_ERR_EOF = -18,        // end of data
    ZAN_ERR_NOFILE = -20,     // data file not open or not openable
    ZAN_ERR_SHORTREAD = -24,  // short read
};

// Waits without limit.
#ifdef __cplusplus
constexpr uint32_t ZAN_INFINITE = 0xFFFFFFFFu;
#else
#define ZAN_INFINITE 0xFFFFFFFFu
#endif

ZAN_EXTERN_C_BEGIN
// printf-style trace output (standard error). Thread safe; one call is one
// uninterrupted write.
ZAN_EXPORT void ZanPrintf(const char* format, ...) ZAN_PRINTF_FMT(1, 2);
ZAN_EXPORT void ZanSleepMS(uint32_t ms);
ZAN_EXTERN_C_END

// The trace every impossible state prints before it asserts.
#define ZAN_TRACE_FORMAT "%s====>(Func = %s, line = %d)\n"

#define ZAN_ASSERT_TRACE(file, func, line)             \
    do {                                               \
        ZanPrintf(ZAN_TRACE_FORMAT, file, func, line); \
        assert(!"ZanBase assertion");                  \
    } while (0)

#define ZAN_ASSERT(cond)                                                        \
    do {                                                                        \
        if (!(cond)) ZAN_ASSERT_TRACE(__FILE__, __PRETTY_FUNCTION__, __LINE__); \
    } while (0)
