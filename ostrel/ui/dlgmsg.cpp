/*
 * Implements the wait box with its spinning picture and the semi-transparent cover. SpinnerFrames
 * draws twelve frames once. CPictureEx holds the frames and advances one per timer tick,
 * repainting each time. CDlgMsg keeps the picture centred in its client area, starts the timer
 * when shown over the owner and stops it when hidden. CDlgTransparent is a tinted, partly
 * transparent frame that the owner places with SetCoverRect and then shows or hides.
 */
#include "dlgmsg.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include <cmath>

#include "keyfilter.h"
#include "msgbox.h"
#include "skinlook.h"

namespace {

// The wait box's turning picture: twelve spokes, one brighter each frame.
std::vector<wxBitmap> SpinnerFrames(int size) {
    std::vector<wxBitmap> frames;
    const double c = size / 2.0;
    for (int f = 0; f < 12; ++f) {
        wxBitmap bmp(size, size, 24);
        wxMemoryDC dc(bmp);
        dc.SetBackground(wxBrush(ColourRef(MAIN_BACK_COLOUR)));
        dc.Clear();
        for (int k = 0; k < 12; ++k) {
            // Age counts frames since spoke k was brightest: in frame f, spoke f is 0xFF and spoke
            // f-1 is 0xE7, each older spoke 0x18 darker, down to the 0x50 floor from age 8.
            const int age = (f - k + 12) % 12;
            const int level = std::max(0x50, 0xFF - age * 0x18);
            dc.SetPen(wxPen(wxColour(level, level, level), 3));
            // Twelve spokes 30 degrees apart, each drawn from 22% to 45% of the size away from the
            // centre.
            const double a = k * M_PI / 6;
            dc.DrawLine(static_cast<int>(c + std::cos(a) * size * 0.22),
                        static_cast<int>(c + std::sin(a) * size * 0.22),
                        static_cast<int>(c + std::cos(a) * size * 0.45),
                        static_cast<int>(c + std::sin(a) * size * 0.45));
        }
        // The bitmap is released from the DC before being stored, so the drawing is complete in
        // the copy kept.
        dc.SelectObject(wxNullBitmap);
        frames.push_back(bmp);
    }
    return frames;
}

constexpr long HELPER_STYLE =
    wxBORDER_NONE | wxFRAME_TOOL_WINDOW | wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT;

}  // namespace

CPictureEx::CPictureEx(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE), m_timer(this) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CPictureEx::OnPaint, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // The index wraps to 0 after the last frame; with no frames it stays 0.
        if (!m_frames.empty()) m_current = (m_current + 1) % m_frames.size();
        // No background erase: OnPaint clears and draws the whole area itself.
        Refresh(false);
    });
}

void CPictureEx::SetFrames(std::vector<wxBitmap> frames, int intervalMs) {
    m_frames = std::move(frames);
    // A new set restarts at its first frame but does not start the timer; Draw does.
    m_current = 0;
    m_intervalMs = intervalMs;
    Refresh(false);
}

void CPictureEx::Draw() {
    // A single frame never animates, and a running timer is not restarted.
    if (m_frames.size() > 1 && !m_timer.IsRunning()) m_timer.Start(m_intervalMs);
}

void CPictureEx::Stop() {
    m_timer.Stop();
}

void CPictureEx::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // The area is cleared to the parent's colour, so anything outside the bitmap matches the box.
    dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
    dc.Clear();
    // This guard leaves an empty frame list as a blank area.
    if (m_current < m_frames.size()) dc.DrawBitmap(m_frames[m_current], 0, 0);
}

CDlgMsg::CDlgMsg(wxWindow* owner)
    : wxFrame(owner, wxID_ANY, wxEmptyString, wxDefaultPosition,
              wxSize(WAIT_BOX_WIDTH, WAIT_BOX_HEIGHT), HELPER_STYLE) {
    SetBackgroundColour(ColourRef(MAIN_BACK_COLOUR));
    m_picture =
        new CPictureEx(this, IDC_PICTURE, wxDefaultPosition, wxSize(WAIT_PICTURE, WAIT_PICTURE));
    m_picture->SetFrames(SpinnerFrames(WAIT_PICTURE), 80);
    FilterEnterEscape(this);
    // Not passed on: a frame stretches its only child over its whole
    // client area, which put the spinner in the top left corner.
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { PlacePicture(); });
    // The picture is placed once before any size event arrives.
    PlacePicture();
}

void CDlgMsg::PlacePicture() {
    const wxSize client = GetClientSize();
    const tag_OstrelRect r = PlaceWaitPicture(client.x, client.y, WAIT_PICTURE, WAIT_PICTURE);
    m_picture->SetSize(r.left, r.top, r.Width(), r.Height());
}

void CDlgMsg::ShowOver(const wxRect& owner) {
    // Centres the box on the owner's rectangle at the box's fixed size.
    SetSize(owner.x + (owner.width - WAIT_BOX_WIDTH) / 2,
            owner.y + (owner.height - WAIT_BOX_HEIGHT) / 2, WAIT_BOX_WIDTH, WAIT_BOX_HEIGHT);
    // Repeated calls only reposition a box already shown and leave the focus where it is.
    if (!IsShown()) ShowWithoutActivating();
    m_picture->Draw();
}

bool CDlgMsg::Show(bool show) {
    // The timer stops before hiding, so the picture does not tick while the box is hidden.
    if (!show) m_picture->Stop();
    return wxFrame::Show(show);
}

CDlgTransparent::CDlgTransparent(wxWindow* owner)
    : wxFrame(owner, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1, 1), HELPER_STYLE) {
    SetBackgroundColour(ColourRef(COVER_COLOUR));
    // COVER_ALPHA sets how much of the main window shows through the black cover.
    SetTransparent(COVER_ALPHA);
    // The cover can never be closed from the keyboard.
    FilterEnterEscape(this);
}

void CDlgTransparent::ShowCover() {
    // The flag is set before the compositor check, so Covering is true even when the cover is not
    // drawn.
    m_bCovering = true;
    SetSize(m_rcCover.left, m_rcCover.top, m_rcCover.Width(), m_rcCover.Height());
    // Without transparency support the frame is never shown, as the header describes.
    if (CanSetTransparent() && !IsShown()) ShowWithoutActivating();
}

void CDlgTransparent::HideCover() {
    m_bCovering = false;
    Hide();
}
