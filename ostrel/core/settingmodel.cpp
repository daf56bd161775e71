#include "settingmodel.h"

#include <algorithm>

#include "tool.h"

namespace {

tag_OstrelRect Sized(int left, int top, int w, int h) {
    return {left, top, left + w, top + h};
}

char16_t Lower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char16_t x, char16_t y) { return Lower(x) == Lower(y); });
}

// The columns sub-page's template places in dialog units: two columns of
// 92 x 10 boxes.
constexpr int BOX_LEFT = 37, BOX_RIGHT = 135, BOX_W = 92, BOX_H = 10;
tag_OstrelRect BoxAt(int x, int y) {
    return Sized(DluX(x), DluY(y), DluX(BOX_W), DluY(BOX_H));
}

}  // namespace

const std::array<tag_SettingTreeItem, 4>& SettingTreeItems() {
    static const std::array<tag_SettingTreeItem, 4> items = {{
        {"tx.Set_lang", SKIN_TREE_LANGUAGE, SUBPAGE_LANGUAGE},
        {"tx.Set_search_param", SKIN_TREE_SEARCH, SUBPAGE_SEARCH},
        {"tx.Set_devinfo_option", SKIN_TREE_COLUMNS, SUBPAGE_COLUMNS},
        {"tx.About", SKIN_TREE_ABOUT, SUBPAGE_ABOUT},
    }};
    return items;
}

std::optional<SettingSubPage> SubPageOfItem(bool hasParent, intptr_t data) {
    if (!hasParent) return std::nullopt;
    switch (data) {
        case SUBPAGE_LANGUAGE:
        case SUBPAGE_COLUMNS:
        case SUBPAGE_ABOUT:
        case SUBPAGE_SEARCH:
            return static_cast<SettingSubPage>(data);
        default:
            return std::nullopt;
    }
}

int SettingPageWidth() {
    // The template's 356 units and room for the longer translations of the
    // tree's entries and the sub-pages' labels.
    return DluX(356) + 156;
}

int SettingPageHeight() {
    return DluY(218);
}

tag_SettingLayout LayoutSettingPage(int clientW, int clientH, int logoW, int logoH) {
    tag_SettingLayout l;
    const tag_PageBandLayout band = LayoutPageBand(clientW, logoW, logoH);
    l.logo = band.logo;
    l.title = band.title;
    l.close = band.close;
    l.tree = {0, SETTING_TREE_TOP, SETTING_TREE_WIDTH, clientH};
    l.subPage = {SETTING_TREE_WIDTH, PAGE_BAND, clientW, clientH - PAGE_BAND};
    // OK and Cancel in the bottom right corner, wide enough for their
    // translations.
    const int buttonW = DluX(52), right = clientW - DluX(23);
    l.cancel = Sized(right - buttonW, DluY(195), buttonW, DluY(16));
    l.ok = Sized(right - buttonW - DluX(9) - buttonW, DluY(195), buttonW, DluY(16));
    return l;
}

int LanguageRowOfCode(const std::u16string& code) {
    for (const LanguageEntry& row : g_languageTable) {
        const std::u16string stem = row.file.substr(0, row.file.find(u'.'));
        if (EqualNoCase(stem, code)) return row.index;
    }
    // Rows whose file is not named after their code ("En" is eng.lang, "Tu"
    // is Tr.lang) are found by the code itself.
    for (const LanguageEntry& row : g_languageTable) {
        if (EqualNoCase(row.code, code)) return row.index;
    }
    return LANGUAGE_COUNT;
}

std::vector<tag_LanguageItem> LanguageItems(const std::map<int, LanguageInfo>& languages) {
    std::vector<tag_LanguageItem> items;
    for (const auto& [position, info] : languages) {
        items.push_back({info.displayName, LanguageRowOfCode(info.code)});
    }
    return items;
}

std::optional<size_t> LanguageSelection(const std::vector<tag_LanguageItem>& items, int row) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].row == row) return i;
    }
    return std::nullopt;
}

const std::array<tag_ColumnBox, 13>& ColumnBoxes() {
    static const std::array<tag_ColumnBox, 13> boxes = {{
        {0x2, 1120, "ck.IP", true},
        {0x4, 1119, "ck.MAC", true},
        {0x8, 1121, "ck.Type", false},
        {0x10, 1122, "ck.Version", false},
        {0x20, 1123, "ck.HTTP_port", false},
        {0x40, 1254, "ck.TCP_port", false},
        {0x80, 1124, "ck.Onvif_port", false},
        {0x100, 1125, "ck.Model", false},
        {0x200, 1126, "ck.Cloud", false},
        {0x400, 1132, "ck.Dev_time", false},
        {0x800, 1133, "ck.Dev_start_time", false},
        {0x1000, 1131, "ck.Release_time", false},
        {0x2000, 1134, "ck.Login_state", true},
    }};
    return boxes;
}

std::array<tag_ColumnBoxPlace, 13> PlaceColumnBoxes(bool showModel) {
    // Mask order: IP, MAC, type, version, HTTP, TCP, ONVIF, model, cloud,
    // device time, device start time, release time, login state.
    std::array<tag_ColumnBoxPlace, 13> p = {{
        {BoxAt(BOX_RIGHT, 20), true},
        {BoxAt(BOX_LEFT, 20), true},
        {BoxAt(BOX_LEFT, 40), true},
        {BoxAt(BOX_RIGHT, 40), true},
        {BoxAt(BOX_LEFT, 60), true},
        {BoxAt(BOX_RIGHT, 60), true},
        {BoxAt(BOX_LEFT, 80), true},
        {BoxAt(BOX_RIGHT, 80), true},
        {BoxAt(BOX_LEFT, 100), true},
        {BoxAt(BOX_RIGHT, 100), true},
        {BoxAt(BOX_RIGHT, 120), true},
        {BoxAt(BOX_LEFT, 120), true},
        {BoxAt(BOX_LEFT, 139), true},
    }};
    if (!showModel) {
        enum { MODEL = 7, CLOUD = 8, START = 10, LOGIN = 12 };
        p[MODEL].shown = false;
        p[LOGIN].rect = p[START].rect;
        p[START].rect = p[CLOUD].rect;
        p[CLOUD].rect = p[MODEL].rect;
    }
    return p;
}

uint32_t ColumnMaskFromTicks(uint32_t committed, uint32_t ticked) {
    return (committed & ~COLUMN_BOXES_MASK) | (ticked & COLUMN_BOXES_MASK);
}

tag_SearchView SearchViewOf(bool periodic, int minutes, const std::list<int>& offered) {
    tag_SearchView v{};
    if (offered.empty()) {
        v.switchEnabled = false;
        v.ticked = false;
    } else {
        v.switchEnabled = true;
        v.ticked = periodic;
        for (int period : offered) {
            if (period == minutes && !v.selection) v.selection = v.periods.size();
            v.periods.push_back(Tool::ToWide(std::to_string(period)));
        }
    }
    v.periodEnabled = SearchPeriodEnabled(v.ticked);
    return v;
}

CSettingModel::CSettingModel(const tag_SettingValues& values)
    : m_values(values),
      m_languageItems(LanguageItems(values.languages)),
      m_nAppliedLanguage(values.langIndex),
      m_nSentMask(values.columnMask),
      m_sentSearch{values.periodicSearch ? 1u : 0u,
                   static_cast<uint32_t>(std::max(values.searchMinutes, 0))} {}

std::vector<tag_SettingSend> CSettingModel::OkLanguage(std::optional<size_t> item) {
    if (!item || *item >= m_languageItems.size()) return {};
    const int row = m_languageItems[*item].row;
    m_values.langIndex = row;
    if (row < 0 || row >= LANGUAGE_COUNT || row == m_nAppliedLanguage) {
        m_values.langIndex = m_nAppliedLanguage;
        return {};
    }
    m_nAppliedLanguage = row;
    return {{OSTREL_PAGE_MAIN, WM_LANGUAGE_CHANGED, static_cast<uintptr_t>(row)}};
}

std::vector<tag_SettingSend> CSettingModel::OkColumns(uint32_t ticked) {
    m_values.columnMask = ColumnMaskFromTicks(m_values.columnMask, ticked);
    if (m_values.columnMask == m_nSentMask) return {};
    m_nSentMask = m_values.columnMask;
    return {{OSTREL_PAGE_MAIN, WM_COLUMNS_CHANGED, m_nSentMask},
            {OSTREL_PAGE_DEVINFO, WM_COLUMNS_CHANGED, m_nSentMask}};
}

std::vector<tag_SettingSend> CSettingModel::OkSearch(bool ticked, std::optional<size_t> item) {
    int minutes = 0;
    if (item && *item < m_values.searchPeriods.size()) {
        minutes = *std::next(m_values.searchPeriods.begin(), static_cast<long>(*item));
    }
    minutes = std::max(minutes, 0);
    m_values.periodicSearch = ticked;
    m_values.searchMinutes = minutes;
    const SearchSettings now{ticked ? 1u : 0u, static_cast<uint32_t>(minutes)};
    if (now.periodic == m_sentSearch.periodic && now.minutes == m_sentSearch.minutes) return {};
    m_sentSearch = now;
    return {
        {OSTREL_PAGE_MAIN, WM_SEARCH_PARAM_CHANGED, reinterpret_cast<uintptr_t>(&m_sentSearch)}};
}
