/*
 * Converts text and colours between the program's forms and wx, and runs modal boxes through
 * RunModalBox. RunModalBox first tells the registered observer. In unattended mode it also logs
 * the box to standard error and arms a one-shot timer that cancels it. CSysMsgBox is the plain
 * information box: an icon and text above an OK button, where Enter, Escape and closing the window
 * each end the modal loop with an end code.
 */
#include "msgbox.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "keyfilter.h"
#include "tool.h"
#include "zanutil.h"

namespace {

BoxObserver s_observer;

// Milliseconds after which boxes end themselves, or -1.
long AutoCloseMs() {
    long ms = -1;
    const char* env = std::getenv("ZAN_OSTREL_AUTOCLOSE_MS");
    // An absent or unparsable value, or one outside 0 to LONG_MAX, means no auto-close. The
    // variable is read afresh for each box.
    if (env == nullptr || ZanParseLong(env, 0, LONG_MAX, &ms) != ZAN_OK) return -1;
    return ms;
}

class CSysMsgBox : public wxDialog {
public:
    CSysMsgBox(const wxString& caption, const wxString& text)
        : wxDialog(nullptr, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE) {
        auto* top = new wxBoxSizer(wxHORIZONTAL);
        top->Add(new wxStaticBitmap(this, wxID_ANY,
                                    wxArtProvider::GetBitmap(wxART_INFORMATION, wxART_MESSAGE_BOX)),
                 0, wxALL, 12);
        top->Add(new wxStaticText(this, wxID_ANY, text), 1, wxALIGN_CENTER_VERTICAL | wxALL, 12);
        auto* all = new wxBoxSizer(wxVERTICAL);
        all->Add(top, 1, wxEXPAND);
        auto* ok = new wxButton(this, wxID_OK, "OK");
        all->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
        ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(IDOK); });
        FilterEnterEscape(this, [this](bool enter) { EndModal(enter ? IDOK : IDCANCEL); });
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { EndModal(IDCANCEL); });
        SetSizerAndFit(all);
        CentreOnScreen();
    }
};

}  // namespace

wxString ToWx(const std::u16string& text) {
    return wxString::FromUTF8(Tool::ToUtf8(text));
}

std::u16string FromWx(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return Tool::ToWide(std::string(utf8.data(), utf8.length()));
}

// Red is the low byte: 0x00336699 gives red 0x99, green 0x66 and blue 0x33. The top byte is
// ignored.
wxColour ColourRef(unsigned bgr) {
    return wxColour(static_cast<unsigned char>(bgr & 0xFF),
                    static_cast<unsigned char>((bgr >> 8) & 0xFF),
                    static_cast<unsigned char>((bgr >> 16) & 0xFF));
}

int RunModalBox(wxDialog& dlg, const wxString& caption, const wxString& text) {
    if (s_observer) s_observer(caption, text);
    const long ms = AutoCloseMs();
    wxTimer closer;
    if (ms >= 0) {
        std::fprintf(stderr, "ostrel-box: %s: %s\n", caption.utf8_str().data(),
                     text.utf8_str().data());
        std::fflush(stderr);
        // The tick ends the dialog only while it is still modal, and uses IDCANCEL as Escape
        // would.
        closer.Bind(wxEVT_TIMER, [&dlg](wxTimerEvent&) {
            if (dlg.IsModal()) dlg.EndModal(IDCANCEL);
        });
        // A zero delay is started as one millisecond.
        closer.StartOnce(ms > 0 ? static_cast<int>(ms) : 1);
    }
    const int result = dlg.ShowModal();
    // Stopped before the local timer goes out of scope, so no pending tick can reach a dialog
    // whose loop has ended.
    closer.Stop();
    return result;
}

void ShowSystemMessage(const wxString& caption, const wxString& text) {
    CSysMsgBox box(caption, text);
    RunModalBox(box, caption, text);
}

void SetBoxObserver(BoxObserver observer) {
    s_observer = std::move(observer);
}
