// The shaped line of an edit field whose text needs shaping (Arabic,
// Persian, Thai, ...; library-internal): caret places in logical order at
// their visual positions, clicks mapped back through the same runs, and the
// selection as the visual pieces of its logical range. Other texts take the
// field's per-character widths and leave this empty.
//
// A long line is shaped in pieces ("chunks") placed side by side in the
// paragraph's direction, so that an edit shapes again only the chunks
// around it and a caret or a click looks at one chunk. A chunk ends after a
// space that stands between two letters of the paragraph's direction: there
// letters do not join, and such a letter closes every run the bidirectional
// algorithm could carry across, so the pieces come out as the whole line
// would. (A pair of brackets wider than a chunk is the exception: its
// brackets are resolved apart.) Each chunk begins with a letter of the
// paragraph's direction, so the font gives it that direction by itself;
// one needing no shaping of its own gets a left-to-right mark first, so
// that the font shapes it as it draws it. A text holding explicit
// direction controls, or no place to cut, is one chunk: the whole line.
// Threads: updated and read on the event-loop thread and the render thread,
// both under the field's render lock.
#pragma once

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "sdlfontshape.h"

class IKivDC;
struct tag_KivRect;

class CKivEditLayout {
public:
    // Shapes the whole text anew; false when it needs no shaping (or could
    // not be shaped), the layout then empty.
    bool Assign(const char16_t* pText, unsigned nLength, int nFontSize);
    // Units lo..hi-1 of the old text (pOld, nOld units) became nCount units
    // at lo of the new text (pNew, nNew units): the chunks around the change
    // are shaped again, or the whole text when its direction or its need of
    // shaping changed. False as for Assign.
    bool Replace(unsigned nLo, unsigned nHi, unsigned nCount, const char16_t* pOld, unsigned nOld,
                 const char16_t* pNew, unsigned nNew);
    void Clear();
    // Whether the layout was made for exactly this text at this size
    // (shaped or found to need no shaping).
    bool Holds(const char16_t* pText, unsigned nLength, int nFontSize) const {
        return pText == m_pText && nLength == m_nLength && nFontSize == m_nFontSize;
    }
    bool IsShaped() const { return m_bShaped; }
    int FontSize() const { return m_nFontSize; }
    // Pixels from the text's left edge to the caret before UTF-16 unit
    // nIndex (the length: after the last character).
    int CaretOffset(unsigned nIndex) const;
    // The unit of the caret place nearest to x pixels from the left edge.
    unsigned IndexAt(int x) const;
    // Pixels from the left edge to the right edge of the line.
    int Width() const;
    // Summed width of the visual pieces of units from..to-1.
    long long RangeWidth(unsigned nFrom, unsigned nTo) const;
    // The visual pieces [left, right) of units from..to-1, left to right, of
    // the chunks that reach into [nLeft, nRight).
    std::vector<std::pair<int, int>> Pieces(unsigned nFrom, unsigned nTo, int nLeft = INT_MIN,
                                            int nRight = INT_MAX) const;
    // Draws the chunks that reach into the rectangle, the text's left edge
    // at x (the DC's coordinates), centred in its height.
    void Draw(IKivDC* pDC, int x, tag_KivRect& rect) const;
    unsigned ChunkCount() const { return static_cast<unsigned>(m_chunks.size()); }
    // The baseline all chunks are drawn on (pixels from the top of the
    // line) and the line's height: those of the whole line's faces.
    int Ascent() const { return m_nAscent; }
    int Height() const { return m_nHeight; }

private:
    struct tag_Chunk {
        unsigned nFirst = 0;  // its first unit
        unsigned nUnits = 0;
        bool bMark = false;  // shaped with a left-to-right mark before it
        int nWidth = 0;      // pixels from its left edge to its right edge
        long long nX = 0;    // pixels from the text's left edge to its left edge
        tag_SDLTextLayout layout;
    };

    // The chunks of units from..to-1 (their ends the only cuts), shaped.
    bool Split(unsigned nFrom, unsigned nTo, std::vector<tag_Chunk>& out) const;
    bool Shape(tag_Chunk& chunk) const;
    void Place();
    // The chunk holding unit nIndex (the last one for the length).
    size_t ChunkOf(unsigned nIndex) const;
    // Layout character of unit nIndex of a chunk, and back.
    uint32_t CharOf(const tag_Chunk& c, unsigned nIndex) const;
    unsigned UnitOf(const tag_Chunk& c, uint32_t nChar) const;
    bool CutsBefore(unsigned nIndex) const;

    const char16_t* m_pText = nullptr;  // the field's text, read while it is current
    unsigned m_nLength = 0;
    int m_nFontSize = 0;
    bool m_bShaped = false;
    bool m_bRtl = false;       // the paragraph's direction
    bool m_bOneChunk = false;  // explicit direction controls: never cut
    unsigned m_nComplex = 0;   // characters that need shaping
    unsigned m_nExplicit = 0;  // explicit direction controls
    int m_nAscent = 0, m_nHeight = 0;
    std::vector<tag_Chunk> m_chunks;
};
