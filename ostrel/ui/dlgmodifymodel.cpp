/*
 * Builds and runs the dialog that renames a device's model. The constructor lays out three
 * label-and-edit rows and a skinned modify button at fixed pixel places. OnInitDialog then fills
 * the texts and values, and DoModal runs the dialog under a modal cover. Callers must set m_strMac
 * and m_strModel before DoModal, because OnInitDialog copies them into the edits. OnModify reads
 * the new name into m_strNewModel and ends with IDOK only when CheckNewModelName returns OK.
 */
#include "dlgmodifymodel.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "devcommands.h"
#include "dlgcapacitychannelinfo.h"
#include "dlgtip.h"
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

// The rows and the button in pixels (6 x 13 pixels per 4 x 8 dialog units).
constexpr int LABEL_X = 54, LABEL_W = 90, LABEL_H = 16;
// EDIT_W of 150 pixels is sized to show a whole MAC address without scrolling.
constexpr int EDIT_X = 146, EDIT_W = 150, EDIT_H = 24;  // a whole MAC
constexpr int MAC_Y = 72, MODEL_Y = 114, NEW_MODEL_Y = 155;
constexpr int MODIFY_X = 117, MODIFY_Y = 202, MODIFY_W = 90, MODIFY_H = 29;

wxString Tr(const char* key) {
    return ToWx(CLanguage::GetText(key));
}

}  // namespace

// Resizable to GTK and pinned by size hints, as CDlgTip.
CDlgModifyModel::CDlgModifyModel(wxWindow*)
    : wxDialog(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(WIDTH, HEIGHT),
               wxBORDER_NONE | wxSYSTEM_MENU | wxRESIZE_BORDER | wxDIALOG_NO_PARENT) {
    SetClientSize(WIDTH, HEIGHT);
    m_frame = std::make_unique<CPopupFrame>(this);
    const auto label = [this](int id, int y) {
        // Each label sits 4 pixels below its edit's row y, which centres a 16-pixel label in a
        // 24-pixel edit ((24 - 16) / 2 = 4).
        return new wxStaticText(this, id, wxEmptyString, wxPoint(LABEL_X, y + 4),
                                wxSize(LABEL_W, LABEL_H), wxST_NO_AUTORESIZE);
    };
    m_lblMac = label(IDC_MAC_LABEL, MAC_Y);
    m_lblModel = label(IDC_MODEL_LABEL, MODEL_Y);
    m_lblNewModel = label(IDC_NEW_MODEL_LABEL, NEW_MODEL_Y);
    const auto edit = [this](int id, int y) {
        return new wxTextCtrl(this, id, wxEmptyString, wxPoint(EDIT_X, y), wxSize(EDIT_W, EDIT_H));
    };
    m_editMac = edit(IDC_MAC, MAC_Y);
    m_editModel = edit(IDC_MODEL, MODEL_Y);
    m_editNewModel = edit(IDC_NEW_MODEL, NEW_MODEL_Y);
    // The MAC and the current model are only shown; the new name is the only field that takes
    // input.
    m_editMac->Disable();
    m_editModel->Disable();
    m_btnModify =
        new CxSkinButton(this, IDC_MODIFY, wxPoint(MODIFY_X, MODIFY_Y), wxSize(MODIFY_W, MODIFY_H));
    m_btnModify->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnModify(); });
    // Below 20 bytes at every change.
    m_editNewModel->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        CTextCtrlEdit box(m_editNewModel);
        // This runs on every text event, so pasted text is cut to the byte limit as well as typed
        // text.
        Tool::LimitEditAnsiLength(box);
    });
    // No handler is given, so Enter and Escape are swallowed and only the modify or close button
    // ends the dialog.
    FilterEnterEscape(this);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
}

CDlgModifyModel::~CDlgModifyModel() = default;

void CDlgModifyModel::OnInitDialog() {
    m_frame->SetCaption(Tr("tx.Modify_model"));
    SetTitle(Tr("tx.Modify_model"));
    m_lblMac->SetLabel(Tr("ck.MAC"));
    m_lblModel->SetLabel(Tr("ck.Model"));
    m_lblNewModel->SetLabel(Tr("tx.Des_model"));
    // The gap handed on is EDIT_X - LABEL_X - LABEL_W = 146 - 54 - 90 = 2 pixels between the label
    // column and the edits.
    PlaceLabelColumn({m_lblMac, m_lblModel, m_lblNewModel},
                     {m_editMac, m_editModel, m_editNewModel}, LABEL_X, LABEL_W,
                     EDIT_X - LABEL_X - LABEL_W, 16);
    m_btnModify->SetText(Tr("tx.Modify"));
    m_btnModify->SetSkin(SKIN_TEXT_BUTTON);
    m_editMac->ChangeValue(ToWx(m_strMac));
    m_editModel->ChangeValue(ToWx(m_strModel));
    // The new name starts as the current model; ChangeValue raises no wxEVT_TEXT, so the length
    // limit does not run here.
    m_editNewModel->ChangeValue(ToWx(m_strModel));
    // Equal minimum and maximum hints pin the size even though the style allows resizing.
    SetSizeHints(WIDTH, HEIGHT, WIDTH, HEIGHT);
    SetClientSize(WIDTH, HEIGHT);
    m_frame->Layout();
    m_editNewModel->SetFocus();
    CentreOnScreen();
}

void CDlgModifyModel::OnModify() {
    m_strNewModel = FromWx(m_editNewModel->GetValue());
    std::u16string illegal;
    // Every result returns: the dialog stays open on EMPTY and ILLEGAL and ends only on OK.
    switch (CheckNewModelName(m_strNewModel, illegal)) {
        case ModelNameCheck::EMPTY:
            CDlgTip::Prompt("msg.Err_new_model_empty", false, TIP_ICON_WARNING);
            return;
        case ModelNameCheck::ILLEGAL:
            // The message is given the illegal text that CheckNewModelName reported.
            CDlgTip::Prompt("msg.Contain_Illegal_Char", false, TIP_ICON_ERROR, {illegal});
            return;
        case ModelNameCheck::OK:
            EndModal(IDOK);
            return;
    }
}

int CDlgModifyModel::DoModal() {
    OnInitDialog();
    int result;
    {
        CModalCover cover;
        // The cover lives only for the modal run and is gone before the result is returned.
        result = RunModalBox(*this, Tr("tx.Modify_model"), ToWx(m_strMac));
    }
    // Any result other than IDOK is reported as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}
