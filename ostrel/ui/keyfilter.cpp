/*
 * Routes Enter and Escape away from every control. A char hook classifies each key-down and passes
 * any other key on with Skip. Enter or Escape is held back and given to the optional callback.
 * Key-ups of those two are held back as well.
 */
#include "keyfilter.h"

namespace {

enum class Key { OTHER, ENTER, ESCAPE };

Key Classify(const wxKeyEvent& e) {
    switch (e.GetKeyCode()) {
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            return Key::ENTER;
        case WXK_ESCAPE:
            return Key::ESCAPE;
        default:
            return Key::OTHER;
    }
}

}  // namespace

void FilterEnterEscape(wxWindow* window, std::function<void(bool enter)> onKey) {
    window->Bind(wxEVT_CHAR_HOOK, [onKey](wxKeyEvent& e) {
        const Key key = Classify(e);
        if (key == Key::OTHER) {
            e.Skip();
        } else if (onKey) {
            onKey(key == Key::ENTER);
        }
    });
    // Enter and Escape key-ups are not skipped either, so no control sees a lone release.
    window->Bind(wxEVT_KEY_UP, [](wxKeyEvent& e) {
        if (Classify(e) == Key::OTHER) e.Skip();
    });
}
