/*
 * Converts between UTF-8 and UTF-16 by decoding one side to code points and encoding them into the
 * other. Printable runs the same decoder to rewrite outside text for display. DecodeUtf8 advances
 * the index itself, so every loop here depends on it consuming at least one byte per call. No
 * state is kept between calls.
 */
#include "textconv.h"

namespace {

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC3 0xA9 (0xC0|3, 0x80|0x29). Inputs stay within
// U+10FFFF, since DecodeUtf8 and ToUtf8 produce no more.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D (high ten bits 0x3D) and 0xDE00 (low
// ten bits 0x200).
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Decodes one UTF-8 sequence at text[i]; malformed input gives U+FFFD and
// consumes one byte so decoding always advances.
char32_t DecodeUtf8(const std::string& text, size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    int len = 0;
    char32_t cp = 0;
    // min is the least value each length may carry, so the overlong 0xC0 0x80 for U+0000 fails the
    // check below.
    char32_t min = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // A sequence cut off by the end gives U+FFFD for its lead byte; its continuation bytes then
    // fall to the else branch above, one U+FFFD each.
    if (i + len > text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogate halves are rejected because a UTF-8 text must not carry them.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += len;
    return cp;
}

// Characters that leave no mark on the screen: blanks, zero-width and
// default-ignorable characters, and the Hangul and Braille fillers.
bool DrawsNothing(char32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0xAD || cp == 0x034F || cp == 0x115F || cp == 0x1160 ||
           cp == 0x1680 || cp == 0x17B4 || cp == 0x17B5 || (cp >= 0x180B && cp <= 0x180F) ||
           (cp >= 0x2000 && cp <= 0x200D) || cp == 0x202F || (cp >= 0x205F && cp <= 0x2064) ||
           (cp >= 0x206A && cp <= 0x206F) || cp == 0x2800 || cp == 0x3000 || cp == 0x3164 ||
           (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF || cp == 0xFFA0 ||
           (cp >= 0x1BCA0 && cp <= 0x1BCA3) || (cp >= 0x1D173 && cp <= 0x1D17A) ||
           (cp >= 0xE0000 && cp <= 0xE0FFF);
}

}  // namespace

namespace TextConv {

std::string Printable(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    bool drawn = false;  // something of the text leaves a mark
    for (size_t i = 0; i < bytes.size();) {
        const char32_t cp = DecodeUtf8(bytes, i);
        // These are skipped before drawn is updated, so a text made only of such marks also shows
        // as BLANK_MARK.
        if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2066 && cp <= 0x2069))
            continue;
        // C0 controls map by offset: tab 0x09 becomes U+2409.
        if (cp < 0x20)
            AppendUtf8(out, 0x2400 + cp);
        else if (cp == 0x7F)
            AppendUtf8(out, 0x2421);
        else if ((cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029)
            AppendUtf8(out, 0xFFFD);
        else
            AppendUtf8(out, cp);
        drawn = drawn || !DrawsNothing(cp);
    }
    if (!bytes.empty() && !drawn) return BLANK_MARK;
    return out;
}

std::u16string ToWide(const std::string& utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    // Reserving utf8.size() units suffices: each byte yields at most one UTF-16 unit, and a
    // four-byte sequence yields two.
    for (size_t i = 0; i < utf8.size();) AppendUtf16(out, DecodeUtf8(utf8, i));
    return out;
}

std::string ToUtf8(const std::u16string& wide) {
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t cp = wide[i];
        // A high surrogate joins only a directly following low one: 0xD83D 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        AppendUtf8(out, cp);
    }
    return out;
}

}  // namespace TextConv
