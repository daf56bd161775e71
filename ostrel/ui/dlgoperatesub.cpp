/*
 * The sub-dialogs shown in the batch operations page's right-hand area: a shared base that builds
 * white-backed labels, boxes and skinned buttons and refits them to the panel's width, and forms
 * for passwords, ports, configuration import and default settings, upgrade and reboot. On a button
 * press a form reads its boxes, asks the model's step helper for the prompt, shows it through
 * ShowStep, and only on a confirmed step sends its WM_OPERATE_* message to OSTREL_PAGE_OPERATE on
 * the message bus, passing addresses of members that hold the input. Each form builds its
 * controls, then calls ApplyTexts, which Place calls again after a size change.
 */
#include "dlgoperatesub.h"

#include <wx/dcbuffer.h>
#include <wx/filedlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "dlgcapacitychannelinfo.h"
#include "dlgtip.h"
#include "language.h"
#include "messagebus.h"
#include "msgbox.h"
#include "skinlook.h"
#include "textfit.h"
#include "xskinbutton.h"

namespace {

constexpr unsigned WHITE = 0xFFFFFF;

// Looks the key up at call time, so captions follow whatever language is in use when ApplyTexts
// runs.
wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

// Label rows of the password and port dialogs.
wxRect Row(int row, bool box) {
    // Rows are 38 apart and 28 tall; for example, row 2 puts its label at (10,86), 100 wide, and
    // its box at (120,86), 180 wide.
    return box ? wxRect(120, 10 + 38 * row, 180, 28) : wxRect(10, 10 + 38 * row, 100, 28);
}
// Sits below the third row, which ends at 86 + 28 = 114.
const wxRect APPLY_PLACE(10, 134, 110, 28);
// A box's width as made, and the least it narrows to in a tight panel.
constexpr int BOX_WIDTH = 180, BOX_LEAST = 60;

// ChangeValue raises no wxEVT_TEXT, so wiping never re-enters a box's change check.
void WipeBox(wxTextCtrl* box) {
    // The toolkit keeps its own copy; overwrite it before emptying.
    const size_t n = box->GetValue().length();
    if (n > 0) box->ChangeValue(wxString(n, wxUniChar('*')));
    box->ChangeValue(wxEmptyString);
}

// Opens the file dialog in the folder of the box's path; the chosen path,
// or empty when cancelled.
std::string BrowseFile(wxWindow* owner, wxTextCtrl* box, const wxString& filter) {
    // The dialog starts in the folder derived from the box's current path; the result is converted
    // to UTF-8 for the callers.
    wxFileDialog dlg(owner, wxEmptyString, ToWx(BrowseFolderOf(FromWx(box->GetValue()))),
                     wxEmptyString, filter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dlg.ShowModal() != wxID_OK) return {};
    return Tool::ToUtf8(FromWx(dlg.GetPath()));
}

// Puts a path into its box with the end in view: a path longer than the
// box shows its file name.
void ShowPath(wxTextCtrl* box, const std::string& path) {
    // SetValue raises wxEVT_TEXT, so the box's own change handler also runs on the new path.
    box->SetValue(ToWx(Tool::ToWide(path)));
    box->SetInsertionPointEnd();
    box->ShowPosition(box->GetLastPosition());
}

}  // namespace

// Starts hidden and sized to place; the derived constructors add their controls and then call
// ApplyTexts.
CDlgOperateSub::CDlgOperateSub(wxWindow* page, COperateModel& model, const wxRect& place, int id)
    : wxPanel(page, id), m_model(model) {
    Hide();
    SetBackgroundColour(ColourRef(WHITE));
    SetSize(place);
}

void CDlgOperateSub::Place(const wxRect& place) {
    SetSize(place);
    // The labels, boxes and buttons again for the new width.
    ApplyTexts();
}

// Narrows the box to fit the panel and moves the follower after it. For example, a client width of
// 400, box x 130 and a 28-wide browse button give a trail of 38 and width = clamp(400 - 10 - 38 -
// 130 = 222, 60, 180) = 180, with the button at 320; a client width of 250 gives 72, with the
// button at 212.
void CDlgOperateSub::FitBox(wxTextCtrl* box, wxWindow* after) {
    const int x = box->GetPosition().x;
    const int trail = after != nullptr ? after->GetSize().x + 10 : 0;
    const int width = std::clamp(GetClientSize().x - 10 - trail - x, BOX_LEAST, BOX_WIDTH);
    box->SetSize(width, -1);
    if (after != nullptr) after->Move(x + width + 10, after->GetPosition().y);
}

// wxST_NO_AUTORESIZE keeps the given size; FitLabelColumn sets the width later.
wxStaticText* CDlgOperateSub::MakeLabel(int id, const wxRect& place) {
    auto* s = new wxStaticText(this, id, wxEmptyString, place.GetPosition(), place.GetSize(),
                               wxST_NO_AUTORESIZE);
    s->SetBackgroundColour(ColourRef(WHITE));
    return s;
}

wxTextCtrl* CDlgOperateSub::MakeBox(int id, const wxRect& place, long style) {
    return new wxTextCtrl(this, id, wxEmptyString, place.GetPosition(), place.GetSize(), style);
}

CxSkinButton* CDlgOperateSub::MakeButton(int id, const wxRect& place) {
    auto* b = new CxSkinButton(this, id, place.GetPosition(), place.GetSize());
    b->SetSkin(SKIN_TEXT_BUTTON);
    return b;
}

// Widens or narrows a column of labels to max(least, widest caption + 4), taking the first label's
// width as the column's. Every other child at or right of the first label's old right edge moves
// by the difference. For example, 100-wide labels at x 10 whose captions need 136 become 140 wide,
// and boxes at 120 move to 160. labels must not be empty.
void CDlgOperateSub::FitLabelColumn(std::initializer_list<wxStaticText*> labels, int least) {
    wxStaticText* first = *labels.begin();
    const int right = first->GetPosition().x + first->GetSize().x;
    int width = least;
    for (wxStaticText* label : labels)
        width = std::max(width, TextWidth(label, label->GetLabel()) + 4);
    const int shift = width - first->GetSize().x;
    // Already fitted: a repeat call with unchanged captions moves nothing.
    if (shift == 0) return;
    for (wxWindow* child : GetChildren()) {
        if (std::find(labels.begin(), labels.end(), child) != labels.end()) {
            child->SetSize(width, -1);
        } else if (child->GetPosition().x >= right) {
            child->Move(child->GetPosition().x + shift, child->GetPosition().y);
        }
    }
}

void CDlgOperateSub::SetButtonText(CxSkinButton* button, const char* key) {
    // As wide as the caption needs, 110 at least, within the panel.
    const int room = std::max(110, GetClientSize().x - button->GetPosition().x - 10);
    button->SetSize(std::min(room, ButtonWidthFor(button, Tr(key), 110)), -1);
    button->SetLabel(Tr(key));
    button->SetToolTipText(Tr(key));
    // Runs after the resize, so the fitting works on the button's final width.
    SetButtonTextFitted(button, Tr(key));
    button->Refresh();
}

// A null key means no prompt and no run. Otherwise true only for a confirmation step answered with
// OK; an error or warning step gives false even on OK.
bool CDlgOperateSub::ShowStep(const tag_FormStep& step) {
    if (step.key == nullptr) return false;
    return CDlgTip::Prompt(step.key, step.confirm, step.icon) == IDOK && step.confirm;
}

// ---- password ----

CDlgModifyPassword::CDlgModifyPassword(wxWindow* page, COperateModel& model, const wxRect& place)
    : CDlgOperateSub(page, model, place, wxID_ANY) {
    const int ids[3] = {IDC_OLD, IDC_NEW, IDC_CONFIRM};
    const int labels[3] = {1095, 1096, 1097};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = MakeLabel(labels[i], Row(i, false));
        m_boxes[i] = MakeBox(ids[i], Row(i, true), wxTE_PASSWORD);
        wxTextCtrl* box = m_boxes[i];
        // Each handler captures its own box, so a refusal wipes only the box being typed in.
        box->Bind(wxEVT_TEXT, [this, box](wxCommandEvent&) { OnBoxChanged(box); });
    }
    m_btnApply = MakeButton(IDC_APPLY, APPLY_PLACE);
    m_btnApply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
    // Leaving the form, for example by choosing another operation, wipes all three boxes so typed
    // passwords do not stay in the controls.
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        if (!e.IsShown()) EmptyBoxes();
        e.Skip();
    });
    ApplyTexts();
}

CDlgModifyPassword::~CDlgModifyPassword() {
    WipeText(m_strOld);
    WipeText(m_strNew);
    WipeText(m_strConfirm);
}

void CDlgModifyPassword::ApplyTexts() {
    const char* keys[3] = {"tx.Old_pas", "tx.New_pas", "tx.Confirm"};
    for (int i = 0; i < 3; ++i) m_labels[i]->SetLabel(Tr(keys[i]));
    FitLabelColumn({m_labels[0], m_labels[1], m_labels[2]}, Row(0, false).width);
    for (wxTextCtrl* box : m_boxes) FitBox(box);
    SetButtonText(m_btnApply, "tx.Modify");
}

void CDlgModifyPassword::EmptyBoxes() {
    for (wxTextCtrl* box : m_boxes) WipeBox(box);
}

void CDlgModifyPassword::OnBoxChanged(wxTextCtrl* box) {
    std::u16string text = FromWx(box->GetValue()), refused;
    bool cut = false;
    // On refusal the tip lists the refused characters and the whole box is emptied, not just the
    // bad characters.
    if (!CheckPasswordBox(text, refused, cut)) {
        CDlgTip::Prompt("msg.Contain_Illegal_Char", false, FORM_ICON_ERROR, {refused});
        WipeBox(box);
        return;
    }
    // When the check shortened the text, the shortened text is written back with the caret at the
    // end.
    if (cut) CTextCtrlEdit(box).SetTextCaretAtEnd(text);
}

void CDlgModifyPassword::OnApply() {
    m_strOld = Tool::ToUtf8(FromWx(m_boxes[0]->GetValue()));
    m_strNew = Tool::ToUtf8(FromWx(m_boxes[1]->GetValue()));
    m_strConfirm = Tool::ToUtf8(FromWx(m_boxes[2]->GetValue()));
    // The confirm text only feeds the check; the message carries the old and new passwords'
    // addresses as wParam and lParam.
    if (ShowStep(PasswordApplyStep(m_strNew, m_strConfirm, m_model.IsOperating()))) {
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_PASSWORD,
                                     reinterpret_cast<uintptr_t>(&m_strOld),
                                     reinterpret_cast<intptr_t>(&m_strNew));
    }
    // The run keeps its own copy; nothing here outlives the press.
    WipeText(m_strOld);
    WipeText(m_strNew);
    WipeText(m_strConfirm);
}

// ---- ports ----

CDlgModifyPort::CDlgModifyPort(wxWindow* page, COperateModel& model, const wxRect& place,
                               const std::string& configIni)
    : CDlgOperateSub(page, model, place, wxID_ANY), m_defaults(ReadDefaultPorts(configIni)) {
    const int ids[3] = {IDC_HTTP, IDC_TCP, IDC_RTSP};
    const int labels[3] = {1170, 1140, 1185};
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = MakeLabel(labels[i], Row(i, false));
        m_boxes[i] = MakeBox(ids[i], Row(i, true), 0);
        wxTextCtrl* box = m_boxes[i];
        // Each edit keeps the number within 1 to 65535.
        box->Bind(wxEVT_TEXT, [box](wxCommandEvent&) {
            CTextCtrlEdit edit(box);
            Tool::ClampEditNumber(edit, 1, 65535);
        });
    }
    m_btnApply = MakeButton(IDC_APPLY, APPLY_PLACE);
    m_btnApply->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
    Bind(wxEVT_SHOW, [this](wxShowEvent& e) {
        // On hide the boxes go back to the Config.ini defaults, which were read once at
        // construction, so unapplied edits are dropped.
        if (!e.IsShown()) ShowDefaults();
        e.Skip();
    });
    ShowDefaults();
    ApplyTexts();
}

void CDlgModifyPort::ApplyTexts() {
    const char* keys[3] = {"tx.Http_Onvif_port", "tx.Tcp_port", "tx.Rtsp_port"};
    for (int i = 0; i < 3; ++i) m_labels[i]->SetLabel(Tr(keys[i]));
    FitLabelColumn({m_labels[0], m_labels[1], m_labels[2]}, Row(0, false).width);
    for (wxTextCtrl* box : m_boxes) FitBox(box);
    SetButtonText(m_btnApply, "tx.Modify");
}

void CDlgModifyPort::ShowDefaults() {
    const uint16_t ports[3] = {m_defaults.http, m_defaults.tcp, m_defaults.rtsp};
    // SetValue raises the change check, which shows 0 as 1.
    for (int i = 0; i < 3; ++i) m_boxes[i]->SetValue(std::to_string(ports[i]));
}

void CDlgModifyPort::OnApply() {
    // m_ports is a member, so the address sent in the message points at storage the form keeps.
    m_ports = PortsFromBoxes(FromWx(m_boxes[0]->GetValue()), FromWx(m_boxes[1]->GetValue()),
                             FromWx(m_boxes[2]->GetValue()));
    if (ShowStep(PortApplyStep(m_ports, m_model.IsOperating())))
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_PORT,
                                     reinterpret_cast<uintptr_t>(&m_ports), 0);
}

// ---- configuration import and default settings ----

CDlgConfiguration::CDlgConfiguration(wxWindow* page, COperateModel& model, const wxRect& place)
    : CDlgOperateSub(page, model, place, wxID_ANY) {
    // Import sits on the upper rows; a one-pixel black line at y 106 separates it from the
    // default-settings button below.
    m_label = MakeLabel(IDC_LABEL, wxRect(10, 10, 110, 28));
    m_path = MakeBox(IDC_PATH, wxRect(130, 10, 180, 28), wxTE_READONLY);
    m_btnBrowse = MakeButton(IDC_BROWSE, wxRect(320, 10, 28, 28));
    m_btnBrowse->SetText("...");
    m_btnImport = MakeButton(IDC_IMPORT, wxRect(10, 58, 110, 28));
    auto* line = new wxWindow(this, IDC_SEPARATOR, wxPoint(0, 106), wxSize(400, 1));
    line->SetBackgroundColour(*wxBLACK);
    m_btnDefault = MakeButton(IDC_DEFAULT, wxRect(10, 127, 110, 28));
    m_path->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        CTextCtrlEdit edit(m_path);
        Tool::LimitEditText(edit);
    });
    m_btnBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
    m_btnImport->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnImport(); });
    m_btnDefault->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
    Bind(wxEVT_SIZE, [this, line](wxSizeEvent& e) {
        // Follows the panel's width less 30, at least 1 pixel.
        line->SetSize(0, 106, std::max(1, GetClientSize().x - 30), 1);
        e.Skip();
    });
    ApplyTexts();
}

void CDlgConfiguration::ApplyTexts() {
    m_label->SetLabel(Tr("tx.Config_file"));
    FitLabelColumn({m_label}, 110);
    FitBox(m_path, m_btnBrowse);
    SetButtonText(m_btnImport, "tx.ImportConfig");
    SetButtonText(m_btnDefault, "tx.DefaultSetting");
}

void CDlgConfiguration::SetPath(const std::string& path) {
    ShowPath(m_path, path);
    // Taken back from the box rather than from path, so it matches what the box holds after its
    // change handler ran.
    m_strPath = Tool::ToUtf8(FromWx(m_path->GetValue()));
}

void CDlgConfiguration::OnBrowse() {
    const std::string chosen = BrowseFile(this, m_path, "coi Files (*.coi)|*.coi");
    if (!chosen.empty()) SetPath(chosen);
}

void CDlgConfiguration::OnImport() {
    // Reread at press time, so the message carries the path the box shows now.
    m_strPath = Tool::ToUtf8(FromWx(m_path->GetValue()));
    if (ShowStep(ImportApplyStep(m_strPath, m_model.IsOperating())))
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_IMPORT,
                                     reinterpret_cast<uintptr_t>(&m_strPath), 0);
}

void CDlgConfiguration::OnDefault() {
    // Counted here: the running operation's own total stays as it is.
    const int checked = m_model.Tree().CheckedCount();
    // The default-settings message carries no data.
    if (ShowStep(DefaultApplyStep(checked, m_model.IsOperating())))
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_DEFAULT, 0, 0);
}

// ---- upgrade ----

CDlgUpgrade::CDlgUpgrade(wxWindow* page, COperateModel& model, const wxRect& place)
    : CDlgOperateSub(page, model, place, wxID_ANY) {
    m_label = MakeLabel(IDC_LABEL, wxRect(10, 10, 110, 28));
    m_path = MakeBox(IDC_PATH, wxRect(130, 10, 180, 28), wxTE_READONLY);
    m_btnBrowse = MakeButton(IDC_BROWSE, wxRect(320, 10, 28, 28));
    m_btnBrowse->SetText("...");
    m_btnUpgrade = MakeButton(IDC_UPGRADE, wxRect(10, 58, 110, 28));
    m_path->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        CTextCtrlEdit edit(m_path);
        Tool::LimitEditText(edit);
    });
    m_btnBrowse->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnBrowse(); });
    m_btnUpgrade->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpgrade(); });
    ApplyTexts();
}

void CDlgUpgrade::ApplyTexts() {
    m_label->SetLabel(Tr("tx.Upgrade_file"));
    FitLabelColumn({m_label}, 110);
    FitBox(m_path, m_btnBrowse);
    SetButtonText(m_btnUpgrade, "tx.Upgrade");
}

void CDlgUpgrade::SetPath(const std::string& path) {
    // Only shows the path; OnUpgrade reads the box when pressed.
    ShowPath(m_path, path);
}

void CDlgUpgrade::OnBrowse() {
    // The toolkit's filter has no closing "|".
    std::u16string filter = UpgradeFileFilter();
    // Only one trailing bar is dropped.
    if (!filter.empty() && filter.back() == u'|') filter.pop_back();
    const std::string chosen = BrowseFile(this, m_path, ToWx(filter));
    if (!chosen.empty()) SetPath(chosen);
}

void CDlgUpgrade::OnUpgrade() {
    m_strPath = Tool::ToUtf8(FromWx(m_path->GetValue()));
    // The upgrade message itself carries no parameters.
    if (ShowStep(UpgradeApplyStep(m_strPath, m_model.IsOperating())))
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_UPGRADE, 0, 0);
}

// ---- reboot ----

CDlgReboot::CDlgReboot(wxWindow* page, COperateModel& model, const wxRect& place)
    : CDlgOperateSub(page, model, place, wxID_ANY) {
    // The form is a single button with no input.
    m_btnReboot = MakeButton(IDC_REBOOT, wxRect(10, 10, 110, 28));
    m_btnReboot->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnReboot(); });
    ApplyTexts();
}

void CDlgReboot::ApplyTexts() {
    SetButtonText(m_btnReboot, "tx.RebootDev");
}

void CDlgReboot::OnReboot() {
    // The step depends only on whether a run is busy.
    if (ShowStep(RebootApplyStep(m_model.IsOperating())))
        CMessageBus::Instance().Send(OSTREL_PAGE_OPERATE, WM_OPERATE_REBOOT, 0, 0);
}
