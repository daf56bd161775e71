// The main menu, the help page and the settings page as real windows inside
// the main window, under the virtual display: page switching with one
// marked entry, the settings page over the disabled main window, the help
// picture, and language, columns and periodic search changed through the
// settings page and kept for the next start.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <vector>

#include "devicerecord.h"
#include "dlgcapacitycalculator.h"
#include "dlgcapacitychannelinfo.h"
#include "dlgdevinfo.h"
#include "dlghelp.h"
#include "dlgmainmenu.h"
#include "dlgsetting.h"
#include "inifile.h"
#include "language.h"
#include "msgbox.h"
#include "mycolorlistctrlex.h"
#include "ostreldlg.h"
#include "tool.h"
#include "windowtest.h"
#include "xskinbutton.h"

using namespace ostreltest;

namespace {

class MenuWindow : public WindowFixture {
protected:
    void TearDown() override { Close(); }

    void Open() {
        tag_OstrelDlgSetup setup;
        setup.programFolder = Tool::ToWide(dir.Path() + "/");
        // No device answers; the search is over at once.
        setup.sdk.search = [this](char*, int, int* count, int, int) {
            ++searches;
            *count = 0;
            return 0;
        };
        setup.sdk.logout = [](long) { return 0; };
        // Timer 101 by hand: the test fires it.
        setup.startSearchTimer = [this](int ms) { timerMs = ms; };
        setup.stopSearchTimer = [this] { timerMs = 0; };
        dlg = new COstrelDlg(nullptr, setup);
        g_pMainDlg = dlg;
        ASSERT_TRUE(dlg->OnInitDialog());
        dlg->Show();
        Pump([this] { return dlg->IsShownOnScreen() && searches == 1 && !dlg->IsSearching(); });
        Pump();
    }
    void Close() {
        if (dlg == nullptr) return;
        dlg->Destroy();
        Pump([] { return wxTopLevelWindows.empty(); });
        dlg = nullptr;
    }

    CxSkinButton* Entry(int id) const { return dlg->Menu()->Entry(id); }
    CDlgSetting* Setting() const { return dlg->Setting(); }
    // Opens the settings page through the menu and shows one sub-page.
    void OpenSetting(SettingSubPage page) {
        Click(Entry(IDC_MENU_SETTINGS));
        Pump([this] { return Setting()->IsShownOnScreen(); });
        Setting()->ShowSubPage(page);
    }
    std::string Ini() const { return dir / "Config File/Config/Config.ini"; }
    // The page entries carrying the mark.
    std::vector<int> Marked() const {
        std::vector<int> ids;
        for (const tag_MenuEntry& e : MenuEntries()) {
            if (e.page && Entry(e.id)->ForcedImage() == FORCED_PRESSED) ids.push_back(e.id);
        }
        return ids;
    }

    COstrelDlg* dlg = nullptr;
    // Counted on the search thread, read on the UI thread.
    std::atomic<int> searches{0};
    int timerMs = 0;
};

TEST_F(MenuWindow, EntriesSwitchPagesAndExactlyOneIsMarked) {
    Open();
    const wxSize client = dlg->GetClientSize();
    const tag_MenuLayout l = LayoutMainMenu(client.x, client.y);
    EXPECT_TRUE(dlg->Menu()->IsShown());
    EXPECT_EQ(dlg->Menu()->GetRect(), WxRect(l.menu));
    EXPECT_EQ(Entry(IDC_MENU_CALCULATOR)->GetRect(), WxRect(l.calculator));
    EXPECT_EQ(Entry(IDC_MENU_SETTINGS)->GetRect(), WxRect(l.settings));
    EXPECT_FALSE(Entry(IDC_MENU_NETWORK)->IsShown());
    EXPECT_EQ(dlg->CurrentPage(), PAGE_DEVICE_LIST);
    EXPECT_EQ(Marked(), std::vector<int>{IDC_MENU_DEVICES});

    // Every page that exists is offered; every offered page comes up alone.
    std::vector<std::pair<int, OstrelPage>> pages;
    for (const tag_MenuEntry& e : MenuEntries()) {
        if (!e.page) continue;
        EXPECT_EQ(Entry(e.id)->IsShown(), dlg->CanMakePage(*e.page)) << e.id;
        if (dlg->CanMakePage(*e.page)) pages.emplace_back(e.id, *e.page);
    }
    ASSERT_TRUE(dlg->CanMakePage(PAGE_CALCULATOR));
    wxWindow* calculator = dlg->PageWindow(PAGE_CALCULATOR);
    ASSERT_NE(calculator, nullptr);
    EXPECT_FALSE(calculator->IsShown());
    // Each page from each other page, and each page again.
    for (const auto& [fromId, from] : pages) {
        for (const auto& [toId, to] : pages) {
            SCOPED_TRACE(testing::Message() << fromId << " -> " << toId);
            Click(Entry(fromId));
            Click(Entry(toId));
            Pump();
            EXPECT_EQ(dlg->CurrentPage(), to);
            EXPECT_EQ(Marked(), std::vector<int>{toId});
            for (const auto& [id, page] : pages) {
                EXPECT_EQ(dlg->PageWindow(page)->IsShown(), page == to) << id;
            }
        }
    }
    EXPECT_EQ(dlg->PageWindow(PAGE_CALCULATOR), calculator) << "built once";
    // The calculator sits in the content area.
    Click(Entry(IDC_MENU_CALCULATOR));
    EXPECT_EQ(calculator->GetPosition(), wxPoint(60, 60));
}

TEST_F(MenuWindow, SettingsPageDisablesTheMainWindowUntilEveryKindOfClose) {
    Open();
    const struct {
        const char* name;
        std::function<void(CDlgSetting*)> close;
    } closes[] = {
        {"OK", [](CDlgSetting* s) { Click(s->FindWindow(CDlgSetting::IDC_OK)); }},
        {"Cancel", [](CDlgSetting* s) { Click(s->FindWindow(CDlgSetting::IDC_CANCEL)); }},
        {"close button", [](CDlgSetting* s) { Click(s->FindWindow(CDlgSetting::IDC_CLOSE)); }},
        {"Escape",
         [](CDlgSetting* s) {
             wxKeyEvent key(wxEVT_CHAR_HOOK);
             key.m_keyCode = WXK_ESCAPE;
             key.SetEventObject(s);
             s->GetEventHandler()->ProcessEvent(key);
         }},
    };
    const std::string before = ReadFile(Ini());
    for (const auto& c : closes) {
        SCOPED_TRACE(c.name);
        OpenSetting(SUBPAGE_ABOUT);
        EXPECT_FALSE(dlg->IsEnabled());
        EXPECT_TRUE(dlg->Menu()->IsShown());
        EXPECT_EQ(Entry(IDC_MENU_SETTINGS)->ForcedImage(), FORCED_PRESSED);
        const wxRect main = dlg->GetScreenRect(), page = Setting()->GetScreenRect();
        EXPECT_NEAR(page.x + page.width / 2, main.x + main.width / 2, 2);
        EXPECT_NEAR(page.y + page.height / 2, main.y + main.height / 2, 2);
        c.close(Setting());
        Pump();
        EXPECT_FALSE(Setting()->IsShown());
        EXPECT_TRUE(dlg->IsEnabled());
        EXPECT_EQ(Entry(IDC_MENU_SETTINGS)->ForcedImage(), FORCED_NONE);
    }
    // The about sub-page shows the program and changes nothing.
    auto* about = Setting()->SubPage(SUBPAGE_ABOUT);
    EXPECT_EQ(about->FindWindow(CDlgSetAbout::IDC_NAME)->GetLabel(), "Fleetdesk Device Tool");
    EXPECT_EQ(about->FindWindow(CDlgSetAbout::IDC_VERSION)->GetLabel(), "V1.0.0");
    EXPECT_EQ(about->FindWindow(CDlgSetAbout::IDC_RELEASE)->GetLabel(), "2026-12-14  12:00:00");
    EXPECT_EQ(about->FindWindow(CDlgSetAbout::IDC_VERSION_LABEL)->GetLabel(), "Version:");
    EXPECT_EQ(ReadFile(Ini()), before);
}

TEST_F(MenuWindow, HelpButtonShowsTheHelpPictureUnderTheBand) {
    Open();
    unsetenv("ZAN_OSTREL_AUTOCLOSE_MS");  // the test closes the window itself
    wxSize window, picture;
    wxString title;
    bool pictureShown = false;
    WhenModal<CDlgHelp>([&](CDlgHelp& help) {
        window = help.GetClientSize();
        auto* pic = dynamic_cast<wxStaticBitmap*>(help.FindWindow(CDlgHelp::IDC_HELP_PICTURE));
        picture = pic->GetBitmap().GetSize();
        pictureShown = pic->IsShownOnScreen() && pic->GetRect().y == PAGE_BAND;
        title = help.FindWindow(CDlgHelp::IDC_HELP_TITLE)->GetLabel();
        Click(help.FindWindow(CDlgHelp::IDC_HELP_CLOSE));
    });
    Click(dlg->FindWindow(IDC_HELP));
    setenv("ZAN_OSTREL_AUTOCLOSE_MS", "50", 1);
    EXPECT_EQ(window, wxSize(HELP_WIDTH, HELP_HEIGHT));
    EXPECT_EQ(picture, wxSize(640, 528));
    EXPECT_TRUE(pictureShown);
    EXPECT_EQ(title, "Help");
    EXPECT_EQ(BoxCaptions(), std::vector<wxString>{"Help"});
}

// Texts that show the language in use, one per page or dialog.
std::vector<wxString> ShownTexts(COstrelDlg* dlg) {
    CDlgSetting* s = dlg->Setting();
    auto* calculator = dynamic_cast<CDlgCapacityCalculator*>(dlg->PageWindow(PAGE_CALCULATOR));
    return {
        dlg->Menu()->Entry(IDC_MENU_DEVICES)->GetToolTipText(),
        dlg->Menu()->Entry(IDC_MENU_SETTINGS)->GetToolTipText(),
        s->FindWindow(CDlgSetting::IDC_CAPTION)->GetLabel(),
        dynamic_cast<CxSkinButton*>(s->FindWindow(CDlgSetting::IDC_OK))->Text(),
        s->SubPage(SUBPAGE_LANGUAGE)->FindWindow(CDlgSetLanguage::IDC_LABEL)->GetLabel(),
        s->SubPage(SUBPAGE_COLUMNS)->FindWindow(1121)->GetLabel(),
        s->SubPage(SUBPAGE_SEARCH)->FindWindow(CDlgSetSearchParam::IDC_UNIT)->GetLabel(),
        s->SubPage(SUBPAGE_ABOUT)->FindWindow(CDlgSetAbout::IDC_RELEASE_LABEL)->GetLabel(),
        calculator->FindWindow(1236)->GetLabel(),
        calculator->ChannelDialog()->FindWindow(1219)->GetLabel(),
    };
}

std::vector<wxString> Expected(const char* langFile) {
    CLanguage::GetInstance()->Load(
        Tool::ToWide(std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + langFile), true);
    const auto t = [](const char* key) { return ToWx(CLanguage::GetText(key)); };
    return {t("menu.Dev_info"),       t("tx.Sys_set"), t("tx.Sys_set"), t("tx.OK"),
            t("tx.SwitchLang"),       t("ck.Type"),    t("tx.Minute"),  t("ck.Release_time") + ":",
            t("tx.Disk_space_given"), t("ck.Channels")};
}

TEST_F(MenuWindow, LanguageSwitchReachesEveryPageAndTheNextStart) {
    Open();
    const std::vector<wxString> english = Expected("eng.lang");
    const std::vector<wxString> german = Expected("Ge.lang");
    CLanguage::GetInstance()->Load(Tool::ToWide(dir / "Config File/Lang/eng.lang"), true);
    EXPECT_EQ(ShownTexts(dlg), english);

    OpenSetting(SUBPAGE_LANGUAGE);
    auto* list = dynamic_cast<wxChoice*>(
        Setting()->SubPage(SUBPAGE_LANGUAGE)->FindWindow(CDlgSetLanguage::IDC_LIST));
    ASSERT_EQ(list->GetCount(), 26u);
    EXPECT_EQ(list->GetStringSelection(), "English");
    list->SetStringSelection("Deutsch");
    Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
    Pump();
    EXPECT_EQ(dlg->Config().m_nLangIndex, 8);
    EXPECT_EQ(CIniFile::GetString("LANGUAGE_CFG", "Default", "", Ini()), "Deutsch");
    EXPECT_EQ(ShownTexts(dlg), german);
    EXPECT_NE(german, english);

    // An unchanged OK writes nothing.
    const std::string bytes = ReadFile(Ini());
    OpenSetting(SUBPAGE_LANGUAGE);
    EXPECT_EQ(list->GetStringSelection(), "Deutsch");
    Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
    Pump();
    EXPECT_EQ(ReadFile(Ini()), bytes);

    // The next start comes up in German.
    Close();
    searches = 0;
    Open();
    EXPECT_EQ(dlg->Config().m_nLangIndex, 8);
    EXPECT_EQ(Entry(IDC_MENU_DEVICES)->GetToolTipText(), german[0]);
    EXPECT_EQ(Setting()->FindWindow(CDlgSetting::IDC_CAPTION)->GetLabel(), german[2]);
}

TEST_F(MenuWindow, ColumnsAndPeriodicSearchComeFromTheSettingsPage) {
    Open();
    // Columns: version off. The device list hides it, the file keeps it.
    CMyColorListCtrlEx* list = dlg->DevInfo()->List();
    ASSERT_GT(list->GetColumnWidth(4), 0);
    OpenSetting(SUBPAGE_COLUMNS);
    auto* columns = Setting()->SubPage(SUBPAGE_COLUMNS);
    auto* version = dynamic_cast<wxCheckBox*>(columns->FindWindow(1122));
    ASSERT_TRUE(version->IsChecked());
    for (int fixed : {1119, 1120, 1134}) EXPECT_FALSE(columns->FindWindow(fixed)->IsEnabled());
    version->SetValue(false);
    Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
    Pump();
    EXPECT_EQ(CIniFile::GetString("DEVINFO_CFG", "Dev_Info", "", Ini()), std::to_string(0x23EF));
    EXPECT_EQ(dlg->Config().m_nColumnMask, 0x23EFu);
    EXPECT_EQ(list->GetColumnWidth(4), 0);
    EXPECT_GT(list->GetColumnWidth(3), 0);

    // Periodic search every minute: timer 101 armed for 60 s; its tick searches.
    EXPECT_EQ(timerMs, 5 * 60000) << "the shipped five minutes";
    OpenSetting(SUBPAGE_SEARCH);
    auto* search = Setting()->SubPage(SUBPAGE_SEARCH);
    auto* period = dynamic_cast<wxChoice*>(search->FindWindow(CDlgSetSearchParam::IDC_PERIOD));
    auto* on = dynamic_cast<wxCheckBox*>(search->FindWindow(CDlgSetSearchParam::IDC_SWITCH));
    EXPECT_TRUE(on->IsChecked());
    EXPECT_EQ(period->GetStringSelection(), "5");
    period->SetStringSelection("1");
    Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
    Pump();
    EXPECT_EQ(timerMs, 60000);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Sel_Time", "", Ini()), "1");
    const int before = searches;
    dlg->Search().OnTimer();  // the minute is up
    Pump([&] { return searches > before && !dlg->IsSearching(); });
    EXPECT_EQ(searches.load(), before + 1);

    // Off: the timer stops and stays stopped after the next search.
    OpenSetting(SUBPAGE_SEARCH);
    on->SetValue(false);
    wxCommandEvent tick(wxEVT_CHECKBOX, on->GetId());
    tick.SetEventObject(on);
    on->GetEventHandler()->ProcessEvent(tick);
    EXPECT_FALSE(period->IsEnabled());
    Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
    Pump();
    EXPECT_EQ(timerMs, 0);
    EXPECT_EQ(CIniFile::GetString("SEARCH_CFG", "Periodic_Search", "", Ini()), "0");
    CMessageBus::Instance().Send(OSTREL_PAGE_MAIN, WM_SEARCH_START, 0, 0);
    Pump([&] { return !dlg->IsSearching(); });
    EXPECT_EQ(timerMs, 0);

    // Cancel after a change sends nothing, and the next show has the old value.
    const std::string bytes = ReadFile(Ini());
    OpenSetting(SUBPAGE_SEARCH);
    on->SetValue(true);
    Click(Setting()->FindWindow(CDlgSetting::IDC_CANCEL));
    Pump();
    EXPECT_EQ(ReadFile(Ini()), bytes);
    OpenSetting(SUBPAGE_SEARCH);
    EXPECT_FALSE(on->IsChecked());
    Click(Setting()->FindWindow(CDlgSetting::IDC_CANCEL));
}

// The characters of text that neither font's face nor its fallback fonts
// draw: what the toolkit would show as missing-glyph boxes. Joiners and
// direction marks take no glyph of their own.
std::string MissingGlyphs(const wxFont& font, const wxString& text) {
    FcPattern* pattern = FcNameParse(
        reinterpret_cast<const FcChar8*>(static_cast<const char*>(font.GetFaceName().utf8_str())));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcCharSet* covered = nullptr;
    FcResult result = FcResultNoMatch;
    FcFontSet* fallback = FcFontSort(nullptr, pattern, FcTrue, &covered, &result);
    std::string missing;
    for (wxUniChar c : text) {
        const unsigned code = c.GetValue();
        if ((code >= 0x200B && code <= 0x200F) || code == 0xFEFF) continue;
        if (covered == nullptr || !FcCharSetHasChar(covered, code)) {
            missing += wxString::Format(" U+%04X", code).ToStdString();
        }
    }
    if (covered != nullptr) FcCharSetDestroy(covered);
    if (fallback != nullptr) FcFontSetDestroy(fallback);
    FcPatternDestroy(pattern);
    return missing;
}

// Light pixels (text) in a screen rectangle of a dark area, read from the X
// server as a screenshot tool reads it.
int LightPixels(const std::string& shot, const wxRect& r) {
    const std::string command = "convert '" + shot + "' -crop " + std::to_string(r.width) + "x" +
                                std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
                                std::to_string(r.y) + " -depth 8 rgb:- 2>/dev/null";
    int light = 0;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        unsigned char rgb[3];
        while (fread(rgb, 1, 3, pipe) == 3)
            light += rgb[0] > 0xA0 && rgb[1] > 0xA0 && rgb[2] > 0xA0;
        pclose(pipe);
    }
    return light;
}

// Chinese, Russian, Arabic and Thai chosen on the settings page: the menu's
// words, the device list's headers and the settings page are drawn with
// fonts that have every character, and the headers show ink. Screenshots
// of each stay beside the test's build as artifacts.
TEST_F(MenuWindow, ScriptsOfFourLanguagesDrawWithoutMissingGlyphs) {
    Open();
    const std::filesystem::path artifacts = OSTREL_ARTIFACT_DIR;
    std::filesystem::create_directories(artifacts);
    CMyColorListCtrlEx* list = dlg->DevInfo()->List();
    // The check itself sees a character no font has.
    ASSERT_NE(MissingGlyphs(list->GetFont(), wxString::FromUTF8("\xF3\xB0\x80\x80")), "");

    for (int row : {1, 6, 20, 25}) {
        const std::string code = Tool::ToUtf8(g_languageTable[row].code);
        SCOPED_TRACE(code);
        OpenSetting(SUBPAGE_LANGUAGE);
        auto* choice = dynamic_cast<wxChoice*>(
            Setting()->SubPage(SUBPAGE_LANGUAGE)->FindWindow(CDlgSetLanguage::IDC_LIST));
        const auto item = LanguageSelection(Setting()->Model().LanguageList(), row);
        ASSERT_TRUE(item.has_value());
        choice->SetSelection(static_cast<int>(*item));
        Click(Setting()->FindWindow(CDlgSetting::IDC_OK));
        Pump();
        ASSERT_EQ(dlg->Config().m_nLangIndex, row);

        std::vector<std::pair<wxWindow*, wxString>> texts;
        for (const tag_MenuEntry& e : MenuEntries()) {
            if (Entry(e.id)->IsShown())
                texts.emplace_back(Entry(e.id), Entry(e.id)->GetToolTipText());
        }
        for (const ListColumn& c : g_listColumns) {
            const std::wstring key(c.m_szKey);
            texts.emplace_back(
                list, ToWx(CLanguage::GetText(std::string(key.begin(), key.end()).c_str())));
        }
        OpenSetting(SUBPAGE_COLUMNS);
        for (int id : {CDlgSetting::IDC_CAPTION}) {
            texts.emplace_back(Setting()->FindWindow(id), Setting()->FindWindow(id)->GetLabel());
        }
        auto* tree = dynamic_cast<wxTreeCtrl*>(Setting()->FindWindow(CDlgSetting::IDC_TREE));
        texts.emplace_back(tree, tree->GetItemText(tree->GetRootItem()));
        for (const tag_ColumnBox& box : ColumnBoxes()) {
            wxWindow* w = Setting()->SubPage(SUBPAGE_COLUMNS)->FindWindow(box.id);
            texts.emplace_back(w, w->GetLabel());
        }
        for (const auto& [window, text] : texts) {
            EXPECT_FALSE(text.IsAscii()) << text << ": still English";
            EXPECT_EQ(MissingGlyphs(window->GetFont(), text), "") << text;
        }

        Pump();
        const std::string shot = (artifacts / (code + ".png")).string();
        ASSERT_EQ(std::system(("import -window root '" + shot + "'").c_str()), 0);
        // The header band of the device list (dark) carries its texts.
        const wxPoint header = list->GetScreenPosition();
        EXPECT_GT(LightPixels(shot, wxRect(header.x, header.y, 600, LIST_HEADER_HEIGHT)), 100);
        Click(Setting()->FindWindow(CDlgSetting::IDC_CANCEL));
        Pump();
    }
}

}  // namespace

int main(int argc, char** argv) {
    return RunWindowTests(argc, argv);
}
