#include "previewpixels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSTREL_PIXELS_SSSE3 1
#endif

namespace {

void ConvertPlain(const unsigned char* rgb, uint32_t* out, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, rgb += 3)
        out[i] = uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]};
}

#ifdef OSTREL_PIXELS_SSSE3
// Four pixels a step: one 16-byte load, one byte shuffle, one store. A byte
// at a time the conversion was a third of a maximised view's whole CPU.
__attribute__((target("ssse3"))) void ConvertSsse3(const unsigned char* rgb, uint32_t* out,
                                                   size_t pixels) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
    size_t i = 0;
    // Each load reads 16 bytes of which it uses 12: it stops while the 4
    // beyond are still the picture's.
    for (; i + 6 <= pixels; i += 4, rgb += 12) {
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(in, order));
    }
    ConvertPlain(rgb, out + i, pixels - i);
}
#endif

}  // namespace

void RgbToDisplayPixels(const unsigned char* rgb, uint32_t* out, size_t pixels) {
#ifdef OSTREL_PIXELS_SSSE3
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        ConvertSsse3(rgb, out, pixels);
        return;
    }
#endif
    ConvertPlain(rgb, out, pixels);
}
