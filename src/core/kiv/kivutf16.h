// UTF-16 units of a text (library-internal): surrogate halves
// and the code points they make. An unpaired surrogate stands alone.
#pragma once

#include <cstdint>

inline bool KivIsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}

inline bool KivIsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point starting at unit i of a text of n units.
inline uint32_t KivCodeAt(const char16_t* p, unsigned n, unsigned i) {
    if (KivIsHighSurrogate(p[i]) && i + 1 < n && KivIsLowSurrogate(p[i + 1]))
        return 0x10000 + ((p[i] - 0xD800u) << 10) + (p[i + 1] - 0xDC00u);
    return p[i];
}
