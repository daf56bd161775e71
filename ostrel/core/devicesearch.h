// The device search and the device map: finds the devices through the
// device SDK on a worker thread and keeps one record per MAC text.
//
// Threads: StartSearch, LogoutAll, the timer and settings handlers (and the
// timer hooks) run on the user-interface thread; the search body runs on
// its own worker thread; each logout on a thread of its own (m_logouts).
// m_bSearching is atomic. The worker fills a map of its own and puts it in
// place under m_mapLock in one step, before NotifySearchDone; the
// user-interface thread reads the map through WithDevices, under the same
// lock, so find and show all pressed during a search see the empty map.
// m_searchBuffer and m_nSearchCount have no lock: the worker writes them
// only between the search-start notice and NotifySearchDone, and
// StartSearch refuses to start while a search runs, so two searches never
// fill them at once.
#pragma once

#include "devicerecord.h"
#include "messagebus.h"
#include "zanthread.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The SDK calls the search needs; tests put their own in.
struct SearchSdk {
    std::function<int(char* buf, int size, int* count, int probes, int waitMs)> search;
    std::function<int(long login)> logout;
    static SearchSdk Real();
};

class CDeviceSearch {
public:
    using DeviceMap = std::map<std::string, DeviceRecord>;
    static constexpr int SEARCH_WAIT_MS = 3000;

    explicit CDeviceSearch(SearchSdk sdk = SearchSdk::Real());
    ~CDeviceSearch();
    CDeviceSearch(const CDeviceSearch&) = delete;
    CDeviceSearch& operator=(const CDeviceSearch&) = delete;

    // Hooks the window binds. SearchStart tells the pages to empty their
    // views (user-interface thread); it runs before the old records are
    // logged out and freed, so no view is left pointing at them. The search-done delivery runs on
    // the search thread: the page in view gets the notice synchronously
    // (`synchronous` true, its refill runs before the search goes on), the
    // other one afterwards; `currentPage` gives the window's page.
    void SetOnSearchStart(std::function<void()> fn) { m_fnSearchStart = std::move(fn); }
    void SetSearchDoneDelivery(std::function<OstrelPage()> currentPage,
                               std::function<void(OstrelPage page, bool synchronous)> deliver) {
        m_fnCurrentPage = std::move(currentPage);
        m_fnDeliverDone = std::move(deliver);
    }
    // Timer 101 of the window: start with an interval in milliseconds, and stop.
    void SetTimerHooks(std::function<void(int ms)> start, std::function<void()> stop) {
        m_fnStartTimer = std::move(start);
        m_fnStopTimer = std::move(stop);
    }
    // The device list's refresh with its quiet flag set (timer 101).
    void SetOnQuietRefresh(std::function<void()> fn) { m_fnQuietRefresh = std::move(fn); }
    // Writes the periodic switch and minutes to the configuration.
    void SetOnSaveSettings(std::function<void(bool on, int minutes)> fn) {
        m_fnSaveSettings = std::move(fn);
    }

    // The customer-code setting, as read from the configuration.
    void SetCustomerText(const std::string& text) { m_strCustomer = text; }
    // How long the SDK search listens for answers; tests shorten it, 0 or
    // less restores SEARCH_WAIT_MS.
    void SetSearchWaitMs(int ms) { m_nSearchWaitMs = ms > 0 ? ms : SEARCH_WAIT_MS; }
    void SetPeriodic(bool on, int minutes) {
        m_bPeriodicSearch = on;
        m_nSearchMinutes = minutes;
    }
    bool PeriodicSearch() const { return m_bPeriodicSearch; }
    int SearchMinutes() const { return m_nSearchMinutes; }

    // Logs everything out, empties the map, tells the pages and starts the
    // search thread. False, doing nothing, while a search runs.
    bool StartSearch();
    // Empties the map and hands each login it held, and each stale one, to
    // a logout on a thread of its own: a device gone silent holds up
    // neither the caller nor another device's logout (the SDK waits at most
    // 1 s for each, side by side). A new login of the same user waits in
    // the SDK for a logout still under way.
    void LogoutAll();
    // Waits for the logouts handed over (tests; the destructor waits too).
    void WaitLogouts() { m_logouts.Join(); }
    // A handle made stale by a network change; logged out at the next search.
    void AddStaleLogin(long login) { m_listStaleLogins.push_back(login); }
    int NotifySearchDone();

    // WM_SEARCH_START on the window: restart the search and timer 101.
    int OnRestartSearch();
    // WM_SEARCH_PARAM_CHANGED: the switch is on when its low byte is set.
    int OnSearchParamChanged(uint32_t periodic, uint32_t minutes);
    // Timer 101 fired. While a dialog of the program is open the periodic
    // search waits (the dialog's command may hold a device's record the
    // search would free) and runs when the last one closes.
    void OnTimer();
    // Every modal dialog and box of the program, on opening and closing.
    void DialogOpened() { ++m_nOpenDialogs; }
    void DialogClosed();
    int OpenDialogs() const { return m_nOpenDialogs; }
    bool PeriodicSearchWaits() const { return m_bTimerWaiting; }
    // (Re)starts timer 101 as the periodic settings say, or stops it.
    void ArmTimer();

    // The periodic-search rule: the interval of timer 101 in milliseconds,
    // or 0 (timer off) when periodic search is off or the interval is not
    // positive (0 minutes would search without pause). Long intervals are
    // cut to the longest the timer takes.
    static int TimerIntervalMs(bool periodic, int64_t minutes);
    // The interval timer 101 was last started with; 0 while it is stopped.
    int ArmedIntervalMs() const { return m_nArmedMs; }

    bool IsSearching() const { return m_bSearching; }
    // Waits for the search thread (tests, shutdown).
    void WaitSearch();
    DeviceMap& Devices() { return m_mapDevices; }
    // Runs fn(map) on the device map while no search can change it; every
    // reader the user drives (find, show all, the refills) goes through it.
    template <class Fn>
    decltype(auto) WithDevices(Fn&& fn) {
        std::lock_guard<std::mutex> lk(m_mapLock);
        return fn(m_mapDevices);
    }
    const std::list<long>& StaleLogins() const { return m_listStaleLogins; }
    int SearchCount() const { return m_nSearchCount; }
    // The last search filled the answer buffer: devices beyond it were not
    // kept (the count beside the list says so).
    bool ListFull() const { return m_nSearchCount >= static_cast<int>(SEARCH_MAX_ENTRIES); }

    // Steps of the search, open for tests: the map from an answer buffer
    // (first answer per MAC wins; the count is cut to what the buffer holds;
    // gives the number of forged entries dropped) and the customer filter.
    static size_t FillMap(const uint8_t* buf, size_t size, int count, DeviceMap& map);
    static int FilterByCustomer(DeviceMap& map, const std::string& customerText);

private:
    void SearchThread();
    void StopTimer();
    void StartTimer();

    SearchSdk m_sdk;
    // After m_sdk: the logouts, which call it, end first.
    CZanThreadGroup m_logouts;
    std::mutex m_mapLock;
    DeviceMap m_mapDevices;
    std::list<long> m_listStaleLogins;
    std::vector<uint8_t> m_searchBuffer;
    int m_nSearchCount = 0;
    std::atomic<bool> m_bSearching{false};
    std::thread m_thread;
    std::string m_strCustomer;
    int m_nSearchWaitMs = SEARCH_WAIT_MS;
    bool m_bPeriodicSearch = false;
    int m_nSearchMinutes = 0;
    int m_nArmedMs = 0;
    int m_nOpenDialogs = 0;
    bool m_bTimerWaiting = false;
    std::function<void()> m_fnSearchStart, m_fnQuietRefresh;
    std::function<void(int)> m_fnStartTimer;
    std::function<void()> m_fnStopTimer;
    std::function<void(bool, int)> m_fnSaveSettings;
    std::function<OstrelPage()> m_fnCurrentPage;
    std::function<void(OstrelPage, bool)> m_fnDeliverDone;
};
