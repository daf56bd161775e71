/*
 * Builds the device tree control with fixed colours, set once in its constructor: the panel's
 * light background and black text.
 */
#include "mytreectrl.h"

#include "msgbox.h"

namespace {

constexpr unsigned PANEL_COLOUR = 0xF7F5F3;  // the batch page's panel

}  // namespace

CMyTreeCtrl::CMyTreeCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size,
                         long style)
    : wxTreeCtrl(parent, id, pos, size, style) {
    SetBackgroundColour(ColourRef(PANEL_COLOUR));
    SetForegroundColour(*wxBLACK);
}
