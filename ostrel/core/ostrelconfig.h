// The configuration of Ostrel: folders, the keys of Config.ini and the writes
// that save the user's choices. The main window holds one; pages read it
// through the main window.
//
// Threads: everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>

#include "inifile.h"
#include "language.h"

// Columns 0, 1, 2 and 13 (number, IP, MAC, login state) are always shown.
constexpr uint32_t COLUMNS_ALWAYS = 0x2007;
constexpr uint32_t COLUMN_MODEL_BIT = 0x100;
constexpr uint32_t COLUMNS_DEFAULT = 0x23FF;

class COstrelConfig {
public:
    COstrelConfig() = default;
    virtual ~COstrelConfig() = default;

    // Sets every folder and file path from the program folder (default: the
    // folder of the running program) and the per-user data folder.
    void BuildConfigPaths();
    // Reads Config.ini, once, into the members (images excepted: the window
    // loads them from m_strLogoIcon, m_strHelpBmp and m_strPageLogo).
    void LoadConfig();
    void LoadLanguageList(const CIniSnapshot& ini);
    void LoadSearchConfig(const CIniSnapshot& ini);

    // Loads the row's language file and saves the row's native name as
    // LANGUAGE_CFG Default.
    void ApplyLanguage(int row);
    // Stores and saves the shown columns of the device list.
    void SaveColumnMask(uint32_t mask);
    // Stores and saves the periodic-search switch and interval.
    void SaveSearchParam(bool periodic, int minutes);

    // The access code that turns on the model-modification mode is not built
    // into the program: it is read from the setting below (environment first,
    // then Config File/Config/Access.ini, section MODEL_CFG, key Access_Code).
    static constexpr const char* ACCESS_CODE_ENV = "ZAN_OSTREL_ACCESS_CODE";
    std::string ReadAccessCode() const;
    // The key of the enciphered CUSTOMER_CFG Id (32 hex digits), read the
    // same way: environment first, then Access.ini, section CUSTOMER_CFG, key
    // Cipher_Key.
    static constexpr const char* CIPHER_KEY_ENV = "ZAN_OSTREL_CIPHER_KEY";
    std::string ReadCipherKey() const;

    // Byte-for-byte comparison whose time does not depend on where the texts
    // differ. An empty code never matches.
    static bool SecretEquals(const std::string& given, const std::string& secret);

    // When set before BuildConfigPaths, used instead of the program folder
    // (must end in "/").
    std::u16string m_strProgramFolderOverride;

    std::u16string m_strExeDir;
    std::u16string m_strConfigIni;
    std::u16string m_strEncodeIni;
    std::u16string m_strSkinDir;
    std::u16string m_strLogoIcon;
    std::u16string m_strHelpBmp;
    std::u16string m_strPageLogo;
    std::u16string m_strUserDir;

    std::u16string m_strAppName;
    std::u16string m_strVersion;
    std::u16string m_strReleaseTime;
    int m_nLangIndex = 0;
    std::map<int, LanguageInfo> m_mapLanguages;
    char m_szCustomer[1500] = {};
    bool m_bShowModel = false;
    bool m_bModelModifyMode = false;
    uint32_t m_nColumnMask = COLUMNS_DEFAULT;
    bool m_bShowHelp = false;
    bool m_bPeriodicSearch = true;
    int m_nSearchMinutes = 1;
    std::list<int> m_listSearchPeriods;

protected:
    std::string ConfigPath() const;
};

// The program name as start-up reads it: SETTING App_Name of the Config.ini
// under programFolder, at most 255 bytes, decoded as UTF-8.
std::u16string ReadStartupAppName(const std::u16string& programFolder);

// "%s is running!" with the program name in place of %s.
std::u16string RunningMessage(const std::u16string& appName);
