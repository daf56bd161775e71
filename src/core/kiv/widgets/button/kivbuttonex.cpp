// Toggle button.
#include "kivbuttonex.h"

#include <cstdint>
#include <cstdlib>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// Defaults of the active look. Each toggle button copies them at construction, so later changes
// affect only buttons made afterwards.
tag_KivCONTROL_DEFAULTS IKivButtonEx::s_defaultsActive = {
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFFCEC6C6, 0xFFFF8418, 0xFFCEC6C6, 0xFFFF8418},
    {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C, 0xFF1E1E1E},
};

IKivButtonEx::IKivButtonEx(const char* pName, int nButtonID) : IKivButton(pName, nButtonID) {
    // Replaces the type 5 that IKivButton passes to IKivControl.
    m_nType = 17;
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) {
        m_clrBackgroundActive[i] = s_defaultsActive.clrBackground[i];
        m_clrBorderActive[i] = s_defaultsActive.clrBorder[i];
        m_clrTextActive[i] = s_defaultsActive.clrText[i];
    }
}

IKivButtonEx::~IKivButtonEx() {
    free(m_szTipActive);
}

void IKivButtonEx::ActivateButton(bool bActive, bool bRedraw) {
    // Changes the state without firing any event; Switch fires the events.
    if (bActive == m_bActive) return;
    KivSwapRendered(this, m_bActive, bActive);
    if (bRedraw) KivDraw();
}

void IKivButtonEx::Switch() {
    // The ID goes to every handler as a pointer-sized integer.
    void* id = reinterpret_cast<void*>(static_cast<intptr_t>(m_nButtonID));
    if (m_bActive) {
        // Only a toggling button may be switched off by the user.
        if (!CheckFlags(KIVBUTTONEX_FLAG_TOGGLE)) return;
        // A handler returning nonzero vetoes the change; the state stays as it was and no redraw
        // happens.
        if (OnEvent(m_pfnToInactivate, id) != 0) return;
        // The state changes without a redraw, so the single KivDraw below comes after the
        // notification.
        ActivateButton(false, false);
        OnEvent(m_pfnInactivated, id);
    } else {
        if (OnEvent(m_pfnToActivate, id) != 0) return;
        ActivateButton(true, false);
        OnEvent(m_pfnActivated, id);
    }
    KivDraw();
}

// Unlike IKivButton, no down or up handlers fire here. Pressing only switches, and only with
// KIVBUTTONEX_FLAG_SWITCHONDOWN.
bool IKivButtonEx::OnLButtonDown(unsigned, unsigned, tag_KivPoint&) {
    SetFocus(true);
    KivDraw();
    ShowTip(nullptr);
    if (CheckFlags(KIVBUTTONEX_FLAG_SWITCHONDOWN)) Switch();
    return true;
}

bool IKivButtonEx::OnLButtonUp(unsigned, unsigned, tag_KivPoint& point) {
    if (CheckFlags(KIVFLAG_FOCUS)) {
        if (!CheckState(KIVITEM_STATE_FOCUSED)) return true;
        GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    }
    if (PointInWindow(point.x, point.y)) {
        KivDraw();
        // Without switch-on-down, the switch happens on a release inside the button.
        if (!CheckFlags(KIVBUTTONEX_FLAG_SWITCHONDOWN)) Switch();
    } else if (m_pParent) {
        m_pParent->SetSelectedItem(nullptr);
    }
    return true;
}

bool IKivButtonEx::Select(bool bSelect) {
    bool r = IKivControl::Select(bSelect);
    if (!r) return r;
    const char* tip = nullptr;
    if (bSelect) {
        // A toggling button shows its active tip while active. A non-toggling button shows no tip
        // once active, since the user cannot switch it off.
        if (CheckFlags(KIVBUTTONEX_FLAG_TOGGLE))
            tip = m_bActive ? m_szTipActive : m_szTip;
        else
            tip = m_bActive ? nullptr : m_szTip;
    }
    ShowTip(tip);
    return r;
}

void IKivButtonEx::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    const unsigned state = GetDrawState();
    unsigned background, border, text;
    tag_Kiv_IMAGE* icon;
    if (!m_bActive) {
        background = m_clrBackground[state];
        border = m_clrBorder[state];
        text = m_clrText[state];
        icon = m_pImageIcon[state];
    } else {
        // Without toggling the active look is one look, whatever the state.
        const unsigned i = CheckFlags(KIVBUTTONEX_FLAG_TOGGLE) ? state : ZANCONTROL_STATE_NORMAL;
        background = m_clrBackgroundActive[i];
        border = m_clrBorderActive[i];
        text = m_clrTextActive[i];
        icon = m_pImageIconActive[i];
    }
    const int w = m_rect.w, h = m_rect.h, b = static_cast<int>(m_nWidthBorder);
    pDC->SetDrawColor(background);
    pDC->FillRect(0, 0, w, h);
    tag_KivRect all{0, 0, w, h};
    if (m_pImageBackground) {
        pDC->DrawImageStretch(&all, m_pImageBackground);
    } else if (CheckStyle(KIVSTYLE_BORDER) && b > 0) {
        pDC->SetDrawColor(border);
        pDC->DrawRectEx(0, 0, w, h, b);
        // With KIVBUTTONEX_FLAG_OPENBOTTOM, an active button repaints its bottom border rows in
        // the background colour between the side borders, leaving the bottom open. For b 2 and h
        // 30, rows 28 and 29 are painted from x 2 to w - 3.
        if (m_bActive && CheckFlags(KIVBUTTONEX_FLAG_OPENBOTTOM)) {
            pDC->SetDrawColor(background);
            for (int y = h - b; y < h; ++y) pDC->DrawLine(b, y, w - b - 1, y);
        }
    }
    tag_KivRect client;
    GetClientRect(client);
    DrawIconAndCaption(pDC, client, icon, text);
}

unsigned IKivButtonEx::SetActiveColor(unsigned* pTable, unsigned nState, unsigned nColor,
                                      bool bRedraw, const char* pFunc, int nLine, bool bBorder) {
    // An invalid state returns 0 and changes nothing; an unchanged colour returns at once without
    // a redraw.
    if (!KivCheckState(nState, pFunc, nLine)) return 0;
    if (pTable[nState] == nColor) return nColor;
    KivSwapRendered(this, pTable[nState], nColor);
    // A border colour change redraws only when the border style is set, since otherwise no border
    // is drawn.
    if (bRedraw && (!bBorder || CheckStyle(KIVSTYLE_BORDER))) KivDraw();
    return nColor;
}

unsigned IKivButtonEx::SetColorBackgroundActive(unsigned nState, unsigned nColor, bool bRedraw) {
    return SetActiveColor(m_clrBackgroundActive, nState, nColor, bRedraw,
                          "IKivButtonEx::SetColorBackgroundActive", __LINE__, false);
}

unsigned IKivButtonEx::SetColorBorderActive(unsigned nState, unsigned nColor, bool bRedraw) {
    return SetActiveColor(m_clrBorderActive, nState, nColor, bRedraw,
                          "IKivButtonEx::SetColorBorderActive", __LINE__, true);
}

unsigned IKivButtonEx::SetColorTextActive(unsigned nState, unsigned nColor, bool bRedraw) {
    return SetActiveColor(m_clrTextActive, nState, nColor, bRedraw,
                          "IKivButtonEx::SetColorTextActive", __LINE__, false);
}

unsigned IKivButtonEx::GetColorBackgroundActive(unsigned nState) const {
    // The getters return 0 for a state outside the tables.
    return CheckStateIndex(nState, "IKivButtonEx::GetColorBackgroundActive", __LINE__)
               ? m_clrBackgroundActive[nState]
               : 0;
}

unsigned IKivButtonEx::GetColorBorderActive(unsigned nState) const {
    return CheckStateIndex(nState, "IKivButtonEx::GetColorBorderActive", __LINE__)
               ? m_clrBorderActive[nState]
               : 0;
}

unsigned IKivButtonEx::GetColorTextActive(unsigned nState) const {
    return CheckStateIndex(nState, "IKivButtonEx::GetColorTextActive", __LINE__)
               ? m_clrTextActive[nState]
               : 0;
}

void IKivButtonEx::SetImageIconActive(tag_Kiv_IMAGE* pImage, unsigned nState, bool bRedraw) {
    if (!CheckStateIndex(nState, "IKivButtonEx::SetImageIconActive", __LINE__) ||
        pImage == m_pImageIconActive[nState])
        return;
    KivSwapRendered(this, m_pImageIconActive[nState], pImage);
    if (bRedraw) KivDraw();
}

void IKivButtonEx::SetImageBackgroundActive(tag_Kiv_IMAGE* pImage, bool bRedraw) {
    if (pImage == m_pImageBackgroundActive) return;
    m_pImageBackgroundActive = pImage;
    if (bRedraw) KivDraw();
}

void IKivButtonEx::SetTipActive(const char* pTip) {
    KivReplaceText(this, m_szTipActive, pTip);
}

void IKivButtonEx::SetDefaultColorBackgroundActive(unsigned nState, unsigned nColor) {
    // Changes only the shared defaults; existing buttons keep the colours they copied.
    if (CheckStateIndex(nState, "IKivButtonEx::SetDefaultColorBackgroundActive", __LINE__))
        s_defaultsActive.clrBackground[nState] = nColor;
}

void IKivButtonEx::SetDefaultColorBorderActive(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivButtonEx::SetDefaultColorBorderActive", __LINE__))
        s_defaultsActive.clrBorder[nState] = nColor;
}

void IKivButtonEx::SetDefaultColorTextActive(unsigned nState, unsigned nColor) {
    if (CheckStateIndex(nState, "IKivButtonEx::SetDefaultColorTextActive", __LINE__))
        s_defaultsActive.clrText[nState] = nColor;
}
