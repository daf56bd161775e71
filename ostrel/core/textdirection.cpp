/*
 * Reads the direction from the tx.Direction translation. For right-to-left, it puts a
 * right-to-left mark first and wraps each run of Latin letters and digits in left-to-right marks.
 */
#include "textdirection.h"

#include "language.h"

namespace TextDirection {

namespace {

bool IsLatinOrDigit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7);
}

// Characters that join two parts of one left-to-right run ("10.0.0.1",
// "Kb/s", "2026-12-31 23:59", "50%").
bool JoinsRun(char16_t c) {
    return c == u'.' || c == u':' || c == u'/' || c == u'-' || c == u'_' || c == u'%' || c == u',';
}

}  // namespace

bool RightToLeft() {
    return CLanguage::GetText("tx.Direction") == u"rtl";
}

std::u16string Marked(const std::u16string& text, bool rtl) {
    // Empty text gets no mark.
    if (!rtl || text.empty()) return text;
    std::u16string out;
    out.reserve(text.size() + 8);
    out.push_back(RLM);
    size_t i = 0;
    while (i < text.size()) {
        if (!IsLatinOrDigit(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        // The run ends at its last letter or digit; joiners inside it stay.
        size_t end = i + 1, last = i + 1;
        while (end < text.size() && (IsLatinOrDigit(text[end]) || JoinsRun(text[end]))) {
            ++end;
            // last moves only on a letter, digit or per cent sign, so trailing joiners stay
            // outside: in "10.0.0.1." the final dot is copied after the closing mark.
            if (IsLatinOrDigit(text[end - 1]) || text[end - 1] == u'%') last = end;
        }
        out.push_back(LRM);
        out.append(text, i, last - i);
        out.push_back(LRM);
        i = last;
    }
    return out;
}

std::u16string Marked(const std::u16string& text) {
    return Marked(text, RightToLeft());
}

}  // namespace TextDirection
