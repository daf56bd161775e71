// The video tile: a live decoded video with a border, a caption band,
// corridor mode for portrait video, wheel zoom, pan and the analytics
// overlay of the stream.
#pragma once

#include "kivitem.h"
#include "kivview.h"
#include "zanmutex.h"
#include "zanpacket.h"

// The host hands each decoded frame to KivDraw(CZanFrame*) from its own
// thread; the screen's render thread uploads and presents it.
//
// Threads: KivDraw(frame) runs on the host's decoding thread; OnPresent,
// OnKivDrawVideo and OnKivDraw on the screen's render thread; input
// handlers and setters on the event-loop thread. m_mutexFrame guards only
// m_frame and the stream's end. The screen's render mutex (held for the whole present pass and
// for every event dispatch, and taken by the setters)
// guards the zoom rectangle, the press point, the video size, the colours,
// sizes and title, and the drawing context. Lock order: render mutex, then
// m_mutexFrame.
class KIV_EXPORT IKivVideoView : public IKivItem {
public:
    explicit IKivVideoView(const char* pName);
    ~IKivVideoView() override;

    // 0; -7 when open already; -10 for the page style with 0x4 or 0x10, or
    // a display index with 0x4; -7 when that display has no screen.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool KivPostMessage(unsigned nMsg, void* p1, void* p2) override;
    using IKivItem::KivPostMessage;
    bool CanFocus() override;
    bool SetFocus(bool bFocus) override;
    using IKivItem::SetFocus;
    bool IsVisible() override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void GetClientRect(tag_KivRect& rect) override;
    bool PointInCaption(int x, int y) override;
    bool CanMove() override;
    bool CanDragClient() override;
    int KivDraw() override;
    // The host's frame (copied; null stops the video). 0.
    int KivDraw(CZanFrame* pFrame) override;
    IKivDC* KivGetDC() override;
    bool OnKivDraw() override;
    void OnDrawBackGround(IKivDC* pDC) override;
    void OnDrawBorder(IKivDC* pDC) override;
    void OnDrawCaption(IKivDC* pDC) override;
    void OnDraw(IKivDC* pDC) override;
    void OnPresent() override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseWheel(unsigned nState, tag_KivPoint& point, int nAmount) override;

    virtual void EnableZoom(bool bEnable);
    virtual bool GetEnableZoom();
    virtual void DrawZoomBk(bool bDraw);
    virtual void ResetZoom();
    virtual void Active();
    virtual bool OnKivDrawVideo();
    virtual unsigned SetColorBK(unsigned nColor, bool bRedraw);
    virtual unsigned GetColorBK();
    virtual unsigned SetBorderColor(unsigned nColor, bool bRedraw);
    virtual unsigned GetBorderColor();
    virtual unsigned SetBorderWidth(unsigned nWidth, bool bRedraw);
    virtual unsigned GetBorderWidth();
    virtual unsigned SetCaptionColor(unsigned nColor, bool bRedraw);
    virtual unsigned GetCaptionColor();
    virtual unsigned SetCaptionWidth(unsigned nWidth, bool bRedraw);
    virtual unsigned GetCaptionWidth();
    virtual unsigned SetCaptionAlign(unsigned nAlign, bool bRedraw);
    virtual unsigned GetCaptionAlign();
    virtual int SetCaptionTextSize(int nSize, bool bRedraw);
    virtual int GetCaptionTextSize();
    virtual void GetCaptionRect(tag_KivRect& rect) const;
    virtual void SetTitle(const char* pText, bool bRedraw);
    virtual const char* GetTitle();

    bool CheckFlags(unsigned nBits) const { return (m_nFlags & nBits) != 0; }
    bool CheckStyle(unsigned nBits) const { return (m_nStyle & nBits) != 0; }
    unsigned GetFlags() const { return m_nFlags; }
    unsigned GetStyle() const { return m_nStyle; }

    // For tests and tools: the zoom rectangle (screen coordinates, width 0
    // without zoom) and the size of the video last shown.
    tag_KivRect GetZoomRect() const { return m_rcZoom; }
    int GetVideoWidth() const { return m_nVideoWidth; }
    int GetVideoHeight() const { return m_nVideoHeight; }
    // Where the picture goes for a rectangle: portrait and square video keep
    // their aspect ratio in the middle; true when that applies.
    bool CalcCorridorModeRect(const tag_KivRect& in, tag_KivRect& out) const;

protected:
    void CalcZoomRect(tag_KivPoint& point, int nAmount);
    void OnDrawCorridorRect();
    void OnDrawVideoBorder();
    void OnDrawZoomBk();

private:
    void PresentClip(tag_KivRect& view, tag_KivRect& clip);
    // Render thread: releases the video of a stream that ended.
    void DropEndedVideo();
    // Render thread: uploads the frame held now; false without a picture.
    // Called after the dirty bit is taken, so a frame handed over meanwhile
    // is either drawn here or marks the tile for the next pass.
    bool DrawHeldVideo();
    bool HoldsPicture();

    unsigned m_nFlags = 0;
    unsigned m_nStyle = 0;
    IKivDC* m_pDC = nullptr;
    unsigned m_clrBackground = 0xFF000000;
    tag_KivRect m_rcZoom{0, 0, 0, 0};
    tag_KivPoint m_ptPress{0, 0};
    int m_nVideoWidth = 0;
    int m_nVideoHeight = 0;
    bool m_bZoom = false;
    bool m_bZoomBk = false;
    CZanMutex m_mutexFrame;
    CZanFrame m_frame;
    bool m_bStreamEnded = false;  // KivDraw(null) came; guarded by m_mutexFrame
    unsigned m_clrBorder = 0xFF808080;
    unsigned m_nWidthBorder = 1;
    unsigned m_nWidthCaption = 28;
    unsigned m_clrCaption = 0xFF404040;
    int m_nCaptionTextSize = 16;
    unsigned m_nCaptionAlign = 0;
    char* m_szTitle = nullptr;
};

// A plain view for video layouts.
class KIV_EXPORT IKivVideo : public IKivView {
public:
    explicit IKivVideo(const char* pName) : IKivView(pName) {}
    ~IKivVideo() override;
};
