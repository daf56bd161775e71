// The shaped line of an edit field.
#include "kiveditlayout.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kivdc.h"
#include "kivitem.h"
#include "sdlfont.h"
#include "kiveditutf16.h"

namespace {

// Units a chunk holds at least before it may end: few enough that an edit
// shapes a few words again, enough that a long line is a few thousand
// chunks at most per megabyte.
constexpr unsigned CHUNK_MIN = 64;

// The code point ending just before unit i.
uint32_t CodeBefore(const char16_t* p, unsigned i) {
    if (KivEditIsLow(p[i - 1]) && i >= 2 && KivEditIsHigh(p[i - 2]))
        return 0x10000 + ((p[i - 2] - 0xD800u) << 10) + (p[i - 1] - 0xDC00u);
    return p[i - 1];
}

bool IsExplicit(uint32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that need shaping and explicit controls among units
// from..to-1; a pair counts at its first unit.
void Count(const char16_t* p, unsigned n, unsigned nFrom, unsigned nTo, unsigned& nComplex,
           unsigned& nExplicit) {
    nComplex = nExplicit = 0;
    for (unsigned i = nFrom; i < nTo; ++i) {
        if (KivEditIsLow(p[i]) && i > 0 && KivEditIsHigh(p[i - 1])) continue;
        uint32_t c = KivEditCodeAt(p, n, i);
        if (ISDLFont::IsComplexChar(c)) ++nComplex;
        if (IsExplicit(c)) ++nExplicit;
    }
}

// The paragraph's direction: that of its first strong letter, left to
// right without one.
bool FirstStrongIsRtl(const char16_t* p, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        FriBidiCharType t = fribidi_get_bidi_type(KivEditCodeAt(p, n, i));
        if (t == FRIBIDI_TYPE_LTR) return false;
        if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL) return true;
    }
    return false;
}

}  // namespace

bool CKivEditLayout::CutsBefore(unsigned i) const {
    const char16_t* p = m_pText;
    if (i < 2 || i >= m_nLength || p[i - 1] != u' ') return false;
    auto strong = [this](uint32_t c) {
        FriBidiCharType t = fribidi_get_bidi_type(c);
        return m_bRtl ? t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL : t == FRIBIDI_TYPE_LTR;
    };
    return strong(CodeBefore(p, i - 1)) && strong(KivEditCodeAt(p, m_nLength, i));
}

bool CKivEditLayout::Shape(tag_Chunk& c) const {
    char* utf8 = nullptr;
    IKivItem::TextW2M(m_pText + c.nFirst, c.nUnits, utf8);
    if (!utf8) return false;
    std::string text;
    c.bMark = !ISDLFont::NeedsShaping(utf8);
    if (c.bMark) text = "\u200E";
    text += utf8;
    std::free(utf8);
    ISDLFont* font = nullptr;
    bool ok = SDLFontAcquire(&font, nullptr, m_nFontSize) == ZAN_OK && font &&
              font->ShapeText(text.c_str(), &c.layout, false) == ZAN_OK;
    if (font) font->Release();
    if (!ok) return false;
    int32_t advance = 0;
    for (const tag_SDLGlyph& g : c.layout.glyphs) advance = std::max(advance, g.nPen + g.nAdvance);
    c.nWidth = (advance + 32) / 64;
    // One layout character a code point, the mark first.
    uint32_t chars = c.bMark ? 1 : 0;
    for (unsigned i = c.nFirst; i < c.nFirst + c.nUnits; ++i)
        if (!(KivEditIsLow(m_pText[i]) && i > c.nFirst && KivEditIsHigh(m_pText[i - 1]))) ++chars;
    return chars == c.layout.nChars;
}

bool CKivEditLayout::Split(unsigned nFrom, unsigned nTo, std::vector<tag_Chunk>& out) const {
    unsigned start = nFrom;
    while (start < nTo) {
        unsigned end = nTo;
        if (!m_bOneChunk)
            for (unsigned i = start + CHUNK_MIN; i < nTo; ++i)
                if (CutsBefore(i)) {
                    end = i;
                    break;
                }
        out.emplace_back();
        out.back().nFirst = start;
        out.back().nUnits = end - start;
        if (!Shape(out.back())) return false;
        start = end;
    }
    return true;
}

void CKivEditLayout::Place() {
    // Chunks of other faces (a fall-back face for some script) have other
    // ascents: all stand on the line's one baseline.
    int below = 0;
    m_nAscent = 0;
    for (const tag_Chunk& c : m_chunks) {
        m_nAscent = std::max(m_nAscent, c.layout.nAscent);
        below = std::max(below, c.layout.nHeight - c.layout.nAscent);
    }
    m_nHeight = m_nAscent + below;
    long long x = 0;
    if (m_bRtl) {
        for (size_t k = m_chunks.size(); k-- > 0;) {
            m_chunks[k].nX = x;
            x += m_chunks[k].nWidth;
        }
    } else {
        for (tag_Chunk& c : m_chunks) {
            c.nX = x;
            x += c.nWidth;
        }
    }
}

void CKivEditLayout::Clear() {
    m_pText = nullptr;
    m_nLength = 0;
    m_bShaped = false;
    m_nComplex = m_nExplicit = 0;
    m_chunks.clear();
}

bool CKivEditLayout::Assign(const char16_t* pText, unsigned nLength, int nFontSize) {
    Clear();
    if (!pText) nLength = 0;
    m_pText = pText;
    m_nLength = nLength;
    m_nFontSize = nFontSize;
    Count(pText, nLength, 0, nLength, m_nComplex, m_nExplicit);
    if (m_nComplex == 0) return false;
    m_bRtl = FirstStrongIsRtl(pText, nLength);
    m_bOneChunk = m_nExplicit > 0;
    try {
        std::vector<tag_Chunk> chunks;
        if (!Split(0, nLength, chunks)) return false;
        m_chunks = std::move(chunks);
        Place();
        m_bShaped = true;
    } catch (const std::bad_alloc&) {
        m_chunks.clear();
    }
    return m_bShaped;
}

bool CKivEditLayout::Replace(unsigned nLo, unsigned nHi, unsigned nCount, const char16_t* pOld,
                             unsigned nOld, const char16_t* pNew, unsigned nNew) {
    if (!pNew) nNew = 0;
    if (pOld != m_pText || nOld != m_nLength || nLo > nHi || nHi > nOld ||
        nNew != nOld - (nHi - nLo) + nCount)
        return Assign(pNew, nNew, m_nFontSize);
    // The counts, taken again from a unit before the change to one after it:
    // a pair may have formed or parted at either end.
    unsigned from = nLo > 0 ? nLo - 1 : 0, gone = 0, goneExplicit = 0, come = 0, comeExplicit = 0;
    Count(pOld, nOld, from, std::min(nHi + 1, nOld), gone, goneExplicit);
    Count(pNew, nNew, from, std::min(nLo + nCount + 1, nNew), come, comeExplicit);
    unsigned complex = m_nComplex - gone + come;
    unsigned explicitControls = m_nExplicit - goneExplicit + comeExplicit;
    if (complex == 0) {
        // Drawn from the field's widths: only the counts are kept.
        m_chunks.clear();
        m_bShaped = false;
        m_pText = pNew;
        m_nLength = nNew;
        m_nComplex = 0;
        m_nExplicit = explicitControls;
        return false;
    }
    if (!m_bShaped || m_bOneChunk || explicitControls > 0 || FirstStrongIsRtl(pNew, nNew) != m_bRtl)
        return Assign(pNew, nNew, m_nFontSize);
    // From the chunk holding the unit two before the change (a cut depends on
    // the units on either side of its space) to the first chunk beginning
    // two units or more after it, in the old text's units.
    size_t k0 = ChunkOf(nLo >= 2 ? nLo - 2 : 0), k1 = k0 + 1;
    while (k1 < m_chunks.size() && m_chunks[k1].nFirst < nHi + 2) ++k1;
    unsigned start = m_chunks[k0].nFirst;
    unsigned end = k1 < m_chunks.size() ? m_chunks[k1].nFirst : nOld;
    long long delta = static_cast<long long>(nCount) - (nHi - nLo);
    m_pText = pNew;
    m_nLength = nNew;
    m_nComplex = complex;
    m_nExplicit = explicitControls;
    try {
        std::vector<tag_Chunk> chunks;
        if (!Split(start, static_cast<unsigned>(end + delta), chunks)) {
            m_bShaped = false;
            m_chunks.clear();
            return false;
        }
        for (size_t k = k1; k < m_chunks.size(); ++k)
            m_chunks[k].nFirst = static_cast<unsigned>(m_chunks[k].nFirst + delta);
        m_chunks.erase(m_chunks.begin() + static_cast<std::ptrdiff_t>(k0),
                       m_chunks.begin() + static_cast<std::ptrdiff_t>(k1));
        m_chunks.insert(m_chunks.begin() + static_cast<std::ptrdiff_t>(k0),
                        std::make_move_iterator(chunks.begin()),
                        std::make_move_iterator(chunks.end()));
        Place();
    } catch (const std::bad_alloc&) {
        m_bShaped = false;
        m_chunks.clear();
    }
    return m_bShaped;
}

size_t CKivEditLayout::ChunkOf(unsigned nIndex) const {
    auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), nIndex,
                               [](unsigned i, const tag_Chunk& c) { return i < c.nFirst; });
    return it == m_chunks.begin() ? 0 : static_cast<size_t>(it - m_chunks.begin()) - 1;
}

uint32_t CKivEditLayout::CharOf(const tag_Chunk& c, unsigned nIndex) const {
    uint32_t n = c.bMark ? 1 : 0;
    unsigned end = std::min(nIndex, c.nFirst + c.nUnits);
    for (unsigned i = c.nFirst; i < end; ++i)
        if (!(KivEditIsLow(m_pText[i]) && i > c.nFirst && KivEditIsHigh(m_pText[i - 1]))) ++n;
    return n;
}

unsigned CKivEditLayout::UnitOf(const tag_Chunk& c, uint32_t nChar) const {
    if (c.bMark) {
        if (nChar == 0) return c.nFirst;
        --nChar;
    }
    unsigned i = c.nFirst, end = c.nFirst + c.nUnits;
    for (; i < end && nChar > 0; --nChar)
        i += KivEditIsHigh(m_pText[i]) && i + 1 < end && KivEditIsLow(m_pText[i + 1]) ? 2 : 1;
    return i;
}

int CKivEditLayout::CaretOffset(unsigned nIndex) const {
    if (!m_bShaped || m_chunks.empty()) return 0;
    nIndex = std::min(nIndex, m_nLength);
    const tag_Chunk& c = m_chunks[ChunkOf(nIndex)];
    return static_cast<int>(c.nX + c.layout.CaretX(CharOf(c, nIndex)) - c.layout.nOriginX);
}

unsigned CKivEditLayout::IndexAt(int x) const {
    if (!m_bShaped || m_chunks.empty()) return 0;
    // The chunk under x: the chunks stand left to right in logical order, or
    // right to left in a right-to-left paragraph.
    size_t k;
    if (m_bRtl) {
        auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                       [x](const tag_Chunk& c) { return c.nX > x; });
        k = it == m_chunks.end() ? m_chunks.size() - 1 : static_cast<size_t>(it - m_chunks.begin());
    } else {
        auto it = std::partition_point(m_chunks.begin(), m_chunks.end(),
                                       [x](const tag_Chunk& c) { return c.nX <= x; });
        k = it == m_chunks.begin() ? 0 : static_cast<size_t>(it - m_chunks.begin()) - 1;
    }
    const tag_Chunk& c = m_chunks[k];
    long long at = x - c.nX + c.layout.nOriginX;
    return UnitOf(c, c.layout.HitTest(static_cast<int>(
                         std::clamp<long long>(at, INT_MIN / 128, INT_MAX / 128))));
}

int CKivEditLayout::Width() const {
    long long w = 0;
    for (const tag_Chunk& c : m_chunks) w += c.nWidth;
    return static_cast<int>(std::min<long long>(w, INT_MAX));
}

long long CKivEditLayout::RangeWidth(unsigned nFrom, unsigned nTo) const {
    if (!m_bShaped || m_chunks.empty()) return 0;
    nTo = std::min(nTo, m_nLength);
    if (nFrom >= nTo) return 0;
    long long w = 0;
    for (size_t k = ChunkOf(nFrom); k < m_chunks.size() && m_chunks[k].nFirst < nTo; ++k) {
        const tag_Chunk& c = m_chunks[k];
        if (nFrom <= c.nFirst && c.nFirst + c.nUnits <= nTo) {
            w += c.nWidth;
            continue;
        }
        for (const auto& p : c.layout.Pieces(CharOf(c, std::max(nFrom, c.nFirst)), CharOf(c, nTo)))
            w += p.second - p.first;
    }
    return w;
}

std::vector<std::pair<int, int>> CKivEditLayout::Pieces(unsigned nFrom, unsigned nTo, int nLeft,
                                                        int nRight) const {
    std::vector<std::pair<int, int>> pieces;
    if (!m_bShaped || m_chunks.empty()) return pieces;
    nTo = std::min(nTo, m_nLength);
    if (nFrom >= nTo) return pieces;
    for (size_t k = ChunkOf(nFrom); k < m_chunks.size() && m_chunks[k].nFirst < nTo; ++k) {
        const tag_Chunk& c = m_chunks[k];
        if (c.nX >= nRight || c.nX + c.nWidth <= nLeft) continue;
        long long shift = c.nX - c.layout.nOriginX;
        for (const auto& p : c.layout.Pieces(CharOf(c, std::max(nFrom, c.nFirst)), CharOf(c, nTo)))
            pieces.emplace_back(
                static_cast<int>(std::clamp<long long>(p.first + shift, INT_MIN, INT_MAX)),
                static_cast<int>(std::clamp<long long>(p.second + shift, INT_MIN, INT_MAX)));
    }
    return tag_SDLTextLayout::JoinPieces(std::move(pieces));
}

void CKivEditLayout::Draw(IKivDC* pDC, int x, tag_KivRect& rect) const {
    if (!m_bShaped || !pDC) return;
    // Ink may stand a little beyond a chunk's pen span (overhangs, marks).
    const long long slack = 2LL * m_nFontSize + 8;
    // The line centred in the rectangle as one text would be, each chunk's
    // picture placed so that its baseline is the line's.
    const int top = rect.y + (rect.h - m_nHeight + 1) / 2;
    std::u16string text;
    for (const tag_Chunk& c : m_chunks) {
        long long left = x + c.nX;
        if (left - slack >= rect.x + rect.w || left + c.nWidth + slack <= rect.x) continue;
        text.clear();
        if (c.bMark) text += u'\u200E';
        text.append(m_pText + c.nFirst, c.nUnits);
        const int y = top + m_nAscent - c.layout.nAscent;
        tag_KivRect clip{rect.x, y, rect.w, rect.y + rect.h - y};
        pDC->DrawTextAt(text.c_str(), static_cast<int>(left - c.layout.nOriginX), &clip,
                        0);  // at the clip's top
    }
}
