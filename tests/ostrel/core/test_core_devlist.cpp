// The device list's decisions without a display: rows and their order,
// sort keys, the filter over shown columns, the column mask, the refresh
// rule, the row menu, the QR and web-page rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batchtree.h"
#include "devicesearch.h"
#include "devlistmodel.h"
#include "devlogin.h"
#include "language.h"
#include "skinlook.h"
#include "sondelproto.h"
#include "textconv.h"
#include "tool.h"
#include "zantest/addressblock.h"

namespace {

DeviceRecord Device(const std::string& mac, const std::string& ip) {
    DeviceRecord r;
    r.m_bFilled = 1;
    r.m_strMac = mac;
    r.m_strIp = ip;
    r.m_nHttpPort = 8000;
    r.m_nTcpPort = 34567;
    r.m_strModel = "IPC";
    r.m_strCloud = "CLOUD-" + mac.substr(mac.size() - 2);
    return r;
}

class DevList : public ::testing::Test {
protected:
    void SetUp() override { CDevListModel::ResetSortStates(); }
    void TearDown() override { CDevListModel::ResetSortStates(); }
    void Add(DeviceRecord r) { map.emplace(r.m_strMac, std::move(r)); }
    std::vector<std::string> Column(int column) const {
        std::vector<std::string> out;
        for (size_t r = 0; r < model.RowCount(); ++r) out.push_back(model.CellText(r, column));
        return out;
    }
    DeviceMap map;
    CDevListModel model;
};

using Texts = std::vector<std::string>;

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(DevList, FillsInMacOrderNumberedFromOneAndClears) {
    Add(Device("02:00:00:00:00:03", "10.0.0.3"));
    Add(Device("02:00:00:00:00:01", "10.0.0.10"));
    Add(Device("02:00:00:00:00:02", "10.0.0.2"));
    model.Fill(map, {});
    EXPECT_EQ(model.Count(), 3);
    EXPECT_EQ(Column(COL_IP), (Texts{"10.0.0.10", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(Column(COL_NO), (Texts{"1", "2", "3"}));
    EXPECT_EQ(Column(COL_LOGIN_STATE)[0], Tool::ToUtf8(CLanguage::GetText("tx.unLogin")));
    model.Clear();
    EXPECT_EQ(model.RowCount(), 0u);
    EXPECT_EQ(model.Count(), 0);
}

TEST_F(DevList, SortsEachColumnByItsKeyAndFlipsOnTheSecondClick) {
    DeviceRecord a = Device("02:00:00:00:00:01", "10.0.0.10");
    a.m_nTcpPort = 9000;
    a.m_nHttpPort = 80;
    a.m_bLoggedIn = 1;
    a.m_strModel = "\xC3\x9C-cam";  // bytes above ASCII sort after letters
    DeviceRecord b = Device("02:00:00:00:00:02", "10.0.0.2");
    b.m_nTcpPort = 10000;
    b.m_nHttpPort = 8080;
    b.m_strModel = "zeta";
    DeviceRecord c = Device("02:00:00:00:00:03", "9.255.0.1");
    c.m_nTcpPort = 200;
    c.m_nHttpPort = 443;
    c.m_strModel = "Alpha";
    for (auto* r : {&a, &b, &c}) Add(*r);
    model.Fill(map, {});
    const struct {
        const char* name;
        int column;
        Texts ascending;  // by IP text, to name the rows
    } cases[] = {
        {"IP as a number", COL_IP, {"9.255.0.1", "10.0.0.2", "10.0.0.10"}},
        {"HTTP port as a number", COL_HTTP_PORT, {"10.0.0.10", "9.255.0.1", "10.0.0.2"}},
        {"TCP port as a number", COL_TCP_PORT, {"9.255.0.1", "10.0.0.10", "10.0.0.2"}},
        {"model byte-wise, unsigned", COL_MODEL, {"9.255.0.1", "10.0.0.2", "10.0.0.10"}},
        {"MAC byte-wise", COL_MAC, {"10.0.0.10", "10.0.0.2", "9.255.0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(model.SortByColumn(c.column));
        EXPECT_EQ(Column(COL_IP), c.ascending);
        EXPECT_EQ(Column(COL_NO), (Texts{"1", "2", "3"})) << "renumbered in the new order";
        ASSERT_TRUE(model.SortByColumn(c.column));
        Texts descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(Column(COL_IP), descending);
    }
    // Login state: logged-out devices first; equal keys keep their order.
    model.SortByColumn(COL_LOGIN_STATE);
    EXPECT_EQ(Column(COL_IP).back(), "10.0.0.10");
    model.SortByColumn(COL_LOGIN_STATE);
    EXPECT_EQ(Column(COL_IP).front(), "10.0.0.10");

    // Column 0 sorts nothing; a new search makes the next click ascending.
    const Texts before = Column(COL_IP);
    EXPECT_FALSE(model.SortByColumn(COL_NO));
    EXPECT_EQ(Column(COL_IP), before);
    model.SortByColumn(COL_IP);  // now the IP column would sort descending next
    CDevListModel::ResetSortStates();
    model.SortByColumn(COL_IP);
    EXPECT_EQ(Column(COL_IP), (Texts{"9.255.0.1", "10.0.0.2", "10.0.0.10"}));
}

TEST_F(DevList, FilterSearchesOnlyShownColumnsAndShowAllRefillsWhenNarrowed) {
    DeviceRecord a = Device("02:00:00:00:00:01", "10.0.0.1");
    a.m_nHttpPort = 8080;
    DeviceRecord b = Device("02:00:00:00:00:02", "10.0.0.2");
    b.m_nHttpPort = 9000;
    b.m_strVersion = "V80.1";
    DeviceRecord c = Device("02:00:00:00:00:03", "10.0.0.3");
    c.m_nHttpPort = 7000;
    c.m_bLoggedIn = 1;
    for (auto* r : {&a, &b, &c}) Add(*r);
    model.Fill(map, {});
    ASSERT_FALSE(model.AllShown()) << "a new page has not shown all yet";

    const uint32_t all = 0x3FFF, noHttp = 0x3FFF & ~(1u << COL_HTTP_PORT),
                   noVersion = 0x3FFF & ~(1u << COL_VERSION);
    const std::string loggedIn = Tool::ToUtf8(CLanguage::GetText("tx.Logined"));
    const struct {
        const char* name;
        uint32_t mask;
        std::string text;
        Texts shown;  // IPs
    } cases[] = {
        {"port digits with the HTTP column shown", all, "80", {"10.0.0.1", "10.0.0.2"}},
        {"the same with it hidden", noHttp, "80", {"10.0.0.2"}},
        {"version hidden too", noHttp & noVersion, "80", {}},
        {"case-sensitive", all, "cloud", {}},
        {"every device", all, "CLOUD", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        {"the login state is never searched", all, loggedIn, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.InitColumnMask(c.mask);
        ASSERT_TRUE(model.Filter(c.text, map));
        std::vector<std::string> ips = Column(COL_IP);
        EXPECT_EQ(ips, c.shown);
        EXPECT_EQ(model.AllShown(), c.shown.size() == map.size());
        EXPECT_EQ(model.Count(), 3) << "the count keeps the last full fill";
        // Show-all refills only after a narrower filter.
        EXPECT_EQ(model.ShowAll(map), c.shown.size() != map.size());
        EXPECT_EQ(model.RowCount(), 3u);
        EXPECT_FALSE(model.ShowAll(map));
    }
    model.Filter("10.0.0.1", map);
    EXPECT_FALSE(model.Filter("", map)) << "an empty text leaves the list";
    EXPECT_EQ(model.RowCount(), 1u);
    DeviceMap empty;
    EXPECT_FALSE(model.Filter("10", empty));
    EXPECT_EQ(model.RowCount(), 1u);
}

// A search (the button's or the periodic one) refills the list through the
// find filter in force, as the box still shows it; the count is every
// device found. Show all ends the filter for the searches after it.
TEST_F(DevList, SearchAppliesTheFindFilterAgain) {
    const auto fleet = [this] {
        map.clear();
        for (const char* ip : {"127.0.7.1", "127.0.70.2", "127.0.8.3", "127.0.9.7"}) {
            const std::string last = std::string(ip).substr(std::string(ip).rfind('.') + 1);
            Add(Device("02:00:00:00:00:0" + last, ip));
        }
    };
    fleet();
    model.Fill(map, {});
    ASSERT_TRUE(model.Filter("127.0.7", map));
    const Texts filtered = {"127.0.7.1", "127.0.70.2"};
    ASSERT_EQ(Column(COL_IP), filtered);
    for (int search = 0; search < 2; ++search) {
        model.Clear();
        fleet();
        model.Fill(map, "127.0.7");
        EXPECT_EQ(Column(COL_IP), filtered) << "search " << search;
        EXPECT_EQ(model.Count(), 4) << "the count is every device found";
        EXPECT_FALSE(model.AllShown());
    }
    EXPECT_TRUE(model.ShowAll(map));
    EXPECT_EQ(model.RowCount(), 4u);
    model.Clear();
    fleet();
    model.Fill(map, {});
    EXPECT_EQ(model.RowCount(), 4u) << "show all ended the filter";

    // A filter set while the map is empty (a search runs) holds for the
    // search's refill.
    model.Clear();
    DeviceMap empty;
    EXPECT_FALSE(model.Filter("127.0.9", empty));
    model.Fill(map, "127.0.9");
    EXPECT_EQ(Column(COL_IP), Texts{"127.0.9.7"});
}

// The device list and the batch page never filter by a text their find
// box does not show: a search's refill keeps the filter only while the box
// still holds the text that set it. A box emptied (find with it changes
// nothing) or typed over without a find ends the filter: that refill and
// every later one show every device, until a find sets a filter again.
TEST(FindBox, RefillFiltersOnlyByTheTextTheBoxStillShows) {
    zantest::CAddressBlock block;
    // Host 4 of the block and hosts 41 to 47 hold the needle; 26 devices.
    const std::string needle = block.Ip(4);
    DeviceMap map;
    std::vector<std::string> all, found;
    for (unsigned host = 1; host <= 47; ++host) {
        if (host > 19 && host < 41) continue;
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:00:00:00:%02X", host);
        map.emplace(mac, Device(mac, block.Ip(host)));
    }
    for (auto& [mac, rec] : map) {
        all.push_back(rec.m_strIp);
        if (rec.m_strIp.find(needle) != std::string::npos) found.push_back(rec.m_strIp);
    }
    ASSERT_EQ(26u, all.size());
    ASSERT_EQ(8u, found.size());
    const std::string hiddenMac = "02:00:00:00:00:01";  // ticked, then hidden by the find

    const struct {
        const char* name;
        bool findWhileEmpty;  // the box emptied and find pressed (changes nothing)
        std::string box;      // what the box shows at the search
        bool kept;            // the search still filters
    } cases[] = {
        {"the box still shows the find's text", false, needle, true},
        {"emptied and found with the empty box", true, "", false},
        {"emptied without a find", false, "", false},
        {"typed over with another text, no find", false, block.Ip(47), false},
        {"a blank typed after the text", false, needle + " ", false},
        {"emptied, found, then the same text typed again", true, needle, true},
    };
    const auto listed = [](const CDevListModel& list) {
        std::vector<std::string> out;
        for (size_t r = 0; r < list.RowCount(); ++r) out.push_back(list.CellText(r, COL_IP));
        return out;
    };
    const auto inTree = [](const CBatchTree& tree) {
        std::vector<std::string> out;
        for (size_t i = 0; i < tree.Count(); ++i) out.push_back(tree.Item(i).record->m_strIp);
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDevListModel list;
        CBatchTree tree;
        list.Fill(map, {});
        tree.Refill(map);
        tree.ClickCheck(0);
        ASSERT_EQ(hiddenMac, tree.Item(0).mac);
        ASSERT_TRUE(list.Filter(needle, map));
        tree.Filter(map, needle);
        ASSERT_EQ(found, listed(list));
        ASSERT_EQ(found, inTree(tree));
        if (c.findWhileEmpty) {
            EXPECT_FALSE(list.Filter("", map));
            tree.Filter(map, "");
            EXPECT_EQ(found, listed(list)) << "find with an empty box changes nothing";
            EXPECT_EQ(found, inTree(tree)) << "find with an empty box changes nothing";
        }
        // Two searches: the second with the find's text typed into the box
        // again (no find), so a filter that ended stays ended.
        for (const std::string& box : {c.box, needle}) {
            list.Clear();
            list.Fill(map, box);
            tree.ResetForSearch();
            tree.RefillAfterSearch(map, box);
            EXPECT_EQ(c.kept ? found : all, listed(list)) << "box \"" << box << "\"";
            EXPECT_EQ(c.kept ? found : all, inTree(tree)) << "box \"" << box << "\"";
            EXPECT_EQ(26, list.Count());
            EXPECT_EQ(!c.kept, tree.AllShown());
            EXPECT_EQ(c.kept ? 0 : 1, tree.CheckedCount())
                << "the device ticked before the find is in a run only while shown";
        }
        // Show all: every device, whatever the box said.
        list.ShowAll(map);
        tree.Refill(map);
        EXPECT_EQ(all, listed(list));
        EXPECT_EQ(all, inTree(tree));
    }
}

TEST_F(DevList, OnvifColumnShowsDashesAndIsSearchedThroughTheHttpPort) {
    DeviceRecord onvif = Device("02:00:00:00:00:01", "10.0.0.1");
    onvif.m_bOnvif = 1;
    onvif.m_nHttpPort = 8123;
    onvif.m_nOnvifPort = 8123;
    DeviceRecord plain = Device("02:00:00:00:00:02", "10.0.0.2");
    plain.m_nHttpPort = 8123;
    for (auto* r : {&onvif, &plain}) Add(*r);
    model.Fill(map, {});
    EXPECT_EQ(Column(COL_ONVIF_PORT), (Texts{"8123", "--"}));
    model.InitColumnMask(0x2007 | (1u << COL_ONVIF_PORT));
    model.Filter("812", map);
    EXPECT_EQ(Column(COL_IP), Texts{"10.0.0.1"});
}

// A device's texts show safely on one line and in their own order; the
// record, the filter and what a copy takes keep the bytes as sent.
TEST_F(DevList, DeviceTextsShowSafelyAndKeepTheirValues) {
    const struct {
        const char* what;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"plain", "IPC-2M", "IPC-2M"},
        {"non-ASCII", "Kamera \u00c4\u4e2d", "Kamera \u00c4\u4e2d"},
        {"right-to-left text", "\u05d0\u05d1 7", "\u05d0\u05d1 7"},
        {"right-to-left override", "ABC\u202eDEF", "ABCDEF"},
        {"embeddings and isolates", "\u202aA\u202bB\u202cC\u2066D\u2067E\u2068F\u2069", "ABCDEF"},
        {"direction marks", "\u200eA\u200fB\u061cC", "ABC"},
        {"newline", "IPC\nX", "IPC\u240aX"},
        {"carriage return and tab", "A\rB\tC", "A\u240dB\u2409C"},
        {"escape and delete", "A\x1b[2JB\x7f", "A\u241b[2JB\u2421"},
        {"C1 next line", "A\u0085B", "A\ufffdB"},
        {"line and paragraph separators", "A\u2028B\u2029C", "A\ufffdB\ufffdC"},
        {"invalid UTF-8", "V1.\xff\xfe.2", "V1.\ufffd\ufffd.2"},
        {"cut sequence", "V2.\xe4\xb8", "V2.\ufffd\ufffd"},
        {"overlong slash", "V3\xc0\xaf", "V3\ufffd\ufffd"},
        {"surrogate", "V4\xed\xa0\x80", "V4\ufffd\ufffd\ufffd"},
        // Texts that would draw nothing show a mark of their own.
        {"overrides alone", Repeat("\u202e", 10000), TextConv::BLANK_MARK},
        {"zero-width space alone", "\u200b", TextConv::BLANK_MARK},
        {"byte order mark alone", "\ufeff", TextConv::BLANK_MARK},
        {"soft hyphen alone", "\u00ad", TextConv::BLANK_MARK},
        {"Hangul filler alone", "\u3164", TextConv::BLANK_MARK},
        {"blanks and marks", " \u00a0\u3000\u200e\u2060", TextConv::BLANK_MARK},
        {"a zero-width space among letters", "A\u200bB", "A\u200bB"},
        {"an accent alone", "\u0301", "\u0301"},
        {"nothing sent: nothing shown", "", ""},
    };
    for (const auto& c : cases) {
        map.clear();
        DeviceRecord r = Device("02:00:00:00:00:01", "10.0.0.1");
        r.m_strModel = c.sent;
        r.m_strVersion = c.sent;
        r.m_strType = c.sent;
        r.m_strCloud = c.sent;
        r.m_strDevTime = c.sent;
        r.m_strStartTime = c.sent;
        r.m_strReleaseTime = c.sent;
        Add(r);
        model.Fill(map, {});
        for (int column : {COL_TYPE, COL_VERSION, COL_MODEL, COL_CLOUD, COL_DEV_TIME,
                           COL_DEV_START_TIME, COL_RELEASE_TIME}) {
            EXPECT_EQ(c.shown, model.CellText(0, column)) << c.what << ", column " << column;
            EXPECT_EQ(c.sent, model.CellValue(0, column)) << c.what << ", column " << column;
        }
        EXPECT_EQ(c.sent, map.begin()->second.m_strModel) << c.what;
        EXPECT_TRUE(model.Matches(map.begin()->second, c.sent)) << c.what;
    }
}

TEST_F(DevList, ColumnMaskIgnoresZeroOneAndTheSameMask) {
    model.InitColumnMask(0x23FF);
    EXPECT_FALSE(model.SetColumnMask(0));
    EXPECT_FALSE(model.SetColumnMask(1));
    EXPECT_FALSE(model.SetColumnMask(0x23FF));
    EXPECT_EQ(model.ColumnMask(), 0x23FFu);
    ASSERT_TRUE(model.SetColumnMask(0x2006));  // column 0's bit clear
    EXPECT_EQ(model.ColumnWidth(COL_NO), 40) << "column 0 keeps its width";
    EXPECT_EQ(model.ColumnWidth(COL_IP), 100);
    EXPECT_EQ(model.ColumnWidth(COL_TYPE), 0);
    EXPECT_EQ(model.ColumnWidth(COL_LOGIN_STATE), 100);
}

TEST_F(DevList, RefreshSearchesUnlessBusyAndTheQuietFlagLastsOneRefresh) {
    const struct {
        const char* name;
        bool batch, network, held, quiet;
        RefreshAction action;
    } cases[] = {
        {"idle", false, false, false, false, RefreshAction::SEARCH},
        {"idle, periodic", false, false, false, true, RefreshAction::SEARCH},
        {"batch busy", true, false, false, false, RefreshAction::REFUSE},
        {"batch busy, periodic", true, false, false, true, RefreshAction::SILENT},
        {"network command", false, true, false, false, RefreshAction::REFUSE},
        {"row menu or login box open", false, false, true, true, RefreshAction::SILENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CDevListModel m;
        m.m_bNetworkBusy = c.network;
        std::optional<CDevListModel::CRefreshHold> hold;
        if (c.held) hold.emplace(m.HoldRefresh());
        if (c.quiet) m.SetQuietRefresh();
        EXPECT_EQ(m.DecideRefresh(c.batch), c.action);
        EXPECT_FALSE(m.QuietRefresh()) << "cleared by every refresh";
        // The next refresh the user asks for is not quiet any more.
        if (c.action != RefreshAction::SEARCH) {
            EXPECT_EQ(m.DecideRefresh(c.batch), RefreshAction::REFUSE);
        }
    }
}

// The row menu holds the refresh off, and the login box its command opens
// holds it again: the box closing must not let the periodic search free the
// record the menu's command still works on.
TEST_F(DevList, RefreshHoldsNestAndOnlyTheLastOneLetsItSearch) {
    CDevListModel m;
    {
        const CDevListModel::CRefreshHold menu = m.HoldRefresh();
        {
            const CDevListModel::CRefreshHold box = m.HoldRefresh();
            m.SetQuietRefresh();
            EXPECT_EQ(m.DecideRefresh(false), RefreshAction::SILENT);
        }
        EXPECT_TRUE(m.RefreshHeld());
        EXPECT_EQ(m.DecideRefresh(false), RefreshAction::REFUSE) << "the menu still holds";
        // A hold handed on is given back once, by its last owner.
        CDevListModel::CRefreshHold first = m.HoldRefresh();
        { const CDevListModel::CRefreshHold taken = std::move(first); }
        EXPECT_EQ(m.DecideRefresh(false), RefreshAction::REFUSE) << "the menu still holds";
    }
    EXPECT_FALSE(m.RefreshHeld());
    EXPECT_EQ(m.DecideRefresh(false), RefreshAction::SEARCH);
}

// The generation tells a caller that let events run (a login box) whether
// the rows, and the records they point at, are still the ones it started on.
TEST_F(DevList, GenerationMovesWheneverTheRowsAreReplacedAndNowhereElse) {
    Add(Device("02:00:00:00:00:01", "10.0.0.1"));
    Add(Device("02:00:00:00:00:02", "10.0.0.2"));
    const struct {
        const char* what;
        std::function<void()> act;
        bool moves;
    } steps[] = {
        {"a search's refill", [&] { model.Fill(map, {}); }, true},
        {"a header click", [&] { model.SortByColumn(COL_IP); }, false},
        {"a login state", [&] { model.SetLoginState("02:00:00:00:00:01", 1); }, false},
        {"a refresh", [&] { (void)model.DecideRefresh(false); }, false},
        {"a hold", [&] { const auto hold = model.HoldRefresh(); }, false},
        {"a filter", [&] { model.Filter("10.0.0.2", map); }, true},
        {"show all", [&] { model.ShowAll(map); }, true},
        {"a search's start", [&] { model.Clear(); }, true},
        {"another refill", [&] { model.Fill(map, {}); }, true},
    };
    for (const auto& step : steps) {
        const uint64_t before = model.Generation();
        step.act();
        EXPECT_EQ(model.Generation() != before, step.moves) << step.what;
    }
}

TEST_F(DevList, DoubleClickLogsInOnlyWhileNoBatchRuns) {
    const struct {
        int column;
        bool batch;
        DoubleClickAction action;
    } cases[] = {
        {COL_LOGIN_STATE, false, DoubleClickAction::LOGIN},
        {COL_LOGIN_STATE, true, DoubleClickAction::REFUSE},
        {COL_IP, false, DoubleClickAction::OPEN_WEB},
        {COL_IP, true, DoubleClickAction::OPEN_WEB},
        {COL_MAC, false, DoubleClickAction::NONE},
        {COL_MAC, true, DoubleClickAction::NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDevListModel::DecideDoubleClick(c.column, c.batch), c.action)
            << c.column << " " << c.batch;
}

TEST_F(DevList, RowMenuOffersWhatTheRowAndTheWiredDialogsAllow) {
    const uint32_t everything = ROWCMD_NETWORK | ROWCMD_PREVIEW | ROWCMD_EXPORT | ROWCMD_MODEL;
    const auto ids = [](const std::vector<tag_RowMenuEntry>& menu) {
        std::vector<int> out;
        for (const auto& e : menu) out.push_back(e.inSubMenu ? -e.id : e.id);
        return out;
    };
    const struct {
        const char* name;
        uint8_t onvif, caps;
        bool modelMode;
        int column;
        uint32_t wired;
        std::vector<int> ids;  // sub-menu entries negative, the sub-menu itself 0
    } cases[] = {
        {"everything",
         1,
         DEVCAP_MODEL_NAME,
         true,
         COL_IP,
         everything,
         {3005, 3004, 0, -3001, -3002, 3003, 3006, 3007, 3008}},
        {"no ONVIF: no preview",
         0,
         DEVCAP_MODEL_NAME,
         true,
         COL_IP,
         everything,
         {3005, 3004, 3003, 3006, 3007, 3008}},
        {"model mode off",
         1,
         DEVCAP_MODEL_NAME,
         false,
         COL_IP,
         everything,
         {3005, 3004, 0, -3001, -3002, 3003, 3006, 3008}},
        {"device cannot rename",
         0,
         DEVCAP_LAN_V3,
         true,
         COL_MAC,
         everything,
         {3005, 3004, 3003, 3006, 3008}},
        {"login-state cell: no copy",
         0,
         0,
         true,
         COL_LOGIN_STATE,
         everything,
         {3005, 3004, 3003, 3006}},
        {"nothing wired yet", 1, DEVCAP_MODEL_NAME, true, COL_IP, 0, {3005, 3003, 3008}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord r = Device("02:00:00:00:00:01", "10.0.0.1");
        r.m_bOnvif = c.onvif;
        r.m_nCaps = c.caps;
        EXPECT_EQ(ids(CDevListModel::RowMenu(r, c.column, c.modelMode, c.wired)), c.ids);
    }
}

TEST_F(DevList, QrPictureAndWebAddressRules) {
    EXPECT_FALSE(CDevListModel::ShowsCloudQr(""));
    EXPECT_FALSE(CDevListModel::ShowsCloudQr("-- --"));
    EXPECT_TRUE(CDevListModel::ShowsCloudQr("-- -- "));
    // Longer than the search entry's 64 bytes: still handed on whole.
    EXPECT_TRUE(CDevListModel::ShowsCloudQr(std::string(100, 'Q')));

    const struct {
        const char* ip;
        const char* port;
        const char* url;  // null: refused
    } cases[] = {
        {"10.0.0.2", "80", "http://10.0.0.2:80"},
        {"127.0.1.1", "65535", "http://127.0.1.1:65535"},
        {"10.0.0.2", "0", nullptr},
        {"10.0.0.2", "65536", nullptr},
        {"10.0.0.2", "", nullptr},
        {"10.0.0.2", "80 --x", nullptr},
        {"10.0.0.2", "-1", nullptr},
        {"10.0.0.2;reboot", "80", nullptr},
        {"10.0.0", "80", nullptr},
        {"host.example", "80", nullptr},
        {"", "80", nullptr},
    };
    for (const auto& c : cases) {
        std::string url = "unchanged";
        EXPECT_EQ(CDevListModel::WebAddress(c.ip, c.port, url), c.url != nullptr)
            << c.ip << " " << c.port;
        EXPECT_EQ(url, c.url != nullptr ? c.url : "unchanged");
    }
    std::vector<std::string> launched;
    SetUrlLauncher([&](const std::string& url) {
        launched.push_back(url);
        return 0;
    });
    EXPECT_EQ(LaunchUrl("http://10.0.0.2:80"), 0);
    SetUrlLauncher({});
    EXPECT_EQ(launched, Texts{"http://10.0.0.2:80"});
}

TEST_F(DevList, LoginStateFollowsTheFirstRowWithTheMac) {
    Add(Device("02:00:00:00:00:01", "10.0.0.1"));
    Add(Device("02:00:00:00:00:02", "10.0.0.2"));
    model.Fill(map, {});
    EXPECT_EQ(model.SetLoginState("02:00:00:00:00:02", 1), 1);
    EXPECT_EQ(map["02:00:00:00:00:02"].m_bLoggedIn, 1);
    EXPECT_EQ(model.CellText(1, COL_LOGIN_STATE), Tool::ToUtf8(CLanguage::GetText("tx.Logined")));
    // Not listed (filtered out, or a prefix of a listed MAC): nothing changes.
    model.Filter("10.0.0.1", map);
    EXPECT_EQ(model.SetLoginState("02:00:00:00:00:02", 0), -1);
    EXPECT_EQ(map["02:00:00:00:00:02"].m_bLoggedIn, 1);
    EXPECT_EQ(model.SetLoginState("02:00:00:00:00:0", 1), -1);
    EXPECT_EQ(map["02:00:00:00:00:01"].m_bLoggedIn, 0);
}

// One device state, one key, wherever it is met: the SDK's codes with words
// of their own give them, every other code the caller's own failure.
TEST_F(DevList, DeviceStateKeyNamesEachStateOnce) {
    const struct {
        unsigned code;
        const char* key;  // null: the caller's own
    } cases[] = {
        {0, nullptr},
        {SONDEL_LOGIN_WRONG_PASSWORD, "info.login_password_err"},
        {SONDEL_LOGIN_NO_USER, "info.login_user_no_exist"},
        {SONDEL_LOGIN_TIMEOUT, "info.login_timeout"},
        {SONDEL_LOGIN_REPEAT, "info.login_repeat"},
        {SONDEL_LOGIN_LOCKED, "info.login_user_lock"},
        {SONDEL_LOGIN_BLACKLIST, "info.login_user_blacklist"},
        {SONDEL_LOGIN_BUSY, "info.login_sys_busy"},
        {8, nullptr},
        {SONDEL_LOGIN_CONNECT, "info.login_con_lost"},
        {SONDEL_LOGIN_VERSION, "info.login_version"},
        {SONDEL_LOGIN_OTHER, nullptr},
        {0xFFFFFFFFu, nullptr},  // -1
        {12, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(DeviceStateKey(c.code, "own"), c.key ? c.key : "own") << c.code;
        EXPECT_STREQ(CommandResultKey(-1, c.code), c.key ? c.key : "info.operate_fail") << c.code;
        EXPECT_EQ(LoginResultText(LOGIN_REFUSED, c.code),
                  CLanguage::GetText(c.key ? c.key : "info.Login_fail"))
            << c.code;
    }
    EXPECT_STREQ(CommandResultKey(1, SONDEL_LOGIN_TIMEOUT), "info.operate_success");
}

// Find and show all on the device list and on the batch page, pressed over
// and over while searches fill the map; every other device of the answer
// belongs to another customer, so each search also drops records. The rows
// they leave must stay readable until the next search empties the views.
TEST(DeviceMapReaders, FindAndShowAllStayWholeWhileSearchesFillTheMap) {
    constexpr int N = 600;
    std::vector<uint8_t> answer(N * SEARCH_ENTRY_SIZE);
    for (int i = 0; i < N; ++i) {
        sondel::SearchEntry e;
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i / 256, i % 256);
        e.mac = mac;
        e.ip = "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        e.customer = i % 2 ? "OTHER" : SONDEL_NEUTRAL_CUSTOMER;
        e.tcpPort = 34567;
        sondel::EncodeEntry(e, answer.data() + i * SEARCH_ENTRY_SIZE);
    }
    SearchSdk sdk;
    sdk.search = [&](char* buf, int size, int* count, int, int) {
        memcpy(buf, answer.data(), std::min(answer.size(), static_cast<size_t>(size)));
        *count = N;
        return 1;
    };
    CDeviceSearch search(sdk);
    CDevListModel list;
    CBatchTree tree;
    // The pages empty their views when a search begins.
    search.SetOnSearchStart([&] {
        list.Clear();
        tree.Reset();
    });
    for (int round = 0; round < 60; ++round) {
        ASSERT_TRUE(search.StartSearch());
        do {
            search.WithDevices([&](DeviceMap& map) { return list.Filter("10.1.", map); });
            search.WithDevices([&](DeviceMap& map) { return list.ShowAll(map); });
            search.WithDevices([&](DeviceMap& map) { tree.Filter(map, "10.1.0."); });
            search.WithDevices([&](DeviceMap& map) { tree.Refill(map); });
            for (size_t r = 0; r < list.RowCount(); ++r)
                ASSERT_EQ(0u, list.CellText(r, COL_IP).rfind("10.1.", 0));
            for (size_t i = 0; i < tree.Count(); ++i)
                ASSERT_EQ(tree.Item(i).text, CBatchTree::IpText(*tree.Item(i).record));
        } while (search.IsSearching());
        search.WaitSearch();
    }
    // After the last search every reader sees the whole result.
    search.WithDevices([&](DeviceMap& map) { list.Fill(map, {}); });
    EXPECT_EQ(static_cast<size_t>(N / 2), list.RowCount());
    search.WithDevices([&](DeviceMap& map) { tree.Refill(map); });
    EXPECT_EQ(static_cast<size_t>(N / 2), tree.Count());
}

}  // namespace

namespace {

// More devices answer than the search's buffer holds: the count says that
// the list is cut, in each language, and only then.
TEST(DeviceCount, SaysWhenMoreDevicesAnsweredThanTheListHolds) {
    struct Case {
        int answered;
        int shown;
        bool note;
    };
    const Case cases[] = {{1023, 1023, false}, {1024, 1024, true}, {3000, 1024, true}};
    for (const Case& c : cases) {
        SearchSdk sdk;
        // An SDK that keeps what its buffer holds, as the real one does.
        sdk.search = [&c](char* buf, int size, int* count, int, int) {
            const int room = size / static_cast<int>(SEARCH_ENTRY_SIZE);
            *count = std::min(c.answered, room);
            for (int i = 0; i < *count; ++i) {
                sondel::SearchEntry e;
                char mac[32];
                snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i / 256, i % 256);
                e.mac = mac;
                e.ip = "10.2." + std::to_string(i / 256) + "." + std::to_string(i % 256);
                e.customer = SONDEL_NEUTRAL_CUSTOMER;
                sondel::EncodeEntry(e, reinterpret_cast<uint8_t*>(buf) + i * SEARCH_ENTRY_SIZE);
            }
            return 1;
        };
        sdk.logout = [](long) { return 1; };
        CDeviceSearch search(sdk);
        ASSERT_TRUE(search.StartSearch());
        search.WaitSearch();
        CDevListModel list;
        search.WithDevices([&](DeviceMap& map) { list.Fill(map, {}); });
        EXPECT_EQ(c.shown, list.Count());
        EXPECT_EQ(c.note, search.ListFull()) << c.answered;
        for (const char* file : {"eng.lang", "Ru.lang", "Ar.lang"}) {
            ASSERT_TRUE(CLanguage::GetInstance()->Load(
                Tool::ToWide(std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + file), true));
            const std::string note =
                Tool::ToUtf8(CDevListModel::CountNote(list.Count(), search.ListFull()));
            if (!c.note) {
                EXPECT_EQ("", note) << file << " " << c.answered;
                continue;
            }
            EXPECT_NE(std::string::npos, note.find(std::to_string(c.shown))) << file << note;
            EXPECT_EQ(std::string::npos, note.find('%')) << file << note;
            EXPECT_NE("info.search_list_full", note) << file;
        }
    }
    CLanguage::GetInstance()->Load(u"", true);
}

}  // namespace
