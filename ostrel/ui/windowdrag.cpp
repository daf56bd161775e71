/*
 * Drags a caption-less top-level window by its band. A press that the band test accepts records
 * the pointer's offset from the window and captures the mouse. Each motion with the button held
 * moves the window to keep that offset, and a release, a motion without the button or a lost
 * capture ends the drag. Children added as pass-throughs forward their presses here.
 */
#include "windowdrag.h"

CWindowDrag::CWindowDrag(wxTopLevelWindow* window, std::function<bool(int)> inBand)
    : m_window(window), m_inBand(std::move(inBand)) {
    m_window->Bind(wxEVT_LEFT_DOWN, &CWindowDrag::OnLeftDown, this);
    m_window->Bind(wxEVT_MOTION, &CWindowDrag::OnMotion, this);
    m_window->Bind(wxEVT_LEFT_UP, &CWindowDrag::OnLeftUp, this);
    m_window->Bind(wxEVT_MOUSE_CAPTURE_LOST,
                   [this](wxMouseCaptureLostEvent&) { m_dragging = false; });
}

void CWindowDrag::AddPassThrough(wxWindow* child) {
    child->Bind(wxEVT_LEFT_DOWN, &CWindowDrag::OnLeftDown, this);
}

void CWindowDrag::OnLeftDown(wxMouseEvent& e) {
    auto* source = static_cast<wxWindow*>(e.GetEventObject());
    // A press on a pass-through child is mapped to the window's client coordinates, so the band
    // test sees the same rows.
    const wxPoint screen = source->ClientToScreen(e.GetPosition());
    const wxPoint client = m_window->ScreenToClient(screen);
    if (!m_dragging && m_inBand(client.y)) {
        m_dragging = true;
        m_offset = screen - m_window->GetPosition();
        if (!m_window->HasCapture()) m_window->CaptureMouse();
    }
    e.Skip();
}

void CWindowDrag::OnMotion(wxMouseEvent& e) {
    if (m_dragging && e.LeftIsDown()) {
        m_window->Move(m_window->ClientToScreen(e.GetPosition()) - m_offset);
    } else if (m_dragging) {
        Stop();
    }
    e.Skip();
}

void CWindowDrag::OnLeftUp(wxMouseEvent& e) {
    Stop();
    e.Skip();
}

void CWindowDrag::Stop() {
    m_dragging = false;
    if (m_window->HasCapture()) m_window->ReleaseMouse();
}
