// The real main window inside this process, under the virtual display:
// title band, maximise and restore, keys, dragging and the quit prompts.
// Needs a display (scripts/test.sh always provides one).
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devicesearch.h"
#include "dlgdevinfo.h"
#include "dlgloginlocal.h"
#include "dlgmodifymodel.h"
#include "dlgmodifynetworknew.h"
#include "dlgpreview.h"
#include "dlgmsg.h"
#include "devlistmodel.h"
#include "zantest/devsimproc.h"
#include "dlgtip.h"
#include "mycolorlistctrlex.h"
#include "popupframe.h"
#include "skinlook.h"
#include "fleet.h"
#include "inifile.h"
#include "ipaddressctrl.h"
#include "language.h"
#include "msgbox.h"
#include "ostreldlg.h"
#include "tool.h"
#include "xskinbutton.h"
#include "zantest/loopback.h"
#include "zansocket.h"
#include "zantest/require.h"
#include "windowtest.h"

using namespace ostreltest;

namespace {

// The device SDK's search as the window runs it: counts the searches and,
// while held, keeps one running.
class HeldSearch {
public:
    // Each call to search raises the count before it waits, so a test sees a search begin as soon
    // as Count rises, while Hold(true) keeps that search from ending.
    SearchSdk Sdk() {
        SearchSdk sdk;
        sdk.search = [this](char*, int, int* count, int, int) {
            std::unique_lock lock(m_lock);
            ++m_count;
            // The wait gives up the lock while held, so Hold, Count and Logouts can run from the
            // test thread as the search sits here.
            m_wake.wait(lock, [this] { return !m_held; });
            *count = 0;
            return 0;
        };
        // Logouts are only counted, which lets the closing test prove the window logged nothing
        // out.
        sdk.logout = [this](long) {
            std::lock_guard lock(m_lock);
            ++m_logouts;
            return 0;
        };
        return sdk;
    }
    // Hold(false) wakes every waiting search; TearDown calls it before destroying the window, so
    // no held search is left waiting.
    void Hold(bool held) {
        std::lock_guard lock(m_lock);
        m_held = held;
        m_wake.notify_all();
    }
    int Count() {
        std::lock_guard lock(m_lock);
        return m_count;
    }
    int Logouts() {
        std::lock_guard lock(m_lock);
        return m_logouts;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    // Guarded by m_lock like the two counters below, since the window's searches and the test read
    // and write them from different threads.
    bool m_held = false;
    int m_count = 0;
    int m_logouts = 0;
};

// Every test builds a fresh main window with Open; TearDown first releases any held search, then
// destroys the window and pumps events so it is gone before the next test starts.
class MainWindow : public WindowFixture {
protected:
    void TearDown() override {
        search.Hold(false);
        if (dlg != nullptr) {
            dlg->Destroy();
            Pump();
        }
    }

    // extraIni is appended to the copied Config.ini before the window reads it. Without realSearch
    // the window gets HeldSearch's SDK; with it, setup.sdk stays as constructed. Open returns only
    // once the window is shown on screen and one more round of events has run.
    void Open(const std::string& extraIni = {}, bool realSearch = false) {
        if (!extraIni.empty()) {
            const std::string ini = dir / "Config File/Config/Config.ini";
            WriteFile(ini, ReadFile(ini) + extraIni);
        }
        tag_OstrelDlgSetup setup;
        setup.programFolder = Tool::ToWide(dir.Path() + "/");
        if (!realSearch) setup.sdk = search.Sdk();
        dlg = new COstrelDlg(nullptr, setup);
        g_pMainDlg = dlg;  // as the application sets it
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->Show();
        Pump([this] { return dlg->IsShownOnScreen(); });
        Pump();
    }

    // dynamic_cast yields nullptr when the id is missing or the control has another type, so a
    // wrong template argument shows up as a null pointer.
    template <typename T = CxSkinButton>
    T* Control(int id) const {
        return dynamic_cast<T*>(dlg->FindWindow(id));
    }
    // The id must name an existing child, since the result of FindWindow is used without a check.
    wxRect ControlRect(int id) const { return dlg->FindWindow(id)->GetRect(); }

    COstrelDlg* dlg = nullptr;
    HeldSearch search;
};

// Centring uses integer halves: the window's x is screen.x + (screen.width - MAIN_WIDTH) / 2. The
// title buttons hang from the right edge 22 pixels apart (24, 46, 68), with help 24 further at 92.
TEST_F(MainWindow, OpensCentredWithTheTitleBand) {
    Open();
    const wxRect rect = dlg->GetScreenRect();
    EXPECT_EQ(rect.GetSize(), wxSize(MAIN_WIDTH, MAIN_HEIGHT));
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_EQ(rect.x, screen.x + (screen.width - MAIN_WIDTH) / 2);
    EXPECT_EQ(rect.y, screen.y + (screen.height - MAIN_HEIGHT) / 2);
    EXPECT_EQ(dlg->GetTitle(), "Fleetdesk Device Tool");
    EXPECT_EQ(Control<wxStaticText>(IDC_TITLE)->GetLabel(), "Fleetdesk Device Tool");
    EXPECT_EQ(dlg->GetBackgroundColour(), wxColour(0x31, 0x31, 0x31));

    EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(MAIN_WIDTH - 24, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MAXIMIZE), wxRect(MAIN_WIDTH - 46, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MINIMIZE), wxRect(MAIN_WIDTH - 68, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_HELP), wxRect(MAIN_WIDTH - 92, 6, 20, 20));
    EXPECT_TRUE(Control(IDC_HELP)->IsShown());
    EXPECT_EQ(ControlRect(IDC_LOGO), wxRect(10, 10, 40, 40));  // the shipped 40 x 40 logo
    EXPECT_EQ(ControlRect(IDC_TITLE), wxRect(60, 20, 300, 20));

    // English is applied and written back; the first search ran; the
    // shipped periodic search (5 minutes) is armed.
    EXPECT_EQ(CLanguage::GetText("msg.Exit"), u"Do you want to exit the program?");
    // The first search must have run once and ended before the armed interval is read; 5 * 60000
    // is 300000 ms.
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    EXPECT_EQ(search.Count(), 1);
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 5 * 60000);
}

// Show_Help=0 hides the help button without shifting the other three; Periodic_Search=0 leaves no
// interval armed.
TEST_F(MainWindow, HelpButtonHiddenWhenSwitchedOff) {
    const std::string ini = dir / "Config File/Config/Config.ini";
    ASSERT_TRUE(CIniFile::WriteString("HELP_CFG", "Show_Help", "0", ini));
    ASSERT_TRUE(CIniFile::WriteString("SEARCH_CFG", "Periodic_Search", "0", ini));
    Open();
    EXPECT_FALSE(Control(IDC_HELP)->IsShown());
    EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(MAIN_WIDTH - 24, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MAXIMIZE), wxRect(MAIN_WIDTH - 46, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MINIMIZE), wxRect(MAIN_WIDTH - 68, 6, 20, 20));
    Pump([this] { return search.Count() == 1; });
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 0);
}

// Each toggle sends one relayout notice to the device page: 20 rounds of two toggles give 40.
// Maximised, the quit button follows the work area's right edge at work.width - 24.
TEST_F(MainWindow, MaximizeAndRestoreTwentyTimesReturnsToTheFirstRectangle) {
    Open();
    int relayouts = 0;
    CMessageBus::Instance().Register(OSTREL_PAGE_DEVINFO, WM_RELAYOUT,
                                     [&](uintptr_t, intptr_t) { return ++relayouts; });
    const wxRect first = dlg->GetScreenRect();
    const wxRect work = wxDisplay(0u).GetClientArea();
    for (int i = 0; i < 20; ++i) {
        dlg->ToggleMaximize();
        Pump();
        EXPECT_EQ(dlg->GetScreenRect(), work) << i;
        EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(work.width - 24, 6, 20, 20));
        dlg->ToggleMaximize();
        Pump();
        EXPECT_EQ(dlg->GetScreenRect(), first) << i;
        EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(MAIN_WIDTH - 24, 6, 20, 20));
    }
    EXPECT_EQ(relayouts, 40);
    // Unregistered so the handler, which holds a reference to the local counter, is not called
    // after the test returns.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_DEVINFO);
}

// The key events are built by hand: a CHAR_HOOK event goes to the window, and only when every hook
// skips it is a KEY_DOWN sent on to the quit button, as a focused control would get it.
TEST_F(MainWindow, EnterAndEscapeNeverReachTheWindowOrCloseIt) {
    Open();
    CxSkinButton* quit = Control(IDC_QUIT);
    std::vector<int> hooked, reached;
    // Bound later, so called before the window's own hook: sees every key.
    dlg->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& e) {
        hooked.push_back(e.GetKeyCode());
        e.Skip();
    });
    quit->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& e) {
        reached.push_back(e.GetKeyCode());
        e.Skip();
    });
    quit->Bind(wxEVT_CHAR, [&](wxKeyEvent& e) {
        reached.push_back(e.GetKeyCode());
        e.Skip();
    });
    for (int key : {int(WXK_RETURN), int(WXK_ESCAPE), int(WXK_NUMPAD_ENTER), int('A')}) {
        wxKeyEvent hook(wxEVT_CHAR_HOOK);
        hook.m_keyCode = key;
        hook.SetEventObject(quit);
        hook.SetId(quit->GetId());
        // ProcessEvent runs the test's binding and the window's own hook; GetSkipped afterwards
        // tells whether the window let the key through.
        dlg->GetEventHandler()->ProcessEvent(hook);
        // A key the hook lets through goes on to the focused control.
        if (hook.GetSkipped()) {
            wxKeyEvent down(wxEVT_KEY_DOWN);
            down.m_keyCode = key;
            quit->GetEventHandler()->ProcessEvent(down);
        }
    }
    Pump();
    // Every key reaches the hook, but only 'A' passes it: Enter, Escape and keypad Enter are taken
    // by the window and never reach the button.
    EXPECT_EQ(hooked, (std::vector<int>{WXK_RETURN, WXK_ESCAPE, WXK_NUMPAD_ENTER, 'A'}));
    EXPECT_EQ(reached, std::vector<int>{'A'});
    EXPECT_TRUE(dlg->IsShown());
    // A top-level window's Destroy only schedules deletion, so IsShown alone would not catch a
    // close already under way.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(dlg));
    EXPECT_TRUE(g_boxes.empty());
}

// A running search outranks a busy batch: the case with both shows the search text. With neither,
// the exit question appears and the unattended box answers Cancel, so the window stays.
TEST_F(MainWindow, QuitPromptsAndKeepsTheWindowUnlessConfirmed) {
    Open();
    const struct {
        bool searching;
        bool busy;
        const char* key;
    } cases[] = {
        {true, false, "info.Searching_wait"},
        {true, true, "info.Searching_wait"},
        {false, true, "info.Configuring_wait"},
        {false, false, "msg.Exit"},  // the unattended box answers Cancel
    };
    // Starts from an idle window, so the first case's held search is the only one running.
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CxSkinButton* quit = Control(IDC_QUIT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        g_boxes.clear();
        dlg->Busy().Set(BUSY_BATCH, c.busy);
        if (c.searching) {
            // A search that runs until released.
            search.Hold(true);
            const int before = search.Count();
            CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
            Pump([&] { return search.Count() > before; });
            ASSERT_TRUE(dlg->IsSearching());
        }
        // The quit button as the user clicks it.
        wxCommandEvent click(wxEVT_BUTTON, IDC_QUIT);
        click.SetEventObject(quit);
        quit->GetEventHandler()->ProcessEvent(click);
        Pump();
        // Exactly one box per click: the quit path shows a single prompt whatever the state.
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText(c.key)));
        // Comparing with the key itself proves the text came from the loaded English table.
        EXPECT_NE(g_boxes[0].text, c.key);  // the shipped English text is shown
        EXPECT_EQ(g_boxes[0].caption, "Message");
        EXPECT_TRUE(dlg->IsShown());
        EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(dlg));
        // Released and waited out, so the next case starts with no search running.
        search.Hold(false);
        Pump([this] { return !dlg->IsSearching(); });
    }
    dlg->Busy().Set(BUSY_BATCH, false);
}

// The start-up search through the device SDK against simulated devices: the
// device list shows every device with its texts, sorts by a header click as
// the column's key says, and a new search resets the sort direction.
TEST_F(MainWindow, DeviceListShowsTheSimulatedFleetAndSortsByHeader) {
    // Hosts 10, 2 and 3 make text order (10 before 2) differ from numeric order (2, 3, 10), so the
    // header sort shows which one it uses.
    zantest::CDevsimProcess sim;
    const struct {
        unsigned host;
        const char* mac;
        const char* model;
        const char* cloud;
        int onvif;
    } devices[] = {
        {10, "02:50:00:00:00:01", "IPC-10", "CLOUD-TEN", 0},
        {2, "02:50:00:00:00:02", "", "CLOUD-TWO", 0},
        {3, "02:50:00:00:00:03", "Kamera-\xC3\x9C", "-- --", 1},
    };
    // The second device has an empty model and the third a non-ASCII one; onvif decides whether
    // column 7 shows 8000 or "--".
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n";
    for (const auto& d : devices) {
        fleet += std::string("[device]\nmac=") + d.mac + "\nip=" + sim.Block().Ip(d.host) +
                 "\nmodel=" + d.model + "\ncloud=" + d.cloud +
                 "\nonvif=" + std::to_string(d.onvif) +
                 "\ntype=IPC\nversion=V4.2.2 Build:2026-03-03\nhttp_port=8000\n"
                 "tcp_port=34567\nrelease_time=2026-10-20 09:30:00\n"
                 "start_time=2026-12-14 07:45:12\ndevice_time=2026-12-14 08:00:00\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    Open({}, true);
    CDlgDevInfo* page = dlg->DevInfo();
    ASSERT_NE(page, nullptr);
    CMyColorListCtrlEx* list = page->List();
    // The list fills only after the real search over the loopback simulator ends, so both
    // conditions are awaited together.
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 3; });
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_TRUE(page->IsShown());
    // The page sits below the title band and right of the left strip: 60, 60, and one pixel less
    // than the rest of the window each way.
    EXPECT_EQ(page->GetRect(), wxRect(60, 60, MAIN_WIDTH - 61, MAIN_HEIGHT - 61));
    EXPECT_EQ(dynamic_cast<wxStaticText*>(page->FindWindow(CDlgDevInfo::IDC_COUNT))->GetLabel(),
              "3");
    EXPECT_TRUE(page->FindWindow(CDlgDevInfo::IDC_SEARCH)->IsEnabled());
    // MAC order, every column's text.
    for (size_t i = 0; i < std::size(devices); ++i) {
        const auto& d = devices[i];
        SCOPED_TRACE(d.mac);
        const std::vector<std::string> expected = {
            std::to_string(i + 1),
            sim.Block().Ip(d.host),
            d.mac,
            "IPC",
            "V4.2.2 Build:2026-03-03",
            "8000",
            "34567",
            d.onvif == 0 ? "8000" : "--",
            *d.model ? d.model : "-- --",
            d.cloud,
            "2026-12-14 08:00:00",
            "2026-12-14 07:45:12",
            "2026-10-20 09:30:00",
            "Not logged in",
        };
        for (int c = 0; c < LIST_COLUMN_COUNT; ++c) {
            EXPECT_EQ(list->GetItemText(static_cast<long>(i), c).utf8_string(), expected[c])
                << "column " << c;
        }
    }
    EXPECT_EQ(list->GetColumnWidth(COL_CLOUD), 90);
    // A column the mask hides keeps its place with width 0.
    EXPECT_EQ(list->GetColumnWidth(COL_DEV_TIME), 0) << "hidden by the shipped mask";

    // A real click on the IP header: numeric order, then reversed.
    const auto ips = [&] {
        std::vector<std::string> out;
        for (long r = 0; r < list->GetItemCount(); ++r)
            out.push_back(list->GetItemText(r, COL_IP).utf8_string());
        return out;
    };
    // Numeric ascending order of the three hosts: 2, 3, 10.
    const std::vector<std::string> ascending = {sim.Block().Ip(2), sim.Block().Ip(3),
                                                sim.Block().Ip(10)};
    wxUIActionSimulator ui;
    // The click only counts once the wait box has gone, the window takes
    // input again and the pointer really rests on the header; under load the
    // X server can lag behind the simulated move.
    const auto clickIpHeader = [&] {
        const wxPoint at = list->ClientToScreen(wxPoint(90, LIST_HEADER_HEIGHT / 2));
        ui.MouseMove(at);
        Pump([&] {
            wxPoint pointer;
            const wxWindow* under = wxFindWindowAtPointer(pointer);
            return !dlg->WaitBox()->IsShown() && dlg->IsEnabled() && pointer == at &&
                   under != nullptr && under->GetParent() == list;
        });
        ui.MouseClick();
        Pump();
    };
    clickIpHeader();
    PumpLong([&] { return ips() == ascending; });
    EXPECT_EQ(ips(), ascending);
    // The number column follows the row's position, not the device: after sorting, row 0 (host 2)
    // reads 1.
    EXPECT_EQ(list->GetItemText(0, COL_NO), "1");
    clickIpHeader();
    // A second click on the same header reverses the order, so the highest address comes first.
    PumpLong([&] { return ips().front() == ascending.back(); });
    EXPECT_EQ(ips(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    // A new search resets the header: the next click sorts ascending again.
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    // The page empties the list when the search starts and fills it (after
    // resetting the headers) when the page hears that it ended; the search's
    // own flag drops before that message arrives.
    bool cleared = false;
    // cleared latches, because the list may be empty only between two pumps; a single check after
    // the wait could miss it.
    PumpLong([&] {
        cleared = cleared || list->GetItemCount() == 0;
        return cleared && !dlg->IsSearching() && list->GetItemCount() == 3;
    });
    ASSERT_TRUE(cleared);
    // After the reset, one click sorts ascending again instead of toggling the direction the
    // earlier clicks left.
    page->OnColumnClick(COL_IP);
    EXPECT_EQ(ips(), ascending);

    // The QR picture decodes to the clicked row's cloud text; "-- --" hides it.
    ZAN_REQUIRE(std::system("zbarimg --version >/dev/null 2>&1") == 0, "zbarimg (zbar-tools)");
    page->OnListClick(2);  // 10: CLOUD-TEN
    ASSERT_TRUE(page->QrShown());
    wxImage qr = page->QrBitmap().ConvertToImage();
    // One pixel per module is too fine for a reader: enlarged, white margin.
    qr = qr.Scale(qr.GetWidth() * 6, qr.GetHeight() * 6, wxIMAGE_QUALITY_NEAREST);
    qr.Resize(wxSize(qr.GetWidth() + 48, qr.GetHeight() + 48), wxPoint(24, 24), 255, 255, 255);
    const std::string png = dir / "qr.png";
    ASSERT_TRUE(qr.SaveFile(png, wxBITMAP_TYPE_PNG));
    std::string decoded;
    // The path is quoted with single quotes because it goes through the shell.
    if (FILE* pipe = popen(("zbarimg --raw -q '" + png + "' 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe) != nullptr) decoded += buf;
        pclose(pipe);
    }
    // --raw prints only the decoded data, followed by a newline.
    EXPECT_EQ(decoded, "CLOUD-TEN\n");
    page->OnListClick(1);  // 3: "-- --"
    EXPECT_FALSE(page->QrShown());
    EXPECT_FALSE(page->FindWindow(CDlgDevInfo::IDC_QR)->IsShown());

    // Copying a cell with non-ASCII text gives its whole UTF-8 form.
    page->CopyCell(1, COL_MODEL);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(text.GetText().utf8_string(), "Kamera-\xC3\x9C");
}

// ChangeValue sets the password without raising a text event; the OK click is then sent as a
// button event, as if the user had pressed it.
void TypeAndConfirm(CDlgLoginLocal& login, const wxString& password) {
    dynamic_cast<wxTextCtrl*>(login.FindWindow(CDlgLoginLocal::IDC_PASSWORD))
        ->ChangeValue(password);
    // Boxes that follow close themselves again.
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    wxCommandEvent ok(wxEVT_BUTTON, IDOK);
    ok.SetEventObject(login.FindWindow(IDOK));
    login.FindWindow(IDOK)->GetEventHandler()->ProcessEvent(ok);
}

// Logging in through the real dialog, from the page and from a batch worker.
TEST_F(MainWindow, DeviceListLogsInThroughTheDialog) {
    zantest::CDevsimProcess sim;
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n";
    for (unsigned n = 1; n <= 4; ++n) {
        fleet += "[device]\nmac=02:51:00:00:00:0" + std::to_string(n) +
                 "\nip=" + sim.Block().Ip(n) + "\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    Open({}, true);
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 4; });
    ASSERT_EQ(list->GetItemCount(), 4);
    // The variable is cleared before each dialog the test fills in; TypeAndConfirm sets it again
    // for the boxes that follow.
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");

    // Double click on the login state: the dialog shows the IP and "admin".
    bool ipShown = false, ipLocked = true;
    wxString ip, user;
    WhenModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
        auto* ipEdit = dynamic_cast<wxTextCtrl*>(login.FindWindow(CDlgLoginLocal::IDC_IP));
        ipShown = ipEdit->IsShown();
        ipLocked = !ipEdit->IsEnabled();
        ip = ipEdit->GetValue();
        user = dynamic_cast<wxTextCtrl*>(login.FindWindow(CDlgLoginLocal::IDC_USER))->GetValue();
        TypeAndConfirm(login, "Test-1234");
    });
    // A double click on the login-state column starts the login for row 0; the call returns after
    // the dialog and the login have ended.
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    EXPECT_TRUE(ipShown);
    EXPECT_TRUE(ipLocked);
    EXPECT_EQ(ip, sim.Block().Ip(1));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");
    // Only boxes captioned "Message" count; other boxes recorded in g_boxes are left out.
    const auto messages = [] {
        std::vector<wxString> out;
        for (const auto& b : g_boxes)
            if (b.caption == "Message") out.push_back(b.text);
        return out;
    };
    EXPECT_TRUE(messages().empty());

    // Again from the menu: already logged in, said so without a dialog.
    g_boxes.clear();
    // Row 0 is already logged in: the menu command shows one box and opens no dialog.
    page->RunMenuCommand(0, COL_IP, IDM_LOGIN);
    EXPECT_EQ(messages(), std::vector<wxString>{"This device is already logged in."});
    EXPECT_EQ(g_boxes.size(), 1u);

    // A wrong password: the failure text names the reason.
    g_boxes.clear();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "wrong"); });
    // Row 1 gets a wrong password: its state stays "Not logged in" and the box prefixes the
    // device's reason with "Login failed: ".
    page->RunMenuCommand(1, COL_MAC, IDM_LOGIN);
    EXPECT_EQ(list->GetItemText(1, COL_LOGIN_STATE), "Not logged in");
    EXPECT_EQ(messages(), std::vector<wxString>{"Login failed: Incorrect user name or password."});

    // A batch worker: one dialog (no IP row) for two devices; the list
    // follows on the user-interface thread.
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    // One dialog serves both devices because ask and the credentials are shared across the
    // worker's calls; the batch dialog hides the IP row.
    int dialogs = 0;
    bool batchIpShown = true;
    WhenModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
        ++dialogs;
        batchIpShown = login.FindWindow(CDlgLoginLocal::IDC_IP)->IsShown();
        TypeAndConfirm(login, "Test-1234");
    });
    std::atomic<bool> done{false};
    std::vector<int> results;
    std::thread worker([&] {
        IDeviceLogin& services = *page;
        bool ask = true;
        std::string batchUser, batchPassword;
        for (const char* mac : {"02:51:00:00:00:03", "02:51:00:00:00:04"}) {
            // Both MACs were found by the search, so operator[] finds the existing records instead
            // of adding new ones.
            DeviceRecord* rec = &dlg->Search().Devices()[mac];
            unsigned error = 0;
            results.push_back(services.LoginDevice(&ask, &rec, &error, &batchUser, &batchPassword));
        }
        // Setting a known MAC back to 0 returns 1 and turns row 3 to "Not logged in"; an unknown
        // MAC returns -1, which gives the expected 1, 1, 1, -1.
        results.push_back(services.SetLoginState("02:51:00:00:00:04", 0));
        results.push_back(services.SetLoginState("02:51:00:00:00:99", 1));
        done = true;
    });
    // The UI thread keeps pumping until the worker ends: the dialog and list updates run here, so
    // joining first would block the thread they need.
    Pump([&] { return done.load(); });
    worker.join();
    // Turned back on so any later boxes close by themselves.
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, -1}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(batchIpShown);
    EXPECT_EQ(list->GetItemText(2, COL_LOGIN_STATE), "Logged in");
    EXPECT_EQ(list->GetItemText(3, COL_LOGIN_STATE), "Not logged in");
}

// A device whose HTTP port takes connections and never answers: the
// preview's opening runs while the window keeps answering clicks, the wait
// box shows over it, and the opening gives up within the SDK's time-out.
TEST_F(MainWindow, PreviewOfADeviceThatNeverAnswersKeepsTheWindowWorking) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    // Bound first, so the simulator's own web server cannot take the port;
    // never accepted, so a connection is made and never answered.
    const int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8083);
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The kernel completes connections into the backlog even though none is accepted, so the
    // client's connect succeeds and no reply ever comes.
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:03\nip=" +
                              ip + "\ncaps=9\nhttp_port=8083\n"));
    sim.ExportDiscovery();
    Open({}, true);
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 1; });
    ASSERT_EQ(list->GetItemCount(), 1);
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    // A preview needs a logged-in device, so the row is logged in first through the dialog.
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");

    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    // The callback is polled during the preview: it returns false while a phase still waits and
    // true once it has closed the preview.
    int phase = 0;
    bool waitShown = false, openingSeen = false, stillOpening = false, started = true;
    wxSize before, after;
    std::chrono::steady_clock::duration opened{};
    const auto start = std::chrono::steady_clock::now();
    PollModal<CDlgPreview>([&](CDlgPreview& p) {
        switch (phase) {
            case 0:  // the window is up and opening: a click is answered
                if (p.WaitBox() == nullptr || !p.WaitBox()->IsShown()) {
                    // If the opening ended before the wait box could be seen, phase 1 follows at
                    // once and waitShown stays false, failing the test.
                    if (!p.Opening()) ++phase;  // gone before it could be seen
                    return false;
                }
                openingSeen = p.Opening();
                waitShown = true;
                Pump();
                // The whole screen is saved to the artifact folder, so a failure can be inspected
                // afterwards.
                std::system(
                    ("import -window root '" + (artifacts / "preview-opening.png").string() + "'")
                        .c_str());
                before = p.GetSize();
                // The maximise click runs while the opening is in progress; stillOpening then
                // proves the click was answered before the opening ended.
                Click(&p, CDlgPreview::IDC_MAXIMIZE);
                after = p.GetSize();
                stillOpening = p.Opening();
                ++phase;
                return false;
            case 1:  // the opening gives up
                if (p.Opening()) return false;
                // Measured from before the menu command, so the time covers the whole opening
                // until it gives up.
                opened = std::chrono::steady_clock::now() - start;
                started = p.ViewStarted();
                Click(&p, CDlgPreview::IDC_CLOSE);
                return true;
        }
        return true;
    });
    page->RunMenuCommand(0, COL_IP, IDM_PREVIEW_SUB);
    close(silent);
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(openingSeen);
    EXPECT_TRUE(stillOpening) << "the click was answered while the view was opened";
    EXPECT_NE(before, after) << "maximised";
    EXPECT_FALSE(started);
    // The bound is 8 seconds from the start; the message prints the measured time in milliseconds.
    EXPECT_LT(opened, std::chrono::seconds(5 + 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(opened).count() << " ms";
    EXPECT_FALSE(dlg->Cover()->IsShown());
}

// The simulator's count of live streams that ended, from its web server.
int EndedStreams(const std::string& ip, unsigned short port) {
    // HTTP/1.0 makes the server close the connection after its answer, so the loop ends when Recv
    // returns 0 or less. The count is read after "ended=" (6 characters); a failed connect or a
    // missing field gives -1.
    CZanSocketTCP s;
    if (s.OpenEx(ip.c_str(), port, 2000) != 0) return -1;
    const std::string req = "GET /streams HTTP/1.0\r\n\r\n";
    s.Send(req.data(), static_cast<int>(req.size()), 2000);
    std::string answer;
    char buf[512];
    for (int n; (n = s.Recv(buf, sizeof buf, 2000)) > 0;) answer.append(buf, n);
    const size_t at = answer.find("ended=");
    // atoi gives 0 when no digits follow.
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 6);
}

// The row menu's export, model name and live preview against a simulated
// device.
TEST_F(MainWindow, DeviceListExportsRenamesAndPreviews) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:01\nip=" +
                              ip +
                              "\nmodel=IPC-OLD\nversion=V4.0.1 Build:2026-01-15\n"
                              "onvif=0\ncaps=9\nhttp_port=8081\n"));
    sim.ExportDiscovery();
    Open({}, true);
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 1; });
    ASSERT_EQ(list->GetItemCount(), 1);
    page->SetModelModifyMode(true);
    const auto messages = [] {
        std::vector<wxString> out;
        for (const auto& b : g_boxes)
            if (b.caption == "Message") out.push_back(b.text);
        return out;
    };

    // Logged in once through the dialog; the commands then ask no more.
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");

    // Export: the proposed name, then the device's configuration in the file.
    g_boxes.clear();
    std::string proposed;
    const std::string file = dir / "export.coi";
    // The save dialog is replaced: the proposed name is recorded and the fixed file path is
    // returned as the user's choice.
    page->SetSavePathAsker([&](const std::string& name) {
        proposed = name;
        return file;
    });
    page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
    // rfind at position 0 is a starts-with test: the name begins with the device's version, and 14
    // more characters follow.
    EXPECT_EQ(proposed.rfind("V4.0.1 .", 0), 0u) << proposed;
    EXPECT_EQ(proposed.size(), std::string("V4.0.1 .").size() + 14);
    EXPECT_EQ(messages(), std::vector<wxString>{"The operation succeeded."});
    EXPECT_NE(ReadFile(file).find("mac=02:52:00:00:00:01"), std::string::npos);

    // Model name: an illegal name keeps the dialog open, then a good one.
    g_boxes.clear();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    wxString shownModel;
    int step = 0;
    // Step 0 checks the shown model, the 26-letter paste cut to 19 letters, and a refused '?'; the
    // next poll, with the dialog still modal, enters a legal name.
    PollModal<CDlgModifyModel>([&](CDlgModifyModel& d) {
        auto* edit = dynamic_cast<wxTextCtrl*>(d.FindWindow(CDlgModifyModel::IDC_NEW_MODEL));
        // Set on every poll, so both the refusal box and the success box close themselves.
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
        if (step == 0) {
            shownModel = edit->GetValue();
            edit->SetValue("ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // cut below 20 bytes as typed
            EXPECT_EQ(edit->GetValue(), "ABCDEFGHIJKLMNOPQRS");
            edit->SetValue("IPC?NEW");
            ++step;
            d.OnModify();  // refused: the dialog stays
            return false;
        }
        EXPECT_TRUE(d.IsModal());
        edit->SetValue("IPC-NEW");
        d.OnModify();
        return true;
    });
    page->RunMenuCommand(0, COL_IP, IDM_MODIFY_MODEL);
    EXPECT_EQ(shownModel, "IPC-OLD");
    EXPECT_EQ(list->GetItemText(0, COL_MODEL), "IPC-NEW");
    EXPECT_EQ(messages(),
              (std::vector<wxString>{"The text contains a character that is not allowed: ?",
                                     "The operation succeeded."}));

    // Live preview, main then sub stream: moving, not uniform, maximise
    // resizes the video; the button and the window manager both end the
    // stream at the device.
    for (int id : {IDM_PREVIEW_MAIN, IDM_PREVIEW_SUB}) {
        SCOPED_TRACE(id);
        const int endedBefore = EndedStreams(ip, 8081);
        ASSERT_GE(endedBefore, 0);
        std::vector<unsigned char> first, second;
        wxString title;
        // Only the main stream is maximised, so for the sub stream the resize check starts as
        // passed.
        bool coverShown = false, resized = id == IDM_PREVIEW_SUB;
        auto firstAt = std::make_shared<std::chrono::steady_clock::time_point>();
        int phase = 0;
        PollModal<CDlgPreview>([&](CDlgPreview& p) {
            CPreviewVideo* video = p.Video();
            const wxRect area = video->GetScreenRect();
            switch (phase) {
                case 0:  // pictures arrive
                    // Waits for three drawn frames, so the first capture shows real pictures.
                    if (video->FramesDrawn() < 3) return false;
                    title = dynamic_cast<wxStaticText*>(p.FindWindow(CDlgPreview::IDC_TITLE))
                                ->GetLabel();
                    coverShown = dlg->Cover()->IsShown();
                    first = ScreenRegion(area);
                    *firstAt = std::chrono::steady_clock::now();
                    ++phase;
                    return false;
                case 1:  // a second later the picture has moved on
                    // The second capture is taken at least one second after the first, so a moving
                    // picture must differ.
                    if (std::chrono::steady_clock::now() - *firstAt < std::chrono::seconds(1))
                        return false;
                    second = ScreenRegion(area);
                    if (id == IDM_PREVIEW_MAIN) p.ToggleMaximize();
                    ++phase;
                    return false;
                case 2:  // the pictures follow the new size
                    if (id == IDM_PREVIEW_MAIN) {
                        const wxSize size = video->GetClientSize();
                        // Polls until the last frame drawn matches the new client size; wider than
                        // MAIN_WIDTH means the maximise took effect.
                        if (video->LastFrameSize() != size) return false;
                        resized = size.x > MAIN_WIDTH;
                    }
                    // The main stream closes through its close button, the sub stream through
                    // Close as the window manager would ask; both must end the stream at the
                    // device.
                    if (id == IDM_PREVIEW_MAIN) {
                        wxCommandEvent close(wxEVT_BUTTON, CDlgPreview::IDC_CLOSE);
                        close.SetEventObject(p.FindWindow(CDlgPreview::IDC_CLOSE));
                        p.FindWindow(CDlgPreview::IDC_CLOSE)
                            ->GetEventHandler()
                            ->ProcessEvent(close);
                    } else {
                        p.Close();  // as the window manager asks
                    }
                    return true;
            }
            return true;
        });
        page->RunMenuCommand(0, COL_IP, id);
        EXPECT_TRUE(wxString(title).StartsWith("Live View - " + ip + " - "));
        EXPECT_TRUE(title.EndsWith(id == IDM_PREVIEW_MAIN ? "Main Stream" : "Sub Stream"));
        EXPECT_TRUE(coverShown);
        EXPECT_FALSE(dlg->Cover()->IsShown());
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(first.size(), second.size());
        EXPECT_NE(first, second) << "the video moves";
        bool uniform = true;
        // Steps three bytes at a time, treating the region as packed pixels, and compares each
        // with the first; one differing pixel ends the loop.
        for (size_t i = 3; i < first.size() && uniform; i += 3)
            uniform = std::memcmp(&first[i], &first[0], 3) == 0;
        EXPECT_FALSE(uniform);
        EXPECT_TRUE(resized);
        int ended = endedBefore;
        // The device may see the stream end a little later, so the count is polled up to 100 times
        // with events pumped in between; exactly one more stream must have ended.
        for (int i = 0; i < 100 && ended == endedBefore; ++i) {
            Pump();
            ended = EndedStreams(ip, 8081);
        }
        EXPECT_EQ(ended, endedBefore + 1) << "the device saw the stream end";
    }
}

// The search button, the periodic refresh, the web page and the column mask.
TEST_F(MainWindow, DeviceListRefreshWebPageAndColumns) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    // Devices as a search would leave them in the map.
    const auto addDevices = [this] {
        for (const char* ip : {"10.0.0.2", "10.0.0.10"}) {
            DeviceRecord rec;
            rec.m_strMac = std::string("02:00:00:00:00:") + (ip[7] == '2' ? "02" : "10");
            rec.m_strIp = ip;
            rec.m_nHttpPort = 8080;
            dlg->Search().Devices().emplace(rec.m_strMac, rec);
        }
    };
    addDevices();
    // Show-all fills the list from the device map, so the added records appear without a search.
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 2);

    // Busy: the button says so; the periodic timer stays silent; neither searches.
    dlg->Busy().Set(BUSY_BATCH, true);
    g_boxes.clear();
    auto* button = dynamic_cast<CxSkinButton*>(page->FindWindow(CDlgDevInfo::IDC_SEARCH));
    wxCommandEvent click(wxEVT_BUTTON, CDlgDevInfo::IDC_SEARCH);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    Pump();
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText("info.Configuring_wait")));
    dlg->Search().OnTimer();
    Pump();
    EXPECT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(search.Count(), 1);
    dlg->Busy().Set(BUSY_BATCH, false);
    button->GetEventHandler()->ProcessEvent(click);
    // Once the batch ends, the same click starts search 2; the fake SDK finds nothing.
    Pump([this] { return search.Count() == 2 && !dlg->IsSearching(); });
    EXPECT_EQ(search.Count(), 2);
    EXPECT_EQ(list->GetItemCount(), 0) << "a search that finds nothing leaves the list empty";
    EXPECT_TRUE(button->IsEnabled());

    // Double click on the IP opens the web page through the launcher. (The
    // list shows every device of the map; a narrower filter makes show-all
    // refill it.)
    addDevices();
    dynamic_cast<wxTextCtrl*>(page->FindWindow(CDlgDevInfo::IDC_FIND_EDIT))
        ->ChangeValue("10.0.0.10");
    // Find narrows the list to the one matching address; show-all then brings both rows back.
    page->OnFind();
    ASSERT_EQ(list->GetItemCount(), 1);
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 2);
    std::vector<std::string> launched;
    SetUrlLauncher([&](const std::string& url) {
        launched.push_back(url);
        return 0;
    });
    page->OnListDoubleClick(1, COL_IP);
    page->OnListDoubleClick(1, COL_MAC);
    SetUrlLauncher({});
    EXPECT_EQ(launched, std::vector<std::string>{"http://10.0.0.10:8080"});

    // The column mask: 0, 1 and the same mask change nothing.
    const uint32_t shipped = dlg->Config().m_nColumnMask;
    for (uint32_t mask : {0u, 1u, shipped}) {
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, mask, 0);
        EXPECT_EQ(list->GetColumnWidth(COL_IP), 100);
        EXPECT_EQ(list->GetColumnWidth(COL_VERSION), (shipped >> COL_VERSION & 1) ? 180 : 0);
    }
    // 0x2007 | 0x400 is 0x2407, bits 0, 1, 2, 10 and 13.
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x2007 | 0x400, 0);
    EXPECT_EQ(list->GetColumnWidth(COL_NO), 40);
    EXPECT_EQ(list->GetColumnWidth(COL_VERSION), 0);
    EXPECT_EQ(list->GetColumnWidth(COL_DEV_TIME), 105);
    // And a language change renames the headers.
    WriteFile(dir / "Config File/Lang/Ge.lang", "[String]\nck.IP=IP-Adresse\n");
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, 8, 0);
    Pump([&] { return CLanguage::GetText("ck.IP") == u"IP-Adresse"; });
    Pump();
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "tx.unLogin");
}

// Batch workers show their completion boxes too; the box runs on the
// user-interface thread while the worker waits for the answer.
TEST_F(MainWindow, WorkerThreadsShowTheirBoxesThroughTheUiThread) {
    Open();
    std::atomic<int> answer{0};
    // Prompt runs on the worker and blocks until the UI thread's box is answered; answer starts at
    // 0, so the pump below waits for any result.
    std::thread worker(
        [&] { answer = CDlgTip::Prompt("info.operate_completed", false, TIP_ICON_INFO); });
    Pump([&] { return answer != 0; });
    worker.join();
    EXPECT_EQ(answer, IDCANCEL);  // the unattended box ends like Escape
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "The operation has finished.");
}

TEST_F(MainWindow, MessagesChangeLanguageAndSearchSettings) {
    Open();
    WriteFile(dir / "Config File/Lang/Ge.lang", "[String]\nmsg.Exit=Beenden?\n");
    uintptr_t menuRow = 99;
    CMessageBus::Instance().Register(OSTREL_PAGE_MENU, WM_LANGUAGE_CHANGED,
                                     [&](uintptr_t row, intptr_t) {
                                         menuRow = row;
                                         return 1;
                                     });
    // Send returns the handler's 1; the menu page hears the row afterwards, which is why the test
    // pumps until menuRow changes.
    EXPECT_EQ(CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, 8, 0), 1);
    Pump([&] { return menuRow != 99; });
    EXPECT_EQ(menuRow, 8u);
    EXPECT_EQ(dlg->Config().m_nLangIndex, 8);
    EXPECT_EQ(CLanguage::GetText("msg.Exit"), u"Beenden?");
    const std::string ini = dir / "Config File/Config/Config.ini";
    // The row chosen is written back to the configuration file as its language name.
    EXPECT_EQ(CIniFile::GetString("LANGUAGE_CFG", "Default", "", ini), "Deutsch");
    CMessageBus::Instance().Unregister(OSTREL_PAGE_MENU);

    // Only the low byte of the switch counts: 0x100 has a low byte of 0, so periodic search is off
    // and "0" is written.
    SearchSettings off{0x100, 10};  // only the low byte switches
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED,
                                 reinterpret_cast<uintptr_t>(&off), 0);
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 0);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Periodic_Search", "", ini), "0");
    // On with 10 minutes arms 10 * 60000 = 600000 ms and writes "10".
    SearchSettings on{1, 10};
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED,
                                 reinterpret_cast<uintptr_t>(&on), 0);
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 10 * 60000);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Sel_Time", "", ini), "10");

    // 0x2107 is 8192 + 256 + 7 = 8455, written in decimal.
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_COLUMNS_CHANGED, 0x2107, 0);
    EXPECT_EQ(CIniFile::GetString("DEVINFO_CFG", "Dev_Info", "", ini), "8455");

    // A search request while one runs is dropped.
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    // The second search is held so the next request arrives while it runs; that request is
    // dropped, so after the release the count is still 2, and a request once idle makes it 3.
    search.Hold(true);
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    Pump([this] { return search.Count() == 2; });
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    search.Hold(false);
    Pump([this] { return !dlg->IsSearching(); });
    EXPECT_EQ(search.Count(), 2);
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    Pump([this] { return search.Count() == 3 && !dlg->IsSearching(); });
    EXPECT_EQ(search.Count(), 3);
}

// Closing the window is not a logout: devices keep their sessions, and the
// configuration file is not written again.
TEST_F(MainWindow, ClosingLogsNothingOutAndWritesNoConfiguration) {
    // A logged-in record with handle 7 and a stale handle 8 give the window two sessions it could
    // log out.
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    DeviceRecord rec;
    rec.m_strMac = "02:00:00:00:00:01";
    rec.m_bLoggedIn = 1;
    rec.m_hLogin = 7;
    dlg->Search().Devices().emplace(rec.m_strMac, rec);
    dlg->Search().AddStaleLogin(8);
    const std::string ini = dir / "Config File/Config/Config.ini";
    const std::string bytes = ReadFile(ini);
    // The inode catches a write that replaces the file through a new one; the byte compare below
    // catches a write in place.
    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);

    dlg->Close(true);
    // Pumps until no top-level window is left; dlg is then cleared so TearDown does not destroy it
    // again.
    Pump([] { return wxTopLevelWindows.empty(); });
    dlg = nullptr;
    EXPECT_EQ(search.Logouts(), 0);
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "no write replaced the file";
    EXPECT_EQ(ReadFile(ini), bytes);
}

// A plain window holding the controls under test.
class Controls : public ::testing::Test {
protected:
    // A borderless 400 by 300 frame at 100, 100, with a white panel as the ground the pixel checks
    // compare against.
    void SetUp() override {
        OSTREL_REQUIRE_WX();
        host = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(100, 100), wxSize(400, 300),
                           wxBORDER_NONE);
        // The controls sit on a panel: a frame stretches a lone child over itself.
        panel = new wxPanel(host);
        panel->SetBackgroundColour(*wxWHITE);
    }
    void TearDown() override {
        if (host != nullptr) {
            host->Destroy();
            Pump();
        }
    }
    void ShowHost() {
        host->Show();
        Pump([this] { return host->IsShownOnScreen(); });
        Pump();
    }
    wxFrame* host = nullptr;
    wxPanel* panel = nullptr;
};

// The colours the button and list looks are checked against: blue for hover and press, grey for
// disabled.
const wxColour BLUE(0x00, 0x78, 0xD7);
const wxColour GREY(0xC8, 0xC8, 0xC8);

// The looks are read from screen pixels: normal is white, hover adds a blue frame at the edge,
// pressed fills the ground blue and disabled fills it grey. A press dragged off before the release
// gives no click.
TEST_F(Controls, SkinnedButtonShowsFourLooksAndClicksOncePerPressAndRelease) {
    auto* button = new CxSkinButton(panel, 1500, wxPoint(40, 40), wxSize(28, 28));
    button->SetSkin(SKIN_ALL);
    int clicks = 0;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) { ++clicks; });
    ShowHost();
    wxUIActionSimulator sim;
    const wxPoint centre = button->ClientToScreen(wxPoint(14, 14));
    const wxPoint away = host->ClientToScreen(wxPoint(300, 200));
    // ground is a pixel off the glyph where the fill shows; edge is the corner where the hover
    // frame is drawn.
    const wxPoint ground(2, 2), edge(0, 0);  // off the glyph; the frame of the hover look

    sim.MouseMove(away);
    Pump();
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE) << "normal";
    EXPECT_EQ(WaitForPixel(button, edge, *wxWHITE), *wxWHITE);
    sim.MouseMove(centre);
    EXPECT_EQ(WaitForPixel(button, edge, BLUE), BLUE) << "hover: framed";
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE);
    sim.MouseDown();
    EXPECT_EQ(WaitForPixel(button, ground, BLUE), BLUE) << "pressed";
    // Dragged off before the release: the pushed look goes and no click.
    sim.MouseMove(away);
    EXPECT_EQ(WaitForPixel(button, ground, *wxWHITE), *wxWHITE);
    sim.MouseUp();
    Pump();
    EXPECT_EQ(clicks, 0);
    // Press and release over the button: one click.
    sim.MouseMove(centre);
    Pump();
    sim.MouseClick();
    Pump([&] { return clicks > 0; });
    EXPECT_EQ(clicks, 1);

    button->Disable();
    EXPECT_EQ(WaitForPixel(button, ground, GREY), GREY) << "disabled";
    sim.MouseClick();
    Pump();
    EXPECT_EQ(clicks, 1) << "a disabled button ignores clicks";
    button->Enable();
    // The forced image shows the disabled look while the button is enabled and the pointer still
    // rests over it.
    button->SetForcedImage(FORCED_DISABLED);
    EXPECT_EQ(WaitForPixel(button, ground, GREY), GREY) << "forced 3 while hovered";
}

// The address field typed into with the keyboard: dots and third digits
// move on, letters stay out, a part above 255 becomes 255, and every typed
// change reaches the parent as the field's own notice (setting the address
// from code raises none).
TEST_F(Controls, AddressFieldTakesTypedAddressesPartByPart) {
    auto* field = new CIpAddressCtrl(panel, 1040, wxPoint(20, 20), wxSize(177, 23));
    std::vector<std::string> notices;
    panel->Bind(wxEVT_TEXT, [&](wxCommandEvent& e) {
        if (e.GetId() == 1040) notices.push_back(field->GetAddressText());
    });
    ShowHost();
    field->SetAddressText("10.1.2.3");
    EXPECT_EQ(field->GetAddressText(), "10.1.2.3");
    EXPECT_TRUE(notices.empty());
    field->SetAddressText("10.1.2");
    EXPECT_TRUE(field->IsBlank()) << "not an address: blank";
    EXPECT_EQ(field->GetAddressText(), "0.0.0.0");
    EXPECT_EQ(field->GetAddress(), 0u);

    host->Raise();
    field->Part(0)->SetFocus();
    Pump([&] { return field->Part(0)->HasFocus(); });
    ASSERT_TRUE(field->Part(0)->HasFocus());
    wxUIActionSimulator sim;
    sim.Text("192.168x.3.300");
    Pump([&] { return field->GetAddressText() == "192.168.3.255"; });
    EXPECT_EQ(field->GetAddressText(), "192.168.3.255");
    EXPECT_EQ(field->GetAddress(), 0xC0A803FFu);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "192.168.3.255");
    // The first typed digit already raises a notice, with the other parts still 0.
    EXPECT_EQ(notices.front(), "1.0.0.0") << "one notice per typed digit";
    // A dot in an empty part does not move on.
    field->SetAddressText("");
    field->Part(1)->SetFocus();
    Pump([&] { return field->Part(1)->HasFocus(); });
    sim.Text(".7");
    Pump([&] { return field->Part(1)->GetValue() == "7"; });
    EXPECT_EQ(field->GetAddressText(), "0.7.0.0");
    // Disabling the field disables each of its parts.
    field->Enable(false);
    EXPECT_FALSE(field->Part(0)->IsEnabled());
}

// Two columns of 80 and 60 pixels leave x 250 right of both; rowY puts a point 12 pixels into a
// row below the header.
TEST_F(Controls, ListShowsBandsSelectionGridAndLocksDividers) {
    auto* list = new CMyColorListCtrlEx(panel, 1501, wxPoint(0, 0), wxSize(300, 200));
    list->InsertColumn(0, "IP", 80);
    list->InsertColumn(1, "MAC", 60);
    for (long row = 0; row < 3; ++row) {
        list->InsertItem(row, "r");
        list->SetItemText(row, 1, "m");
    }
    // Bit 0 set: only column 0's divider may be dragged.
    list->SetResizableColumns(0x1);
    long selected = -1;
    host->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& e) { selected = e.GetIndex(); });
    ShowHost();
    wxUIActionSimulator sim;
    // Select row 1 with a real click.
    sim.MouseMove(list->ClientToScreen(wxPoint(40, LIST_HEADER_HEIGHT + LIST_ROW_HEIGHT + 12)));
    Pump();
    sim.MouseClick();
    Pump([&] { return selected == 1; });
    EXPECT_EQ(selected, 1);
    EXPECT_TRUE(list->IsSelected(1));

    // Bands follow the row index: row 1 is odd, shows the selection colour inside the columns and
    // the odd band beyond them; grid lines are white at x 79, the last pixel of column 0, and at
    // the last pixel of row 0.
    const auto rowY = [](int row) { return LIST_HEADER_HEIGHT + row * LIST_ROW_HEIGHT + 12; };
    const wxColour even = ColourRef(LIST_EVEN_ROW), odd = ColourRef(LIST_ODD_ROW),
                   chosen = ColourRef(LIST_SELECTED_ROW);
    const struct {
        const char* what;
        wxPoint at;
        wxColour colour;
    } points[] = {
        {"row 0, even", {70, rowY(0)}, even},
        {"row 1, selected", {70, rowY(1)}, chosen},
        {"row 2, even", {70, rowY(2)}, even},
        {"right of the columns, by index", {250, rowY(1)}, odd},
        {"right of the columns, row 0", {250, rowY(0)}, even},
        {"grid between the columns", {79, rowY(0)}, *wxWHITE},
        {"grid between rows", {40, LIST_HEADER_HEIGHT + LIST_ROW_HEIGHT - 1}, *wxWHITE},
        {"header", {70, 3}, ColourRef(LIST_HEADER)},
    };
    for (const auto& p : points) {
        EXPECT_EQ(WaitForPixel(list, p.at, p.colour), p.colour) << p.what;
    }

    // Divider 0 may be dragged; divider 1 not.
    const auto drag = [&](int x) {
        sim.MouseMove(list->ClientToScreen(wxPoint(x, LIST_HEADER_HEIGHT / 2)));
        Pump();
        sim.MouseDown();
        Pump();
        sim.MouseMove(list->ClientToScreen(wxPoint(x + 20, LIST_HEADER_HEIGHT / 2)));
        Pump();
        sim.MouseUp();
        Pump();
    };
    drag(80);
    EXPECT_EQ(list->GetColumnWidth(0), 100);
    drag(160);
    EXPECT_EQ(list->GetColumnWidth(1), 60);
}

TEST_F(MainWindow, TipAnswersForEachButtonAndKey) {
    Open();
    // The variable is saved and cleared so each box waits for the test's action; it is restored
    // only if it held a value.
    const char* autoClose = std::getenv("ZAN_OSTREL_AUTOCLOSE_MS");
    const std::string saved = autoClose != nullptr ? autoClose : "";
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    const auto button = [](int id) {
        return [id](CDlgTip& tip) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(tip.FindWindow(id));
            tip.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
        };
    };
    const auto key = [](int code) {
        return [code](CDlgTip& tip) {
            // Keys reach the box as CHAR_HOOK events on the box itself.
            wxKeyEvent press(wxEVT_CHAR_HOOK);
            press.m_keyCode = code;
            press.SetEventObject(&tip);
            tip.GetEventHandler()->ProcessEvent(press);
        };
    };
    const struct {
        const char* name;
        bool twoButtons;
        std::function<void(CDlgTip&)> act;
        int result;
    } cases[] = {
        {"OK", true, button(IDOK), IDOK},
        {"Cancel", true, button(IDCANCEL), IDCANCEL},
        {"close button", true, button(IDC_POPUP_CLOSE), IDCANCEL},
        {"Enter", true, key(WXK_RETURN), IDOK},
        {"keypad Enter", true, key(WXK_NUMPAD_ENTER), IDOK},
        {"Escape", true, key(WXK_ESCAPE), IDCANCEL},
        {"Escape with OK alone", false, key(WXK_ESCAPE), IDCANCEL},
        {"OK alone", false, button(IDOK), IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool coverSeen = false, cancelShown = true;
        // Acts once the box runs: the box's modal loop delivers this.
        WhenModal<CDlgTip>([&](CDlgTip& tip) {
            coverSeen =
                dlg->Cover()->IsShown() && dlg->Cover()->GetScreenRect() == dlg->GetScreenRect();
            cancelShown = tip.FindWindow(IDCANCEL)->IsShown();
            // With OK alone, OK takes the rectangle LayoutTip(true) gives for cancel.
            if (!c.twoButtons) {
                EXPECT_EQ(tip.FindWindow(IDOK)->GetRect(), WxRect(LayoutTip(true).cancel));
            }
            c.act(tip);
        });
        // The close button and Escape answer IDCANCEL, both Enter keys IDOK; the cover must lie
        // exactly over the main window while the box runs and be gone after.
        EXPECT_EQ(CDlgTip::ShowTip(u"text", u"title", c.twoButtons, true, TIP_ICON_QUESTION),
                  c.result);
        EXPECT_TRUE(coverSeen) << "the cover lies over the main window behind the box";
        EXPECT_EQ(cancelShown, c.twoButtons);
        EXPECT_FALSE(dlg->Cover()->IsShown()) << "and goes with it";
    }
    if (!saved.empty()) setenv("ZAN_OSTREL_AUTOCLOSE_MS", saved.c_str(), 1);
}

TEST_F(MainWindow, TipShowsTheTranslationOrTheKeyAndFormatsNothingUnasked) {
    const std::string lang = dir / "Config File/Lang/eng.lang";
    // The appended key holds two %s and a %n, so the cases show what formatting does with too few
    // or no arguments.
    WriteFile(lang, ReadFile(lang) + "info.Test_format=%s%s%n\n");
    Open();
    const struct {
        const char* key;
        std::vector<std::u16string> args;
        const char* shown;
    } cases[] = {
        {"info.operate_completed", {}, "The operation has finished."},
        {"info.No_such_key", {}, "info.No_such_key"},
        {"info.Test_format", {}, "%s%s%n"},
        {"info.Test_format", {u"10.0.0.2"}, "10.0.0.2%s%n"},
    };
    // A missing key is shown as itself; with no arguments the text is left as written, and one
    // argument fills only the first %s while the rest stays literal.
    for (const auto& c : cases) {
        g_boxes.clear();
        EXPECT_EQ(CDlgTip::Prompt(c.key, false, TIP_ICON_INFO, c.args), IDCANCEL);
        ASSERT_EQ(g_boxes.size(), 1u) << c.key;
        EXPECT_EQ(g_boxes[0].text, wxString::FromUTF8(c.shown)) << c.key;
        EXPECT_EQ(g_boxes[0].caption, "Message");
    }
}

TEST_F(MainWindow, WaitBoxShowsOverTheWindowWhileASearchRuns) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    // The wait box may still be showing just after the first search ended, so the test waits for
    // it to go.
    Pump([this] { return !dlg->WaitBox()->IsShown(); });
    EXPECT_FALSE(dlg->WaitBox()->IsShown());
    search.Hold(true);
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    Pump([this] { return search.Count() == 2; });
    EXPECT_TRUE(dlg->WaitBox()->IsShown());
    EXPECT_TRUE(dlg->WaitBox()->Picture()->IsRunning());
    const wxRect box = dlg->WaitBox()->GetScreenRect();
    const wxRect main = dlg->GetScreenRect();
    EXPECT_EQ(box.GetSize(), wxSize(WAIT_BOX_WIDTH, WAIT_BOX_HEIGHT));
    // The box is centred over the main window with integer halves, as the window itself is centred
    // on the screen.
    EXPECT_EQ(box.x, main.x + (main.width - WAIT_BOX_WIDTH) / 2);
    EXPECT_EQ(box.y, main.y + (main.height - WAIT_BOX_HEIGHT) / 2);
    // The picture turns.
    const size_t frame = dlg->WaitBox()->Picture()->CurrentFrame();
    // The animation must move to another frame while the search is held; after the release both
    // the box and the animation stop.
    Pump([&] { return dlg->WaitBox()->Picture()->CurrentFrame() != frame; });
    EXPECT_NE(dlg->WaitBox()->Picture()->CurrentFrame(), frame);
    search.Hold(false);
    Pump([this] { return !dlg->IsSearching() && !dlg->WaitBox()->IsShown(); });
    EXPECT_FALSE(dlg->WaitBox()->IsShown());
    EXPECT_FALSE(dlg->WaitBox()->Picture()->IsRunning());
}

// Real pointer input through the X test extension: the band drags the
// window, a double click maximises, presses below the band do neither.
TEST_F(MainWindow, PointerDragsAndDoubleClickMaximisesOnlyInTheBand) {
    // Periodic search is switched off before Open, so no timed search runs during the drags.
    ASSERT_TRUE(CIniFile::WriteString("SEARCH_CFG", "Periodic_Search", "0",
                                      dir / "Config File/Config/Config.ini"));
    Open();
    wxUIActionSimulator sim;
    const wxRect first = dlg->GetScreenRect();
    // Four steps of 10 and 5 pixels move the pointer by 40 and 20 in all: pressed at y 100, below
    // the band, the window stays; at y 30 it moves by exactly that much.
    const auto drag = [&](int clientY) {
        sim.MouseMove(first.x + 500, first.y + clientY);
        Pump();
        sim.MouseDown();
        Pump();
        for (int step = 1; step <= 4; ++step) {
            sim.MouseMove(first.x + 500 + step * 10, first.y + clientY + step * 5);
            Pump();
        }
        sim.MouseUp();
        Pump();
    };
    drag(100);
    EXPECT_EQ(dlg->GetScreenRect(), first);
    drag(30);
    EXPECT_EQ(dlg->GetScreenRect(), wxRect(first.x + 40, first.y + 20, first.width, first.height));

    const wxRect moved = dlg->GetScreenRect();
    sim.MouseMove(moved.x + 500, moved.y + 100);
    Pump();
    sim.MouseDblClick();
    Pump();
    // A double click below the band does not maximise; in the band it fills the work area.
    EXPECT_FALSE(dlg->IsMaximizedBand());
    sim.MouseMove(moved.x + 500, moved.y + 30);
    Pump();
    sim.MouseDblClick();
    Pump([&] { return dlg->IsMaximizedBand(); });
    EXPECT_EQ(dlg->GetScreenRect(), wxDisplay(0u).GetClientArea());
}

}  // namespace

// The network settings dialog over the main window, against a simulator:
// the form of the device's kind, the DHCP switch, the proposed gateway and
// mask, a refused entry, and a change the device takes.
TEST_F(MainWindow, NetworkDialogChangesADeviceThroughTheLanProtocol) {
    Open();
    zantest::CDevsimProcess sim;
    const std::string net = sim.Block().Prefix();
    const uint16_t reply = zantest::FreeUdpPort();
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\n"
                          "[device]\nmac=02:AA:00:00:00:01\nip=" +
                              net + ".1\ncaps=9\n",
                          {"--lan-reply-port", std::to_string(reply)}));
    setenv("ZAN_LAN_DEVICE_PORT", std::to_string(sim.LanPort()).c_str(), 1);
    setenv("ZAN_LAN_REPLY_PORT", std::to_string(reply).c_str(), 1);
    setenv("ZAN_LAN_SOURCE_PORT", "0", 1);

    // The row is built by hand: logged in with handle 5, DHCP on, and the V3 capability that gives
    // the full form.
    DeviceRecord row;
    row.m_strMac = "02:AA:00:00:00:01";
    row.m_strIp = net + ".1";
    row.m_strMask = "255.255.255.0";
    row.m_strGateway = net + ".254";
    row.m_strDns1 = "127.0.0.53";
    row.m_strDns2 = "127.0.0.54";
    row.m_nDhcp = NET_DHCP_ON;
    row.m_nCaps = DEVCAP_LAN_V3 | DEVCAP_MODEL_NAME;
    row.m_hLogin = 5;
    row.m_bLoggedIn = 1;

    // The address is split with sscanf and written part by part; an ASSERT here returns only from
    // the lambda, not from the test.
    const auto type = [](CIpAddressCtrl* field, const std::string& text) {
        unsigned part[4] = {};
        ASSERT_EQ(4, sscanf(text.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]));
        for (int i = 0; i < 4; ++i) field->Part(i)->SetValue(std::to_string(part[i]));
    };
    // A hand-built event does not change a check box, so the box is flipped first and its new
    // state put into the event.
    const auto click = [](wxWindow* w) {
        wxCommandEvent e(dynamic_cast<wxCheckBox*>(w) ? wxEVT_CHECKBOX : wxEVT_BUTTON, w->GetId());
        e.SetEventObject(w);
        if (auto* box = dynamic_cast<wxCheckBox*>(w)) {
            box->SetValue(!box->GetValue());
            e.SetInt(box->GetValue());
        }
        w->GetEventHandler()->ProcessEvent(e);
    };
    std::vector<std::string> after;
    // Records each new address, then runs the window's own follow-up for a changed network.
    const auto afterChange = [&](DeviceRecord& rec) {
        after.push_back(rec.m_strIp);
        AfterNetworkChangeRecord(rec, dlg->Search(), CMessageBus::Instance());
    };

    // Closed with Escape: nothing changes, nothing is shown.
    bool coverSeen = false;
    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
        coverSeen = dlg->Cover()->IsShown();
        // Centred: the dialog's corner is the main window's corner plus half the size difference.
        EXPECT_EQ(dlg->GetScreenRect().GetPosition() + (dlg->GetSize() - d.GetSize()) / 2,
                  d.GetScreenRect().GetPosition())
            << "centred over the main window";
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(&d);
        d.GetEventHandler()->ProcessEvent(esc);
    });
    ModifyNetwork(&row, afterChange);
    EXPECT_TRUE(coverSeen);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(net + ".1", row.m_strIp);

    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
        auto* ip = dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_IP));
        auto* mask = dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_MASK));
        auto* gateway = dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_GATEWAY));
        auto* dhcp = d.FindWindow(IDC_NET_DHCP);
        ASSERT_TRUE(ip && mask && gateway && dhcp);
        EXPECT_EQ(d.GetClientSize(),
                  wxSize(CDlgModifyNetworkNew::WIDTH, CDlgModifyNetworkNew::HEIGHT));
        EXPECT_TRUE(d.FindWindow(IDC_NET_PASSWORD)->IsShown());
        EXPECT_TRUE(d.FindWindow(IDC_NET_DNS2)->IsShown());
        EXPECT_EQ(row.m_strMac,
                  dynamic_cast<wxTextCtrl*>(d.FindWindow(IDC_NET_MAC))->GetValue().ToStdString());
        EXPECT_EQ(net + ".1", ip->GetAddressText());
        EXPECT_TRUE(dynamic_cast<wxCheckBox*>(dhcp)->GetValue());
        EXPECT_FALSE(ip->IsEnabled()) << "DHCP on: the address is the device's";
        // Switching DHCP off makes the address editable.
        click(dhcp);
        EXPECT_TRUE(ip->IsEnabled());
        // Typing proposes the gateway and mask of the address.
        type(ip, "192.168.3.20");
        EXPECT_EQ("192.168.3.1", gateway->GetAddressText());
        EXPECT_EQ("255.255.255.0", mask->GetAddressText());
        // An address outside the machine's loopback block is refused by the
        // device; one with the last part 255 by the dialog.
        type(ip, net + ".255");
        EXPECT_EQ("0.0.0.0", mask->GetAddressText());
        type(mask, "255.255.255.0");
        click(d.FindWindow(IDC_NET_MODIFY));
        EXPECT_TRUE(d.IsModal()) << "refused entries keep the dialog open";
        // net.60 proposes gateway net.1, which replaces the row's .254 and is checked below.
        type(ip, net + ".60");
        type(mask, "255.255.0.0");
        dynamic_cast<wxTextCtrl*>(d.FindWindow(IDC_NET_PASSWORD))->SetValue("Lan-pw1");
        click(d.FindWindow(IDC_NET_MODIFY));
    });
    ModifyNetwork(&row, afterChange);
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText("info.IP_set_error")));
    EXPECT_EQ(g_boxes[1].text, ToWx(CLanguage::GetText("info.operate_success")));
    EXPECT_EQ(after, (std::vector<std::string>{net + ".60"}));
    EXPECT_EQ(net + ".60", row.m_strIp);
    EXPECT_EQ("255.255.0.0", row.m_strMask);
    // The row takes the dialog's values; the password is cleared, the row logged out, and its
    // handle 5 moved to the stale logins.
    EXPECT_EQ(net + ".1", row.m_strGateway);
    EXPECT_EQ(NET_DHCP_OFF, row.m_nDhcp);
    EXPECT_EQ("", row.m_strPassword);
    EXPECT_EQ(0, row.m_bLoggedIn);
    EXPECT_EQ((std::list<long>{5}), dlg->Search().StaleLogins());
    // The device answers at its new address.
    int err = 0;
    // A login at the new address proves the device itself moved.
    long h = SondelLogin(row.m_strIp.c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
    EXPECT_NE(0, h) << err;
    SondelLogout(h);

    // A device without the V3 packet gets the short form; its DHCP byte
    // does not lock the address.
    g_boxes.clear();
    // Without the V3 capability the short form is used: no DHCP switch or password, the address
    // editable despite DHCP on. The IP row sits at 132 * 13 / 8 = 214 (integer division) less the
    // rows moved up.
    row.m_nCaps = DEVCAP_MODEL_NAME;
    row.m_nDhcp = NET_DHCP_ON;
    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
        EXPECT_EQ(d.GetClientSize(),
                  wxSize(CDlgModifyNetworkNew::WIDTH,
                         CDlgModifyNetworkNew::HEIGHT - CNetworkForm::SHORT_FORM_SHORTER));
        EXPECT_FALSE(d.FindWindow(IDC_NET_DHCP)->IsShown());
        EXPECT_FALSE(d.FindWindow(IDC_NET_PASSWORD)->IsShown());
        EXPECT_TRUE(d.FindWindow(IDC_NET_IP)->IsEnabled());
        EXPECT_EQ(132 * 13 / 8 - CNetworkForm::SHORT_FORM_ROWS_UP,
                  d.FindWindow(IDC_NET_IP)->GetPosition().y)
            << "the address rows move up into the freed space";
        type(dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_IP)), net + ".61");
        type(dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_MASK)), "255.255.255.0");
        click(d.FindWindow(IDC_NET_MODIFY));
    });
    ModifyNetwork(&row, afterChange);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText("info.operate_success")));
    EXPECT_EQ(net + ".61", row.m_strIp);
    // The short packet carries no DHCP switch, so the row keeps the value it had.
    EXPECT_EQ(NET_DHCP_ON, row.m_nDhcp) << "V2 carries no DHCP switch";
    h = 0;
    // Up to 40 tries 50 ms apart, 2 seconds in all, since no answer says when the device has
    // moved.
    for (int i = 0; i < 40 && h == 0; ++i) {
        h = SondelLogin(row.m_strIp.c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
        if (h == 0) wxMilliSleep(50);
    }
    EXPECT_NE(0, h) << "V2 is not answered: the device moves once it read the packet";
    SondelLogout(h);
}

// The network command from the device list's row menu, end to end: the row
// shows the new address and the logged-out state, the batch page hears of
// the change, and the next search finds the device where the row says.
TEST_F(MainWindow, NetworkCommandFromTheRowMenuReaddressesTheDevice) {
    zantest::CDevsimProcess sim;
    const uint16_t reply = zantest::FreeUdpPort();
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Lan-pw1\nscrypt_log_n=10\n"
                          "[device]\nmac=02:AA:00:00:00:01\nip=" +
                              sim.Block().Ip(1) + "\ncaps=9\n",
                          {"--lan-reply-port", std::to_string(reply)}));
    sim.ExportDiscovery();
    setenv("ZAN_LAN_DEVICE_PORT", std::to_string(sim.LanPort()).c_str(), 1);
    setenv("ZAN_LAN_REPLY_PORT", std::to_string(reply).c_str(), 1);
    setenv("ZAN_LAN_SOURCE_PORT", "0", 1);
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    Open({}, true);
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 1; });
    ASSERT_EQ(list->GetItemCount(), 1);
    std::vector<std::string> renamed;
    CMessageBus::Instance().Register(OSTREL_PAGE_OPERATE, WM_DEVICE_RENAMED,
                                     [&](uintptr_t w, intptr_t) {
                                         renamed.push_back(*reinterpret_cast<std::string*>(w));
                                         return 0;
                                     });
    // Only the last part changes, to 60, so the new address stays in the simulator's block.
    const std::string newIp = sim.Block().Ip(60);
    bool busy = false;
    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
        // Read while the dialog is open: both the window and the page must report busy then, and
        // the window not busy after.
        busy = dlg->Busy().Any() && page->NetworkBusy();
        auto* ip = dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_IP));
        auto* mask = dynamic_cast<CIpAddressCtrl*>(d.FindWindow(IDC_NET_MASK));
        ip->Part(3)->SetValue("60");
        // Loopback is no private range: the proposed mask is 0.0.0.0.
        for (int i = 0; i < 4; ++i) mask->Part(i)->SetValue(i < 3 ? "255" : "0");
        dynamic_cast<wxTextCtrl*>(d.FindWindow(IDC_NET_PASSWORD))->SetValue("Lan-pw1");
        wxCommandEvent e(wxEVT_BUTTON, IDC_NET_MODIFY);
        e.SetEventObject(d.FindWindow(IDC_NET_MODIFY));
        d.FindWindow(IDC_NET_MODIFY)->GetEventHandler()->ProcessEvent(e);
    });
    g_boxes.clear();
    page->RunMenuCommand(0, COL_IP, IDM_NETWORK);
    // Unregistered before any assertion, so an early return cannot leave a handler that refers to
    // the local vector.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_OPERATE);
    EXPECT_TRUE(busy) << "the window neither searches nor quits meanwhile";
    EXPECT_FALSE(dlg->Busy().Any());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText("info.operate_success")));
    EXPECT_EQ(list->GetItemText(0, COL_IP).ToStdString(), newIp);
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), ToWx(CLanguage::GetText("tx.unLogin")));
    // The operate page hears the change once, with the device's MAC.
    EXPECT_EQ(renamed, std::vector<std::string>{"02:AA:00:00:00:01"});
    // The next search finds it there.
    page->OnRefresh();
    PumpLong([&] { return list->GetItemCount() == 0; });
    ASSERT_EQ(list->GetItemCount(), 0) << "the search began";
    PumpLong([&] { return !dlg->IsSearching() && list->GetItemCount() == 1; });
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, COL_IP).ToStdString(), newIp);
    EXPECT_EQ(dlg->Search().Devices().at("02:AA:00:00:00:01").m_strMask, "255.255.255.0");
}

int main(int argc, char** argv) {
    tag_WindowHost host;
    // settleRounds is passed to RunWindowTests through the host settings as 20.
    host.settleRounds = 20;
    return RunWindowTests(argc, argv, host);
}
