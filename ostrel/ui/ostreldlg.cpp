#include "ostreldlg.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "layoutdirection.h"
#include "dlgcapacitycalculator.h"
#include "dlgdevinfo.h"
#include "dlghelp.h"
#include "dlgmainmenu.h"
#include "dlgmodifynetworknew.h"
#include "dlgmsg.h"
#include "dlgloginlocal.h"
#include "dlgoperate.h"
#include "dlgsetting.h"
#include "modifynetwork.h"
#include "dlgpreview.h"
#include "previewlayout.h"
#include "dlgtip.h"
#include "keyfilter.h"
#include "language.h"
#include "modalcover.h"
#include "msgbox.h"
#include "sondel.h"
#include "tool.h"
#include "xskinbutton.h"
#include "zanutil.h"

COstrelDlg* g_pMainDlg = nullptr;

int SendNetworkConfigV2(const DeviceRecord& rec) {
    return g_pMainDlg ? g_pMainDlg->Lan().SendNetworkConfigV2(rec) : -1;
}

int SendNetworkConfigV3(const DeviceRecord& rec) {
    return g_pMainDlg ? g_pMainDlg->Lan().SendNetworkConfigV3(rec) : -1;
}

namespace {

wxRect ToWxRect(const tag_OstrelRect& r) {
    return wxRect(r.left, r.top, r.Width(), r.Height());
}

tag_OstrelRect FromWxRect(const wxRect& r) {
    return {r.x, r.y, r.x + r.width, r.y + r.height};
}

}  // namespace

COstrelDlg::COstrelDlg(wxWindow*, tag_OstrelDlgSetup setup)
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(MAIN_WIDTH, MAIN_HEIGHT),
              wxBORDER_NONE | wxMINIMIZE_BOX | wxSYSTEM_MENU | wxCLIP_CHILDREN),
      m_fontLarge(wxFontInfo(wxSize(0, 34)).FaceName("Tahoma")),
      m_fontTitle(wxFontInfo(wxSize(0, 22)).FaceName("Tahoma").Weight(wxFONTWEIGHT_SEMIBOLD)),
      m_timerSearch(this, TIMER_SEARCH),
      m_sdk(std::move(setup.sdk)),
      m_fnStartTimer(std::move(setup.startSearchTimer)),
      m_fnStopTimer(std::move(setup.stopSearchTimer)) {
    // Scroll bars that stay in sight: an installer must see that a list
    // goes on sideways (the toolkit reads this as each scrolled area is
    // made).
    setenv("GTK_OVERLAY_SCROLLING", "0", 0);
    CModalCover::SetOwner(this);
    m_config.m_strProgramFolderOverride = std::move(setup.programFolder);
    m_config.m_nColumnMask = COLUMNS_DEFAULT;
    m_config.m_bPeriodicSearch = true;
    m_config.m_nSearchMinutes = 1;
    SetBackgroundColour(ColourRef(m_clrBack));

    m_btnQuit = new CxSkinButton(this, IDC_QUIT, wxDefaultPosition, wxSize(20, 20));
    m_btnMaximize = new CxSkinButton(this, IDC_MAXIMIZE, wxDefaultPosition, wxSize(20, 20));
    m_btnMinimize = new CxSkinButton(this, IDC_MINIMIZE, wxDefaultPosition, wxSize(20, 20));
    m_btnHelp = new CxSkinButton(this, IDC_HELP, wxDefaultPosition, wxSize(20, 20));
    m_logo = new wxStaticBitmap(this, IDC_LOGO, wxNullBitmap);
    m_title = new wxStaticText(this, IDC_TITLE, wxEmptyString, wxDefaultPosition, wxSize(300, 20),
                               wxST_NO_AUTORESIZE);
    // Statics: the window's text colour on its own background.
    for (wxWindow* w : {static_cast<wxWindow*>(m_logo), static_cast<wxWindow*>(m_title)}) {
        w->SetForegroundColour(ColourRef(m_clrText));
        w->SetBackgroundColour(ColourRef(m_clrBack));
    }

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnQuit(); }, IDC_QUIT);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { ToggleMaximize(); }, IDC_MAXIMIZE);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Iconize(true); }, IDC_MINIMIZE);
    // On the button itself: the main menu's calculator entry has the same id.
    m_btnHelp->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OpenHelp(); });
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { m_search->OnTimer(); }, TIMER_SEARCH);
    FilterEnterEscape(this);
    Bind(wxEVT_PAINT, &COstrelDlg::OnPaint, this);
    Bind(wxEVT_LEFT_DCLICK, &COstrelDlg::OnBandDoubleClick, this);
    m_logo->Bind(wxEVT_LEFT_DCLICK, &COstrelDlg::OnBandDoubleClick, this);
    m_title->Bind(wxEVT_LEFT_DCLICK, &COstrelDlg::OnBandDoubleClick, this);
    // A close request from outside (the window list, a session end) asks
    // like the quit button does; a confirmed quit closes for good.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
        if (e.CanVeto() && !m_bClosing) {
            e.Veto();
            OnQuit();
            return;
        }
        m_timerSearch.Stop();
        Destroy();
    });

    m_drag = std::make_unique<CWindowDrag>(this, [](int y) { return InTitleBand(y); });
    m_drag->AddPassThrough(m_logo);
    m_drag->AddPassThrough(m_title);

    SondelInit(0, this);
    InitSearch();
}

void COstrelDlg::InitSearch() {
    m_search = std::make_unique<CDeviceSearch>(m_sdk);
    // Search begun: the device list, then the batch page, empty their views
    // at once, before the search frees the records their rows point at (a
    // double click still queued then finds no row); the wait box shows over
    // the window until the search is done.
    m_search->SetOnSearchStart([this] {
        SendToPages(CMessageBus::Instance(), WM_SEARCH_START, 0, 0);
        if (m_dlgMsg != nullptr) m_dlgMsg->ShowOver(GetScreenRect());
    });
    // Search done (search thread): the page in view refills at once while
    // the search thread waits; the other one is told afterwards.
    m_search->SetSearchDoneDelivery([this] { return CurrentPage(); },
                                    [](OstrelPage page, bool synchronous) {
                                        CMessageBus& bus = CMessageBus::Instance();
                                        if (synchronous) {
                                            bus.Send(PageTarget(page), WM_SEARCH_DONE, 0, 0);
                                        } else {
                                            bus.Post(PageTarget(page), WM_SEARCH_DONE, 0, 0);
                                            bus.Post(OSTREL_PAGE_MAIN, WM_SEARCH_DONE, 0, 0);
                                        }
                                    });
    if (m_fnStartTimer && m_fnStopTimer) {
        m_search->SetTimerHooks(m_fnStartTimer, m_fnStopTimer);
    } else {
        m_search->SetTimerHooks([this](int ms) { m_timerSearch.Start(ms); },
                                [this] { m_timerSearch.Stop(); });
    }
    m_search->SetOnSaveSettings(
        [this](bool periodic, int minutes) { m_config.SaveSearchParam(periodic, minutes); });
    m_search->SetOnQuietRefresh([this] { QuietRefresh(); });
    // Every modal dialog and box (the file dialogs too) holds the periodic
    // search back until it closes.
    if (m_dialogHook) m_dialogHook->Unregister();
    m_dialogHook = std::make_unique<CDialogSearchHold>(*m_search);
    m_dialogHook->Register();
}

COstrelDlg::~COstrelDlg() {
    CModalCover::SetOwner(nullptr);
    if (m_dialogHook) m_dialogHook->Unregister();
    m_timerSearch.Stop();
    if (m_search) {
        // The search thread may be waiting for this thread to deliver
        // WM_SEARCH_DONE; keep delivering until it has finished.
        while (m_search->IsSearching()) {
            if (wxTheApp) wxTheApp->ProcessPendingEvents();
            wxMilliSleep(5);
        }
        // Closing logs nothing out: the devices end their sessions themselves.
        // The logouts a search began end with m_search, side by side (the
        // SDK waits at most 1 s for each).
        m_search->WaitSearch();
    }
    // The pages go while their host is whole: they may still reach it.
    DestroyChildren();
    CMessageBus::Instance().Unregister(OSTREL_PAGE_MAIN);
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
}

bool COstrelDlg::OnInitDialog() {
    m_config.LoadConfig();
    SDK_SetCustomer(m_config.m_szCustomer);
    m_search->SetCustomerText(m_config.m_szCustomer);
    m_search->SetPeriodic(m_config.m_bPeriodicSearch, m_config.m_nSearchMinutes);
    LoadSkinImages();
    if (m_hIcon.IsOk()) SetIcon(m_hIcon);

    m_btnQuit->SetSkin(SKIN_CLOSE);
    m_btnMaximize->SetSkin(SKIN_MAXIMIZE);
    m_btnMinimize->SetSkin(SKIN_MINIMIZE);
    m_btnHelp->SetSkin(SKIN_HELP);
    if (m_hLogoBitmap.IsOk()) m_logo->SetBitmap(m_hLogoBitmap);
    m_btnHelp->Show(m_config.m_bShowHelp);

    m_config.ApplyLanguage(m_config.m_nLangIndex);
    ApplyLayoutDirection(this);

    SetTitle(ToWx(m_config.m_strAppName));
    m_title->SetLabel(ToWx(m_config.m_strAppName));

    SetSize(MAIN_WIDTH, MAIN_HEIGHT);
    CentreOnScreen();
    LayoutTitleBar(ScreenRect());

    CreatePages();
    RegisterMessages();
    m_nCurPage = PAGE_DEVICE_LIST;

    // The first search, asked for by the device list; it arms the periodic
    // search too.
    m_dlgDevInfo->OnRefresh();
    return true;
}

void COstrelDlg::CreatePages() {
    // Every page is built hidden and destroyed with the window.
    m_dlgTransparent = new CDlgTransparent(this);
    // The content pages the main menu switches between, one maker each.
    m_pageMakers[PAGE_DEVICE_LIST] = [this] {
        m_dlgDevInfo = new CDlgDevInfo(this, *this, m_fontLarge);
        m_dlgDevInfo->SetModelModifyMode(m_config.m_bModelModifyMode);
        m_dlgDevInfo->SetColumnMask(m_config.m_nColumnMask);
        m_dlgDevInfo->WireCommand(ROWCMD_NETWORK, [this](CDlgDevInfo& page, long row, int) {
            ModifyNetwork(page.Model().Row(static_cast<size_t>(row)), [&](DeviceRecord& rec) {
                AfterNetworkChangeRecord(rec, *m_search, CMessageBus::Instance());
                page.RefreshRow(row);
            });
        });
        m_dlgDevInfo->WireCommand(ROWCMD_EXPORT,
                                  [](CDlgDevInfo& page, long row, int) { page.ExportConfig(row); });
        m_dlgDevInfo->WireCommand(ROWCMD_MODEL,
                                  [](CDlgDevInfo& page, long row, int) { page.ModifyModel(row); });
        m_dlgDevInfo->WireCommand(ROWCMD_PREVIEW, [](CDlgDevInfo& page, long row, int stream) {
            page.OpenPreview(row, stream);
        });
        return m_dlgDevInfo;
    };
    // Batch runs log in through a login of their own with this window's
    // asker; the device list's login column is kept in step.
    m_pageMakers[PAGE_BATCH] = [this] {
        m_dlgOperate =
            new CDlgOperate(this, this, nullptr, nullptr, Tool::ToUtf8(m_config.m_strConfigIni));
        return m_dlgOperate;
    };
    m_pageMakers[PAGE_CALCULATOR] = [this] {
        return new CDlgCapacityCalculator(this, m_fontTitle, Tool::ToUtf8(m_config.m_strEncodeIni));
    };
    for (const auto& [page, make] : m_pageMakers) EnsurePage(page);
    m_dlgMenu = new CDlgMainMenu(this, *this);

    tag_SettingValues values;
    values.langIndex = m_config.m_nLangIndex;
    values.languages = m_config.m_mapLanguages;
    values.columnMask = m_config.m_nColumnMask;
    values.showModel = m_config.m_bShowModel;
    values.appName = m_config.m_strAppName;
    values.version = m_config.m_strVersion;
    values.releaseTime = m_config.m_strReleaseTime;
    values.periodicSearch = m_config.m_bPeriodicSearch;
    values.searchMinutes = m_config.m_nSearchMinutes;
    values.searchPeriods = m_config.m_listSearchPeriods;
    m_dlgSetting = new CDlgSetting(this, values, m_hLogoBitmap, m_clrBack, m_clrText);
    m_dlgSetting->SetOnClosed([this] { m_dlgMenu->ClearSettingsMark(); });

    m_nCurPage = PAGE_DEVICE_LIST;
    m_dlgMenu->Show();
    m_dlgDevInfo->Show();
    m_dlgMsg = new CDlgMsg(this);
}

wxWindow* COstrelDlg::PageWindow(OstrelPage page) const {
    auto it = m_pages.find(page);
    return it != m_pages.end() ? it->second : nullptr;
}

wxWindow* COstrelDlg::EnsurePage(OstrelPage page) {
    if (wxWindow* made = PageWindow(page)) return made;
    auto maker = m_pageMakers.find(page);
    if (maker == m_pageMakers.end()) return nullptr;
    wxWindow* made = maker->second();
    made->Hide();
    m_pages[page] = made;
    return made;
}

void COstrelDlg::ShowPage(OstrelPage page, bool show) {
    if (wxWindow* window = PageWindow(page)) window->Show(show);
}

void COstrelDlg::OpenSettings() {
    if (m_dlgSetting != nullptr && !m_dlgSetting->IsShown()) m_dlgSetting->Open();
}

DeviceRecord* COstrelDlg::FindDevice(const std::string& mac) {
    return m_search->WithDevices([&](CDeviceSearch::DeviceMap& devices) -> DeviceRecord* {
        auto it = devices.find(mac);
        return it != devices.end() ? &it->second : nullptr;
    });
}

ILoginAsker& COstrelDlg::LoginAsker() {
    if (!m_loginAsker) m_loginAsker = std::make_unique<CDialogLoginAsker>();
    return *m_loginAsker;
}

int COstrelDlg::SetListLoginState(const std::string& mac, int state) {
    return m_dlgDevInfo != nullptr ? m_dlgDevInfo->SetLoginState(mac, state) : -1;
}

void COstrelDlg::OpenHelp() {
    CDlgHelp help(this, m_hLogoBitmap, m_hHelpBitmap, m_clrBack, m_clrText);
    help.Run();
}

void COstrelDlg::ShowCover() {
    if (m_dlgTransparent == nullptr) return;
    m_dlgTransparent->SetCoverRect(ScreenRect());
    m_dlgTransparent->ShowCover();
}

void COstrelDlg::HideCover() {
    if (m_dlgTransparent != nullptr) m_dlgTransparent->HideCover();
}

// A skin image, read only from a regular file of a sane size: a FIFO in its
// place must not hold the start-up.
static bool LoadSkinImage(wxImage& image, const std::u16string& path, wxBitmapType type) {
    constexpr size_t SKIN_MAX_BYTES = 16u << 20;
    std::string bytes;
    if (ZanReadRegularFile(Tool::ToUtf8(path).c_str(), bytes, SKIN_MAX_BYTES) != ZAN_OK)
        return false;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return image.LoadFile(in, type) && image.IsOk();
}

void COstrelDlg::LoadSkinImages() {
    wxLogNull quiet;  // a missing image leaves its handle empty, without a box
    wxImage image;
    if (LoadSkinImage(image, m_config.m_strLogoIcon, wxBITMAP_TYPE_ICO)) {
        m_hIcon.CopyFromBitmap(wxBitmap(image.Scale(32, 32, wxIMAGE_QUALITY_HIGH)));
    }
    if (LoadSkinImage(image, m_config.m_strHelpBmp, wxBITMAP_TYPE_BMP)) {
        m_hHelpBitmap = wxBitmap(image.Scale(640, 528, wxIMAGE_QUALITY_HIGH));
    }
    if (LoadSkinImage(image, m_config.m_strPageLogo, wxBITMAP_TYPE_ANY)) {
        m_hLogoBitmap = wxBitmap(image);
    }
}

void COstrelDlg::RegisterMessages() {
    CMessageBus& bus = CMessageBus::Instance();
    bus.Register(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED,
                 [this](uintptr_t w, intptr_t) { return OnLanguageChanged(w); });
    bus.Register(OSTREL_PAGE_MAIN, WM_COLUMNS_CHANGED,
                 [this](uintptr_t w, intptr_t) { return OnSaveColumnMask(w); });
    // No search while a batch run holds records of the device map.
    bus.Register(OSTREL_PAGE_MAIN, WM_SEARCH_START, [this](uintptr_t, intptr_t) -> intptr_t {
        return m_dlgOperate != nullptr && m_dlgOperate->IsOperating() ? 0
                                                                      : m_search->OnRestartSearch();
    });
    bus.Register(OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED, [this](uintptr_t w, intptr_t) {
        return OnSearchParamChanged(reinterpret_cast<const SearchSettings*>(w));
    });
    // Told after the pages: the wait box goes.
    bus.Register(OSTREL_PAGE_MAIN, WM_SEARCH_DONE, [this](uintptr_t, intptr_t) {
        m_dlgMsg->Hide();
        return 1;
    });
    bus.Register(OSTREL_PAGE_MAIN, WM_PREVIEW_CLOSED, [this](uintptr_t, intptr_t) {
        HideCover();
        return 1;
    });
}

tag_OstrelRect COstrelDlg::ScreenRect() const {
    return FromWxRect(GetScreenRect());
}

void COstrelDlg::LayoutTitleBar(const tag_OstrelRect& window) {
    const wxSize logo = m_hLogoBitmap.IsOk() ? m_hLogoBitmap.GetSize() : wxSize(0, 0);
    const tag_TitleBarLayout l = ::LayoutTitleBar(window, logo.x, logo.y);
    m_btnQuit->SetSize(ToWxRect(l.quit));
    m_btnMaximize->SetSize(ToWxRect(l.maximize));
    m_btnMinimize->SetSize(ToWxRect(l.minimize));
    m_btnHelp->SetSize(ToWxRect(l.help));
    m_logo->SetSize(ToWxRect(l.logo));
    m_logo->Show(m_hLogoBitmap.IsOk());
    m_title->SetSize(ToWxRect(l.title));
    Refresh();
}

void COstrelDlg::ToggleMaximize() {
    std::optional<tag_OstrelRect> workArea;
    if (!m_maximize.IsMaximized()) {
        int index = wxDisplay::GetFromPoint(wxGetMousePosition());
        if (index == wxNOT_FOUND) index = 0;  // the primary monitor
        if (index >= 0 && static_cast<unsigned>(index) < wxDisplay::GetCount()) {
            const wxRect area = wxDisplay(static_cast<unsigned>(index)).GetClientArea();
            if (!area.IsEmpty()) workArea = FromWxRect(area);
        }
        if (!workArea) return;  // no monitor information: nothing happens
    }
    const std::optional<tag_OstrelRect> target = m_maximize.Toggle(ScreenRect(), workArea);
    if (!target) return;
    SetSize(ToWxRect(*target));

    PostToPages(CMessageBus::Instance(), WM_RELAYOUT, 0, 0);
    LayoutTitleBar(*target);
}

void COstrelDlg::OnQuit() {
    switch (ChooseQuitPrompt(IsSearching(), m_busy.Any())) {
        case QuitPrompt::SEARCHING_WAIT:
            CDlgTip::Prompt("info.Searching_wait", false, TIP_ICON_INFO);
            return;
        case QuitPrompt::CONFIGURING_WAIT:
            CDlgTip::Prompt("info.Configuring_wait", false, TIP_ICON_INFO);
            return;
        case QuitPrompt::ASK_EXIT:
            if (CDlgTip::Prompt("msg.Exit", true, TIP_ICON_QUESTION) == IDOK) {
                m_bClosing = true;
                Close(true);
            }
            return;
    }
}

intptr_t COstrelDlg::OnLanguageChanged(uintptr_t row) {
    m_config.m_nLangIndex =
        row < static_cast<uintptr_t>(LANGUAGE_COUNT) ? static_cast<int>(row) : 0;
    m_config.ApplyLanguage(m_config.m_nLangIndex);
    for (wxWindow* w : wxTopLevelWindows) ApplyLayoutDirection(w);
    PostToPages(CMessageBus::Instance(), WM_LANGUAGE_CHANGED,
                static_cast<uintptr_t>(m_config.m_nLangIndex), 0);
    return 1;
}

intptr_t COstrelDlg::OnSaveColumnMask(uintptr_t mask) {
    m_config.SaveColumnMask(static_cast<uint32_t>(mask));
    return 1;
}

intptr_t COstrelDlg::OnSearchParamChanged(const SearchSettings* settings) {
    if (settings == nullptr) return 0;
    return m_search->OnSearchParamChanged(settings->periodic, settings->minutes);
}

void COstrelDlg::QuietRefresh() {
    // Timer 101: the device list's refresh, silent when refused.
    if (m_dlgDevInfo == nullptr) return;
    m_dlgDevInfo->SetQuietRefresh();
    m_dlgDevInfo->OnRefresh();
}

void COstrelDlg::OnPaint(wxPaintEvent&) {
    // The thin border of a caption-less pop-up window; the background brush
    // paints the rest.
    wxPaintDC dc(this);
    dc.SetPen(wxPen(ColourRef(MAIN_BORDER_COLOUR), MAIN_BORDER));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(wxRect(GetClientSize()));
}

void COstrelDlg::OnBandDoubleClick(wxMouseEvent& e) {
    auto* source = static_cast<wxWindow*>(e.GetEventObject());
    const wxPoint client = ScreenToClient(source->ClientToScreen(e.GetPosition()));
    if (InTitleBand(client.y)) {
        m_drag->Cancel();  // the second press of the double click must not drag
        ToggleMaximize();
    }
    e.Skip();
}

void ShowPreview(long login, const std::string& ip, const std::string& user,
                 const std::string& password, int port, int reserved, int kind) {
    // Destroyed by Release: a window closed while its view is still being
    // opened lives on, hidden, until the opening has ended.
    auto* preview = new CDlgPreview(login, ip, user, password, port, reserved, kind);
    COstrelDlg* main = g_pMainDlg;
    if (main != nullptr) {
        preview->SetLogo(main->LogoBitmap());
        preview->SetWindowRect(PreviewRect(FromWxRect(main->GetScreenRect())));
    } else {
        preview->SetWindowRect({100, 100, 740, 580});
    }
    {
        // Hidden again on WM_PREVIEW_CLOSED; a close that did not pass the
        // window's own steps still uncovers.
        CModalCover cover(CModalCover::When::ALWAYS);
        preview->DoModal();
    }
    preview->Release();
}
