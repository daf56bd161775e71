// The program's message box on the shared pop-up frame: a dark caption band
// with the title and a close button, the text on white (wrapped; the box
// grows to it), the information image for kind 64 and the warning image for
// the other three kinds, and OK alone or OK and Cancel on a light button
// band. Enter and OK give IDOK; Escape, Cancel and the close button give
// IDCANCEL. Places and choices come from skinlook.h.
#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

class CPopupFrame;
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
    ~CDlgTip() override;

    void SetContent(const std::u16string& text, const std::u16string& title, bool twoButtons,
                    bool showIcon, int iconKind);
    // Shows the box modally (the main window lies under its cover
    // meanwhile); IDOK or IDCANCEL.
    // Without cover the main window stays in sight behind the box (a batch
    // run's results under its completion box).
    int DoModal(bool cover = true);
    // Fills in the content and lays the box out for it (DoModal does this
    // first).
    void OnInitDialog();

    // Builds, shows and destroys one box; IDOK or IDCANCEL. May be called
    // from any thread: the box runs on the user-interface thread while the
    // caller waits (that thread must not be waiting for the caller).
    static int ShowTip(const std::u16string& text, const std::u16string& title, bool twoButtons,
                       bool showIcon, int iconKind, bool cover = true);
    // A translated prompt: title "msg.Msg", the text of textKey with its
    // placeholders filled from args as plain text (FormatText).
    static int Prompt(const char* textKey, bool twoButtons, int iconKind,
                      const std::vector<std::u16string>& args = {}, bool cover = true);

private:
    void OnPaint(wxPaintEvent& e);

    std::u16string m_strText;
    std::u16string m_strTitle;
    bool m_bTwoButtons = false;
    bool m_bShowIcon = false;
    int m_nIconKind = 0;

    std::unique_ptr<CPopupFrame> m_frame;
    wxStaticText* m_text = nullptr;
    wxStaticBitmap* m_icon = nullptr;
    CxSkinButton* m_btnOk = nullptr;
    CxSkinButton* m_btnCancel = nullptr;
};
