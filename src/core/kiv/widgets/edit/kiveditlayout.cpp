// The shaped line of an edit field.
#include "kiveditlayout.h"

#include <fribidi.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kivclusters.h"
#include "kivdc.h"
#include "kivimage.h"
#include "kivitem.h"
#include "kivutf16.h"
#include "sdlbidi.h"
#include "sdlfont.h"

namespace {

// Units a chunk holds at least before it may end: few enough that an edit
// shapes a few words again, enough that a long line is a few thousand
// chunks at most per megabyte.
constexpr unsigned CHUNK_MIN = 64;
// A run of higher levels this long (a long Latin run in a right-to-left
// line, a long embedding, an isolate left open) is cut apart from what is
// around it and then within itself, as the line's own runs are: a caret or
// a frame then looks at pieces of a few hundred units, however long it is.
constexpr unsigned CHUNK_MAX = 512;
// Units a stretch of a new text is resolved in at least (a place that
// separates ends it), so that each call of the algorithm has some length.
constexpr unsigned STRETCH_MIN = 256;
// Open brackets and explicit controls past which the places are not told
// apart any more (the algorithm's own limit is 63 brackets; controls past
// the depth FriBidi is handed reach it as if they were not there): the
// rest of the line is one stretch.
constexpr unsigned BRACKETS_MAX = 63, DEPTH_MAX = SDL_BIDI_DEPTH_MAX;

bool IsExplicit(uint32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsAsciiBracket(uint32_t c) {
    return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}';
}

// The bracket's pair id with the opening flag (FriBidi's), 0 for none.
FriBidiBracketType BracketOf(uint32_t c) {
    if (c < 0x80 ? !IsAsciiBracket(c) : c < 0x0F3A) return 0;
    return fribidi_get_bracket(c);
}

// Paragraph separators (FriBidi's type B): LF, CR, U+001C..U+001E, U+0085
// and U+2029.
bool IsSeparator(uint32_t c) {
    return c == 0x0A || c == 0x0D || (c >= 0x1C && c <= 0x1E) || c == 0x85 || c == 0x2029;
}

// Characters that need shaping, explicit controls, paired brackets and
// paragraph separators among units from..to-1; a pair counts at its first
// unit.
struct tag_Counts {
    unsigned nComplex = 0, nExplicit = 0, nBrackets = 0, nSeparators = 0;
};

tag_Counts Count(const char16_t* p, unsigned n, unsigned nFrom, unsigned nTo) {
    tag_Counts out;
    for (unsigned i = nFrom; i < nTo; ++i) {
        if (KivIsLowSurrogate(p[i]) && i > 0 && KivIsHighSurrogate(p[i - 1])) continue;
        uint32_t c = KivCodeAt(p, n, i);
        if (ISDLFont::IsComplexChar(c)) ++out.nComplex;
        if (IsExplicit(c)) ++out.nExplicit;
        if (BracketOf(c) != 0) ++out.nBrackets;
        if (IsSeparator(c)) ++out.nSeparators;
    }
    return out;
}

bool IsStrong(FriBidiCharType t) {
    return t == FRIBIDI_TYPE_LTR || t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL;
}

// The paragraph's direction: that of its first strong letter outside the
// isolates, left to right without one.
bool FirstStrongIsRtl(const char16_t* p, unsigned n) {
    unsigned isolates = 0;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t c = KivCodeAt(p, n, i);
        if (c >= 0x2066 && c <= 0x2068) {
            ++isolates;
        } else if (c == 0x2069) {
            if (isolates > 0) --isolates;
        } else if (isolates == 0) {
            FriBidiCharType t = fribidi_get_bidi_type(c);
            if (t == FRIBIDI_TYPE_LTR) return false;
            if (t == FRIBIDI_TYPE_RTL || t == FRIBIDI_TYPE_AL) return true;
        }
        if (c >= 0x10000) ++i;
    }
    return false;
}

}  // namespace

CKivEditLayout::~CKivEditLayout() {
    if (m_pFont) m_pFont->Release();
}

bool CKivEditLayout::HoldFont() {
    if (m_pFont && m_nFontHeld == m_nFontSize) return true;
    // One font for the layout's life, acquired once: its faces index the
    // chunks' glyphs, and a font nobody else holds would be opened again
    // for every chunk.
    if (m_pFont) m_pFont->Release();
    m_pFont = nullptr;
    if (SDLFontAcquire(&m_pFont, nullptr, m_nFontSize) != ZAN_OK) m_pFont = nullptr;
    m_nFontHeld = m_nFontSize;
    return m_pFont != nullptr;
}

void CKivEditLayout::FindBlocked(Spans& out, unsigned& trouble) const {
    out.clear();
    trouble = UINT_MAX;
    if (m_nBrackets == 0 && m_nExplicit == 0) return;
    const char16_t* p = m_pText;
    const unsigned n = m_nLength;
    // Spans come in the order of their ends; one that begins before the last
    // ones holds them (pairs and isolates nest), so the list stays sorted.
    auto block = [&out](unsigned from, unsigned to) {
        if (from >= to) return;
        while (!out.empty() && out.back().first >= from) {
            to = std::max(to, out.back().second);
            out.pop_back();
        }
        if (!out.empty() && from <= out.back().second)
            out.back().second = std::max(out.back().second, to);
        else
            out.emplace_back(from, to);
    };
    // Bracket pairs of the isolating run sequence outside every embedding
    // and isolate (rule BD16: a closer pairs with the nearest matching opener
    // on the stack, dropping those above it).
    struct tag_Open {
        FriBidiBracketType id;
        unsigned at;
    };
    std::vector<tag_Open> open;
    std::vector<bool> stack;  // explicit entries, true for an isolate
    unsigned outerStart = 0;  // where the outermost entry began
    // The outermost entry is an embedding (not an isolate) holding a
    // character that stays (not one the algorithm removes).
    bool embedding = false, content = false;
    for (unsigned i = 0; i < n; ++i) {
        // Most units are letters, passed over at a glance: no bracket or
        // control lies below U+0F3A but the ASCII brackets, none in a pair.
        const char16_t u = p[i];
        if (stack.empty() && (u < 0x80 ? !IsAsciiBracket(u) : u < 0x0F3A)) continue;
        if (KivIsLowSurrogate(u) && i > 0 && KivIsHighSurrogate(p[i - 1])) continue;
        uint32_t c = KivCodeAt(p, n, i);
        if (IsExplicit(c)) {
            const bool inside = !stack.empty();
            if (inside && c >= 0x2066) content = true;  // isolates' controls stay
            if (c == 0x202C) {  // PDF: closes an embedding above the last isolate
                if (!inside || stack.back()) continue;
                stack.pop_back();
            } else if (c == 0x2069) {  // PDI: closes the last isolate, if any
                auto last = std::find(stack.rbegin(), stack.rend(), true);
                if (last == stack.rend()) continue;
                stack.erase(std::prev(last.base()), stack.end());
            } else {
                if (!inside) {
                    outerStart = i;
                    embedding = c < 0x2066;
                    content = false;
                }
                // FriBidi resolves an isolate within another one, or one left
                // open, by what came before it: from the outermost one on,
                // the line is resolved from its start.
                if (c >= 0x2066 && inside) {
                    trouble = outerStart;
                    break;
                }
                stack.push_back(c >= 0x2066);
                if (stack.size() > DEPTH_MAX) break;
            }
            if (stack.empty()) {
                block(outerStart + 1, i + 1);
                // An embedding that held a character parts the runs around it
                // into sequences of their own: no pair crosses it.
                if (embedding && content) open.clear();
            }
            continue;
        }
        if (!stack.empty()) {
            if (!content && fribidi_get_bidi_type(c) != FRIBIDI_TYPE_BN) content = true;
            continue;
        }
        FriBidiBracketType b = BracketOf(c);
        if (b == 0) continue;
        FriBidiBracketType id = FRIBIDI_BRACKET_ID(b);
        if (FRIBIDI_IS_BRACKET_OPEN(b)) {
            if (open.size() == BRACKETS_MAX) {
                block(i + 1, n + 1);
                break;
            }
            open.push_back({id, i});
            continue;
        }
        for (size_t k = open.size(); k-- > 0;)
            if (open[k].id == id) {
                block(open[k].at + 1, i + 1);
                open.resize(k);
                break;
            }
    }
    // An embedding left open (or too deep) runs to the end; so does an
    // isolate, and the line is resolved from its start from there on.
    if (!stack.empty()) {
        if (std::find(stack.begin(), stack.end(), true) != stack.end())
            trouble = std::min(trouble, outerStart);
        block(outerStart + 1, n + 1);
    }
}

bool CKivEditLayout::Separates(unsigned i, const Spans& blocked) const {
    if (i == 0 || i >= m_nLength) return true;
    if (KivIsLowSurrogate(m_pText[i]) && KivIsHighSurrogate(m_pText[i - 1])) return false;
    if (!IsStrong(fribidi_get_bidi_type(KivCodeAt(m_pText, m_nLength, i)))) return false;
    auto it = std::upper_bound(
        blocked.begin(), blocked.end(), i,
        [](unsigned v, const std::pair<unsigned, unsigned>& s) { return v < s.first; });
    return it == blocked.begin() || i >= std::prev(it)->second;
}

bool CKivEditLayout::Resolve(unsigned nFrom, unsigned nTo, uint8_t* pOut) const {
    // The code points of the stretch and, as the context the stretch's end
    // sees, the strong letter after it.
    unsigned end = nTo < m_nLength ? nTo + 1 : nTo;
    if (end < m_nLength && KivIsLowSurrogate(m_pText[end]) && KivIsHighSurrogate(m_pText[end - 1]))
        ++end;
    std::vector<FriBidiChar> chars;
    std::vector<unsigned> units;  // the first unit of each
    chars.reserve(end - nFrom);
    units.reserve(end - nFrom);
    for (unsigned i = nFrom; i < end; ++i) {
        units.push_back(i);
        chars.push_back(KivCodeAt(m_pText, m_nLength, i));
        if (chars.back() >= 0x10000) ++i;
    }
    const auto count = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size(), 0);
    fribidi_get_bidi_types(chars.data(), count, types.data());
    fribidi_get_bracket_types(chars.data(), count, types.data(), brackets.data());
    FriBidiParType dir = m_bRtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    if (count > 0 && !SDLBidiLevels(types.data(), brackets.data(), count, &dir, levels.data()))
        return false;
    // Spaces at the line's end take the paragraph's level, as the font lays
    // out a whole line.
    if (nTo == m_nLength)
        for (size_t i = chars.size(); i > 0 && FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(types[i - 1]); --i)
            levels[i - 1] = m_bRtl ? 1 : 0;
    for (size_t k = 0; k < units.size() && units[k] < nTo; ++k) {
        unsigned next = k + 1 < units.size() ? units[k + 1] : end;
        for (unsigned u = units[k]; u < next && u < nTo; ++u)
            pOut[u - nFrom] = static_cast<uint8_t>(levels[k]);
    }
    return true;
}

void CKivEditLayout::CountLevels(unsigned nFrom, unsigned nTo, int nSign) {
    for (unsigned i = nFrom; i < nTo; ++i)
        m_levelCount[m_levels[i] & 127] += static_cast<unsigned>(nSign);
}

int CKivEditLayout::LowestOdd() const {
    for (int l = 1; l < 128; l += 2)
        if (m_levelCount[l] > 0) return l;
    return INT_MAX;
}

int CKivEditLayout::LowestLevel() const {
    for (int l = 0; l < 128; ++l)
        if (m_levelCount[l] > 0) return l;
    return 0;
}

bool CKivEditLayout::ResolveAll() {
    FindBlocked(m_blocked, m_nTrouble);
    m_levels.assign(m_nLength, 0);
    std::fill(std::begin(m_levelCount), std::end(m_levelCount), 0u);
    if (WholeLine()) {
        if (!Resolve(0, m_nLength, m_levels.data())) return false;
        CountLevels(0, m_nLength, 1);
        return true;
    }
    for (unsigned from = 0; from < m_nLength;) {
        unsigned to = std::min(m_nLength, from + STRETCH_MIN);
        while (to < m_nLength && !Separates(to, m_blocked)) ++to;
        if (!Resolve(from, to, m_levels.data() + from)) return false;
        from = to;
    }
    CountLevels(0, m_nLength, 1);
    return true;
}

bool CKivEditLayout::CutsBefore(unsigned i, int nLevel) const {
    const char16_t* p = m_pText;
    if (i < 2 || i >= m_nLength || p[i - 1] != u' ') return false;
    // No run of a higher level crosses the cut, and a cluster starts there.
    if (std::min(m_levels[i - 1], m_levels[i]) != nLevel) return false;
    return KivIsClusterBoundary(p, m_nLength, i);
}

bool CKivEditLayout::Shape(tag_Chunk& c) const {
    std::vector<uint32_t> chars;
    std::vector<uint8_t> levels;
    chars.reserve(c.nUnits);
    levels.reserve(c.nUnits);
    const unsigned end = c.nFirst + c.nUnits;
    for (unsigned i = c.nFirst; i < end; ++i) {
        chars.push_back(KivIsHighSurrogate(m_pText[i]) && i + 1 < end &&
                                KivIsLowSurrogate(m_pText[i + 1])
                            ? KivCodeAt(m_pText, m_nLength, i)
                            : m_pText[i]);
        levels.push_back(m_levels[i]);
        if (chars.back() >= 0x10000) ++i;
    }
    c.nLowestOdd = LowestOdd();
    c.nLow = *std::min_element(levels.begin(), levels.end());
    if (!m_pFont || m_pFont->ShapeLevels(chars.data(), levels.data(), chars.size(), m_bRtl,
                                         c.nLowestOdd, &c.layout) != ZAN_OK)
        return false;
    int32_t advance = 0;
    for (const tag_SDLGlyph& g : c.layout.glyphs) advance = std::max(advance, g.nPen + g.nAdvance);
    c.nWidth = (advance + 32) / 64;
    return chars.size() == c.layout.nChars;
}

bool CKivEditLayout::Split(unsigned nFrom, unsigned nTo, int nLevel,
                           std::vector<tag_Chunk>& out) const {
    // Runs of a higher level long enough to be cut within stand apart: cut
    // where they begin and end (no run of a level above theirs crosses
    // there), and cut within as runs of their own level.
    auto piece = [&](unsigned from, unsigned to) {
        out.emplace_back();
        out.back().nFirst = from;
        out.back().nUnits = to - from;
        return Shape(out.back());
    };
    // Pieces of units from..to-1 at cuts beside units of level nLevel.
    auto greedy = [&](unsigned from, unsigned to) {
        while (from < to) {
            unsigned end = to;
            for (unsigned i = from + CHUNK_MIN; i < to; ++i)
                if (CutsBefore(i, nLevel)) {
                    end = i;
                    break;
                }
            if (!piece(from, end)) return false;
            from = end;
        }
        return true;
    };
    unsigned from = nFrom;
    for (unsigned i = nFrom; i < nTo;) {
        if (m_levels[i] <= nLevel) {
            ++i;
            continue;
        }
        unsigned j = i;
        while (j < nTo && m_levels[j] > nLevel) ++j;
        if (j - i >= CHUNK_MAX && KivIsClusterBoundary(m_pText, m_nLength, i) &&
            KivIsClusterBoundary(m_pText, m_nLength, j)) {
            if (!greedy(from, i) || !Split(i, j, nLevel + 1, out)) return false;
            from = j;
        }
        i = j;
    }
    return greedy(from, nTo);
}

bool CKivEditLayout::SplitAll() {
    std::vector<tag_Chunk> chunks;
    if (!Split(0, m_nLength, LowestLevel(), chunks)) return false;
    m_chunks = std::move(chunks);
    Place();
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
    // The chunks' visual order: the line's reordering with each chunk one
    // piece of its lowest level (no run of a higher level crosses a cut).
    m_visual.resize(m_chunks.size());
    int top = 0;
    for (size_t k = 0; k < m_chunks.size(); ++k) {
        m_visual[k] = static_cast<unsigned>(k);
        top = std::max(top, m_chunks[k].nLow);
    }
    const int lowestOdd = LowestOdd();
    for (int level = top; level >= lowestOdd && level > 0; --level)
        for (size_t i = 0; i < m_visual.size();) {
            if (m_chunks[m_visual[i]].nLow < level) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < m_visual.size() && m_chunks[m_visual[j]].nLow >= level) ++j;
            std::reverse(m_visual.begin() + static_cast<std::ptrdiff_t>(i),
                         m_visual.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    long long x = 0;
    for (unsigned k : m_visual) {
        m_chunks[k].nX = x;
        x += m_chunks[k].nWidth;
    }
}

void CKivEditLayout::Clear() {
    m_pText = nullptr;
    m_nLength = 0;
    m_bShaped = false;
    m_nComplex = m_nExplicit = m_nBrackets = m_nSeparators = 0;
    m_chunks.clear();
    m_visual.clear();
    m_levels.clear();
    m_blocked.clear();
    m_nTrouble = UINT_MAX;
}

bool CKivEditLayout::Assign(const char16_t* pText, unsigned nLength, int nFontSize) {
    Clear();
    if (!pText) nLength = 0;
    m_pText = pText;
    m_nLength = nLength;
    m_nFontSize = nFontSize;
    const tag_Counts counts = Count(pText, nLength, 0, nLength);
    m_nComplex = counts.nComplex;
    m_nExplicit = counts.nExplicit;
    m_nBrackets = counts.nBrackets;
    m_nSeparators = counts.nSeparators;
    if (m_nComplex == 0) return false;
    m_bRtl = FirstStrongIsRtl(pText, nLength);
    try {
        if (!HoldFont() || !ResolveAll() || !SplitAll()) {
            m_chunks.clear();
            return false;
        }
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
    unsigned from = nLo > 0 ? nLo - 1 : 0;
    const tag_Counts gone = Count(pOld, nOld, from, std::min(nHi + 1, nOld));
    const tag_Counts come = Count(pNew, nNew, from, std::min(nLo + nCount + 1, nNew));
    unsigned complex = m_nComplex - gone.nComplex + come.nComplex;
    unsigned explicitControls = m_nExplicit - gone.nExplicit + come.nExplicit;
    unsigned brackets = m_nBrackets - gone.nBrackets + come.nBrackets;
    const unsigned oldSeparators = m_nSeparators;
    unsigned separators = m_nSeparators - gone.nSeparators + come.nSeparators;
    if (complex == 0) {
        // Drawn from the field's widths: only the counts are kept.
        Clear();
        m_pText = pNew;
        m_nLength = nNew;
        m_nExplicit = explicitControls;
        m_nBrackets = brackets;
        m_nSeparators = separators;
        return false;
    }
    if (!m_bShaped || FirstStrongIsRtl(pNew, nNew) != m_bRtl)
        return Assign(pNew, nNew, m_nFontSize);
    const long long delta = static_cast<long long>(nCount) - (nHi - nLo);
    const unsigned newEnd = nLo + nCount;  // the change's end in the new text
    try {
        // The places that separated in the old text; then the new text's.
        Spans oldBlocked = std::move(m_blocked);
        m_pText = pNew;
        m_nLength = nNew;
        m_nComplex = complex;
        m_nExplicit = explicitControls;
        m_nBrackets = brackets;
        m_nSeparators = separators;
        const unsigned oldTrouble = m_nTrouble;
        FindBlocked(m_blocked, m_nTrouble);
        // The stretch to resolve again: from a place before the change to one
        // after it, each separating in both texts (what lies beyond kept its
        // levels), the letters at both unchanged.
        auto bothSeparate = [&](unsigned i, unsigned old) {
            if (i == 0 || i >= nNew) return true;
            if (!Separates(i, m_blocked)) return false;
            if (old >= nOld) return true;
            auto it = std::upper_bound(
                oldBlocked.begin(), oldBlocked.end(), old,
                [](unsigned v, const std::pair<unsigned, unsigned>& s) { return v < s.first; });
            return it == oldBlocked.begin() || old >= std::prev(it)->second;
        };
        unsigned a = nLo >= 2 ? nLo - 2 : 0;
        while (a > 0 && !bothSeparate(a, a)) --a;
        unsigned b = std::min(nNew, newEnd + 1);
        while (b < nNew && !bothSeparate(b, static_cast<unsigned>(b - delta))) ++b;
        // Where the stretches do not hold (a paragraph separator ends every
        // embedding and bracket pair, and an isolate nested or left open
        // carries both ways), in either text, the whole line is resolved.
        if (WholeLine() || oldSeparators > 0 || oldTrouble != UINT_MAX) {
            a = 0;
            b = nNew;
        }
        std::vector<uint8_t> levels(b - a);
        if (!Resolve(a, b, levels.data())) {
            Clear();
            return false;
        }
        // The units whose text or level changed, in the new text's units.
        unsigned changedLo = nLo, changedHi = newEnd;
        for (unsigned i = a; i < nLo; ++i)
            if (levels[i - a] != m_levels[i]) {
                changedLo = i;
                break;
            }
        for (unsigned i = b; i-- > newEnd;)
            if (levels[i - a] != m_levels[static_cast<size_t>(i - delta)]) {
                changedHi = i + 1;
                break;
            }
        const int lowestOdd = LowestOdd(), lowest = LowestLevel();
        CountLevels(a, static_cast<unsigned>(b - delta), -1);
        m_levels.erase(m_levels.begin() + a,
                       m_levels.begin() + static_cast<std::ptrdiff_t>(b - delta));
        m_levels.insert(m_levels.begin() + a, levels.begin(), levels.end());
        CountLevels(a, b, 1);
        if (LowestOdd() != lowestOdd || LowestLevel() != lowest) {
            // Every chunk reverses down to the line's lowest odd level, and
            // is cut where the line's lowest level is on either side.
            if (!SplitAll()) {
                Clear();
                return false;
            }
            return m_bShaped;
        }
        // From the chunk holding the unit two before the change (a cut
        // depends on the units on either side of its space) to the first
        // chunk beginning two units or more after it, in the old text's units.
        size_t k0 = ChunkOf(changedLo >= 2 ? changedLo - 2 : 0), k1 = k0 + 1;
        const long long oldHi = changedHi - delta;
        while (k1 < m_chunks.size() && m_chunks[k1].nFirst < oldHi + 2) ++k1;
        // Widened to cuts that still part no run: the units between them
        // of the levels beside each cut or higher.
        auto cutLevel = [this](unsigned i) {
            return i == 0 || i >= m_nLength ? -1 : std::min(m_levels[i - 1], m_levels[i]) + 0;
        };
        auto lowIn = [this](unsigned from, unsigned to) {
            int low = INT_MAX;
            for (unsigned i = from; i < to; ++i) low = std::min(low, int{m_levels[i]});
            return low;
        };
        unsigned start = m_chunks[k0].nFirst;
        auto newEnd = [&] {
            return k1 < m_chunks.size() ? static_cast<unsigned>(m_chunks[k1].nFirst + delta) : nNew;
        };
        unsigned end = newEnd();
        int low = lowIn(start, end), level = std::max(cutLevel(start), cutLevel(end));
        while (low < level) {
            if (cutLevel(start) > low) {
                const unsigned was = start;
                start = m_chunks[--k0].nFirst;
                low = std::min(low, lowIn(start, was));
            } else {
                const unsigned was = end;
                ++k1;
                end = newEnd();
                low = std::min(low, lowIn(was, end));
            }
            level = std::max(cutLevel(start), cutLevel(end));
        }
        end = k1 < m_chunks.size() ? m_chunks[k1].nFirst : nOld;
        std::vector<tag_Chunk> chunks;
        if (!Split(start, static_cast<unsigned>(end + delta), std::max(level, LowestLevel()),
                   chunks)) {
            Clear();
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
        Clear();
    }
    return m_bShaped;
}

size_t CKivEditLayout::ChunkOf(unsigned nIndex) const {
    auto it = std::upper_bound(m_chunks.begin(), m_chunks.end(), nIndex,
                               [](unsigned i, const tag_Chunk& c) { return i < c.nFirst; });
    return it == m_chunks.begin() ? 0 : static_cast<size_t>(it - m_chunks.begin()) - 1;
}

uint32_t CKivEditLayout::CharOf(const tag_Chunk& c, unsigned nIndex) const {
    uint32_t n = 0;
    unsigned end = std::min(nIndex, c.nFirst + c.nUnits);
    for (unsigned i = c.nFirst; i < end; ++i)
        if (!(KivIsLowSurrogate(m_pText[i]) && i > c.nFirst && KivIsHighSurrogate(m_pText[i - 1])))
            ++n;
    return n;
}

unsigned CKivEditLayout::UnitOf(const tag_Chunk& c, uint32_t nChar) const {
    unsigned i = c.nFirst, end = c.nFirst + c.nUnits;
    for (; i < end && nChar > 0; --nChar)
        i += KivIsHighSurrogate(m_pText[i]) && i + 1 < end && KivIsLowSurrogate(m_pText[i + 1]) ? 2
                                                                                                : 1;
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
    // The chunk under x, found in their visual order.
    auto it = std::partition_point(m_visual.begin(), m_visual.end(),
                                   [this, x](unsigned k) { return m_chunks[k].nX <= x; });
    const tag_Chunk& c = m_chunks[it == m_visual.begin() ? m_visual.front() : *std::prev(it)];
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

void CKivEditLayout::Draw(IKivDC* pDC, int x, const tag_KivRect& rect, unsigned nColor) const {
    if (!m_bShaped || !pDC || !m_pFont || rect.w <= 0 || rect.h <= 0) return;
    // Ink may stand a little beyond a chunk's pen span (overhangs, marks).
    const long long slack = 2LL * m_nFontSize + 8;
    // The line centred in the rectangle as one text would be; the glyphs of
    // the chunks in view drawn into one picture as wide as the rectangle,
    // as the whole line's picture would show them there.
    const int top = rect.y + (rect.h - m_nHeight + 1) / 2;
    const SDL_Color color{
        static_cast<Uint8>(KivColorR(nColor)), static_cast<Uint8>(KivColorG(nColor)),
        static_cast<Uint8>(KivColorB(nColor)), static_cast<Uint8>(KivColorA(nColor))};
    const long long left = 0LL + rect.x - x, right = left + rect.w;  // in the line's pixels
    auto it = std::partition_point(m_visual.begin(), m_visual.end(), [&](unsigned k) {
        return m_chunks[k].nX + m_chunks[k].nWidth + slack <= left;
    });
    std::vector<const tag_SDLTextLayout*> layouts;
    std::vector<long long> xs;
    for (; it != m_visual.end() && m_chunks[*it].nX - slack < right; ++it) {
        layouts.push_back(&m_chunks[*it].layout);
        xs.push_back(m_chunks[*it].nX - left);
    }
    if (layouts.empty() || m_nHeight <= 0) return;
    SDL_Surface* picture = m_pFont->RenderLayouts(layouts.data(), xs.data(), layouts.size(), rect.w,
                                                  m_nHeight, m_nAscent, &color);
    if (!picture) return;
    const int t = std::max(top, rect.y), b = std::min(top + m_nHeight, rect.y + rect.h);
    if (t < b) {
        tag_KivRect src{0, t - top, rect.w, b - t};
        tag_KivRect dst{rect.x, t, rect.w, b - t};
        tag_Kiv_IMAGE image{picture->w, picture->h, 1, picture};
        pDC->DrawImage(&dst, &image, &src, 0);
    }
    SDL_FreeSurface(picture);
}
