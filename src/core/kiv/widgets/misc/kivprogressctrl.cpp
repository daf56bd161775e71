// Progress bar.
#include "kivprogressctrl.h"

#include <cstdio>

#include "kivdc.h"
#include "kivkit.h"

// Per-state colors in three groups, four states each, handed to ApplyDefaults by the constructor.
tag_KivCONTROL_DEFAULTS IKivProgressCtrl::s_defaults = {
    {0xFF445555, 0xFF445555, 0xFFCCCCCC, 0xFF445555},
    {0xFF00FFFF, 0xFF00FFFF, 0xFF0000FF, 0xFF00FFFF},
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};
// Bar fill color per state. The constructor copies it into m_clrPos, so SetDefaultColorPos only
// reaches bars constructed after the call.
unsigned IKivProgressCtrl::s_clrPos[ZANCONTROL_STATE_ALL] = {0xFF00FF00, 0xFF00FF00, 0xFFCCCCCC,
                                                             0xFF00FF00};

IKivProgressCtrl::IKivProgressCtrl(const char* pName) : IKivControl(pName, 11) {
    ApplyDefaults(s_defaults);
    for (unsigned i = 0; i < ZANCONTROL_STATE_ALL; ++i) m_clrPos[i] = s_clrPos[i];
}

IKivProgressCtrl::~IKivProgressCtrl() = default;

int IKivProgressCtrl::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                             tag_KivRect* pRect) {
    // A nonzero result from the prologue is returned before the base Create runs, so the bar stays
    // uncreated.
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags | 0x17, pRect);
    if (r != ZAN_OK) return r;
    // A position set before the bar had a size is shown at once.
    FitBar();
    KivDraw();
    return ZAN_OK;
}

// A negative minimum is stored as 0 and the maximum is kept as given, so SetRange(-5, 100) gives
// 0..100. The position and the bar are left as they are until the next SetPos or MoveWindow.
void IKivProgressCtrl::SetRange(int nMin, int nMax) {
    m_nMin = nMin < 0 ? 0 : nMin;
    m_nMax = nMax;
}

void IKivProgressCtrl::GetRange(int& nMin, int& nMax) const {
    nMin = m_nMin;
    nMax = m_nMax;
}

// Width is the client width times (pos - min) / span, truncated and capped at the client width:
// client 200 wide, range 0..300, position 100 gives 66. A maximum at or below the minimum leaves
// the bar untouched.
void IKivProgressCtrl::FitBar() {
    // In 64 bits: a maximum far below the minimum would overflow an int.
    const long long span = 0LL + m_nMax - m_nMin;
    if (span < 1) return;
    CKivRenderGuard guard(this);
    tag_KivRect c;
    GetClientRect(c);
    int w = static_cast<int>(c.w * static_cast<double>(0LL + m_nPos - m_nMin) / span);
    if (w > c.w) w = c.w;
    m_rectBar = {c.x, c.y, w, c.h};
}

void IKivProgressCtrl::SetPos(int nPos) {
    // With an empty or inverted range the call is dropped, so m_nPos and the bar keep their old
    // values.
    if (0LL + m_nMax - m_nMin < 1) return;
    if (nPos > m_nMax) nPos = m_nMax;
    if (nPos < m_nMin) nPos = m_nMin;
    {
        CKivRenderGuard guard(this);
        m_nPos = nPos;
        FitBar();
    }
    KivDraw();
}

void IKivProgressCtrl::ShowNumber(bool bShow) {
    {
        CKivRenderGuard guard(this);
        m_bShowNumber = bShow;
    }
    KivDraw();
}

// Returns 0 for a state index that fails the check, otherwise nColor. An unchanged color skips the
// lock and the redraw.
unsigned IKivProgressCtrl::SetColorPos(unsigned nState, unsigned nColor, bool bRedraw) {
    if (!CheckStateIndex(nState, "IKivProgressCtrl::SetColorPos", __LINE__)) return 0;
    if (m_clrPos[nState] == nColor) return nColor;
    {
        CKivRenderGuard guard(this);
        m_clrPos[nState] = nColor;
    }
    if (bRedraw) KivDraw();
    return nColor;
}

unsigned IKivProgressCtrl::GetColorPos(unsigned nState) const {
    return CheckStateIndex(nState, "IKivProgressCtrl::GetColorPos", __LINE__) ? m_clrPos[nState]
                                                                              : 0;
}

bool IKivProgressCtrl::MoveWindow(int x, int y, bool bRedraw) {
    // SetPos with the current position clamps it to the range and refits the bar to the new client
    // size.
    bool r = IKivControl::MoveWindow(x, y, bRedraw);
    SetPos(m_nPos);
    KivDraw();
    return r;
}

bool IKivProgressCtrl::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    bool r = IKivControl::MoveWindow(x, y, w, h, bRedraw);
    SetPos(m_nPos);
    KivDraw();
    return r;
}

// The border color fills the whole rect and the background fills the client rect over it, so the
// border shows as the margin around the client area.
void IKivProgressCtrl::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    // No hover or focus look.
    const unsigned state = IsEnabled() ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    tag_KivRect all{0, 0, m_rect.w, m_rect.h}, client;
    GetClientRect(client);
    pDC->SetDrawColor(m_clrBorder[state]);
    pDC->FillRects(&all, 1);
    pDC->SetDrawColor(m_clrBackground[state]);
    pDC->FillRects(&client, 1);
    if (m_rectBar.w > 0) {
        tag_KivRect bar = m_rectBar;
        pDC->SetDrawColor(m_clrPos[state]);
        pDC->FillRects(&bar, 1);
    }
    // The number is m_nPos itself with a percent sign, not its share of the range: range 0..200 at
    // position 100 shows 100%.
    if (m_bShowNumber && state != ZANCONTROL_STATE_DISABLED) {
        char text[16];
        std::snprintf(text, sizeof text, "%d%%", m_nPos);
        pDC->SetFontSize(static_cast<int>(m_nFontSize));
        pDC->SetTextColor(m_clrText[state]);
        pDC->DrawTextFit(text, &client, KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER);
    }
}

KIV_DEFAULT_COLOR_SETTERS(IKivProgressCtrl, s_defaults)

void IKivProgressCtrl::SetDefaultColorPos(unsigned nState, unsigned nColor) {
    if (KivCheckState(nState, "IKivProgressCtrl::SetDefaultColorPos", __LINE__))
        s_clrPos[nState] = nColor;
}
