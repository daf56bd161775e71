/*
 * Builds an IPv4 entry panel from four text boxes with dot labels between them, splitting the
 * client width evenly. OnChar keeps out keys other than digits, editing and moving keys, and turns
 * a dot into a jump to the next box. OnPartText then normalises what reached a box, caps it at
 * 255, moves on after a third digit and passes the change up as the panel's own wxEVT_TEXT.
 * m_bSetting is raised around every ChangeValue made from code so OnPartText ignores it. Reads go
 * through PartValue, which gives 0 for an empty part.
 */
#include "ipaddressctrl.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "modifynetwork.h"

namespace {

constexpr int DOT_WIDTH = 6;

}  // namespace

CIpAddressCtrl::CIpAddressCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxPanel(parent, id, pos, size, wxBORDER_SIMPLE) {
    SetLayoutDirection(wxLayout_LeftToRight);  // the parts made next take it
    SetBackgroundColour(*wxWHITE);
    const wxSize client = GetClientSize();
    // Width left after three dots, split four ways; e.g. 130 px gives (130 - 18) / 4 = 28 px, so
    // boxes start at x 0, 34, 68 and 102.
    const int partW = (client.x - 3 * DOT_WIDTH) / 4;
    for (int i = 0; i < 4; ++i) {
        const int x = i * (partW + DOT_WIDTH);
        m_parts[i] = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxPoint(x, 0),
                                    wxSize(partW, client.y), wxBORDER_NONE | wxTE_CENTRE);
        m_parts[i]->SetMaxLength(3);
        m_parts[i]->Bind(wxEVT_CHAR, [this, i](wxKeyEvent& e) { OnChar(i, e); });
        m_parts[i]->Bind(wxEVT_TEXT, [this, i](wxCommandEvent& e) { OnPartText(i, e); });
        if (i < 3) {
            auto* dot = new wxStaticText(this, wxID_ANY, ".", wxPoint(x + partW, 0),
                                         wxSize(DOT_WIDTH, client.y), wxALIGN_CENTRE_HORIZONTAL);
            dot->SetBackgroundColour(*wxWHITE);
        }
    }
}

void CIpAddressCtrl::OnChar(int index, wxKeyEvent& e) {
    const int key = e.GetKeyCode();
    if (key == '.' || key == WXK_NUMPAD_DECIMAL) {
        // A dot typed in the last box or in an empty box is swallowed without moving focus.
        if (index < 3 && !m_parts[index]->IsEmpty()) {
            m_parts[index + 1]->SetFocus();
            m_parts[index + 1]->SelectAll();
        }
        return;
    }
    // Digits, editing and moving keys; nothing else reaches the box.
    if ((key >= '0' && key <= '9') || key < WXK_SPACE || key == WXK_DELETE || key >= WXK_START ||
        e.HasModifiers())
        e.Skip();
}

void CIpAddressCtrl::OnPartText(int index, wxCommandEvent& e) {
    if (m_bSetting) return;
    wxTextCtrl* box = m_parts[index];
    const wxString text = box->GetValue();
    wxString digits;
    for (wxUniChar c : text)
        if (c >= '0' && c <= '9') digits += c;
    long v = 0;
    if (!digits.empty()) digits.ToLong(&v);
    // E.g. "300" is shown as "255" and pasted "a1" as "1".
    const wxString shown = digits.empty() ? wxString() : wxString::Format("%ld", std::min(v, 255L));
    if (shown != text) {
        // Pasted or out-of-range text: the number it holds, at most 255.
        m_bSetting = true;
        box->ChangeValue(shown);
        box->SetInsertionPointEnd();
        m_bSetting = false;
    }
    // Only the box the user is in advances, so a change in an unfocused box never moves focus.
    if (shown.length() == 3 && box->HasFocus() && index < 3) {
        m_parts[index + 1]->SetFocus();
        m_parts[index + 1]->SelectAll();
    }
    // The field's own change notice.
    e.SetId(GetId());
    e.SetEventObject(this);
    e.Skip();
}

int CIpAddressCtrl::PartValue(int index) const {
    long v = 0;
    if (!m_parts[index]->GetValue().ToLong(&v)) return 0;
    return static_cast<int>(std::clamp(v, 0L, 255L));
}

void CIpAddressCtrl::SetAddressText(const std::string& text) {
    const uint32_t a = PackAddress(text);
    const bool valid = a != 0 || text == "0.0.0.0";
    m_bSetting = true;
    for (int i = 0; i < 4; ++i)
        m_parts[i]->ChangeValue(valid ? wxString::Format("%u", (a >> (24 - 8 * i)) & 0xFF)
                                      : wxString());
    m_bSetting = false;
}

void CIpAddressCtrl::ClearAddress() {
    SetAddressText(std::string());
}

std::string CIpAddressCtrl::GetAddressText() const {
    return AddressText(GetAddress());
}

uint32_t CIpAddressCtrl::GetAddress() const {
    uint32_t a = 0;
    // Each part shifts in from the right; parts 192, 168, 0, 1 give 0xC0A80001.
    for (int i = 0; i < 4; ++i) a = (a << 8) | static_cast<uint32_t>(PartValue(i));
    return a;
}

bool CIpAddressCtrl::IsBlank() const {
    for (wxTextCtrl* p : m_parts)
        if (!p->IsEmpty()) return false;
    return true;
}

bool CIpAddressCtrl::Enable(bool enable) {
    const bool changed = wxPanel::Enable(enable);
    SetBackgroundColour(enable ? *wxWHITE : wxColour(0xF0, 0xF0, 0xF0));
    // The boxes and dots were given white backgrounds of their own, so they are recoloured with
    // the panel.
    for (wxWindow* child : GetChildren()) child->SetBackgroundColour(GetBackgroundColour());
    Refresh();
    return changed;
}
