/*
 * Carries out the main window's decisions that need no toolkit: title-band geometry, maximise and
 * restore, the quit prompt, and which pages a message reaches. LayoutTitleBar and CMaximizeState
 * work on screen rectangles. PostToPages and SendToPages both walk PageFanOut, so pages are
 * reached in the same order either way.
 */
#include "ostrelwindow.h"

namespace {

// Turns a width and height into a rectangle whose right and bottom edges are exclusive.
tag_OstrelRect Sized(int left, int top, int w, int h) {
    return {left, top, left + w, top + h};
}

}  // namespace

tag_TitleBarLayout LayoutTitleBar(const tag_OstrelRect& window, int logoW, int logoH) {
    // Computed in screen co-ordinates, then moved into the client area.
    const int top = window.top + 6;
    tag_TitleBarLayout l;
    // Buttons run right to left from 24 pixels inside the right edge: quit, then maximise and
    // minimise 2 pixels apart, then help 4 pixels further. Example: a window from x 100 to 1311 at
    // y 50 puts quit at 1287,56, which becomes 1187,6 in client co-ordinates.
    l.quit = Sized(window.right - 24, top, TITLE_BUTTON_SIZE, TITLE_BUTTON_SIZE);
    l.maximize =
        Sized(l.quit.left - 2 - TITLE_BUTTON_SIZE, top, TITLE_BUTTON_SIZE, TITLE_BUTTON_SIZE);
    l.minimize =
        Sized(l.maximize.left - 2 - TITLE_BUTTON_SIZE, top, TITLE_BUTTON_SIZE, TITLE_BUTTON_SIZE);
    l.help =
        Sized(l.minimize.left - 4 - TITLE_BUTTON_SIZE, top, TITLE_BUTTON_SIZE, TITLE_BUTTON_SIZE);
    if (logoW < 0) logoW = 0;
    if (logoH < 0) logoH = 0;
    // The logo is centred in the 60-pixel band, and the 20-pixel title is centred on the logo's
    // middle. With no logo, logoH is 0, so the logo's top is 30 into the band and the title spans
    // 20 to 40.
    l.logo = Sized(window.left + 10, window.top + (TITLE_BAND_HEIGHT - logoH) / 2, logoW, logoH);
    const int titleLeft = logoW > 0 ? l.logo.right + 10 : window.left + 10;
    l.title = Sized(titleLeft, l.logo.top + logoH / 2 - 10, 300, 20);

    for (tag_OstrelRect* r : {&l.quit, &l.maximize, &l.minimize, &l.help, &l.logo, &l.title}) {
        r->left -= window.left;
        r->right -= window.left;
        r->top -= window.top;
        r->bottom -= window.top;
    }
    return l;
}

std::optional<tag_OstrelRect> CMaximizeState::Toggle(
    const tag_OstrelRect& current, const std::optional<tag_OstrelRect>& workArea) {
    // Restoring needs no work area: the remembered rectangle is returned even when workArea is
    // empty.
    if (m_bMaximized) {
        m_bMaximized = false;
        return m_rcRestore;
    }
    if (!workArea) return std::nullopt;
    m_rcRestore = current;
    m_bMaximized = true;
    return *workArea;
}

QuitPrompt ChooseQuitPrompt(bool searching, bool busy) {
    // Searching is checked first, so it wins when both are true.
    if (searching) return QuitPrompt::SEARCHING_WAIT;
    if (busy) return QuitPrompt::CONFIGURING_WAIT;
    return QuitPrompt::ASK_EXIT;
}

std::vector<BusTarget> PageFanOut(unsigned msg) {
    switch (msg) {
        case WM_LANGUAGE_CHANGED:
            return {OSTREL_PAGE_MENU, OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE,
                    OSTREL_PAGE_CALCULATOR, OSTREL_PAGE_SETTING};
        case WM_RELAYOUT:
            return {OSTREL_PAGE_MENU, OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE,
                    OSTREL_PAGE_CALCULATOR};
        case WM_SEARCH_START:
            return {OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE};
        default:
            return {};
    }
}

int PostToPages(CMessageBus& bus, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    int told = 0;
    // Only Posts that return true are counted; SendToPages counts nonzero handler results instead.
    for (BusTarget page : PageFanOut(msg)) told += bus.Post(page, msg, wParam, lParam) ? 1 : 0;
    return told;
}

int SendToPages(CMessageBus& bus, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    int told = 0;
    for (BusTarget page : PageFanOut(msg)) told += bus.Send(page, msg, wParam, lParam) != 0 ? 1 : 0;
    return told;
}
