// Moves a caption-less top-level window when the left button is pressed in
// its band (the top rows of its client area) and dragged. No window manager
// is asked: the window follows the pointer itself.
#pragma once

#include <wx/toplevel.h>

#include <functional>

class CWindowDrag {
public:
    // inBand(clientY) says whether a press at that client row grabs the window.
    CWindowDrag(wxTopLevelWindow* window, std::function<bool(int)> inBand);
    // Presses on a child (a static in the band) count as presses on the window.
    void AddPassThrough(wxWindow* child);
    // Ends a drag in progress (the window moved or resized under it).
    void Cancel() { Stop(); }

private:
    void OnLeftDown(wxMouseEvent& e);
    void OnMotion(wxMouseEvent& e);
    void OnLeftUp(wxMouseEvent& e);
    void Stop();

    wxTopLevelWindow* m_window;
    std::function<bool(int)> m_inBand;
    bool m_dragging = false;
    wxPoint m_offset;
};
