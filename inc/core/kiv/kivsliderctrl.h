// The slider: a horizontal channel and a thumb that picks an integer
// position in a range, with an optional filled part, tic marks and number.
#pragma once

#include "kivcontrol.h"

struct tag_Kiv_IMAGE;

// Where the tic marks go (SetTicType).
enum : int {
    KIVSLIDER_TIC_NONE = 0,
    KIVSLIDER_TIC_ABOVE = 1,
    KIVSLIDER_TIC_BELOW = 2,
    KIVSLIDER_TIC_BOTH = 3,
};

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. Layout and position changes hold the screen's
// render lock.
//
// Position and thumb follow one mapping over the channel rectangle: the
// thumb's left edge travels from the channel's left edge to its right edge
// less the thumb width, linearly over the range; a point maps to the
// position whose thumb is centred on it. Every layout places the thumb from
// the position again.
class KIV_EXPORT IKivSliderCtrl : public IKivControl {
public:
    explicit IKivSliderCtrl(const char* pName);
    IKivSliderCtrl(const IKivSliderCtrl&) = delete;
    IKivSliderCtrl& operator=(const IKivSliderCtrl&) = delete;
    ~IKivSliderCtrl() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; the images and the layout are done in any case.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    // A press on the channel moves the thumb there and fires; a press on
    // the thumb only starts the drag. The slider keeps the mouse until the
    // release, which fires once when the drag changed the position.
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;

    // A negative minimum becomes 0; the position becomes the minimum.
    // Nothing is redrawn (the flag is kept for callers).
    void SetRange(int nMin, int nMax, bool bRedraw);
    void GetRange(int& nMin, int& nMax) const {
        nMin = m_nMin;
        nMax = m_nMax;
    }
    // Silent: clamped to the range; nothing for an empty range.
    void SetPos(int nPos);
    int GetPos() const { return m_nPos; }
    // Fired with a pointer to the slider's position.
    void SetPosChanged(KivEventHandler pHandler) { m_pfnPosChanged = pHandler; }
    void SetChannelHeight(int nHeight);
    void SetThumbWidth(int nWidth);
    void SetNumberWidth(int nWidth);
    void ShowNumber(bool bShow);
    void ShowPosColor(bool bShow);
    // Intervals between tic marks: n intervals draw n + 1 marks.
    void SetTicFreq(int nIntervals) { m_nTicFreq = nIntervals; }
    void SetTicType(int nType);
    void SetTicLineWidth(int nWidth) { m_nTicLineWidth = nWidth; }
    void SetTicLineHeight(int nHeight);
    unsigned SetColorChannel(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorThumb(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColrPos(unsigned nState, unsigned nColor, bool bRedraw);
    // The channel and the thumb in the slider's own coordinates.
    void GetChannelRect(tag_KivRect& rect) const { rect = m_rectChannel; }
    void GetThumbRect(tag_KivRect& rect) const { rect = m_rectThumb; }
    // The position a point (slider coordinates) maps to.
    int CalcPos(const tag_KivPoint& point) const;

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorChannel(unsigned nState, unsigned nColor);
    static void SetDefaultColorPos(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultColorThumb(unsigned nState, unsigned nColor);
    static void SetDefaultChannelHeight(int nHeight) { s_nChannelHeight = nHeight; }
    static void SetDefaultThumbWidth(int nWidth) { s_nThumbWidth = nWidth; }
    static void SetDefaultNumberWidth(int nWidth) { s_nNumberWidth = nWidth; }
    static void SetDefaultTicLineWidth(int nWidth) { s_nTicLineWidth = nWidth; }
    static void SetDefaultTipLineHeight(int nHeight) { s_nTicLineHeight = nHeight; }

protected:
    void DrawTip(IKivDC* pDC, unsigned nColor);
    // Channel and thumb rectangles from the client area, the thumb placed
    // from the position.
    void GetChannelRect();
    void GetThumbRect();
    // Channel, thumb and filled part from the image store of the item's screen.
    void LoadImageW(IKivItem* pFrom);
    bool PtInThumb(const tag_KivPoint& point) const;
    bool PtInValidRect(const tag_KivPoint& point) const;
    // Left edge of the thumb for a position.
    int ThumbX(int nPos) const;
    void Fire();

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static unsigned s_clrChannel[ZANCONTROL_STATE_ALL];
    static unsigned s_clrThumb[ZANCONTROL_STATE_ALL];
    static unsigned s_clrPos[ZANCONTROL_STATE_ALL];
    static int s_nChannelHeight, s_nThumbWidth, s_nNumberWidth, s_nTicLineWidth, s_nTicLineHeight;

    int m_nChannelHeight;
    int m_nThumbWidth;
    int m_nMin = 0;
    int m_nMax = 100;
    int m_nNumberWidth;
    bool m_bShowNumber = true;
    int m_nPos = 0;
    int m_nPosReported = 0;
    int m_nTicFreq = 1;
    bool m_bDragging = false;
    int m_nTicType = KIVSLIDER_TIC_NONE;
    unsigned m_clrChannel[ZANCONTROL_STATE_ALL];
    unsigned m_clrThumb[ZANCONTROL_STATE_ALL];
    unsigned m_clrPos[ZANCONTROL_STATE_ALL];
    tag_KivRect m_rectChannel{0, 0, 0, 0};
    tag_KivRect m_rectThumb{0, 0, 0, 0};
    KivEventHandler m_pfnPosChanged = nullptr;
    int m_nTicLineWidth;
    int m_nTicLineHeight;
    bool m_bShowPosColor = false;
    // Channel, thumb and filled part; normal and disabled.
    tag_Kiv_IMAGE* m_pImages[3][2] = {};
};
