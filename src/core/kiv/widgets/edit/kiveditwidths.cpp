// The measured widths of an edit field's text.
#include "kiveditwidths.h"

#include <algorithm>
#include <new>

#include "kivitem.h"
#include "kivutf16.h"
#include "sdlfont.h"

namespace {}  // namespace

bool CKivEditWidths::SetFontSize(int nFontSize) {
    if (nFontSize == m_nFontSize) return false;
    m_nFontSize = nFontSize;
    m_cache.clear();
    return true;
}

int CKivEditWidths::Measure(const char16_t* pText, unsigned nLength, unsigned nIndex) {
    char16_t one[3] = {pText[nIndex], 0, 0};
    char32_t key = one[0];
    if (KivIsHighSurrogate(one[0]) && nIndex + 1 < nLength &&
        KivIsLowSurrogate(pText[nIndex + 1])) {
        one[1] = pText[nIndex + 1];
        key = 0x10000 + ((one[0] - 0xD800u) << 10) + (one[1] - 0xDC00u);
    } else if (KivIsLowSurrogate(one[0]) && nIndex > 0 && KivIsHighSurrogate(pText[nIndex - 1])) {
        return 0;  // the pair's width is on its first unit
    }
    auto found = m_cache.find(key);
    if (found != m_cache.end()) return found->second;
    if (!m_pHeld && SDLFontAcquire(&m_pHeld, nullptr, m_nFontSize) != ZAN_OK) m_pHeld = nullptr;
    int w = 0, h = 0;
    IKivItem::GetTextSize(m_nFontSize, one, w, h);
    try {
        m_cache.emplace(key, w);
    } catch (const std::bad_alloc&) {
        // Measured again next time.
    }
    return w;
}

void CKivEditWidths::EndPass() {
    if (m_pHeld) m_pHeld->Release();
    m_pHeld = nullptr;
}

void CKivEditWidths::Sum(unsigned nFrom) {
    for (size_t i = nFrom; i < m_widths.size(); ++i) m_sums[i + 1] = m_sums[i] + m_widths[i];
}

bool CKivEditWidths::Assign(const char16_t* pText, unsigned nLength) {
    try {
        // Room for some typing: the first edit of a long text would else
        // move both arrays at once.
        size_t room = (pText ? nLength : 0) + nLength / 8 + 64;
        m_widths.reserve(room);
        m_sums.reserve(room + 1);
        m_widths.resize(pText ? nLength : 0);
        m_sums.resize(m_widths.size() + 1);
        for (unsigned i = 0; i < m_widths.size(); ++i) m_widths[i] = Measure(pText, nLength, i);
        EndPass();
        Sum(0);
        return true;
    } catch (const std::bad_alloc&) {
        EndPass();
        Clear();
        return false;
    }
}

bool CKivEditWidths::Replace(unsigned nLo, unsigned nHi, unsigned nCount, const char16_t* pText,
                             unsigned nLength) {
    // Widths that do not match the old text are measured anew.
    if (nLo > nHi || nHi > m_widths.size() || m_widths.size() - (nHi - nLo) + nCount != nLength)
        return Assign(pText, nLength);
    try {
        // Both vectors get their new sizes first: a failure leaves them as they were.
        // Grown geometrically: an exact reserve would move both arrays on
        // every typed key.
        size_t size = m_widths.size() - (nHi - nLo) + nCount;
        if (size > m_widths.capacity()) m_widths.reserve(std::max(size, 2 * m_widths.capacity()));
        if (size + 1 > m_sums.capacity()) m_sums.reserve(std::max(size + 1, 2 * m_sums.capacity()));
        m_widths.erase(m_widths.begin() + nLo, m_widths.begin() + nHi);
        m_widths.insert(m_widths.begin() + nLo, nCount, 0);
        m_sums.resize(size + 1);
        unsigned from = nLo > 0 ? nLo - 1 : 0;
        unsigned to = std::min<size_t>(size, 0ULL + nLo + nCount + 1);
        for (unsigned i = from; i < to && i < nLength; ++i)
            m_widths[i] = Measure(pText, nLength, i);
        EndPass();
        Sum(from);
        return true;
    } catch (const std::bad_alloc&) {
        EndPass();
        return false;
    }
}

void CKivEditWidths::Clear() {
    m_widths.clear();
    m_sums.assign(1, 0);
}

unsigned CKivEditWidths::IndexAt(long long x) const {
    // The first running sum beyond x closes the unit under x.
    auto it = std::upper_bound(m_sums.begin() + 1, m_sums.end(), x);
    return static_cast<unsigned>(it - (m_sums.begin() + 1));
}
