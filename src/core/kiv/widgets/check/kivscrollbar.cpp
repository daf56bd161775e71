// Scroll bar.
#include "kivscrollbar.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>

#include "kivdc.h"
#include "kivkit.h"

// The three rows are background, border and text colours by state. The text row colours the three
// grip lines drawn on the thumb.
tag_KivCONTROL_DEFAULTS IKivScrollBar::s_defaults = {
    {0xFF422929, 0xFF422929, 0xFF63424A, 0xFF422929},
    {0xFF777777, 0xFF005298, 0xFF63424A, 0xFF005298},
    {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000},
};
// Each bar's constructor copies this table. SetDefaultColorThumb therefore changes only bars built
// after the call.
unsigned IKivScrollBar::s_clrThumb[ZANCONTROL_STATE_ALL] = {0x0FFFFFFF, 0x0FFFFFFF, 0xFFCCCCCC,
                                                            0x0FFFFFFF};
// The bar thickness defaults, and the minimum thumb lengths on the next lines, are also copied
// into each bar when it is constructed.
int IKivScrollBar::s_nThumbWidth = 18;
int IKivScrollBar::s_nThumbHeight = 18;
int IKivScrollBar::s_nThumbVScrollMinHeight = 18;
int IKivScrollBar::s_nThumbHScrollMinWidth = 18;

namespace {

// Rounds halves upward, so 2.5 gives 3 and −2.5 gives −2.
int Round(double v) {
    return static_cast<int>(std::floor(v + 0.5));
}

}  // namespace

IKivScrollBar::IKivScrollBar(const char* pName)
    : IKivControl(pName, 14),
      m_nThumbHScrollMinWidth(s_nThumbHScrollMinWidth),
      m_nThumbVScrollMinHeight(s_nThumbVScrollMinHeight),
      m_nBarWidth(s_nThumbWidth),
      m_nBarHeight(s_nThumbHeight) {
    ApplyDefaults(s_defaults);
    std::copy(std::begin(s_clrThumb), std::end(s_clrThumb), m_clrThumb);
}

IKivScrollBar::~IKivScrollBar() = default;

// The parent is kept for docking. Whatever rectangle the caller passed is replaced by the docked
// place computed from the parent's client area. The base Create's result is returned even after
// the move.
int IKivScrollBar::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (int r = KivCreatePrologue(pParent, nStyle); r != ZAN_OK) return r;
    int r =
        IKivControl::Create(pParent, nStyle | KIVSTYLE_CHILD,
                            nFlags | KIVFLAG_FOCUS | 0x2 | KIVFLAG_NOMOVE | KIVFLAG_SELECT, pRect);
    m_pParentItem = pParent;
    CKivRenderGuard guard(this);
    if (CheckStyle(KIVSCROLLBAR_STYLE_VERT)) {
        m_bVertical = true;
        SetThumbRectVScroll();
    } else if (CheckStyle(KIVSCROLLBAR_STYLE_HORZ)) {
        m_bHorizontal = true;
        SetThumbRectHScroll();
    }
    IKivControl::MoveWindow(m_rectPlace.x, m_rectPlace.y, m_rectPlace.w, m_rectPlace.h, true);
    return r;
}

int IKivScrollBar::Border() const {
    return CheckStyle(KIVSTYLE_BORDER) ? static_cast<int>(m_nWidthBorder) : 0;
}

// The thumb's track, in bar-local coordinates, lies inside the border and never has a negative
// size.
tag_KivRect IKivScrollBar::Channel() const {
    int b = Border();
    return {b, b, std::max(0, m_rectPlace.w - 2 * b), std::max(0, m_rectPlace.h - 2 * b)};
}

// The vertical bar docks to the right edge of the parent's client area. When m_bRoomForHScroll is
// set, it is shortened by a horizontal bar's height. The parent's client height becomes the
// visible length, and the thumb is reset to fill the whole channel.
void IKivScrollBar::SetThumbRectVScroll() {
    if (!m_pParentItem) return;
    tag_KivRect p;
    m_pParentItem->GetClientRect(p);
    int b = Border();
    m_rectPlace = {p.x + p.w - m_nBarWidth - 2 * b, p.y, m_nBarWidth + 2 * b, p.h};
    if (m_bRoomForHScroll) m_rectPlace.h = std::max(0, m_rectPlace.h - m_nBarHeight - 2 * b);
    m_nVisible = p.h;
    m_rectThumb = Channel();
    KivDraw();
}

// The horizontal bar docks to the bottom edge, with the parent's client width as the visible
// length.
void IKivScrollBar::SetThumbRectHScroll() {
    if (!m_pParentItem) return;
    tag_KivRect p;
    m_pParentItem->GetClientRect(p);
    int b = Border();
    m_rectPlace = {p.x, p.y + p.h - 2 * b - m_nBarHeight, p.w, m_nBarHeight + 2 * b};
    m_nVisible = p.w;
    m_rectThumb = Channel();
    KivDraw();
}

// A content of 500 over a view of 200 scrolls by at most 300. A content that fits gives 0.
int IKivScrollBar::MaxScroll() const {
    // In 64 bits: a content near INT_MAX over a negative view overflows an int.
    long long content = m_bVertical ? m_nContentHeight : m_nContentWidth;
    return static_cast<int>(std::clamp(content - m_nVisible, 0LL, 0LL + INT_MAX));
}

// Scroll offsets are 0 or negative. With a 200-pixel channel and an 80-pixel thumb, the travel is
// 120. A thumb 60 pixels down with MaxScroll 300 gives −Round(60·300/120) = −150.
int IKivScrollBar::OffsetOfThumb() const {
    tag_KivRect c = Channel();
    int travel = m_bVertical ? c.h - m_rectThumb.h : c.w - m_rectThumb.w;
    int at = m_bVertical ? m_rectThumb.y - c.y : m_rectThumb.x - c.x;
    if (travel <= 0 || MaxScroll() == 0) return 0;
    return -Round(static_cast<double>(at) * MaxScroll() / travel);
}

// This is the inverse of OffsetOfThumb: an offset of −150 puts the thumb at start +
// Round(150·120/300) = start + 60.
int IKivScrollBar::ThumbOfOffset(int nOffset) const {
    tag_KivRect c = Channel();
    int travel = m_bVertical ? c.h - m_rectThumb.h : c.w - m_rectThumb.w;
    int start = m_bVertical ? c.y : c.x;
    if (travel <= 0 || MaxScroll() == 0) return start;
    return start + Round(-static_cast<double>(nOffset) * travel / MaxScroll());
}

// When the content fits, the thumb fills the channel, the offset returns to 0 and the bar hides,
// and a vertical bar also shrinks to nothing. Otherwise the thumb length is length²/content: a
// 200-pixel channel over 500 of content gives 80, and over 5000 gives 8, which is raised to the
// minimum. The thumb is then clamped into the channel, and the offset is recomputed from where it
// sits.
void IKivScrollBar::SetContent(int nContent) {
    CKivRenderGuard guard(this);
    tag_KivRect c = Channel();
    int length = m_bVertical ? c.h : c.w;
    int& thumbLength = m_bVertical ? m_rectThumb.h : m_rectThumb.w;
    if (nContent <= m_nVisible) {
        (m_bVertical ? m_nContentHeight : m_nContentWidth) = nContent;
        thumbLength = length;
        (m_bVertical ? m_rectThumb.y : m_rectThumb.x) = m_bVertical ? c.y : c.x;
        (m_bVertical ? m_nOffsetV : m_nOffsetH) = 0;
        HideWindow();
        if (m_bVertical) IKivControl::MoveWindow(0, 0, 0, 0, true);
        return;
    }
    double exact = static_cast<double>(length) * length / nContent;  // nContent > m_nVisible
    (m_bVertical ? m_dThumbHeight : m_dThumbWidth) = exact;
    int least = m_bVertical ? m_nThumbVScrollMinHeight : m_nThumbHScrollMinWidth;
    thumbLength = std::min(length, least > exact ? least : Round(exact));
    (m_bVertical ? m_nContentHeight : m_nContentWidth) = nContent;
    if (m_bVertical)
        CalcThumbRectVScroll(0);
    else
        CalcThumbRectHScroll(0);
    (m_bVertical ? m_nOffsetV : m_nOffsetH) = OffsetOfThumb();
    KivDraw();
}

// A bar of the other orientation ignores these calls.
void IKivScrollBar::SetParentMaxHeight(int nHeight) {
    if (m_bVertical) SetContent(nHeight);
}

void IKivScrollBar::SetParentMaxWidth(int nWidth) {
    if (m_bHorizontal && !m_bVertical) SetContent(nWidth);
}

// Re-docks after the parent changes size and reapplies the stored content. It then moves the thumb
// and both offsets back to the start without firing a position event, so the owner must reset its
// own scroll state.
void IKivScrollBar::AutoMove() {
    CKivRenderGuard guard(this);
    if (CheckStyle(KIVSCROLLBAR_STYLE_VERT)) {
        m_bVertical = true;
        SetThumbRectVScroll();
    } else if (CheckStyle(KIVSCROLLBAR_STYLE_HORZ)) {
        m_bHorizontal = true;
        SetThumbRectHScroll();
    } else {
        return;
    }
    IKivControl::MoveWindow(m_rectPlace.x, m_rectPlace.y, m_rectPlace.w, m_rectPlace.h, true);
    SetContent(m_bVertical ? m_nContentHeight : m_nContentWidth);
    m_nOffsetV = m_nOffsetVPrev = m_nOffsetH = m_nOffsetHPrev = 0;
    m_rectThumb.x = Channel().x;
    m_rectThumb.y = Channel().y;
}

// Only a vertical bar responds, and only when the flag changes. The flag makes SetThumbRectVScroll
// leave room at the bottom, after which the content is reapplied to the new length.
void IKivScrollBar::SetParentHaveVScroll(bool bHave) {
    if (!m_bVertical || bHave == m_bRoomForHScroll) return;
    CKivRenderGuard guard(this);
    m_bRoomForHScroll = bHave;
    SetThumbRectVScroll();
    IKivControl::MoveWindow(m_rectPlace.x, m_rectPlace.y, m_rectPlace.w, m_rectPlace.h, true);
    SetContent(m_nContentHeight);
}

// The new thickness is applied through the vertical docking, whatever the orientation.
void IKivScrollBar::SetThumbWidth(int nWidth) {
    CKivRenderGuard guard(this);
    m_nBarWidth = nWidth;
    SetThumbRectVScroll();
    IKivControl::MoveWindow(m_rectPlace.x, m_rectPlace.y, m_rectPlace.w, m_rectPlace.h, true);
}

void IKivScrollBar::SetThumbHeight(int nHeight) {
    CKivRenderGuard guard(this);
    m_nBarHeight = nHeight;
    SetThumbRectHScroll();
    IKivControl::MoveWindow(m_rectPlace.x, m_rectPlace.y, m_rectPlace.w, m_rectPlace.h, true);
}

void IKivScrollBar::SetThumbVScrollMinHeight(int nHeight) {
    m_nThumbVScrollMinHeight = nHeight;
    KivDraw();
}

void IKivScrollBar::SetThumbHScrollMinWidth(int nWidth) {
    m_nThumbHScrollMinWidth = nWidth;
    KivDraw();
}

// Returns 0 for a rejected state, and otherwise the colour passed in, whether or not it changed.
unsigned IKivScrollBar::SetColorThumb(unsigned n, unsigned c, bool bRedraw) {
    if (!CheckStateIndex(n, "IKivScrollBar::SetColorThumb", __LINE__)) return 0;
    CKivRenderGuard guard(this);
    if (m_clrThumb[n] != c) {
        m_clrThumb[n] = c;
        if (bRedraw) KivDraw();
    }
    return c;
}

KIV_DEFAULT_COLOR_SETTERS(IKivScrollBar, s_defaults)

void IKivScrollBar::SetDefaultColorThumb(unsigned n, unsigned c) {
    if (CheckStateIndex(n, "IKivScrollBar::SetDefaultColorThumb", __LINE__)) s_clrThumb[n] = c;
}

// The bottom limit is tested before the top, so a thumb longer than its channel is pinned at the
// top.
void IKivScrollBar::CalcThumbRectVScroll(int nDelta) {
    tag_KivRect c = Channel();
    int y = m_rectThumb.y + nDelta;
    if (y + m_rectThumb.h > c.y + c.h) y = c.y + c.h - m_rectThumb.h;
    if (y < c.y) y = c.y;
    m_rectThumb.y = y;
}

void IKivScrollBar::CalcThumbRectHScroll(int nDelta) {
    tag_KivRect c = Channel();
    int x = m_rectThumb.x + nDelta;
    if (x + m_rectThumb.w > c.x + c.w) x = c.x + c.w - m_rectThumb.w;
    if (x < c.x) x = c.x;
    m_rectThumb.x = x;
}

// Both edges count as hits. The point must already be in client coordinates.
bool IKivScrollBar::PtInThumbVScroll(const tag_KivPoint& p) {
    if (!m_bVertical || !IsVisible()) return false;
    const tag_KivRect& t = m_rectThumb;
    return p.x >= t.x && p.x <= t.x + t.w && p.y >= t.y && p.y <= t.y + t.h;
}

bool IKivScrollBar::PtInThumbHScroll(const tag_KivPoint& p) {
    if (m_bVertical || !m_bHorizontal || !IsVisible()) return false;
    const tag_KivRect& t = m_rectThumb;
    return p.x >= t.x && p.x <= t.x + t.w && p.y >= t.y && p.y <= t.y + t.h;
}

// A direction of 1 moves one visible length forward, toward more negative offsets. With a view of
// 200, an offset of −150 and MaxScroll 300, the result −350 is clamped to −300. The sum is formed
// in long long so an extreme view cannot overflow.
void IKivScrollBar::Page(int nDirection) {
    CKivRenderGuard guard(this);
    int& offset = m_bVertical ? m_nOffsetV : m_nOffsetH;
    long long to = 0LL + offset - 1LL * nDirection * m_nVisible;
    offset = static_cast<int>(std::clamp(to, -1LL * MaxScroll(), 0LL));
    (m_bVertical ? m_rectThumb.y : m_rectThumb.x) = ThumbOfOffset(offset);
}

// A press below the thumb pages forward and one above it pages back. A press on the thumb only
// redraws. The position event waits for the button release.
void IKivScrollBar::PageVScroll(const tag_KivPoint& p) {
    if (!m_bVertical || !IsVisible()) return;
    if (p.y > m_rectThumb.y + m_rectThumb.h)
        Page(1);
    else if (p.y < m_rectThumb.y)
        Page(-1);
    KivDraw();
}

void IKivScrollBar::PageHScroll(const tag_KivPoint& p) {
    if (m_bVertical || !m_bHorizontal || !IsVisible()) return;
    if (p.x > m_rectThumb.x + m_rectThumb.w)
        Page(1);
    else if (p.x < m_rectThumb.x)
        Page(-1);
    KivDraw();
}

// Reports the change since the last report as an int delta, clamped to int range, then stores the
// current offset. Moving from 0 to −150 reports −150, which the check-box group adds to every
// child's y.
void IKivScrollBar::OnEventPosChange() {
    if (m_pfnPosChanged && (m_bVertical || m_bHorizontal)) {
        int& now = m_bVertical ? m_nOffsetV : m_nOffsetH;
        int& before = m_bVertical ? m_nOffsetVPrev : m_nOffsetHPrev;
        if (now != before) {
            long long delta = 0LL + now - before;
            int change = static_cast<int>(std::clamp(delta, 0LL + INT_MIN, 0LL + INT_MAX));
            before = now;
            OnEventEx(m_pfnPosChanged, &change);
        }
    }
    m_bDragging = false;
}

// Feeds a wheel step through the bar's own handler with a point at the origin, which that handler
// ignores.
void IKivScrollBar::MouseWheel(int nWheel) {
    tag_KivPoint p{0, 0};
    OnMouseWheel(0, p, nWheel);
}

// The press point is kept for dragging. A drag starts only when the press lands on the thumb;
// anywhere else in the channel pages instead.
bool IKivScrollBar::OnLButtonDown(unsigned, unsigned, tag_KivPoint& point) {
    SetFocus(true);
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    m_ptLast = p;
    if (m_bVertical) {
        m_bDragging = PtInThumbVScroll(p);
        PageVScroll(p);
    } else {
        m_bDragging = PtInThumbHScroll(p);
        PageHScroll(p);
    }
    return true;
}

// The thumb follows the pointer's movement since the last event, clamped to the channel, and the
// offset is derived from its new place. The owner hears about it only on release.
bool IKivScrollBar::OnMouseMove(unsigned, tag_KivPoint& point, tag_KivPoint&) {
    if (!m_bDragging) return true;
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    CKivRenderGuard guard(this);
    tag_KivRect before = m_rectThumb;
    if (m_bVertical) {
        CalcThumbRectVScroll(p.y - m_ptLast.y);
        m_nOffsetV = OffsetOfThumb();
    } else {
        CalcThumbRectHScroll(p.x - m_ptLast.x);
        m_nOffsetH = OffsetOfThumb();
    }
    m_ptLast = p;
    if (before.x != m_rectThumb.x || before.y != m_rectThumb.y) KivDraw();
    return true;
}

bool IKivScrollBar::OnLButtonUp(unsigned, unsigned, tag_KivPoint&) {
    OnEventPosChange();
    if (CheckState(KIVITEM_STATE_FOCUSED)) GetScreen()->SetFocus(static_cast<IKivItem*>(nullptr));
    return true;
}

// Only a visible vertical bar reacts. A negative wheel value pages forward, and the new position
// is reported at once instead of waiting for a release.
bool IKivScrollBar::OnMouseWheel(unsigned, tag_KivPoint&, int y) {
    if (!m_bVertical || !IsVisible()) return true;
    Page(y < 0 ? 1 : -1);
    OnEventPosChange();
    KivDraw();
    return true;
}

// In border style the border colour fills the whole bar, and the background is painted over the
// client area. The thumb then gets three one-pixel grip lines five pixels apart around its middle,
// inset by five pixels at each end.
void IKivScrollBar::OnDraw(IKivDC* pDC) {
    if (!pDC) return;
    unsigned index = IsEnabled() ? ZANCONTROL_STATE_NORMAL : ZANCONTROL_STATE_DISABLED;
    if (CheckStyle(KIVSTYLE_BORDER)) {
        pDC->SetDrawColor(m_clrBorder[index]);
        pDC->FillRect(0, 0, m_rect.w, m_rect.h);
    }
    tag_KivRect c;
    GetClientRect(c);
    pDC->SetDrawColor(m_clrBackground[index]);
    pDC->FillRects(&c, 1);
    if (!m_bVertical && !m_bHorizontal) return;
    tag_KivRect t = m_rectThumb;
    pDC->SetDrawColor(m_clrThumb[index]);
    pDC->FillRects(&t, 1);
    pDC->SetDrawColor(m_clrText[index]);
    if (m_bVertical) {
        int mid = t.y + t.h / 2;
        for (int y : {mid - 5, mid, mid + 5}) pDC->FillRect(t.x + 5, y, t.w - 10, 1);
    } else {
        int mid = t.x + t.w / 2;
        for (int x : {mid - 5, mid, mid + 5}) pDC->FillRect(x, t.y + 5, 1, t.h - 10);
    }
}
