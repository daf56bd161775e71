// The shaped line of an edit field whose text needs shaping (Arabic,
// Persian, Thai, ...; library-internal): caret places in logical order at
// their visual positions, clicks mapped back through the same runs, and the
// selection as the visual pieces of its logical range. Other texts take the
// field's per-character widths and leave this empty.
//
// The levels of the bidirectional algorithm are the whole paragraph's:
// resolved in stretches between places where nothing carries across (a
// strong letter outside every explicit embedding, isolate and bracket
// pair), so that an edit resolves again only the stretch around it. A text
// that holds a paragraph separator (which ends every embedding and bracket
// pair, FriBidi going on from level 0) or an isolate that holds another one
// or is left open (which FriBidi resolves by what precedes it) is resolved
// whole, on every edit: one text gets one layout however it was reached. A
// long line is shaped in pieces ("chunks") with those levels, so that an
// edit shapes again only the chunks whose text or levels changed and a
// caret or a click looks at one chunk. A chunk ends after a space beside a
// character of the line's lowest level (no run of a higher level crosses
// it) before the start of a character; the chunks stand in the line's
// visual order, each reordered as one piece of its own lowest level.
// Threads: updated and read on the event-loop thread and the render thread,
// both under the field's render lock.
#pragma once

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdlfontshape.h"

class IKivDC;
class ISDLFont;
struct tag_KivRect;

class CKivEditLayout {
public:
    CKivEditLayout() = default;
    CKivEditLayout(const CKivEditLayout&) = delete;
    CKivEditLayout& operator=(const CKivEditLayout&) = delete;
    ~CKivEditLayout();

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
    // (shaped or found to need no shaping). The text is known by its
    // address: the field clears the layout on every change of its text
    // but its own edits (which Replace), before the old text is freed.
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
    // Draws the glyphs of the chunks that fall in the rectangle in colour
    // nColor (0xAABBGGRR), the text's left edge at x (the DC's coordinates),
    // centred in its height: one picture as wide as the rectangle.
    void Draw(IKivDC* pDC, int x, const tag_KivRect& rect, unsigned nColor) const;
    unsigned ChunkCount() const { return static_cast<unsigned>(m_chunks.size()); }
    // The baseline all chunks are drawn on (pixels from the top of the
    // line) and the line's height: those of the whole line's faces.
    int Ascent() const { return m_nAscent; }
    int Height() const { return m_nHeight; }
    // The level the bidirectional algorithm gives unit nIndex (0 unshaped).
    int LevelAt(unsigned nIndex) const {
        return m_bShaped && nIndex < m_levels.size() ? m_levels[nIndex] : 0;
    }

private:
    struct tag_Chunk {
        unsigned nFirst = 0;  // its first unit
        unsigned nUnits = 0;
        int nLowestOdd = 0;  // the line's lowest odd level it was shaped with
        int nLow = 0;        // its own lowest level
        int nWidth = 0;      // pixels from its left edge to its right edge
        long long nX = 0;    // pixels from the text's left edge to its left edge
        tag_SDLTextLayout layout;
    };

    // Places before which nothing of the bidirectional algorithm carries:
    // a strong letter outside every explicit embedding, isolate and bracket
    // pair. m_blocked holds the places inside one, as sorted spans [from,
    // to), for the current text.
    using Spans = std::vector<std::pair<unsigned, unsigned>>;
    // trouble: where an isolate begins that holds another one or is left
    // open (FriBidi resolves it by what precedes it), UINT_MAX for none.
    void FindBlocked(Spans& out, unsigned& trouble) const;
    bool Separates(unsigned nIndex, const Spans& blocked) const;
    // Whether the text holds what the stretches do not cover: it is then
    // resolved as one.
    bool WholeLine() const { return m_nSeparators > 0 || m_nTrouble != UINT_MAX; }
    // Levels of units from..to-1 into out (to - from of them), the
    // paragraph resolved from a separating place to one (or the end).
    bool Resolve(unsigned nFrom, unsigned nTo, uint8_t* pOut) const;
    // Levels of the whole text, stretch by stretch.
    bool ResolveAll();
    void CountLevels(unsigned nFrom, unsigned nTo, int nSign);
    int LowestOdd() const;
    int LowestLevel() const;
    // The chunks of units from..to-1 (their ends cuts, every unit between
    // of level nLevel or higher), shaped.
    bool Split(unsigned nFrom, unsigned nTo, int nLevel, std::vector<tag_Chunk>& out) const;
    bool Shape(tag_Chunk& chunk) const;
    // Shapes every chunk again from the levels (the line's lowest odd level
    // changed).
    bool SplitAll();
    void Place();
    // The chunk holding unit nIndex (the last one for the length).
    size_t ChunkOf(unsigned nIndex) const;
    // Layout character of unit nIndex of a chunk, and back.
    uint32_t CharOf(const tag_Chunk& c, unsigned nIndex) const;
    unsigned UnitOf(const tag_Chunk& c, uint32_t nChar) const;
    // Whether a chunk may end before unit nIndex, after a space beside a
    // unit of level nLevel and none lower.
    bool CutsBefore(unsigned nIndex, int nLevel) const;
    bool HoldFont();

    const char16_t* m_pText = nullptr;  // the field's text, read while it is current
    unsigned m_nLength = 0;
    int m_nFontSize = 0;
    bool m_bShaped = false;
    bool m_bRtl = false;            // the paragraph's direction
    unsigned m_nComplex = 0;        // characters that need shaping
    unsigned m_nExplicit = 0;       // explicit direction controls
    unsigned m_nBrackets = 0;       // paired brackets
    unsigned m_nSeparators = 0;     // paragraph separators
    ISDLFont* m_pFont = nullptr;    // held while the layout lives: its faces index the glyphs
    int m_nFontHeld = 0;            // m_pFont's size
    std::vector<uint8_t> m_levels;  // one a unit
    unsigned m_levelCount[128] = {};
    Spans m_blocked;
    unsigned m_nTrouble = UINT_MAX;
    int m_nAscent = 0, m_nHeight = 0;
    std::vector<tag_Chunk> m_chunks;
    std::vector<unsigned> m_visual;  // the chunks left to right
};
