/*
 * Builds and runs the network settings dialog for one DeviceRecord, and the device list's network
 * command around it. A table of control places in dialog units drives both steps: the constructor
 * creates each control by id, and OnInitDialog shows, moves and labels them. CNetworkForm decides
 * which rows show, how far each row moves up, the starting values and whether the edited fields
 * are accepted into m_record. IP edits, DHCP clicks and the modify button are passed to the form,
 * and the dialog only mirrors its answers onto the controls. ModifyNetwork wraps the dialog, the
 * V2 or V3 send and the result box in an INetworkChangeUi for ModifyNetworkRecord.
 */
#include "dlgmodifynetworknew.h"

#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "dlgtip.h"
#include "ipaddressctrl.h"
#include "keyfilter.h"
#include "language.h"
#include "textfit.h"
#include "modalcover.h"
#include "msgbox.h"
#include "popupframe.h"
#include "skinlook.h"
#include "tool.h"
#include "xskinbutton.h"

namespace {

// The form's place of each control in dialog units (8-point dialog font:
// 1.5 pixels across, 1.625 down), its text key when it is a static.
struct Place {
    int id;
    int x, y, w, h;
    // A non-null key marks a static (a label or a title); PixelRect widens these, and OnInitDialog
    // sets their text from the key.
    const char* key;
};
// Order matters: OnInitDialog measures the label column from PLACES[1] (password label) and
// PLACES[2] (password edit).
const Place PLACES[] = {
    {IDC_NET_SECURITY_TITLE, 101, 40, 78, 8, "tx.Security"},
    {IDC_NET_PASSWORD_LABEL, 43, 63, 68, 9, "tx.Admin_Pas"},
    {IDC_NET_PASSWORD, 115, 61, 118, 14, nullptr},
    {IDC_NET_NETWORK_TITLE, 100, 95, 78, 8, "tx.NetParam"},
    {IDC_NET_DHCP_LABEL, 43, 114, 68, 9, "tx.Dhcp"},
    {IDC_NET_DHCP, 115, 112, 8, 8, nullptr},
    {IDC_NET_IP_LABEL, 43, 136, 68, 9, "tx.Ip"},
    {IDC_NET_IP, 115, 132, 118, 14, nullptr},
    {IDC_NET_MAC_LABEL, 43, 159, 68, 9, "ck.MAC"},
    {IDC_NET_MAC, 115, 156, 118, 14, nullptr},
    {IDC_NET_MASK_LABEL, 43, 183, 68, 9, "tx.Mask"},
    {IDC_NET_MASK, 115, 180, 118, 14, nullptr},
    {IDC_NET_GATEWAY_LABEL, 43, 205, 68, 9, "tx.Gateway"},
    {IDC_NET_GATEWAY, 115, 202, 118, 14, nullptr},
    {IDC_NET_DNS1_LABEL, 43, 229, 68, 9, "tx.PriDns"},
    {IDC_NET_DNS1, 115, 225, 118, 14, nullptr},
    {IDC_NET_DNS2_LABEL, 43, 251, 68, 9, "tx.SndDns"},
    {IDC_NET_DNS2, 115, 248, 118, 14, nullptr},
    {IDC_NET_MODIFY, 103, 279, 73, 18, nullptr},
    // The separators keep their place and width and are one pixel high.
    {IDC_NET_SEPARATOR1, 19, 44, 240, 1, nullptr},
    {IDC_NET_SEPARATOR2, 19, 99, 240, 1, nullptr},
};

wxRect PixelRect(const Place& p) {
    const bool separator = p.id == IDC_NET_SEPARATOR1 || p.id == IDC_NET_SEPARATOR2;
    const bool title = p.id == IDC_NET_SECURITY_TITLE || p.id == IDC_NET_NETWORK_TITLE;
    // Integer conversion truncates, for example the password edit {115, 61, 118, 14} becomes x
    // 172, y 99, w 177, h 22.
    wxRect r(p.x * 3 / 2, p.y * 13 / 8, p.w * 3 / 2, separator ? 1 : p.h * 13 / 8);
    // A label 9 units high gives 9 * 13 / 8 = 14 pixels and is raised to 18.
    if (p.key != nullptr) {
        // The toolkit's font is wider and taller than the template's: a
        // label starts under the separators' left end and reaches to its
        // field, a title spreads about its centre, and both are a line high.
        r.height = std::max(r.height, 18);
        if (title) {
            // The security title {101, 40, 78, 8} goes from x 151, width 117 to x 151 - 41 = 110,
            // width 200, which keeps its centre near 210.
            r.x -= (200 - r.width) / 2;
            r.width = 200;
        } else {
            // Every label starts at 28 + 4 = 32 and is 172 - 6 - 32 = 134 wide, ending 6 pixels
            // before the fields at x 172.
            r.x = 19 * 3 / 2 + 4;
            r.width = 115 * 3 / 2 - 6 - r.x;
        }
    }
    return r;
}

wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

}  // namespace

// Like the other pop-ups: resizable to GTK, pinned by its size hints.
CDlgModifyNetworkNew::CDlgModifyNetworkNew(wxWindow*)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WIDTH, HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT) {
    SetClientSize(WIDTH, HEIGHT);
    m_frame = std::make_unique<CPopupFrame>(this);
    for (const Place& p : PLACES) {
        const wxRect r = PixelRect(p);
        switch (p.id) {
            case IDC_NET_PASSWORD:
                m_editPassword = new wxTextCtrl(this, p.id, wxEmptyString, r.GetPosition(),
                                                r.GetSize(), wxTE_PASSWORD);
                break;
            // The check box gets three times the width and twice the height of its place: 8 x 8
            // units gives 12 x 13 pixels, so the window is 36 x 26.
            case IDC_NET_DHCP:
                // No colour of its own: the theme would paint the tick in it
                // too. The white body shows through.
                m_checkDhcp = new wxCheckBox(this, p.id, wxEmptyString, r.GetPosition(),
                                             wxSize(r.width * 3, r.height * 2));
                break;
            case IDC_NET_MAC:
                m_editMac = new wxTextCtrl(this, p.id, wxEmptyString, r.GetPosition(), r.GetSize(),
                                           wxTE_READONLY);
                // The MAC is shown read-only and disabled, and it is not read back in OnModify.
                m_editMac->Disable();
                break;
            case IDC_NET_MODIFY:
                m_btnModify = new CxSkinButton(this, p.id, r.GetPosition(), r.GetSize());
                m_btnModify->SetSkin(179, 178, 180, 177);
                break;
            case IDC_NET_SEPARATOR1:
            case IDC_NET_SEPARATOR2: {
                auto* line = new wxWindow(this, p.id, r.GetPosition(), r.GetSize());
                // A separator is a plain child window painted grey, one pixel high as PixelRect
                // gives it.
                line->SetBackgroundColour(wxColour(0xC8, 0xC8, 0xC8));
                break;
            }
            case IDC_NET_IP:
            case IDC_NET_MASK:
            case IDC_NET_GATEWAY:
            case IDC_NET_DNS1:
            case IDC_NET_DNS2: {
                // The nested conditional picks which member pointer receives the new field by its
                // id; DNS2 is the fall-through.
                auto* field = new CIpAddressCtrl(this, p.id, r.GetPosition(), r.GetSize());
                (p.id == IDC_NET_IP        ? m_ip
                 : p.id == IDC_NET_MASK    ? m_mask
                 : p.id == IDC_NET_GATEWAY ? m_gateway
                 : p.id == IDC_NET_DNS1    ? m_dns1
                                           : m_dns2) = field;
                break;
            }
            // All remaining ids are statics; the title test matches PixelRect's, so titles are
            // centred within their widened place.
            default: {
                const bool title = p.id == IDC_NET_SECURITY_TITLE || p.id == IDC_NET_NETWORK_TITLE;
                new wxStaticText(this, p.id, wxEmptyString, r.GetPosition(), r.GetSize(),
                                 (title ? wxALIGN_CENTRE_HORIZONTAL : 0) | wxST_NO_AUTORESIZE);
                break;
            }
        }
    }
    // The titles sit on their separators.
    for (int id : {IDC_NET_SECURITY_TITLE, IDC_NET_NETWORK_TITLE}) FindWindow(id)->Raise();

    // Only typing in the IP field asks the form for a gateway and mask proposal.
    m_ip->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnIpFieldChanged(); });
    m_checkDhcp->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnDhcpClicked(); });
    m_btnModify->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnModify(); });
    // Unlike the model dialog, Enter submits through OnModify here and Escape cancels.
    FilterEnterEscape(this, [this](bool enter) {
        if (enter)
            OnModify();
        else
            EndModal(IDCANCEL);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
}

CDlgModifyNetworkNew::~CDlgModifyNetworkNew() {
    // The typed password stays nowhere.
    if (m_editPassword != nullptr) m_editPassword->ChangeValue(wxEmptyString);
}

void CDlgModifyNetworkNew::OnInitDialog() {
    // m_record must be filled before DoModal, since the form starts from it; IsV3 then picks the
    // full or the short form.
    m_form.Init(m_record);
    m_bV3 = m_form.IsV3();
    m_frame->SetCaption(Tr("tx.NetworkModify"));
    SetTitle(Tr("tx.NetworkModify"));
    for (const Place& p : PLACES)
        if (p.key != nullptr) FindWindow(p.id)->SetLabel(Tr(p.key));
    m_btnModify->SetText(Tr("tx.Modify"));

    // Height starts at the full form's and is cut for the short form further down.
    int height = HEIGHT;
    for (const Place& p : PLACES) {
        wxWindow* w = FindWindow(p.id);
        // The form hides the rows the short form leaves out and gives each shown row an upward
        // shift in pixels, so hidden rows leave no gap.
        w->Show(m_form.IsShown(p.id));
        const wxRect r = PixelRect(p);
        w->Move(r.x, r.y - m_form.MoveUp(p.id));
    }
    // A label longer than its place widens the label column.
    const wxRect label = PixelRect(PLACES[1]);
    PlaceLabelColumn(
        {FindWindow(IDC_NET_PASSWORD_LABEL), FindWindow(IDC_NET_DHCP_LABEL),
         FindWindow(IDC_NET_IP_LABEL), FindWindow(IDC_NET_MAC_LABEL),
         FindWindow(IDC_NET_MASK_LABEL), FindWindow(IDC_NET_GATEWAY_LABEL),
         FindWindow(IDC_NET_DNS1_LABEL), FindWindow(IDC_NET_DNS2_LABEL)},
        {m_editPassword, m_checkDhcp, m_ip, m_editMac, m_mask, m_gateway, m_dns1, m_dns2}, label.x,
        label.width, PixelRect(PLACES[2]).x - label.GetRight() - 1, 16);
    // The short form is shorter by the form's fixed SHORT_FORM_SHORTER pixels.
    if (!m_bV3) height -= CNetworkForm::SHORT_FORM_SHORTER;
    SetSizeHints(WIDTH, height, WIDTH, height);
    SetClientSize(WIDTH, height);
    m_frame->Layout();
    // The caption's text is longer than the shared caption place.
    FindWindow(IDC_NET_CAPTION)->SetSize(10, 10, WIDTH - 50, 20);

    // The starting addresses and DHCP come from the form; the MAC alone is read straight from the
    // record.
    const CNetworkForm::Fields f = m_form.Initial();
    m_ip->SetAddressText(f.ip);
    m_mask->SetAddressText(f.mask);
    m_gateway->SetAddressText(f.gateway);
    m_dns1->SetAddressText(f.dns1);
    m_dns2->SetAddressText(f.dns2);
    m_editMac->ChangeValue(ToWx(Tool::ToWide(m_record.m_strMac)));
    // The password always starts empty and is never filled from the record.
    m_editPassword->ChangeValue(wxEmptyString);
    m_checkDhcp->SetValue(f.dhcp);
    // ApplyDhcp runs after the check box is set, so the IP, mask and gateway fields' enabled state
    // matches the starting DHCP value.
    ApplyDhcp();
    // Centred over the main window, which owns it; on the screen without one.
    if (const std::optional<tag_OstrelRect> owner = CModalCover::ShownOwnerRect()) {
        // The outer size, not the client size, is centred over the owner's rectangle.
        const wxSize size = GetSize();
        Move(owner->left + (owner->Width() - size.x) / 2,
             owner->top + (owner->Height() - size.y) / 2);
    } else {
        CentreOnScreen();
    }
}

void CDlgModifyNetworkNew::ApplyDhcp() {
    // The form, not the check box, decides; the DNS fields are not touched and stay enabled.
    const bool on = m_form.AddressEnabled();
    for (CIpAddressCtrl* field : {m_ip, m_mask, m_gateway}) field->Enable(on);
}

void CDlgModifyNetworkNew::OnIpFieldChanged() {
    std::string gateway, mask;
    // The form returns false when it has nothing to propose, and then the gateway and mask are
    // left as typed.
    if (!m_form.OnIpFieldChanged(m_ip->IsBlank(), m_ip->GetAddressText(), gateway, mask)) return;
    m_gateway->SetAddressText(gateway);
    m_mask->SetAddressText(mask);
}

void CDlgModifyNetworkNew::OnDhcpClicked() {
    // The form learns the new state first, so ApplyDhcp reads the updated AddressEnabled.
    m_form.OnDhcpClicked(m_checkDhcp->GetValue());
    ApplyDhcp();
}

void CDlgModifyNetworkNew::OnModify() {
    CNetworkForm::Fields f;
    f.ip = m_ip->GetAddressText();
    f.mask = m_mask->GetAddressText();
    f.gateway = m_gateway->GetAddressText();
    f.dns1 = m_dns1->GetAddressText();
    f.dns2 = m_dns2->GetAddressText();
    f.password = Tool::ToUtf8(FromWx(m_editPassword->GetValue()));
    f.dhcp = m_checkDhcp->GetValue();
    const bool ok = m_form.OnModify(f, m_record);
    // The local UTF-8 copy of the password is zeroed once the form has taken it, whether it
    // accepted the fields or not.
    std::fill(f.password.begin(), f.password.end(), '\0');
    if (!ok) {
        // On refusal the dialog stays open with the fields as typed.
        CDlgTip::Prompt("info.IP_set_error", false, TIP_ICON_WARNING);
        return;
    }
    EndModal(IDOK);
}

int CDlgModifyNetworkNew::DoModal() {
    OnInitDialog();
    int result;
    {
        CModalCover cover;
        // A form, not a box: it waits for the user in unattended runs too.
        result = ShowModal();
    }
    // Any result other than IDOK, from Escape or the close button, is reported as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

namespace {

// The network command's windows and network: the dialog, the main window's
// LAN sockets and the result box.
class CNetworkChangeUi : public INetworkChangeUi {
public:
    explicit CNetworkChangeUi(const std::function<void(DeviceRecord&)>& after) : m_after(after) {}
    // The dialog edits a copy of the record, and that copy is written back into rec whatever the
    // result, including on cancel.
    int RunDialog(DeviceRecord& rec) override {
        CDlgModifyNetworkNew dlg;
        dlg.m_record = rec;
        const int result = dlg.DoModal();
        rec = dlg.m_record;
        // The dialog's copy of the password is zeroed before the dialog is destroyed.
        std::fill(dlg.m_record.m_strPassword.begin(), dlg.m_record.m_strPassword.end(), '\0');
        return result;
    }
    int Send(const DeviceRecord& rec, bool v3) override {
        // v3 picks which packet is sent; both calls are provided by the main window.
        return v3 ? SendNetworkConfigV3(rec) : SendNetworkConfigV2(rec);
    }
    void AfterChange(DeviceRecord& row) override {
        // An empty function is allowed and does nothing.
        if (m_after) m_after(row);
    }
    // The icon kind is derived from the result key.
    void ShowResult(const char* key) override { CDlgTip::Prompt(key, false, ResultIconKind(key)); }

private:
    // This holds a reference; the object only lives inside ModifyNetwork, whose argument outlives
    // it.
    const std::function<void(DeviceRecord&)>& m_after;
};

}  // namespace

void ModifyNetwork(DeviceRecord* row, const std::function<void(DeviceRecord&)>& after) {
    CNetworkChangeUi ui(after);
    // ModifyNetworkRecord drives the whole change through ui: the dialog, the send, the refresh
    // and the result.
    ModifyNetworkRecord(row, ui);
}
