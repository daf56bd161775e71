// The widget kit (library-internal): what every Kiv widget repeats.
//
//   int IKivCheckBox::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
//                            tag_KivRect* pRect) {
//       if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
//       if (IKivParam* p = KivParentParam(pParent)) {   // before publishing
//           m_nFontSize = p->GetFontSize();
//           m_nWidthBorder = p->GetWidthBorder();
//       }
//       return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags, pRect);
//   }
//   void IKivCheckBox::SetText(const char* pText, bool bRedraw) {
//       if (KivReplaceText(this, m_szText, m_szTextW, m_nTextLength, pText) && bRedraw)
//           KivDraw();
//   }
//   void IKivCheckBox::OnDraw(IKivDC* pDC) {       // render thread
//       unsigned state = GetDrawState();
//       pDC->SetDrawColor(m_clrMark[state]);       // a tag_KivSTATE_COLORS
//   }
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "kivcontrol.h"
#include "kivlanguage.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "kivtick.h"
#include "zanstring.h"

// ---- Create prologue -------------------------------------------------------

// The checks of a child widget's Create: -1 (ZAN_ERR_FAIL) for null or a
// display index, -10 (ZAN_ERR_RANGE) for the page style; else 0.
inline int KivCreatePrologue(IKivItem* pParent, unsigned nStyle) {
    if (reinterpret_cast<uintptr_t>(pParent) <= 32) return ZAN_ERR_FAIL;
    if (nStyle & KIVSTYLE_PAGE) return ZAN_ERR_RANGE;
    return ZAN_OK;
}

// The layout metrics of the parent's screen, or null outside a screen. Read
// them into the widget before IKivControl::Create: from that call on the
// render thread may paint the widget, and a size set later would not be
// painted until something else asks for a repaint.
inline IKivParam* KivParentParam(IKivItem* pParent) {
    return reinterpret_cast<uintptr_t>(pParent) > 32 ? pParent->GetParam() : nullptr;
}

// ---- Heights that follow a text's size ------------------------------------

// The height a one-line control of the tier needs for a text at a font
// size: the tier's control height (nTierHeight, made for the tier's font
// nTierFont), taller by as much as the text's line at that size is taller
// than at the tier's font, so that the text keeps the room the tier leaves
// around it; never shorter than the tier's. Sizes up to the tier's measure
// nothing.
inline int KivTextRowHeight(int nTierHeight, unsigned nTierFont, unsigned nFontSize,
                            const char16_t* pText) {
    if (nFontSize <= nTierFont || !pText || !*pText) return nTierHeight;
    auto line = [pText](unsigned size) {
        int w = 0, h = 0;
        IKivItem::GetTextSize(static_cast<int>(size), pText, w, h);
        return h;
    };
    return std::max(nTierHeight, nTierHeight + line(nFontSize) - line(nTierFont));
}

// ---- Texts and images under the render lock --------------------------------

// Replaces rSlot with value under the render lock of pItem's screen and
// returns the old value, for the caller to free after the lock is left.
template <class T>
T KivSwapRendered(IKivItem* pItem, T& rSlot, T value) {
    CKivRenderGuard guard(pItem);
    std::swap(rSlot, value);
    return value;
}

// Replaces an owned text: "&KEY" goes through the language table; the new
// value is copied first, then swapped in under the render lock, then the
// old one freed, so pText may point into the current text. False (nothing
// done) when the text is unchanged. Null clears it.
inline bool KivReplaceText(IKivItem* pItem, char*& rText, const char* pText) {
    pText = IKivLanguage::KivGetParseString(pText);
    if (CZanString::IsEqual(rText, pText)) return false;
    char* copy = pText ? CZanString::Clone(pText, 0) : nullptr;
    std::free(KivSwapRendered(pItem, rText, copy));
    return true;
}

// The same for a text kept in both forms: the 8-bit (UTF-8) text as given
// and its UTF-16 form that the drawing uses, zero-terminated, with its
// length in units (all freed with free()). Without pTextW the UTF-16 form
// is converted from the 8-bit text.
inline bool KivReplaceText(IKivItem* pItem, char*& rText, char16_t*& rTextW, unsigned& rLength,
                           const char* pText) {
    pText = IKivLanguage::KivGetParseString(pText);
    if (CZanString::IsEqual(rText, pText)) return false;
    char* text = pText ? CZanString::Clone(pText, 0) : nullptr;
    char16_t* textW = nullptr;
    unsigned length = 0;
    IKivItem::TextM2W(text, textW, length);
    {
        CKivRenderGuard guard(pItem);
        std::swap(rText, text);
        std::swap(rTextW, textW);
        std::swap(rLength, length);
    }
    std::free(text);
    std::free(textW);
    return true;
}

// The same with the UTF-16 form given (its first nLength units; none when
// null or 0): it is taken as it stands, not converted.
inline bool KivReplaceText(IKivItem* pItem, char*& rText, char16_t*& rTextW, unsigned& rLength,
                           const char* pText, const char16_t* pTextW, unsigned nLength) {
    pText = IKivLanguage::KivGetParseString(pText);
    if (CZanString::IsEqual(rText, pText)) return false;
    char* text = pText ? CZanString::Clone(pText, 0) : nullptr;
    char16_t* textW = nullptr;
    unsigned length = 0;
    if (pTextW && nLength > 0) {
        textW = static_cast<char16_t*>(std::calloc(nLength + 1, sizeof(char16_t)));
        if (textW) {
            std::memcpy(textW, pTextW, nLength * sizeof(char16_t));
            length = nLength;
        }
    }
    {
        CKivRenderGuard guard(pItem);
        std::swap(rText, text);
        std::swap(rTextW, textW);
        std::swap(rLength, length);
    }
    std::free(text);
    std::free(textW);
    return true;
}

// A text a widget keeps whole, copied before its lock is taken; without
// memory for it, none rather than an exception out of the setter.
inline std::string KivWholeText(const char* pText) noexcept {
    try {
        return pText ? std::string(pText) : std::string();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// ---- Per-state colours and class defaults ------------------------------------

// Whether a state index fits the ZANCONTROL_STATE_ALL tables; a larger one
// is the caller's error, traced with the function's name.
inline bool KivCheckState(unsigned nState, const char* pFunc, int nLine) {
    if (nState < ZANCONTROL_STATE_ALL) return true;
    ZanPrintf(ZAN_TRACE_FORMAT, "nState < ZANCONTROL_STATE_ALL", pFunc, nLine);
    return false;
}

// A colour (0xAABBGGRR) per control state, for a widget's own tables beside
// the control's background, border and text colours (a mark, a thumb...).
struct tag_KivSTATE_COLORS {
    unsigned clr[ZANCONTROL_STATE_ALL] = {};
    unsigned operator[](unsigned nState) const {
        return nState < ZANCONTROL_STATE_ALL ? clr[nState] : 0;
    }
    // Stores a colour under the widget's render lock; false for a bad state
    // or an unchanged colour (then there is nothing to redraw).
    bool Set(IKivItem* pItem, unsigned nState, unsigned nColor, const char* pFunc) {
        if (!KivCheckState(nState, pFunc, __LINE__) || clr[nState] == nColor) return false;
        CKivRenderGuard guard(pItem);
        clr[nState] = nColor;
        return true;
    }
};

// Stores a colour of a widget's plain per-state table (nState checked by
// the caller) under its render lock, redraws when asked and it changed, and
// returns the colour.
inline unsigned KivSetStateColor(IKivControl* pControl, unsigned* pTable, unsigned nState,
                                 unsigned nColor, bool bRedraw) {
    CKivRenderGuard guard(pControl);
    if (pTable[nState] != nColor) {
        pTable[nState] = nColor;
        if (bRedraw) pControl->KivDraw();
    }
    return nColor;
}

// A class's defaults: the control's three colour tables plus what the
// widget adds (Extra, a plain struct). Its constructor copies them:
//   ApplyDefaults(s_defaults.control); m_clrMark = s_defaults.extra.clrMark;
template <class Extra>
struct tag_KivCLASS_DEFAULTS {
    tag_KivCONTROL_DEFAULTS control;
    Extra extra;
};

// The three static default-colour setters of a widget class with a
// tag_KivCONTROL_DEFAULTS (or a tag_KivCLASS_DEFAULTS's .control) named by
// the expression `defaults`:
//   KIV_DEFAULT_COLOR_SETTERS(IKivCheckBox, s_defaults.control)
#define KIV_DEFAULT_COLOR_SETTERS(Class, defaults)                                 \
    void Class::SetDefaultColorBackground(unsigned nState, unsigned nColor) {      \
        if (KivCheckState(nState, #Class "::SetDefaultColorBackground", __LINE__)) \
            defaults.clrBackground[nState] = nColor;                               \
    }                                                                              \
    void Class::SetDefaultColorBorder(unsigned nState, unsigned nColor) {          \
        if (KivCheckState(nState, #Class "::SetDefaultColorBorder", __LINE__))     \
            defaults.clrBorder[nState] = nColor;                                   \
    }                                                                              \
    void Class::SetDefaultColorText(unsigned nState, unsigned nColor) {            \
        if (KivCheckState(nState, #Class "::SetDefaultColorText", __LINE__))       \
            defaults.clrText[nState] = nColor;                                     \
    }

// ---- Axis labels -------------------------------------------------------------

// The least room between two neighbouring labels of an axis or a ruler.
inline int KivLabelGap(int nFontSize) {
    return std::max(nFontSize / 2, 4);
}

// Where a label is drawn along its axis: [left, right).
struct tag_KivSPAN {
    int left;
    int right;
};

// Labels that would touch are thinned: of nCount labels in order along the
// axis, every how many are shown (labels 0, n, 2n, ...): 1, 2, 4, ..., the
// least that keeps nGap pixels between each shown pair (the first alone
// when none does).
inline int KivLabelStride(const tag_KivSPAN* pSpans, int nCount, int nGap) {
    const auto apart = [&](int stride) {
        for (int i = stride; i < nCount; i += stride)
            if (int64_t{pSpans[i - stride].right} + nGap > pSpans[i].left) return false;
        return true;
    };
    int stride = 1;
    while (stride < nCount && !apart(stride)) stride *= 2;
    return stride;
}
