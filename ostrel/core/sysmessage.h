// The few untranslated messages of the program ("new CLanguage() error!",
// "%s is running!") in the system's own message box: caption, text, an
// information icon and OK. The toolkit-free code shows them through here;
// the user-interface layer installs the real box at start-up. Until then
// (and in programs without windows) the message goes to standard error.
//
// Threads: any thread may show a message; the box runs on the
// user-interface thread (CMessageBus::RunOnUiThread) while the caller waits.
#pragma once

#include <functional>
#include <string>

using SystemMessageBox =
    std::function<void(const std::u16string& caption, const std::u16string& text)>;

// Installs the box (empty: standard error again). Set before other threads
// show messages.
void SetSystemMessageBox(SystemMessageBox box);
void ShowSystemMessageBox(const std::u16string& caption, const std::u16string& text);
