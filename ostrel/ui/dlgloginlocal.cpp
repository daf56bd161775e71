/*
 * Builds and runs the login dialog. The constructor puts every control at a fixed pixel position.
 * DoModal calls OnInitDialog, which applies the public fields the caller set (caption, IP, detail,
 * reason, user). It moves the rows down for a reason line, raises the buttons when there is no IP
 * or detail row, and resizes the dialog to match. OK copies the typed texts into the UTF-8 fields
 * before ending the modal loop. CDialogLoginAsker fills a dialog from a tag_LoginRequest, runs it
 * on the user-interface thread through the message bus, and gives the credentials back only on
 * IDOK.
 */
#include "dlgloginlocal.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "keyfilter.h"
#include "language.h"
#include "textfit.h"
#include "messagebus.h"
#include "modalcover.h"
#include "msgbox.h"
#include "popupframe.h"
#include "skinlook.h"
#include "tool.h"
#include "xskinbutton.h"

namespace {

// The rows and buttons in pixels (the dialog's own font, 6 x 13 pixels per
// 4 x 8 dialog units).
constexpr int LABEL_X = 57, LABEL_W = 81, LABEL_H = 16;
constexpr int EDIT_X = 144, EDIT_W = 130, EDIT_H = 24;  // a whole address
constexpr int USER_Y = 67, PASSWORD_Y = 107, IP_Y = 150;
constexpr int OK_X = 75, CANCEL_X = 159, BUTTON_Y = 198, BUTTON_W = 75, BUTTON_H = 26;
// The reason line spans the dialog within these margins, whole lines.
constexpr int REASON_X = 16, REASON_GAP = 10;

wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

}  // namespace

// Resizable to GTK and pinned by size hints, as CDlgTip (placed children ask
// for no size).
CDlgLoginLocal::CDlgLoginLocal(wxWindow*)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WIDTH, HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT),
      m_strCaption(CLanguage::GetText("msg.Login")) {
    SetClientSize(WIDTH, HEIGHT);
    m_frame = std::make_unique<CPopupFrame>(this);
    const auto label = [this](int id, int y) {
        return new wxStaticText(this, id, wxEmptyString, wxPoint(LABEL_X, y + 4),
                                wxSize(LABEL_W, LABEL_H), wxST_NO_AUTORESIZE);
    };
    m_lblUser = label(IDC_USER_LABEL, USER_Y);
    m_lblPassword = label(IDC_PASSWORD_LABEL, PASSWORD_Y);
    m_lblIp = label(IDC_IP_LABEL, IP_Y);
    // The detail line runs from the label column to the right edge of the edit boxes: x 57, width
    // 144 + 130 - 57 = 217.
    m_detail = new wxStaticText(this, IDC_DETAIL, wxEmptyString, wxPoint(LABEL_X, IP_Y + 4),
                                wxSize(EDIT_X + EDIT_W - LABEL_X, LABEL_H), wxST_NO_AUTORESIZE);
    // The reason line's width is 314 - 2 * 16 = 282 pixels.
    m_reason = new wxStaticText(this, IDC_REASON, wxEmptyString, wxPoint(REASON_X, USER_Y),
                                wxSize(WIDTH - 2 * REASON_X, LABEL_H));
    m_editUser = new wxTextCtrl(this, IDC_USER, wxEmptyString, wxPoint(EDIT_X, USER_Y),
                                wxSize(EDIT_W, EDIT_H));
    m_editPassword = new wxTextCtrl(this, IDC_PASSWORD, wxEmptyString, wxPoint(EDIT_X, PASSWORD_Y),
                                    wxSize(EDIT_W, EDIT_H), wxTE_PASSWORD);
    m_editIp =
        new wxTextCtrl(this, IDC_IP, wxEmptyString, wxPoint(EDIT_X, IP_Y), wxSize(EDIT_W, EDIT_H));
    // The IP box is for display only; OnOk takes the address from m_strIp, not from this box.
    m_editIp->Disable();
    m_btnOk = new CxSkinButton(this, IDOK, wxPoint(OK_X, BUTTON_Y), wxSize(BUTTON_W, BUTTON_H));
    m_btnCancel =
        new CxSkinButton(this, IDCANCEL, wxPoint(CANCEL_X, BUTTON_Y), wxSize(BUTTON_W, BUTTON_H));
    m_btnOk->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOk(); });
    m_btnCancel->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDCANCEL); });
    FilterEnterEscape(this, [this](bool enter) {
        if (enter)
            OnOk();
        else
            EndModal(IDCANCEL);
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
}

CDlgLoginLocal::~CDlgLoginLocal() = default;

void CDlgLoginLocal::OnInitDialog() {
    // The detail line takes the IP row's place, so it shows only when the IP row is hidden and
    // there is detail text.
    const bool detail = !m_bShowIp && !m_strDetail.empty();
    // The reason's lines push every row down by their height.
    int down = 0;
    m_reason->Show(!m_strReason.empty());
    if (!m_strReason.empty()) {
        m_reason->SetLabel(ToWx(m_strReason));
        m_reason->Wrap(WIDTH - 2 * REASON_X);
        const int height = m_reason->GetBestSize().y;
        m_reason->SetSize(REASON_X, USER_Y, WIDTH - 2 * REASON_X, height);
        down = height + REASON_GAP;
    }
    for (wxWindow* w : std::initializer_list<wxWindow*>{m_lblUser, m_lblPassword, m_lblIp, m_detail,
                                                        m_editUser, m_editPassword, m_editIp})
        w->Move(w->GetPosition().x, w->GetPosition().y + down - m_nDown);
    m_nDown = down;
    // Example: with no IP, no detail and no reason, shift is 40, so the buttons sit at y 158 and
    // the client height is 210. With the IP row and a 16-pixel reason, down is 26 and shift is
    // -26, so the buttons sit at y 224 and the height is 276.
    const int shift = (m_bShowIp || detail ? 0 : NO_IP_SHIFT) - down;
    m_btnOk->SetSkin(SKIN_TEXT_BUTTON);
    m_btnCancel->SetSkin(SKIN_TEXT_BUTTON);
    m_btnOk->Move(OK_X, BUTTON_Y - shift);
    m_btnCancel->Move(CANCEL_X, BUTTON_Y - shift);
    m_lblIp->SetLabel(Tr("tx.Ip"));
    m_lblUser->SetLabel(Tr("tx.Username"));
    m_lblPassword->SetLabel(Tr("tx.Password"));
    PlaceLabelColumn({m_lblIp, m_lblUser, m_lblPassword}, {m_editIp, m_editUser, m_editPassword},
                     LABEL_X, LABEL_W, EDIT_X - LABEL_X - LABEL_W, 16);
    m_btnOk->SetText(Tr("tx.OK"));
    m_btnCancel->SetText(Tr("tx.Cancel"));
    m_frame->SetCaption(ToWx(m_strCaption));
    SetTitle(ToWx(m_strCaption));
    m_editUser->ChangeValue(ToWx(m_strUser));
    m_editIp->ChangeValue(ToWx(m_strIp));
    m_lblIp->Show(m_bShowIp);
    m_editIp->Show(m_bShowIp);
    m_detail->Show(detail);
    if (detail) {
        // From the label column to the right margin, further left where the
        // text needs it.
        const wxString text = ToWx(m_strDetail);
        const int right = WIDTH - 16;
        // x is never below 16 and never right of the label column, and moves further left when the
        // text needs it. Example: text 250 pixels wide gives 298 - 250 - 4 = 44, so x = 44.
        const int x = std::max(
            16, std::min(m_lblUser->GetPosition().x, right - TextWidth(m_detail, text) - 4));
        m_detail->SetSize(x, -1, right - x, -1);
        SetLabelFitted(m_detail, text);
    }
    // The minimum and maximum size hints are equal, so the resize border cannot change the
    // dialog's size.
    SetSizeHints(WIDTH, HEIGHT - shift, WIDTH, HEIGHT - shift);
    SetClientSize(WIDTH, HEIGHT - shift);
    m_frame->Layout();
    // The password box gets the focus because the user name already has a value.
    m_editPassword->SetFocus();
    CentreOnScreen();
}

void CDlgLoginLocal::OnOk() {
    m_strUser = FromWx(m_editUser->GetValue());
    m_strPassword = FromWx(m_editPassword->GetValue());
    m_ipUtf8 = Tool::ToUtf8(m_strIp);
    m_userUtf8 = Tool::ToUtf8(m_strUser);
    m_passwordUtf8 = Tool::ToUtf8(m_strPassword);
    EndModal(IDOK);
}

int CDlgLoginLocal::DoModal() {
    OnInitDialog();
    int result;
    {
        CModalCover cover;
        result = RunModalBox(*this, ToWx(m_strCaption), ToWx(m_bShowIp ? m_strIp : m_strDetail));
    }
    // The typed password leaves the edit box with the dialog.
    m_editPassword->ChangeValue(wxEmptyString);
    // Any result other than IDOK is reported as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

bool CDialogLoginAsker::Ask(const tag_LoginRequest& request, std::string& user,
                            std::string& password) {
    std::string typedUser, typedPassword;
    // The typed texts are kept in locals inside the lambda and moved into the outputs only after
    // the wait, so user and password stay unchanged when the dialog is cancelled. IDCANCEL is the
    // default result given to RunOnUiThread.
    const intptr_t result = CMessageBus::Instance().RunOnUiThread(
        [&]() -> intptr_t {
            CDlgLoginLocal dlg;
            dlg.m_bShowIp = request.showIp;
            dlg.m_strIp = request.ip;
            dlg.m_strCaption = request.caption;
            dlg.m_strDetail = request.detail;
            dlg.m_strReason = request.reason;
            // The dialog's user box starts from the caller's user name, converted from UTF-8.
            dlg.m_strUser = Tool::ToWide(user);
            const int r = dlg.DoModal();
            if (r == IDOK) {
                typedUser = dlg.m_userUtf8;
                typedPassword = dlg.m_passwordUtf8;
            }
            return r;
        },
        IDCANCEL);
    if (result != IDOK) return false;
    user = std::move(typedUser);
    password = std::move(typedPassword);
    return true;
}
