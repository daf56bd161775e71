#include "language.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <thread>

#include "inifile.h"
#include "sysmessage.h"
#include "textconv.h"

const LanguageEntry g_languageTable[LANGUAGE_COUNT] = {
    {0, u"En", u"English", u"eng.lang"},
    {1, u"Chs", u"简体中文", u"chs.lang"},
    {2, u"Cht", u"繁体中文", u"Cht.lang"},
    {3, u"It", u"Italiano", u"It.lang"},
    {4, u"Sp", u"Español", u"Sp.lang"},
    {5, u"Jp", u"日本語", u"Jp.lang"},
    {6, u"Ru", u"Русский", u"Ru.lang"},
    {7, u"Fr", u"Français", u"Fr.lang"},
    {8, u"Ge", u"Deutsch", u"Ge.lang"},
    {9, u"Por", u"Portugal", u"Por.lang"},
    {10, u"Tu", u"Türkçe", u"Tr.lang"},
    {11, u"Pol", u"Polski", u"Pol.lang"},
    {12, u"Ro", u"România", u"Ro.lang"},
    {13, u"Hu", u"Magyar", u"Hu.lang"},
    {14, u"Fi", u"Suomi", u"Fi.lang"},
    {15, u"Es", u"Eesti", u"Es.lang"},
    {16, u"Ko", u"한국어", u"Ko.lang"},
    {17, u"Fa", u"فارسی", u"fa.lang"},
    {18, u"Da", u"Dansk", u"Da.lang"},
    {19, u"Bu", u"България", u"Bu.lang"},
    {20, u"Ar", u"في اللغة العربية", u"Ar.lang"},
    {21, u"Cs", u"Čeština", u"Cs.lang"},
    {22, u"Sk", u"slovaščina", u"Sk.lang"},
    {23, u"Hbr", u"עברית", u"Hbr.lang"},
    {24, u"el", u"Ελληνικά", u"el.lang"},
    {25, u"Thai", u"ไทย", u"Thai.lang"},
};

namespace {

using TextTable = std::map<std::u16string, std::u16string>;

std::shared_mutex s_tableLock;
std::shared_ptr<const TextTable> s_table = std::make_shared<TextTable>();

std::mutex s_instanceLock;
std::map<std::thread::id, std::unique_ptr<CLanguage>> s_instances;

std::shared_ptr<const TextTable> CurrentTable() {
    std::shared_lock lock(s_tableLock);
    return s_table;
}

}  // namespace

CLanguage* CLanguage::GetInstance() {
    {
        std::lock_guard lock(s_instanceLock);
        auto& slot = s_instances[std::this_thread::get_id()];
        // The objects live until the process ends, like the threads' texts.
        if (!slot) slot.reset(new (std::nothrow) CLanguage());
        if (slot) return slot.get();
    }
    // Shown without the lock: the box may need the user-interface thread,
    // which may be waiting for the lock.
    ShowSystemMessageBox(u"error", u"new CLanguage() error!");
    return nullptr;
}

bool CLanguage::Load(const std::u16string& path, bool force) {
    if (!force && path == m_strPath) return true;
    m_strPath = path;
    auto table = std::make_shared<TextTable>();
    for (const std::u16string& entry :
         CIniFile::GetSectionW("String", TextConv::ToUtf8(path), SECTION_CHARS)) {
        std::u16string key, text;
        if (!CIniFile::SplitEntry(entry, key, text)) continue;
        table->emplace(std::move(key), std::move(text));  // the first occurrence wins
    }
    std::unique_lock lock(s_tableLock);
    s_table = std::move(table);
    return true;
}

namespace {

const std::u16string* Lookup(const TextTable& table, const std::u16string& key) {
    const auto it = table.find(key);
    return it == table.end() || it->second.empty() ? nullptr : &it->second;
}

// Whether the first letter of a text is one written left to right (Latin,
// Greek, Cyrillic); digits and punctuation say nothing.
bool BeginsLeftToRight(const std::u16string& text) {
    for (char16_t c : text) {
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= 0x00C0 && c < 0x0590))
            return true;
        if (c >= 0x0590 && c < 0x0900) return false;  // Hebrew, Arabic, Persian
    }
    return false;
}

}  // namespace

std::u16string CLanguage::GetText(const std::u16string& key) {
    const auto table = CurrentTable();
    const std::u16string* text = Lookup(*table, key);
    if (text == nullptr) return key;
    // In a right-to-left language a text that begins with a Latin word
    // ("DNS ...") still reads from the right.
    static const std::u16string DIRECTION = u"tx.Direction";
    const std::u16string* direction = Lookup(*table, DIRECTION);
    if (key != DIRECTION && direction != nullptr && *direction == u"rtl" &&
        BeginsLeftToRight(*text)) {
        return u"\u200F" + *text;
    }
    return *text;
}

std::u16string CLanguage::GetText(const char* key) {
    return GetText(TextConv::ToWide(key != nullptr ? key : ""));
}
