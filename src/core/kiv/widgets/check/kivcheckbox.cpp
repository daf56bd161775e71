// Check box.
#include "kivcheckbox.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"
#include "kivteardown.h"

// Colours for a box that is not checked, in three rows of background, border and text with one
// entry per state. The constructor passes this table to ApplyDefaults.
tag_KivCONTROL_DEFAULTS IKivCheckBox::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF422929, 0xFF005298, 0xFF63424A, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};
// Colours for a checked box, in the same row order. The constructor copies every entry into the
// box's own checked arrays, so the SetDefault…Checked setters below change only boxes built after
// the call.
tag_KivCONTROL_DEFAULTS IKivCheckBox::s_defaultsChecked = {
    {0xFFFF8418, 0xFFFF8418, 0xFFFF8418, 0xFFFF8418},
    {0xFFFF8418, 0xFF005298, 0xFFFF8418, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};
// Wide-text mark shared by every box. OnDraw draws it for a checked box only when no system mark
// image is found. SetDefaultChecked and KivCheckBoxInvalidate release it with free.
char16_t* IKivCheckBox::s_szCheckedUnicode = nullptr;

// The name also becomes the box's first caption. A null name is what the group passes for its
// numbered boxes.
IKivCheckBox::IKivCheckBox(const char* pName) : IKivControl(pName, 3) {
    ApplyDefaults(s_defaults);
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) {
        m_clrBackgroundChecked[i] = s_defaultsChecked.clrBackground[i];
        m_clrBorderChecked[i] = s_defaultsChecked.clrBorder[i];
        m_clrTextChecked[i] = s_defaultsChecked.clrText[i];
    }
    // No redraw here, because the box has no window until Create runs.
    SetText(pName, false);
}

// Releases both caption buffers that KivReplaceText keeps filled through SetText.
IKivCheckBox::~IKivCheckBox() {
    free(m_szText);
    free(m_szTextW);
}

// When the parent has a parameter block, its border width and font size replace the box's current
// values. Otherwise the box keeps the values it already has.
int IKivCheckBox::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nWidthBorder = param->GetWidthBorder();
        m_nFontSize = param->GetFontSize();
    }
    // 0x2 is carried for callers that test it; the library reads it nowhere.
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               nFlags | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2, pRect);
}

// The box is redrawn only when KivReplaceText reports that the caption was replaced and the caller
// asked for a redraw.
void IKivCheckBox::SetText(const char* pText, bool bRedraw) {
    if (KivReplaceText(this, m_szText, m_szTextW, m_nTextLength, pText) && bRedraw) KivDraw();
}

// A number of 0 or more makes OnDraw show the number plus one in place of the caption or mark, so
// 0 is drawn as "1". A negative number brings the caption back. Passing the current value returns
// at once, with no lock taken and no redraw.
void IKivCheckBox::SetNumber(int nNumber, bool bRedraw) {
    if (nNumber == m_nNumber) return;
    {
        // The render thread reads the number as it draws.
        CKivRenderGuard guard(this);
        m_nNumber = nNumber;
    }
    if (bRedraw) KivDraw();
}

// Returns the requested state, not the previous one. Nothing happens when the state is unchanged,
// and no checked-changed event is sent here. Only a click sends one.
bool IKivCheckBox::SetChecked(bool bChecked, bool bRedraw) {
    if (bChecked != m_bChecked) {
        {
            // The render thread reads the mark as it draws.
            CKivRenderGuard guard(this);
            m_bChecked = bChecked;
        }
        if (bRedraw) KivDraw();
    }
    return bChecked;
}

// A state index that CheckStateIndex rejects leaves the table untouched and returns 0. Otherwise
// the result is whatever KivSetStateColor returns.
unsigned IKivCheckBox::SetColorBackgroundChecked(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivCheckBox::SetColorBackgroundChecked", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrBackgroundChecked, n, c, bRedraw);
}
unsigned IKivCheckBox::SetColorBorderChecked(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivCheckBox::SetColorBorderChecked", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrBorderChecked, n, c, bRedraw);
}
unsigned IKivCheckBox::SetColorTextChecked(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivCheckBox::SetColorTextChecked", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrTextChecked, n, c, bRedraw);
}
// An out-of-range state reads as colour 0 and is never used to index the array.
unsigned IKivCheckBox::GetColorBackgroundChecked(unsigned n) const {
    return CheckStateIndex(n, "IKivCheckBox::GetColorBackgroundChecked", __LINE__)
               ? m_clrBackgroundChecked[n]
               : 0;
}
unsigned IKivCheckBox::GetColorBorderChecked(unsigned n) const {
    return CheckStateIndex(n, "IKivCheckBox::GetColorBorderChecked", __LINE__)
               ? m_clrBorderChecked[n]
               : 0;
}
unsigned IKivCheckBox::GetColorTextChecked(unsigned n) const {
    return CheckStateIndex(n, "IKivCheckBox::GetColorTextChecked", __LINE__) ? m_clrTextChecked[n]
                                                                             : 0;
}

KIV_DEFAULT_COLOR_SETTERS(IKivCheckBox, s_defaults)

void IKivCheckBox::SetDefaultColorBackgroundChecked(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivCheckBox::SetDefaultColorBackgroundChecked", __LINE__))
        s_defaultsChecked.clrBackground[n] = c;
}
void IKivCheckBox::SetDefaultColorBorderChecked(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivCheckBox::SetDefaultColorBorderChecked", __LINE__))
        s_defaultsChecked.clrBorder[n] = c;
}
void IKivCheckBox::SetDefaultColorTextChecked(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivCheckBox::SetDefaultColorTextChecked", __LINE__))
        s_defaultsChecked.clrText[n] = c;
}

void IKivCheckBox::SetDefaultChecked(const char* pGlyph) {
    free(s_szCheckedUnicode);
    s_szCheckedUnicode = nullptr;
    unsigned length = 0;
    TextM2W(pGlyph, s_szCheckedUnicode, length);
}

void IKivCheckBox::KivCheckBoxInvalidate() {
    free(s_szCheckedUnicode);
    s_szCheckedUnicode = nullptr;
}

int KivTeardownCheckBox() {
    IKivCheckBox::KivCheckBoxInvalidate();
    return ZAN_OK;
}

// A click flips the mark, redraws, then reports m_nNumber cast to a pointer as the user data. The
// check-box group reads it back as the index of the clicked box.
bool IKivCheckBox::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    m_bChecked = !m_bChecked;
    KivDraw();
    OnEvent(m_pfnCheckedChanged, reinterpret_cast<void*>(static_cast<intptr_t>(m_nNumber)));
    return true;
}

// The checked flag picks the colour set, and the state index follows the order disabled, then
// selected, then normal. The content follows the order number, caption, system mark image, then
// the shared glyph. A disabled box asks for mark image 1 instead of 0.
void IKivCheckBox::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    const unsigned* back = m_bChecked ? m_clrBackgroundChecked : m_clrBackground;
    const unsigned* border = m_bChecked ? m_clrBorderChecked : m_clrBorder;
    const unsigned* text = m_bChecked ? m_clrTextChecked : m_clrText;
    unsigned index = ZANCONTROL_STATE_NORMAL;
    unsigned char markState = 0;
    if (!IsEnabled()) {
        index = ZANCONTROL_STATE_DISABLED;
        markState = 1;
    } else if (CheckState(KIVITEM_STATE_SELECTED)) {
        index = ZANCONTROL_STATE_SELECTED;
    }
    pDC->SetDrawColor(back[index]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(border[index]);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    // A plain-style box stops after its background and border, so it shows no number, caption or
    // mark.
    if (CheckStyle(KIVCHECKBOX_STYLE_PLAIN)) return;
    tag_KivRect c;
    GetClientRect(c);
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(text[index]);
    if (m_nNumber >= 0) {
        char number[16];
        // The sum is formed in long long so that an m_nNumber of INT_MAX still prints. A value of
        // 41 prints "42".
        std::snprintf(number, sizeof number, "%lld", static_cast<long long>(m_nNumber) + 1);
        pDC->DrawTextFit(number, &c, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    } else if (m_szTextW) {
        pDC->DrawTextFitW(m_szTextW, &c, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    } else if (m_bChecked) {
        IKivImage* store = GetImage();
        tag_Kiv_IMAGE* mark =
            store ? store->GetImageSystem(KIV_IMAGE_GROUP_BASE2, 0, markState) : nullptr;
        if (mark)
            pDC->DrawImage(&c, mark, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
        else if (s_szCheckedUnicode)
            pDC->DrawTextW(s_szCheckedUnicode, &c, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    }
}
