// The device search model: entry decoding, the device map rules, the
// customer filter, logouts, re-entrancy and timer 101, and one real search
// over 200 simulated devices.
#include "devicesearch.h"
#include "zantest/devsimproc.h"
#include "zantest/stderrsink.h"
#include "zantest/waitfor.h"
#include "fleet.h"
#include "sondel.h"
#include "sondelproto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Checks CDeviceSearch by feeding it search answers in the SDK's binary layout and by standing in
// for the SDK. Entries packs entries back to back, SEARCH_ENTRY_SIZE bytes each, through
// sondel::EncodeEntry, which is what FillMap and DecodeSearchEntry then read. FakeSdk and
// HeldLogouts replace the SDK's search and logout with calls that block until the test releases
// them, so the test can look at the search while its thread or its logouts are still under way.
// Two tests start a devsim process instead and run the real SDK against simulated devices on the
// process's own address block.
std::vector<uint8_t> Entries(const std::vector<sondel::SearchEntry>& es) {
    std::vector<uint8_t> buf(es.size() * SEARCH_ENTRY_SIZE);
    for (size_t i = 0; i < es.size(); ++i)
        sondel::EncodeEntry(es[i], buf.data() + i * SEARCH_ENTRY_SIZE);
    return buf;
}

sondel::SearchEntry Entry(const std::string& mac, const std::string& model,
                          const std::string& customer, int onvif, uint16_t http = 8080) {
    sondel::SearchEntry e;
    e.mac = mac;
    e.ip = "10.0.0." + mac.substr(mac.size() - 1);
    e.model = model;
    e.customer = customer;
    e.onvif = onvif;
    e.httpPort = http;
    e.tcpPort = 34567;
    return e;
}

TEST(DeviceMap, EntryRulesAndCustomerFilter) {
    const std::string N = SONDEL_NEUTRAL_CUSTOMER;
    std::vector<sondel::SearchEntry> es = {
        Entry("AA:00:00:00:00:01", "M1", "ACME", 0, 80), Entry("AA:00:00:00:00:02", "", N, 1),
        Entry("AA:00:00:00:00:01", "LATER", "ACME", 0),  // same MAC: dropped
        Entry("AA:00:00:00:00:03", "M3", "BETA", -5),    Entry("AA:00:00:00:00:04", "M4", "", 0),
    };
    auto buf = Entries(es);
    CDeviceSearch::DeviceMap map;
    // Five entries go in and the second one for MAC ...:01 is dropped, which leaves four records.
    CDeviceSearch::FillMap(buf.data(), buf.size(), static_cast<int>(es.size()), map);
    ASSERT_EQ(4u, map.size());
    const auto& d1 = map.at("AA:00:00:00:00:01");
    EXPECT_EQ("M1", d1.m_strModel) << "the first answer per MAC wins";
    EXPECT_EQ(80, d1.m_nHttpPort);
    // With an onvif value of 0, the record's ONVIF port is the HTTP port (80 here) and m_bOnvif is
    // set; with 1, as for d2, the port is 0 and the flag is clear.
    EXPECT_EQ(80, d1.m_nOnvifPort);
    EXPECT_EQ(1, d1.m_bOnvif);
    EXPECT_EQ(1, d1.m_bFilled);
    EXPECT_EQ(0, d1.m_bLoggedIn);
    EXPECT_EQ(0, d1.m_hLogin);
    const auto& d2 = map.at("AA:00:00:00:00:02");
    // An empty model is stored as "-- --".
    EXPECT_EQ("-- --", d2.m_strModel);
    EXPECT_EQ(0, d2.m_nOnvifPort);
    EXPECT_EQ(0, d2.m_bOnvif);
    EXPECT_EQ(1, d2.m_nOnvifValue);
    // ColumnText shows an ONVIF port of 0 as "--".
    EXPECT_EQ("--", ColumnText(d2, COL_ONVIF_PORT, 0));
    EXPECT_EQ("80", ColumnText(d1, COL_ONVIF_PORT, 0));
    EXPECT_EQ(-5, map.at("AA:00:00:00:00:03").m_nOnvifValue);

    struct Case {
        std::string customerText;
        std::vector<std::string> kept;  // last MAC digit of the kept devices
    };
    // Device 2 (neutral code) and device 4 (empty customer) are kept in every case; ACME and BETA
    // are kept only when the text names them, and a text that contains the neutral code keeps all
    // four.
    const Case cases[] = {
        {"ACME", {"1", "2", "4"}},
        {"BETA|ACME", {"1", "2", "3", "4"}},
        {"X" + N + "Y", {"1", "2", "3", "4"}},  // contains the neutral code: all
        {"", {"2", "4"}},
        {"OTHER", {"2", "4"}},
    };
    for (const Case& c : cases) {
        // Each case filters a fresh copy, so one case's removals do not reach the next.
        auto copy = map;
        EXPECT_EQ(1, CDeviceSearch::FilterByCustomer(copy, c.customerText));
        std::vector<std::string> kept;
        // kept is built in the map's iteration order, so each expected list is written in
        // ascending MAC order.
        for (auto& [mac, rec] : copy) kept.push_back(mac.substr(mac.size() - 1));
        EXPECT_EQ(c.kept, kept) << "customer text '" << c.customerText << "'";
    }
}

// All three entries carry the same valid IP and MAC, with their terminators (9 and 18 bytes);
// every other byte is 0xFF.
TEST(DeviceMap, HostileEntriesStayInside) {
    // Every text but the address and MAC unterminated, every byte 0xFF.
    std::vector<uint8_t> buf(3 * SEARCH_ENTRY_SIZE, 0xFF);
    for (size_t i = 0; i < 3; ++i) {
        uint8_t* e = buf.data() + i * SEARCH_ENTRY_SIZE;
        memcpy(e + sondel::ENTRY_IP.off, "10.0.0.9", 9);
        memcpy(e + sondel::ENTRY_MAC.off, "AA:00:00:00:00:09", 18);
    }
    CDeviceSearch::DeviceMap map;
    // A count far above what the buffer holds reads only whole entries.
    EXPECT_EQ(0u, CDeviceSearch::FillMap(buf.data(), buf.size() - 1, 1000000, map));
    ASSERT_EQ(1u, map.size());
    const auto& r = map.begin()->second;
    EXPECT_EQ("AA:00:00:00:00:09", r.m_strMac);
    EXPECT_EQ("10.0.0.9", r.m_strIp);
    // The unterminated text fields are cut at their field widths and do not run into the next
    // field.
    EXPECT_EQ(20u, r.m_strModel.size());
    EXPECT_EQ(64u, r.m_strCloud.size());
    EXPECT_EQ(8u, r.m_strCustomer.size());
    EXPECT_EQ(0, r.m_bOnvif);
    // A negative count or a null buffer adds nothing, so the map keeps its one record.
    CDeviceSearch::FillMap(buf.data(), buf.size(), -3, map);
    CDeviceSearch::FillMap(nullptr, 0, 5, map);
    EXPECT_EQ(1u, map.size());
    DeviceRecord rec;
    // The test expects 403 bytes to be too short for one entry.
    EXPECT_EQ(ENTRY_SHORT, DecodeSearchEntry(buf.data(), 403, rec));
}

// An SDK that holds the search until the test lets it go.
struct FakeSdk {
    // The search thread waits on cv until release is true. Tests that set release before searching
    // let each search return at once.
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    // Counts the calls to search, including those still blocked.
    int searches = 0;
    int count = 0;
    std::vector<uint8_t> answer;
    std::vector<long> logouts;

    SearchSdk Sdk() {
        SearchSdk s;
        // The asserts pin the buffer size, probe count and wait that CDeviceSearch passes by
        // default.
        s.search = [this](char* buf, int size, int* n, int probes, int waitMs) {
            EXPECT_EQ(413696, size);
            EXPECT_EQ(2, probes);
            EXPECT_EQ(3000, waitMs);
            std::unique_lock<std::mutex> lk(lock);
            ++searches;
            cv.wait(lk, [this] { return release; });
            // The copy is capped at size. *n still receives count, even when answer holds fewer
            // entries than that.
            if (!answer.empty())
                memcpy(buf, answer.data(),
                       std::min<size_t>(answer.size(), static_cast<size_t>(size)));
            *n = count;
            return 1;
        };
        // Records every handle logged out, under the same lock, so a test can compare them after
        // WaitLogouts.
        s.logout = [this](long h) {
            std::lock_guard<std::mutex> lk(lock);
            logouts.push_back(h);
            return 1;
        };
        return s;
    }
    void Release() {
        std::lock_guard<std::mutex> lk(lock);
        release = true;
        cv.notify_all();
    }
};

TEST(DeviceMap, ForgedAnswersAreDroppedAndCounted) {
    struct Case {
        const char* ip;
        const char* mac;
        bool kept;
    };
    const Case cases[] = {
        {"10.0.0.1", "AA:00:00:00:00:01", true},
        {"192.168.200.254", "aa:bb:cc:dd:ee:f2", true},
        {"AAAAAAAAAAAAAAA", "AA:00:00:00:00:03", false},
        {"10.0.0.256", "AA:00:00:00:00:04", false},
        {"10.0.0", "AA:00:00:00:00:05", false},
        {"10.0.0.6 ", "AA:00:00:00:00:06", false},
        {"", "AA:00:00:00:00:07", false},
        {"::1", "AA:00:00:00:00:08", false},
        {"10.0.0.9", "AAAAAAAAAAAAAAAAA", false},
        {"10.0.0.10", "AA-00-00-00-00-0A", false},
        {"10.0.0.11", "AA:00:00:00:00:0", false},
        {"10.0.0.12", "AA:00:00:00:00:0C:", false},
        {"10.0.0.13", "GG:00:00:00:00:0D", false},
        {"10.0.0.14", "", false},
        // Well formed, but no device's address.
        {"0.0.0.0", "AA:00:00:00:00:0F", false},
        {"0.1.2.3", "AA:00:00:00:00:10", false},
        {"255.255.255.255", "AA:00:00:00:00:11", false},
        {"224.0.0.1", "AA:00:00:00:00:12", false},
        {"239.255.255.250", "AA:00:00:00:00:13", false},
        {"240.0.0.1", "AA:00:00:00:00:14", false},
        {"10.0.0.21", "FF:FF:FF:FF:FF:FF", false},
        {"10.0.0.22", "01:00:5E:00:00:16", false},
        {"10.0.0.23", "33:33:00:00:00:17", false},
        {"10.0.0.24", "ab:00:00:00:00:18", false},
        // The simulator's devices answer from loopback.
        {"127.0.0.25", "02:00:00:00:00:19", true},
        {"223.255.255.254", "FE:FF:FF:FF:FF:1A", true},
    };
    std::vector<sondel::SearchEntry> es;
    size_t forged = 0;
    for (const Case& c : cases) {
        // Every case uses the neutral customer, so the customer filter keeps them all and only the
        // IP and MAC decide.
        sondel::SearchEntry e = Entry("AA:00:00:00:00:00", "M", SONDEL_NEUTRAL_CUSTOMER, 0);
        e.ip = c.ip;
        e.mac = c.mac;
        es.push_back(e);
        // Unicast MACs (first octet with its low bit clear, as 02, aa, FE) on unicast IPv4
        // addresses are kept. Broadcast, multicast and reserved addresses, and MACs with the group
        // bit set (FF, 01, 33, ab), count as forged along with the malformed ones.
        forged += c.kept ? 0 : 1;
    }
    FakeSdk fake;
    fake.answer = Entries(es);
    fake.count = static_cast<int>(es.size());
    // Set before the search so the fake returns at once and WaitSearch does not block.
    fake.release = true;
    CDeviceSearch search(fake.Sdk());
    // The sink has to exist before StartSearch, because the dropped-answer trace is written during
    // the search.
    zantest::CStderrSink err;
    ASSERT_TRUE(search.StartSearch());
    search.WaitSearch();
    const std::string trace = err.Text();
    std::set<std::string> kept;
    for (const auto& [mac, rec] : search.Devices()) kept.insert(rec.m_strIp + " " + mac);
    EXPECT_EQ((std::set<std::string>{
                  "10.0.0.1 AA:00:00:00:00:01", "192.168.200.254 aa:bb:cc:dd:ee:f2",
                  "127.0.0.25 02:00:00:00:00:19", "223.255.255.254 FE:FF:FF:FF:FF:1A"}),
              kept);
    EXPECT_NE(std::string::npos, trace.find("device search: " + std::to_string(forged) +
                                            " answer(s) dropped: IP or MAC not valid"))
        << trace;
    CDeviceSearch::DeviceMap map;
    // FillMap on the same buffer returns the same count that the trace reports.
    EXPECT_EQ(forged,
              CDeviceSearch::FillMap(fake.answer.data(), fake.answer.size(), fake.count, map));
}

// An address field (mask, gateway, DNS) that is no address keeps the
// device, shown empty: one rule for all four.
TEST(DeviceMap, AddressFieldsThatAreNoAddressShowEmpty) {
    const struct {
        const char* sent;
        const char* kept;
    } cases[] = {
        {"255.255.255.0", "255.255.255.0"},
        {"0.0.0.0", "0.0.0.0"},
        {"abc", ""},
        {"1.2.3.999", ""},
        {"1.2.3", ""},
        {"10.0.0.1 ", ""},
        {"999.1.1.1", ""},
        {"\x1b[2J8.8.8.8", ""},
        {"8.8.8.8", "8.8.8.8"},
        {"", ""},
    };
    for (const auto& c : cases) {
        sondel::SearchEntry e = Entry("AA:00:00:00:00:01", "M", SONDEL_NEUTRAL_CUSTOMER, 0);
        // The same text goes into all four fields, so one case checks the rule for each of them.
        e.mask = e.gateway = e.dns1 = e.dns2 = c.sent;
        auto buf = Entries({e});
        DeviceRecord rec;
        ASSERT_EQ(ENTRY_OK, DecodeSearchEntry(buf.data(), buf.size(), rec)) << c.sent;
        for (const std::string* field :
             {&rec.m_strMask, &rec.m_strGateway, &rec.m_strDns1, &rec.m_strDns2})
            EXPECT_EQ(c.kept, *field) << c.sent;
    }
}

TEST(DeviceSearch, RefreshDuringSearchIsIgnoredAndLoginsEnd) {
    FakeSdk fake;
    fake.answer = Entries({Entry("AA:00:00:00:00:01", "M", SONDEL_NEUTRAL_CUSTOMER, 0),
                           Entry("AA:00:00:00:00:02", "M", SONDEL_NEUTRAL_CUSTOMER, 0)});
    fake.count = 2;
    fake.release = true;
    CDeviceSearch search(fake.Sdk());
    int starts = 0, dones = 0;
    size_t recordsAtStart = 0, logoutsAtStart = 0;
    // The pages empty their views while the records they point at still exist.
    search.SetOnSearchStart([&] {
        ++starts;
        // This runs before the map is emptied and before any logout starts; the second search sees
        // 2 records and 0 logouts.
        recordsAtStart = search.Devices().size();
        logoutsAtStart = fake.logouts.size();
    });
    search.SetSearchDoneDelivery([] { return PAGE_DEVICE_LIST; },
                                 [&](OstrelPage page, bool) {
                                     // Only the device list's delivery is counted. While it runs,
                                     // IsSearching must still be true.
                                     if (page != PAGE_DEVICE_LIST) return;
                                     ++dones;
                                     EXPECT_TRUE(search.IsSearching())
                                         << "the map is handed over before the flag drops";
                                 });
    ASSERT_TRUE(search.StartSearch());
    search.WaitSearch();
    ASSERT_EQ(2u, search.Devices().size());
    EXPECT_EQ(2, search.SearchCount());
    EXPECT_FALSE(search.IsSearching());

    // One device logged in, one stale handle from a network change.
    search.Devices().begin()->second.m_bLoggedIn = 1;
    search.Devices().begin()->second.m_hLogin = 71;
    search.AddStaleLogin(99);
    // The second search now blocks inside the fake, so the test can check what StartSearch did
    // before the search thread returns.
    fake.release = false;
    fake.count = 0;
    ASSERT_TRUE(search.StartSearch());
    // StartSearch empties the map itself, before it returns.
    EXPECT_TRUE(search.Devices().empty()) << "emptied before the thread starts";
    EXPECT_EQ(2u, recordsAtStart) << "the pages heard of the search after the records went";
    EXPECT_EQ(0u, logoutsAtStart);
    search.WaitLogouts();
    // The two logouts may finish in either order, so the handles are sorted before the comparison.
    std::sort(fake.logouts.begin(), fake.logouts.end());
    EXPECT_EQ((std::vector<long>{71, 99}), fake.logouts);
    EXPECT_TRUE(search.StaleLogins().empty());
    EXPECT_FALSE(search.StartSearch()) << "a refresh while searching is ignored";
    // OnRestartSearch returns 1 but starts nothing; fake.searches stays 2.
    EXPECT_EQ(1, search.OnRestartSearch()) << "the timer's refresh is ignored too";
    fake.Release();
    search.WaitSearch();
    EXPECT_EQ(2, fake.searches);
    EXPECT_EQ(2, starts);
    EXPECT_EQ(2, dones);
    // The second answer has count 0, so SearchCount and the map end up empty.
    EXPECT_EQ(0, search.SearchCount());
    EXPECT_TRUE(search.Devices().empty());
    // Once the search has ended, 71 and 99 are still the only logouts: nothing is logged out
    // twice.
    EXPECT_EQ(2u, fake.logouts.size()) << "stale handles are logged out once";
}

// Logouts held up until the test lets them go, as a device gone silent
// holds a logout up until the SDK's wait for its answer ends.
struct HeldLogouts {
    std::mutex lock;
    std::condition_variable cv;
    bool released = false;
    int underWay = 0;
    std::vector<long> done;

    std::function<int(long)> Logout() {
        // Each call raises underWay and notifies, then waits for Release. It moves its handle to
        // done and notifies again, so WaitUntil sees both steps.
        return [this](long h) {
            std::unique_lock<std::mutex> lk(lock);
            ++underWay;
            cv.notify_all();
            cv.wait(lk, [this] { return released; });
            --underWay;
            done.push_back(h);
            cv.notify_all();
            return 1;
        };
    }
    void Release() {
        std::lock_guard<std::mutex> lk(lock);
        released = true;
        cv.notify_all();
    }
    // Waits (bounded) until pred holds.
    bool WaitUntil(const std::function<bool()>& pred) {
        std::unique_lock<std::mutex> lk(lock);
        // The wait is bounded at 10 s, so a logout that never starts fails the test and does not
        // hang it.
        return cv.wait_for(lk, std::chrono::seconds(10), pred);
    }
};

// A new search ends the logins of devices that have gone silent: it comes
// back while their logouts are still held up, the logouts go out side by
// side, and every one of them is made.
TEST(DeviceSearch, NewSearchWaitsForNoSilentDevicesLogout) {
    FakeSdk fake;
    fake.release = true;
    HeldLogouts held;
    SearchSdk sdk = fake.Sdk();
    sdk.logout = held.Logout();
    CDeviceSearch search(sdk);
    // Four logged-in records (71 to 74) and one stale handle (99) give five logouts.
    for (long h = 71; h <= 74; ++h) {
        DeviceRecord& rec = search.Devices()["AA:00:00:00:00:" + std::to_string(h)];
        rec.m_bLoggedIn = 1;
        rec.m_hLogin = h;
    }
    search.AddStaleLogin(99);
    // The window's thread.
    std::atomic<bool> started{false};
    // StartSearch runs on its own thread; the logouts block, and this thread must still return.
    std::thread window([&] { started = search.StartSearch(); });
    // The logouts let go, and the window's thread ended, whatever happens.
    struct Finish {
        HeldLogouts& held;
        std::thread& window;
        // Finish is declared after window, so it is destroyed first. The join therefore happens
        // before the joinable std::thread is destroyed, which would otherwise terminate the
        // process.
        ~Finish() {
            held.Release();
            window.join();
        }
    } finish{held, window};
    EXPECT_TRUE(zantest::WaitFor([&] { return started.load(); }, std::chrono::seconds(10)))
        << "the new search waited for a silent device's logout";
    // All five held at once shows that the logouts run side by side, not one after another.
    EXPECT_TRUE(held.WaitUntil([&] { return held.underWay == 5; }))
        << "the logouts did not go out side by side";
    held.Release();
    EXPECT_TRUE(held.WaitUntil([&] { return held.done.size() == 5; }));
    // done is written under held.lock by the logout calls, so it is read under that lock too.
    std::lock_guard<std::mutex> lk(held.lock);
    std::sort(held.done.begin(), held.done.end());
    EXPECT_EQ((std::vector<long>{71, 72, 73, 74, 99}), held.done);
}

// A login of the same user right after a new search, on a device that
// admits one session per user, while the search's logout of the user's old
// session is still under way (on the slow device, for half a second): the
// SDK lets it in, and that logout does not end the new login's session.
TEST(DeviceSearch, LoginRightAfterANewSearchGetsInOnAOneSessionDevice) {
    zantest::CDevsimProcess sim;
    const struct {
        const char* what;
        int slowMs;  // each answer this late
    } rows[] = {{"answers at once", 0}, {"answers late", 500}};
    std::vector<devsim::DeviceSpec> fleet;
    for (const auto& row : rows) {
        devsim::DeviceSpec& d = fleet.emplace_back();
        d.mac = "02:31:00:00:01:0" + std::to_string(fleet.size());
        // fleet.size() is taken after emplace_back, so the devices get block addresses 1 and 2 and
        // MACs ending 01 and 02.
        d.ip = sim.Block().Ip(static_cast<unsigned>(fleet.size()));
        d.scryptLogN = 10;
        d.singleSession = true;
        d.slowMs = row.slowMs;
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, devsim::FleetText(fleet) + "\n"));
    SondelInit(0, nullptr);
    SearchSdk sdk = SearchSdk::Real();
    // The search is stubbed to find nothing, so the only traffic the search sends to the device is
    // its logout of the old session.
    sdk.search = [](char*, int, int* count, int, int) {
        *count = 0;
        return 1;
    };
    CDeviceSearch search(sdk);
    for (size_t i = 0; i < fleet.size(); ++i) {
        SCOPED_TRACE(rows[i].what);
        const devsim::DeviceSpec& d = fleet[i];
        int error = -1;
        const long old = SondelLogin(d.ip.c_str(), 34567, "admin", "", nullptr, &error, 0, nullptr);
        ASSERT_NE(0, old) << "login error " << error;
        DeviceRecord& rec = search.Devices()[d.mac];
        rec.m_bLoggedIn = 1;
        rec.m_hLogin = old;
        // StartSearch begins the logout of old; the second login follows at once, while that
        // logout is still in flight on the slow device.
        ASSERT_TRUE(search.StartSearch());
        const long now = SondelLogin(d.ip.c_str(), 34567, "admin", "", nullptr, &error, 0, nullptr);
        EXPECT_NE(0, now) << "login error " << error;
        search.WaitLogouts();
        search.WaitSearch();
        // The count is read before and after the query. The test takes any change in it to mean
        // that the session behind now was replaced.
        const int admitted = zantest::CDevsimProcess::Logins(d.ip, d.httpPort);
        char version[128];
        int got = 0;
        EXPECT_EQ(1, SondelQueryInfo(now, 50, version, sizeof version, &got, 5000));
        EXPECT_EQ(admitted, zantest::CDevsimProcess::Logins(d.ip, d.httpPort))
            << "the old session's logout ended the new login's session";
        EXPECT_EQ(1, SondelLogout(now));
    }
}

TEST(DeviceSearch, PageInViewHearsFirstAndSynchronously) {
    FakeSdk fake;
    fake.release = true;
    CDeviceSearch search(fake.Sdk());
    OstrelPage page = PAGE_DEVICE_LIST;
    std::vector<std::pair<OstrelPage, bool>> got;
    search.SetSearchDoneDelivery([&] { return page; },
                                 [&](OstrelPage p, bool sync) { got.emplace_back(p, sync); });
    const struct {
        OstrelPage inView;
        OstrelPage first;  // told synchronously
        OstrelPage second;
    } cases[] = {
        {PAGE_BATCH, PAGE_BATCH, PAGE_DEVICE_LIST},
        {PAGE_DEVICE_LIST, PAGE_DEVICE_LIST, PAGE_BATCH},
        {PAGE_CALCULATOR, PAGE_DEVICE_LIST, PAGE_BATCH},
    };
    for (const auto& c : cases) {
        page = c.inView;
        got.clear();
        // Each case expects exactly two deliveries: the first synchronous, the second not.
        EXPECT_EQ(1, search.NotifySearchDone());
        EXPECT_EQ((std::vector<std::pair<OstrelPage, bool>>{{c.first, true}, {c.second, false}}),
                  got)
            << c.inView;
    }
    // The page numbers are the ones the main menu sets.
    EXPECT_EQ(0, PAGE_DEVICE_LIST);
    EXPECT_EQ(3, PAGE_BATCH);
    EXPECT_EQ(14, PAGE_CALCULATOR);
}

// The rule the window runs timer 101 by: settings, restarts and the timer's
// own tick, through the hooks the window binds to its wx timer.
TEST(DeviceSearch, Timer101FollowsTheSettings) {
    FakeSdk fake;
    fake.release = true;
    CDeviceSearch search(fake.Sdk());
    std::vector<std::string> log;
    search.SetTimerHooks([&](int ms) { log.push_back("start " + std::to_string(ms)); },
                         [&] { log.push_back("stop"); });
    search.SetOnQuietRefresh([&] { log.push_back("refresh"); });
    search.SetOnSaveSettings([&](bool on, int min) {
        log.push_back("save " + std::to_string(on) + " " + std::to_string(min));
    });
    // Only the low byte switches the timer, so 0x101 is on and 0x100 is off. 5 minutes × 60000
    // gives 300000 ms.
    EXPECT_EQ(1, search.OnSearchParamChanged(0x101, 5));  // low byte 1: on
    EXPECT_EQ(300000, search.ArmedIntervalMs());
    EXPECT_EQ(1, search.OnSearchParamChanged(0x100, 7));  // low byte 0: off
    EXPECT_EQ(0, search.ArmedIntervalMs());
    search.SetPeriodic(true, 2);
    // After SetPeriodic(true, 2), a restart arms 2 × 60000 = 120000 ms once its search is done.
    EXPECT_EQ(1, search.OnRestartSearch());
    search.WaitSearch();
    EXPECT_EQ(120000, search.ArmedIntervalMs());
    search.OnTimer();
    // Each settings change stops the timer first, starts it again only when it is on, and then
    // saves. SetPeriodic logs nothing, and the tick logs only "refresh".
    EXPECT_EQ((std::vector<std::string>{"stop", "start 300000", "save 1 5", "stop", "save 0 7",
                                        "stop", "start 120000", "refresh"}),
              log);
}

// A dialog may hold a device's record: the periodic search waits until the
// last dialog closes, then runs once.
TEST(DeviceSearch, PeriodicSearchWaitsForTheLastDialog) {
    FakeSdk fake;
    CDeviceSearch search(fake.Sdk());
    int refreshes = 0;
    search.SetOnQuietRefresh([&] { ++refreshes; });
    // The opens nest, so a count of open dialogs decides, not a flag.
    search.DialogOpened();
    search.DialogOpened();  // a box over the dialog
    search.OnTimer();
    // Ticks that arrive while a dialog is open only mark a search as due; two ticks still give one
    // refresh.
    search.OnTimer();
    EXPECT_EQ(0, refreshes);
    EXPECT_TRUE(search.PeriodicSearchWaits());
    search.DialogClosed();
    EXPECT_EQ(0, refreshes);
    search.DialogClosed();
    EXPECT_EQ(1, refreshes);
    EXPECT_FALSE(search.PeriodicSearchWaits());
    search.DialogOpened();
    search.DialogClosed();
    // Closing a dialog runs a refresh only when a tick was held back.
    EXPECT_EQ(1, refreshes) << "nothing was due";
    search.OnTimer();
    EXPECT_EQ(2, refreshes);
}

TEST(DeviceSearch, TimerIntervalIsCappedAndNeverZero) {
    const struct {
        const char* what;
        uint32_t periodic, minutes;
        int armedMs;
    } cases[] = {
        {"one minute", 1, 1, 60000},
        {"zero minutes would search without pause", 1, 0, 0},
        {"switched off", 0, 5, 0},
        {"largest interval that fits", 1, 35791, 35791 * 60000},
        {"one minute more is cut", 1, 35792, INT_MAX},
        {"minutes beyond int", 1, 0xFFFFFFFFu, INT_MAX},
    };
    for (const auto& c : cases) {
        FakeSdk fake;
        CDeviceSearch search(fake.Sdk());
        int started = -1;
        search.SetTimerHooks([&](int ms) { started = ms; }, [] {});
        search.OnSearchParamChanged(c.periodic, c.minutes);
        EXPECT_EQ(c.armedMs, search.ArmedIntervalMs()) << c.what;
        // An interval of 0 never starts the timer, so started keeps its -1.
        EXPECT_EQ(c.armedMs == 0 ? -1 : c.armedMs, started) << c.what;
        // 0xFFFFFFFF minutes would read as negative if taken as int; SearchMinutes must still be
        // non-negative.
        EXPECT_GE(search.SearchMinutes(), 0) << c.what;
    }
}

TEST(DeviceSearch, TwoHundredSimulatedDevices) {
    zantest::CDevsimProcess sim;
    std::vector<devsim::DeviceSpec> fleet;
    std::string ip = sim.Block().Ip(1);
    const char* customers[] = {SONDEL_NEUTRAL_CUSTOMER, "ACME", "BETA", ""};
    // Addresses are consecutive from the block's first one, through NextAddress.
    for (int i = 0; i < 200; ++i, ip = devsim::NextAddress(ip)) {
        devsim::DeviceSpec d;
        char mac[32];
        // Every 25th device repeats the MAC of the one before it.
        int id = i % 25 == 24 ? i - 1 : i;
        snprintf(mac, sizeof mac, "02:31:00:00:%02X:%02X", id >> 8, id & 0xff);
        d.mac = mac;
        d.ip = ip;
        d.model = i % 7 == 0 ? "" : "MODEL-" + std::to_string(i);
        d.customer = customers[i % 4];
        d.onvif = i % 5 == 0 ? 1 : 0;
        d.httpPort = static_cast<uint16_t>(8000 + i % 3);
        d.deviceTime = "2026-12-14 09:00:00";
        // Device 150 does not answer; it is not one of the duplicates (150 % 25 is 0).
        d.offline = i == 150;
        d.scryptLogN = 10;
        fleet.push_back(d);
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, devsim::FleetText(fleet) + "\n"));
    // Sets the environment so that this process's SDK searches reach the simulator's discovery
    // port.
    sim.ExportDiscovery();

    // Expected: first per MAC in fleet order, then the customer filter.
    CDeviceSearch::DeviceMap expected;
    std::set<std::string> seen;
    for (const auto& d : fleet) {
        if (d.offline || !seen.insert(d.mac).second) continue;
        // This mirrors the filter for the text "ACME": the neutral code is kept, and so is any
        // customer found in "ACME", the empty one included. BETA is dropped.
        if (!(d.customer == SONDEL_NEUTRAL_CUSTOMER ||
              std::string("ACME").find(d.customer) != std::string::npos))
            continue;
        DeviceRecord r;
        r.m_strIp = d.ip;
        r.m_strModel = d.model.empty() ? "-- --" : d.model;
        // The same ONVIF rule as in the first test: a value of 0 takes the HTTP port, anything
        // else gives 0.
        r.m_nOnvifPort = d.onvif == 0 ? d.httpPort : 0;
        r.m_strCustomer = d.customer;
        expected[d.mac] = r;
    }

    CDeviceSearch search;
    search.SetCustomerText("ACME");
    // Two hundred answers arrive well within this; the map does not
    // depend on the wait.
    search.SetSearchWaitMs(1000);
    ASSERT_TRUE(search.StartSearch());
    search.WaitSearch();
    // 200 devices minus the offline one answer; duplicate MACs are counted as answers before the
    // map keeps the first per MAC.
    EXPECT_EQ(199, search.SearchCount()) << "every online device answers once";
    ASSERT_EQ(expected.size(), search.Devices().size());
    for (const auto& [mac, want] : expected) {
        auto it = search.Devices().find(mac);
        ASSERT_NE(search.Devices().end(), it) << mac;
        EXPECT_EQ(want.m_strIp, it->second.m_strIp) << mac;
        EXPECT_EQ(want.m_strModel, it->second.m_strModel) << mac;
        EXPECT_EQ(want.m_nOnvifPort, it->second.m_nOnvifPort) << mac;
        EXPECT_EQ(want.m_strCustomer, it->second.m_strCustomer) << mac;
        EXPECT_EQ(34567, it->second.m_nTcpPort);
        EXPECT_EQ("2026-12-14 09:00:00", it->second.m_strDevTime);
    }
}

}  // namespace
