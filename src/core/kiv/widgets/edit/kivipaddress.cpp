// IPv4 address field.
#include "kivipaddress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "kivdc.h"
#include "kivkit.h"
#include "kivnumber.h"

tag_KivCONTROL_DEFAULTS IKivIPAdress::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF422929, 0xFF005298, 0xFF63424A, 0xFF005298},
    {0x00FFFFFF, 0x00FFFFFF, 0xFFCCCCCC, 0x00FFFFFF},
};
int IKivIPAdress::s_nNumberMinWidth = 30;
int IKivIPAdress::s_nNumberMaxWidth = 70;
int IKivIPAdress::s_nDelimterWidth = 20;
bool IKivIPAdress::s_bNumberMaxWidthSet = false;

KIV_DEFAULT_COLOR_SETTERS(IKivIPAdress, s_defaults)

namespace {

// Style of the parts: no clear button, no pop-up, the keyboard against the
// whole field.
constexpr unsigned PART_STYLE =
    KIVEDIT_STYLE_NOCLEAR | KIVEDIT_STYLE_NOCLIPBOARD | KIVEDIT_STYLE_KEYBOARD_PARENT;

// Reads exactly four dotted parts, each optional blanks and then digits,
// blanks allowed after the last: blanks around the address count alike at
// both ends. Null, an empty text and one of blanks only read as 0.0.0.0, as
// a text with no part to read. False, with nothing read, for a missing
// part, for a part outside 0 to 255 however many digits it has, and for a
// part holding anything else (a sign, a letter, "0x10", bytes that are not
// ASCII, text after the fourth part).
bool ParseQuad(const char* p, int out[4]) {
    auto blank = [](const char* q) {
        while (std::isspace(static_cast<unsigned char>(*q))) ++q;
        return q;
    };
    int v[4] = {0, 0, 0, 0};
    if (p && *blank(p)) {
        for (int i = 0; i < 4; ++i) {
            p = blank(p);
            if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
            long value = 0;
            for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
                value = value * 10 + (*p - '0');
                if (value > 255) return false;
            }
            v[i] = static_cast<int>(value);
            if (i < 3 && *p++ != '.') return false;
        }
        if (*blank(p)) return false;
    }
    for (int i = 0; i < 4; ++i) out[i] = v[i];
    return true;
}

}  // namespace

IKivIPAdress::IKivIPAdress(const char* pName)
    : IKivControl(pName, 13),
      m_nNumberMinWidth(s_nNumberMinWidth),
      m_nNumberMaxWidth(s_nNumberMaxWidth),
      m_nDelimiterWidth(s_nDelimterWidth),
      m_bNumberMaxWidthSet(s_bNumberMaxWidthSet) {
    ApplyDefaults(s_defaults);
    for (IKivNumber*& n : m_pNumbers) n = new IKivNumber(0, 255);
}

IKivIPAdress::~IKivIPAdress() {
    for (IKivNumber* n : m_pNumbers)
        if (n) n->Release();
}

int IKivIPAdress::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    if (IKivParam* p = KivParentParam(pParent)) {
        m_nFontSize = p->GetFontSize();
        m_nWidthBorder = p->GetWidthBorder();
    }
    nFlags |= 0x17;
    int r = IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD, nFlags, pRect);
    CKivRenderGuard guard(this);
    for (IKivNumber* n : m_pNumbers) {
        n->Create(this, PART_STYLE, nFlags, pRect);
        n->ShowWindow(true);
    }
    m_nPartsFontSize = m_nFontSize;
    LayoutNumber();
    return r;
}

void IKivIPAdress::LayoutNumber() {
    CKivRenderGuard guard(this);
    tag_KivRect c;
    GetClientRect(c);
    int cap = m_nNumberMaxWidth;
    // The widest number at the largest part's size, with what a part keeps
    // round its text.
    unsigned largest = 0;
    for (IKivNumber* n : m_pNumbers) largest = std::max(largest, n->GetFontSize());
    m_nLaidFontSize = largest;
    if (!m_bNumberMaxWidthSet && !m_pNumbers[0]->IsClosed()) {
        tag_KivRect part, text;
        m_pNumbers[0]->GetWindowRect(part);
        m_pNumbers[0]->GetTextRect(text);
        cap = std::max(cap, GetTextWidth(static_cast<int>(largest), "255") + part.w - text.w);
    }
    int w = (c.w - 3 * m_nDelimiterWidth) / 4;
    if (w > cap) w = cap;
    if (w < m_nNumberMinWidth) w = m_nNumberMinWidth;
    for (int i = 0; i < 4; ++i) {
        tag_KivRect r{c.x + i * (w + m_nDelimiterWidth), c.y, w, c.h};
        if (r.x + r.w > c.x + c.w) r.x = c.x + c.w - r.w;
        if (r.y + r.h > c.y + c.h) r.y = c.y + c.h - r.h;
        m_rcNumbers[i] = r;
        if (m_pNumbers[i]) m_pNumbers[i]->MoveWindow(r.x, r.y, r.w, r.h, true);
    }
}

bool IKivIPAdress::ShowWindow(bool bRedraw) {
    IKivControl::ShowWindow(bRedraw);
    for (IKivNumber* n : m_pNumbers) n->ShowWindow(bRedraw);
    return true;
}

bool IKivIPAdress::HideWindow() {
    for (IKivNumber* n : m_pNumbers) n->HideWindow();
    IKivControl::HideWindow();
    return true;
}

bool IKivIPAdress::Enable(bool bEnable, bool bRedraw) {
    IKivControl::Enable(bEnable, bRedraw);
    for (IKivNumber* n : m_pNumbers) n->Enable(bEnable, bRedraw);
    return true;
}

bool IKivIPAdress::MoveWindow(int x, int y, int w, int h, bool) {
    IKivControl::MoveWindow(x, y, w, h, true);
    LayoutNumber();
    return true;
}

bool IKivIPAdress::MoveWindow(int x, int y, bool) {
    IKivControl::MoveWindow(x, y, true);
    LayoutNumber();
    return true;
}

void IKivIPAdress::FollowFontSize() {
    CKivRenderGuard guard(this);
    if (IsClosed()) return;
    if (m_nPartsFontSize != m_nFontSize) {
        // A size the application gave a part itself stays.
        for (IKivNumber* n : m_pNumbers)
            if (n->GetFontSize() == m_nPartsFontSize) n->SetFontSize(m_nFontSize, true);
        m_nPartsFontSize = m_nFontSize;
    }
    unsigned largest = 0;
    for (IKivNumber* n : m_pNumbers) largest = std::max(largest, n->GetFontSize());
    if (largest == m_nLaidFontSize) return;
    LayoutNumber();
    // The dots go between the parts where they are now: the field's picture
    // may have been painted before this frame's layout.
    KivDraw();
}

void IKivIPAdress::OnPresent() {
    FollowFontSize();
    IKivControl::OnPresent();
}

void IKivIPAdress::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    tag_KivRect c;
    GetClientRect(c);
    unsigned back = m_clrBackground[0], border = m_clrBorder[0], ink = m_clrText[0];
    if (CheckState(KIVITEM_STATE_DISABLED)) {
        back = m_clrBackground[2];
        border = m_clrBorder[2];
        ink = m_clrText[2];
    } else if (m_bHovered) {
        back = m_clrBackground[1];
        border = m_clrBorder[1];
    }
    if (CheckStyle(KIVSTYLE_BORDER)) {
        int b = static_cast<int>(m_nWidthBorder);
        tag_KivRect all{0, 0, c.w + 2 * b, c.h + 2 * b};
        pDC->SetDrawColor(border);
        pDC->FillRects(&all, 1);
    }
    pDC->SetDrawColor(back);
    pDC->FillRects(&c, 1);
    pDC->SetFontSize(static_cast<int>(m_nFontSize));
    pDC->SetTextColor(ink);
    for (int i = 0; i < 3; ++i) {
        const tag_KivRect& n = m_rcNumbers[i];
        tag_KivRect gap{n.x + n.w, n.y, m_nDelimiterWidth, n.h};
        pDC->DrawText(".", &gap, KIV_ALIGN_HCENTER | KIV_ALIGN_BOTTOM);
    }
}

bool IKivIPAdress::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    return IKivControl::OnLButtonDown(nButtons, nClicks, point);
}

bool IKivIPAdress::OnMouseMove(unsigned, tag_KivPoint&, tag_KivPoint&) {
    if (!m_bHovered) {
        m_bHovered = true;
        KivDraw();
    }
    return true;
}

void IKivIPAdress::OnMouseLeave() {
    m_bHovered = false;
    KivDraw();
}

bool IKivIPAdress::SetIPAddress(const char* pText) {
    int v[4];
    if (!ParseQuad(pText, v)) return false;
    for (int i = 0; i < 4; ++i) m_pNumbers[i]->SetValue(v[i], true);
    KivDraw();
    return true;
}

const char* IKivIPAdress::GetIPAddress() {
    int v[4] = {};
    for (int i = 0; i < 4; ++i) v[i] = m_pNumbers[i] ? m_pNumbers[i]->GetValue() : 0;
    std::snprintf(m_szAddress, sizeof m_szAddress, "%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
    return m_szAddress;
}

void IKivIPAdress::SetColorBackground(unsigned nState, unsigned nColor) {
    if (!KivCheckState(nState, "IKivIPAdress::SetColorBackground", __LINE__)) return;
    IKivControl::SetColorBackground(nState, nColor, false);
    for (IKivNumber* n : m_pNumbers) n->SetColorBackground(nState, nColor, true);
    KivDraw();
}
