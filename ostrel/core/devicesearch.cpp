/*
 * Runs the device search on a worker thread, keeps its result as a map keyed by MAC text, and
 * drives the periodic search through timer 101. StartSearch claims m_bSearching, joins the
 * previous worker, lets the pages empty their views, logs out every held login and starts
 * SearchThread. The worker decodes the SDK's answer buffer with FillMap, applies FilterByCustomer,
 * swaps the new map in under m_mapLock and notifies the pages before clearing m_bSearching. Timer
 * firings wait while dialogs are open and are replayed by DialogClosed.
 */
#include "devicesearch.h"

#include "sondel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

SearchSdk SearchSdk::Real() {
    SearchSdk s;
    s.search = [](char* buf, int size, int* count, int probes, int waitMs) {
        return SDK_SearchDevices_v1_v3_MultiEth(buf, size, count, probes, waitMs);
    };
    s.logout = [](long h) { return SondelLogout(h); };
    return s;
}

CDeviceSearch::CDeviceSearch(SearchSdk sdk)
    : m_sdk(std::move(sdk)), m_searchBuffer(SEARCH_BUFFER_SIZE, 0) {}

CDeviceSearch::~CDeviceSearch() {
    WaitSearch();
}

void CDeviceSearch::WaitSearch() {
    if (m_thread.joinable()) m_thread.join();
}

bool CDeviceSearch::StartSearch() {
    // Set here, before the thread exists: a refresh that arrives while a
    // search runs (timer 101 during a search) is ignored.
    if (m_bSearching.exchange(true)) return false;
    // The flag is cleared at the very end of the previous worker, which may still be returning;
    // joining first keeps the assignment below from replacing a joinable thread, which would call
    // std::terminate.
    WaitSearch();
    // The pages let go of their rows before the records they point at go.
    if (m_fnSearchStart) m_fnSearchStart();
    LogoutAll();
    m_thread = std::thread([this] { SearchThread(); });
    return true;
}

void CDeviceSearch::LogoutAll() {
    DeviceMap gone;
    {
        std::lock_guard<std::mutex> lk(m_mapLock);
        // Swapped out under the lock; the logouts then run with the lock released.
        gone.swap(m_mapDevices);
    }
    std::vector<long> logins;
    for (auto& [mac, rec] : gone)
        if (rec.m_bLoggedIn == 1) logins.push_back(rec.m_hLogin);
    logins.insert(logins.end(), m_listStaleLogins.begin(), m_listStaleLogins.end());
    m_listStaleLogins.clear();
    if (!m_sdk.logout) return;
    for (long login : logins) m_logouts.Run([this, login] { m_sdk.logout(login); });
}

void CDeviceSearch::SearchThread() {
    m_nSearchCount = 0;
    std::fill(m_searchBuffer.begin(), m_searchBuffer.end(), 0);
    int count = 0;
    // Without a search hook rc is 0 and count stays 0, giving an empty map.
    int rc = m_sdk.search
                 ? m_sdk.search(reinterpret_cast<char*>(m_searchBuffer.data()),
                                static_cast<int>(m_searchBuffer.size()), &count, 2, m_nSearchWaitMs)
                 : 0;
    if (rc != 0 && count > 0)
        m_nSearchCount = std::min(count, static_cast<int>(SEARCH_MAX_ENTRIES));
    DeviceMap found;
    const size_t forged =
        FillMap(m_searchBuffer.data(), m_searchBuffer.size(), m_nSearchCount, found);
    FilterByCustomer(found, m_strCustomer);
    std::fprintf(stderr, "device search: %zu device(s) found\n", found.size());
    if (forged > 0)
        std::fprintf(stderr, "device search: %zu answer(s) dropped: IP or MAC not valid\n", forged);
    {
        std::lock_guard<std::mutex> lk(m_mapLock);
        m_mapDevices.swap(found);
    }
    NotifySearchDone();
    // Cleared only after both notices, so a StartSearch during delivery is refused.
    m_bSearching = false;
}

size_t CDeviceSearch::FillMap(const uint8_t* buf, size_t size, int count, DeviceMap& map) {
    if (!buf || count <= 0) return 0;
    size_t n = std::min(static_cast<size_t>(count), size / SEARCH_ENTRY_SIZE);
    size_t forged = 0;
    for (size_t i = 0; i < n; ++i) {
        DeviceRecord rec;
        const SearchEntryResult r =
            DecodeSearchEntry(buf + i * SEARCH_ENTRY_SIZE, size - i * SEARCH_ENTRY_SIZE, rec);
        if (r == ENTRY_SHORT) break;
        if (r == ENTRY_FORGED) {
            ++forged;
            continue;
        }
        std::string key = rec.m_strMac;
        // emplace leaves an existing key untouched, so the first answer for a MAC wins.
        map.emplace(std::move(key), std::move(rec));
    }
    return forged;
}

int CDeviceSearch::FilterByCustomer(DeviceMap& map, const std::string& customerText) {
    const std::string neutral = SONDEL_NEUTRAL_CUSTOMER;
    if (customerText.find(neutral) != std::string::npos) return 1;
    for (auto it = map.begin(); it != map.end();) {
        const std::string& code = it->second.m_strCustomer;
        // A substring test: a code found anywhere in the setting passes, and an empty code always
        // passes, since find of an empty string gives 0.
        if (code == neutral || customerText.find(code) != std::string::npos)
            ++it;
        else
            it = map.erase(it);
    }
    return 1;
}

int CDeviceSearch::NotifySearchDone() {
    if (m_fnDeliverDone) {
        const bool batchInView = m_fnCurrentPage && m_fnCurrentPage() == PAGE_BATCH;
        m_fnDeliverDone(batchInView ? PAGE_BATCH : PAGE_DEVICE_LIST, true);
        m_fnDeliverDone(batchInView ? PAGE_DEVICE_LIST : PAGE_BATCH, false);
    }
    return 1;
}

int CDeviceSearch::TimerIntervalMs(bool periodic, int64_t minutes) {
    if (!periodic || minutes <= 0) return 0;
    // 35791 minutes is the most that fits an int in milliseconds; 5 minutes gives 300000.
    constexpr int64_t MAX_MINUTES = INT_MAX / 60000;
    return minutes > MAX_MINUTES ? INT_MAX : static_cast<int>(minutes * 60000);
}

void CDeviceSearch::StopTimer() {
    if (m_fnStopTimer) m_fnStopTimer();
    m_nArmedMs = 0;
}

void CDeviceSearch::StartTimer() {
    m_nArmedMs = TimerIntervalMs(m_bPeriodicSearch, m_nSearchMinutes);
    if (m_nArmedMs > 0 && m_fnStartTimer) m_fnStartTimer(m_nArmedMs);
}

void CDeviceSearch::ArmTimer() {
    StopTimer();
    StartTimer();
}

int CDeviceSearch::OnRestartSearch() {
    StopTimer();
    StartSearch();
    StartTimer();
    return 1;
}

int CDeviceSearch::OnSearchParamChanged(uint32_t periodic, uint32_t minutes) {
    // Only the low byte counts: 0x100 turns the switch off.
    m_bPeriodicSearch = (periodic & 0xff) != 0;
    // Minutes above INT_MAX are cut before the cast, so the int never wraps negative.
    m_nSearchMinutes = static_cast<int>(std::min<uint32_t>(minutes, INT_MAX));
    ArmTimer();
    if (m_fnSaveSettings) m_fnSaveSettings(m_bPeriodicSearch, m_nSearchMinutes);
    return 1;
}

void CDeviceSearch::OnTimer() {
    if (m_nOpenDialogs > 0) {
        // Repeated firings while a dialog is open still leave just one waiting refresh.
        m_bTimerWaiting = true;
        return;
    }
    if (m_fnQuietRefresh) m_fnQuietRefresh();
}

void CDeviceSearch::DialogClosed() {
    if (m_nOpenDialogs > 0) --m_nOpenDialogs;
    if (m_nOpenDialogs > 0 || !m_bTimerWaiting) return;
    m_bTimerWaiting = false;
    OnTimer();
}
