/*
 * Builds the main menu's entry table, the menu and button rectangles, the page-switch decision and
 * the help window's band from plain numbers, without any window. Sized turns a left, top, width
 * and height into the left, top, right, bottom rectangle that every layout here returns.
 */
#include "mainmenu.h"

namespace {

tag_OstrelRect Sized(int left, int top, int w, int h) {
    return {left, top, left + w, top + h};
}

}  // namespace

const std::array<tag_MenuEntry, 5>& MenuEntries() {
    static const std::array<tag_MenuEntry, 5> entries = {{
        {IDC_MENU_DEVICES, PAGE_DEVICE_LIST, SKIN_MENU_DEVICES, "menu.Dev_info", "menu.Dev_info",
         true},
        {IDC_MENU_NETWORK, std::nullopt, {0, 0, 0, 0}, "menu.Network", "menu.Network", false},
        {IDC_MENU_BATCH, PAGE_BATCH, SKIN_MENU_BATCH, "menu.Batch_Operate", "menu.Batch_Operate",
         true},
        {IDC_MENU_CALCULATOR, PAGE_CALCULATOR, SKIN_MENU_CALCULATOR, "menu.Capacity_calucator",
         "menu.Capacity_calucator", true},
        {IDC_MENU_SETTINGS, std::nullopt, SKIN_MENU_SETTINGS, "menu.Setting", "tx.Sys_set", true},
    }};
    return entries;
}

tag_MenuLayout LayoutMainMenu(int clientW, int clientH) {
    (void)clientW;  // the menu keeps its width whatever the window's
    tag_MenuLayout l;
    // Under the title band, inside the window's frame (drawn in its client
    // area), down to the frame at the bottom.
    const int height = clientH - TITLE_BAND_HEIGHT - MAIN_BORDER;
    // The settings button's top is height - MENU_BUTTON; for a height of 500 it sits at y 440 in
    // the menu's own co-ordinates.
    l.menu = Sized(MAIN_BORDER, TITLE_BAND_HEIGHT, MENU_WIDTH, height);
    // Button rectangles are relative to the menu, hence x 0. The page buttons are 60 apart and 60
    // tall, so they touch.
    l.devices = Sized(0, 120, MENU_WIDTH, MENU_BUTTON);
    l.batch = Sized(0, 180, MENU_WIDTH, MENU_BUTTON);
    l.calculator = Sized(0, 240, MENU_WIDTH, MENU_BUTTON);
    l.settings = Sized(0, height - MENU_BUTTON, MENU_WIDTH, MENU_BUTTON);
    return l;
}

tag_PageSwitch SwitchPage(OstrelPage current, bool currentHasWindow, OstrelPage selected,
                          bool selectedHasWindow) {
    tag_PageSwitch s;
    // Reselecting the shown page leaves all three flags false, so nothing is hidden, built or
    // shown again.
    if (current == selected) return s;
    s.hideCurrent = currentHasWindow;
    // create is set only when the selected page has no window yet; show is set in either case.
    s.create = !selectedHasWindow;
    s.show = true;
    return s;
}

tag_PageBandLayout LayoutPageBand(int clientW, int logoW, int logoH) {
    // One bad dimension replaces both: logoW 0 with logoH 40 gives a 32 x 32 logo.
    if (logoW <= 0 || logoH <= 0) logoW = logoH = PAGE_LOGO_DEFAULT;
    tag_PageBandLayout l;
    // Centres the logo in the band: with the default 32, its top is 25 - 16 = 9.
    l.logo = Sized(10, PAGE_BAND / 2 - logoH / 2, logoW, logoH);
    l.title = Sized(logoW + 20, 15, 300, 20);
    // The close button's left edge follows the client width, so it stays 24 pixels in from the
    // right at any width.
    l.close = Sized(clientW - 24, 6, 20, 20);
    return l;
}

tag_HelpLayout LayoutHelp(int clientW, int clientH, int logoW, int logoH) {
    tag_HelpLayout l;
    l.band = LayoutPageBand(clientW, logoW, logoH);
    // The picture's right and bottom are the client size itself, so it is built directly rather
    // than through Sized.
    l.picture = {0, PAGE_BAND, clientW, clientH};
    return l;
}
