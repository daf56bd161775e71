// Base64 encoding and decoding, RFC 4648 standard alphabet.
#include "zanbase64.h"

#include <cstdlib>

namespace {
// The index of each character is its 6-bit value, and DecodeChar below is the inverse, returning
// -1 for any character outside these 64.
const char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DecodeChar(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

int ZANBASE64Encode(char** out, int* outLen, const void* in, int len) {
    if (out) *out = nullptr;
    if (!out || !outLen || len < 0 || (!in && len > 0)) return ZAN_ERR_ARG;
    // 4 output characters per 3 input bytes; fits an int for any int len.
    long long n = (static_cast<long long>(len) + 2) / 3 * 4;
    // The extra 1 leaves room for the terminating zero, so n + 1 still fits an int; 3 input bytes
    // give n = 4, and 4 bytes give n = 8.
    if (n > 0x7FFFFFFF - 1) return ZAN_ERR_ARG;
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
    if (!text) return ZAN_ERR_FAIL;
    const unsigned char* s = static_cast<const unsigned char*>(in);
    char* d = text;
    int i = 0;
    // Each full 3-byte group packs into 24 bits and splits into four 6-bit indexes; "Man" (77, 97,
    // 110) gives v = 0x4D616E and the text "TWFu".
    for (; i + 3 <= len; i += 3) {
        unsigned v = (s[i] << 16) | (s[i + 1] << 8) | s[i + 2];
        *d++ = s_alphabet[(v >> 18) & 63];
        *d++ = s_alphabet[(v >> 12) & 63];
        *d++ = s_alphabet[(v >> 6) & 63];
        *d++ = s_alphabet[v & 63];
    }
    // One leftover byte yields two characters and two pads; two leftover bytes yield three
    // characters and one pad.
    if (len - i == 1) {
        unsigned v = s[i] << 16;
        *d++ = s_alphabet[(v >> 18) & 63];
        *d++ = s_alphabet[(v >> 12) & 63];
        *d++ = '=';
        *d++ = '=';
    } else if (len - i == 2) {
        unsigned v = (s[i] << 16) | (s[i + 1] << 8);
        *d++ = s_alphabet[(v >> 18) & 63];
        *d++ = s_alphabet[(v >> 12) & 63];
        *d++ = s_alphabet[(v >> 6) & 63];
        *d++ = '=';
    }
    *d = 0;
    *out = text;
    *outLen = static_cast<int>(d - text);
    // outLen counts the characters without the terminating zero, and text comes from malloc, so it
    // is released with free.
    return ZAN_OK;
}

int ZANBASE64Decode(unsigned char** out, int* outLen, const char* text, int len) {
    if (out) *out = nullptr;
    if (!out || !outLen || len < 0 || (!text && len > 0)) return ZAN_ERR_ARG;
    // Every 4 characters give at most 3 bytes; the 4 extra bytes cover a trailing partial group
    // and the terminating zero.
    unsigned char* buf =
        static_cast<unsigned char*>(std::malloc(static_cast<size_t>(len) / 4 * 3 + 4));
    if (!buf) return ZAN_ERR_FAIL;
    unsigned acc = 0;
    int bits = 0, n = 0, pad = 0;
    for (int i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Whitespace is skipped anywhere in the text, so line-wrapped input decodes.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        int v = DecodeChar(c);
        if (v < 0 || pad) {  // bad character, or data after the padding
            std::free(buf);
            return ZAN_ERR_ARG;
        }
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // Once 8 or more bits are buffered, the top byte is emitted; acc keeps shifting left, but
        // only its low bits are ever read.
        if (bits >= 8) {
            bits -= 8;
            buf[n++] = static_cast<unsigned char>(acc >> bits);
        }
    }
    // 6 leftover bits cannot come from whole bytes; neither can 3 pads.
    if (bits >= 6 || pad > 2 || (acc & ((1u << bits) - 1)) != 0) {
        // The bits left over from a final partial group must be zero; "TQ==" decodes to one byte,
        // but "TR==" leaves 0001 and is refused.
        std::free(buf);
        return ZAN_ERR_ARG;
    }
    // The output is zero-terminated like the encoder's, hence the spare byte; outLen excludes it.
    buf[n] = 0;
    *out = buf;
    *outLen = n;
    return ZAN_OK;
}
