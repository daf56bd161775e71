// Configuration folders and keys: defaults, the exact-"1" switches, the
// column mask, the language and search lists, the access code, and writes
// that leave every other line of Config.ini as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <list>

#include "devicesearch.h"
#include "inifile.h"
#include "language.h"
#include "ostrelconfig.h"
#include "ostreltest.h"
#include "pelk.h"
#include "sondel.h"
#include "tool.h"

using namespace ostreltest;

namespace {

// The access code written into every program folder's Access.ini by MakeProgramFolder. The
// Modify_Mode cases compare against it, and the wrong-code case uses the same text with its last
// character dropped.
const char* const CODE = "Tz8!kLm3$Wq5^bNx7*Hr2%Gv9-Pc4#Yd6=Jf0+R";

// A program folder with the given Config.ini (none when null) and the
// access-code setting.
std::u16string MakeProgramFolder(const TempDir& dir, const char* ini) {
    // A null ini leaves Config.ini absent, so LoadConfig has to fall back to its defaults.
    // Access.ini and the language file are written either way.
    if (ini != nullptr) WriteFile(dir / "Config File/Config/Config.ini", ini);
    WriteFile(dir / "Config File/Config/Access.ini",
              std::string("[MODEL_CFG]\nAccess_Code=") + CODE + "\n");
    // A minimal English language file beside the configuration, so each folder has a language file
    // to load.
    WriteFile(dir / "Config File/Lang/eng.lang", "[String]\ntx.OK=OK\n");
    // The trailing slash matters: configuration paths are the folder text followed directly by
    // "Config File/...", as PathsHangOffTheProgramFolder shows.
    return Tool::ToWide(dir.Path() + "/");
}

// One row per key rule: a name for the trace, the Config.ini text (null for no file), and the
// expectations run on the loaded config.
struct ConfigCase {
    const char* name;
    const char* ini;
    std::function<void(const COstrelConfig&)> check;
};

const ConfigCase CASES[] = {
    {"MissingFileGivesDefaults", nullptr,
     [](const COstrelConfig& c) {
         EXPECT_EQ(c.m_nLangIndex, 0);
         // Default column mask when no Dev_Info is read. The other cases compare against it:
         // Dev_Info=0 gives 0x2007, and Show_Model=1 adds bit 8, giving 0x23FF.
         EXPECT_EQ(c.m_nColumnMask, 0x22FFu);
         EXPECT_FALSE(c.m_bPeriodicSearch);
         EXPECT_EQ(c.m_nSearchMinutes, 0);
         EXPECT_FALSE(c.m_bShowHelp);
         EXPECT_FALSE(c.m_bShowModel);
         EXPECT_FALSE(c.m_bModelModifyMode);
         EXPECT_EQ(c.m_strAppName, u"");
         // The release text is date, two blanks, then time. With both missing, only the two blanks
         // remain.
         EXPECT_EQ(c.m_strReleaseTime, u"  ");
         EXPECT_TRUE(c.m_mapLanguages.empty());
         EXPECT_STREQ(c.m_szCustomer, "");
     }},
    {"GermanNameInLowerCase", "[LANGUAGE_CFG]\nDefault=deutsch\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nLangIndex, 8); }},
    {"RussianNameInLowerCase", "[language_cfg]\ndefault=русский\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nLangIndex, 6); }},
    {"UnknownLanguageKeepsEnglish", "[LANGUAGE_CFG]\nDefault=Klingon\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nLangIndex, 0); }},
    {"DevInfoZero", "[DEVINFO_CFG]\nDev_Info=0\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nColumnMask, 0x2007u); }},
    {"DevInfoModelColumnWithShowModel", "[MODEL_CFG]\nShow_Model=1\n[DEVINFO_CFG]\nDev_Info=256\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nColumnMask, 0x2107u); }},
    {"DevInfoModelColumnWithoutShowModel", "[DEVINFO_CFG]\nDev_Info=256\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nColumnMask, 0x2007u); }},
    {"ShowModelWithTrailingBlankIsOff", "[MODEL_CFG]\nShow_Model=1 \n[HELP_CFG]\nShow_Help=1 \n",
     [](const COstrelConfig& c) {
         // Switches are on only for the exact text "1"; a trailing blank turns them off.
         EXPECT_FALSE(c.m_bShowModel);
         EXPECT_FALSE(c.m_bShowHelp);
     }},
    {"ExactOneSwitchesOn", "[MODEL_CFG]\nShow_Model=1\n[HELP_CFG]\nShow_Help=1\n",
     [](const COstrelConfig& c) {
         EXPECT_TRUE(c.m_bShowModel);
         EXPECT_TRUE(c.m_bShowHelp);
         // 0x22FF plus bit 8 (0x100) gives 0x23FF. The model column is added only while Show_Model
         // is on; without it, Dev_Info=256 still yields 0x2007.
         EXPECT_EQ(c.m_nColumnMask, 0x23FFu);
     }},
    {"AccessCodeWithoutShowModelIsOff",
     "[MODEL_CFG]\nModify_Mode=Tz8!kLm3$Wq5^bNx7*Hr2%Gv9-Pc4#Yd6=Jf0+R\n",
     [](const COstrelConfig& c) { EXPECT_FALSE(c.m_bModelModifyMode); }},
    {"AccessCodeWithShowModelIsOn",
     "[MODEL_CFG]\nShow_Model=1\nModify_Mode=Tz8!kLm3$Wq5^bNx7*Hr2%Gv9-Pc4#Yd6=Jf0+R\n",
     [](const COstrelConfig& c) { EXPECT_TRUE(c.m_bModelModifyMode); }},
    {"WrongAccessCodeIsOff",
     "[MODEL_CFG]\nShow_Model=1\nModify_Mode=Tz8!kLm3$Wq5^bNx7*Hr2%Gv9-Pc4#Yd6=Jf0+\n",
     [](const COstrelConfig& c) { EXPECT_FALSE(c.m_bModelModifyMode); }},
    {"PeriodList", "[SEARCH_CFG]\nPeriod_Time=1|5|10\nPeriodic_Search=1\nSel_Time=5\n",
     [](const COstrelConfig& c) {
         // Period_Time is split on '|' into minutes kept in file order.
         EXPECT_EQ(c.m_listSearchPeriods, (std::list<int>{1, 5, 10}));
         EXPECT_TRUE(c.m_bPeriodicSearch);
         EXPECT_EQ(c.m_nSearchMinutes, 5);
     }},
    {"PeriodListWithEmptyPiece", "[SEARCH_CFG]\nPeriod_Time=1||10|\nPeriodic_Search=1\n",
     [](const COstrelConfig& c) {
         // An empty piece between bars becomes 0. The empty piece after the final bar adds no
         // entry, so "1||10|" gives three values.
         EXPECT_EQ(c.m_listSearchPeriods, (std::list<int>{1, 0, 10}));
     }},
    {"MissingPeriodListTurnsSearchOff", "[SEARCH_CFG]\nPeriodic_Search=1\nSel_Time=5\n",
     [](const COstrelConfig& c) {
         // Without a Period_Time list the periodic search is forced off and its minutes are
         // zeroed, whatever Periodic_Search and Sel_Time say.
         EXPECT_FALSE(c.m_bPeriodicSearch);
         EXPECT_EQ(c.m_nSearchMinutes, 0);
     }},
    {"SelTimeWithoutDigits", "[SEARCH_CFG]\nPeriod_Time=1|5\nPeriodic_Search=1\nSel_Time=abc\n",
     [](const COstrelConfig& c) { EXPECT_EQ(c.m_nSearchMinutes, 0); }},
    {"LanguageList", "[LANGUAGE_CFG]\nLang=En||Ge\nEn=English\nGe=Deutsch\n",
     [](const COstrelConfig& c) {
         // The empty code between the bars still takes a position, so "Ge" lands at position 2 and
         // the map holds three entries.
         ASSERT_EQ(c.m_mapLanguages.size(), 3u);
         EXPECT_EQ(c.m_mapLanguages.at(0).code, u"En");
         EXPECT_EQ(c.m_mapLanguages.at(0).displayName, u"English");
         EXPECT_EQ(c.m_mapLanguages.at(1).code, u"");
         EXPECT_EQ(c.m_mapLanguages.at(2).displayName, u"Deutsch");
     }},
    {"SettingTexts",
     "[SETTING]\nApp_Name=Gerätewerkzeug\nVersion=V2\nRelease_Data=2026-01-02\nRelease_Time=03:04\n"
     "[CUSTOMER_CFG]\nId=plain-codes\n",
     [](const COstrelConfig& c) {
         EXPECT_EQ(c.m_strAppName, u"Gerätewerkzeug");
         EXPECT_EQ(c.m_strVersion, u"V2");
         // Release_Data "2026-01-02" and Release_Time "03:04" are joined with two blanks.
         EXPECT_EQ(c.m_strReleaseTime, u"2026-01-02  03:04");
         EXPECT_STREQ(c.m_szCustomer, "plain-codes");
     }},
};

class ConfigTest : public ::testing::Test {
protected:
    // The access-code environment variable overrides Access.ini, so it is cleared before each
    // test. Otherwise a value left by the shell or an earlier test would change every Modify_Mode
    // result.
    void SetUp() override { unsetenv(COstrelConfig::ACCESS_CODE_ENV); }
};

TEST_F(ConfigTest, KeysFollowTheirRules) {
    for (const ConfigCase& c : CASES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        COstrelConfig config;
        // Each case gets a fresh folder and a fresh config, so no file or field carries over
        // between cases.
        config.m_strProgramFolderOverride = MakeProgramFolder(dir, c.ini);
        config.LoadConfig();
        c.check(config);
    }
}

// Bytes this process has read so far (/proc/self/io).
long long BytesRead() {
    // rchar counts every byte this process has read through read calls, including bytes served
    // from the page cache.
    std::ifstream io("/proc/self/io");
    std::string name;
    long long value = -1;
    // The file is a list of "name: value" pairs. The loop stops at the rchar pair and returns -1
    // if the stream ends or fails first.
    while (io >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// A long language list costs one read of the file, not one per entry.
TEST_F(ConfigTest, LongLanguageListIsReadInOnePass) {
    std::string codes, names;
    // 3000 distinct codes from L10000 upward, each with its own "code=Language i" line. A lookup
    // that reread the file per entry would read thousands of times its size.
    for (int i = 0; i < 3000; ++i) {
        const std::string code = "L" + std::to_string(10000 + i);
        codes += (i ? "|" : "") + code;
        names += code + "=Language " + std::to_string(i) + "\n";
    }
    const std::string ini = "[LANGUAGE_CFG]\nLang=" + codes + "\n" + names;
    TempDir dir;
    COstrelConfig config;
    config.m_strProgramFolderOverride = MakeProgramFolder(dir, ini.c_str());
    const long long before = BytesRead();
    config.LoadConfig();
    const long long read = BytesRead() - before;
    ASSERT_EQ(config.m_mapLanguages.size(), 3000u);
    EXPECT_EQ(config.m_mapLanguages.at(2999).displayName, u"Language 2999");
    // Three times the file size leaves room for a few whole reads of Config.ini and the other
    // files, but not one read per language entry.
    EXPECT_LT(read, 3 * static_cast<long long>(ini.size())) << read << " bytes read";
}

TEST_F(ConfigTest, PathsHangOffTheProgramFolder) {
    TempDir dir;
    COstrelConfig config;
    config.m_strProgramFolderOverride = u"/opt/fd/";
    // BuildConfigPaths only joins strings, so the override folder does not have to exist.
    config.BuildConfigPaths();
    EXPECT_EQ(config.m_strConfigIni, u"/opt/fd/Config File/Config/Config.ini");
    EXPECT_EQ(config.m_strEncodeIni, u"/opt/fd/Config File/Config/Encode.ini");
    EXPECT_EQ(config.m_strLogoIcon, u"/opt/fd/Config File/Skin/Logo.ico");
    EXPECT_EQ(config.m_strHelpBmp, u"/opt/fd/Config File/Skin/Help.bmp");
    EXPECT_EQ(config.m_strPageLogo, u"/opt/fd/Config File/Skin/Pagelogo.png");
    // Without an override the program folder is the folder of the program.
    const std::u16string exe = GetProgramFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), u'/');
    EXPECT_TRUE(Tool::IsDirectory(Tool::ToUtf8(exe)));
}

TEST_F(ConfigTest, EncipheredCustomerIdFiltersAsThePlainId) {
    const std::string key = "2B7E151628AED2A6ABF7158809CF4F3C";
    const std::string plain = "ACME1BETA2CAT03";  // three five-character codes
    // Sets the key so EncryptString can produce a 32-character ciphertext of the 15-character Id.
    ASSERT_EQ(PelkSetKey(key.c_str()), 0);
    char cipher[256];
    ASSERT_EQ(EncryptString(plain.c_str(), cipher, sizeof(cipher)), 0);
    ASSERT_EQ(std::string(cipher).size(), 32u);
    // Clears the key again, so the loader must find it in Access.ini or the environment rather
    // than reuse this one.
    PelkSetKey(nullptr);  // the loader must find the key in the setting

    TempDir dir;
    COstrelConfig config;
    config.m_strProgramFolderOverride =
        MakeProgramFolder(dir, (std::string("[CUSTOMER_CFG]\nId=") + cipher + "\n").c_str());

    // No key anywhere: the Id is used as read.
    config.LoadConfig();
    // With no Cipher_Key in Access.ini or the environment, m_szCustomer keeps the Id exactly as
    // read.
    EXPECT_STREQ(config.m_szCustomer, cipher);

    // Overwrites Access.ini with only a Cipher_Key. The next load deciphers the Id back to the
    // plain codes.
    WriteFile(dir / "Config File/Config/Access.ini", "[CUSTOMER_CFG]\nCipher_Key=" + key + "\n");
    config.LoadConfig();
    EXPECT_STREQ(config.m_szCustomer, plain.c_str());

    CDeviceSearch::DeviceMap devices;
    // Six records: the three listed codes, one foreign code, an empty customer, and the neutral
    // customer.
    for (const char* code : {"ACME1", "BETA2", "OTHER", "", "CAT03", SONDEL_NEUTRAL_CUSTOMER}) {
        DeviceRecord d;
        d.m_strCustomer = code;
        devices.emplace(std::string("mac-") + code, d);
    }
    // Two copies of the same map, so each filter starts from identical input.
    auto byCipher = devices, byPlain = devices;
    CDeviceSearch::FilterByCustomer(byCipher, config.m_szCustomer);
    CDeviceSearch::FilterByCustomer(byPlain, plain);
    // ACME1, BETA2, CAT03, the empty customer and the neutral customer stay, and only OTHER is
    // dropped. The deciphered Id must filter the same way.
    ASSERT_EQ(byPlain.size(), 5u);  // only OTHER goes
    EXPECT_EQ(byCipher.size(), byPlain.size());
    for (const auto& [mac, record] : byPlain) EXPECT_TRUE(byCipher.count(mac)) << mac;

    // The environment setting wins over the file; a wrong key is no key.
    setenv(COstrelConfig::CIPHER_KEY_ENV, "not a key", 1);
    config.LoadConfig();
    // An environment key that does not decipher the Id gives the same result as no key: the
    // ciphertext is used as read.
    EXPECT_STREQ(config.m_szCustomer, cipher);
    unsetenv(COstrelConfig::CIPHER_KEY_ENV);
}

TEST_F(ConfigTest, AccessCodeComesFromTheSetting) {
    TempDir dir;
    COstrelConfig config;
    config.m_strProgramFolderOverride =
        MakeProgramFolder(dir, "[MODEL_CFG]\nShow_Model=1\nModify_Mode=other\n");
    // Any index set before LoadConfig is reset. The Config.ini here has no Default key, so the
    // result is 0.
    config.m_nLangIndex = 5;  // a reload starts from English again
    config.LoadConfig();
    EXPECT_EQ(config.m_nLangIndex, 0);
    // The code comes from Access.ini, so Modify_Mode=other does not match it.
    EXPECT_EQ(config.ReadAccessCode(), CODE);
    EXPECT_FALSE(config.m_bModelModifyMode);
    setenv(COstrelConfig::ACCESS_CODE_ENV, "other", 1);
    config.LoadConfig();
    // The environment variable replaces the file's code, so "other" now matches and model modify
    // mode turns on.
    EXPECT_TRUE(config.m_bModelModifyMode);
    unsetenv(COstrelConfig::ACCESS_CODE_ENV);
    // Without any code nothing matches, not even an empty Modify_Mode.
    TempDir bare;
    WriteFile(bare / "Config File/Config/Config.ini", "[MODEL_CFG]\nShow_Model=1\nModify_Mode=\n");
    COstrelConfig noCode;
    noCode.m_strProgramFolderOverride = Tool::ToWide(bare.Path() + "/");
    noCode.LoadConfig();
    // This folder has no Access.ini and no environment code. An empty Modify_Mode still does not
    // match, since SecretEquals never accepts two empty texts.
    EXPECT_FALSE(noCode.m_bModelModifyMode);
}

TEST(SecretEquals, ComparesWholeTexts) {
    EXPECT_TRUE(COstrelConfig::SecretEquals("abc", "abc"));
    EXPECT_FALSE(COstrelConfig::SecretEquals("abd", "abc"));
    EXPECT_FALSE(COstrelConfig::SecretEquals("ab", "abc"));
    EXPECT_FALSE(COstrelConfig::SecretEquals("abcd", "abc"));
    // Two empty texts compare unequal, so a missing code can never be matched.
    EXPECT_FALSE(COstrelConfig::SecretEquals("", ""));
    // The whole std::string is compared: the embedded NUL makes the first text four bytes long, so
    // it does not equal "abc".
    EXPECT_FALSE(COstrelConfig::SecretEquals(std::string("abc\0", 4), "abc"));
}

TEST(StartupName, Utf8NameAndRunningMessage) {
    TempDir dir;
    WriteFile(dir / "Config File/Config/Config.ini", "[SETTING]\nApp_Name=Flottenprüfer 設備\n");
    const std::u16string name = ReadStartupAppName(Tool::ToWide(dir.Path() + "/"));
    EXPECT_EQ(name, u"Flottenprüfer 設備");
    EXPECT_EQ(RunningMessage(name), u"Flottenprüfer 設備 is running!");
    // An empty name still gives the suffix with its leading blank.
    EXPECT_EQ(RunningMessage(u""), u" is running!");
    // At most 255 bytes of the name are read at start-up.
    WriteFile(dir / "Config File/Config/Config.ini",
              "[SETTING]\nApp_Name=" + std::string(300, 'x') + "\n");
    // Start-up reads at most 255 bytes, so a 300-byte name comes back cut to 255 characters, which
    // is 255 code units here since 'x' is ASCII.
    EXPECT_EQ(ReadStartupAppName(Tool::ToWide(dir.Path() + "/")).size(), 255u);
}

// Every changed line is the only change: the rest of the file stays byte for
// byte, comments and blank lines included.
TEST_F(ConfigTest, SavesKeepEveryOtherLine) {
    TempDir dir;
    CopyShippedConfig(dir.Path());
    const std::string ini = dir / "Config File/Config/Config.ini";
    // A CRLF comment after the last line checks that line endings and trailing text also pass
    // through saves unchanged.
    WriteFile(ini, ReadFile(ini) + "; trailing comment\r\n");
    const std::string before = ReadFile(ini);
    COstrelConfig config;
    config.m_strProgramFolderOverride = Tool::ToWide(dir.Path() + "/");
    config.LoadConfig();

    config.ApplyLanguage(8);
    config.SaveColumnMask(0x2107);
    config.SaveSearchParam(false, 10);
    std::string expected = before;
    // Replaces only the first occurrence. The assertion fails if the shipped file lacks the old
    // line, since the expectation would then be meaningless.
    const auto swap = [&](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    swap("Default=English", "Default=Deutsch");
    // 9215 is 0x23FF and 8455 is 0x2107, the mask passed to SaveColumnMask.
    swap("Dev_Info=9215", "Dev_Info=8455");
    swap("Periodic_Search=1", "Periodic_Search=0");
    swap("Sel_Time=5", "Sel_Time=10");
    EXPECT_EQ(ReadFile(ini), expected);
    // ApplyLanguage also loads that language's strings, so the German file now answers GetText.
    EXPECT_EQ(CLanguage::GetText("tx.Search"), u"Suchen");  // the shipped Ge.lang

    COstrelConfig again;
    again.m_strProgramFolderOverride = config.m_strProgramFolderOverride;
    again.LoadConfig();
    // A second config read from the saved file sees all four saved values.
    EXPECT_EQ(again.m_nLangIndex, 8);
    EXPECT_EQ(again.m_nColumnMask, 0x2107u);
    EXPECT_FALSE(again.m_bPeriodicSearch);
    EXPECT_EQ(again.m_nSearchMinutes, 10);
}

TEST_F(ConfigTest, ApplyLanguageCreatesMissingConfigFile) {
    TempDir dir;
    COstrelConfig config;
    config.m_strProgramFolderOverride = MakeProgramFolder(dir, nullptr);
    config.LoadConfig();
    config.ApplyLanguage(config.m_nLangIndex);
    // With no Config.ini at all, the save creates one holding just the language section and its
    // key.
    EXPECT_EQ(ReadFile(dir / "Config File/Config/Config.ini"), "[LANGUAGE_CFG]\nDefault=English\n");
}

TEST_F(ConfigTest, ShippedConfigHasEveryKey) {
    const std::string ini = std::string(OSTREL_SOURCE_DIR) + "/Config File/Config/Config.ini";
    const char* const keys[][2] = {
        {"SETTING", "App_Name"},
        {"SETTING", "Version"},
        {"SETTING", "Release_Data"},
        {"SETTING", "Release_Time"},
        {"LANGUAGE_CFG", "Default"},
        {"LANGUAGE_CFG", "Lang"},
        {"CUSTOMER_CFG", "Id"},
        {"MODEL_CFG", "Show_Model"},
        {"MODEL_CFG", "Modify_Mode"},
        {"DEVINFO_CFG", "Dev_Info"},
        {"HELP_CFG", "Show_Help"},
        {"SEARCH_CFG", "Period_Time"},
        {"SEARCH_CFG", "Periodic_Search"},
        {"SEARCH_CFG", "Sel_Time"},
        {"DEFAULT_CFG", "Http_port"},
        {"DEFAULT_CFG", "Tcp_port"},
        {"DEFAULT_CFG", "Rtsp_port"},
    };
    for (const auto& k : keys) {
        // "<missing>" is the default returned when a key is absent, so any real value, even an
        // empty one, passes.
        EXPECT_NE(CIniFile::GetString(k[0], k[1], "<missing>", ini), "<missing>") << k[1];
    }
    COstrelConfig config;
    config.m_strProgramFolderOverride = Tool::ToWide(OSTREL_SOURCE_DIR "/");
    config.LoadConfig();
    EXPECT_EQ(config.m_strAppName, u"Fleetdesk Device Tool");
    // The shipped list has 26 entries. Each map position must match the same row of
    // g_languageTable in code and native name.
    EXPECT_EQ(config.m_mapLanguages.size(), 26u);
    for (const auto& [position, info] : config.m_mapLanguages) {
        EXPECT_EQ(info.code, g_languageTable[position].code);
        EXPECT_EQ(info.displayName, g_languageTable[position].nativeName);
    }
    // Encode.ini is checked separately, because Config.ini's keys do not cover it.
    EXPECT_NE(
        CIniFile::GetString("ENCODE", "Resolution", "",
                            std::string(OSTREL_SOURCE_DIR) + "/Config File/Config/Encode.ini"),
        "");
}

// Cut or damaged configuration files start with what can be read and
// defaults for the rest; nothing crashes.
TEST_F(ConfigTest, TruncatedOrDamagedConfigLoads) {
    const std::string shipped =
        ReadFile(std::string(OSTREL_SOURCE_DIR) + "/Config File/Config/Config.ini");
    std::vector<std::string> variants;
    // Prefixes of the shipped file every 7 bytes, including the empty file and the whole file.
    for (size_t n = 0; n <= shipped.size(); n += 7) variants.push_back(shipped.substr(0, n));
    const std::string utf16 = Utf16Le(Tool::ToWide(shipped));
    // An odd step of 13 cuts the UTF-16LE copy in the middle of code units as well as between
    // them.
    for (size_t n = 0; n <= utf16.size(); n += 13) variants.push_back(utf16.substr(0, n));
    // An explicit length keeps the embedded NUL bytes that a C string would stop at.
    variants.push_back(std::string("\0\0[SETTING\0]\nApp_Name=\0x\n", 24));
    variants.push_back("\xFF\xFE\x00");
    // 100000 bars give a period list of empty pieces.
    variants.push_back("[SEARCH_CFG]\nPeriod_Time=" + std::string(100000, '|') + "\n");
    // Numbers beyond the range of int, and negative minutes.
    variants.push_back(
        "[SEARCH_CFG]\nPeriod_Time=99999999999999999999|-5\nSel_Time=-99999999999\n");
    // A negative mask and Lang codes with broken UTF-8 sequences.
    variants.push_back("[DEVINFO_CFG]\nDev_Info=-1\n[LANGUAGE_CFG]\nLang=\xC3\x28|\xF0\x9F\n");
    // Thousands of unclosed brackets, plus lines with empty names, empty sections and empty
    // values.
    variants.push_back(std::string(3000, '[') + "\n=\n==\n[]\n[=]\n");
    TempDir dir;
    MakeProgramFolder(dir, nullptr);
    const std::string ini = dir / "Config File/Config/Config.ini";
    for (size_t i = 0; i < variants.size(); ++i) {
        SCOPED_TRACE(i);
        WriteFile(ini, variants[i]);
        COstrelConfig config;
        config.m_strProgramFolderOverride = Tool::ToWide(dir.Path() + "/");
        config.LoadConfig();
        // Whatever was read, the language index stays inside the table.
        EXPECT_GE(config.m_nLangIndex, 0);
        EXPECT_LT(config.m_nLangIndex, LANGUAGE_COUNT);
        // The always-shown column bits survive even Dev_Info=-1.
        EXPECT_EQ(config.m_nColumnMask & COLUMNS_ALWAYS, COLUMNS_ALWAYS);
        for (const auto& [position, info] : config.m_mapLanguages) {
            // A language code is kept within 31 bytes, however long the text between bars.
            EXPECT_LE(Tool::ToUtf8(info.code).size(), 31u);
        }
        // Writing the loaded index back must also succeed on a damaged file.
        config.ApplyLanguage(config.m_nLangIndex);
    }
}

// The built program folder's Access.ini holds the access code: nobody but
// its owner may read it.
TEST(ShippedAccessFile, IsReadableByItsOwnerOnly) {
    const std::string access =
        (fs::path(OSTREL_BIN).parent_path() / "Config File/Config/Access.ini").string();
    struct stat st {};
    ASSERT_EQ(stat(access.c_str(), &st), 0) << access;
    // Masking with 0777 keeps only the permission bits: owner read and write, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
