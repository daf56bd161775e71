// The shaped line of an edit field whose text needs shaping (Arabic,
// Persian, Thai, ...; library-internal): caret places in logical order at
// their visual positions, clicks mapped back through the same runs, and the
// selection as the visual pieces of its logical range. Other texts take the
// field's per-character widths and leave this empty.
// Threads: updated and read on the event-loop thread and the render thread,
// both under the field's render lock.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sdlfontshape.h"

class CKivEditLayout {
public:
    // Shapes the text anew when it or the font size changed; false when the
    // text needs no shaping (or could not be shaped).
    bool Update(const char16_t* pText, unsigned nLength, int nFontSize);
    // Pixels from the text's left edge to the caret before UTF-16 unit
    // nIndex (the length: after the last character).
    int CaretOffset(unsigned nIndex) const;
    // The unit of the caret place nearest to x pixels from the left edge.
    unsigned IndexAt(int x) const;
    int Width() const { return m_layout.nWidth; }
    // Pixels from the picture's left edge to the text's origin.
    int OriginX() const { return m_layout.nOriginX; }
    // The visual pieces [left, right) of units from..to-1, left to right.
    std::vector<std::pair<int, int>> Pieces(unsigned nFrom, unsigned nTo) const;

private:
    std::u16string m_text;
    int m_nFontSize = 0;
    bool m_bShaped = false;
    tag_SDLTextLayout m_layout;
    std::vector<unsigned> m_unitOfChar;  // nChars + 1 entries
    std::vector<unsigned> m_charOfUnit;  // length + 1 entries
};
