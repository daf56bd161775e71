// The measured widths of an edit field's text (library-internal): one width
// a UTF-16 unit, a surrogate pair's whole width on its first unit and 0 on
// its second, with running sums so that the width of a range and a hit test
// cost a lookup whatever the length, and an edit one pass over the units
// after it. Each character is measured once per font size (a small cache).
// Threads: changed on the event-loop thread under the field's render lock,
// read by the render thread under the same lock.
#pragma once

#include <unordered_map>
#include <vector>

class ISDLFont;

class CKivEditWidths {
public:
    // A new size empties the cache (true); the widths are then to be
    // measured anew.
    bool SetFontSize(int nFontSize);
    // The size the widths were measured at (0 before the first).
    int GetFontSize() const { return m_nFontSize; }
    // Measures the whole text anew; false (widths emptied) when memory ran out.
    bool Assign(const char16_t* pText, unsigned nLength);
    // Units lo..hi-1 of the old text became nCount units at lo of the new
    // text pText (nLength units in all); the units beside the change are
    // measured again, as a pair may have formed or parted there. False,
    // nothing changed, when memory ran out.
    bool Replace(unsigned nLo, unsigned nHi, unsigned nCount, const char16_t* pText,
                 unsigned nLength);
    void Clear();
    unsigned GetCount() const { return static_cast<unsigned>(m_widths.size()); }
    int GetAt(unsigned nIndex) const { return m_widths[nIndex]; }
    // Width of units from..to-1 (both within the count).
    long long Width(unsigned nFrom, unsigned nTo) const { return m_sums[nTo] - m_sums[nFrom]; }
    // The first unit whose right edge lies beyond x; the count when none.
    unsigned IndexAt(long long x) const;

private:
    int Measure(const char16_t* pText, unsigned nLength, unsigned nIndex);
    // Drops the font a pass held for its measurements.
    void EndPass();
    void Sum(unsigned nFrom);

    int m_nFontSize = 0;
    std::vector<int> m_widths;
    std::vector<long long> m_sums{0};  // m_sums[i]: width of units 0..i-1
    std::unordered_map<char32_t, int> m_cache;
    // Held from a pass's first measurement to its end: a font nobody else
    // holds would be opened again for every character measured.
    ISDLFont* m_pHeld = nullptr;
};
