// What the main window gives each page when it makes it: the device search
// and its map, the LAN sockets, the configuration, the cover, page
// switching and the page logo. Pages hold an IOstrelHost& and never the
// main window itself, so the main window sits above its pages and no page
// includes it.
//
// Devices are found by their identity, the MAC text. A record pointer is
// good until the next dialog or search: a page keeps the MAC across either
// and looks the device up again afterwards (it may be gone).
//
// Threads: user-interface thread, except Busy(), which pages' workers set
// too (atomic).
#pragma once

#include <optional>
#include <string>

#include "devicesearch.h"
#include "devlogin.h"
#include "lanprotocol.h"
#include "messagebus.h"
#include "ostrelconfig.h"
#include "ostrelwindow.h"

class wxBitmap;  // the logo, as the windows draw it; core code never draws

// The cover over the main window while a box or dialog of it is open.
class IOstrelCover {
public:
    virtual ~IOstrelCover() = default;
    // Whether the main window is shown, and whether there is something to
    // cover: it is shown and not minimised.
    virtual bool WindowShown() const = 0;
    virtual bool CanCover() const = 0;
    virtual void ShowCover() = 0;
    virtual void HideCover() = 0;
    // The main window's place on the screen.
    virtual tag_OstrelRect WindowRect() const = 0;
};

class IOstrelHost : public IOstrelCover {
public:
    // The device search and its map; pages read the map after WM_SEARCH_DONE.
    virtual CDeviceSearch& Search() = 0;
    // The device of the last search with that MAC text; null when it is gone.
    virtual DeviceRecord* FindDevice(const std::string& mac) = 0;
    // Operations that keep the window from searching or quitting (pages set
    // their bit).
    virtual CBusyState& Busy() = 0;
    // The sockets of the LAN configuration protocol.
    virtual CLanProtocol& Lan() = 0;
    // The configuration as loaded at start-up and changed since.
    virtual const COstrelConfig& Config() const = 0;
    // Who asks the user for credentials (the login dialog).
    virtual ILoginAsker& LoginAsker() = 0;
    // The device list's logged-in mark of the device with that MAC text (any
    // thread; see IDeviceLogin::SetLoginState); -1 when it is not listed.
    virtual int SetListLoginState(const std::string& mac, int state) = 0;

    // Page switching (the main menu): which pages can be made, which are
    // made, which is current; showing, hiding and making a page's window.
    virtual bool CanMakePage(OstrelPage page) const = 0;
    virtual bool PageMade(OstrelPage page) const = 0;
    // True when the page is made (before or now).
    virtual bool MakePage(OstrelPage page) = 0;
    virtual void ShowPage(OstrelPage page, bool show) = 0;
    virtual OstrelPage CurrentPage() const = 0;
    virtual void SetCurrentPage(OstrelPage page) = 0;
    // Opens the settings page unless it is open.
    virtual void OpenSettings() = 0;

    // The page logo (a null bitmap when the skin has none).
    virtual const wxBitmap& LogoBitmap() const = 0;
};
