// The settings page's decisions without the toolkit: the four sub-pages
// (language, device-list columns, about, periodic search), the values each
// one commits, what its controls show, and what OK sends. The page copies
// the main window's settings once, when it is created; afterwards a value
// changes only through OK on the sub-page that shows it, and an unchanged
// value is not sent. The wx page (dlgsetting) only carries this out.
//
// Threads: user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "language.h"
#include "mainmenu.h"
#include "messagebus.h"
#include "ostrelwindow.h"

// Sub-page identifiers, also the data of their tree items.
enum SettingSubPage : int {
    SUBPAGE_LANGUAGE = 5,
    SUBPAGE_COLUMNS = 6,
    SUBPAGE_ABOUT = 12,
    SUBPAGE_SEARCH = 13,
};

// The tree: root, then the items in their order, with their icons (skin
// image numbers) and sub-pages.
struct tag_SettingTreeItem {
    const char* textKey;
    int icon;
    SettingSubPage page;
};
constexpr const char* SETTING_TREE_ROOT = "tx.Sys_set";
const std::array<tag_SettingTreeItem, 4>& SettingTreeItems();
// The sub-page to show after a tree selection: the item's page, or nothing
// (the root, or data that names no sub-page).
std::optional<SettingSubPage> SubPageOfItem(bool hasParent, intptr_t data);

// Sizes of the settings window in pixels: the template's dialog units
// through the base units of its 8-point font (6 x 13 pixels).
inline int DluX(int x) {
    return x * 6 / 4;
}
inline int DluY(int y) {
    return y * 13 / 8;
}
constexpr int SETTING_TREE_WIDTH = 290;
constexpr int SETTING_TREE_TOP = 70;
constexpr unsigned SETTING_BODY_COLOUR = 0xFFFFFF;
struct tag_SettingLayout {
    tag_OstrelRect logo, title, close;
    tag_OstrelRect tree, subPage, ok, cancel;
};
int SettingPageWidth();
int SettingPageHeight();
tag_SettingLayout LayoutSettingPage(int clientW, int clientH, int logoW, int logoH);

// ---- language sub-page

// The row of the built-in language table that a configured language code
// names: the row whose file name before its first full stop equals the code,
// ignoring case, else the row whose own code equals it; LANGUAGE_COUNT when
// none does.
int LanguageRowOfCode(const std::u16string& code);

struct tag_LanguageItem {
    std::u16string name;  // the configured display name
    int row;              // LanguageRowOfCode of its code
};
std::vector<tag_LanguageItem> LanguageItems(const std::map<int, LanguageInfo>& languages);
// The item to select for a language row; nothing when no item has it.
std::optional<size_t> LanguageSelection(const std::vector<tag_LanguageItem>& items, int row);

// ---- columns sub-page

struct tag_ColumnBox {
    uint32_t value;  // its bit of the column mask
    int id;
    const char* key;
    bool fixed;  // always-shown column: the box cannot be changed
};
// The 13 boxes in mask order (IP, MAC, type, ..., login state).
const std::array<tag_ColumnBox, 13>& ColumnBoxes();
constexpr uint32_t COLUMN_BOXES_MASK = 0x3FFE;
// Where each box sits (sub-page client co-ordinates), in ColumnBoxes order;
// without the model column its box is hidden and the cloud, device start
// time and login state boxes close the gap.
struct tag_ColumnBoxPlace {
    tag_OstrelRect rect;
    bool shown;
};
std::array<tag_ColumnBoxPlace, 13> PlaceColumnBoxes(bool showModel);
// The mask OK reads: the ticked boxes, with the bits no box stands for
// (column 0, the row number) kept from the committed mask.
uint32_t ColumnMaskFromTicks(uint32_t committed, uint32_t ticked);

// ---- search sub-page

struct tag_SearchView {
    bool switchEnabled;  // the label and the check box
    bool ticked;
    std::vector<std::u16string> periods;  // "%d" of each offered period
    std::optional<size_t> selection;      // the committed period's item
    bool periodEnabled;                   // period label, list and unit label
};
tag_SearchView SearchViewOf(bool periodic, int minutes, const std::list<int>& offered);
// The enable rule for the period controls.
inline bool SearchPeriodEnabled(bool ticked) {
    return ticked;
}

// ---- the page's values and OK

// What the page takes from the main window when it is created.
struct tag_SettingValues {
    int langIndex = 0;
    std::map<int, LanguageInfo> languages;
    uint32_t columnMask = 0x23FF;
    bool showModel = false;
    std::u16string appName, version, releaseTime;
    bool periodicSearch = true;
    int searchMinutes = 50;
    std::list<int> searchPeriods;
};

// One message OK sends, synchronously, in order.
struct tag_SettingSend {
    BusTarget target;
    unsigned msg;
    uintptr_t wParam;
};

class CSettingModel {
public:
    explicit CSettingModel(const tag_SettingValues& values);

    const tag_SettingValues& Values() const { return m_values; }
    int AppliedLanguage() const { return m_nAppliedLanguage; }
    const std::vector<tag_LanguageItem>& LanguageList() const { return m_languageItems; }
    uint32_t CommittedMask() const { return m_values.columnMask; }
    bool CommittedPeriodic() const { return m_values.periodicSearch; }
    int CommittedMinutes() const { return m_values.searchMinutes; }

    // OK on the language sub-page with the chosen item (nothing selected:
    // nothing changes). A row outside the table or the applied one sends
    // nothing.
    std::vector<tag_SettingSend> OkLanguage(std::optional<size_t> item);
    // OK on the columns sub-page with the ticked boxes.
    std::vector<tag_SettingSend> OkColumns(uint32_t ticked);
    // OK on the search sub-page: the check box, and the chosen item of the
    // offered periods (nothing: period 0). Periods below 0 count as 0, which
    // means no periodic search.
    std::vector<tag_SettingSend> OkSearch(bool ticked, std::optional<size_t> item);

    // The settings last sent with WM_SEARCH_PARAM_CHANGED; its address
    // travels with the message.
    const SearchSettings& SentSearch() const { return m_sentSearch; }

private:
    tag_SettingValues m_values;
    std::vector<tag_LanguageItem> m_languageItems;
    int m_nAppliedLanguage;
    uint32_t m_nSentMask;
    SearchSettings m_sentSearch;
};
