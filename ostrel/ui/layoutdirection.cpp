#include "layoutdirection.h"

#include <wx/window.h>

#include "textdirection.h"

namespace {

wxLayoutDirection Wanted() {
    return TextDirection::RightToLeft() ? wxLayout_RightToLeft : wxLayout_LeftToRight;
}

}  // namespace

void ApplyLayoutDirection(wxWindow* window) {
    if (window == nullptr) return;
    const wxLayoutDirection wanted = Wanted();
    // Set on each window, even one that reports the direction already: a
    // control made under a window of the other direction keeps its own.
    window->SetLayoutDirection(wanted);
    window->Refresh();  // the toolkit mirrors children's places when it next places them
    // A control that keeps left to right (an address, a drawn button)
    // keeps its parts that way too.
    if (window->GetLayoutDirection() != wanted) return;
    for (wxWindow* child : window->GetChildren()) ApplyLayoutDirection(child);
}

wxRect ShownScreenRect(const wxWindow* window) {
    wxRect r = window->GetScreenRect();
    const int start = window->ClientToScreen(wxPoint(0, 0)).x;
    const int end = window->ClientToScreen(wxPoint(window->GetClientSize().x, 0)).x;
    if (end < start) r.x -= r.width;
    return r;
}
