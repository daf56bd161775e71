// The device list page's decisions without the toolkit: which records the
// list shows and in which order, what each cell reads, which columns are
// shown, what a filter matches, what the refresh does, which row-menu
// entries a row offers, whether the cloud QR picture shows and which web
// address a row opens. The wx page (dlgdevinfo.*) only carries them out.
//
// Rows point into the main window's device map; the map is emptied only by
// a search, which empties the list first (Clear on WM_SEARCH_START).
//
// Threads: user-interface thread only, except SetLoginState and
// FindRowByMac, which the page calls on that thread for its workers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devicerecord.h"
#include "findfilter.h"

using DeviceMap = std::map<std::string, DeviceRecord>;

// Row-menu command ids.
enum : int {
    IDM_PREVIEW_MAIN = 3001,
    IDM_PREVIEW_SUB = 3002,
    IDM_OPEN_WEB = 3003,
    IDM_NETWORK = 3004,
    IDM_LOGIN = 3005,
    IDM_EXPORT = 3006,
    IDM_MODIFY_MODEL = 3007,
    IDM_COPY = 3008,
};

// One row-menu entry: a command, or the preview sub-menu (id 0) holding the
// entries that follow it with `inSubMenu` set.
struct tag_RowMenuEntry {
    int id;
    const char* key;  // translation key of the text
    bool inSubMenu;
    bool operator==(const tag_RowMenuEntry&) const = default;
};

// Commands whose dialogs are wired into the page; the row menu offers only
// those (and the ones the page always has).
enum : uint32_t {
    ROWCMD_NETWORK = 1u << 0,
    ROWCMD_PREVIEW = 1u << 1,
    ROWCMD_EXPORT = 1u << 2,
    ROWCMD_MODEL = 1u << 3,
};

// What a press of the search button (or the periodic timer) does.
enum class RefreshAction {
    SEARCH,  // post WM_SEARCH_START to the main window
    REFUSE,  // "info.Configuring_wait"
    SILENT,  // refused without a message (the periodic timer asked)
};

// What a double click on a cell does.
enum class DoubleClickAction {
    NONE,
    OPEN_WEB,  // the IP column: the device's web page
    LOGIN,     // the login state column: log the device in
    REFUSE,    // "info.Configuring_wait": a batch run logs devices in
};

class CDevListModel {
public:
    // Shown columns: bit n shows column n.
    uint32_t ColumnMask() const { return m_nColumnMask; }
    // WM_COLUMNS_CHANGED: ignores 0, 1 and the mask in force; true when the
    // mask changed.
    bool SetColumnMask(uint32_t mask);
    // Replaces the mask as the main window hands it over at start.
    void InitColumnMask(uint32_t mask) { m_nColumnMask = mask; }
    // Width of column n under the mask: the table width or 0. Column 0
    // keeps its width under every mask.
    int ColumnWidth(int column) const;

    // Rows: records of the device map, in the list's order.
    size_t RowCount() const { return m_rows.size(); }
    DeviceRecord* Row(size_t row) const { return row < m_rows.size() ? m_rows[row] : nullptr; }
    // The text of a cell as the list shows it, UTF-8: the record's value
    // made safe to draw (TextConv::Printable); the login state is
    // translated.
    std::string CellText(size_t row, int column) const;
    // The cell's value as the record holds it: what a copy of the cell and
    // the cloud QR code take.
    std::string CellValue(size_t row, int column) const;
    // The device count the page shows: the rows of the last full fill.
    int Count() const { return m_nCount; }
    // The note beside the count ("info.search_list_full" with the count)
    // when the search's answer buffer was full; empty otherwise.
    static std::u16string CountNote(int count, bool listFull);
    bool AllShown() const { return m_bAllShown; }

    // WM_SEARCH_START: no rows, count 0.
    void Clear();
    // WM_SEARCH_DONE: the devices of the map that the find filter in force
    // keeps (every one without a filter), in map order; the count becomes
    // the number of devices. boxText is what the find box shows now: a
    // filter whose text it no longer shows ends (CFindFilter).
    void Fill(DeviceMap& map, const std::string& boxText);
    // The filter button: puts text in force and shows the devices whose
    // shown columns contain it (case-sensitive byte substring). False when
    // the rows did not change (empty text, which changes nothing, or empty
    // map). The count is left as it is.
    bool Filter(const std::string& text, DeviceMap& map);
    // The show-all button: ends the filter; refills from the map unless
    // every device shows.
    bool ShowAll(DeviceMap& map);
    // True when one of the record's shown columns contains text.
    bool Matches(const DeviceRecord& rec, const std::string& text) const;

    // A header click on column n: flips the column's sort state and sorts
    // by the new direction; false for column 0 (or out of range).
    bool SortByColumn(int column);
    // The sort order of a column: < 0, 0 or > 0 as a sorts before, with or
    // after b ascending.
    static int Compare(const DeviceRecord& a, const DeviceRecord& b, int column);
    // WM_SEARCH_DONE: the next click on every column sorts ascending.
    static void ResetSortStates();

    // The first row holding the device with that MAC text, or -1.
    long FindRowByMac(const std::string& mac) const;
    // Sets the logged-in flag of the first row's record with that MAC;
    // the row, or -1 when no row holds it (nothing changes then).
    long SetLoginState(const std::string& mac, int state);

    // The rows of one generation point at the records of one device map;
    // the generation moves whenever the rows are replaced (a search's
    // clearing and refill, a filter, show all), so a caller that let events
    // run (a dialog) knows whether the record it holds still applies.
    uint64_t Generation() const { return m_nGeneration; }

    // Keeps the refresh from searching while it lives: a search would free
    // the records a login box or the row menu's command works on. Holds
    // nest; the last one to go lets the refresh search again.
    class CRefreshHold {
    public:
        CRefreshHold(CRefreshHold&& other) noexcept
            : m_pCount(std::exchange(other.m_pCount, nullptr)) {}
        CRefreshHold(const CRefreshHold&) = delete;
        CRefreshHold& operator=(const CRefreshHold&) = delete;
        CRefreshHold& operator=(CRefreshHold&&) = delete;
        ~CRefreshHold() {
            if (m_pCount != nullptr) --*m_pCount;
        }

    private:
        friend class CDevListModel;
        explicit CRefreshHold(int& count) : m_pCount(&count) { ++count; }
        int* m_pCount;
    };
    [[nodiscard]] CRefreshHold HoldRefresh() { return CRefreshHold(m_nRefreshHolds); }
    bool RefreshHeld() const { return m_nRefreshHolds > 0; }

    // The refresh rule. busy: a batch operation runs; the network command
    // and every refresh hold also refuse. The quiet flag is cleared by every
    // refresh.
    RefreshAction DecideRefresh(bool busy);
    void SetQuietRefresh() { m_bQuietRefresh = true; }
    bool QuietRefresh() const { return m_bQuietRefresh; }

    // The double-click rule. batchBusy: a batch operation runs, whose worker
    // would log the same device in at once (one session then leaks).
    static DoubleClickAction DecideDoubleClick(int column, bool batchBusy);

    bool m_bNetworkBusy = false;
    bool m_bModelModifyMode = true;

    // The row menu of a record, clicked in `column`; `wired` holds the
    // ROWCMD_* bits of the commands the page has.
    static std::vector<tag_RowMenuEntry> RowMenu(const DeviceRecord& rec, int column,
                                                 bool modelModifyMode, uint32_t wired);

    // True when a cloud text gets a QR picture (not empty, not "-- --").
    static bool ShowsCloudQr(const std::string& cloud);

    // "http://ip:port" for an IPv4 text and a port of 1 to 65535 written
    // in decimal; false (url unchanged) for anything else.
    static bool WebAddress(const std::string& ip, const std::string& port, std::string& url);

private:
    // The rows: the devices of the map the filter in force keeps.
    void PickRows(DeviceMap& map, const std::string& boxText);

    uint32_t m_nColumnMask = 0x23FF;
    std::vector<DeviceRecord*> m_rows;
    int m_nCount = 0;
    bool m_bAllShown = false;
    bool m_bQuietRefresh = false;
    int m_nRefreshHolds = 0;
    uint64_t m_nGeneration = 0;
    CFindFilter m_filter;
};

// Opens a URL in the user's browser: the desktop's URL launcher (xdg-open)
// is started with an argument vector, never through a shell, and not waited
// for. Gives 0 when it started, -1 otherwise. Tests replace the launcher.
using UrlLauncher = std::function<int(const std::string& url)>;
int LaunchUrl(const std::string& url);
void SetUrlLauncher(UrlLauncher launcher);  // empty: the desktop's launcher
