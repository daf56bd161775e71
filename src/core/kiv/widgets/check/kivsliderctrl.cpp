// Slider.
#include "kivsliderctrl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "kivdc.h"
#include "kivimage.h"
#include "kivkit.h"

// Class-wide defaults that ApplyDefaults copies into each slider in its constructor.
// SetDefaultColorBackground and SetDefaultColorText write into this table, so they change only
// sliders constructed after the call.
tag_KivCONTROL_DEFAULTS IKivSliderCtrl::s_defaults = {
    {0xFF445500, 0x0FFFFF00, 0x0FFFFF00, 0x0FFFFF00},
    {0, 0, 0, 0},
    {0xFFFFFFFF, 0x0FFFFFFF, 0xFFCCCCCC, 0x0FFFFFFF},
};
unsigned IKivSliderCtrl::s_clrChannel[ZANCONTROL_STATE_ALL] = {0x0FFFFFFF, 0x0FFFFFFF, 0x0FFFFF00,
                                                               0x0FFFFFFF};
unsigned IKivSliderCtrl::s_clrThumb[ZANCONTROL_STATE_ALL] = {0xFF00FFFF, 0x0FFFFFFF, 0x0FFFFF00,
                                                             0x0FFFFFFF};
unsigned IKivSliderCtrl::s_clrPos[ZANCONTROL_STATE_ALL] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00,
                                                           0xFF00FF00};
// Starting sizes in pixels, copied into each instance. GetChannelRect replaces the channel height
// with the channel image's height, and GetThumbRect replaces the thumb width with the thumb
// image's width, whenever those images are loaded.
int IKivSliderCtrl::s_nChannelHeight = 10;
int IKivSliderCtrl::s_nThumbWidth = 15;
int IKivSliderCtrl::s_nNumberWidth = 50;
int IKivSliderCtrl::s_nTicLineWidth = 2;
int IKivSliderCtrl::s_nTicLineHeight = 15;

namespace {

// First index of m_pImages; the second index is the look, 0 for enabled and 1 for disabled.
// LoadImageW fetches system image 4 + index, so the channel, thumb and position images come from
// numbers 4, 5 and 6.
enum { IMAGE_CHANNEL = 0, IMAGE_THUMB = 1, IMAGE_POS = 2 };

}  // namespace

IKivSliderCtrl::IKivSliderCtrl(const char* pName)
    : IKivControl(pName, 10),
      m_nChannelHeight(s_nChannelHeight),
      m_nThumbWidth(s_nThumbWidth),
      m_nNumberWidth(s_nNumberWidth),
      m_nTicLineWidth(s_nTicLineWidth),
      m_nTicLineHeight(s_nTicLineHeight) {
    ApplyDefaults(s_defaults);
    std::copy(std::begin(s_clrChannel), std::end(s_clrChannel), m_clrChannel);
    std::copy(std::begin(s_clrThumb), std::end(s_clrThumb), m_clrThumb);
    std::copy(std::begin(s_clrPos), std::end(s_clrPos), m_clrPos);
}

IKivSliderCtrl::~IKivSliderCtrl() = default;

int IKivSliderCtrl::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags,
                           tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    // The images first, so that their sizes count in this layout already.
    LoadImageW(pParent);
    // Focusable: the slider holds the mouse from a press to its release.
    int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    CKivRenderGuard guard(this);
    // The channel must be laid out before the thumb, because GetThumbRect takes its x from ThumbX,
    // which reads m_rectChannel.
    GetChannelRect();
    GetThumbRect();
    KivDraw();  // a paint made before the rectangles were known is not kept
    return r;
}

// Fills the 3 by 2 image table from the image store of pFrom. Without a store the table is left as
// it was, and drawing falls back to flat colours.
void IKivSliderCtrl::LoadImageW(IKivItem* pFrom) {
    IKivImage* store = pFrom->GetImage();
    if (!store) return;
    CKivRenderGuard guard(this);
    for (unsigned char i = 0; i < 3; ++i)
        for (unsigned char s = 0; s < 2; ++s)
            m_pImages[i][s] = store->GetImageSystem(KIV_IMAGE_GROUP_BASE2, 4 + i, s);
}

// Both overloads lay the slider out again after the base move, channel before thumb, and repaint
// inside one render guard. They return true whatever the base call reports.
bool IKivSliderCtrl::MoveWindow(int x, int y, bool bRedraw) {
    CKivRenderGuard guard(this);
    IKivControl::MoveWindow(x, y, bRedraw);
    GetChannelRect();
    GetThumbRect();
    KivDraw();
    return true;
}

bool IKivSliderCtrl::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    CKivRenderGuard guard(this);
    IKivControl::MoveWindow(x, y, w, h, bRedraw);
    GetChannelRect();
    GetThumbRect();
    KivDraw();
    return true;
}

// The channel spans the client width minus the number column (never below 0) and is centred in the
// height the tic bands leave. Example: client {0,0,200,40}, tic height 15, channel height 10,
// number width 50, tics above: w = 150, y = 15 + (40 - 15 - 10) / 2 = 22.
void IKivSliderCtrl::GetChannelRect() {
    tag_KivRect c;
    GetClientRect(c);
    int T = m_nTicLineHeight;
    int w = std::max(0, c.w - (m_bShowNumber ? m_nNumberWidth : 0));
    if (tag_Kiv_IMAGE* image = m_pImages[IMAGE_CHANNEL][0]) m_nChannelHeight = image->nHeight;
    int h = m_nChannelHeight;
    int y;
    switch (m_nTicType) {
        case KIVSLIDER_TIC_ABOVE:
            y = c.y + T + (c.h - T - h) / 2;
            break;
        case KIVSLIDER_TIC_BELOW:
            y = c.y + (c.h - T - h) / 2;
            break;
        case KIVSLIDER_TIC_BOTH:
            y = c.y + T + (c.h - 2 * T - h) / 2;
            break;
        default:
            y = c.y + (c.h - h) / 2;
            break;
    }
    m_rectChannel = {c.x, y, w, h};
}

// With a thumb image, the thumb takes the image's size and is centred like the channel. Without
// one, it keeps m_nThumbWidth and stretches over the height the tic bands leave; e.g. client
// height 40 with both bands of 15 gives a thumb 10 high at y + 15.
void IKivSliderCtrl::GetThumbRect() {
    tag_KivRect c;
    GetClientRect(c);
    int T = m_nTicLineHeight;
    tag_Kiv_IMAGE* image = m_pImages[IMAGE_THUMB][0];
    int h = 0;
    if (image) {
        m_nThumbWidth = image->nWidth;
        h = image->nHeight;
    }
    int y;
    switch (m_nTicType) {
        case KIVSLIDER_TIC_ABOVE:
            y = image ? c.y + T + (c.h - T - h) / 2 : c.y + T;
            if (!image) h = c.h - T;
            break;
        case KIVSLIDER_TIC_BELOW:
            y = image ? c.y + (c.h - T - h) / 2 : c.y;
            if (!image) h = c.h - T;
            break;
        case KIVSLIDER_TIC_BOTH:
            y = image ? c.y + T + (c.h - 2 * T - h) / 2 : c.y + T;
            if (!image) h = c.h - 2 * T;
            break;
        default:
            y = image ? c.y + (c.h - h) / 2 : c.y;
            if (!image) h = c.h;
            break;
    }
    m_rectThumb = {ThumbX(m_nPos), y, m_nThumbWidth, h};
}

// Maps a position linearly onto the channel width minus the thumb width, rounding half up.
// Example: range 0..100, channel at x 0 and 150 wide, thumb 15: travel 135, so position 50 gives
// 67.5, rounded to 68.
int IKivSliderCtrl::ThumbX(int nPos) const {
    // Ranges in 64 bits: a maximum far below the minimum would overflow an int.
    long long range = 0LL + m_nMax - m_nMin;
    int travel = m_rectChannel.w - m_nThumbWidth;
    // An empty or inverted range, or a thumb at least as wide as the channel, pins the thumb to
    // the channel's left edge.
    if (range < 1 || travel <= 0) return m_rectChannel.x;
    double x = static_cast<double>(0LL + nPos - m_nMin) * travel / static_cast<double>(range);
    return m_rectChannel.x + static_cast<int>(std::floor(x + 0.5));
}

// Inverse of ThumbX: half the thumb width is taken off the pointer's x, so the pointer marks the
// thumb's centre, then the offset is scaled, rounded and clamped to m_nMin..m_nMax. With ThumbX's
// numbers, x = 75 gives (75 - 7) * 100 / 135 = 50.4, so position 50.
int IKivSliderCtrl::CalcPos(const tag_KivPoint& point) const {
    long long range = 0LL + m_nMax - m_nMin;
    int travel = m_rectChannel.w - m_nThumbWidth;
    if (range < 1 || travel <= 0) return m_nMin;
    double at = static_cast<double>(0LL + point.x - m_nThumbWidth / 2 - m_rectChannel.x) *
                static_cast<double>(range) / travel;
    double pos = m_nMin + std::floor(at + 0.5);
    return static_cast<int>(
        std::clamp(pos, static_cast<double>(m_nMin), static_cast<double>(m_nMax)));
}

// A negative minimum is raised to 0, and the position resets to the new minimum. The third
// argument is unused, and nothing is redrawn here.
void IKivSliderCtrl::SetRange(int nMin, int nMax, bool) {
    CKivRenderGuard guard(this);
    m_nMin = std::max(0, nMin);
    m_nMax = nMax;
    m_nPos = m_nMin;
}

void IKivSliderCtrl::SetPos(int nPos) {
    // With fewer than two values in the range, the call does nothing at all, not even clamping.
    if (0LL + m_nMax - m_nMin < 1) return;
    CKivRenderGuard guard(this);
    nPos = std::clamp(nPos, m_nMin, m_nMax);
    // The thumb's x is recomputed even when the position stays, so it follows a channel that
    // changed since; only a real change of position repaints.
    m_rectThumb.x = ThumbX(nPos);
    if (nPos == m_nPos) return;
    m_nPos = nPos;
    KivDraw();
}

void IKivSliderCtrl::SetChannelHeight(int nHeight) {
    CKivRenderGuard guard(this);
    m_nChannelHeight = nHeight;
}

void IKivSliderCtrl::SetThumbWidth(int nWidth) {
    CKivRenderGuard guard(this);
    m_nThumbWidth = nWidth;
    KivDraw();
}

void IKivSliderCtrl::SetNumberWidth(int nWidth) {
    CKivRenderGuard guard(this);
    m_nNumberWidth = nWidth;
    GetChannelRect();
}

void IKivSliderCtrl::ShowNumber(bool bShow) {
    CKivRenderGuard guard(this);
    m_bShowNumber = bShow;
    GetChannelRect();
    KivDraw();
}

void IKivSliderCtrl::ShowPosColor(bool bShow) {
    m_bShowPosColor = bShow;
    KivDraw();
}

void IKivSliderCtrl::SetTicType(int nType) {
    CKivRenderGuard guard(this);
    m_nTicType = nType;
    GetChannelRect();
    KivDraw();
}

void IKivSliderCtrl::SetTicLineHeight(int nHeight) {
    CKivRenderGuard guard(this);
    m_nTicLineHeight = nHeight;
    GetChannelRect();
    GetThumbRect();
}

// An index that CheckStateIndex refuses returns 0 and leaves the colours alone. The two setters
// below follow the same pattern.
unsigned IKivSliderCtrl::SetColorChannel(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivSliderCtrl::SetColorChannel", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrChannel, n, c, bRedraw);
}
unsigned IKivSliderCtrl::SetColorThumb(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivSliderCtrl::SetColorThumb", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrThumb, n, c, bRedraw);
}
unsigned IKivSliderCtrl::SetColrPos(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivSliderCtrl::SetColrPos", __LINE__)) return 0;
    return KivSetStateColor(this, m_clrPos, n, c, bRedraw);
}

void IKivSliderCtrl::SetDefaultColorBackground(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivSliderCtrl::SetDefaultColorBackground", __LINE__))
        s_defaults.clrBackground[n] = c;
}
void IKivSliderCtrl::SetDefaultColorText(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivSliderCtrl::SetDefaultColorText", __LINE__))
        s_defaults.clrText[n] = c;
}
void IKivSliderCtrl::SetDefaultColorChannel(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivSliderCtrl::SetDefaultColorChannel", __LINE__)) s_clrChannel[n] = c;
}
void IKivSliderCtrl::SetDefaultColorThumb(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivSliderCtrl::SetDefaultColorThumb", __LINE__)) s_clrThumb[n] = c;
}
void IKivSliderCtrl::SetDefaultColorPos(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivSliderCtrl::SetDefaultColorPos", __LINE__)) s_clrPos[n] = c;
}

bool IKivSliderCtrl::PtInThumb(const tag_KivPoint& p) const {
    const tag_KivRect& t = m_rectThumb;
    return p.x >= t.x && p.x <= t.x + t.w && p.y >= t.y && p.y <= t.y + t.h;
}

bool IKivSliderCtrl::PtInValidRect(const tag_KivPoint& p) const {
    tag_KivRect c;
    const_cast<IKivSliderCtrl*>(this)->GetClientRect(c);
    return p.x >= c.x && p.x <= c.x + c.w && p.y >= c.y && p.y <= c.y + c.h;
}

// The handler gets a pointer to m_nPos. m_nPosReported records the last announced value, so
// OnLButtonUp fires only for a change not yet reported.
void IKivSliderCtrl::Fire() {
    if (m_pfnPosChanged) OnEventEx(m_pfnPosChanged, &m_nPos);
    m_nPosReported = m_nPos;
}

// Every press starts a drag. A press outside the client area or on the thumb leaves the position
// alone, so grabbing the thumb does not make it jump; any other press moves the thumb to the
// pointer and fires at once.
bool IKivSliderCtrl::OnLButtonDown(unsigned, unsigned, tag_KivPoint& point) {
    SetFocus(true);
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    m_bDragging = true;
    if (!PtInValidRect(p) || PtInThumb(p)) return true;
    SetPos(CalcPos(p));
    Fire();
    return true;
}

bool IKivSliderCtrl::OnMouseMove(unsigned, tag_KivPoint& point, tag_KivPoint&) {
    if (!m_bDragging) return true;
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    SetPos(CalcPos(p));
    return true;
}

// Ends the drag and fires once if the position moved since the last event; drag moves themselves
// never fire. Then clears the screen's focus if this slider holds it.
bool IKivSliderCtrl::OnLButtonUp(unsigned, unsigned, tag_KivPoint&) {
    m_bDragging = false;
    if (m_nPosReported != m_nPos) Fire();
    if (CheckState(KIVITEM_STATE_FOCUSED)) GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    return true;
}

// Paints back to front: background, channel, number, tics, filled part, then thumb, so the thumb
// covers the rest. The enabled state picks both the colour index and the image look; the
// background always uses the normal-state colour.
void IKivSliderCtrl::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    bool enabled = IsEnabled();
    unsigned index = enabled ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    int look = enabled ? 0 : 1;
    tag_KivRect c;
    GetClientRect(c);
    pDC->SetDrawColor(m_clrBackground[ZANCONTROL_STATE_NORMAL]);
    pDC->FillRects(&c, 1);
    tag_KivRect channel = m_rectChannel;
    if (tag_Kiv_IMAGE* image = m_pImages[IMAGE_CHANNEL][look]) {
        pDC->DrawImageScaled(&channel, image, nullptr);
    } else {
        pDC->SetDrawColor(m_clrChannel[index]);
        pDC->FillRects(&channel, 1);
    }
    if (m_bShowNumber) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", m_nPos);
        tag_KivRect at{channel.x + channel.w, c.y, m_nNumberWidth - 1, c.h};
        pDC->SetTextColor(m_clrText[index]);
        pDC->DrawTextFit(text, &at, KIV_ALIGN_RIGHT | KIV_ALIGN_VCENTER);
    }
    if (m_nTicType > KIVSLIDER_TIC_NONE) DrawTip(pDC, m_clrChannel[index]);
    if (m_bShowPosColor) {
        // Spans from the client's left edge to the thumb's left edge at channel height, so it is
        // empty at the minimum.
        tag_KivRect filled{c.x, channel.y, m_rectThumb.x - channel.x, channel.h};
        if (tag_Kiv_IMAGE* image = m_pImages[IMAGE_POS][look]) {
            pDC->DrawImageScaled(&filled, image, nullptr);
        } else {
            pDC->SetDrawColor(m_clrPos[index]);
            pDC->FillRects(&filled, 1);
        }
    }
    tag_KivRect thumb = m_rectThumb;
    if (tag_Kiv_IMAGE* image = m_pImages[IMAGE_THUMB][look]) {
        pDC->DrawImageScaled(&thumb, image, nullptr);
    } else {
        pDC->SetDrawColor(m_clrThumb[index]);
        pDC->FillRects(&thumb, 1);
    }
}

// Draws m_nTicFreq + 1 lines per band, from the thumb's centre at the minimum to its centre at the
// maximum. Example: channel 150 wide at x 0, thumb 15, frequency 5: step 27, lines at 7, 34, 61,
// 88, 115, 142.
void IKivSliderCtrl::DrawTip(IKivDC* pDC, unsigned nColor) {
    int n = m_nTicFreq;
    if (n <= 0) return;
    tag_KivRect c;
    GetClientRect(c);
    int T = m_nTicLineHeight;
    double step = static_cast<double>(m_rectChannel.w - m_nThumbWidth) / n;
    double x0 = m_rectChannel.x + m_nThumbWidth / 2;
    pDC->SetDrawColor(nColor);
    struct Extent {
        int top, bottom;
    } extents[2];
    int count = 0;
    // Each band stops 3 pixels short of the client height it reserves. With tics on both sides,
    // two extents get the full set of lines.
    if (m_nTicType == KIVSLIDER_TIC_ABOVE || m_nTicType == KIVSLIDER_TIC_BOTH)
        extents[count++] = {c.y, c.y + T - 3};
    if (m_nTicType == KIVSLIDER_TIC_BELOW || m_nTicType == KIVSLIDER_TIC_BOTH)
        extents[count++] = {c.y + c.h - T + 3, c.y + c.h};
    for (int e = 0; e < count; ++e)
        for (int i = 0; i <= n; ++i) {
            int x = static_cast<int>(x0 + i * step + 0.5);
            pDC->DrawLineEx(x, extents[e].top, x, extents[e].bottom, m_nTicLineWidth);
        }
}
