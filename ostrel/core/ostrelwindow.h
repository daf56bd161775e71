// The main window's decisions without the toolkit: where the title-band
// controls go, which rectangle a maximise or restore moves to, which prompt
// the quit button shows and which pages hear the messages the window hands
// on. The wx window only carries them out.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "messagebus.h"

// Window rectangle in screen co-ordinates, right and bottom exclusive.
struct tag_OstrelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const tag_OstrelRect&) const = default;
};

constexpr int MAIN_WIDTH = 1211;
constexpr int MAIN_HEIGHT = 700;
constexpr int TITLE_BAND_HEIGHT = 60;
constexpr int TITLE_BUTTON_SIZE = 20;
constexpr unsigned MAIN_BACK_COLOUR = 0x313131;  // 0x00BBGGRR
constexpr unsigned MAIN_TEXT_COLOUR = 0xFFFFFF;
// The window's thin border, drawn inside its rectangle.
constexpr int MAIN_BORDER = 1;
constexpr unsigned MAIN_BORDER_COLOUR = 0x606060;
constexpr int TIMER_SEARCH = 101;

// Places of the title-band controls in client co-ordinates.
struct tag_TitleBarLayout {
    tag_OstrelRect quit, maximize, minimize, help, logo, title;
};

// Lays out the band for a window rectangle (screen co-ordinates) and a logo
// of logoW x logoH pixels (0 x 0 when the logo is missing: the title then
// starts 10 pixels right of the left edge, centred in the band).
tag_TitleBarLayout LayoutTitleBar(const tag_OstrelRect& window, int logoW, int logoH);

// True where a press of the left button grabs the window (client y at most 60).
inline bool InTitleBand(int clientY) {
    return clientY >= 0 && clientY <= TITLE_BAND_HEIGHT;
}

// Maximise and restore: remembers the rectangle to return to.
class CMaximizeState {
public:
    // Gives the rectangle to move to, or nothing when the work area is unknown
    // (the state then stays as it was).
    std::optional<tag_OstrelRect> Toggle(const tag_OstrelRect& current,
                                         const std::optional<tag_OstrelRect>& workArea);
    bool IsMaximized() const { return m_bMaximized; }

private:
    bool m_bMaximized = false;
    tag_OstrelRect m_rcRestore;
};

// What the quit button does.
enum class QuitPrompt {
    SEARCHING_WAIT,    // "info.Searching_wait", OK alone; the window stays
    CONFIGURING_WAIT,  // "info.Configuring_wait", OK alone; the window stays
    ASK_EXIT,          // "msg.Exit", OK and Cancel; OK closes
};
QuitPrompt ChooseQuitPrompt(bool searching, bool busy);

// Operations that keep the window from quitting: the device list's network
// change and the batch page's operations. Pages set and clear their own bit,
// from the user-interface thread or their workers.
enum : uint32_t {
    BUSY_NETWORK = 1u << 0,
    BUSY_BATCH = 1u << 1,
};
class CBusyState {
public:
    void Set(uint32_t bit, bool on) {
        if (on)
            m_bits.fetch_or(bit);
        else
            m_bits.fetch_and(~bit);
    }
    bool Any() const { return m_bits.load() != 0; }
    bool Has(uint32_t bits) const { return (m_bits.load() & bits) != 0; }

private:
    std::atomic<uint32_t> m_bits{0};
};

// The pages that hear a message the main window hands on, in the order they
// hear it: WM_LANGUAGE_CHANGED (main menu, device list, batch page,
// calculator, settings page), WM_RELAYOUT (the same without the settings
// page) and WM_SEARCH_START (device list, then batch page). Empty for any
// other message.
std::vector<BusTarget> PageFanOut(unsigned msg);

// Posts msg to every page of its fan-out; gives how many pages were told.
int PostToPages(CMessageBus& bus, unsigned msg, uintptr_t wParam, intptr_t lParam);

// Sends msg to every page of its fan-out, each handled before the next;
// gives how many pages handled it.
int SendToPages(CMessageBus& bus, unsigned msg, uintptr_t wParam, intptr_t lParam);
