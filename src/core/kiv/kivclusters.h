// Grapheme clusters of a UTF-16 text (library-internal), the one rule the
// edit field's caret moves by and the drawing context shortens texts at: what
// a reader takes for one character, a letter with its combining marks, an
// emoji sequence joined by ZWJ or with its modifiers, a flag of two regional
// indicators, a Hangul syllable of jamo, an Indic conjunct of consonants
// joined by viramas, CR LF. The boundaries follow the extended grapheme
// cluster rules of Unicode's text segmentation (without the rare prepended
// marks), on HarfBuzz's character properties.
#pragma once

// Whether a cluster boundary stands before unit nIndex (0 and the length
// are boundaries; so is every index past the length).
bool KivIsClusterBoundary(const char16_t* pText, unsigned nLength, unsigned nIndex);
// The first boundary after nIndex (the length at most).
unsigned KivNextCluster(const char16_t* pText, unsigned nLength, unsigned nIndex);
// The last boundary before nIndex (0 at least).
unsigned KivPrevCluster(const char16_t* pText, unsigned nLength, unsigned nIndex);
// Whether the code point ending before unit nIndex is a combining mark that
// Backspace may take alone (not a variation selector or an emoji modifier,
// which go with their cluster).
bool KivIsMarkBefore(const char16_t* pText, unsigned nIndex);
