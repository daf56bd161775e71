// The program's message box: a dark caption band with the title and a close
// button, the text on white, an optional warning image, and OK alone or OK
// and Cancel on a light button band. Enter gives IDOK; Escape, Cancel and
// the close button give IDCANCEL.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

#include "windowdrag.h"

class CxSkinButton;
class wxStaticBitmap;
class wxStaticText;

// Icon kinds of the prompts.
constexpr int TIP_ICON_ERROR = 16;
constexpr int TIP_ICON_QUESTION = 32;
constexpr int TIP_ICON_WARNING = 48;
constexpr int TIP_ICON_INFO = 64;

class CDlgTip : public wxDialog {
public:
    // The box never has a parent window; the argument is ignored.
    explicit CDlgTip(wxWindow* parentIgnored = nullptr);

    void SetContent(const std::u16string& text, const std::u16string& title, bool twoButtons,
                    bool showIcon, int iconKind);
    // Shows the box modally; IDOK or IDCANCEL.
    int DoModal();

    // Builds, shows and destroys one box; IDOK or IDCANCEL. May be called
    // from any thread: the toolkit runs windows on the user-interface thread
    // only, so a worker's box is shown there while the worker waits (the
    // user-interface thread must not be waiting for that worker).
    static int ShowTip(const std::u16string& text, const std::u16string& title, bool twoButtons,
                       bool showIcon, int iconKind);
    // A translated prompt: title "msg.Msg", the text of textKey.
    static int Prompt(const char* textKey, bool twoButtons, int iconKind);

    static constexpr int WIDTH = 340;
    static constexpr int HEIGHT = 200;

private:
    void OnPaint(wxPaintEvent& e);
    void OnInitDialog();

    std::u16string m_strText;
    std::u16string m_strTitle;
    bool m_bTwoButtons = false;
    bool m_bShowIcon = false;
    int m_nIconKind = 0;

    wxStaticText* m_caption = nullptr;
    wxStaticText* m_text = nullptr;
    wxStaticBitmap* m_icon = nullptr;
    CxSkinButton* m_btnOk = nullptr;
    CxSkinButton* m_btnCancel = nullptr;
    CxSkinButton* m_btnClose = nullptr;
    std::unique_ptr<CWindowDrag> m_drag;
};
