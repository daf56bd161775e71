#include "layoutdirection.h"

#include <dlfcn.h>
#include <wx/menu.h>
#include <wx/window.h>

#include "textdirection.h"

namespace {

wxLayoutDirection Wanted() {
    return TextDirection::RightToLeft() ? wxLayout_RightToLeft : wxLayout_LeftToRight;
}

// The label inside a menu entry (the toolkit's own widget), or null. The
// toolkit's headers are not part of the build; the toolkit itself is loaded
// with the program, so its function is looked up there.
GtkWidget* EntryLabel(GtkWidget* entry) {
    using BinChild = GtkWidget* (*)(GtkWidget*);
    static const auto child = reinterpret_cast<BinChild>(dlsym(RTLD_DEFAULT, "gtk_bin_get_child"));
    return child != nullptr ? child(entry) : nullptr;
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

void ApplyLayoutDirection(wxMenu* menu) {
    if (menu == nullptr) return;
    // A menu is no window to the toolkit: its native menu, each entry and
    // each entry's label take the direction themselves (the entry draws its
    // submenu's arrow and places the submenu by its own direction, the label
    // stands at the side its own direction starts from).
    const wxLayoutDirection wanted = Wanted();
    wxWindow::GTKSetLayout(menu->m_menu, wanted);
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (GtkWidget* entry = item->GetMenuItem(); entry != nullptr) {
            wxWindow::GTKSetLayout(entry, wanted);
            if (GtkWidget* label = EntryLabel(entry); label != nullptr)
                wxWindow::GTKSetLayout(label, wanted);
        }
        ApplyLayoutDirection(item->GetSubMenu());
    }
}

wxRect ShownScreenRect(const wxWindow* window) {
    wxRect r = window->GetScreenRect();
    const int start = window->ClientToScreen(wxPoint(0, 0)).x;
    const int end = window->ClientToScreen(wxPoint(window->GetClientSize().x, 0)).x;
    if (end < start) r.x -= r.width;
    return r;
}
