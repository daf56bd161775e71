// The help window: a fixed 640 x 578 picture of the help text under a
// 50-pixel band with the page logo, the title "tx.Help" and a close button;
// dragged by its band. The main window's help button runs it modally with
// its own dark colours.
//
// Threads: user-interface thread only.
#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <memory>

class CWindowDrag;

class CDlgHelp : public wxDialog {
public:
    enum : int {
        IDC_HELP_CLOSE = 1,  // IDOK
        IDC_HELP_PICTURE = 1078,
        IDC_HELP_LOGO = 1148,
        IDC_HELP_TITLE = 1248,
    };
    // The bitmaps are the main window's; either may be invalid (not loaded).
    CDlgHelp(wxWindow* parent, const wxBitmap& logo, const wxBitmap& help,
             unsigned backColour = 0xFFFFFF, unsigned titleColour = 0x313131);
    ~CDlgHelp() override;

    // Shows the window modally; gives IDOK when closed.
    int Run();

private:
    unsigned m_clrBack;
    unsigned m_clrTitle;
    std::unique_ptr<CWindowDrag> m_drag;
};
