// A line of text shaped with HarfBuzz and put in visual order with FriBidi
// (library-internal): what a font draws and measures for complex scripts,
// and what carets and clicks map through.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// One glyph of a shaped line, in visual order.
struct tag_SDLGlyph {
    int nFace;         // 0 the font's own face, i its fall-back face i - 1
    uint32_t nGlyph;   // glyph index in that face
    int32_t nPen;      // pen position in 26.6 pixels from the origin
    int32_t nAdvance;  // 26.6 pixels
    int32_t dx, dy;    // offset from the pen, 26.6 pixels, y up
    uint32_t nChar;    // logical index (in characters) of its cluster
};

// A run of one level, face and script; runs are in visual order.
struct tag_SDLTextRun {
    uint32_t nFirst, nEnd;  // logical characters [nFirst, nEnd)
    bool bRtl;
};

struct tag_SDLTextLayout {
    std::vector<tag_SDLGlyph> glyphs;
    std::vector<tag_SDLTextRun> runs;
    uint32_t nChars = 0;
    bool bRtl = false;  // the paragraph's direction
    int nWidth = 0, nHeight = 0;
    int nOriginX = 0;  // pixels from the picture's left edge to the origin
    int nAscent = 0;   // baseline, pixels from the top

    // Pixels from the picture's left edge to the caret before logical
    // character nChar (nChars or more: after the last one).
    int CaretX(uint32_t nChar) const;
    // The logical caret place nearest to a point x pixels from the left edge.
    uint32_t HitTest(int x) const;
    // Where logical characters from..to-1 are drawn: pieces [left, right) in
    // pixels from the picture's left edge, joined where they touch, left to
    // right (a selection across runs of both directions).
    std::vector<std::pair<int, int>> Pieces(uint32_t nFrom, uint32_t nTo) const;
    // Sorts pieces [left, right) and joins those that touch or overlap.
    static std::vector<std::pair<int, int>> JoinPieces(std::vector<std::pair<int, int>> pieces);

private:
    // Visual left and right edge of every logical character, 26.6 pixels.
    void Edges(std::vector<int32_t>& left, std::vector<int32_t>& right,
               std::vector<char>& rtl) const;
};

// FreeType faces and HarfBuzz fonts of an ISDLFont's faces; lives under the
// font's lock.
class CSDLShaper;
void SDLShaperFree(CSDLShaper* p);
// Resolves, on the thread that starts the fonts and before any render
// thread draws, what every shaping shares: HarfBuzz's default language,
// which HarfBuzz makes on first use and publishes to other threads through
// atomics inside the library that ThreadSanitizer cannot see.
void SDLShaperInitialize();
