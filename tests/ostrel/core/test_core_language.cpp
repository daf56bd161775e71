// The translation table: lookups, the language file format, the fallback to
// English, the shipped English file, and language switches under readers.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "inifile.h"
#include "language.h"
#include "sysmessage.h"
#include "textdirection.h"
#include "ostreltest.h"
#include "tool.h"

using namespace ostreltest;

// Allocation failure on demand for the nothrow form of new, per thread.
thread_local bool t_failNothrowNew = false;

namespace {

// Every key the program shows.
const char* const ALL_KEYS[] = {
    "ck.All",
    "ck.Bit_Rate",
    "ck.Channels",
    "ck.Cloud",
    "ck.Dev_start_time",
    "ck.Dev_time",
    "ck.Frame_Rate",
    "ck.HTTP_port",
    "ck.IP",
    "ck.Image_Quality",
    "ck.Login_state",
    "ck.MAC",
    "ck.Model",
    "ck.NO",
    "ck.Onvif_port",
    "ck.Release_time",
    "ck.Resolution",
    "ck.TCP_port",
    "ck.Type",
    "ck.Vedio_Standard",
    "ck.Version",
    "info.Configuring_wait",
    "info.IP_set_error",
    "info.Login_fail",
    "info.Port_set_error_same",
    "info.Searching_wait",
    "info.login_con_host",
    "info.login_con_lost",
    "info.login_fail_s",
    "info.login_password_err",
    "info.login_repeat",
    "info.login_sys_busy",
    "info.login_timeout",
    "info.login_user_blacklist",
    "info.login_user_lock",
    "info.login_user_no_exist",
    "info.operate_completed",
    "info.operate_fail",
    "info.operate_success",
    "info.operate_timeout",
    "info.select_updata_config_file",
    "info.select_upgrade_file",
    "info.two_pas_inconsistent",
    "menu.Batch_Operate",
    "menu.Capacity_calucator",
    "menu.Dev_info",
    "menu.Network",
    "menu.Setting",
    "msg.Already_logined",
    "msg.Contain_Illegal_Char",
    "msg.Ensure_default_setting",
    "msg.Ensure_modify_password",
    "msg.Ensure_modify_port",
    "msg.Ensure_reboot",
    "msg.Ensure_updata_config",
    "msg.Ensure_upgrade",
    "msg.Err_new_model_empty",
    "msg.Exit",
    "msg.Login",
    "msg.Login_first",
    "msg.Msg",
    "msg.Sel_dev_first",
    "msg.Sel_one_dev_first",
    "msg.sel_channel_first",
    "tx.About",
    "tx.Add_channel",
    "tx.Admin_Pas",
    "tx.All",
    "tx.Cancel",
    "tx.Config_file",
    "tx.Configuration",
    "tx.Confirm",
    "tx.Copy",
    "tx.Days",
    "tx.DefaultSetting",
    "tx.Del_channel",
    "tx.Des_model",
    "tx.DevOperate",
    "tx.Device_list",
    "tx.Dhcp",
    "tx.Disk_space",
    "tx.Disk_space_given",
    "tx.Export",
    "tx.Find",
    "tx.Gateway",
    "tx.Help",
    "tx.Hours",
    "tx.Http_Onvif_port",
    "tx.Image_quality_best",
    "tx.Image_quality_better",
    "tx.Image_quality_good",
    "tx.Image_quality_low",
    "tx.Image_quality_lowest",
    "tx.Image_quality_standard",
    "tx.ImportConfig",
    "tx.Internet_speed_tip",
    "tx.Ip",
    "tx.Logined",
    "tx.Main_stream",
    "tx.Mask",
    "tx.Minute",
    "tx.Modify",
    "tx.Modify_channel",
    "tx.Modify_model",
    "tx.NetParam",
    "tx.NetworkModify",
    "tx.New_pas",
    "tx.OK",
    "tx.Old_pas",
    "tx.Open_web",
    "tx.Password",
    "tx.Period",
    "tx.Period_Search",
    "tx.Port",
    "tx.Preview",
    "tx.PriDns",
    "tx.Reboot",
    "tx.RebootDev",
    "tx.Record_time",
    "tx.Record_time_per_day",
    "tx.Recording_time_given",
    "tx.Rtsp_port",
    "tx.Search",
    "tx.Security",
    "tx.Set_devinfo_option",
    "tx.Set_lang",
    "tx.Set_search_param",
    "tx.SndDns",
    "tx.Sub_stream",
    "tx.SwitchLang",
    "tx.Sys_set",
    "tx.Tcp_port",
    "tx.Total_bitrate_tip",
    "tx.Upgrade",
    "tx.Upgrade_file",
    "tx.Username",
    "tx.dev_num_descri",
    "tx.fail",
    "tx.success",
    "tx.unLogin",
    "K0008_OtherErrors",
    "K2193_Encodeformat",
    "K2684_Bandwidth",
};

// Two sections feed one table: the line before [String] must be ignored, and the [String] lines
// cover an empty text, a text that itself holds "=", a repeated key, a line with no "=" and
// non-ASCII text, all with CRLF endings.
const char16_t* const LANG_FILE =
    u"[Other]\r\n"
    u"tx.Search=wrong section\r\n"
    u"[String]\r\n"
    u"tx.OK=\r\n"
    u"tx.Eq=Key=Value\r\n"
    u"tx.Dup=first\r\n"
    u"tx.Dup=second\r\n"
    u"tx.Cancel=Cancel\r\n"
    u"no equals here\r\n"
    u"tx.Unicode=日本語 ①\r\n";

// One expected lookup after loading LANG_FILE: the key passed to GetText and the text it must
// return.
struct TextCase {
    const char* key;
    const char16_t* expected;
};

// A key the table lacks comes back unchanged as its own text, so "no equals here" and "tx.Search"
// both echo the key.
const TextCase TEXTS[] = {
    {"tx.Search", u"tx.Search"},  // missing in section String
    {"tx.OK", u"tx.OK"},          // empty text shows the key
    {"tx.Eq", u"Key=Value"},      // only the first "=" separates
    {"tx.Dup", u"first"},         // the first occurrence wins
    {"TX.CANCEL", u"TX.CANCEL"},  // lookups are case-sensitive
    {"tx.Cancel", u"Cancel"},    {"tx.Unicode", u"日本語 ①"}, {"no equals here", u"no equals here"},
};

// The parameter picks how LANG_FILE is written to disk: true gives UTF-16LE bytes, false gives
// UTF-8.
class LanguageFile : public ::testing::TestWithParam<bool> {};

// Both encodings must yield the same table, so the reader has to tell them apart from the bytes
// alone.
TEST_P(LanguageFile, LoadsSectionStringInBothEncodings) {
    TempDir dir;
    const std::string path = dir / "x.lang";
    WriteFile(path, GetParam() ? Utf16Le(LANG_FILE) : Tool::ToUtf8(LANG_FILE));
    // The second argument forces a read even if this path was loaded before; without it a path
    // used by an earlier test could be skipped.
    ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(path), true));
    for (const TextCase& c : TEXTS) {
        // The key is streamed with each failure so a mismatch names its row of TEXTS.
        EXPECT_EQ(CLanguage::GetText(c.key), c.expected) << c.key;
    }
}

// The name generator turns the false and true instances into the readable suffixes Utf8 and Utf16.
INSTANTIATE_TEST_SUITE_P(Encodings, LanguageFile, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Utf16" : "Utf8"; });

// Load with force false on the path already loaded returns true yet leaves the old table in place;
// only force true picks up the changed file.
TEST(Language, SamePathWithoutForceIsReadOnce) {
    TempDir dir;
    const std::string path = dir / "x.lang";
    WriteFile(path, "[String]\ntx.OK=First\n");
    CLanguage* lang = CLanguage::GetInstance();
    ASSERT_TRUE(lang->Load(Tool::ToWide(path), true));
    WriteFile(path, "[String]\ntx.OK=Second\n");
    // Same path, no force: the file now says "Second", but the table must still hold "First".
    EXPECT_TRUE(lang->Load(Tool::ToWide(path), false));
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"First");
    // Forcing the same path reads the new contents.
    EXPECT_TRUE(lang->Load(Tool::ToWide(path), true));
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"Second");
    // A missing file empties the table: every text shows its key.
    EXPECT_TRUE(lang->Load(Tool::ToWide(dir / "missing.lang"), false));
    // Loading a missing file still reports success, so callers cannot rely on the return value to
    // see that the file is absent.
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"tx.OK");
}

// g_languageTable is checked row by row: each index must match its position, and the native names
// must all differ.
TEST(Language, TableHasTheTwentySixRows) {
    std::set<std::u16string> names;
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        // A row whose index field disagrees with its position would make a lookup by index load
        // the wrong language.
        EXPECT_EQ(g_languageTable[i].index, i);
        names.insert(g_languageTable[i].nativeName);
    }
    // The set drops duplicates, so a size of 26 means 26 distinct native names.
    EXPECT_EQ(names.size(), 26u);
    EXPECT_EQ(g_languageTable[0].file, u"eng.lang");
    EXPECT_EQ(g_languageTable[2].nativeName, u"繁体中文");
    // Row 10 pairs the code "Tu" with the file "Tr.lang"; the test keeps that pairing exactly as
    // it stands.
    EXPECT_EQ(g_languageTable[10].code, u"Tu");
    EXPECT_EQ(g_languageTable[10].file, u"Tr.lang");
    EXPECT_EQ(g_languageTable[25].file, u"Thai.lang");
}

// LoadLanguageFile takes a row index and a folder; the language files sit under "Config
// File/Lang/" in that folder. A row whose file is absent falls back to eng.lang, and an index
// outside the table loads nothing.
TEST(Language, LoadLanguageFileFallsBackToEnglish) {
    TempDir dir;
    WriteFile(dir / "Config File/Lang/eng.lang", "[String]\ntx.OK=English OK\n");
    WriteFile(dir / "Config File/Lang/Ge.lang", "[String]\ntx.OK=Deutsch OK\n");
    // The folder keeps its trailing slash because the files were written under dir/"Config
    // File/Lang".
    const std::u16string folder = Tool::ToWide(dir.Path() + "/");
    Tool::LoadLanguageFile(8, folder);
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"Deutsch OK");
    // Row 7 names a file that was not written, so the English text must appear.
    Tool::LoadLanguageFile(7, folder);  // Fr.lang is missing
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"English OK");
    // German is loaded again so the two out-of-range calls can be seen to leave it in place
    // instead of switching to English.
    Tool::LoadLanguageFile(8, folder);
    // 26 is one past the last row of a 26-row table, and -1 is below the first.
    Tool::LoadLanguageFile(26, folder);  // no such row: nothing is loaded
    Tool::LoadLanguageFile(-1, folder);
    EXPECT_EQ(CLanguage::GetText("tx.OK"), u"Deutsch OK");
}

// Reads the English file shipped in the source tree and checks that each key the program shows has
// a real text in it.
TEST(Language, ShippedEnglishFileHasEveryKey) {
    const std::string path = std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/eng.lang";
    ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(path), true));
    for (const char* key : ALL_KEYS) {
        const std::u16string text = CLanguage::GetText(key);
        // GetText returns the key itself for a missing or empty entry, so a text equal to its key
        // marks a gap in the file.
        EXPECT_NE(text, Tool::ToWide(key)) << key;
    }
    // Texts used as formats keep exactly one placeholder.
    for (const char* key : {"info.login_fail_s", "msg.Contain_Illegal_Char"}) {
        const std::u16string text = CLanguage::GetText(key);
        EXPECT_NE(text.find(u"%s"), std::u16string::npos) << key;
        // The first and last "%" coincide only when there is exactly one: in "Failed: %s" both are
        // at 8, while "%s %s" gives 0 and 3.
        EXPECT_EQ(text.find(u'%'), text.rfind(u'%')) << key;
    }
}

// Every prefix of both encodings is loaded, from zero bytes to the whole file, which includes cuts
// in the middle of a line, a CRLF, a UTF-8 sequence or a UTF-16 code unit.
TEST(Language, TruncatedFilesNeverBreakTheTable) {
    const std::string whole = Utf16Le(LANG_FILE);
    const std::string utf8 = Tool::ToUtf8(LANG_FILE);
    TempDir dir;
    const std::string path = dir / "cut.lang";
    for (const std::string* source : {&whole, &utf8}) {
        for (size_t n = 0; n <= source->size(); ++n) {
            WriteFile(path, source->substr(0, n));
            // Even a cut file must load without failing.
            ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(path), true));
            const std::u16string eq = CLanguage::GetText("tx.Eq");
            // rfind with position 0 is a prefix test. A cut after "tx.Eq=Key" must give "Key"; a
            // cut right after "tx.Eq=" leaves an empty text, which shows as the key.
            EXPECT_TRUE(eq == u"tx.Eq" || std::u16string(u"Key=Value").rfind(eq, 0) == 0) << n;
        }
    }
}

// Readers on worker threads while the user-interface thread switches
// languages: every lookup sees one whole table, never a mix or a torn text.
TEST(Language, SwitchWhileWorkersReadIsSafe) {
    TempDir dir;
    const std::string a = dir / "a.lang", b = dir / "b.lang";
    WriteFile(a, "[String]\ntx.OK=Alpha\ntx.Cancel=Alpha cancel\n");
    WriteFile(b, "[String]\ntx.OK=Beta\ntx.Cancel=Beta cancel\n");
    // The main thread's own instance, used here as the thread that switches languages.
    CLanguage* ui = CLanguage::GetInstance();
    ASSERT_TRUE(ui->Load(Tool::ToWide(a), true));

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> workers;
    // Collects the instance each worker gets, to show that GetInstance gives every thread its own
    // object.
    std::set<CLanguage*> objects;
    std::mutex objectsLock;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            // Each worker asks for its own instance once, before it starts reading.
            CLanguage* mine = CLanguage::GetInstance();
            {
                std::lock_guard lock(objectsLock);
                objects.insert(mine);
            }
            while (!stop) {
                const std::u16string ok = CLanguage::GetText("tx.OK");
                // Any result other than one whole value from a single file counts as a torn or
                // mixed read.
                if (ok != u"Alpha" && ok != u"Beta") ++bad;
            }
        });
    }
    // 200 forced loads alternate between the files: even i loads b and odd i loads a, so readers
    // keep seeing the table change.
    for (int i = 0; i < 200; ++i) ui->Load(Tool::ToWide(i % 2 ? a : b), true);
    stop = true;
    for (auto& w : workers) w.join();
    EXPECT_EQ(bad.load(), 0);
    // Four workers gave four distinct objects.
    EXPECT_EQ(objects.size(), 4u);
    // None of the workers' objects is the main thread's.
    EXPECT_EQ(objects.count(ui), 0u);
}

// The INI reader and the language reader split a line the same way: blanks
// around the key and after the "=" go, blanks at the end of the text stay.
TEST(Language, BlanksAroundTheEqualsSignFollowTheIniRule) {
    TempDir dir;
    const std::string path = dir / "eng.lang";
    const struct {
        const char* line;
        const char* key;
        const char16_t* text;
    } cases[] = {
        {"tx.OK = Ok", "tx.OK", u"Ok"},
        {"  tx.Pad\t=\t two  ", "tx.Pad", u"two  "},
        {"tx.Eq= a = b", "tx.Eq", u"a = b"},
        {"tx.Tight=x", "tx.Tight", u"x"},
    };
    // Every case line goes into one [String] section, so the language reader and the INI reader
    // parse the same file.
    std::string file = "[String]\n";
    for (const auto& c : cases) file += std::string(c.line) + "\n";
    WriteFile(path, file);
    CLanguage* lang = CLanguage::GetInstance();
    ASSERT_NE(lang, nullptr);
    ASSERT_TRUE(lang->Load(Tool::ToWide(path), true));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CLanguage::GetText(c.key), c.text);
        // The INI reader gets "missing" as its default, so a key it cannot find shows up as a
        // mismatch. For "  tx.Pad\t=\t two  " both readers must give key "tx.Pad" and text "two
        // ".
        EXPECT_EQ(CIniFile::GetStringW("String", c.key, u"missing", path), c.text);
    }
}

// A thread whose translation object cannot be made is told so in the
// untranslated system box, and gets no object.
TEST(Language, ObjectThatCannotBeMadeShowsTheErrorBox) {
    std::vector<std::pair<std::u16string, std::u16string>> shown;
    // The hook catches the system box so the test can read its caption and text.
    SetSystemMessageBox([&](const std::u16string& caption, const std::u16string& text) {
        shown.emplace_back(caption, text);
    });
    // A non-null starting value shows that GetInstance really wrote the null pointer.
    CLanguage* got = reinterpret_cast<CLanguage*>(1);
    std::thread([&] {
        // The flag is thread_local, so only this new thread's nothrow allocations fail; it is
        // cleared before the thread ends.
        t_failNothrowNew = true;
        got = CLanguage::GetInstance();
        t_failNothrowNew = false;
    }).join();
    // An empty function removes the hook before the next thread runs.
    SetSystemMessageBox({});
    EXPECT_EQ(got, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, u"error");
    // The box text is fixed and untranslated, because there is no object to translate it with.
    EXPECT_EQ(shown[0].second, u"new CLanguage() error!");
    // The next thread is served as usual.
    std::thread([&] { got = CLanguage::GetInstance(); }).join();
    EXPECT_NE(got, nullptr);
}

// A language file that says "rtl": texts that begin with a Latin word get a
// right-to-left mark, so they read from the right; the others, and every
// text of a left-to-right language, stay as written.
TEST(Language, RightToLeftTextsBeginningInLatinReadFromTheRight) {
    TempDir dir;
    const std::string path = dir / "x.lang";
    for (const char* direction : {"rtl", "ltr"}) {
        SCOPED_TRACE(direction);
        // The file gives tx.Direction, a text that begins with a Latin word and ends in non-Latin
        // letters (tx.PriDns), one that begins with a non-Latin letter (ck.IP), a Latin-only text
        // (tx.Dhcp) and one that begins with digits (tx.Count).
        WriteFile(path, std::string("[String]\ntx.Direction=") + direction +
                            "\ntx.PriDns=DNS \xD8\xA7\xD9\x84\nck.IP=\xD8\xB9 IP\n"
                            "tx.Dhcp=DHCP\ntx.Count=12 \xD8\xB9\n");
        ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(path), true));
        const bool rtl = std::string(direction) == "rtl";
        // The direction reported by TextDirection follows the tx.Direction entry of the file just
        // loaded.
        EXPECT_EQ(TextDirection::RightToLeft(), rtl);
        EXPECT_EQ(CLanguage::GetText("tx.Direction"), Tool::ToWide(direction));
        // U+200F is the Unicode right-to-left mark; in the "ltr" pass nothing is added.
        const std::u16string mark = rtl ? u"\u200F" : u"";
        EXPECT_EQ(CLanguage::GetText("tx.PriDns"), mark + u"DNS \u0627\u0644");
        EXPECT_EQ(CLanguage::GetText("tx.Dhcp"), mark + u"DHCP");
        EXPECT_EQ(CLanguage::GetText("ck.IP"), u"\u0639 IP");
        // A text that begins with digits gets no mark either; only a leading Latin word counts.
        EXPECT_EQ(CLanguage::GetText("tx.Count"), u"12 \u0639");
    }
}

// Numbers and Latin words inside a right-to-left text sit between
// left-to-right marks, joined over dots, colons, slashes and per cents.
TEST(TextDirection, MarksLatinRunsInRightToLeftTexts) {
    // Each case pairs a text with the form Marked must give it in a right-to-left language; in a
    // left-to-right language every text must come back unchanged.
    const struct {
        std::u16string text;
        std::u16string rtl;
    } cases[] = {
        {u"1 \u064A\u0648\u0645", u"\u200F\u200E1\u200E \u064A\u0648\u0645"},
        {u"127.0.231.13  \u0646\u062C\u062D",
         u"\u200F\u200E127.0.231.13\u200E  \u0646\u062C\u062D"},
        {u"512 Kb/s", u"\u200F\u200E512\u200E \u200EKb/s\u200E"},
        {u"10.0.0.1  50%", u"\u200F\u200E10.0.0.1\u200E  \u200E50%\u200E"},
        {u"\u0639: 10.0.0.1.", u"\u200F\u0639: \u200E10.0.0.1\u200E."},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextDirection::Marked(c.text, true), c.rtl) << Tool::ToUtf8(c.text);
        EXPECT_EQ(TextDirection::Marked(c.text, false), c.text);
    }
}

}  // namespace

// Replaces the nothrow form of new for this test program; it fails only on
// a thread that asked for it and otherwise allocates as the library does.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // A test sets this flag to make the nothrow allocation fail on its own thread.
    if (t_failNothrowNew) return nullptr;
    try {
        // The ordinary throwing new does the work; catching its exception keeps the nothrow
        // promise of returning null.
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}
