// The model name dialog: the device's MAC and current model (read-only) and
// the new name, kept below 20 bytes while typed. The modify button refuses
// an empty name and one with a character that is not allowed (a message
// names it) and otherwise ends with IDOK; the close button gives IDCANCEL.
// Enter and Escape do nothing.
//
// Threads: user-interface thread.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

class CPopupFrame;
class CxSkinButton;
class wxStaticText;
class wxTextCtrl;

class CDlgModifyModel : public wxDialog {
public:
    enum : int {
        IDC_MODIFY = 1103,
        IDC_MAC_LABEL = 1179,
        IDC_MODEL_LABEL = 1192,
        IDC_NEW_MODEL_LABEL = 1193,
        IDC_MAC = 1164,
        IDC_MODEL = 1154,
        IDC_NEW_MODEL = 1019,
    };
    static constexpr int WIDTH = 326;
    static constexpr int HEIGHT = 258;

    // The dialog has no parent window; the argument is ignored.
    explicit CDlgModifyModel(wxWindow* parentIgnored = nullptr);
    ~CDlgModifyModel() override;

    int DoModal();
    // The modify button.
    void OnModify();

    std::u16string m_strMac;
    std::u16string m_strModel;
    std::u16string m_strNewModel;

private:
    void OnInitDialog();

    std::unique_ptr<CPopupFrame> m_frame;
    wxStaticText* m_lblMac = nullptr;
    wxStaticText* m_lblModel = nullptr;
    wxStaticText* m_lblNewModel = nullptr;
    wxTextCtrl* m_editMac = nullptr;
    wxTextCtrl* m_editModel = nullptr;
    wxTextCtrl* m_editNewModel = nullptr;
    CxSkinButton* m_btnModify = nullptr;
};
