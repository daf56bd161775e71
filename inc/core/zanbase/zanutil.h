// Small text, number and setting helpers every library and program of the
// tree shares, so each rule has one definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zandef.h"

// --- Text ------------------------------------------------------------------

// True when a and b have the same length and differ only in the case of
// ASCII letters (bytes above 127 must match exactly).
ZAN_EXPORT bool ZanEqualNoCase(std::string_view a, std::string_view b);

// The longest length <= maxBytes of the UTF-8 text that does not split a
// multi-byte sequence (a sequence cut at maxBytes is dropped whole).
ZAN_EXPORT size_t ZanUtf8Fit(std::string_view text, size_t maxBytes);
// Cuts text to ZanUtf8Fit(text, maxBytes) bytes.
ZAN_EXPORT void ZanUtf8Cut(std::string& text, size_t maxBytes);

// --- Numbers ---------------------------------------------------------------

// strtol clamped to 32 bits: leading blanks and a sign are accepted, reading
// stops at the first byte that is not a digit, no digits (or null) give 0,
// values past the 32-bit range give the nearest limit.
ZAN_EXPORT int32_t ZanStrToInt32(const char* text, int base = 10);

// The whole text (leading blanks allowed, as strtol) is one number of the
// base within [lo, hi]: 0 with *out set; ZAN_ERR_ARG for null, an empty
// text or trailing bytes; ZAN_ERR_RANGE outside [lo, hi]. *out is left
// alone on failure.
ZAN_EXPORT int ZanParseLong(const char* text, long lo, long hi, long* out, int base = 10);

// --- Settings --------------------------------------------------------------

// The setting that names where discovery probes and LAN broadcasts go.
constexpr const char ZAN_DISCOVERY_ADDR_ENV[] = "ZAN_DISCOVERY_ADDR";

// The IPv4 address of ZAN_DISCOVERY_ADDR in network byte order, or
// 255.255.255.255 when the setting is unset or empty. 0 with *out set;
// ZAN_ERR_ARG for a null out or a setting that is not a dotted IPv4 address
// (*out unchanged: the caller sends nothing rather than guessing a target).
ZAN_EXPORT int ZanGetDiscoveryAddr(uint32_t* out);

// A port number from the named setting: def when the setting is unset,
// empty, not a number, or outside 1-65535 (0-65535 with zeroOk, where 0
// asks the system for a free port).
ZAN_EXPORT uint16_t ZanGetEnvPort(const char* name, uint16_t def, bool zeroOk = false);

// --- Files -----------------------------------------------------------------

// Reads a regular file whole, never blocking on what is not one: the open
// does not wait (a FIFO with no writer), and anything but a regular file (a
// FIFO, a device such as /dev/zero, a folder, also behind a symbolic link)
// is refused before a byte is read. At most limit bytes are read: a larger
// file gives ZAN_ERR_RANGE, or its first limit bytes with cut.
// 0 with out holding the bytes; ZAN_ERR_NOFILE when the file is missing;
// ZAN_ERR_ARG for a null or empty path or a file of another kind;
// ZAN_ERR_RANGE for a file over the limit; ZAN_ERR_FAIL when it cannot be
// opened or read. out is left empty on failure.
// Opens a regular file for reading by the same rule, for a reader that
// streams it: 0 with *fd (blocking again, closed by the caller) and *size
// set; ZAN_ERR_NOFILE when the file is missing; ZAN_ERR_ARG for a null or
// empty path, a null out argument or a file of another kind; ZAN_ERR_FAIL
// when it cannot be opened. *fd is -1 on failure.
ZAN_EXPORT int ZanOpenRegularFile(const char* path, int* fd, uint64_t* size);
ZAN_EXPORT int ZanReadRegularFile(const char* path, std::string& out, size_t limit,
                                  bool cut = false);
ZAN_EXPORT int ZanReadRegularFile(const char* path, std::vector<uint8_t>& out, size_t limit,
                                  bool cut = false);
