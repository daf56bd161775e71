// The program's windows laid out in the direction of the language in use
// (tx.Direction): a right-to-left language mirrors every window, its
// children's places, its lists, trees and drawn controls together.
//
// The toolkit's default direction stays left to right: wx aligns a new
// label by the direction its widget has when made and the toolkit mirrors
// that alignment again for a right-to-left widget, so a label made under a
// right-to-left default would end up aligned to the wrong side. Windows
// take the direction from here instead, each window and child explicitly.
#pragma once

#include <wx/gdicmn.h>

class wxMenu;
class wxWindow;

// Lays a window and every child it has in the direction of the language in
// use.
void ApplyLayoutDirection(wxWindow* window);
// The same for a pop-up menu, its entries and its submenus: mirrored, an
// entry's submenu opens to the left and its arrow points there.
void ApplyLayoutDirection(wxMenu* menu);

// Where a window shows on the screen. The toolkit gives a child of a
// mirrored window its right end as its screen origin; this is its left end
// either way, for placing a pop-up over it.
wxRect ShownScreenRect(const wxWindow* window);
