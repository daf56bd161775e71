// The login dialog: user name and password, and for a single device its IP
// (read-only). The user name starts as "admin"; nothing typed is checked.
// OK gives IDOK with the three texts in UTF-8; Cancel, the close button and
// Escape give IDCANCEL.
//
// Threads: user-interface thread. CDialogLoginAsker may be called from any
// thread: the dialog runs on the user-interface thread while the caller
// waits.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "devlogin.h"

class CPopupFrame;
class CxSkinButton;
class wxStaticText;
class wxTextCtrl;

class CDlgLoginLocal : public wxDialog {
public:
    enum : int {
        IDC_IP_LABEL = 1074,
        IDC_USER_LABEL = 1094,
        IDC_PASSWORD_LABEL = 1155,
        IDC_IP = 1093,
        IDC_USER = 1092,
        IDC_PASSWORD = 1018,
        IDC_DETAIL = 1075,
        IDC_REASON = 1076,
    };
    // Client size with the IP row; without it the dialog is 40 pixels
    // shorter and its buttons 40 pixels higher.
    static constexpr int WIDTH = 314;
    static constexpr int HEIGHT = 250;
    static constexpr int NO_IP_SHIFT = 40;

    // The dialog has no parent window; the argument is ignored.
    explicit CDlgLoginLocal(wxWindow* parentIgnored = nullptr);
    ~CDlgLoginLocal() override;

    int DoModal();

    bool m_bShowIp = false;
    std::u16string m_strCaption;
    std::u16string m_strIp;
    // A batch login's operation and device count, shown in the address
    // row's place (without an address row).
    std::u16string m_strDetail;
    // Why the box opens again (a login the device ended), shown wrapped
    // above the rows, which move down for it; empty: no such line.
    std::u16string m_strReason;
    std::u16string m_strUser = u"admin";
    std::u16string m_strPassword;
    std::string m_ipUtf8, m_userUtf8, m_passwordUtf8;

private:
    void OnInitDialog();
    void OnOk();

    std::unique_ptr<CPopupFrame> m_frame;
    int m_nDown = 0;  // how far the rows were moved for the reason
    wxStaticText* m_lblIp = nullptr;
    wxStaticText* m_detail = nullptr;
    wxStaticText* m_reason = nullptr;
    wxStaticText* m_lblUser = nullptr;
    wxStaticText* m_lblPassword = nullptr;
    wxTextCtrl* m_editIp = nullptr;
    wxTextCtrl* m_editUser = nullptr;
    wxTextCtrl* m_editPassword = nullptr;
    CxSkinButton* m_btnOk = nullptr;
    CxSkinButton* m_btnCancel = nullptr;
};

// The credentials asker of the program: CDlgLoginLocal on the
// user-interface thread.
class CDialogLoginAsker : public ILoginAsker {
public:
    bool Ask(const tag_LoginRequest& request, std::string& user, std::string& password) override;
};
