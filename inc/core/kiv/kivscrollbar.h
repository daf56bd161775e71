// The scroll bar: a stand-alone bar that a container places along the right
// edge (vertical) or the bottom edge (horizontal) of its client area. The
// container gives the extent of the content it scrolls; the bar reports
// each settled move as a change of the content offset in pixels.
#pragma once

#include "kivcontrol.h"

// Style bits of the scroll bar (third argument of Create); vertical wins
// when both are set. KIVSTYLE_BORDER draws a border of the border width.
constexpr unsigned KIVSCROLLBAR_STYLE_HORZ = 0x800;
constexpr unsigned KIVSCROLLBAR_STYLE_VERT = 0x1000;

// Threads: everything runs on the event-loop thread except OnDraw (the
// screen's render thread); the thumb and placement change under the
// screen's render lock.
//
// The content offset (0 or negative) and the thumb follow one mapping: the
// thumb's travel (channel less thumb) covers the content less the visible
// extent, so the last page is reachable whatever the thumb's least length.
// A drag moves the thumb by the pointer's motion and fires nothing until
// the release; a click on the channel beside the thumb and a wheel notch
// move the content by one visible extent. Each settled move fires the
// handler once, with a pointer to the change (new offset minus the offset
// last reported; negative towards the end), valid during the call.
class KIV_EXPORT IKivScrollBar : public IKivControl {
public:
    explicit IKivScrollBar(const char* pName);
    IKivScrollBar(const IKivScrollBar&) = delete;
    IKivScrollBar& operator=(const IKivScrollBar&) = delete;
    ~IKivScrollBar() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; the bar is placed along its parent's edge in any case.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    // Vertical bars only: below 0 pages towards the end, else towards the start.
    bool OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) override;

    // Places the bar along its parent's edge again and puts the thumb and
    // the offsets back at the start.
    void AutoMove();
    // The content's extent: a content that fits hides the bar (a vertical
    // one also drops to a 0 x 0 window); the container shows it again.
    void SetParentMaxHeight(int nHeight);
    void SetParentMaxWidth(int nWidth);
    // A vertical bar leaves room for a horizontal one at the bottom (true)
    // or takes the full height again (false).
    void SetParentHaveVScroll(bool bHave);
    void SetPosChanged(KivEventHandler pHandler) { m_pfnPosChanged = pHandler; }
    // A container forwards its wheel events with this.
    void MouseWheel(int nWheel);
    // Thickness of a vertical (width) or horizontal (height) bar, border excluded.
    void SetThumbWidth(int nWidth);
    void SetThumbHeight(int nHeight);
    // The least thumb length; takes effect at the next content extent.
    void SetThumbVScrollMinHeight(int nHeight);
    void SetThumbHScrollMinWidth(int nWidth);
    unsigned SetColorThumb(unsigned nState, unsigned nColor, bool bRedraw);
    // The thumb in the bar's own coordinates.
    void GetThumbRect(tag_KivRect& rect) const { rect = m_rectThumb; }
    // The content offset the thumb stands for now (0 or negative).
    int GetOffset() const { return m_bVertical ? m_nOffsetV : m_nOffsetH; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultColorThumb(unsigned nState, unsigned nColor);
    static void SetDefaultThumbWidth(int nWidth) { s_nThumbWidth = nWidth; }
    static void SetDefaultThumbHeight(int nHeight) { s_nThumbHeight = nHeight; }

protected:
    void SetThumbRectVScroll();
    void SetThumbRectHScroll();
    void CalcThumbRectVScroll(int nDelta);
    void CalcThumbRectHScroll(int nDelta);
    void PageVScroll(const tag_KivPoint& point);
    void PageHScroll(const tag_KivPoint& point);
    bool PtInThumbVScroll(const tag_KivPoint& point);
    bool PtInThumbHScroll(const tag_KivPoint& point);
    void OnEventPosChange();

    // Border width when drawn, else 0.
    int Border() const;
    // The channel: the placement's size less the border, in bar coordinates.
    tag_KivRect Channel() const;
    // Sizes the thumb for a content extent along the bar's axis.
    void SetContent(int nContent);
    // Offset of a thumb start, and thumb start of an offset, along the axis.
    int OffsetOfThumb() const;
    int ThumbOfOffset(int nOffset) const;
    // Largest scroll (content less visible extent), 0 when it all fits.
    int MaxScroll() const;
    void Page(int nDirection);

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static unsigned s_clrThumb[ZANCONTROL_STATE_ALL];
    static int s_nThumbWidth, s_nThumbHeight, s_nThumbVScrollMinHeight, s_nThumbHScrollMinWidth;

    tag_KivRect m_rectThumb{0, 0, 0, 0};
    tag_KivRect m_rectPlace{0, 0, 0, 0};
    bool m_bHorizontal = false;
    bool m_bVertical = false;
    tag_KivPoint m_ptLast{0, 0};
    unsigned m_clrThumb[ZANCONTROL_STATE_ALL];
    int m_nThumbHScrollMinWidth;
    int m_nThumbVScrollMinHeight;
    double m_dThumbHeight = 0;
    double m_dThumbWidth = 0;
    int m_nBarWidth;
    int m_nBarHeight;
    IKivItem* m_pParentItem = nullptr;  // no reference: the parent outlives its child
    KivEventHandler m_pfnPosChanged = nullptr;
    // Offsets now and at the last event.
    int m_nOffsetV = 0, m_nOffsetVPrev = 0;
    int m_nOffsetH = 0, m_nOffsetHPrev = 0;
    bool m_bDragging = false;
    int m_nContentHeight = 0;
    int m_nContentWidth = 0;
    // The parent's visible extent along the axis, from the last placement.
    int m_nVisible = 0;
    bool m_bRoomForHScroll = false;
};
