// Modal boxes and the text and colour conversions every wx window of Ostrel
// uses.
//
// Unattended runs: when the environment variable ZAN_OSTREL_AUTOCLOSE_MS
// holds a number, every modal box prints "ostrel-box: <caption>: <text>" on
// standard error when shown and ends itself after that many milliseconds as
// if Escape had been pressed (IDCANCEL). Without it boxes wait for the user.
#pragma once

#include <wx/colour.h>
#include <wx/dialog.h>
#include <wx/string.h>

#include <functional>
#include <string>

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

wxString ToWx(const std::u16string& text);
std::u16string FromWx(const wxString& text);
// A COLORREF value (0x00BBGGRR) as a wx colour.
wxColour ColourRef(unsigned bgr);

// Shows dlg modally and gives its end code; handles the unattended mode.
int RunModalBox(wxDialog& dlg, const wxString& caption, const wxString& text);

// The system-look message box with an information icon and OK, for the few
// untranslated messages ("%s is running!").
void ShowSystemMessage(const wxString& caption, const wxString& text);

// Told of every box shown (caption, text), on the user-interface thread.
using BoxObserver = std::function<void(const wxString& caption, const wxString& text)>;
void SetBoxObserver(BoxObserver observer);
