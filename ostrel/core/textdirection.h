// Text direction of the language in use: a language file says "rtl" in its
// key tx.Direction for a language written right to left. Texts composed of
// a translation and a number or a Latin word (an address, a unit) get
// Unicode direction marks there, so the parts keep their reading order
// whichever way the control lays the text out.
#pragma once

#include <string>

namespace TextDirection {

constexpr char16_t LRM = u'\u200E';  // left-to-right mark
constexpr char16_t RLM = u'\u200F';  // right-to-left mark

// Whether the language loaded last is written right to left.
bool RightToLeft();

// The text as a right-to-left text shows it: a right-to-left mark first,
// so a text that begins with a number or a Latin word still reads from
// the right, and every run of digits and Latin letters (with the dots,
// colons, slashes, hyphens and per cents between them) between
// left-to-right marks. Unchanged when rtl is false.
std::u16string Marked(const std::u16string& text, bool rtl);
// The same for the language in use.
std::u16string Marked(const std::u16string& text);

}  // namespace TextDirection
