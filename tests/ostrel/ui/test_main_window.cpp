// The real main window inside this process, under the virtual display:
// title band, maximise and restore, keys, dragging, the quit prompts, the
// message box and the wait box. Needs a display (scripts/test.sh always
// provides one).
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
#include "mainwindowtest.h"
#include "windowtest.h"

using namespace ostreltest;

namespace {

TEST_F(MainWindow, OpensCentredWithTheTitleBand) {
    Open();
    const wxRect rect = dlg->GetScreenRect();
    EXPECT_EQ(rect.GetSize(), wxSize(MAIN_WIDTH, MAIN_HEIGHT));
    // The window is expected dead centre on display 0, with integer halving: on a display 1280
    // wide starting at x 0, a window 1000 wide would sit at x = 0 + (1280 - 1000) / 2 = 140.
    const wxRect screen = wxDisplay(0u).GetGeometry();
    EXPECT_EQ(rect.x, screen.x + (screen.width - MAIN_WIDTH) / 2);
    EXPECT_EQ(rect.y, screen.y + (screen.height - MAIN_HEIGHT) / 2);
    EXPECT_EQ(dlg->GetTitle(), "Fleetdesk Device Tool");
    EXPECT_EQ(Control<wxStaticText>(IDC_TITLE)->GetLabel(), "Fleetdesk Device Tool");
    EXPECT_EQ(dlg->GetBackgroundColour(), wxColour(0x31, 0x31, 0x31));

    // The title-band buttons are placed from the right edge: quit, maximise and minimise step 22
    // pixels apart (24, 46, 68), and help sits a further 24 in at 92. All four share the same top
    // of 6 and a size of 20 x 20.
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
    // Pump waits until the predicate holds, so the first search has finished before its count and
    // the armed interval are read. 5 * 60000 is 300000 ms.
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    EXPECT_EQ(search.Count(), 1);
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 5 * 60000);
}

TEST_F(MainWindow, HelpButtonHiddenWhenSwitchedOff) {
    // The configuration is written before Open, so the window reads these values when it starts.
    const std::string ini = dir / "Config File/Config/Config.ini";
    ASSERT_TRUE(CIniFile::WriteString("HELP_CFG", "Show_Help", "0", ini));
    ASSERT_TRUE(CIniFile::WriteString("SEARCH_CFG", "Periodic_Search", "0", ini));
    Open();
    EXPECT_FALSE(Control(IDC_HELP)->IsShown());
    // Hiding help leaves the other three band buttons exactly where they were; the band does not
    // close up the gap.
    EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(MAIN_WIDTH - 24, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MAXIMIZE), wxRect(MAIN_WIDTH - 46, 6, 20, 20));
    EXPECT_EQ(ControlRect(IDC_MINIMIZE), wxRect(MAIN_WIDTH - 68, 6, 20, 20));
    Pump([this] { return search.Count() == 1; });
    // With Periodic_Search set to 0 the interval reads 0, meaning no periodic search is armed.
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 0);
}

TEST_F(MainWindow, MaximizeAndRestoreTwentyTimesReturnsToTheFirstRectangle) {
    Open();
    int relayouts = 0;
    // The handler counts each relayout sent to the device-info page. Twenty rounds of two toggles
    // must give exactly 40 relayouts, one per toggle.
    CMessageBus::Instance().Register(OSTREL_PAGE_DEVINFO, WM_RELAYOUT,
                                     [&](uintptr_t, intptr_t) { return ++relayouts; });
    const wxRect first = dlg->GetScreenRect();
    // Maximising fills the display's client area, not its full geometry, so this is the expected
    // maximised rectangle.
    const wxRect work = wxDisplay(0u).GetClientArea();
    for (int i = 0; i < 20; ++i) {
        dlg->ToggleMaximize();
        Pump();
        EXPECT_EQ(dlg->GetScreenRect(), work) << i;
        // The quit button follows the window's right edge, so when maximised it sits 24 pixels in
        // from the work area's width.
        EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(work.width - 24, 6, 20, 20));
        dlg->ToggleMaximize();
        Pump();
        EXPECT_EQ(dlg->GetScreenRect(), first) << i;
        EXPECT_EQ(ControlRect(IDC_QUIT), wxRect(MAIN_WIDTH - 24, 6, 20, 20));
    }
    EXPECT_EQ(relayouts, 40);
    // Unregistering keeps the bus from later calling a handler that captured the local relayouts
    // counter after this test has returned.
    CMessageBus::Instance().Unregister(OSTREL_PAGE_DEVINFO);
}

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
        // The key events are built by hand and passed straight to the window's handler. The test
        // then checks GetSkipped to learn whether the window's own hook passed each key on or
        // swallowed it.
        wxKeyEvent hook(wxEVT_CHAR_HOOK);
        hook.m_keyCode = key;
        hook.SetEventObject(quit);
        hook.SetId(quit->GetId());
        dlg->GetEventHandler()->ProcessEvent(hook);
        // A key the hook lets through goes on to the focused control.
        if (hook.GetSkipped()) {
            wxKeyEvent down(wxEVT_KEY_DOWN);
            down.m_keyCode = key;
            quit->GetEventHandler()->ProcessEvent(down);
        }
    }
    Pump();
    EXPECT_EQ(hooked, (std::vector<int>{WXK_RETURN, WXK_ESCAPE, WXK_NUMPAD_ENTER, 'A'}));
    // Only 'A' reaches the quit button. Return, Escape and keypad Enter are swallowed by the hook,
    // so none of them presses the focused button or closes the window.
    EXPECT_EQ(reached, std::vector<int>{'A'});
    EXPECT_TRUE(dlg->IsShown());
    // A close would schedule the window for deletion. This check and the empty box list show that
    // the keys neither closed the window nor raised a quit prompt.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(dlg));
    EXPECT_TRUE(g_boxes.empty());
}

TEST_F(MainWindow, QuitPromptsAndKeepsTheWindowUnlessConfirmed) {
    Open();
    // The cases show the order in which the quit prompt is picked. A running search wins over a
    // busy batch, busy alone asks the user to wait for configuring, and only an idle window asks
    // whether to exit.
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
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CxSkinButton* quit = Control(IDC_QUIT);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        g_boxes.clear();
        // The busy flag is set on every pass, so a case that wants it cleared also clears what the
        // case before it left.
        dlg->Busy().Set(BUSY_BATCH, c.busy);
        if (c.searching) {
            // A search that runs until released.
            search.Hold(true);
            const int before = search.Count();
            CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
            // Waiting for the count to rise proves the held search really started before quit is
            // clicked.
            Pump([&] { return search.Count() > before; });
            ASSERT_TRUE(dlg->IsSearching());
        }
        // The quit button as the user clicks it.
        wxCommandEvent click(wxEVT_BUTTON, IDC_QUIT);
        click.SetEventObject(quit);
        quit->GetEventHandler()->ProcessEvent(click);
        Pump();
        // Each click must raise exactly one box, and the window must still be open after it is
        // dismissed.
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText(c.key)));
        EXPECT_NE(g_boxes[0].text, c.key);  // the shipped English text is shown
        EXPECT_EQ(g_boxes[0].caption, "Message");
        EXPECT_TRUE(dlg->IsShown());
        EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(dlg));
        // The held search is released and awaited, so the next case starts with no search running.
        search.Hold(false);
        Pump([this] { return !dlg->IsSearching(); });
    }
    // The last case has busy already false; the flag is cleared again so the window is left not
    // busy.
    dlg->Busy().Set(BUSY_BATCH, false);
}

// Batch workers show their completion boxes too; the box runs on the
// user-interface thread while the worker waits for the answer.
TEST_F(MainWindow, WorkerThreadsShowTheirBoxesThroughTheUiThread) {
    Open();
    std::atomic<int> answer{0};
    // The prompt is raised from a second thread while the main thread pumps events. The answer
    // starts at 0, which the loop treats as not yet answered.
    std::thread worker(
        [&] { answer = CDlgTip::Prompt("info.operate_completed", false, TIP_ICON_INFO); });
    Pump([&] { return answer != 0; });
    // The thread is joined only after the answer arrived, so it has already left Prompt.
    worker.join();
    EXPECT_EQ(answer, IDCANCEL);  // the unattended box ends like Escape
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, "The operation has finished.");
}

TEST_F(MainWindow, MessagesChangeLanguageAndSearchSettings) {
    Open();
    // A language file is written before the switch, so the new language has a translation to load.
    WriteFile(dir / "Config File/Lang/Ge.lang", "[String]\nmsg.Exit=Beenden?\n");
    // 99 marks that the menu page has not yet been called.
    uintptr_t menuRow = 99;
    CMessageBus::Instance().Register(OSTREL_PAGE_MENU, WM_LANGUAGE_CHANGED,
                                     [&](uintptr_t row, intptr_t) {
                                         menuRow = row;
                                         return 1;
                                     });
    EXPECT_EQ(CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, 8, 0), 1);
    // The row reaches the menu page only while events are pumped, so the test waits for menuRow to
    // change.
    Pump([&] { return menuRow != 99; });
    EXPECT_EQ(menuRow, 8u);
    EXPECT_EQ(dlg->Config().m_nLangIndex, 8);
    EXPECT_EQ(CLanguage::GetText("msg.Exit"), u"Beenden?");
    const std::string ini = dir / "Config File/Config/Config.ini";
    // The test expects language index 8 to be saved to the configuration under the name "Deutsch".
    EXPECT_EQ(CIniFile::GetString("LANGUAGE_CFG", "Default", "", ini), "Deutsch");
    CMessageBus::Instance().Unregister(OSTREL_PAGE_MENU);

    // 0x100 has a low byte of 0, so periodic search turns off even though the value is not zero,
    // and the 10-minute interval is not armed.
    SearchSettings off{0x100, 10};  // only the low byte switches
    // The settings go by address through the uintptr_t argument; the local struct stays alive
    // while Send runs.
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED,
                                 reinterpret_cast<uintptr_t>(&off), 0);
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 0);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Periodic_Search", "", ini), "0");
    SearchSettings on{1, 10};
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED,
                                 reinterpret_cast<uintptr_t>(&on), 0);
    // Switched on with 10 minutes, the interval becomes 10 * 60000 = 600000 ms, and the minutes
    // are saved as Sel_Time.
    EXPECT_EQ(dlg->Search().ArmedIntervalMs(), 10 * 60000);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Sel_Time", "", ini), "10");

    // The column value is stored as decimal text: 0x2107 is 8455.
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_COLUMNS_CHANGED, 0x2107, 0);
    EXPECT_EQ(CIniFile::GetString("DEVINFO_CFG", "Dev_Info", "", ini), "8455");

    // A search request while one runs is dropped.
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    // The second search is held so the next request arrives while it still runs. The count staying
    // at 2 shows that request was dropped, and a request sent once the window is idle runs as the
    // third.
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
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    // A logged-in device with handle 7 and a stale login with handle 8 give closing something it
    // could log out.
    DeviceRecord rec;
    rec.m_strMac = "02:00:00:00:00:01";
    rec.m_bLoggedIn = 1;
    rec.m_hLogin = 7;
    dlg->Search().Devices().emplace(rec.m_strMac, rec);
    dlg->Search().AddStaleLogin(8);
    const std::string ini = dir / "Config File/Config/Config.ini";
    const std::string bytes = ReadFile(ini);
    struct stat before {};
    // The file's inode and bytes are recorded before closing. Replacing the file by rename would
    // change the inode, and rewriting it in place would change the bytes.
    ASSERT_EQ(stat(ini.c_str(), &before), 0);

    dlg->Close(true);
    // The wait ends only once every top-level window is gone.
    Pump([] { return wxTopLevelWindows.empty(); });
    // The window is destroyed by now, so dlg is cleared rather than left dangling.
    dlg = nullptr;
    EXPECT_EQ(search.Logouts(), 0);
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "no write replaced the file";
    EXPECT_EQ(ReadFile(ini), bytes);
}

TEST_F(MainWindow, TipAnswersForEachButtonAndKey) {
    Open();
    // The auto-close variable is saved and removed so each box stays open until the test's own
    // action ends it. It is put back at the end only if it had a value.
    const char* autoClose = std::getenv("ZAN_OSTREL_AUTOCLOSE_MS");
    const std::string saved = autoClose != nullptr ? autoClose : "";
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    // Each factory returns an action that clicks the button with the given id on the running box,
    // as the button itself would send it.
    const auto button = [](int id) {
        return [id](CDlgTip& tip) {
            wxCommandEvent click(wxEVT_BUTTON, id);
            click.SetEventObject(tip.FindWindow(id));
            tip.FindWindow(id)->GetEventHandler()->ProcessEvent(click);
        };
    };
    // Each key goes to the box as a char-hook event, the same path a real key press takes first.
    const auto key = [](int code) {
        return [code](CDlgTip& tip) {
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
                dlg->Cover()->Covering() && dlg->Cover()->GetScreenRect() == dlg->GetScreenRect();
            cancelShown = tip.FindWindow(IDCANCEL)->IsShown();
            if (!c.twoButtons) {
                // With OK alone, OK takes the rectangle the layout gives to Cancel.
                EXPECT_EQ(tip.FindWindow(IDOK)->GetRect(), WxRect(LayoutTip(true).cancel));
            }
            c.act(tip);
        });
        // Expected results per case: the close button and Escape both return Cancel, even when OK
        // is the only button, while both Enter keys return OK.
        EXPECT_EQ(CDlgTip::ShowTip(u"text", u"title", c.twoButtons, true, TIP_ICON_QUESTION),
                  c.result);
        EXPECT_TRUE(coverSeen) << "the cover lies over the main window behind the box";
        EXPECT_EQ(cancelShown, c.twoButtons);
        EXPECT_FALSE(dlg->Cover()->Covering()) << "and goes with it";
    }
    if (!saved.empty()) setenv("ZAN_OSTREL_AUTOCLOSE_MS", saved.c_str(), 1);
}

// The cover behind a box: never drawn solid where the desktop cannot blend
// it (the virtual display has no compositor), so the main window stays
// readable; a box opened from a running dialog leaves that dialog's cover
// as it is, and a box asked for without cover lays none.
TEST_F(MainWindow, CoverIsLeftOutWhereItCannotBlendAndBoxesInDialogsLayNone) {
    Open();
    const char* autoClose = std::getenv("ZAN_OSTREL_AUTOCLOSE_MS");
    const std::string saved = autoClose != nullptr ? autoClose : "";
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    const CDlgTransparent* cover = dlg->Cover();
    bool outerCovered = false, innerCovered = false, afterInner = false, drawn = true;
    wxColour corner;
    // The outer box's action opens a second box inside its own modal loop. This shows that a
    // nested box leaves the existing cover in place.
    WhenModal<CDlgTip>([&](CDlgTip& outer) {
        outerCovered = cover->Covering();
        drawn = cover->IsShown();
        // The pump lets the screen repaint before the pixel near the window's bottom-left corner
        // (20 in, 20 up) is read.
        Pump();
        corner = ScreenPixel(dlg->GetScreenPosition() + wxPoint(20, dlg->GetSize().y - 20));
        WhenModal<CDlgTip>([&](CDlgTip& inner) {
            innerCovered = cover->Covering();
            inner.EndModal(IDOK);
        });
        CDlgTip::ShowTip(u"inner", u"title", false, true, TIP_ICON_INFO);
        afterInner = cover->Covering();
        outer.EndModal(IDOK);
    });
    CDlgTip::ShowTip(u"outer", u"title", false, true, TIP_ICON_WARNING);
    EXPECT_TRUE(outerCovered);
    // CanSetTransparent is not a const member, so the const pointer is cast for the call.
    const bool blends = const_cast<CDlgTransparent*>(cover)->CanSetTransparent();
    // The cover is shown only where it can blend: Covering stays true while IsShown follows
    // CanSetTransparent.
    EXPECT_EQ(drawn, blends);
    EXPECT_FALSE(blends) << "the virtual display has no compositor";
    EXPECT_TRUE(corner.IsOk());
    EXPECT_NE(corner, *wxBLACK) << "the main window shows behind the box";
    EXPECT_TRUE(innerCovered);
    EXPECT_TRUE(afterInner) << "the inner box leaves the outer one's cover";
    EXPECT_FALSE(cover->Covering());

    bool covered = true;
    WhenModal<CDlgTip>([&](CDlgTip& tip) {
        covered = cover->Covering();
        tip.EndModal(IDOK);
    });
    // The last argument asks Prompt to lay no cover, and the check inside the modal loop confirms
    // none was laid.
    CDlgTip::Prompt("info.operate_completed", false, TIP_ICON_INFO, {}, false);
    EXPECT_FALSE(covered);
    if (!saved.empty()) setenv("ZAN_OSTREL_AUTOCLOSE_MS", saved.c_str(), 1);
}

TEST_F(MainWindow, TipShowsTheTranslationOrTheKeyAndFormatsNothingUnasked) {
    const std::string lang = dir / "Config File/Lang/eng.lang";
    // A key with bare format specifiers is added to the English file before Open, so it is loaded
    // with the rest.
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
    // A loaded machine can take longer than one Pump over the first search.
    PumpLong([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    PumpLong([this] { return !dlg->WaitBox()->IsShown(); });
    EXPECT_FALSE(dlg->WaitBox()->IsShown());
    search.Hold(true);
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    Pump([this] { return search.Count() == 2; });
    EXPECT_TRUE(dlg->WaitBox()->IsShown());
    EXPECT_TRUE(dlg->WaitBox()->Picture()->IsRunning());
    const wxRect box = dlg->WaitBox()->GetScreenRect();
    const wxRect main = dlg->GetScreenRect();
    EXPECT_EQ(box.GetSize(), wxSize(WAIT_BOX_WIDTH, WAIT_BOX_HEIGHT));
    // The wait box is centred on the main window, and its spinner on the box, each with integer
    // halving of the size difference.
    EXPECT_EQ(box.x, main.x + (main.width - WAIT_BOX_WIDTH) / 2);
    EXPECT_EQ(box.y, main.y + (main.height - WAIT_BOX_HEIGHT) / 2);
    // The spinner sits in the middle of the box.
    const wxRect spinner = dlg->WaitBox()->Picture()->GetScreenRect();
    EXPECT_EQ(spinner.GetSize(), wxSize(WAIT_PICTURE, WAIT_PICTURE));
    EXPECT_EQ(spinner.x, box.x + (WAIT_BOX_WIDTH - WAIT_PICTURE) / 2);
    EXPECT_EQ(spinner.y, box.y + (WAIT_BOX_HEIGHT - WAIT_PICTURE) / 2);
    Pump();
    // create_directories also succeeds when the directory already exists. The saved screenshot is
    // the box's screen region after one more pump.
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    SaveScreenRegion(box, artifacts / "wait-box.png");
    // The picture turns.
    const size_t frame = dlg->WaitBox()->Picture()->CurrentFrame();
    // The wait ends once the spinner has moved off the recorded frame, which shows the animation
    // advances while the search is held.
    Pump([&] { return dlg->WaitBox()->Picture()->CurrentFrame() != frame; });
    EXPECT_NE(dlg->WaitBox()->Picture()->CurrentFrame(), frame);
    search.Hold(false);
    // Once the search is released, the wait box must hide and the animation must stop.
    Pump([this] { return !dlg->IsSearching() && !dlg->WaitBox()->IsShown(); });
    EXPECT_FALSE(dlg->WaitBox()->IsShown());
    EXPECT_FALSE(dlg->WaitBox()->Picture()->IsRunning());
}

// Real pointer input through the X test extension: the band drags the
// window, a double click maximises, presses below the band do neither.
TEST_F(MainWindow, PointerDragsAndDoubleClickMaximisesOnlyInTheBand) {
    // Writing the setting before Open means the window starts with periodic search switched off.
    ASSERT_TRUE(CIniFile::WriteString("SEARCH_CFG", "Periodic_Search", "0",
                                      dir / "Config File/Config/Config.ini"));
    Open();
    wxUIActionSimulator sim;
    const wxRect first = dlg->GetScreenRect();
    // A drag presses at x 500 and the given height inside the window, then moves in four steps of
    // 10 right and 5 down. That is 40 right and 20 down in all, with a pump after each input so
    // the window sees it.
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
    // A press at height 100 is below the band and leaves the window where it was; one at height 30
    // is in the band and moves it by the full 40, 20.
    drag(100);
    EXPECT_EQ(dlg->GetScreenRect(), first);
    drag(30);
    EXPECT_EQ(dlg->GetScreenRect(), wxRect(first.x + 40, first.y + 20, first.width, first.height));

    const wxRect moved = dlg->GetScreenRect();
    sim.MouseMove(moved.x + 500, moved.y + 100);
    Pump();
    // A double click below the band must not maximise; the same double click in the band must,
    // filling the display's client area.
    sim.MouseDblClick();
    Pump();
    EXPECT_FALSE(dlg->IsMaximizedBand());
    sim.MouseMove(moved.x + 500, moved.y + 30);
    Pump();
    sim.MouseDblClick();
    Pump([&] { return dlg->IsMaximizedBand(); });
    EXPECT_EQ(dlg->GetScreenRect(), wxDisplay(0u).GetClientArea());
}

}  // namespace

int main(int argc, char** argv) {
    // The host settings, with settleRounds set to 20, are handed to RunWindowTests along with the
    // command line.
    tag_WindowHost host;
    host.settleRounds = 20;
    return RunWindowTests(argc, argv, host);
}
