// Conversions between the user interface's UTF-16 texts (std::u16string)
// and UTF-8 byte strings. On this system the "ANSI code page" of file paths
// and model names is UTF-8 as well, so these serve both code pages.
//
// Threads: no state; each call runs on the caller's thread.
#pragma once

#include <string>

namespace TextConv {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const std::u16string& wide);
// UTF-8 to UTF-16; each malformed byte becomes U+FFFD.
std::u16string ToWide(const std::string& utf8);
// A text from outside (a device's) as a list may draw it, UTF-8: each
// malformed byte becomes U+FFFD, control characters become visible marks
// (C0 controls and DEL their control pictures, U+2400 to U+2421; C1
// controls and the line and paragraph separators U+FFFD), and the bidi
// embeddings, overrides, isolates and marks are removed, so the text shows
// on one line, in its own order. A text that is not empty but would draw
// nothing (blanks, zero-width and filler characters alone) shows as
// BLANK_MARK, so a device's text never looks as if it had sent none.
std::string Printable(const std::string& bytes);
// U+25CC DOTTED CIRCLE, the usual stand-in for an invisible character.
inline constexpr const char* BLANK_MARK = "\u25cc";

}  // namespace TextConv
