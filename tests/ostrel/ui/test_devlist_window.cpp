// The device list page inside the real main window, under the virtual
// display, against simulated devices: the list, login, export, model name,
// live preview and network settings. Needs a display (scripts/test.sh
// always provides one).
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/settings.h>
#include <wx/clipbrd.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/menu.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/panel.h>
#include <wx/uiaction.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <arpa/inet.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <numeric>
#include <set>
#include <vector>

#include "devcommands.h"
#include "devicesearch.h"
#include "dlgdevinfo.h"
#include "dlgloginlocal.h"
#include "dlgmodifymodel.h"
#include "dlgoperate.h"
#include "dlgmodifynetworknew.h"
#include "dlgpreview.h"
#include "dlgmsg.h"
#include "dlgsetting.h"
#include "dlgmainmenu.h"
#include "mainmenu.h"
#include "devlistmodel.h"
#include "sondel.h"
#include "zantest/networkrecord.h"
#include "zantest/devsimproc.h"
#include "dlgtip.h"
#include "mycolorlistctrlex.h"
#include "mytreectrl.h"
#include "popupframe.h"
#include "previewlayout.h"
#include "skinlook.h"
#include "fleet.h"
#include "inifile.h"
#include "ipaddressctrl.h"
#include "language.h"
#include "layoutdirection.h"
#include "msgbox.h"
#include "ostreldlg.h"
#include "tool.h"
#include "xskinbutton.h"
#include "zantest/loopback.h"
#include "zansocket.h"
#include "zantest/process.h"
#include "zantest/require.h"
#include "mainwindowtest.h"
#include "windowtest.h"

using namespace ostreltest;

namespace {

// The start-up search through the device SDK against simulated devices: the
// device list shows every device with its texts, sorts by a header click as
// the column's key says, and a new search resets the sort direction.
TEST_F(MainWindow, DeviceListShowsTheSimulatedFleetAndSortsByHeader) {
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
    CMyColorListCtrlEx* list = OpenOnDevices(3);
    ASSERT_EQ(list->GetItemCount(), 3);
    CDlgDevInfo* page = dlg->DevInfo();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->IsShown());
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
    EXPECT_GE(list->GetColumnWidth(COL_CLOUD), 90);
    EXPECT_EQ(list->GetColumnWidth(COL_DEV_TIME), 0) << "hidden by the shipped mask";

    // A real click on the IP header: numeric order, then reversed.
    const auto ips = [&] {
        std::vector<std::string> out;
        for (long r = 0; r < list->GetItemCount(); ++r)
            out.push_back(list->GetItemText(r, COL_IP).utf8_string());
        return out;
    };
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
    EXPECT_EQ(list->GetItemText(0, COL_NO), "1");
    clickIpHeader();
    PumpLong([&] { return ips().front() == ascending.back(); });
    EXPECT_EQ(ips(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
    // A new search resets the header: the next click sorts ascending again.
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    // The page empties the list when the search starts and fills it (after
    // resetting the headers) when the page hears that it ended; the search's
    // own flag drops before that message arrives.
    bool cleared = false;
    PumpLong([&] {
        cleared = cleared || list->GetItemCount() == 0;
        return cleared && !dlg->IsSearching() && list->GetItemCount() == 3;
    });
    ASSERT_TRUE(cleared);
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
    if (FILE* pipe = popen(("zbarimg --raw -q '" + png + "' 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe) != nullptr) decoded += buf;
        pclose(pipe);
    }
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

// Sends the main window the language whose code the language table gives
// `code` (UTF-8); false when the table has none.
bool SendLanguage(const std::string& code) {
    for (int row = 0; row < LANGUAGE_COUNT; ++row) {
        if (Tool::ToUtf8(g_languageTable[row].code) != code) continue;
        CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED,
                                     static_cast<uintptr_t>(row), 0);
        return true;
    }
    return false;
}

// The fleet of the find tests: one device on each host of the simulator's
// block, its MAC ending in the host and starting 02:<tag>.
template <typename Hosts>
std::string FindFleet(const zantest::CDevsimProcess& sim, const Hosts& hosts, unsigned tag) {
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n";
    for (unsigned h : hosts) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:%02X:00:00:00:%02X", tag, h);
        fleet += std::string("[device]\nmac=") + mac + "\nip=" + sim.Block().Ip(h) + "\n";
    }
    return fleet;
}

// The find boxes of the device list and the batch page, and the addresses
// each page shows.
struct CFindPages {
    CFindPages(COstrelDlg* dlg, CMyColorListCtrlEx* list)
        : list(list), page(dlg->DevInfo()), operate(dlg->OperatePage()) {
        if (operate == nullptr) return;
        listBox = dynamic_cast<wxTextCtrl*>(page->FindWindow(CDlgDevInfo::IDC_FIND_EDIT));
        treeBox = dynamic_cast<wxTextCtrl*>(operate->FindWindow(CDlgOperate::IDC_SEARCH_BOX));
    }
    bool Ready() const { return operate != nullptr && listBox != nullptr && treeBox != nullptr; }
    std::set<std::string> Listed() const {
        std::set<std::string> out;
        for (long r = 0; r < list->GetItemCount(); ++r)
            out.insert(list->GetItemText(r, COL_IP).utf8_string());
        return out;
    }
    std::set<std::string> InTree() const {
        std::set<std::string> out;
        const CBatchTree& tree = operate->Model().Tree();
        for (size_t i = 0; i < tree.Count(); ++i) out.insert(tree.Item(i).record->m_strIp);
        return out;
    }

    CMyColorListCtrlEx* list;
    CDlgDevInfo* page;
    CDlgOperate* operate;
    wxTextCtrl* listBox = nullptr;
    wxTextCtrl* treeBox = nullptr;
};

// A search, the periodic one included, refills the device list and the
// batch page through the filter each page's find box shows: after it the
// rows and the tree show what the boxes say, and a device ticked before but
// hidden by the filter takes no part in a run. Show all empties the boxes
// and brings every device back, for the searches after it too.
TEST_F(MainWindow, SearchesKeepTheFindFilterOfBothPages) {
    zantest::CDevsimProcess sim;
    const unsigned hosts[] = {2, 21, 29, 4, 3};
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, FindFleet(sim, hosts, 0x51)));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(5);
    ASSERT_EQ(list->GetItemCount(), 5);
    const CFindPages pages(dlg, list);
    ASSERT_TRUE(pages.Ready());
    CDlgDevInfo* page = pages.page;
    CDlgOperate* operate = pages.operate;
    wxTextCtrl* listBox = pages.listBox;
    wxTextCtrl* treeBox = pages.treeBox;
    const CBatchTree& tree = operate->Model().Tree();
    const std::set<std::string> kept = {sim.Block().Ip(2), sim.Block().Ip(21), sim.Block().Ip(29)};
    // ".2" of the block: its address is the start of ".21" and ".29" too.
    const std::string needle = sim.Block().Ip(2);

    // The fourth device ticked, then the filter on both pages.
    for (size_t i = 0; i < tree.Count(); ++i) {
        if (tree.Item(i).record->m_strIp == sim.Block().Ip(4)) operate->ClickCheck(i);
    }
    listBox->ChangeValue(wxString::FromUTF8(needle));
    page->OnFind();
    treeBox->ChangeValue(wxString::FromUTF8(needle));
    Click(operate, CDlgOperate::IDC_FIND);
    ASSERT_EQ(pages.Listed(), kept);
    ASSERT_EQ(pages.InTree(), kept);
    operate->ClickCheck(CBatchTree::ROOT_ITEM);

    // The periodic search, then the search button's.
    const auto searchAgain = [&](const std::function<void()>& start) {
        const int before = list->GetItemCount();
        start();
        bool cleared = false;
        PumpLong([&] {
            cleared = cleared || list->GetItemCount() == 0;
            return cleared && !dlg->IsSearching() && list->GetItemCount() == before &&
                   tree.Count() == static_cast<size_t>(before);
        });
        EXPECT_TRUE(cleared) << "no search ran";
    };
    for (const auto& start : std::vector<std::function<void()>>{[&] { dlg->Search().OnTimer(); },
                                                                [&] { page->OnRefresh(); }}) {
        searchAgain(start);
        EXPECT_EQ(pages.Listed(), kept);
        EXPECT_EQ(pages.InTree(), kept);
        EXPECT_EQ(listBox->GetValue().utf8_string(), needle);
        EXPECT_EQ(treeBox->GetValue().utf8_string(), needle);
        EXPECT_EQ(operate->Tree()->GetChildrenCount(operate->Tree()->GetRootItem(), false), 3u);
        EXPECT_EQ(tree.CheckedCount(), 3) << "the hidden fourth device is not in a run";
        EXPECT_EQ(dynamic_cast<wxStaticText*>(page->FindWindow(CDlgDevInfo::IDC_COUNT))->GetLabel(),
                  "5")
            << "the count is every device found";
    }

    // Show all: every device, empty boxes, for the next search too.
    page->OnShowAll();
    Click(operate, CDlgOperate::IDC_ALL);
    EXPECT_EQ(list->GetItemCount(), 5);
    EXPECT_EQ(tree.Count(), 5u);
    EXPECT_EQ(tree.CheckedCount(), 4) << "the fourth device kept its tick";
    EXPECT_TRUE(listBox->GetValue().empty());
    EXPECT_TRUE(treeBox->GetValue().empty());
    searchAgain([&] { page->OnRefresh(); });
    EXPECT_EQ(list->GetItemCount(), 5);
    EXPECT_EQ(tree.Count(), 5u);
}

// The installer's walk on both pages, in Russian: the find box typed into
// and found, then emptied by the keyboard and found again (which does
// nothing), a switch to the other page and back, and a search: the list and
// the tree show every device, for the search after it too even when the old
// text is put back without a find. Neither page filters by a text its box
// does not show. Screenshots of both pages after the walk in three languages.
TEST_F(MainWindow, SearchAfterTheFindBoxWasEmptiedShowsEveryDevice) {
    zantest::CDevsimProcess sim;
    // Host 4 and hosts 41 to 47 hold the needle; 26 devices.
    std::vector<unsigned> hosts;
    for (unsigned h = 1; h <= 19; ++h) hosts.push_back(h);
    for (unsigned h = 41; h <= 47; ++h) hosts.push_back(h);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, FindFleet(sim, hosts, 0x52)));
    sim.ExportDiscovery();
    const int total = static_cast<int>(hosts.size());
    CMyColorListCtrlEx* list = OpenOnDevices(total);
    ASSERT_EQ(list->GetItemCount(), total);
    const CFindPages pages(dlg, list);
    ASSERT_TRUE(pages.Ready());
    CDlgDevInfo* page = pages.page;
    CDlgOperate* operate = pages.operate;
    wxTextCtrl* listBox = pages.listBox;
    wxTextCtrl* treeBox = pages.treeBox;
    const CBatchTree& tree = operate->Model().Tree();
    const auto treeRows = [&] {
        return operate->Tree()->GetChildrenCount(operate->Tree()->GetRootItem(), false);
    };
    const std::string needle = sim.Block().Ip(4);
    std::set<std::string> all, kept;
    for (unsigned h : hosts) {
        all.insert(sim.Block().Ip(h));
        if (h == 4 || h >= 41) kept.insert(sim.Block().Ip(h));
    }
    ASSERT_EQ(kept.size(), 8u);
    const auto language = [&](const char* code) {
        ASSERT_TRUE(SendLanguage(code));
        Pump();
    };
    language("Ru");

    // Typed, found, emptied and found again on each page in turn.
    const auto walk = [&](int menuEntry, wxWindow* shown, wxTextCtrl* box,
                          const std::function<std::set<std::string>()>& rows) {
        Click(dlg->Menu()->Entry(menuEntry));
        Pump([&] { return shown->IsShownOnScreen(); });
        dlg->Raise();
        box->SetFocus();
        // Long waits: the keys go through the X server, which lags under load.
        PumpLong([&] { return box->HasFocus(); });
        ASSERT_TRUE(box->HasFocus());
        wxUIActionSimulator ui;
        ui.Text(needle.c_str());
        PumpLong([&] { return box->GetValue().utf8_string() == needle; });
        ASSERT_EQ(box->GetValue().utf8_string(), needle);
        Click(shown, CDlgDevInfo::IDC_FIND);  // the same id on both pages
        EXPECT_EQ(rows(), kept);
        box->SetInsertionPointEnd();
        for (size_t i = 0; i < needle.size(); ++i) ui.Char(WXK_BACK);
        PumpLong([&] { return box->IsEmpty(); });
        ASSERT_TRUE(box->IsEmpty());
        Click(shown, CDlgDevInfo::IDC_FIND);
        EXPECT_EQ(rows(), kept) << "find with an empty box does nothing";
    };
    static_assert(static_cast<int>(CDlgDevInfo::IDC_FIND) ==
                  static_cast<int>(CDlgOperate::IDC_FIND));
    walk(IDC_MENU_DEVICES, page, listBox, [&] { return pages.Listed(); });
    walk(IDC_MENU_BATCH, operate, treeBox, [&] { return pages.InTree(); });
    Click(dlg->Menu()->Entry(IDC_MENU_DEVICES));

    // The search button's search; then the old text put back into both
    // boxes without a find, and the periodic search.
    const auto searchAgain = [&](const std::function<void()>& start) {
        start();
        bool cleared = false;
        PumpLong([&] {
            cleared = cleared || list->GetItemCount() == 0;
            return cleared && !dlg->IsSearching() && list->GetItemCount() == total &&
                   tree.Count() == static_cast<size_t>(total);
        });
        EXPECT_TRUE(cleared) << "no search ran";
    };
    for (int search = 0; search < 2; ++search) {
        SCOPED_TRACE(search == 0 ? "search button" : "periodic search, the text put back");
        if (search == 0) {
            searchAgain([&] { Click(page, CDlgDevInfo::IDC_SEARCH); });
        } else {
            listBox->ChangeValue(wxString::FromUTF8(needle));
            treeBox->ChangeValue(wxString::FromUTF8(needle));
            searchAgain([&] { dlg->Search().OnTimer(); });
        }
        EXPECT_EQ(pages.Listed(), all);
        EXPECT_EQ(pages.InTree(), all);
        EXPECT_EQ(treeRows(), static_cast<size_t>(total));
        EXPECT_EQ(dynamic_cast<wxStaticText*>(page->FindWindow(CDlgDevInfo::IDC_COUNT))->GetLabel(),
                  wxString::Format("%d", total));
    }
    listBox->ChangeValue(wxEmptyString);
    treeBox->ChangeValue(wxEmptyString);

    // Both pages as the installer sees them now.
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const char* code : {"En", "Ru", "Ar"}) {
        SCOPED_TRACE(code);
        language(code);
        for (const auto& [entry, name] :
             {std::pair{IDC_MENU_DEVICES, "devices"}, std::pair{IDC_MENU_BATCH, "batch"}}) {
            Click(dlg->Menu()->Entry(entry));
            Pump();
            dlg->Refresh();
            dlg->Update();
            Pump();
            EXPECT_TRUE(SaveScreenRegion(
                ShownScreenRect(dlg),
                (artifacts / ("find-emptied-" + std::string(name) + "-" + code + ".png"))
                    .string()));
        }
        EXPECT_EQ(list->GetItemCount(), total);
        EXPECT_EQ(treeRows(), static_cast<size_t>(total));
    }
    language("En");
    Click(dlg->Menu()->Entry(IDC_MENU_DEVICES));
}

// What zbarimg reads in a picture file (a line per code found).
std::string ZbarRead(const std::string& png) {
    std::string decoded;
    if (FILE* pipe = popen(("zbarimg --raw -q '" + png + "' 2>/dev/null").c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, pipe) != nullptr) decoded += buf;
        pclose(pipe);
    }
    return decoded;
}

// Every click on a row shows that row's whole code, read off the screen:
// the picture keeps its 46-pixel place however many codes came before.
TEST_F(MainWindow, QrPictureShowsAWholeCodeForEveryRowClicked) {
    ZAN_REQUIRE(std::system("zbarimg --version >/dev/null 2>&1") == 0, "zbarimg (zbar-tools)");
    zantest::CDevsimProcess sim;
    const char* clouds[] = {"QR-ROW-ONE", "QR-ROW-TWO", "QR-ROW-THREE"};
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n";
    for (unsigned n = 1; n <= 3; ++n) {
        fleet += "[device]\nmac=02:52:00:00:00:0" + std::to_string(n) +
                 "\nip=" + sim.Block().Ip(n) + "\ncloud=" + clouds[n - 1] + "\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(3);
    ASSERT_EQ(list->GetItemCount(), 3);
    CDlgDevInfo* page = dlg->DevInfo();
    Pump([&] { return !dlg->WaitBox()->IsShown() && dlg->IsEnabled(); });

    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    wxWindow* qr = page->FindWindow(CDlgDevInfo::IDC_QR);
    wxUIActionSimulator ui;
    for (long row = 0; row < 3; ++row) {
        SCOPED_TRACE(row + 1);
        const wxPoint at = list->ClientToScreen(
            wxPoint(120, LIST_HEADER_HEIGHT + static_cast<int>(row) * LIST_ROW_HEIGHT + 12));
        ui.MouseMove(at);
        Pump([&] {
            wxPoint pointer;
            wxFindWindowAtPointer(pointer);
            return pointer == at;
        });
        ui.MouseClick();
        Pump([&] { return list->IsSelected(row) && page->QrShown(); });
        ASSERT_TRUE(page->QrShown());
        EXPECT_EQ(qr->GetSize(), wxSize(46, 46));
        // The screen as it shows the picture, enlarged with a white margin
        // (one pixel per module is too fine for the reader).
        const std::string png =
            (artifacts / ("qr-row-" + std::to_string(row + 1) + ".png")).string();
        std::string decoded;
        for (int tries = 0; tries < 100 && decoded != std::string(clouds[row]) + "\n"; ++tries) {
            Pump();
            const wxRect area = qr->GetScreenRect();
            std::vector<unsigned char> rgb = ScreenRegion(area);
            ASSERT_EQ(rgb.size(), static_cast<size_t>(area.width * area.height * 3));
            auto* data = static_cast<unsigned char*>(malloc(rgb.size()));
            std::copy(rgb.begin(), rgb.end(), data);
            wxImage shot(area.width, area.height, data);  // takes the buffer
            shot = shot.Scale(area.width * 6, area.height * 6, wxIMAGE_QUALITY_NEAREST);
            shot.Resize(shot.GetSize() + wxSize(48, 48), wxPoint(24, 24), 255, 255, 255);
            ASSERT_TRUE(shot.SaveFile(png, wxBITMAP_TYPE_PNG));
            decoded = ZbarRead(png);
        }
        EXPECT_EQ(decoded, std::string(clouds[row]) + "\n");
    }
}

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
    CMyColorListCtrlEx* list = OpenOnDevices(4);
    ASSERT_EQ(list->GetItemCount(), 4);
    CDlgDevInfo* page = dlg->DevInfo();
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
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    EXPECT_TRUE(ipShown);
    EXPECT_TRUE(ipLocked);
    EXPECT_EQ(ip, sim.Block().Ip(1));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");
    const auto messages = [] {
        std::vector<wxString> out;
        for (const auto& b : g_boxes)
            if (b.caption == "Message") out.push_back(b.text);
        return out;
    };
    EXPECT_TRUE(messages().empty());

    // While a batch run logs devices in, the double click is refused as
    // the other commands are.
    dlg->Busy().Set(BUSY_BATCH, true);
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    dlg->Busy().Set(BUSY_BATCH, false);
    EXPECT_EQ(messages(), std::vector<wxString>{ToWx(CLanguage::GetText("info.Configuring_wait"))});

    // Again from the menu: already logged in, said so without a dialog.
    g_boxes.clear();
    page->RunMenuCommand(0, COL_IP, IDM_LOGIN);
    EXPECT_EQ(messages(), std::vector<wxString>{"This device is already logged in."});
    EXPECT_EQ(g_boxes.size(), 1u);

    // A wrong password: the failure text names the reason.
    g_boxes.clear();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "wrong"); });
    page->RunMenuCommand(1, COL_MAC, IDM_LOGIN);
    EXPECT_EQ(list->GetItemText(1, COL_LOGIN_STATE), "Not logged in");
    EXPECT_EQ(messages(), std::vector<wxString>{"Incorrect user name or password."});

    // A batch worker: one dialog (no IP row) for two devices; the list
    // follows on the user-interface thread.
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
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
            DeviceRecord* rec = &dlg->Search().Devices()[mac];
            unsigned error = 0;
            results.push_back(services.LoginDevice(&ask, &rec, &error, &batchUser, &batchPassword));
        }
        results.push_back(services.SetLoginState("02:51:00:00:00:04", 0));
        results.push_back(services.SetLoginState("02:51:00:00:00:99", 1));
        done = true;
    });
    Pump([&] { return done.load(); });
    worker.join();
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, -1}));
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(batchIpShown);
    EXPECT_EQ(list->GetItemText(2, COL_LOGIN_STATE), "Logged in");
    EXPECT_EQ(list->GetItemText(3, COL_LOGIN_STATE), "Not logged in");

    // The periodic timer fires while the double-click's dialog is open: the
    // search waits for the dialog, the login lands in the record it was
    // asked for and stays (the search that came due is held off by the
    // login); the next tick searches (logging everything out).
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    bool waited = false;
    WhenModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
        dlg->Search().OnTimer();
        Pump();
        waited = dlg->Search().PeriodicSearchWaits() && !dlg->IsSearching();
        TypeAndConfirm(login, "Test-1234");
    });
    page->OnListDoubleClick(1, COL_LOGIN_STATE);
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    EXPECT_TRUE(waited);
    Pump();
    EXPECT_EQ(list->GetItemText(1, COL_LOGIN_STATE), "Logged in");
    EXPECT_FALSE(dlg->IsSearching());
    dlg->Search().OnTimer();
    PumpLong([&] {
        return !dlg->IsSearching() && list->GetItemCount() == 4 &&
               list->GetItemText(1, COL_LOGIN_STATE) == "Not logged in";
    });
    EXPECT_EQ(list->GetItemCount(), 4);
    EXPECT_EQ(list->GetItemText(1, COL_LOGIN_STATE), "Not logged in") << "the search ran";
}

// A kept login the device ended (it came back with another password) opens
// the login box again, which says why above its rows, whole, in English,
// Russian and Arabic; the pictures are kept as artifacts.
TEST_F(MainWindow, LoginBoxOpenedAgainForALostLoginSaysWhy) {
    zantest::CDevsimProcess sim;
    const auto fleet = [&](const std::string& password) {
        return "[defaults]\naccount=admin:" + password +
               "\nscrypt_log_n=10\n[device]\nmac=02:5D:00:00:00:01\nip=" + sim.Block().Ip(1) + "\n";
    };
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet("Test-1234")));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) {
        EXPECT_FALSE(login.FindWindow(CDlgLoginLocal::IDC_REASON)->IsShown()) << "a first login";
        TypeAndConfirm(login, "Test-1234");
    });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    int round = 0;
    for (const char* code : {"En", "Ru", "Ar"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SendLanguage(code));
        Pump();
        // The device comes back with a password of its own: the kept
        // login's renewal is refused, and the SDK loses it.
        const std::string password = "Other-pw" + std::to_string(++round);
        sim.Stop();
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet(password)));
        wxString shown;
        bool whole = false, below = false, saved = false;
        unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
        WhenModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
            auto* reason =
                dynamic_cast<wxStaticText*>(login.FindWindow(CDlgLoginLocal::IDC_REASON));
            wxWindow* user = login.FindWindow(CDlgLoginLocal::IDC_USER);
            if (reason->IsShown()) shown = reason->GetLabel();
            // Every line within the box, none cut, and the rows below it.
            const wxRect r = reason->GetRect();
            const wxSize need = reason->GetBestSize();
            whole =
                need.x <= r.width && need.y <= r.height && r.GetRight() < login.GetClientSize().x;
            below = user->GetPosition().y >= r.GetBottom();
            Pump();
            login.Refresh();
            login.Update();
            saved = SaveScreenRegion(
                login.GetScreenRect(),
                (artifacts / ("login-lost-" + std::string(code) + ".png")).string());
            TypeAndConfirm(login, wxString::FromUTF8(password));
        });
        page->OnListDoubleClick(0, COL_LOGIN_STATE);
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
        shown.Replace("\n", " ");
        EXPECT_EQ(shown, ToWx(LostLoginText(SONDEL_LOGIN_WRONG_PASSWORD)));
        EXPECT_TRUE(whole);
        EXPECT_TRUE(below);
        EXPECT_TRUE(saved);
        EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), ToWx(CLanguage::GetText("tx.Logined")));
    }
    ASSERT_TRUE(SendLanguage("En"));
    Pump();
}

// Devices logged in from the list, whose live views show their pictures:
// one that answers each request in 3.5 s, within the SDK's command wait,
// and one that admits one session per user (the view shares the list's).
// The list's login stays valid after the view closes: the calls on it are
// answered on the session the device admitted first (a session the view
// had ended would be logged in again, and counted).
TEST_F(MainWindow, PreviewOfADeviceLoggedInFromTheListShowsItsPicture) {
    zantest::CDevsimProcess sim;
    const struct {
        const char* what;
        const char* mac;
        const char* rule;
        int sessions;  // the device admits in all, the list's and the view's
    } rows[] = {
        {"answers in 3.5 s", "02:52:00:00:00:04", "slow_ms=3500\n", 2},
        {"one session per user", "02:52:00:00:00:05", "single_session=1\n", 1},
    };
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\ncaps=9\n";
    for (unsigned i = 0; i < std::size(rows); ++i)
        fleet += std::string("[device]\nmac=") + rows[i].mac + "\nip=" + sim.Block().Ip(i + 1) +
                 "\nhttp_port=808" + std::to_string(4 + i) + "\n" + rows[i].rule;
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(static_cast<int>(std::size(rows)));
    ASSERT_EQ(list->GetItemCount(), static_cast<int>(std::size(rows)));
    CDlgDevInfo* page = dlg->DevInfo();
    for (unsigned i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        const std::string ip = sim.Block().Ip(i + 1);
        int item = -1;
        for (int r = 0; r < list->GetItemCount(); ++r)
            if (list->GetItemText(r, COL_IP).utf8_string() == ip) item = r;
        ASSERT_GE(item, 0);
        // The login box waits for the test (each login re-arms the boxes
        // that end themselves).
        unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
        WhenModal<CDlgLoginLocal>(
            [](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
        page->OnListDoubleClick(item, COL_LOGIN_STATE);
        ASSERT_EQ(list->GetItemText(item, COL_LOGIN_STATE), "Logged in");

        unsigned long long drawn = 0;
        bool started = false;
        PollModal<CDlgPreview>([&](CDlgPreview& p) {
            drawn = p.Video()->FramesDrawn();
            started = p.ViewStarted();
            // Pictures, or an opening that ended without any.
            if (drawn < 3 && (p.Opening() || started)) return false;
            p.Close();
            return true;
        });
        page->RunMenuCommand(item, COL_IP, IDM_PREVIEW_MAIN);
        EXPECT_TRUE(started) << "the view was not opened";
        EXPECT_GE(drawn, 3u);
        const long held = dlg->Search().Devices().at(rows[i].mac).m_hLogin;
        EXPECT_FALSE(QueryVersionText(held).empty()) << "the list's login after the view";
        EXPECT_EQ(zantest::CDevsimProcess::Logins(ip, 8084 + i), rows[i].sessions);
    }
}

// The preview's notice as one line (its wrapping undone), empty while it
// is hidden.
wxString NoticeText(CDlgPreview& p) {
    if (!p.Notice()->IsShown()) return {};
    wxString text = p.Notice()->GetLabel();
    text.Replace("\n", " ");
    return text;
}

// Whether the notice's control holds each of its lines whole.
bool NoticeFits(CDlgPreview& p) {
    wxStaticText* notice = p.Notice();
    const wxSize have = notice->GetClientSize();
    int height = 0;
    notice->GetTextExtent("Wy", nullptr, &height);
    const wxArrayString lines = wxSplit(notice->GetLabel(), '\n', '\0');
    for (const wxString& line : lines)
        if (notice->GetTextExtent(line).x > have.x) return false;
    return height * static_cast<int>(lines.size()) <= have.y + 2;
}

// A socket bound to ip:port that takes no connection: a connection there is
// refused, and no simulator can take the port.
int RefusingPort(const std::string& ip, uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A view that cannot be opened says why in the window, in place of the
// video, in each language, with buttons to try again and to close; kept as
// artifacts in English, Russian and Arabic.
TEST_F(MainWindow, PreviewThatCannotOpenSaysWhy) {
    zantest::CDevsimProcess sim;
    const int refusing = RefusingPort(sim.Block().Ip(2), 8086);
    ASSERT_GE(refusing, 0);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:05\nip=" +
                              sim.Block().Ip(1) +
                              "\ncaps=9\nhttp_port=8085\n"
                              "[device]\nmac=02:52:00:00:00:06\nip=" +
                              sim.Block().Ip(2) + "\ncaps=9\nhttp_port=8086\n"));
    Open();
    const struct {
        const char* name;
        std::string ip;
        const char* password;
        const char* reason;  // in English
    } cases[] = {
        {"cannot-connect", sim.Block().Ip(3), "Test-1234",
         "Device unreachable or connection lost."},
        {"login-refused", sim.Block().Ip(1), "Wrong-1234", "Incorrect user name or password."},
        {"stream-refused", sim.Block().Ip(2), "Test-1234", "The device refused the video stream."},
    };
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    std::string english;
    for (const std::string code : {"En", "Ru", "Ar"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SendLanguage(code));
        Pump();
        const wxString heading = ToWx(CLanguage::GetText("tx.Preview_failed"));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            wxString text, retry, close;
            bool videoShown = true, saved = false, fits = false;
            PollModal<CDlgPreview>([&](CDlgPreview& p) {
                if (p.Opening()) return false;
                text = NoticeText(p);
                fits = NoticeFits(p);
                videoShown = p.Video()->IsShown();
                auto* retryButton =
                    dynamic_cast<CxSkinButton*>(p.FindWindow(CDlgPreview::IDC_RETRY));
                auto* closeButton =
                    dynamic_cast<CxSkinButton*>(p.FindWindow(CDlgPreview::IDC_NOTICE_CLOSE));
                if (retryButton->IsShown()) retry = retryButton->Text();
                if (closeButton->IsShown()) close = closeButton->Text();
                Pump();
                saved = SaveScreenRegion(
                    p.GetScreenRect(),
                    (artifacts / ("preview-" + std::string(c.name) + "-" + code + ".png"))
                        .string());
                Click(closeButton);
                return true;
            });
            ShowPreview(0, c.ip, "admin", c.password, 34567, 0, PREVIEW_MAIN);
            EXPECT_TRUE(saved);
            EXPECT_TRUE(fits) << "the notice is cut";
            EXPECT_FALSE(videoShown);
            EXPECT_FALSE(dlg->Cover()->Covering()) << "closed by the notice's button";
            if (code == "En") {
                EXPECT_EQ(text, wxString("The live view could not be opened. ") + c.reason);
                EXPECT_EQ(retry, "Try Again");
                EXPECT_EQ(close, "Close");
                english += text;
            } else {
                // Translated: the language's heading, no English, no key.
                EXPECT_TRUE(text.StartsWith(heading + " ")) << text;
                EXPECT_EQ(english.find(text.utf8_string()), std::string::npos) << text;
                EXPECT_FALSE(text.Contains("tx.") || text.Contains("info.")) << text;
                EXPECT_FALSE(retry.empty() || retry.Contains("tx.") || retry == "Try Again");
                EXPECT_FALSE(close.empty() || close.Contains("tx.") || close == "Close");
            }
        }
    }
    close(refusing);
    ASSERT_TRUE(SendLanguage("En"));
}

// A device that is not up yet: the notice says so; once it is up, Try
// Again shows its picture.
TEST_F(MainWindow, PreviewTriesAgainOnceTheDeviceIsUp) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    Open();
    int phase = 0;
    wxString before;
    unsigned long long drawn = 0;
    bool noticeGone = false;
    PollModal<CDlgPreview>([&](CDlgPreview& p) {
        switch (phase) {
            case 0:  // the opening fails; the device comes up; try again
                if (p.Opening()) return false;
                before = NoticeText(p);
                if (!sim.Start(DEVSIM_PATH,
                               "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                               "[device]\nmac=02:52:00:00:00:07\nip=" +
                                   ip + "\ncaps=9\nhttp_port=8087\n")) {
                    ADD_FAILURE() << "the simulator did not start";
                    p.Close();
                    return true;
                }
                Click(&p, CDlgPreview::IDC_RETRY);
                noticeGone = !p.Notice()->IsShown() && p.Video()->IsShown();
                ++phase;
                return false;
            case 1:  // pictures, or an opening that ended without any
                drawn = p.Video()->FramesDrawn();
                if (drawn < 3 && (p.Opening() || p.ViewStarted())) return false;
                p.Close();
                return true;
        }
        return true;
    });
    ShowPreview(0, ip, "admin", "Test-1234", 34567, 0, PREVIEW_MAIN);
    EXPECT_EQ(before, "The live view could not be opened. Device unreachable or connection lost.");
    EXPECT_TRUE(noticeGone);
    EXPECT_GE(drawn, 3u) << "the second try shows the picture";
}

// The screen x of the pixels of a region's one row that match (given their
// screen x and colour).
std::vector<int> RowXs(const wxRect& row, const std::function<bool(int, const wxColour&)>& match) {
    const std::vector<unsigned char> rgb = ScreenRegion(row);
    std::vector<int> xs;
    for (int x = 0; x * 3 + 2 < static_cast<int>(rgb.size()); ++x)
        if (match(row.x + x, wxColour(rgb[x * 3], rgb[x * 3 + 1], rgb[x * 3 + 2])))
            xs.push_back(row.x + x);
    return xs;
}

bool Near(const wxColour& a, const wxColour& b) {
    return std::abs(a.Red() - b.Red()) + std::abs(a.Green() - b.Green()) +
               std::abs(a.Blue() - b.Blue()) <
           24;
}

// Where the live view shows its parts, as the mean screen x of the pixels
// of each in a row through it: the title band's logo (by its colour), title
// (its text marked in a colour of its own) and maximise and close buttons
// (what differs from the band beside the logo), and the notice's two
// buttons (their captions marked).
struct tag_PreviewSides {
    int logo = -1, title = -1, bandButtons = -1, retry = -1, close = -1;
};
tag_PreviewSides PreviewSides(CDlgPreview& p) {
    const wxColour magenta(255, 0, 255), green(0, 255, 0), cyan(0, 255, 255);
    const wxColour band = ColourRef(CDlgPreview::BACKGROUND);
    auto* logo = dynamic_cast<wxStaticBitmap*>(p.FindWindow(CDlgPreview::IDC_LOGO));
    wxWindow* title = p.FindWindow(CDlgPreview::IDC_TITLE);
    wxWindow* close = p.FindWindow(CDlgPreview::IDC_CLOSE);
    auto* retry = dynamic_cast<CxSkinButton*>(p.FindWindow(CDlgPreview::IDC_RETRY));
    auto* noticeClose = dynamic_cast<CxSkinButton*>(p.FindWindow(CDlgPreview::IDC_NOTICE_CLOSE));
    const wxRect window = p.GetScreenRect();
    const auto row = [&](wxWindow* w) {
        return wxRect(window.x, w->GetScreenPosition().y + w->GetSize().y / 2, window.width, 1);
    };
    const auto mean = [](const std::vector<int>& xs) {
        return xs.empty() ? -1
                          : static_cast<int>(std::accumulate(xs.begin(), xs.end(), 0l) /
                                             static_cast<long>(xs.size()));
    };
    tag_PreviewSides s;
    // The logo's colour at the middle of its top edge.
    const wxImage image = logo->GetBitmap().ConvertToImage();
    const wxColour logoColour(image.GetRed(image.GetWidth() / 2, 2),
                              image.GetGreen(image.GetWidth() / 2, 2),
                              image.GetBlue(image.GetWidth() / 2, 2));
    title->SetForegroundColour(magenta);
    title->Refresh();
    retry->SetTextColour(green);
    noticeClose->SetTextColour(cyan);
    WaitForScreen([&] {
        const wxRect buttons = row(close);
        const std::vector<int> logoXs =
            RowXs(buttons, [&](int, const wxColour& c) { return Near(c, logoColour); });
        s.logo = mean(logoXs);
        s.bandButtons = -1;
        if (!logoXs.empty()) {
            // What differs from the band beside the logo.
            const auto [left, right] = std::minmax_element(logoXs.begin(), logoXs.end());
            s.bandButtons =
                mean(RowXs(buttons, [&, l = *left, r = *right](int x, const wxColour& c) {
                    return (x < l || x > r) && !Near(c, band);
                }));
        }
        s.title = MeanX(row(title), magenta);
        s.retry = MeanX(row(retry), green);
        s.close = MeanX(row(retry), cyan);
        return s.logo >= 0 && s.bandButtons >= 0 && s.title >= 0 && s.retry >= 0 && s.close >= 0;
    });
    title->SetForegroundColour(ColourRef(CDlgPreview::TITLE_COLOUR));
    title->Refresh();
    // The skinned buttons' own text colour.
    retry->SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    noticeClose->SetTextColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    return s;
}

// A view that played, then stopped: its device went away (the simulator
// ends: the stream ends, the ports refuse) or fell silent (the simulator
// held: the connection open, nothing sent). The window says in place of
// the frozen picture that the view stopped and why, with Try Again and
// Close; once the device is back, Try Again shows its picture. In English,
// Russian and Arabic; in Arabic the window is mirrored (the title at the
// right, maximise and close at the left, Try Again right of Close). Kept as
// artifacts.
TEST_F(MainWindow, PreviewWhoseStreamStopsSaysSoAndTriesAgain) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    const std::string fleet =
        "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
        "[device]\nmac=02:52:00:00:00:08\nip=" +
        ip + "\ncaps=9\nhttp_port=8088\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    Open();
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    const struct {
        const char* code;
        bool silent;  // else the device goes away
        bool rtl;
    } cases[] = {{"En", false, false}, {"Ru", true, false}, {"Ar", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(SendLanguage(c.code));
        Pump();
        const char* reasonKey = c.silent ? "tx.Preview_no_picture" : "tx.Preview_stream_ended";
        const wxString expected = ToWx(CLanguage::GetText("tx.Preview_stopped")) + " " +
                                  ToWx(CLanguage::GetText(reasonKey));
        int phase = 0, videoWidth = 0, clientWidth = -1;
        unsigned long long drawnBefore = 0, drawnAtRetry = 0, drawnAfter = 0;
        bool videoShown = true, fits = false, cleared = false, back = false;
        wxString text;
        tag_PreviewSides sides;
        PollModal<CDlgPreview>([&](CDlgPreview& p) {
            switch (phase) {
                case 0:  // pictures; then the device goes away or falls silent
                    if (p.Opening() || p.Video()->FramesDrawn() < 3) return false;
                    drawnBefore = p.Video()->FramesDrawn();
                    videoWidth = p.Video()->GetSize().x;
                    clientWidth = p.GetClientSize().x;
                    if (c.silent) {
                        zantest::HoldProcess(sim.Pid());
                    } else {
                        sim.Stop();
                    }
                    ++phase;
                    return false;
                case 1:  // the notice in place of the picture
                    if (!p.Notice()->IsShown()) return false;
                    text = NoticeText(p);
                    fits = NoticeFits(p);
                    videoShown = p.Video()->IsShown();
                    Pump();
                    SaveScreenRegion(
                        p.GetScreenRect(),
                        (artifacts / ("preview-stopped-" + std::string(c.code) + ".png")).string());
                    sides = PreviewSides(p);
                    // The device back; try again.
                    if (c.silent) {
                        kill(sim.Pid(), SIGCONT);
                    } else if (!sim.Start(DEVSIM_PATH, fleet)) {
                        ADD_FAILURE() << "the simulator did not start again";
                        p.Close();
                        return true;
                    }
                    drawnAtRetry = p.Video()->FramesDrawn();
                    Click(&p, CDlgPreview::IDC_RETRY);
                    // Nothing of the stopped view's picture while it opens.
                    cleared = p.Video()->IsShown() && !p.Notice()->IsShown() &&
                              p.Video()->LastFrameSize() == wxSize(0, 0);
                    ++phase;
                    return false;
                case 2:  // pictures again, or an opening that ended without any
                    drawnAfter = p.Video()->FramesDrawn();
                    if (drawnAfter < drawnAtRetry + 3 && (p.Opening() || p.ViewStarted()))
                        return false;
                    back = p.ViewStarted() && p.Video()->IsShown() && !p.Notice()->IsShown();
                    Pump();
                    SaveScreenRegion(
                        p.GetScreenRect(),
                        (artifacts / ("preview-back-" + std::string(c.code) + ".png")).string());
                    p.Close();
                    return true;
            }
            return true;
        });
        ShowPreview(0, ip, "admin", "Test-1234", 34567, 0, PREVIEW_MAIN);
        kill(sim.Pid(), SIGCONT);  // never left held, whatever failed
        EXPECT_GE(drawnBefore, 3u);
        // The video fills the window's width, the first view of the
        // process included.
        EXPECT_EQ(videoWidth, clientWidth);
        EXPECT_EQ(phase, 2) << "the window never said the view stopped";
        EXPECT_EQ(text, expected);
        if (std::string(c.code) == "En") {
            EXPECT_EQ(text, "The live view stopped. The device's video stream broke off.");
        } else {
            EXPECT_FALSE(text.Contains("tx.") || text.Contains("The live view")) << text;
        }
        EXPECT_TRUE(fits) << "the notice is cut";
        EXPECT_FALSE(videoShown) << "the frozen picture stays";
        EXPECT_TRUE(cleared) << "the stopped view's picture shows while the view opens anew";
        EXPECT_TRUE(back) << "Try Again did not show the picture";
        EXPECT_GE(drawnAfter, drawnAtRetry + 3);
        // Mirrored in Arabic: the title at the right and the band's buttons
        // at the left; Try Again right of Close.
        ASSERT_GE(sides.logo, 0);
        ASSERT_GE(sides.title, 0);
        ASSERT_GE(sides.bandButtons, 0);
        ASSERT_GE(sides.retry, 0);
        ASSERT_GE(sides.close, 0);
        EXPECT_EQ(sides.logo > sides.title, c.rtl)
            << "logo at " << sides.logo << ", title at " << sides.title;
        EXPECT_EQ(sides.title > sides.bandButtons, c.rtl)
            << "title at " << sides.title << ", band buttons at " << sides.bandButtons;
        EXPECT_EQ(sides.retry > sides.close, c.rtl)
            << "Try Again at " << sides.retry << ", Close at " << sides.close;
    }
    ASSERT_TRUE(SendLanguage("En"));
}

// The longest time the window's thread went without running its timers,
// from Count(true) on: a 5 ms timer notes the longest gap between its ticks.
class CWindowThreadWatch {
public:
    CWindowThreadWatch() {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            const auto now = std::chrono::steady_clock::now();
            if (m_bCounting && now - m_last > m_longest) m_longest = now - m_last;
            m_last = now;
        });
        m_timer.Start(5);
    }
    void Count(bool on) {
        m_bCounting = on;
        m_last = std::chrono::steady_clock::now();
    }
    long LongestMs() const {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(m_longest).count());
    }

private:
    wxTimer m_timer;
    bool m_bCounting = false;
    std::chrono::steady_clock::time_point m_last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration m_longest{};
};

// A device that falls silent (held with SIGSTOP) while its view plays: the
// window's thread never waits for it, neither when the view is closed at
// once, nor when the view says it stopped, is tried again and the window
// closed while it opens. Logging out of the device waits up to a second
// for its answer; the window's longest block stays far below that.
TEST_F(MainWindow, PreviewOfADeviceThatFallsSilentNeverHoldsTheWindow) {
    zantest::CDevsimProcess sim;
    const std::string ip = sim.Block().Ip(1);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:09\nip=" +
                              ip + "\ncaps=9\nhttp_port=8089\n"));
    Open();
    CWindowThreadWatch watch;
    // Closed while it plays.
    bool closed = false;
    PollModal<CDlgPreview>([&](CDlgPreview& p) {
        if (p.Opening() || p.Video()->FramesDrawn() < 3) return false;
        watch.Count(true);
        zantest::HoldProcess(sim.Pid());
        Click(&p, CDlgPreview::IDC_CLOSE);
        closed = !p.IsModal();
        return true;
    });
    ShowPreview(0, ip, "admin", "Test-1234", 34567, 0, PREVIEW_MAIN);
    watch.Count(false);
    const long closing = watch.LongestMs();
    kill(sim.Pid(), SIGCONT);
    EXPECT_TRUE(closed);

    // Stopped, tried again, closed while it opens.
    int phase = 0;
    PollModal<CDlgPreview>([&](CDlgPreview& p) {
        switch (phase) {
            case 0:
                if (p.Opening() || p.Video()->FramesDrawn() < 3) return false;
                watch.Count(true);
                zantest::HoldProcess(sim.Pid());
                ++phase;
                return false;
            case 1:
                if (!p.Notice()->IsShown()) return false;
                Click(&p, CDlgPreview::IDC_RETRY);
                ++phase;
                return false;
            case 2:
                if (!p.Opening()) return false;  // as good as gone if it ended already
                Click(&p, CDlgPreview::IDC_CLOSE);
                ++phase;
                return true;
        }
        return true;
    });
    ShowPreview(0, ip, "admin", "Test-1234", 34567, 0, PREVIEW_MAIN);
    // The hidden window goes once its opening has ended.
    const auto previewGone = [] {
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<CDlgPreview*>(w) != nullptr) return false;
        return true;
    };
    kill(sim.Pid(), SIGCONT);
    PumpLong(previewGone);
    watch.Count(false);
    EXPECT_EQ(phase, 3) << "the view never said it stopped, or its opening ended at once";
    EXPECT_TRUE(previewGone());
    std::printf("window thread's longest block: %ld ms closing, %ld ms in all\n", closing,
                watch.LongestMs());
    EXPECT_LT(watch.LongestMs(), 500) << "the window waited for the device";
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
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:03\nip=" +
                              ip + "\ncaps=9\nhttp_port=8083\n"));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");

    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    int phase = 0;
    bool waitShown = false, openingSeen = false, stillOpening = false, started = true;
    wxString notice;
    wxSize before, after;
    std::chrono::steady_clock::duration opened{};
    const auto start = std::chrono::steady_clock::now();
    PollModal<CDlgPreview>([&](CDlgPreview& p) {
        switch (phase) {
            case 0:  // the window is up and opening: a click is answered
                if (p.WaitBox() == nullptr || !p.WaitBox()->IsShown()) {
                    if (!p.Opening()) ++phase;  // gone before it could be seen
                    return false;
                }
                openingSeen = p.Opening();
                waitShown = true;
                Pump();
                std::system(
                    ("import -window root '" + (artifacts / "preview-opening.png").string() + "'")
                        .c_str());
                before = p.GetSize();
                Click(&p, CDlgPreview::IDC_MAXIMIZE);
                after = p.GetSize();
                stillOpening = p.Opening();
                ++phase;
                return false;
            case 1:  // the opening gives up and says so
                if (p.Opening()) return false;
                opened = std::chrono::steady_clock::now() - start;
                started = p.ViewStarted();
                notice = NoticeText(p);
                Pump();
                SaveScreenRegion(p.GetScreenRect(),
                                 (artifacts / "preview-no-answer-En.png").string());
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
    EXPECT_EQ(notice, "The live view could not be opened. The device did not answer.");
    EXPECT_LT(opened, std::chrono::seconds(5 + 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(opened).count() << " ms";
    EXPECT_FALSE(dlg->Cover()->IsShown());
}

// The simulator's count of live streams that ended, from its web server.
int EndedStreams(const std::string& ip, unsigned short port) {
    CZanSocketTCP s;
    if (s.OpenEx(ip.c_str(), port, 2000) != 0) return -1;
    const std::string req = "GET /streams HTTP/1.0\r\n\r\n";
    s.Send(req.data(), static_cast<int>(req.size()), 2000);
    std::string answer;
    char buf[512];
    for (int n; (n = s.Recv(buf, sizeof buf, 2000)) > 0;) answer.append(buf, n);
    const size_t at = answer.find("ended=");
    return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 6);
}

// The toolkit's own function of that name, looked up in the loaded toolkit
// (its headers are no part of the build); null when there is none.
template <typename F>
F ToolkitCall(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Where a pop-up menu shows on the screen; empty while it is not shown.
wxRect ShownMenuRect(wxMenu& menu) {
    const auto visible = ToolkitCall<int (*)(GtkWidget*)>("gtk_widget_get_visible");
    const auto toplevel = ToolkitCall<GtkWidget* (*)(GtkWidget*)>("gtk_widget_get_toplevel");
    const auto window = ToolkitCall<void* (*)(GtkWidget*)>("gtk_widget_get_window");
    const auto origin = ToolkitCall<int (*)(void*, int*, int*)>("gdk_window_get_origin");
    const auto width = ToolkitCall<int (*)(void*)>("gdk_window_get_width");
    const auto height = ToolkitCall<int (*)(void*)>("gdk_window_get_height");
    if (!visible || !toplevel || !window || !origin || !width || !height) return {};
    GtkWidget* top = toplevel(menu.m_menu);
    void* gdk = top != nullptr && visible(menu.m_menu) ? window(top) : nullptr;
    if (gdk == nullptr) return {};
    int x = 0, y = 0;
    origin(gdk, &x, &y);
    return wxRect(x, y, width(gdk), height(gdk));
}

// The labels of a shown menu as the extents of its bands of dark pixels
// (its entries' text, and a submenu's arrow), top to bottom; a gap of a few
// rows (between a letter and its dots) stays inside a band.
std::vector<std::pair<int, int>> MenuTextBands(const wxRect& r) {
    const std::vector<unsigned char> rgb = ScreenRegion(r);
    std::vector<std::pair<int, int>> bands;
    int inBand = 0;  // rows a band may still go on without dark pixels
    for (int y = 2; y < r.height - 2; ++y) {
        int lo = -1, hi = -1;
        for (int x = 2; x < r.width - 2; ++x) {
            const size_t at = (static_cast<size_t>(y) * r.width + x) * 3;
            if (at + 2 >= rgb.size()) break;
            if (rgb[at] + rgb[at + 1] + rgb[at + 2] < 3 * 110) {
                if (lo < 0) lo = x;
                hi = x;
            }
        }
        if (lo < 0) {
            if (inBand > 0) --inBand;
            continue;
        }
        if (inBand == 0) bands.push_back({lo, hi});
        bands.back().first = std::min(bands.back().first, lo);
        bands.back().second = std::max(bands.back().second, hi);
        inBand = 4;
    }
    return bands;
}

// The row menu and its Live View submenu, shown: in English each label
// starts at the left, in Arabic and Persian at the right, as a
// right-to-left menu of the toolkit lays them out (the short ones too).
// Kept as artifacts.
TEST_F(MainWindow, RowMenuLabelsStandAtTheLanguagesStart) {
    zantest::CDevsimProcess sim;
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:52:00:00:00:0A\nip=" +
                              sim.Block().Ip(1) + "\ncaps=9\nhttp_port=8090\n"));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    const auto selectItem =
        ToolkitCall<void (*)(GtkWidget*, GtkWidget*)>("gtk_menu_shell_select_item");
    const auto deactivate = ToolkitCall<void (*)(GtkWidget*)>("gtk_menu_shell_deactivate");
    ASSERT_TRUE(selectItem && deactivate);
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    const struct {
        const char* code;
        bool rtl;
    } cases[] = {{"En", false}, {"Ar", true}, {"Fa", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(SendLanguage(c.code));
        Pump();
        // The menu the page opens, as it opens.
        wxMenu* menu = nullptr;
        wxMenuItem* live = nullptr;
        const auto opened = [&](wxMenuEvent& e) {
            if (menu == nullptr && e.GetMenu() != nullptr && e.GetMenu()->GetParent() == nullptr)
                menu = e.GetMenu();
            e.Skip();
        };
        page->Bind(wxEVT_MENU_OPEN, opened);
        std::vector<std::pair<int, int>> bands[2];
        wxRect rects[2];
        int phase = 0, ticks = 0;
        // One look at a time, the next a while after the last has ended: the
        // toolkit draws the menu in between.
        const auto look = [&] {
            if (menu == nullptr) return;
            if (++ticks > 100) phase = 2;  // bounded
            if (phase < 2) {
                if (live == nullptr)
                    for (wxMenuItem* item : menu->GetMenuItems())
                        if (item->GetSubMenu() != nullptr) live = item;
                if (live == nullptr) {
                    ADD_FAILURE() << "no Live View submenu";
                    phase = 2;
                    return;
                }
                wxMenu& shown = phase == 0 ? *menu : *live->GetSubMenu();
                const wxRect r = ShownMenuRect(shown);
                if (r.IsEmpty()) return;
                // Drawn: as many bands of text as the menu has entries.
                const std::vector<std::pair<int, int>> seen = MenuTextBands(r);
                if (seen.size() != shown.GetMenuItemCount()) return;
                bands[phase] = seen;
                rects[phase] = r;
                SaveScreenRegion(wxRect(r).Inflate(2),
                                 (artifacts / ("row-menu-" + std::string(c.code) +
                                               (phase == 0 ? "" : "-live") + ".png"))
                                     .string());
                if (phase == 0) selectItem(menu->m_menu, live->GetMenuItem());
                ++phase;
                return;
            }
            deactivate(menu->m_menu);
            phase = 3;
        };
        wxTimer timer;
        timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            look();
            if (phase != 3) timer.StartOnce(100);
        });
        timer.StartOnce(100);
        // A right click on the device's address.
        wxRect row;
        ASSERT_TRUE(list->GetItemRect(0, row));
        const wxRect column = list->GetColumnRect(COL_IP);
        wxUIActionSimulator mouse;
        mouse.MouseMove(list->ClientToScreen(wxPoint(column.x + column.width / 2, row.y + 4)));
        Pump();
        mouse.MouseClick(wxMOUSE_BTN_RIGHT);
        Pump([&] { return phase == 3; });
        timer.Stop();
        page->Unbind(wxEVT_MENU_OPEN, opened);
        EXPECT_EQ(phase, 3) << "the row menu did not open";
        for (int m = 0; m < 2; ++m) {
            SCOPED_TRACE(m == 0 ? "row menu" : "Live View submenu");
            ASSERT_GE(bands[m].size(), 2u) << "the menu did not show";
            // Each label's start, in the language's direction, where every
            // other one starts; their ends differ (Live View's arrow sits at
            // the other end).
            int startLo = INT_MAX, startHi = INT_MIN;
            for (const auto& [lo, hi] : bands[m]) {
                const int start = c.rtl ? hi : lo;
                startLo = std::min(startLo, start);
                startHi = std::max(startHi, start);
            }
            EXPECT_LE(startHi - startLo, 4) << "labels start from " << startLo << " to " << startHi
                                            << " in a menu " << rects[m].width << " wide";
        }
    }
    ASSERT_TRUE(SendLanguage("En"));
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
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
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
    page->SetSavePathAsker([&](const std::string& name) {
        proposed = name;
        return file;
    });
    page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
    EXPECT_EQ(proposed.rfind("V4.0.1.", 0), 0u) << proposed;
    EXPECT_EQ(proposed.size(), std::string("V4.0.1.").size() + 14);
    EXPECT_EQ(messages(), std::vector<wxString>{"The operation succeeded."});
    EXPECT_NE(ReadFile(file).find("mac=02:52:00:00:00:01"), std::string::npos);
    // A name typed without extension: the overwrite question is about the
    // file the export would write; refused, that file stays as it was.
    g_boxes.clear();
    zantest::WriteFile(file, "kept");
    page->SetSavePathAsker([&](const std::string&) { return dir / "export"; });
    page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
    EXPECT_EQ(messages(),
              std::vector<wxString>{"A file named \"export.coi\" already exists. Do you want to "
                                    "replace it?"});
    EXPECT_EQ(ReadFile(file), "kept");
    struct stat st {};
    EXPECT_NE(0, stat((dir / "export").c_str(), &st));

    // Model name: an illegal name keeps the dialog open, then a good one.
    g_boxes.clear();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    wxString shownModel;
    int step = 0;
    PollModal<CDlgModifyModel>([&](CDlgModifyModel& d) {
        auto* edit = dynamic_cast<wxTextCtrl*>(d.FindWindow(CDlgModifyModel::IDC_NEW_MODEL));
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
        bool coverShown = false, resized = id == IDM_PREVIEW_SUB;
        auto firstAt = std::make_shared<std::chrono::steady_clock::time_point>();
        int phase = 0;
        PollModal<CDlgPreview>([&](CDlgPreview& p) {
            CPreviewVideo* video = p.Video();
            const wxRect area = video->GetScreenRect();
            switch (phase) {
                case 0:  // pictures arrive
                    if (video->FramesDrawn() < 3) return false;
                    title = dynamic_cast<wxStaticText*>(p.FindWindow(CDlgPreview::IDC_TITLE))
                                ->GetLabel();
                    coverShown = dlg->Cover()->Covering();
                    first = ScreenRegion(area);
                    *firstAt = std::chrono::steady_clock::now();
                    ++phase;
                    return false;
                case 1:  // a second later the picture has moved on
                    if (std::chrono::steady_clock::now() - *firstAt < std::chrono::seconds(1))
                        return false;
                    second = ScreenRegion(area);
                    if (id == IDM_PREVIEW_MAIN) p.ToggleMaximize();
                    ++phase;
                    return false;
                case 2:  // the pictures follow the new size
                    if (id == IDM_PREVIEW_MAIN) {
                        const wxSize size = video->GetClientSize();
                        if (video->LastFrameSize() != size) return false;
                        resized = size.x > MAIN_WIDTH;
                    }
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
        EXPECT_FALSE(dlg->Cover()->Covering());
        ASSERT_FALSE(first.empty());
        ASSERT_EQ(first.size(), second.size());
        EXPECT_NE(first, second) << "the video moves";
        bool uniform = true;
        for (size_t i = 3; i < first.size() && uniform; i += 3)
            uniform = std::memcmp(&first[i], &first[0], 3) == 0;
        EXPECT_FALSE(uniform);
        EXPECT_TRUE(resized);
        int ended = endedBefore;
        for (int i = 0; i < 100 && ended == endedBefore; ++i) {
            Pump();
            ended = EndedStreams(ip, 8081);
        }
        EXPECT_EQ(ended, endedBefore + 1) << "the device saw the stream end";
    }

    // The live view as a person sees it, in three languages.
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const std::u16string code : {u"En", u"Ru", u"Ar"}) {
        ASSERT_TRUE(SendLanguage(Tool::ToUtf8(code)));
        Pump();
        const std::string shot = "live-" + Tool::ToUtf8(code) + ".png";
        bool saved = false;
        PollModal<CDlgPreview>([&](CDlgPreview& p) {
            if (p.Video()->FramesDrawn() < 3) return false;
            Pump();
            saved = SaveScreenRegion(p.GetScreenRect(), (artifacts / shot).string());
            p.Close();
            return true;
        });
        page->RunMenuCommand(0, COL_IP, IDM_PREVIEW_SUB);
        EXPECT_TRUE(saved) << shot;
    }
}

// A logged-in device that is down: Export shows no login box, says the
// device is unreachable (as for one not logged in) and keeps the login, which the list goes on
// showing; once the device is back the export works on that same login.
// The message over the window in English, Russian and Arabic is kept as
// artifacts.
TEST_F(MainWindow, ExportOfADeviceThatIsDownAsksNothingAndKeepsTheLogin) {
    zantest::CDevsimProcess sim;
    const std::string mac = "02:53:00:00:00:01";
    const std::string fleet =
        "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n[device]\nmac=" + mac +
        "\nip=" + sim.Block().Ip(1) + "\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");
    const DeviceRecord& rec = dlg->Search().Devices().at(mac);
    const long handle = rec.m_hLogin;
    const std::string file = dir / "export.coi";
    int saveAsked = 0;
    page->SetSavePathAsker([&](const std::string&) {
        ++saveAsked;
        return file;
    });
    // Any login box that opens is counted and cancelled, so a fault shows
    // as a count, not as a test that waits for a password.
    int loginBoxes = 0;
    wxTimer watch;
    watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (auto* box = FindModal<CDlgLoginLocal>()) {
            ++loginBoxes;
            box->EndModal(IDCANCEL);
        }
    });
    watch.Start(20);

    sim.Stop();
    g_boxes.clear();
    page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
    EXPECT_EQ(loginBoxes, 0);
    EXPECT_EQ(BoxTexts(), std::vector<wxString>{"Device unreachable or connection lost."})
        << "as for a device not logged in";
    EXPECT_EQ(saveAsked, 0);
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in") << "the login is kept";
    EXPECT_EQ(rec.m_bLoggedIn, 1);
    EXPECT_EQ(rec.m_hLogin, handle);

    // The message as a person sees it over the window, in three languages.
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const std::u16string code : {u"En", u"Ru", u"Ar"}) {
        ASSERT_TRUE(SendLanguage(Tool::ToUtf8(code)));
        Pump();
        g_boxes.clear();
        unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
        bool saved = false;
        const std::string shot = "export-device-down-" + Tool::ToUtf8(code) + ".png";
        PollModal<CDlgTip>([&](CDlgTip& tip) {
            Pump();
            saved = SaveScreenRegion(dlg->GetScreenRect(), (artifacts / shot).string());
            tip.EndModal(IDOK);
            return true;
        });
        page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
        EXPECT_TRUE(saved) << shot;
        EXPECT_EQ(BoxTexts(),
                  std::vector<wxString>{ToWx(CLanguage::GetText("info.login_con_lost"))});
        EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), ToWx(CLanguage::GetText("tx.Logined")));
    }
    ASSERT_TRUE(SendLanguage("En"));
    Pump();
    EXPECT_EQ(loginBoxes, 0);

    // Back again: the same login exports.
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    g_boxes.clear();
    page->RunMenuCommand(0, COL_IP, IDM_EXPORT);
    watch.Stop();
    EXPECT_EQ(loginBoxes, 0);
    EXPECT_EQ(saveAsked, 1);
    EXPECT_EQ(BoxTexts(), std::vector<wxString>{"The operation succeeded."});
    EXPECT_NE(ReadFile(file).find("mac=" + mac), std::string::npos);
    EXPECT_EQ(rec.m_hLogin, handle);
}

// A search may replace the device map while the login dialog is open: the
// login then goes no further than the dialog (no device login on a record
// the map no longer holds), hands out no record and says the list changed.
TEST_F(MainWindow, DeviceListLoginOutlivedByItsRecordLogsNothingIn) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    auto& devices = dlg->Search().Devices();
    DeviceRecord rec;
    rec.m_strMac = "02:00:00:00:00:02";
    rec.m_strIp = "10.0.0.2";
    devices.emplace(rec.m_strMac, rec);
    page->OnShowAll();
    ASSERT_EQ(page->List()->GetItemCount(), 1);

    // The refill while the dialog is open: a new record for the same MAC (the
    // old one is kept aside, so the two never share an address).
    CDeviceSearch::DeviceMap::node_type old;
    struct RefillingAsker : ILoginAsker {
        std::function<void()> during;
        bool Ask(const tag_LoginRequest&, std::string& user, std::string& password) override {
            during();
            user = "admin";
            password = "pw";
            return true;
        }
    } asker;
    asker.during = [&] {
        // As a search does it: the pages let go of their rows, then the map
        // is replaced.
        CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_SEARCH_START, 0, 0);
        old = devices.extract(rec.m_strMac);
        devices.emplace(rec.m_strMac, rec);
    };
    int logins = 0;
    LoginSdk sdk;
    sdk.login = [&](const char*, int, const char*, const char*, int*) {
        ++logins;
        return 9L;
    };
    page->SetLoginAsker(&asker);
    page->SetLoginSdk(sdk);
    DeviceRecord* got = &rec;
    unsigned error = 0;
    EXPECT_EQ(page->LoginSelected(0, &got, &error), LOGIN_OUTDATED);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(devices.at(rec.m_strMac).m_bLoggedIn, 0);
    EXPECT_EQ(old.mapped().m_bLoggedIn, 0);
    page->SetLoginAsker(nullptr);
    page->SetLoginSdk(LoginSdk::Real());
}

// The login box's password typed as a person does: focus in the field,
// the keys through the X server, then Enter. Gives false while the keys are
// still on their way (call again).
bool TypePasswordAndEnter(CDlgLoginLocal& login, const wxString& password, int& step) {
    auto* edit = dynamic_cast<wxTextCtrl*>(login.FindWindow(CDlgLoginLocal::IDC_PASSWORD));
    wxUIActionSimulator ui;
    switch (step) {
        case 0:
            login.Raise();
            edit->SetFocus();
            ++step;
            return false;
        case 1:
            if (!edit->HasFocus()) return false;
            ui.Text(password.utf8_str());
            ++step;
            return false;
        default:
            if (edit->GetValue() != password) return false;
            // Boxes that follow close themselves again.
            setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
            ui.Char(WXK_RETURN);
            return true;
    }
}

// Ends a login box still open after a while (a key that never came), so a
// fault fails the test instead of hanging it.
class CLoginBoxGuard {
public:
    CLoginBoxGuard() {
        m_timer.Bind(wxEVT_TIMER, [](wxTimerEvent&) {
            if (auto* box = FindModal<CDlgLoginLocal>()) {
                ADD_FAILURE() << "the login box was still open";
                box->EndModal(IDCANCEL);
            }
        });
        m_timer.Start(30000);
    }

private:
    wxTimer m_timer;
};

// The periodic search comes due (its timer made short: it ticks every 20 ms
// here) while the login box is open, by a double click on the login state
// as by the row menu: the typed password logs the device in, the row shows
// it and no search follows at once to log it out again; the next tick
// searches as usual.
TEST_F(MainWindow, EveryWayIntoALoginBoxHoldsOffThePeriodicSearch) {
    zantest::CDevsimProcess sim;
    std::string fleet = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n";
    for (unsigned n = 1; n <= 2; ++n) {
        fleet += "[device]\nmac=02:5A:00:00:00:0" + std::to_string(n) +
                 "\nip=" + sim.Block().Ip(n) + "\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    sim.ExportDiscovery();
    manualSearchTimer = true;
    CMyColorListCtrlEx* list = OpenOnDevices(2);
    ASSERT_EQ(list->GetItemCount(), 2);
    ASSERT_GT(searchTimerMs, 0) << "the periodic search is on";
    CDlgDevInfo* page = dlg->DevInfo();
    dlg->Search().SetSearchWaitMs(1000);

    const struct {
        const char* way;
        std::function<void(long row)> login;
    } ways[] = {
        {"double click", [&](long row) { page->OnListDoubleClick(row, COL_LOGIN_STATE); }},
        {"row menu", [&](long row) { page->RunMenuCommand(row, COL_IP, IDM_LOGIN); }},
    };
    long row = 0;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        ASSERT_EQ(list->GetItemText(row, COL_LOGIN_STATE), "Not logged in");
        g_boxes.clear();
        unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
        CLoginBoxGuard guard;
        int ticks = 0, typing = 0;
        bool searchedMeanwhile = false;
        PollModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
            if (ticks < 5) {
                dlg->Search().OnTimer();
                ++ticks;
                searchedMeanwhile = searchedMeanwhile || dlg->IsSearching();
                return false;
            }
            return TypePasswordAndEnter(login, "Test-1234", typing);
        });
        way.login(row);
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
        EXPECT_FALSE(searchedMeanwhile);
        Pump();
        EXPECT_EQ(list->GetItemText(row, COL_LOGIN_STATE), "Logged in");
        EXPECT_FALSE(dlg->IsSearching()) << "the periodic search waits for its next tick";
        EXPECT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(BoxCaptions(), std::vector<wxString>{"Login"}) << "the login box alone";

        // The next tick searches (and the search logs every device out).
        dlg->Search().OnTimer();
        bool cleared = false;
        PumpLong([&] {
            cleared = cleared || list->GetItemCount() == 0;
            return cleared && !dlg->IsSearching() && list->GetItemCount() == 2;
        });
        EXPECT_TRUE(cleared) << "the hold ended with the login";
        ASSERT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetItemText(row, COL_LOGIN_STATE), "Not logged in");
        ++row;
    }
}

// A search already on its way when the login box opened (its start queued
// before the double click) refills the list while the box is open: the
// typed password goes nowhere and the page says to log in again, in the
// language in use. The message over the window in English, Russian and
// Arabic is kept as artifacts.
TEST_F(MainWindow, LoginOutlivedByASearchSaysToLogInAgain) {
    zantest::CDevsimProcess sim;
    const std::string mac = "02:5B:00:00:00:01";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=" +
                              mac + "\nip=" + sim.Block().Ip(1) + "\n"));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    dlg->Search().SetSearchWaitMs(1000);
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);

    for (const char* code : {"En", "Ru", "Ar"}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SendLanguage(code));
        Pump();
        g_boxes.clear();
        unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
        int step = 0;
        PollModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
            switch (step) {
                case 0:
                    CMessageBus::Instance().Post(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
                    ++step;
                    return false;
                case 1:  // the search has begun: the list is empty
                    if (list->GetItemCount() == 0) ++step;
                    return false;
                case 2:  // and refilled it
                    if (dlg->IsSearching() || list->GetItemCount() != 1) return false;
                    // The box that follows stays up until it is looked at.
                    dynamic_cast<wxTextCtrl*>(login.FindWindow(CDlgLoginLocal::IDC_PASSWORD))
                        ->ChangeValue("Test-1234");
                    Click(&login, IDOK);
                    return true;
            }
            return true;
        });
        bool saved = false;
        const std::string shot = std::string("login-list-changed-") + code + ".png";
        PollModal<CDlgTip>([&](CDlgTip& tip) {
            Pump();
            saved = SaveScreenRegion(dlg->GetScreenRect(), (artifacts / shot).string());
            tip.EndModal(IDOK);
            return true;
        });
        page->OnListDoubleClick(0, COL_LOGIN_STATE);
        setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
        EXPECT_EQ(step, 2) << "the list was refilled while the box was open";
        // The login box (its text the device's IP), then the message.
        EXPECT_EQ(BoxTexts(),
                  (std::vector<wxString>{wxString::FromUTF8(sim.Block().Ip(1)),
                                         ToWx(CLanguage::GetText("info.login_list_changed"))}));
        EXPECT_TRUE(saved) << shot;
        EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), ToWx(CLanguage::GetText("tx.unLogin")));
        EXPECT_EQ(dlg->Search().Devices().at(mac).m_bLoggedIn, 0) << "nothing was logged in";
    }
    ASSERT_TRUE(SendLanguage("En"));
    Pump();
}

// A batch reboot over a device logged in and away, one not logged in and
// away, and one not logged in and there: the password box comes once, the
// right password is typed, and each device says what happened: the two
// away say the same, logged in before or not (none says "Login failed"),
// the third reboots. The page in English, Russian and Arabic is kept as
// artifacts.
TEST_F(MainWindow, BatchSaysItCannotConnectToADeviceNotLoggedIn) {
    zantest::CDevsimProcess sim;
    const auto fleet = [&](bool away) {
        std::string f = "[defaults]\naccount=admin:Test-1234\nscrypt_log_n=10\nreboot_ms=50\n";
        for (unsigned n = 1; n <= 3; ++n) {
            f += "[device]\nmac=02:5C:00:00:00:0" + std::to_string(n) +
                 "\nip=" + sim.Block().Ip(n) + "\n" + (away && n <= 2 ? "offline=1\n" : "");
        }
        return f;
    };
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet(false)));
    sim.ExportDiscovery();
    CMyColorListCtrlEx* list = OpenOnDevices(3);
    ASSERT_EQ(list->GetItemCount(), 3);
    CDlgDevInfo* page = dlg->DevInfo();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    WhenModal<CDlgLoginLocal>([](CDlgLoginLocal& login) { TypeAndConfirm(login, "Test-1234"); });
    page->OnListDoubleClick(0, COL_LOGIN_STATE);
    ASSERT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "Logged in");
    sim.Stop();
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet(true)));

    Click(dlg->Menu()->Entry(IDC_MENU_BATCH));
    CDlgOperate* operate = dlg->OperatePage();
    Pump([&] { return operate->IsShownOnScreen(); });
    CMyTreeCtrl* tree = operate->Tree();
    const wxTreeItemId root = tree->GetRootItem();
    ASSERT_EQ(tree->GetChildrenCount(root, false), 3u);
    wxTreeEvent tick(wxEVT_TREE_STATE_IMAGE_CLICK, tree, root);
    tree->GetEventHandler()->ProcessEvent(tick);
    ASSERT_EQ(operate->Model().Tree().CheckedCount(), 3);

    g_boxes.clear();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");
    int prompts = 0;
    PollModal<CDlgLoginLocal>([&](CDlgLoginLocal& login) {
        ++prompts;
        TypeAndConfirm(login, "Test-1234");
        return true;
    });
    ASSERT_EQ(operate->Model().Start(BATCH_REBOOT, {}), COperateModel::START_OK);
    PumpLong([&] { return !operate->IsOperating(); });
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    ASSERT_FALSE(operate->IsOperating());
    EXPECT_EQ(prompts, 1);
    const auto items = [&] {
        std::vector<wxString> out;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId id = tree->GetFirstChild(root, cookie); id.IsOk();
             id = tree->GetNextChild(root, cookie))
            out.push_back(tree->GetItemText(id));
        return out;
    };
    const auto ip = [&](unsigned n) { return wxString::FromUTF8(sim.Block().Ip(n)); };
    EXPECT_EQ(items(), (std::vector<wxString>{ip(1) + "  Device unreachable or connection lost.",
                                              ip(2) + "  Device unreachable or connection lost.",
                                              ip(3) + "  Succeeded"}));

    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const char* code : {"En", "Ru", "Ar"}) {
        ASSERT_TRUE(SendLanguage(code));
        Pump();
        const std::vector<wxString> shown = items();
        ASSERT_EQ(shown.size(), 3u);
        EXPECT_TRUE(shown[0].EndsWith(ToWx(CLanguage::GetText("info.login_con_lost"))))
            << code << ": " << shown[0];
        EXPECT_TRUE(shown[1].EndsWith(ToWx(CLanguage::GetText("info.login_con_lost"))))
            << code << ": " << shown[1];
        tree->Refresh();
        tree->Update();
        Pump();
        const std::string shot = std::string("batch-cannot-connect-") + code + ".png";
        EXPECT_TRUE(SaveScreenRegion(dlg->GetScreenRect(), (artifacts / shot).string())) << shot;
    }
    ASSERT_TRUE(SendLanguage("En"));
    Pump();
    Click(dlg->Menu()->Entry(IDC_MENU_DEVICES));
}

// The search button, the periodic refresh, the web page and the column mask.
// Column widths: whole values at the default size, the room of a maximised
// window shared by the columns, and a width the user dragged kept through a
// change of the shown columns.
TEST_F(MainWindow, DeviceListColumnsShowWholeValuesShareRoomAndKeepDraggedWidths) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    DeviceRecord rec;
    rec.m_strMac = "DD:DD:DD:DD:DD:DD";
    rec.m_strIp = "255.255.255.255";
    rec.m_strCloud = "ABCDEF0123456789";
    rec.m_strDevTime = rec.m_strStartTime = rec.m_strReleaseTime = "2026-12-31 23:59:59";
    dlg->Search().Devices().emplace(rec.m_strMac, rec);
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 1);
    constexpr uint32_t ALL = 0x3FFF;
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, ALL, 0);
    // Cells keep 4 pixels each side.
    const auto whole = [&](int c) {
        return list->GetTextExtent(list->GetItemText(0, c)).x + 8 <= list->GetColumnWidth(c);
    };
    for (int c : {COL_IP, COL_MAC, COL_CLOUD, COL_DEV_TIME, COL_DEV_START_TIME, COL_RELEASE_TIME})
        EXPECT_TRUE(whole(c)) << "column " << c << " at " << list->GetColumnWidth(c);

    const auto widths = [&] {
        std::vector<int> w;
        for (int c = 0; c < LIST_COLUMN_COUNT; ++c) w.push_back(list->GetColumnWidth(c));
        return w;
    };
    const auto total = [](const std::vector<int>& w) {
        return std::accumulate(w.begin(), w.end(), 0);
    };
    // The shipped columns fill the list at the window's own size (or need
    // more); maximised, they share the room exactly.
    const uint32_t shipped = dlg->Config().m_nColumnMask;
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, shipped, 0);
    const std::vector<int> normal = widths();
    const int scrollBar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list);
    EXPECT_GE(total(normal), list->GetClientSize().x - scrollBar);
    dlg->ToggleMaximize();
    Pump([&] { return dlg->IsMaximizedBand(); });
    Pump();
    const std::vector<int> maximised = widths();
    ASSERT_GT(list->GetClientSize().x, MAIN_WIDTH);
    EXPECT_EQ(total(maximised), list->GetClientSize().x - scrollBar);
    int grown = 0;
    for (int c = 1; c < LIST_COLUMN_COUNT; ++c) {
        if (normal[c] == 0) continue;
        EXPECT_GE(maximised[c], normal[c]) << "column " << c;
        grown += maximised[c] > normal[c];
    }
    EXPECT_GT(grown, 3) << "the room is shared, not given to one column";
    dlg->ToggleMaximize();
    Pump([&] { return !dlg->IsMaximizedBand(); });
    Pump();
    EXPECT_EQ(widths(), normal);

    // The user drags the MAC column's divider 37 pixels to the right.
    wxWindow* header = list->GetChildren().front();
    const int divider = normal[COL_NO] + normal[COL_IP] + normal[COL_MAC] - 1;
    const auto mouse = [header](wxEventType type, int x, bool down) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(x, LIST_HEADER_HEIGHT / 2));
        e.SetLeftDown(down);
        e.SetEventObject(header);
        header->GetEventHandler()->ProcessEvent(e);
    };
    mouse(wxEVT_LEFT_DOWN, divider, true);
    mouse(wxEVT_MOTION, divider + 37, true);
    mouse(wxEVT_LEFT_UP, divider + 37, false);
    const int dragged = list->GetColumnWidth(COL_MAC);
    EXPECT_EQ(dragged, normal[COL_MAC] + 37);
    // Another set of columns keeps it; so does a new language.
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, ALL, 0);
    EXPECT_EQ(list->GetColumnWidth(COL_MAC), dragged);
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, shipped, 0);
    EXPECT_EQ(list->GetColumnWidth(COL_MAC), dragged);
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, 0, 0);
    Pump();
    EXPECT_EQ(list->GetColumnWidth(COL_MAC), dragged);
}

TEST_F(MainWindow, DeviceListRefreshWebPageAndColumns) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    // Devices as a search would leave them in the map.
    const auto addDevices = [this] {
        for (const char* ip : {"10.0.0.2", "10.0.0.10"}) {
            DeviceRecord rec;
            rec.m_strMac = ip[7] == '2' ? "02:00:00:00:00:02" : "02:00:00:00:00:10";
            rec.m_strIp = ip;
            rec.m_nHttpPort = 8080;
            dlg->Search().Devices().emplace(rec.m_strMac, rec);
        }
    };
    addDevices();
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
    page->OnFind();
    ASSERT_EQ(list->GetItemCount(), 1);
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 2);
    // The whole list shows: the filter's text is gone from the box.
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(page->FindWindow(CDlgDevInfo::IDC_FIND_EDIT))->GetValue(),
              "");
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
        EXPECT_GE(list->GetColumnWidth(COL_IP), 100);
        EXPECT_EQ(list->GetColumnWidth(COL_VERSION) >= 180, (shipped >> COL_VERSION & 1) != 0);
        EXPECT_EQ(list->GetColumnWidth(COL_VERSION) == 0, (shipped >> COL_VERSION & 1) == 0);
    }
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x2007 | 0x400, 0);
    EXPECT_GE(list->GetColumnWidth(COL_NO), 40);
    EXPECT_EQ(list->GetColumnWidth(COL_VERSION), 0);
    EXPECT_GE(list->GetColumnWidth(COL_DEV_TIME), 105);
    // And a language change renames the headers.
    WriteFile(dir / "Config File/Lang/Ge.lang", "[String]\nck.IP=IP-Adresse\n");
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, 8, 0);
    Pump([&] { return CLanguage::GetText("ck.IP") == u"IP-Adresse"; });
    Pump();
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), "tx.unLogin");
}
// A device's texts draw on one line, in their own order and none blank: a
// direction override, a newline and malformed bytes show as safe text, while
// the record and a copy of the cell keep what the device sent.
TEST_F(MainWindow, DeviceListShowsHostileDeviceTextsSafely) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    DeviceRecord rec;
    rec.m_strMac = "02:00:00:00:00:67";
    rec.m_strIp = "10.0.0.67";
    rec.m_strType = "IPC\nNVR";
    rec.m_strModel = "ABC\u202eDEF";
    rec.m_strVersion = "V4.\xff.2 Build";
    rec.m_strCloud = "CLOUD\t67";
    dlg->Search().Devices().emplace(rec.m_strMac, rec);
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 1);
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x3FFF, 0);
    Pump();
    const struct {
        int column;
        const char* shown;
    } cases[] = {
        {COL_TYPE, "IPC\u240aNVR"},
        {COL_MODEL, "ABCDEF"},
        {COL_VERSION, "V4.\ufffd.2 Build"},
        {COL_CLOUD, "CLOUD\u240967"},
    };
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const auto& c : cases) {
        EXPECT_EQ(list->GetItemText(0, c.column).utf8_string(), c.shown) << "column " << c.column;
        // The cell draws its text (a blank one shows only the row's grey).
        list->ScrollToColumn(c.column);
        Pump();
        wxRect row;
        ASSERT_TRUE(list->GetItemRect(0, row));
        const wxRect col = list->GetColumnRect(c.column);
        const wxRect cell(list->ClientToScreen(wxPoint(col.x + 2, row.y + 2)),
                          wxSize(col.width - 4, row.height - 4));
        Pump([&] { return MarkedPixels(ScreenRegion(cell)) > 20; });
        EXPECT_GT(MarkedPixels(ScreenRegion(cell)), 20) << "column " << c.column;
        if (c.column == COL_MODEL)
            SaveScreenRegion(wxRect(list->GetScreenPosition(),
                                    wxSize(list->GetClientSize().x, 3 * LIST_ROW_HEIGHT)),
                             (artifacts / "devlist-device-texts.png").string());
    }
    EXPECT_EQ(dlg->Search().Devices().at(rec.m_strMac).m_strModel, "ABC\u202eDEF");
    page->CopyCell(0, COL_MODEL);
    ASSERT_TRUE(wxTheClipboard->Open());
    wxTextDataObject text;
    EXPECT_TRUE(wxTheClipboard->GetData(text));
    wxTheClipboard->Close();
    EXPECT_EQ(text.GetText().utf8_string(), "ABC\u202eDEF");
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED,
                                 dlg->Config().m_nColumnMask, 0);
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

    DeviceRecord row = zantest::NetworkRecord({.mac = "02:AA:00:00:00:01",
                                               .ip = net + ".1",
                                               .gateway = net + ".254",
                                               .mask = "255.255.255.0",
                                               .dns1 = "127.0.0.53",
                                               .dns2 = "127.0.0.54",
                                               .dhcp = NET_DHCP_ON});
    row.m_nCaps = DEVCAP_LAN_V3 | DEVCAP_MODEL_NAME;
    row.m_hLogin = 5;
    row.m_bLoggedIn = 1;

    const auto type = [](CIpAddressCtrl* field, const std::string& text) {
        unsigned part[4] = {};
        ASSERT_EQ(4, sscanf(text.c_str(), "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]));
        for (int i = 0; i < 4; ++i) field->Part(i)->SetValue(std::to_string(part[i]));
    };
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
    const auto afterChange = [&](DeviceRecord& rec) {
        after.push_back(rec.m_strIp);
        AfterNetworkChangeRecord(rec, dlg->Search(), CMessageBus::Instance());
    };

    // Closed with Escape: nothing changes, nothing is shown.
    bool coverSeen = false;
    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
        coverSeen = dlg->Cover()->Covering();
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
        // The box shows its state: the ticked picture differs from the clear.
        const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
        std::filesystem::create_directories(artifacts);
        Pump();
        SaveScreenRegion(d.GetScreenRect(), artifacts / "network-dhcp-on.png");
        const std::vector<unsigned char> ticked = ScreenRegion(dhcp->GetScreenRect());
        click(dhcp);
        Pump([&] { return ScreenRegion(dhcp->GetScreenRect()) != ticked; });
        const std::vector<unsigned char> clear = ScreenRegion(dhcp->GetScreenRect());
        EXPECT_GE(MarkedPixels(ticked), MarkedPixels(clear) + 100) << "the tick does not show";
        SaveScreenRegion(d.GetScreenRect(), artifacts / "network-dhcp-off.png");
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
    EXPECT_EQ(net + ".1", row.m_strGateway);
    EXPECT_EQ(NET_DHCP_OFF, row.m_nDhcp);
    EXPECT_EQ("", row.m_strPassword);
    EXPECT_EQ(0, row.m_bLoggedIn);
    EXPECT_EQ((std::list<long>{5}), dlg->Search().StaleLogins());
    // The device answers at its new address.
    int err = 0;
    long h = SondelLogin(row.m_strIp.c_str(), 34567, "admin", "Lan-pw1", nullptr, &err, 0, nullptr);
    EXPECT_NE(0, h) << err;
    SondelLogout(h);

    // A device without the V3 packet gets the short form; its DHCP byte
    // does not lock the address.
    g_boxes.clear();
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
    EXPECT_EQ(NET_DHCP_ON, row.m_nDhcp) << "V2 carries no DHCP switch";
    h = 0;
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
    CMyColorListCtrlEx* list = OpenOnDevices(1);
    ASSERT_EQ(list->GetItemCount(), 1);
    CDlgDevInfo* page = dlg->DevInfo();
    std::vector<std::string> renamed;
    CMessageBus::Instance().Register(OSTREL_PAGE_OPERATE, WM_DEVICE_RENAMED,
                                     [&](uintptr_t w, intptr_t) {
                                         renamed.push_back(*reinterpret_cast<std::string*>(w));
                                         return 0;
                                     });
    const std::string newIp = sim.Block().Ip(60);
    bool busy = false;
    WhenModal<CDlgModifyNetworkNew>([&](CDlgModifyNetworkNew& d) {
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
    CMessageBus::Instance().Unregister(OSTREL_PAGE_OPERATE);
    EXPECT_TRUE(busy) << "the window neither searches nor quits meanwhile";
    EXPECT_FALSE(dlg->Busy().Any());
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].text, ToWx(CLanguage::GetText("info.operate_success")));
    EXPECT_EQ(list->GetItemText(0, COL_IP).ToStdString(), newIp);
    EXPECT_EQ(list->GetItemText(0, COL_LOGIN_STATE), ToWx(CLanguage::GetText("tx.unLogin")));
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

// A switch of language opens the list at its reading start (the number
// and address columns whole, where the language begins to read), as a
// fresh start in that language does, wherever it was scrolled before.
TEST_F(MainWindow, DeviceListOpensAtItsReadingStartAfterALanguageSwitch) {
    Open();
    Pump([this] { return search.Count() == 1 && !dlg->IsSearching(); });
    CDlgDevInfo* page = dlg->DevInfo();
    CMyColorListCtrlEx* list = page->List();
    for (int i = 1; i <= 3; ++i) {
        DeviceRecord rec;
        rec.m_strMac = "DD:DD:DD:DD:DD:D" + std::to_string(i);
        rec.m_strIp = "127.0.0." + std::to_string(100 + i);
        rec.m_strVersion = "V5.00.R02.000529F7.10010.140400.0000000";
        rec.m_strDevTime = rec.m_strStartTime = rec.m_strReleaseTime = "2026-12-31 23:59:59";
        dlg->Search().Devices().emplace(rec.m_strMac, rec);
    }
    page->OnShowAll();
    ASSERT_EQ(list->GetItemCount(), 3);
    // Every column: more than the list shows at once.
    CMessageBus::Instance().Send(OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, 0x3FFF, 0);
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    for (const char* code : {"Ru", "Ar", "En", "Ar"}) {
        SCOPED_TRACE(code);
        // The installer looked at the last columns.
        list->ScrollToColumn(COL_LOGIN_STATE);
        ASSERT_GT(list->GetColumnWidth(COL_NO), list->GetColumnRect(COL_IP).x);
        int row = 0;
        while (row < LANGUAGE_COUNT && Tool::ToUtf8(g_languageTable[row].code) != code) ++row;
        ASSERT_LT(row, LANGUAGE_COUNT);
        // Chosen on the settings page, with the list out of sight.
        Click(dlg->Menu()->Entry(IDC_MENU_SETTINGS));
        CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED,
                                     static_cast<uintptr_t>(row), 0);
        Pump();
        Click(dlg->Setting()->FindWindow(CDlgSetting::IDC_CLOSE));
        Click(dlg->Menu()->Entry(IDC_MENU_DEVICES));
        Pump();
        EXPECT_EQ(list->GetColumnRect(COL_IP).x, list->GetColumnWidth(COL_NO));
        EXPECT_EQ(list->GetColumnRect(COL_NO).x, 0);
        list->Refresh();
        list->Update();
        Pump();
        SaveScreenRegion(ShownScreenRect(list),
                         artifacts / ("list-after-switch-" + std::string(code) + ".png"));
    }
}

int main(int argc, char** argv) {
    tag_WindowHost host;
    host.settleRounds = 20;
    return RunWindowTests(argc, argv, host);
}
