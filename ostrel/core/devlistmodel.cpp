/*
 * Keeps the device list's rows as pointers into the caller's device map and decides what the list
 * shows and does, without any toolkit. Fill, Filter and ShowAll rebuild the rows through PickRows,
 * which moves the generation counter; Clear moves it too. A caller that kept a record across a
 * dialog compares generations to learn whether the rows were replaced. Sorting reorders only the
 * pointer vector, using per-column sort states kept in the shared g_listColumns table. The static
 * rules choose refresh, double-click and row-menu outcomes, and LaunchUrl starts the browser
 * through a replaceable launcher guarded by a mutex.
 */
#include "devlistmodel.h"

#include <arpa/inet.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "language.h"
#include "skinlook.h"
#include "textconv.h"
#include "tool.h"

// Passed to posix_spawnp so the launched program inherits this process's environment.
extern char** environ;

bool CDevListModel::SetColumnMask(uint32_t mask) {
    // Mask 0 would hide every column and 1 would show only bit 0's column; both are refused like
    // an unchanged mask, so a true result always means a new mask.
    if (mask == m_nColumnMask || mask == 0 || mask == 1) return false;
    m_nColumnMask = mask;
    return true;
}

int CDevListModel::ColumnWidth(int column) const {
    if (column < 0 || column >= LIST_COLUMN_COUNT) return 0;
    // COL_NO counts as shown whatever its bit. With the default mask 0x23FF (bits 0–9 and 13),
    // column 10 gets width 0 and column 13 its table width.
    if (column == COL_NO || (m_nColumnMask & (1u << column)) != 0) {
        return g_listColumns[column].m_nWidth;
    }
    return 0;
}

std::u16string CDevListModel::CountNote(int count, bool listFull) {
    if (!listFull) return {};
    // The count becomes decimal text and fills the translated template's placeholder.
    return FormatText(CLanguage::GetText("info.search_list_full"),
                      {Tool::ToWide(std::to_string(count))});
}

std::string CDevListModel::CellText(size_t row, int column) const {
    // A device's texts are its own bytes: a newline, a direction override
    // or a malformed byte would break the row's drawing.
    return TextConv::Printable(CellValue(row, column));
}

std::string CDevListModel::CellValue(size_t row, int column) const {
    // Row gives nullptr past the end, so an out-of-range row yields empty text rather than a
    // fault.
    const DeviceRecord* rec = Row(row);
    if (rec == nullptr) return {};
    // The login state is stored as a flag, so its cell reads as a translated word instead.
    if (column == COL_LOGIN_STATE) {
        return Tool::ToUtf8(CLanguage::GetText(rec->m_bLoggedIn ? "tx.Logined" : "tx.unLogin"));
    }
    return ColumnText(*rec, column, static_cast<int>(row));
}

void CDevListModel::Clear() {
    // The generation moves before the rows go, so a caller holding a record sees it no longer
    // applies.
    ++m_nGeneration;
    m_rows.clear();
    m_nCount = 0;
}

void CDevListModel::Fill(DeviceMap& map, const std::string& boxText) {
    PickRows(map, boxText);
    // The count is the whole map's size, not the rows kept: 10 devices with a filter keeping 3
    // give count 10 and 3 rows.
    m_nCount = static_cast<int>(map.size());
}

void CDevListModel::PickRows(DeviceMap& map, const std::string& boxText) {
    ++m_nGeneration;
    // The filter chooses the records, and Matches is its test; the rows point into the map, so
    // they are valid only while the map keeps those records.
    m_rows = m_filter.Pick(map, boxText, [this](const DeviceRecord& rec, const std::string& text) {
        return Matches(rec, text);
    });
    // (Without a filter the flag stays as it was: show all then refills once.)
    if (m_filter.InForce()) m_bAllShown = m_rows.size() == map.size();
}

bool CDevListModel::Matches(const DeviceRecord& r, const std::string& text) const {
    // Only shown columns are searched, so text found only in a hidden column never matches.
    const auto shown = [this](int column) { return (m_nColumnMask & (1u << column)) != 0; };
    const auto has = [&text](const std::string& value) {
        // Case-sensitive byte search: "Cam" does not match "cam".
        return value.find(text) != std::string::npos;
    };
    // The order of the columns searched decides nothing but the work done.
    return (shown(COL_MAC) && has(r.m_strMac)) || (shown(COL_IP) && has(r.m_strIp)) ||
           (shown(COL_TYPE) && has(r.m_strType)) || (shown(COL_VERSION) && has(r.m_strVersion)) ||
           (shown(COL_MODEL) && has(r.m_strModel)) ||
           (shown(COL_HTTP_PORT) && has(std::to_string(r.m_nHttpPort))) ||
           (shown(COL_TCP_PORT) && has(std::to_string(r.m_nTcpPort))) ||
           (shown(COL_ONVIF_PORT) && r.m_bOnvif && has(std::to_string(r.m_nHttpPort))) ||
           (shown(COL_CLOUD) && has(r.m_strCloud)) ||
           (shown(COL_DEV_TIME) && has(r.m_strDevTime)) ||
           (shown(COL_DEV_START_TIME) && has(r.m_strStartTime)) ||
           (shown(COL_RELEASE_TIME) && has(r.m_strReleaseTime));
}

bool CDevListModel::Filter(const std::string& text, DeviceMap& map) {
    // When Find refuses the text, the rows stay as they are; an empty map also returns false, with
    // no rows rebuilt.
    if (!m_filter.Find(text) || map.empty()) return false;
    PickRows(map, text);
    return true;
}

bool CDevListModel::ShowAll(DeviceMap& map) {
    // The filter ends even when no refill follows.
    m_filter.ShowAll();
    // The rows already hold every device, so a refill would change nothing.
    if (m_bAllShown) return false;
    Fill(map, {});
    m_bAllShown = true;
    return true;
}

namespace {

uint32_t IpSortKey(const std::string& ip) {
    // inet_addr's reading (short forms included), then host order; text
    // that is no address sorts as 255.255.255.255.
    return ntohl(inet_addr(ip.c_str()));
}

template <typename T>
int Order(const T& a, const T& b) {
    // Only operator< is needed, so any type with it works.
    return a < b ? -1 : (b < a ? 1 : 0);
}

int Bytes(const std::string& a, const std::string& b) {
    // Unsigned bytes up to the first difference or the end.
    const int c = std::strcmp(a.c_str(), b.c_str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Unknown columns compare equal, and the stable sort then leaves such rows in their order.
int CDevListModel::Compare(const DeviceRecord& a, const DeviceRecord& b, int column) {
    switch (column) {
        case COL_IP:
            return Order(IpSortKey(a.m_strIp), IpSortKey(b.m_strIp));
        case COL_MAC:
            return Bytes(a.m_strMac, b.m_strMac);
        case COL_TYPE:
            return Bytes(a.m_strType, b.m_strType);
        case COL_VERSION:
            return Bytes(a.m_strVersion, b.m_strVersion);
        case COL_HTTP_PORT:
            return Order(a.m_nHttpPort, b.m_nHttpPort);
        case COL_TCP_PORT:
            return Order(a.m_nTcpPort, b.m_nTcpPort);
        case COL_ONVIF_PORT:
            return Order(a.m_nOnvifPort, b.m_nOnvifPort);
        case COL_MODEL:
            return Bytes(a.m_strModel, b.m_strModel);
        case COL_CLOUD:
            return Bytes(a.m_strCloud, b.m_strCloud);
        case COL_DEV_TIME:
            return Bytes(a.m_strDevTime, b.m_strDevTime);
        case COL_DEV_START_TIME:
            return Bytes(a.m_strStartTime, b.m_strStartTime);
        case COL_RELEASE_TIME:
            return Bytes(a.m_strReleaseTime, b.m_strReleaseTime);
        case COL_LOGIN_STATE:
            // Ascending puts devices not logged in before logged-in ones.
            return Order(a.m_bLoggedIn != 0, b.m_bLoggedIn != 0);
        default:
            return 0;
    }
}

bool CDevListModel::SortByColumn(int column) {
    // Column 0 and out-of-range columns are refused before g_listColumns is indexed.
    if (column <= COL_NO || column >= LIST_COLUMN_COUNT) return false;
    int& state = g_listColumns[column].m_nSort;
    // State 2 marks the last sort as ascending; any other value, such as 1 after ResetSortStates,
    // sorts ascending now. A first click sorts ascending and stores 2; the second sorts descending
    // and stores 1.
    const bool ascending = state != 2;
    state = ascending ? 2 : 1;
    // Stable, so equal keys keep the order they had.
    std::stable_sort(m_rows.begin(), m_rows.end(),
                     [column, ascending](const DeviceRecord* a, const DeviceRecord* b) {
                         const int c = Compare(*a, *b, column);
                         // Descending tests c > 0 rather than swapping arguments, so equal keys
                         // still compare equal and keep their order.
                         return ascending ? c < 0 : c > 0;
                     });
    return true;
}

void CDevListModel::ResetSortStates() {
    // The sort states live in the global column table, so every model shares them.
    for (ListColumn& c : g_listColumns) c.m_nSort = 1;
}

long CDevListModel::FindRowByMac(const std::string& mac) const {
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // The first row with that MAC wins; null entries are skipped.
        if (m_rows[i] != nullptr && m_rows[i]->m_strMac == mac) return static_cast<long>(i);
    }
    return -1;
}

long CDevListModel::SetLoginState(const std::string& mac, int state) {
    const long row = FindRowByMac(mac);
    // The flag is written into the map's record itself, so it survives a refill from the same map.
    if (row >= 0) m_rows[static_cast<size_t>(row)]->m_bLoggedIn = static_cast<uint8_t>(state);
    return row;
}

RefreshAction CDevListModel::DecideRefresh(bool busy) {
    // The quiet flag belongs to one refresh only, whether it searched or not.
    const bool quiet = m_bQuietRefresh;
    // Cleared before deciding, so one quiet request never silences a later refresh.
    m_bQuietRefresh = false;
    // A batch run, the network command and any refresh hold each block the search.
    if (!busy && !m_bNetworkBusy && !RefreshHeld()) return RefreshAction::SEARCH;
    return quiet ? RefreshAction::SILENT : RefreshAction::REFUSE;
}

DoubleClickAction CDevListModel::DecideDoubleClick(int column, bool batchBusy) {
    // The IP column opens the web page even while a batch runs.
    if (column == COL_IP) return DoubleClickAction::OPEN_WEB;
    if (column != COL_LOGIN_STATE) return DoubleClickAction::NONE;
    return batchBusy ? DoubleClickAction::REFUSE : DoubleClickAction::LOGIN;
}

std::vector<tag_RowMenuEntry> CDevListModel::RowMenu(const DeviceRecord& rec, int column,
                                                     bool modelModifyMode, uint32_t wired) {
    std::vector<tag_RowMenuEntry> menu;
    // Login and open-web are always offered; copy is offered for every column but the login state.
    menu.push_back({IDM_LOGIN, "msg.Login", false});
    if (wired & ROWCMD_NETWORK) menu.push_back({IDM_NETWORK, "tx.NetworkModify", false});
    if ((wired & ROWCMD_PREVIEW) && rec.m_bOnvif) {
        // Id 0 heads the preview sub-menu; the two entries after it carry inSubMenu.
        menu.push_back({0, "tx.Preview", false});
        menu.push_back({IDM_PREVIEW_MAIN, "tx.Main_stream", true});
        menu.push_back({IDM_PREVIEW_SUB, "tx.Sub_stream", true});
    }
    menu.push_back({IDM_OPEN_WEB, "tx.Open_web", false});
    if (wired & ROWCMD_EXPORT) menu.push_back({IDM_EXPORT, "tx.Export", false});
    if ((wired & ROWCMD_MODEL) && modelModifyMode && (rec.m_nCaps & DEVCAP_MODEL_NAME)) {
        menu.push_back({IDM_MODIFY_MODEL, "tx.Modify_model", false});
    }
    if (column != COL_LOGIN_STATE) menu.push_back({IDM_COPY, "tx.Copy", false});
    return menu;
}

bool CDevListModel::ShowsCloudQr(const std::string& cloud) {
    // EMPTY_MODEL_TEXT is the placeholder text that gets no QR picture.
    return !cloud.empty() && cloud != EMPTY_MODEL_TEXT;
}

bool CDevListModel::WebAddress(const std::string& ip, const std::string& port, std::string& url) {
    in_addr addr{};
    // inet_pton takes only four dotted decimal parts, so "10.1", which IpSortKey accepts, is
    // refused here.
    if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return false;
    // At most five digits keeps stol in range, and digits only rules out a sign or spaces.
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const long number = std::stol(port);
    // The port is rebuilt from the number: "08080" becomes 8080, while "00000" and "65536" are
    // refused.
    if (number < 1 || number > 65535) return false;
    url = "http://" + ip + ":" + std::to_string(number);
    return true;
}

namespace {

std::mutex g_launcherLock;
UrlLauncher g_launcher;

int DesktopLaunch(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    // posix_spawnp takes non-const strings; both buffers outlive the call, and the URL stays one
    // argument with no shell to split it.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // Only a failed start gives -1; what xdg-open then does is not waited for.
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    // Reaped aside, so the launcher leaves no zombie behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return 0;
}

}  // namespace

int LaunchUrl(const std::string& url) {
    UrlLauncher launcher;
    {
        std::lock_guard lock(g_launcherLock);
        // The launcher is copied under the lock and called outside it, so a slow launcher never
        // blocks SetUrlLauncher.
        launcher = g_launcher;
    }
    // An empty launcher falls back to the desktop's.
    return launcher ? launcher(url) : DesktopLaunch(url);
}

void SetUrlLauncher(UrlLauncher launcher) {
    std::lock_guard lock(g_launcherLock);
    // Moving in an empty function restores the desktop launcher.
    g_launcher = std::move(launcher);
}
