// Grapheme clusters of a UTF-16 text.
#include "kivclusters.h"
#include "kivutf16.h"

#include <hb.h>

#include <cstddef>
#include <cstdint>

namespace {

// The break classes the boundary rules compare: CR and LF pair up, Control breaks on both sides,
// Extend, ZWJ and SpacingMark join what precedes, L, V, T, LV and LVT build Hangul syllables, RI
// pairs into flags, and Pict begins emoji sequences.
enum class EBreak { Other, CR, LF, Control, Extend, ZWJ, SpacingMark, L, V, T, LV, LVT, RI, Pict };

// The unit where the code point ending before unit i starts.
unsigned StartBefore(const char16_t* p, unsigned i) {
    // Steps back two units only over a well-formed pair, so a lone surrogate counts as a unit of
    // its own; every caller passes i of at least 1.
    return i >= 2 && KivIsLowSurrogate(p[i - 1]) && KivIsHighSurrogate(p[i - 2]) ? i - 2 : i - 1;
}

// Both ends are inclusive.
bool In(uint32_t c, uint32_t lo, uint32_t hi) {
    return c >= lo && c <= hi;
}

// Scans inclusive pairs linearly; N is deduced from the table, so a table can grow without
// touching its callers.
template <size_t N>
bool InRanges(uint32_t c, const uint32_t (&ranges)[N][2]) {
    for (const auto& r : ranges)
        if (In(c, r[0], r[1])) return true;
    return false;
}

// Extended pictographic characters: the emoji blocks and the older symbols
// that emoji sequences start from.
bool IsPictographic(uint32_t c) {
    // In the supplementary planes, regional indicators and skin-tone modifiers are excluded
    // because BreakOf gives them RI and Extend; any other code point up to 0x1FAFF, or in
    // 0x1FC00..0x1FFFD, counts, so 0x1F600 gives true.
    if (c >= 0x1F000) {
        if (In(c, 0x1F1E6, 0x1F1FF) || In(c, 0x1F3FB, 0x1F3FF)) return false;
        return c <= 0x1FAFF || In(c, 0x1FC00, 0x1FFFD);
    }
    // Below 0x1F000 only this table of single points and runs counts.
    static const uint32_t ranges[][2] = {
        {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
        {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x231A, 0x231B}, {0x2328, 0x2328},
        {0x2388, 0x2388}, {0x23CF, 0x23CF}, {0x23E9, 0x23F3}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2},
        {0x25AA, 0x25AB}, {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FE}, {0x2600, 0x27BF},
        {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55},
        {0x3030, 0x3030}, {0x303D, 0x303D}, {0x3297, 0x3297}, {0x3299, 0x3299},
    };
    return InRanges(c, ranges);
}

EBreak BreakOf(uint32_t c) {
    // These fixed classes are checked before the general category, so ZWNJ, the modifiers and the
    // tag characters extend whatever HarfBuzz says of them.
    if (c == 0x0D) return EBreak::CR;
    if (c == 0x0A) return EBreak::LF;
    if (c == 0x200D) return EBreak::ZWJ;
    if (c == 0x200C || In(c, 0x1F3FB, 0x1F3FF) || In(c, 0xE0020, 0xE007F)) return EBreak::Extend;
    if (In(c, 0x1F1E6, 0x1F1FF)) return EBreak::RI;
    if (In(c, 0x1100, 0x115F) || In(c, 0xA960, 0xA97C)) return EBreak::L;
    if (In(c, 0x1160, 0x11A7) || In(c, 0xD7B0, 0xD7C6)) return EBreak::V;
    if (In(c, 0x11A8, 0x11FF) || In(c, 0xD7CB, 0xD7FB)) return EBreak::T;
    // Precomposed syllables come in groups of 28 from 0xAC00, and the first of each has no final
    // jamo: 0xAC00 (offset 0) is LV, while 0xAC01 (offset 1) is LVT.
    if (In(c, 0xAC00, 0xD7A3)) return (c - 0xAC00) % 28 == 0 ? EBreak::LV : EBreak::LVT;
    if (IsPictographic(c)) return EBreak::Pict;
    // Everything left is classed by its general category from HarfBuzz's default Unicode
    // functions.
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
        case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
        case HB_UNICODE_GENERAL_CATEGORY_SURROGATE:  // half a pair
        case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
        case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
            return EBreak::Control;
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return EBreak::Extend;
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
            return EBreak::SpacingMark;
        default:
            // Half-width sound marks extend; Thai and Lao SARA AM are spacing.
            if (c == 0xFF9E || c == 0xFF9F) return EBreak::Extend;
            if (c == 0x0E33 || c == 0x0EB3) return EBreak::SpacingMark;
            return EBreak::Other;
    }
}

// Where a letter stands in an Indic conjunct, for the six scripts whose
// virama joins the consonants around it into one cluster: Devanagari,
// Bengali, Gujarati, Oriya, Telugu and Malayalam.
enum class EConjunct { None, Consonant, Linker, Extend };

bool IsConjunctConsonant(uint32_t c) {
    // No consonant of the six scripts lies outside this span, so most text never reaches the
    // table.
    if (c < 0x0915 || c > 0x0D3A) return false;
    // The letters Unicode gives Indic_Conjunct_Break=Consonant, by script:
    // Devanagari, Bengali, Gujarati, Oriya, Telugu, Malayalam.
    static const uint32_t ranges[][2] = {
        {0x0915, 0x0939}, {0x0958, 0x095F}, {0x0978, 0x097F}, {0x0995, 0x09A8}, {0x09AA, 0x09B0},
        {0x09B2, 0x09B2}, {0x09B6, 0x09B9}, {0x09DC, 0x09DD}, {0x09DF, 0x09DF}, {0x09F0, 0x09F1},
        {0x0A95, 0x0AA8}, {0x0AAA, 0x0AB0}, {0x0AB2, 0x0AB3}, {0x0AB5, 0x0AB9}, {0x0AF9, 0x0AF9},
        {0x0B15, 0x0B28}, {0x0B2A, 0x0B30}, {0x0B32, 0x0B33}, {0x0B35, 0x0B39}, {0x0B5C, 0x0B5D},
        {0x0B5F, 0x0B5F}, {0x0B71, 0x0B71}, {0x0C15, 0x0C28}, {0x0C2A, 0x0C39}, {0x0C58, 0x0C5A},
        {0x0D15, 0x0D3A},
    };
    return InRanges(c, ranges);
}

EConjunct ConjunctOf(uint32_t c) {
    // The viramas and the exceptions are matched before the consonant table and the BreakOf
    // fallback, so their class here overrides both.
    switch (c) {
        case 0x094D:
        case 0x09CD:
        case 0x0ACD:
        case 0x0B4D:
        case 0x0C4D:
        case 0x0D4D:
            return EConjunct::Linker;  // the six viramas
        // Listed here because BreakOf classes 0x200C as Extend, which would otherwise let it sit
        // inside a link.
        case 0x200C:
            return EConjunct::None;  // a non-joiner asks for the virama to show
        case 0x09BE:
        case 0x09D7:
        case 0x0B3E:
        case 0x0B57:
        case 0x0D3E:
        case 0x0D57:
            return EConjunct::Extend;  // spacing, yet grapheme extenders
        default:
            break;
    }
    if (IsConjunctConsonant(c)) return EConjunct::Consonant;
    const EBreak b = BreakOf(c);
    // Other marks and ZWJ may sit inside a link; anything else ends it.
    return b == EBreak::Extend || b == EBreak::ZWJ ? EConjunct::Extend : EConjunct::None;
}

// Whether the code point starting at unit `at` ends a consonant, then marks
// and at least one virama: the run a following consonant joins.
bool EndsConjunctLink(const char16_t* p, unsigned n, unsigned at) {
    // Walks backward one code point at a time: a virama sets `linked`, an extender is passed over,
    // the first consonant answers with `linked`, and anything else answers false. For 0x0915
    // 0x094D 0x0937, a call from the virama sets `linked`, steps back to 0x0915 and returns true.
    bool linked = false;
    for (;;) {
        switch (ConjunctOf(KivCodeAt(p, n, at))) {
            case EConjunct::Consonant:
                return linked;
            case EConjunct::Linker:
                linked = true;
                break;
            case EConjunct::Extend:
                break;
            case EConjunct::None:
                return false;
        }
        // Reaching the start of the text without meeting a consonant means there is no link.
        if (at == 0) return false;
        at = StartBefore(p, at);
    }
}

}  // namespace

bool KivIsClusterBoundary(const char16_t* p, unsigned n, unsigned i) {
    // A null text, index 0 and any index at or past the length are all boundaries, which lets the
    // cluster walkers stop there.
    if (!p || i == 0 || i >= n) return true;
    // A boundary never splits a surrogate pair.
    if (KivIsLowSurrogate(p[i]) && KivIsHighSurrogate(p[i - 1])) return false;  // inside a pair
    unsigned at = StartBefore(p, i);
    // `at` is where the code point before the index starts; the two classes are compared by the
    // rules below, and the first rule that matches decides.
    EBreak before = BreakOf(KivCodeAt(p, n, at)), after = BreakOf(KivCodeAt(p, n, i));
    if (before == EBreak::CR && after == EBreak::LF) return false;
    if (before == EBreak::CR || before == EBreak::LF || before == EBreak::Control) return true;
    if (after == EBreak::CR || after == EBreak::LF || after == EBreak::Control) return true;
    // Hangul: L joins L, V, LV and LVT; LV and V join V and T; LVT and T join T.
    if (before == EBreak::L &&
        (after == EBreak::L || after == EBreak::V || after == EBreak::LV || after == EBreak::LVT))
        return false;
    if ((before == EBreak::LV || before == EBreak::V) && (after == EBreak::V || after == EBreak::T))
        return false;
    if ((before == EBreak::LVT || before == EBreak::T) && after == EBreak::T) return false;
    // Marks and joiners attach to whatever precedes them, before the emoji and flag rules are
    // tried.
    if (after == EBreak::Extend || after == EBreak::ZWJ || after == EBreak::SpacingMark)
        return false;
    // A consonant joins the cluster when what ends before it is a consonant, then marks and at
    // least one virama.
    if (after == EBreak::Other && IsConjunctConsonant(KivCodeAt(p, n, i)) &&
        EndsConjunctLink(p, n, at))
        return false;
    // ZWJ followed by a pictograph joins only when the ZWJ follows a pictograph and its extenders:
    // man ZWJ woman stays one cluster, but "a" ZWJ woman breaks.
    if (before == EBreak::ZWJ && after == EBreak::Pict) {
        // A pictograph, its extenders, then the joiner.
        while (at > 0) {
            at = StartBefore(p, at);
            EBreak b = BreakOf(KivCodeAt(p, n, at));
            if (b == EBreak::Pict) return false;
            if (b != EBreak::Extend) break;
        }
        return true;
    }
    // For indicators A B C D, the boundary before C counts B and A, giving 2, which is even, so it
    // breaks; before B the count is 1, so A and B join.
    if (before == EBreak::RI && after == EBreak::RI) {
        // Flags pair the indicators from the start of their run.
        unsigned count = 1;
        while (at > 0) {
            at = StartBefore(p, at);
            if (BreakOf(KivCodeAt(p, n, at)) != EBreak::RI) break;
            ++count;
        }
        return count % 2 == 0;
    }
    // Every pair not matched above breaks, such as two plain letters.
    return true;
}

unsigned KivNextCluster(const char16_t* p, unsigned n, unsigned i) {
    // Returns n for a null text or an index at or past the end; otherwise the result is always
    // greater than i.
    if (!p || i >= n) return n;
    do {
        // Moves one code point at a time (two units only for a well-formed pair) until the rules
        // report a boundary.
        i += KivIsHighSurrogate(p[i]) && i + 1 < n && KivIsLowSurrogate(p[i + 1]) ? 2 : 1;
    } while (i < n && !KivIsClusterBoundary(p, n, i));
    return i;
}

unsigned KivPrevCluster(const char16_t* p, unsigned n, unsigned i) {
    // An index past the end is clamped to the length, then the walk steps back code point by code
    // point.
    if (!p || i == 0) return 0;
    if (i > n) i = n;
    do {
        i = StartBefore(p, i);
    } while (i > 0 && !KivIsClusterBoundary(p, n, i));
    return i;
}

bool KivIsMarkBefore(const char16_t* p, unsigned i) {
    // Only the units before the index are read, so the index itself is passed to KivCodeAt as the
    // length.
    if (!p || i == 0) return false;
    unsigned at = StartBefore(p, i);
    uint32_t c = KivCodeAt(p, i, at);
    // Variation selectors are nonspacing marks to HarfBuzz, so they are excluded here and
    // Backspace takes them with their base; emoji modifiers are not marks and fall through to
    // false.
    if (In(c, 0xFE00, 0xFE0F) || In(c, 0xE0100, 0xE01EF)) return false;  // variation selectors
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}
