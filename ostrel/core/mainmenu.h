// The main menu's and the help page's decisions without the toolkit: the
// entries of the left column (ids, images, texts, the page each selects),
// where the menu and its buttons sit, what selecting an entry hides, creates
// and shows, which entry carries the mark, and the band of the help and
// settings windows (logo, title, close button). The wx windows
// (dlgmainmenu, dlghelp, dlgsetting) only carry them out.
#pragma once

#include <array>
#include <optional>

#include "messagebus.h"
#include "ostrelwindow.h"
#include "skinlook.h"

enum : int {
    IDC_MENU_DEVICES = 1110,
    IDC_MENU_NETWORK = 1037,
    IDC_MENU_BATCH = 1007,
    IDC_MENU_CALCULATOR = 1184,
    IDC_MENU_SETTINGS = 1111,
};

constexpr unsigned MENU_COLOUR = 0xF4EAE4;  // 0x00BBGGRR, a light blue-grey
constexpr int MENU_WIDTH = 60;
constexpr int MENU_BUTTON = 60;

struct tag_MenuEntry {
    int id;
    // The page the entry selects; none for the network entry (hidden, no
    // action) and for the settings entry (a window over the main window).
    std::optional<OstrelPage> page;
    tag_SkinSet skin;
    const char* textKey;
    const char* tipKey;
    bool shown;
};
// The five entries in their order: device list, network, batch operations,
// capacity calculator, settings.
const std::array<tag_MenuEntry, 5>& MenuEntries();

struct tag_MenuLayout {
    tag_OstrelRect menu;  // in the main window's client co-ordinates
    // In the menu's client co-ordinates.
    tag_OstrelRect devices, batch, calculator, settings;
};
// The menu for the main window's client size: below the title band and
// inside the window's frame, 60 wide, down to the bottom; the three page
// buttons from y 120, the settings button at the bottom.
tag_MenuLayout LayoutMainMenu(int clientW, int clientH);

// What selecting a page entry does to the content area.
struct tag_PageSwitch {
    bool hideCurrent = false;  // hide the page shown now
    bool create = false;       // build the selected page first (it has no window yet)
    bool show = false;         // show the selected page; the current page becomes it
};
// Selecting the page already shown changes nothing (its entry is still
// marked).
tag_PageSwitch SwitchPage(OstrelPage current, bool currentHasWindow, OstrelPage selected,
                          bool selectedHasWindow);

// The forced image of a page entry when `selected` is the current page:
// FORCED_PRESSED for its own entry, FORCED_NONE for the others.
inline int MenuMark(OstrelPage entry, OstrelPage selected) {
    return entry == selected ? FORCED_PRESSED : FORCED_NONE;
}

// The band along the top of the help and settings windows: the page logo
// (32 x 32 when there is none) at x 10, centred on y 25; the title 300 x 20
// beside it from y 15; the close button 20 x 20, 24 pixels in from the
// right at y 6. Client co-ordinates.
constexpr int PAGE_BAND = 50;
constexpr int PAGE_LOGO_DEFAULT = 32;
struct tag_PageBandLayout {
    tag_OstrelRect logo, title, close;
};
tag_PageBandLayout LayoutPageBand(int clientW, int logoW, int logoH);

// The help window: 640 x 578, the band over the 640 x 528 help picture.
constexpr int HELP_WIDTH = 640;
constexpr int HELP_HEIGHT = 578;
struct tag_HelpLayout {
    tag_PageBandLayout band;
    tag_OstrelRect picture;
};
tag_HelpLayout LayoutHelp(int clientW, int clientH, int logoW, int logoH);
// A left press at this client row drags the help or settings window.
inline bool InPageBand(int clientY) {
    return clientY >= 0 && clientY < PAGE_BAND;
}
