// The main window: a caption-less dark frame of 1211 x 700 pixels with its
// own 60-pixel title band (logo, program name, help, minimise, maximise and
// quit), the program-wide configuration (inherited from COstrelConfig) and
// the periodic search timer. Pages reach it through g_pMainDlg and talk to it
// through the message bus (target OSTREL_PAGE_MAIN).
//
// Threads: the window, its handlers and timer 101 run on the user-interface
// thread. m_bSearching is written by the search thread and read here, hence
// atomic; the device search runs its own worker thread (see CDeviceSearch)
// and hands WM_SEARCH_DONE to the pages through the message bus; everything
// else belongs to the user-interface thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/frame.h>
#include <wx/icon.h>
#include <wx/timer.h>

#include <atomic>
#include <functional>
#include <memory>

#include "messagebus.h"
#include "ostrelconfig.h"
#include "ostrelwindow.h"
#include "windowdrag.h"

class CDeviceSearch;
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

class COstrelDlg : public wxFrame, public COstrelConfig {
public:
    explicit COstrelDlg(wxWindow* parentIgnored = nullptr);
    ~COstrelDlg() override;

    // Loads the configuration and the skin, sizes, centres and lays out the
    // window, arms the search. Call once before showing the window.
    bool OnInitDialog();

    void LayoutTitleBar(const tag_OstrelRect& window);
    void ToggleMaximize();
    void OnQuit();

    // Message handlers (also reachable through the bus).
    intptr_t OnLanguageChanged(uintptr_t row);
    intptr_t OnSaveColumnMask(uintptr_t mask);
    intptr_t OnRestartSearch();
    intptr_t OnSearchParamChanged(const SearchSettings* settings);
    intptr_t OnPreviewClosed();

    // Starts a device search unless one runs; calls m_startSearch.
    virtual void StartSearch();
    bool IsSearching() const;
    // The device search and its map; pages read the map after WM_SEARCH_DONE.
    CDeviceSearch& Search() { return *m_search; }
    bool IsBusy() const { return m_isBusy && m_isBusy(); }

    tag_OstrelRect ScreenRect() const;
    bool IsMaximizedBand() const { return m_maximize.IsMaximized(); }
    bool IsSearchTimerRunning() const { return m_timerSearch.IsRunning(); }
    int SearchTimerInterval() const { return m_timerSearch.GetInterval(); }

    // Hooks for the parts of the program that are wired in later: the search
    // (runs the search thread), the busy test of the device list and batch
    // page, the help page, and the device list's quiet refresh on timer 101.
    std::function<void()> m_startSearch;
    std::function<bool()> m_isBusy;
    std::function<void()> m_showHelp;
    std::function<void()> m_onSearchTimer;

    std::atomic<bool> m_bSearching{false};
    std::atomic<int> m_nCurPage{0};  // read by the search thread
    unsigned m_clrText = MAIN_TEXT_COLOUR;
    unsigned m_clrBack = MAIN_BACK_COLOUR;
    wxFont m_fontLarge;
    wxFont m_fontTitle;
    wxIcon m_hIcon;
    wxBitmap m_hLogoBitmap;
    wxBitmap m_hHelpBitmap;

    CxSkinButton* m_btnQuit = nullptr;
    CxSkinButton* m_btnMaximize = nullptr;
    CxSkinButton* m_btnMinimize = nullptr;
    CxSkinButton* m_btnHelp = nullptr;
    wxStaticBitmap* m_logo = nullptr;
    wxStaticText* m_title = nullptr;

private:
    void InitSearch();
    void LoadSkinImages();
    void RegisterMessages();
    void ArmSearchTimer();
    void OnSearchTimer(wxTimerEvent& e);
    void OnCharHook(wxKeyEvent& e);
    void OnBandDoubleClick(wxMouseEvent& e);

    CMaximizeState m_maximize;
    bool m_bClosing = false;
    wxTimer m_timerSearch;
    std::unique_ptr<CWindowDrag> m_drag;
    std::unique_ptr<CDeviceSearch> m_search;
};

// The one main window, set before it runs; valid until the program ends.
extern COstrelDlg* g_pMainDlg;
