// The translation table: every text the program shows is a key ("tx.Search",
// "msg.Exit", ...) looked up in one table filled from a language file.
//
// Threads: the user-interface thread loads tables (start-up and language
// switch); every thread, workers included, looks texts up. A load builds the
// new table aside and publishes it by swapping one shared pointer under
// s_tableLock (shared for lookups, exclusive for the swap), so a lookup sees
// either the whole old or the whole new table. s_instanceLock guards the map
// of per-thread objects.
#pragma once

#include <string>

struct LanguageEntry {
    int index;
    std::u16string code;
    std::u16string nativeName;  // shown to the user and stored as LANGUAGE_CFG Default
    std::u16string file;        // file name in "Config File/Lang/"
};

constexpr int LANGUAGE_COUNT = 26;
extern const LanguageEntry g_languageTable[LANGUAGE_COUNT];

// One entry of the languages the configuration offers.
struct LanguageInfo {
    std::u16string code;
    std::u16string displayName;
};

class CLanguage {
public:
    // The calling thread's object, created on its first call; null, after the
    // system message "new CLanguage() error!", when it cannot be made.
    static CLanguage* GetInstance();

    // Loads the "String" section of a language file into the table. Skipped
    // (true) when force is false and path is the one this object loaded last.
    // A missing file gives an empty table, so every text shows its key.
    bool Load(const std::u16string& path, bool force);

    // The key's text, or the key itself when it is missing or empty.
    static std::u16string GetText(const std::u16string& key);
    static std::u16string GetText(const char* key);

    const std::u16string& CurrentPath() const { return m_strPath; }

    // The most characters a language file's section is read with.
    static constexpr size_t SECTION_CHARS = 1048576;

private:
    CLanguage() = default;
    std::u16string m_strPath;
};
