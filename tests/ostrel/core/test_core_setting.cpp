// The main menu's and the settings page's decisions without a display:
// where the menu sits, what a page switch does, which language row a
// configured code names, what each sub-page shows and what OK sends.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "mainmenu.h"
#include "settingmodel.h"

namespace {

TEST(MainMenu, SitsBelowTheBandWithThePageEntriesFromTheTopAndSettingsAtTheBottom) {
    // Two window sizes: the page entries keep fixed rectangles, and only the menu's bottom and the
    // settings entry follow h.
    for (const auto& [w, h] : {std::pair{1211, 700}, std::pair{1920, 1040}}) {
        const tag_MenuLayout l = LayoutMainMenu(w, h);
        // Inside the window's one-pixel frame, under the band.
        EXPECT_EQ(l.menu, (tag_OstrelRect{1, 60, 61, h - 1}));
        EXPECT_EQ(l.devices, (tag_OstrelRect{0, 120, 60, 180}));
        EXPECT_EQ(l.batch, (tag_OstrelRect{0, 180, 60, 240}));
        EXPECT_EQ(l.calculator, (tag_OstrelRect{0, 240, 60, 300}));
        // The settings entry is 60 high and ends 61 above the window's bottom: for h 700 that is
        // 579 to 639.
        EXPECT_EQ(l.settings, (tag_OstrelRect{0, h - 61 - 60, 60, h - 61}));
    }
    // Only the network entry is hidden; only the settings entry's tooltip
    // differs from its text.
    for (const tag_MenuEntry& e : MenuEntries()) {
        EXPECT_EQ(e.shown, e.id != IDC_MENU_NETWORK) << e.id;
        EXPECT_EQ(std::string(e.textKey) == e.tipKey, e.id != IDC_MENU_SETTINGS) << e.id;
    }
}

TEST(MainMenu, SwitchHidesTheShownPageAndBuildsTheNewOneOnlyOnce) {
    const struct {
        const char* name;
        OstrelPage current;
        bool currentHasWindow;
        OstrelPage selected;
        bool selectedHasWindow;
        bool hide, create, show;
    } cases[] = {
        {"the shown page again", PAGE_BATCH, true, PAGE_BATCH, true, false, false, false},
        {"first visit", PAGE_BATCH, true, PAGE_CALCULATOR, false, true, true, true},
        {"second visit", PAGE_BATCH, true, PAGE_CALCULATOR, true, true, false, true},
        {"from a page without window", PAGE_DEVICE_LIST, false, PAGE_CALCULATOR, true, false, false,
         true},
    };
    // A page is hidden only when it has a window and another page is chosen. A page is built only
    // when it has no window yet. A change of page always shows the selected page, and choosing the
    // shown page again does nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tag_PageSwitch s =
            SwitchPage(c.current, c.currentHasWindow, c.selected, c.selectedHasWindow);
        EXPECT_EQ(s.hideCurrent, c.hide);
        EXPECT_EQ(s.create, c.create);
        EXPECT_EQ(s.show, c.show);
    }
    // With the batch page current, exactly one of the three pages shows as forced pressed.
    int marked = 0;
    for (OstrelPage page : {PAGE_DEVICE_LIST, PAGE_BATCH, PAGE_CALCULATOR}) {
        marked += MenuMark(page, PAGE_BATCH) == FORCED_PRESSED ? 1 : 0;
    }
    EXPECT_EQ(marked, 1);
}

TEST(PageBand, PlacesTheTitleBesideTheLogoOrBesideA32PixelSquare) {
    // Logo sizes of 0 give a 32-pixel square at (10, 9), and the title starts 10 pixels past it at
    // 52. A 40 by 40 logo moves the title to 10 + 40 + 10 = 60.
    const tag_HelpLayout none = LayoutHelp(HELP_WIDTH, HELP_HEIGHT, 0, 0);
    EXPECT_EQ(none.band.logo, (tag_OstrelRect{10, 9, 42, 41}));
    EXPECT_EQ(none.band.title, (tag_OstrelRect{52, 15, 352, 35}));
    EXPECT_EQ(none.band.close, (tag_OstrelRect{616, 6, 636, 26}));
    EXPECT_EQ(none.picture, (tag_OstrelRect{0, 50, 640, 578}));
    const tag_PageBandLayout logo = LayoutPageBand(534, 40, 40);
    EXPECT_EQ(logo.logo, (tag_OstrelRect{10, 5, 50, 45}));
    EXPECT_EQ(logo.title.left, 60);
}

TEST(SettingLanguage, ConfiguredCodesNameTheirRows) {
    const struct {
        std::u16string code;
        int row;
    } cases[] = {
        {u"Chs", 1},           {u"chs", 1},
        {u"CHT", 2},           {u"Fa", 17},
        {u"Thai", 25},         {u"En", 0},  // eng.lang: found by the row's code
        {u"Tu", 10},                        // Tr.lang
        {u"Tr", 10},           {u"Xx", LANGUAGE_COUNT},
        {u"", LANGUAGE_COUNT},
    };
    // Codes match regardless of case ("Chs" and "chs"), and both "Tu" and "Tr" give row 10. An
    // unknown or empty code gives LANGUAGE_COUNT, which is no row.
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageRowOfCode(c.code), c.row) << std::string(c.code.begin(), c.code.end());
    }
}

// Four languages, one of them with a code that names no row, and a period list whose last entry is
// negative; the negative and unknown entries feed the edge cases below.
tag_SettingValues Values() {
    tag_SettingValues v;
    v.langIndex = 0;
    v.languages = {{0, {u"En", u"English"}},
                   {1, {u"Ge", u"Deutsch"}},
                   {2, {u"Xx", u"Nowhere"}},
                   {3, {u"Ru", u"Русский"}}};
    v.columnMask = 0x23FF;
    v.showModel = true;
    v.periodicSearch = true;
    v.searchMinutes = 5;
    v.searchPeriods = {1, 5, 10, -5};
    return v;
}

TEST(SettingLanguage, OkSendsOnlyAChangedRowOfTheTable) {
    CSettingModel model(Values());
    ASSERT_EQ(model.LanguageList().size(), 4u);
    // With langIndex 0 the list selects its first item.
    EXPECT_EQ(LanguageSelection(model.LanguageList(), 0), std::optional<size_t>(0));

    const struct {
        const char* name;
        std::optional<size_t> item;
        std::optional<uintptr_t> sentRow;  // nothing: no message
        int applied;
    } steps[] = {
        {"nothing selected changes nothing", std::nullopt, std::nullopt, 0},
        {"the applied language", 0, std::nullopt, 0},
        {"a code of no row", 2, std::nullopt, 0},
        {"German", 1, 8, 8},
        {"German again", 1, std::nullopt, 8},
        {"back to English", 0, 0, 0},
    };
    // The steps share one model, so each one starts from the language the previous steps applied.
    // The sent wParam is the table row of the chosen code, not its list position: German is item 1
    // but row 8.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const std::vector<tag_SettingSend> sent = model.OkLanguage(s.item);
        if (s.sentRow) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].target, OSTREL_PAGE_MAIN);
            EXPECT_EQ(sent[0].msg, WM_LANGUAGE_CHANGED);
            EXPECT_EQ(sent[0].wParam, *s.sentRow);
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(model.AppliedLanguage(), s.applied);
        // The next show selects the applied language.
        EXPECT_EQ(model.Values().langIndex, s.applied);
    }
}

TEST(SettingColumns, OkSendsAChangedMaskToTheWindowThenTheDeviceListAndKeepsColumnZero) {
    CSettingModel model(Values());
    // 0x23FE differs from 0x23FF only in bit 0, which has no box, so OkColumns sees no change.
    EXPECT_TRUE(model.OkColumns(0x23FE).empty()) << "unchanged (bit 0 has no box)";
    // 0x23F6 also clears bit 3. The sent and committed mask is 0x23F7 because bit 0 is kept set.
    // It goes to the main window first, then to the device list.
    const std::vector<tag_SettingSend> sent = model.OkColumns(0x23F6);  // version off
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, OSTREL_PAGE_MAIN);
    EXPECT_EQ(sent[1].target, OSTREL_PAGE_DEVINFO);
    for (const tag_SettingSend& s : sent) {
        EXPECT_EQ(s.msg, WM_COLUMNS_CHANGED);
        EXPECT_EQ(s.wParam, 0x23F7u);
    }
    EXPECT_EQ(model.CommittedMask(), 0x23F7u);
    // The comparison is against the committed mask, so repeating the same mask sends nothing.
    EXPECT_TRUE(model.OkColumns(0x23F6).empty()) << "the same mask again";
}

TEST(SettingColumns, WithoutTheModelColumnItsBoxGoesAndThreeBoxesCloseTheGap) {
    const auto with = PlaceColumnBoxes(true);
    const auto without = PlaceColumnBoxes(false);
    enum { MODEL = 7, CLOUD = 8, START = 10, LOGIN = 12 };
    // Without the model column, box 7 is hidden. Boxes 8, 10 and 12 each take the rectangle of the
    // shown box before them, and every other box keeps its place.
    for (size_t i = 0; i < with.size(); ++i) {
        EXPECT_TRUE(with[i].shown);
        EXPECT_EQ(without[i].shown, i != MODEL);
        if (i != CLOUD && i != START && i != LOGIN) {
            EXPECT_EQ(without[i].rect, with[i].rect) << i;
        }
    }
    EXPECT_EQ(without[CLOUD].rect, with[MODEL].rect);
    EXPECT_EQ(without[START].rect, with[CLOUD].rect);
    EXPECT_EQ(without[LOGIN].rect, with[START].rect);
    // IP, MAC and login state are the fixed boxes; no box stands for bit 0.
    uint32_t fixed = 0, all = 0;
    for (const tag_ColumnBox& b : ColumnBoxes()) {
        all |= b.value;
        if (b.fixed) fixed |= b.value;
    }
    EXPECT_EQ(fixed, 0x2006u);
    // The union of all box values must equal COLUMN_BOXES_MASK.
    EXPECT_EQ(all, COLUMN_BOXES_MASK);
}

TEST(SettingSearch, ViewShowsTheOfferedPeriodsAndDisablesAnEmptyList) {
    // The selection is the position of the configured 5 in the offered list {1, 5, 10}, which is
    // 1.
    const tag_SearchView v = SearchViewOf(true, 5, {1, 5, 10});
    EXPECT_TRUE(v.switchEnabled);
    EXPECT_TRUE(v.ticked);
    EXPECT_EQ(v.periods, (std::vector<std::u16string>{u"1", u"5", u"10"}));
    EXPECT_EQ(v.selection, std::optional<size_t>(1));
    EXPECT_TRUE(v.periodEnabled);
    EXPECT_FALSE(SearchViewOf(true, 7, {1, 5}).selection.has_value()) << "not offered";
    // With no periods offered, the switch is disabled and unticked even though it was asked to be
    // ticked.
    const tag_SearchView empty = SearchViewOf(true, 5, {});
    EXPECT_FALSE(empty.switchEnabled);
    EXPECT_FALSE(empty.ticked);
    EXPECT_FALSE(empty.periodEnabled);
}

TEST(SettingSearch, OkSendsChangedSettingsAndNeverANegativePeriod) {
    CSettingModel model(Values());
    const struct {
        const char* name;
        bool ticked;
        std::optional<size_t> item;
        bool sends;
        uint32_t periodic, minutes;
    } steps[] = {
        {"unchanged", true, 1, false, 1, 5},
        {"one minute", true, 0, true, 1, 1},
        {"switched off", false, 0, true, 0, 1},
        {"no period chosen", false, std::nullopt, true, 0, 0},
        {"a negative period is none", true, 3, true, 1, 0},
        {"the same again", true, 3, false, 1, 0},
    };
    // The steps share one model, so "unchanged" and "the same again" compare against the settings
    // the previous step sent.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const std::vector<tag_SettingSend> sent = model.OkSearch(s.ticked, s.item);
        ASSERT_EQ(sent.size(), s.sends ? 1u : 0u);
        if (s.sends) {
            EXPECT_EQ(sent[0].target, OSTREL_PAGE_MAIN);
            EXPECT_EQ(sent[0].msg, WM_SEARCH_PARAM_CHANGED);
            // wParam carries a pointer to the model's own SentSearch member, so the receiver can
            // read it after OkSearch returns, for as long as the model lives.
            const auto* settings = reinterpret_cast<const SearchSettings*>(sent[0].wParam);
            EXPECT_EQ(settings, &model.SentSearch()) << "valid beyond the call";
        }
        EXPECT_EQ(model.SentSearch().periodic, s.periodic);
        EXPECT_EQ(model.SentSearch().minutes, s.minutes);
        // The tick state is committed even on steps that send nothing.
        EXPECT_EQ(model.CommittedPeriodic(), s.ticked);
    }
}

TEST(SettingTree, OnlyChildItemsWithASubPageSwitch) {
    // Items that are not children never switch, and 7 names no sub-page.
    EXPECT_FALSE(SubPageOfItem(false, SUBPAGE_LANGUAGE).has_value()) << "the root";
    EXPECT_FALSE(SubPageOfItem(true, 7).has_value());
    for (const tag_SettingTreeItem& item : SettingTreeItems()) {
        // Each listed tree item switches to its own page.
        EXPECT_EQ(SubPageOfItem(true, item.page), std::optional<SettingSubPage>(item.page));
    }
}

}  // namespace
