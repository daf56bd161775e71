// The main window: a caption-less dark frame of 1211 x 700 pixels with its
// own 60-pixel title band (logo, program name, help, minimise, maximise and
// quit), the program-wide configuration, the device search and its periodic
// timer. It gives each page an IOstrelHost when it makes it; pages talk to
// it through that and the message bus (target OSTREL_PAGE_MAIN).
//
// Threads: the window, its handlers and timer 101 run on the user-interface
// thread. The device search runs its own worker thread (see CDeviceSearch),
// which reads m_nCurPage (atomic) and hands WM_SEARCH_DONE to the pages
// through the message bus; m_busy is set by pages and their workers (atomic);
// everything else belongs to the user-interface thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "devicesearch.h"
#include "lanprotocol.h"
#include "messagebus.h"
#include "ostrelconfig.h"
#include "ostrelhost.h"
#include "ostrelwindow.h"
#include "windowdrag.h"

class CDlgDevInfo;
class CDlgMainMenu;
class CDlgMsg;
class CDlgOperate;
class CDlgSetting;
class CDlgTransparent;
class ILoginAsker;
class CxSkinButton;
class wxStaticBitmap;
class wxStaticText;

// Command ids of the title band.
enum : int {
    IDC_MINIMIZE = 1037,
    IDC_QUIT = 1113,
    IDC_MAXIMIZE = 1137,
    IDC_LOGO = 1148,
    IDC_TITLE = 1146,
    IDC_HELP = 1184,
};

// What a main window is built from; the defaults are the real program's.
struct tag_OstrelDlgSetup {
    std::u16string programFolder;  // empty: the folder of the running program
    SearchSdk sdk = SearchSdk::Real();
    // Timer 101 (start with an interval in milliseconds, stop); unset: the
    // window's own timer. Tests put a manual one in.
    std::function<void(int ms)> startSearchTimer;
    std::function<void()> stopSearchTimer;
};

// Tells the search of each modal dialog of the program opening and closing.
class CDialogSearchHold : public wxModalDialogHook {
public:
    explicit CDialogSearchHold(CDeviceSearch& search) : m_search(search) {}

protected:
    int Enter(wxDialog*) override {
        m_search.DialogOpened();
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { m_search.DialogClosed(); }

private:
    CDeviceSearch& m_search;
};

class COstrelDlg : public wxFrame, public IOstrelHost {
public:
    explicit COstrelDlg(wxWindow* parentIgnored = nullptr, tag_OstrelDlgSetup setup = {});
    ~COstrelDlg() override;

    // Loads the configuration and the skin, sizes, centres and lays out the
    // window, starts the first search and arms the periodic one. Call once
    // before showing the window.
    bool OnInitDialog();

    void ToggleMaximize();
    void OnQuit();

    // IOstrelHost: what the pages get.
    const COstrelConfig& Config() const override { return m_config; }
    CDeviceSearch& Search() override { return *m_search; }
    DeviceRecord* FindDevice(const std::string& mac) override;
    bool IsSearching() const { return m_search->IsSearching(); }
    CBusyState& Busy() override { return m_busy; }
    // The sockets of the LAN configuration protocol (open only during a call).
    CLanProtocol& Lan() override { return m_lan; }
    ILoginAsker& LoginAsker() override;
    int SetListLoginState(const std::string& mac, int state) override;

    // The page shown in the content area (set by the main menu).
    OstrelPage CurrentPage() const override { return m_nCurPage.load(); }
    void SetCurrentPage(OstrelPage page) override { m_nCurPage = page; }
    // The content pages: each has a maker (see CreatePages); the main menu
    // offers the pages that can be made. PageWindow is null until made.
    bool CanMakePage(OstrelPage page) const override { return m_pageMakers.count(page) != 0; }
    bool PageMade(OstrelPage page) const override { return PageWindow(page) != nullptr; }
    bool MakePage(OstrelPage page) override { return EnsurePage(page) != nullptr; }
    void ShowPage(OstrelPage page, bool show) override;
    void OpenSettings() override;
    wxWindow* PageWindow(OstrelPage page) const;
    wxWindow* EnsurePage(OstrelPage page);
    CDlgMainMenu* Menu() const { return m_dlgMenu; }
    CDlgSetting* Setting() const { return m_dlgSetting; }
    // The help button: the help page, modally.
    void OpenHelp();
    bool IsMaximizedBand() const { return m_maximize.IsMaximized(); }

    // The cover over the main window (behind a pop-up or the preview) and
    // the wait box of a running search.
    bool WindowShown() const override { return IsShown(); }
    bool CanCover() const override { return IsShown() && !IsIconized(); }
    void ShowCover() override;
    void HideCover() override;
    tag_OstrelRect WindowRect() const override { return ScreenRect(); }
    const CDlgTransparent* Cover() const { return m_dlgTransparent; }
    const CDlgMsg* WaitBox() const { return m_dlgMsg; }
    // The device list page (created by OnInitDialog; null before).
    CDlgDevInfo* DevInfo() const { return m_dlgDevInfo; }
    // The batch operations page (hidden until the main menu shows it).
    CDlgOperate* OperatePage() const { return m_dlgOperate; }

    // The look the pages borrow.
    unsigned TextColour() const { return m_clrText; }
    unsigned BackColour() const { return m_clrBack; }
    const wxFont& LargeFont() const { return m_fontLarge; }
    const wxFont& TitleFont() const { return m_fontTitle; }
    const wxBitmap& LogoBitmap() const override { return m_hLogoBitmap; }
    const wxBitmap& HelpBitmap() const { return m_hHelpBitmap; }

private:
    void InitSearch();
    void CreatePages();
    void LoadSkinImages();
    void RegisterMessages();
    void LayoutTitleBar(const tag_OstrelRect& window);
    tag_OstrelRect ScreenRect() const;
    void OnBandDoubleClick(wxMouseEvent& e);
    void OnPaint(wxPaintEvent& e);
    void QuietRefresh();

    intptr_t OnLanguageChanged(uintptr_t row);
    intptr_t OnSaveColumnMask(uintptr_t mask);
    intptr_t OnSearchParamChanged(const SearchSettings* settings);

    COstrelConfig m_config;
    std::atomic<OstrelPage> m_nCurPage{PAGE_DEVICE_LIST};
    CBusyState m_busy;
    unsigned m_clrText = MAIN_TEXT_COLOUR;
    unsigned m_clrBack = MAIN_BACK_COLOUR;
    wxFont m_fontLarge;
    wxFont m_fontTitle;
    wxIcon m_hIcon;
    wxBitmap m_hLogoBitmap;
    wxBitmap m_hHelpBitmap;

    std::map<OstrelPage, std::function<wxWindow*()>> m_pageMakers;
    std::map<OstrelPage, wxWindow*> m_pages;
    CDlgMainMenu* m_dlgMenu = nullptr;
    CDlgSetting* m_dlgSetting = nullptr;
    CDlgTransparent* m_dlgTransparent = nullptr;
    CDlgMsg* m_dlgMsg = nullptr;
    CDlgDevInfo* m_dlgDevInfo = nullptr;
    CDlgOperate* m_dlgOperate = nullptr;
    CxSkinButton* m_btnQuit = nullptr;
    CxSkinButton* m_btnMaximize = nullptr;
    CxSkinButton* m_btnMinimize = nullptr;
    CxSkinButton* m_btnHelp = nullptr;
    wxStaticBitmap* m_logo = nullptr;
    wxStaticText* m_title = nullptr;

    CMaximizeState m_maximize;
    bool m_bClosing = false;
    wxTimer m_timerSearch;
    std::unique_ptr<CWindowDrag> m_drag;
    SearchSdk m_sdk;
    std::function<void(int)> m_fnStartTimer;
    std::function<void()> m_fnStopTimer;
    std::unique_ptr<CDeviceSearch> m_search;
    std::unique_ptr<CDialogSearchHold> m_dialogHook;
    CLanProtocol m_lan;
    std::unique_ptr<ILoginAsker> m_loginAsker;
};

// The one main window, set before it runs; valid until the program ends.
extern COstrelDlg* g_pMainDlg;
