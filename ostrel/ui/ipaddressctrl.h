// The address field of the dialogs: four number boxes of up to three digits
// separated by dots. Typing a dot or a third digit moves to the next box; a
// part above 255 becomes 255. A change of any part reaches the field's
// parents as wxEVT_TEXT (setting the address from code raises none).
//
// Threads: user-interface thread only.
#pragma once

#include <wx/panel.h>

#include <cstdint>
#include <string>

class wxTextCtrl;

class CIpAddressCtrl : public wxPanel {
public:
    CIpAddressCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);

    // An address reads left to right in every language.
    void SetLayoutDirection(wxLayoutDirection) override {
        wxPanel::SetLayoutDirection(wxLayout_LeftToRight);
    }

    // A dotted IPv4 text; anything else leaves the field blank.
    void SetAddressText(const std::string& text);
    // The four parts, blank ones as 0 ("0.0.0.0" for a blank field).
    std::string GetAddressText() const;
    // The first part in the highest byte.
    uint32_t GetAddress() const;
    // Every part empty.
    bool IsBlank() const;
    void ClearAddress();

    // The number box of part 0 to 3 (tests type into it).
    wxTextCtrl* Part(int index) const { return m_parts[index]; }

    bool Enable(bool enable = true) override;

private:
    void OnChar(int index, wxKeyEvent& e);
    void OnPartText(int index, wxCommandEvent& e);
    int PartValue(int index) const;

    wxTextCtrl* m_parts[4] = {};
    bool m_bSetting = false;
};
