// The shaped line of an edit field.
#include "kiveditlayout.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "kivitem.h"
#include "sdlfont.h"

namespace {

bool IsPair(const char16_t* p, unsigned n, unsigned i) {
    return p[i] >= 0xD800 && p[i] <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 &&
           p[i + 1] <= 0xDFFF;
}

}  // namespace

bool CKivEditLayout::Update(const char16_t* pText, unsigned nLength, int nFontSize) {
    if (!pText) nLength = 0;
    if (nFontSize == m_nFontSize && m_text.size() == nLength &&
        std::equal(m_text.begin(), m_text.end(), pText))
        return m_bShaped;
    try {
        m_text.assign(pText ? pText : u"", nLength);
        m_nFontSize = nFontSize;
        m_bShaped = false;
        m_layout = tag_SDLTextLayout();
        m_unitOfChar.clear();
        m_charOfUnit.clear();
        char* utf8 = nullptr;
        IKivItem::TextW2M(m_text.c_str(), nLength, utf8);
        bool shaped = false;
        if (utf8 && ISDLFont::NeedsShaping(utf8)) {
            ISDLFont* font = nullptr;
            if (SDLFontAcquire(&font, nullptr, nFontSize) == ZAN_OK && font) {
                shaped = font->ShapeText(utf8, &m_layout) == ZAN_OK;
                font->Release();
            }
        }
        std::free(utf8);
        if (!shaped) return false;
        // A character of the layout is a code point: one unit or a pair.
        for (unsigned i = 0; i < nLength;) {
            unsigned c = static_cast<unsigned>(m_unitOfChar.size());
            m_unitOfChar.push_back(i);
            m_charOfUnit.push_back(c);
            if (IsPair(m_text.data(), nLength, i)) {
                m_charOfUnit.push_back(c);
                i += 2;
            } else {
                i += 1;
            }
        }
        m_unitOfChar.push_back(nLength);
        m_charOfUnit.push_back(static_cast<unsigned>(m_unitOfChar.size() - 1));
        m_bShaped = m_unitOfChar.size() == m_layout.nChars + 1;
    } catch (const std::bad_alloc&) {
        m_text.clear();
        m_bShaped = false;
    }
    return m_bShaped;
}

int CKivEditLayout::CaretOffset(unsigned nIndex) const {
    if (!m_bShaped) return 0;
    nIndex = std::min<unsigned>(nIndex, static_cast<unsigned>(m_text.size()));
    return m_layout.CaretX(m_charOfUnit[nIndex]) - m_layout.nOriginX;
}

unsigned CKivEditLayout::IndexAt(int x) const {
    if (!m_bShaped) return 0;
    uint32_t c = m_layout.HitTest(x + m_layout.nOriginX);
    return m_unitOfChar[std::min<size_t>(c, m_unitOfChar.size() - 1)];
}

std::vector<std::pair<int, int>> CKivEditLayout::Pieces(unsigned nFrom, unsigned nTo) const {
    if (!m_bShaped) return {};
    unsigned n = static_cast<unsigned>(m_text.size());
    nTo = std::min(nTo, n);
    nFrom = std::min(nFrom, nTo);
    std::vector<std::pair<int, int>> pieces =
        m_layout.Pieces(m_charOfUnit[nFrom], m_charOfUnit[nTo]);
    for (auto& p : pieces) {
        p.first -= m_layout.nOriginX;
        p.second -= m_layout.nOriginX;
    }
    return pieces;
}
