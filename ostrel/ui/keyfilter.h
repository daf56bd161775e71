// Enter and Escape in Ostrel's windows: no control ever receives them. A
// window either swallows both (the main window and its pages, which a stray
// Enter or Escape must not end) or turns them into its OK and Cancel.
#pragma once

#include <wx/window.h>

#include <functional>

// Binds the filter to a top-level window. Without a handler both keys are
// swallowed, key-downs and key-ups alike; with one, a key-down of Enter
// (main or keypad) calls it with true and one of Escape with false.
void FilterEnterEscape(wxWindow* window, std::function<void(bool enter)> onKey = {});
