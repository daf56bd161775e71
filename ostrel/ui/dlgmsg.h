// The main window's two helper windows: the wait box that shows while a
// device search runs (a small dark box with a turning picture, centred over
// the main window) and the semi-transparent cover that lies over the main
// window behind a pop-up. Both are created hidden by the main window, never
// take the focus from it, and let no Enter or Escape through.
#pragma once

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <vector>

#include "ostrelwindow.h"

// A picture drawn from an off-screen bitmap; with several frames it turns
// through them on a timer while it runs.
class CPictureEx : public wxWindow {
public:
    CPictureEx(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
    void SetFrames(std::vector<wxBitmap> frames, int intervalMs);
    void Draw();  // starts turning
    void Stop();
    bool IsRunning() const { return m_timer.IsRunning(); }
    size_t CurrentFrame() const { return m_current; }

private:
    void OnPaint(wxPaintEvent& e);

    std::vector<wxBitmap> m_frames;
    size_t m_current = 0;
    int m_intervalMs = 100;
    wxTimer m_timer;
};

class CDlgMsg : public wxFrame {
public:
    explicit CDlgMsg(wxWindow* owner);
    // Centres the box over the owner, shows it without taking the focus and
    // starts the picture; hiding stops it.
    void ShowOver(const wxRect& owner);
    bool Show(bool show = true) override;
    CPictureEx* Picture() const { return m_picture; }

    static constexpr int IDC_PICTURE = 1182;

private:
    void PlacePicture();
    CPictureEx* m_picture = nullptr;
};

class CDlgTransparent : public wxFrame {
public:
    explicit CDlgTransparent(wxWindow* owner);
    // The screen rectangle the cover lies over when shown.
    void SetCoverRect(const tag_OstrelRect& rect) { m_rcCover = rect; }
    const tag_OstrelRect& CoverRect() const { return m_rcCover; }
    // Moves to the stored rectangle and shows without taking the focus. A
    // desktop without a compositor (plain X, VNC, a virtual display) cannot
    // blend the cover and would show it solid black over the whole main
    // window: there it is not drawn at all, though it counts as covering.
    void ShowCover();
    void HideCover();
    // Whether the cover lies over the main window (drawn or not).
    bool Covering() const { return m_bCovering; }

    static constexpr unsigned COVER_COLOUR = 0x000000;

private:
    tag_OstrelRect m_rcCover;
    bool m_bCovering = false;
};
