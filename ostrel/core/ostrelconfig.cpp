/*
 * Loads the program's settings from Config.ini into COstrelConfig and writes single choices back.
 * LoadConfig calls BuildConfigPaths first because every later read goes through ConfigPath and
 * m_strExeDir. It then reads one CIniSnapshot and passes it to LoadLanguageList and
 * LoadSearchConfig. The Save and Apply methods update the member first and then write that one key
 * to the file. The customer-id key and the model-modification access code come from environment
 * variables or Access.ini, not from Config.ini.
 */
#include "ostrelconfig.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "inifile.h"
#include "pelk.h"
#include "tool.h"
#include "zanutil.h"

namespace {

// Buffer sizes for the INI reads: VALUE_CHARS for single values, LIST_CHARS for the bar-separated
// lists; PIECE_BYTES is the byte limit of each list entry.
constexpr size_t VALUE_CHARS = 1500;
constexpr size_t LIST_CHARS = 262144;
constexpr size_t PIECE_BYTES = 31;

// Splits at every "|": each piece before a bar is an entry, the last one only
// when it is not empty. Pieces longer than 31 bytes are cut.
std::list<std::string> SplitBars(const std::string& value) {
    std::list<std::string> pieces;
    size_t pos = 0;
    // The test is <= because a trailing bar leaves pos equal to size, and that last piece must
    // still be looked at. Example: "a||b|" gives "a", "" and "b"; an empty value gives no entry,
    // because find returns npos on an empty piece.
    while (pos <= value.size()) {
        const size_t bar = value.find('|', pos);
        std::string piece =
            value.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        if (bar == std::string::npos && piece.empty()) break;
        ZanUtf8Cut(piece, PIECE_BYTES);
        pieces.push_back(std::move(piece));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return pieces;
}

// Case-insensitive comparison of two texts, beyond ASCII too ("deutsch"
// selects "Deutsch", "русский" selects "Русский").
bool EqualNoCaseW(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    // Created on the first call and kept for the process. When C.UTF-8 cannot be made, the else
    // branch lowercases ASCII only, so "Ä" and "ä" then differ.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    for (size_t i = 0; i < a.size(); ++i) {
        // Compared one UTF-16 code unit at a time, each widened to wint_t.
        wint_t x = a[i], y = b[i];
        if (utf8 != static_cast<locale_t>(0)) {
            x = towlower_l(x, utf8);
            y = towlower_l(y, utf8);
        } else {
            if (x < 128) x = static_cast<wint_t>(std::tolower(static_cast<int>(x)));
            if (y < 128) y = static_cast<wint_t>(std::tolower(static_cast<int>(y)));
        }
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::string COstrelConfig::ConfigPath() const {
    return Tool::ToUtf8(m_strConfigIni);
}

void COstrelConfig::BuildConfigPaths() {
    // m_strExeDir is kept for later calls: ApplyLanguage and the Access.ini reads build their
    // paths from it.
    m_strExeDir =
        m_strProgramFolderOverride.empty() ? GetProgramFolder() : m_strProgramFolderOverride;
    const std::u16string config = ConfigFilePath(m_strExeDir, u"Config/");
    m_strConfigIni = config + u"Config.ini";
    m_strEncodeIni = config + u"Encode.ini";
    m_strSkinDir = ConfigFilePath(m_strExeDir, u"Skin/");
    m_strLogoIcon = m_strSkinDir + u"Logo.ico";
    m_strHelpBmp = m_strSkinDir + u"Help.bmp";
    m_strPageLogo = m_strSkinDir + u"Pagelogo.png";
    std::string user;
    // m_strUserDir is set only when GetUserDataFolder returns 1; otherwise it keeps its earlier
    // value.
    if (GetUserDataFolder(user) == 1) m_strUserDir = Tool::ToWide(user);
}

void COstrelConfig::LoadConfig() {
    BuildConfigPaths();
    const CIniSnapshot ini(ConfigPath());

    m_strAppName = ini.GetStringW("SETTING", "App_Name", u"", VALUE_CHARS);
    m_strVersion = ini.GetStringW("SETTING", "Version", u"", VALUE_CHARS);
    // Date and time are joined with two spaces, so when both keys are missing the result is just
    // two spaces.
    m_strReleaseTime = ini.GetStringW("SETTING", "Release_Data", u"", VALUE_CHARS) + u"  " +
                       ini.GetStringW("SETTING", "Release_Time", u"", VALUE_CHARS);

    const std::u16string lang = ini.GetStringW("LANGUAGE_CFG", "Default", u"", VALUE_CHARS);
    m_nLangIndex = 0;  // English unless the name matches a row
    // Every row is checked, so when several native names match, the last row's index wins.
    for (const LanguageEntry& row : g_languageTable) {
        if (EqualNoCaseW(lang, row.nativeName)) m_nLangIndex = row.index;
    }

    LoadLanguageList(ini);

    std::string customer = ini.GetString("CUSTOMER_CFG", "Id", "", VALUE_CHARS);
    if (!customer.empty()) {
        // The key is set right before DecryptText is called, and only when an id is present.
        PelkSetKey(ReadCipherKey().c_str());
        Tool::DecryptText(customer);  // unchanged when it fails: used as read
    }
    // The buffer is zeroed, then at most 1499 bytes are copied, so it always ends in a null byte;
    // a longer id is cut.
    std::memset(m_szCustomer, 0, sizeof(m_szCustomer));
    std::strncpy(m_szCustomer, customer.c_str(), sizeof(m_szCustomer) - 1);

    m_bShowModel = ini.GetString("MODEL_CFG", "Show_Model", "", VALUE_CHARS) == "1";
    const std::string modify = ini.GetString("MODEL_CFG", "Modify_Mode", "", VALUE_CHARS);
    // Needs both a matching access code and Show_Model of "1". With no code configured,
    // SecretEquals returns false and the mode stays off.
    m_bModelModifyMode = SecretEquals(modify, ReadAccessCode()) && m_bShowModel;

    // The saved mask is ORed with COLUMNS_ALWAYS, so the fixed columns survive any saved value: a
    // saved 0 gives 0x2007. A missing key gives COLUMNS_DEFAULT.
    m_nColumnMask = static_cast<uint32_t>(
                        ini.GetInt("DEVINFO_CFG", "Dev_Info", static_cast<int>(COLUMNS_DEFAULT))) |
                    COLUMNS_ALWAYS;
    // Cleared after the OR, so a hidden model column wins over a saved mask that has the bit set.
    if (!m_bShowModel) m_nColumnMask &= ~COLUMN_MODEL_BIT;

    LoadSearchConfig(ini);

    m_bShowHelp = ini.GetString("HELP_CFG", "Show_Help", "", VALUE_CHARS) == "1";
}

void COstrelConfig::LoadLanguageList(const CIniSnapshot& ini) {
    m_mapLanguages.clear();
    // Entries are keyed by their position in the Lang list, starting at 0. Each piece is also the
    // key of its display name in the same section.
    int position = 0;
    for (const std::string& piece :
         SplitBars(ini.GetString("LANGUAGE_CFG", "Lang", "", LIST_CHARS))) {
        LanguageInfo info;
        info.code = Tool::ToWide(piece);
        info.displayName = ini.GetStringW("LANGUAGE_CFG", piece, u"", LIST_CHARS);
        m_mapLanguages.emplace(position++, std::move(info));
    }
}

void COstrelConfig::LoadSearchConfig(const CIniSnapshot& ini) {
    m_listSearchPeriods.clear();
    for (const std::string& piece :
         SplitBars(ini.GetString("SEARCH_CFG", "Period_Time", "", LIST_CHARS))) {
        // Reset to 0 for each piece before it is parsed.
        int32_t minutes = 0;
        Tool::ParseInt(Tool::ToWide(piece), minutes, 10);
        m_listSearchPeriods.push_back(minutes);
    }
    m_bPeriodicSearch = ini.GetString("SEARCH_CFG", "Periodic_Search", "", LIST_CHARS) == "1";
    int32_t minutes = 0;
    Tool::ParseInt(Tool::ToWide(ini.GetString("SEARCH_CFG", "Sel_Time", "", LIST_CHARS)), minutes,
                   10);
    m_nSearchMinutes = minutes;
    // With no period to choose from, periodic search is turned off and the interval cleared,
    // whatever the saved keys say.
    if (m_listSearchPeriods.empty()) {
        m_bPeriodicSearch = false;
        m_nSearchMinutes = 0;
    }
}

void COstrelConfig::ApplyLanguage(int row) {
    // A row outside the table falls back to row 0 before g_languageTable is indexed.
    if (row < 0 || row >= LANGUAGE_COUNT) row = 0;
    Tool::LoadLanguageFile(row, m_strExeDir);
    // The saved native name is what LoadConfig matches with EqualNoCaseW on the next load.
    CIniFile::WriteString("LANGUAGE_CFG", "Default", Tool::ToUtf8(g_languageTable[row].nativeName),
                          ConfigPath());
}

void COstrelConfig::SaveColumnMask(uint32_t mask) {
    m_nColumnMask = mask;
    CIniFile::WriteString("DEVINFO_CFG", "Dev_Info", std::to_string(mask), ConfigPath());
}

void COstrelConfig::SaveSearchParam(bool periodic, int minutes) {
    m_bPeriodicSearch = periodic;
    m_nSearchMinutes = minutes;
    // The members are updated first, then each key is written by its own call.
    CIniFile::WriteString("SEARCH_CFG", "Periodic_Search", periodic ? "1" : "0", ConfigPath());
    CIniFile::WriteString("SEARCH_CFG", "Sel_Time", std::to_string(minutes), ConfigPath());
}

std::string COstrelConfig::ReadAccessCode() const {
    // A set variable wins even when it is empty; SecretEquals then rejects every code.
    if (const char* env = std::getenv(ACCESS_CODE_ENV)) return env;
    return CIniFile::GetString("MODEL_CFG", "Access_Code", "",
                               Tool::ToUtf8(ConfigFilePath(m_strExeDir, u"Config/Access.ini")),
                               VALUE_CHARS);
}

std::string COstrelConfig::ReadCipherKey() const {
    if (const char* env = std::getenv(CIPHER_KEY_ENV)) return env;
    return CIniFile::GetString("CUSTOMER_CFG", "Cipher_Key", "",
                               Tool::ToUtf8(ConfigFilePath(m_strExeDir, u"Config/Access.ini")),
                               VALUE_CHARS);
}

bool COstrelConfig::SecretEquals(const std::string& given, const std::string& secret) {
    if (secret.empty()) return false;
    // A length mismatch marks a difference up front, and the loop still runs over every byte of
    // secret, padding a shorter given with zeros. The loop count depends only on secret's length.
    // Example: "ab" against "abc" gives diff 1, so false.
    unsigned char diff = given.size() == secret.size() ? 0 : 1;
    for (size_t i = 0; i < secret.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(secret[i]));
    }
    return diff == 0;
}

std::u16string ReadStartupAppName(const std::u16string& programFolder) {
    const std::string ini = Tool::ToUtf8(ConfigFilePath(programFolder, u"Config/Config.ini"));
    // Reads the file directly with a 256-byte buffer and needs no COstrelConfig.
    return Tool::ToWide(CIniFile::GetString("SETTING", "App_Name", "", ini, 256));
}

std::u16string RunningMessage(const std::u16string& appName) {
    return appName + u" is running!";
}
