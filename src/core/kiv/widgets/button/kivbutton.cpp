// Push button.
#include "kivbutton.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// Shared defaults, one row of four per-state colours for each colour table; ApplyDefaults hands
// them to every new button.
tag_KivCONTROL_DEFAULTS IKivButton::s_defaults = {
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C, 0xFF1E1E1E},
};

// The caption is looked up from the button's name through IKivLanguage. It is kept both as a copy
// and as a wide string with its length, which the drawing code uses.
IKivButton::IKivButton(const char* pName, int nButtonID)
    : IKivControl(pName, 5), m_nButtonID(nButtonID) {
    ApplyDefaults(s_defaults);
    m_szText = CZanString::Clone(IKivLanguage::KivGetParseString(pName), 0);
    TextM2W(m_szText, m_szTextW, m_nTextLength);
}

// The button owns these three strings and releases them with free.
IKivButton::~IKivButton() {
    free(m_szText);
    free(m_szTextW);
    free(m_szTip);
}

// A failing prologue ends creation with its code. Font size and border width come from the
// parent's parameters when it has them, and every button is forced to be a selectable, unmovable
// child.
int IKivButton::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* param = KivParentParam(pParent)) {
        m_nFontSize = param->GetFontSize();
        m_nWidthBorder = param->GetWidthBorder();
    }
    // 0x2 is carried for callers that test it; the library reads it nowhere.
    return IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                               nFlags | KIVFLAG_SELECT | KIVFLAG_NOMOVE | 0x2, pRect);
}

void IKivButton::SetText(const char* pText, bool bRedraw) {
    // Redraws only when KivReplaceText reports a change and the caller asked for a redraw.
    if (KivReplaceText(this, m_szText, m_szTextW, m_nTextLength, pText) && bRedraw) KivDraw();
}

void IKivButton::SetText(const char* pText, const char16_t* pTextW, unsigned nLength,
                         bool bRedraw) {
    if (KivReplaceText(this, m_szText, m_szTextW, m_nTextLength, pText, pTextW, nLength) && bRedraw)
        KivDraw();
}

void IKivButton::SetTip(const char* pTip) {
    KivReplaceText(this, m_szTip, pTip);
}

unsigned IKivButton::SetAlignText(unsigned nAlign, bool bRedraw) {
    // Setters of this kind return the requested value and redraw only when it differs from the
    // current one.
    if (nAlign != m_nAlignText) {
        m_nAlignText = nAlign;
        if (bRedraw) KivDraw();
    }
    return nAlign;
}

unsigned IKivButton::SetFlagIcon(unsigned nPlacement, bool bRedraw) {
    if (nPlacement != m_nFlagIcon) {
        m_nFlagIcon = nPlacement;
        if (bRedraw) KivDraw();
    }
    return nPlacement;
}

unsigned IKivButton::SetInterval(unsigned nSpacing, bool bRedraw) {
    if (nSpacing != m_nInterval) {
        m_nInterval = nSpacing;
        if (bRedraw) KivDraw();
    }
    return nSpacing;
}

void IKivButton::SetImageBackground(tag_Kiv_IMAGE* pImage, bool bRedraw) {
    // Setting the same image again returns at once without a redraw.
    if (pImage == m_pImageBackground) return;
    KivSwapRendered(this, m_pImageBackground, pImage);
    if (bRedraw) KivDraw();
}

void IKivButton::SetImageIcon(tag_Kiv_IMAGE* pImage, unsigned nState, bool bRedraw) {
    // A state that KivCheckState rejects leaves the icons as they are.
    if (!KivCheckState(nState, "IKivButton::SetImageIcon", __LINE__) ||
        pImage == m_pImageIcon[nState])
        return;
    KivSwapRendered(this, m_pImageIcon[nState], pImage);
    if (bRedraw) KivDraw();
}

KIV_DEFAULT_COLOR_SETTERS(IKivButton, s_defaults)

void IKivButton::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    unsigned state = GetDrawState();
    pDC->SetDrawColor(m_clrBackground[state]);
    pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    tag_KivRect all{0, 0, m_rect.w, m_rect.h};
    // A background image replaces the border: the border is drawn only when there is no image, the
    // border style is set and the width is positive.
    if (m_pImageBackground) {
        pDC->DrawImageStretch(&all, m_pImageBackground);
    } else if (CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) {
        pDC->SetDrawColor(m_clrBorder[state]);
        pDC->DrawRectEx(0, 0, m_rect.w, m_rect.h, static_cast<int>(m_nWidthBorder));
    }
    tag_KivRect client;
    GetClientRect(client);
    DrawIconAndCaption(pDC, client, m_pImageIcon[state], m_clrText[state]);
}

void IKivButton::DrawIconAndCaption(IKivDC* pDC, const tag_KivRect& client, tag_Kiv_IMAGE* pIcon,
                                    unsigned nTextColor) {
    tag_KivRect c = client;
    // There are four cases: nothing, icon only, caption only, or both laid out together according
    // to m_nFlagIcon.
    if (!m_szTextW && !pIcon) return;
    if (!m_szTextW) {
        pDC->DrawImage(&c, pIcon, nullptr, m_nAlignText);
        return;
    }
    if (!pIcon) {
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetTextColor(nTextColor);
        pDC->DrawTextFitW(m_szTextW, &c, m_nAlignText);
        return;
    }
    // When both are present, a placement beyond the bottom one draws neither icon nor caption.
    if (m_nFlagIcon > KIVBUTTON_ICON_BOTTOM) return;
    int tw = 0, th = 0;
    GetTextSize(static_cast<int>(m_nFontSize), m_szTextW, tw, th);
    int iw = pIcon->nWidth, ih = pIcon->nHeight, g = static_cast<int>(m_nInterval);
    tag_KivRect icon, text;
    unsigned iconFlags, textFlags;
    if (m_nFlagIcon == KIVBUTTON_ICON_LEFT || m_nFlagIcon == KIVBUTTON_ICON_RIGHT) {
        // Side by side, the group's width is caption plus interval plus icon. With a 100-wide
        // client, caption 40, interval 4 and icon 16, w is 60. Centring puts x0 20 pixels in, with
        // the icon at x0 and the caption at x0 + 20.
        int w = tw + g + iw, h = std::max(th, ih);
        int y0 = c.y + (c.h - h) / 2, x0 = c.x;
        iconFlags = textFlags = KIV_ALIGN_VCENTER;
        bool iconFirst = m_nFlagIcon == KIVBUTTON_ICON_LEFT;
        if (m_nAlignText & KIV_ALIGN_HCENTER) {
            x0 = c.x + (c.w - w) / 2;
            (iconFirst ? iconFlags : textFlags) |= KIV_ALIGN_RIGHT;
        } else if (m_nAlignText & KIV_ALIGN_RIGHT) {
            x0 = c.x + c.w - w;
            iconFlags |= KIV_ALIGN_RIGHT;
            textFlags |= KIV_ALIGN_RIGHT;
        }
        icon = {iconFirst ? x0 : x0 + tw + g, y0, iw, h};
        text = {iconFirst ? x0 + iw + g : x0, y0, tw, h};
    } else {
        int w = std::max(tw, iw), h = th + g + ih;
        int x0 = c.x + (c.w - w) / 2, y0 = c.y;
        iconFlags = textFlags = KIV_ALIGN_HCENTER;
        bool iconFirst = m_nFlagIcon == KIVBUTTON_ICON_TOP;
        if (m_nAlignText & KIV_ALIGN_VCENTER) {
            y0 = c.y + (c.h - h) / 2;
            (iconFirst ? iconFlags : textFlags) |= KIV_ALIGN_BOTTOM;
        }
        if (m_nAlignText & KIV_ALIGN_BOTTOM) {  // bottom wins over middle
            y0 = c.y + c.h - h;
            iconFlags |= KIV_ALIGN_BOTTOM;
            textFlags |= KIV_ALIGN_BOTTOM;
        }
        icon = {x0, iconFirst ? y0 : y0 + th + g, w, ih};
        text = {x0, iconFirst ? y0 + ih + g : y0, w, th};
    }
    tag_KivRect r;
    // Each box is cut to the client area and drawn only if part of it is left.
    IKivDC::GetIntersectionRect(&icon, &c, &r);
    if (r.w > 0 && r.h > 0) pDC->DrawImage(&r, pIcon, nullptr, iconFlags);
    IKivDC::GetIntersectionRect(&text, &c, &r);
    if (r.w > 0 && r.h > 0) {
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetTextColor(nTextColor);
        pDC->DrawTextFitW(m_szTextW, &r, textFlags);
    }
}

void IKivButton::Fire(KivEventHandler pHandler) {
    // The button ID reaches the handler as a pointer-sized integer.
    OnEvent(pHandler, reinterpret_cast<void*>(static_cast<intptr_t>(m_nButtonID)));
}

bool IKivButton::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    SetFocus(true);
    KivDraw();
    ShowTip(nullptr);
    Fire(m_pfnDown);
    // With KIVBUTTON_FLAG_CLICKONDOWN the click fires on press, and OnLButtonUp then skips it.
    if (CheckFlags(KIVBUTTON_FLAG_CLICKONDOWN)) Fire(m_pfnClicked);
    return true;
}

bool IKivButton::OnLButtonUp(unsigned, unsigned, tag_KivPoint& point) {
    Fire(m_pfnUp);
    // Under KIVFLAG_FOCUS, a release on an unfocused button does nothing more. A focused button
    // gives the focus back to the screen before the click test.
    if (CheckFlags(KIVFLAG_FOCUS)) {
        if (!CheckState(KIVITEM_STATE_FOCUSED)) return true;
        GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    }
    if (PointInWindow(point.x, point.y)) {
        KivDraw();
        if (!CheckFlags(KIVBUTTON_FLAG_CLICKONDOWN)) Fire(m_pfnClicked);
    } else if (m_pParent) {
        m_pParent->SetSelectedItem(nullptr);
    }
    return true;
}

bool IKivButton::OnMouseMove(unsigned, tag_KivPoint&, tag_KivPoint&) {
    // Moves are consumed without effect.
    return true;
}

bool IKivButton::Select(bool bSelect) {
    bool r = IKivControl::Select(bSelect);
    // The tip follows the selection only when the base class reports that the selection changed.
    if (r) ShowTip(bSelect ? m_szTip : nullptr);
    return r;
}
