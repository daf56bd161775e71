// Label and tip.
#include "kivstatic.h"

#include <cstdlib>
#include <cstring>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// Per-state label colors, handed to ApplyDefaults by the IKivStatic constructor.
tag_KivCONTROL_DEFAULTS IKivStatic::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF005298, 0xFF005298, 0xFF005298, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};

tag_KivCONTROL_DEFAULTS IKivStaticTip::s_defaultsTip = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF005298, 0xFF005298, 0xFF005298, 0xFF005298},
    {0xFFC8C8C8, 0xFFC8C8C8, 0xFF8C8C8C, 0xFFC8C8C8},
};

// The first text is the name looked up through IKivLanguage::KivGetParseString and cloned. TextM2W
// then makes its UTF-16 copy and length.
IKivStatic::IKivStatic(const char* pName) : IKivControl(pName, 4) {
    ApplyDefaults(s_defaults);
    m_szText = CZanString::Clone(IKivLanguage::KivGetParseString(pName), 0);
    TextM2W(m_szText, m_szTextW, m_nTextLength);
}

IKivStatic::~IKivStatic() {
    free(m_szText);
    free(m_szTextW);
}

// Shared by both Create paths, and only runs on a closed control. Border width, line interval and
// a scaled font size come from the parent's parameters when it has them. The focus and select
// flags are always cleared.
int IKivStatic::CreateStatic(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                             tag_KivRect* pRect, unsigned nFontNumerator,
                             unsigned nFontDenominator) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (!IsClosed()) return ZAN_ERR_STATE;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nWidthBorder = param->GetWidthBorder();
        // Multiplied before dividing, in integers: the tip's 4/5 turns a parent font of 18 into 14
        // (72 / 5).
        m_nFontSize = param->GetFontSize() * nFontNumerator / nFontDenominator;
        m_nIntervalLine = param->GetIntervalLine();
    }
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               (nFlags | 0x6) & ~(KIVFLAG_FOCUS | KIVFLAG_SELECT), pRect);
}

int IKivStatic::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    return CreateStatic(pParent, nStyle, nFlags, pRect, 1, 1);
}

void IKivStatic::SetText(const char* pText, bool bRedraw) {
    // Redraws only when KivReplaceText returns true and bRedraw is set.
    if (KivReplaceText(this, m_szText, m_szTextW, m_nTextLength, pText) && bRedraw) KivDraw();
}

// The label's UTF-16 form takes the text as it stands: no language lookup,
// unlike the kit's replacement.
void IKivStatic::SetText(const char* pText, const char16_t* pTextW, unsigned nLength,
                         bool bRedraw) {
    // Compared on the 8-bit text only: the same pText with a different pTextW changes nothing.
    if (CZanString::IsEqual(m_szText, pText)) return;
    char* text = CZanString::Clone(pText, 0);
    char16_t* textW = nullptr;
    unsigned length = 0;
    // Without a UTF-16 text, or if calloc fails, the label gets a null UTF-16 text and length 0,
    // and OnDraw then draws no text. The extra zeroed element ends the copy.
    if (pTextW && nLength > 0) {
        textW = static_cast<char16_t*>(calloc(nLength + 1, sizeof(char16_t)));
        if (textW) {
            std::memcpy(textW, pTextW, nLength * sizeof(char16_t));
            length = nLength;
        }
    }
    {
        // The copies were made before the lock, so pText may point into the current text. The old
        // buffers come back through the swaps and are freed after the lock is released.
        CKivRenderGuard guard(this);
        std::swap(m_szText, text);
        std::swap(m_szTextW, textW);
        std::swap(m_nTextLength, length);
    }
    free(text);
    free(textW);
    if (bRedraw) KivDraw();
}

// Always returns nAlign. The redraw happens only when the value changed.
unsigned IKivStatic::SetAlignText(unsigned nAlign, bool bRedraw) {
    if (nAlign != m_nAlignText) {
        m_nAlignText = nAlign;
        if (bRedraw) KivDraw();
    }
    return nAlign;
}

unsigned IKivStatic::SetIntervalLine(unsigned nSpacing, bool bRedraw) {
    if (nSpacing != m_nIntervalLine) {
        m_nIntervalLine = nSpacing;
        if (bRedraw) KivDraw();
    }
    return nSpacing;
}

// Only the pointer is stored, and nothing here releases the previous image. Scaling is reset to
// off.
void IKivStatic::SetImage(tag_Kiv_IMAGE* pImage, bool bRedraw) {
    if (pImage == m_pImage) return;
    {
        CKivRenderGuard guard(this);
        m_pImage = pImage;
        m_bImageScaled = false;
    }
    if (bRedraw) KivDraw();
}

void IKivStatic::SetImageEx(tag_Kiv_IMAGE* pImage, bool bScaled, bool bRedraw) {
    // Passing the current image returns early, even with a different bScaled.
    if (pImage == m_pImage) return;
    {
        CKivRenderGuard guard(this);
        m_pImage = pImage;
        m_bImageScaled = bScaled;
    }
    if (bRedraw) KivDraw();
}

KIV_DEFAULT_COLOR_SETTERS(IKivStatic, s_defaults)

void IKivStatic::OnDraw(IKivDC* pDC) {
    // With the image style and an image set, the image fills the whole rect and the border and
    // text are skipped. The image style without an image falls through to them.
    if (!pDC) return;
    // A label has no hover or focus look.
    unsigned state = IsEnabled() ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    tag_KivRect all{0, 0, m_rect.w, m_rect.h};
    pDC->SetDrawColor(m_clrBackground[state]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    if (CheckStyle(KIVSTATIC_STYLE_IMAGE) && m_pImage) {
        if (m_bImageScaled)
            pDC->DrawImageScaled(&all, m_pImage, nullptr);
        else
            pDC->DrawImage(&all, m_pImage, nullptr, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
        return;
    }
    if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(m_clrBorder[state]);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    if (!m_szTextW) return;
    tag_KivRect client;
    GetClientRect(client);
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(m_clrText[state]);
    // Multiline text uses its length, the NOSPLIT flag and the line interval. A single line is
    // fitted into the client rect.
    if (CheckStyle(KIVSTATIC_STYLE_MULTILINE))
        pDC->DrawTextLines(m_szTextW, m_nTextLength, &client, m_nAlignText,
                           CheckFlags(KIVSTATIC_FLAG_NOSPLIT), static_cast<int>(m_nIntervalLine));
    else
        pDC->DrawTextFitW(m_szTextW, &client, m_nAlignText);
}

IKivStaticTip::IKivStaticTip(const char* pName) : IKivStatic(pName) {
    // The label constructor has already applied the label defaults; the tip defaults follow.
    m_nAlignText = KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER;
    ApplyDefaults(s_defaultsTip);
}

IKivStaticTip::~IKivStaticTip() = default;

int IKivStaticTip::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    // A tip always gets a border and a font at 4/5 of the parent's.
    return CreateStatic(pParent, nStyle | KIVSTYLE_BORDER, nFlags, pRect, 4, 5);
}

void IKivStaticTip::Active() {
    if (IsClosed()) return;
    GetScreen()->ActiveItem(this, nullptr);
}

void IKivStaticTip::SetDefaultColorBackgroundTip(unsigned nState, unsigned nColor) {
    // Changes the class table read by tips constructed later.
    if (KivCheckState(nState, "IKivStaticTip::SetDefaultColorBackgroundTip", __LINE__))
        s_defaultsTip.clrBackground[nState] = nColor;
}

void IKivStaticTip::SetDefaultColorBorderTip(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivStaticTip::SetDefaultColorBorderTip", __LINE__))
        s_defaultsTip.clrBorder[nState] = nColor;
}

void IKivStaticTip::SetDefaultColorTextTip(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivStaticTip::SetDefaultColorTextTip", __LINE__))
        s_defaultsTip.clrText[nState] = nColor;
}
