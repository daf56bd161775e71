// The device tree of the batch page: the standard tree control, drawn the
// standard way, on the page's light panel colour.
#pragma once

#include <wx/treectrl.h>

class CMyTreeCtrl : public wxTreeCtrl {
public:
    CMyTreeCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size,
                long style = wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxBORDER_NONE);
};
