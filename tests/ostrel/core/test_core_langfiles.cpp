// The shipped language files: one per row of the language table, each read
// through the program's own loader, holding exactly the English file's keys
// with the English placeholders and no empty or padded text, every character
// drawable with an installed font; and every key the program's sources name
// is in the English file.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "inifile.h"
#include "language.h"
#include "ostreltest.h"
#include "tool.h"

using namespace ostreltest;

namespace {

const std::string LANG_DIR = std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/";

struct FileEntries {
    std::vector<std::u16string> keys;  // in file order, duplicates kept
    std::vector<std::u16string> linesWithoutEq;
};

// The keys of section String, split as the loader splits them.
FileEntries ReadEntries(const std::string& path) {
    FileEntries out;
    for (const std::u16string& line :
         CIniFile::GetSectionW("String", path, CLanguage::SECTION_CHARS)) {
        std::u16string key, text;
        if (CIniFile::SplitEntry(line, key, text)) {
            out.keys.push_back(key);
        } else {
            out.linesWithoutEq.push_back(line);
        }
    }
    return out;
}

// The printf conversions of a text, in order ("%s", "%d", "%%", ...).
std::vector<std::string> Placeholders(const std::u16string& text) {
    static const std::regex conversion("%[-+ #0]*[0-9]*(\\.[0-9]+)?(hh|h|ll|l|z)?[a-zA-Z%]?");
    const std::string utf8 = Tool::ToUtf8(text);
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(utf8.begin(), utf8.end(), conversion);
         it != std::sregex_iterator(); ++it) {
        out.push_back(it->str());
    }
    return out;
}

// The English texts, key by key, as the loader gives them.
const std::map<std::u16string, std::u16string>& EnglishTexts() {
    static const std::map<std::u16string, std::u16string> texts = [] {
        const std::string path = LANG_DIR + Tool::ToUtf8(g_languageTable[0].file);
        std::map<std::u16string, std::u16string> out;
        CLanguage::GetInstance()->Load(Tool::ToWide(path), true);
        for (const std::u16string& key : ReadEntries(path).keys) {
            out.emplace(key, CLanguage::GetText(key));
        }
        return out;
    }();
    return texts;
}

// Every character that some installed font draws. Text falls back across
// fonts, so a character outside this set shows as a missing-glyph box.
class InstalledGlyphs {
public:
    InstalledGlyphs() {
        m_config = FcInitLoadConfigAndFonts();
        m_covered = FcCharSetCreate();
        if (m_config == nullptr || m_covered == nullptr) return;
        FcPattern* all = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_CHARSET, nullptr);
        if (FcFontSet* fonts = FcFontList(m_config, all, objects)) {
            for (int i = 0; i < fonts->nfont; ++i) {
                FcCharSet* chars = nullptr;
                if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch) {
                    FcCharSetMerge(m_covered, chars, nullptr);
                }
            }
            FcFontSetDestroy(fonts);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(all);
    }
    ~InstalledGlyphs() {
        if (m_covered != nullptr) FcCharSetDestroy(m_covered);
        if (m_config != nullptr) FcConfigDestroy(m_config);
    }
    InstalledGlyphs(const InstalledGlyphs&) = delete;
    InstalledGlyphs& operator=(const InstalledGlyphs&) = delete;

    bool Has(char32_t c) const { return m_covered != nullptr && FcCharSetHasChar(m_covered, c); }

private:
    FcConfig* m_config = nullptr;
    FcCharSet* m_covered = nullptr;
};

// The characters of text that no installed font draws, as "U+XXXX" words.
// Joiners and direction marks take no glyph of their own.
std::string Undrawable(const std::u16string& text) {
    static const InstalledGlyphs glyphs;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if ((c >= 0x200B && c <= 0x200F) || c == 0xFEFF || glyphs.Has(c)) continue;
        char word[16];
        snprintf(word, sizeof word, " U+%04X", static_cast<unsigned>(c));
        out += word;
    }
    return out;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00A0';
}

class ShippedLanguageFile : public ::testing::TestWithParam<int> {};

TEST_P(ShippedLanguageFile, HoldsEveryEnglishKeyWithItsPlaceholders) {
    const LanguageEntry& row = g_languageTable[GetParam()];
    const std::string path = LANG_DIR + Tool::ToUtf8(row.file);
    // Exact name: the loader would fall back to English on a miss.
    ASSERT_TRUE(fs::is_regular_file(path)) << path;

    const std::map<std::u16string, std::u16string>& english = EnglishTexts();
    ASSERT_FALSE(english.empty());

    const FileEntries entries = ReadEntries(path);
    EXPECT_TRUE(entries.linesWithoutEq.empty())
        << "line without '=': " << Tool::ToUtf8(entries.linesWithoutEq.front());
    std::set<std::u16string> seen;
    for (const std::u16string& key : entries.keys) {
        EXPECT_TRUE(seen.insert(key).second)
            << "twice (only the first counts): " << Tool::ToUtf8(key);
        EXPECT_TRUE(english.count(key)) << "not an English key: " << Tool::ToUtf8(key);
    }

    ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(path), true));
    size_t sameAsEnglish = 0;
    for (const auto& [key, englishText] : english) {
        SCOPED_TRACE(Tool::ToUtf8(key));
        const std::u16string text = CLanguage::GetText(key);
        // A missing key and an empty text both show the key itself.
        ASSERT_NE(text, key) << "missing or empty";
        EXPECT_FALSE(IsBlank(text.front()) || IsBlank(text.back())) << Tool::ToUtf8(text);
        EXPECT_EQ(text.find(u'\uFFFD'), std::u16string::npos) << "not valid UTF-8";
        EXPECT_EQ(Placeholders(text), Placeholders(englishText)) << Tool::ToUtf8(text);
        EXPECT_EQ(Undrawable(text), "") << "no installed font draws these";
        if (text == englishText) ++sameAsEnglish;
    }
    // Terms such as DHCP or OK stay as they are; a file mostly in English
    // was never translated.
    if (GetParam() != 0) {
        EXPECT_LT(sameAsEnglish * 4, english.size()) << sameAsEnglish << " texts are English";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ShippedLanguageFile, ::testing::Range(0, LANGUAGE_COUNT),
                         [](const auto& info) {
                             return Tool::ToUtf8(g_languageTable[info.param].code);
                         });

TEST(ShippedLanguageFiles, FolderHoldsOneFilePerRowAndNothingElse) {
    std::set<std::string> expected;
    for (const LanguageEntry& row : g_languageTable) expected.insert(Tool::ToUtf8(row.file));
    std::set<std::string> present;
    for (const auto& item : fs::directory_iterator(LANG_DIR)) {
        present.insert(item.path().filename().string());
    }
    EXPECT_EQ(present, expected);
}

// A key that a page names but the English file lacks would show as the key
// itself in every language.
TEST(ShippedLanguageFiles, EnglishHasEveryKeyTheSourcesName) {
    static const std::regex literal(
        "\"((tx|ck|msg|info|menu)\\.[A-Za-z0-9_]+|K[0-9]{4}_[A-Za-z0-9_]+)\"");
    const std::map<std::u16string, std::u16string>& english = EnglishTexts();
    size_t found = 0;
    for (const auto& item : fs::recursive_directory_iterator(OSTREL_SOURCE_DIR)) {
        const std::string ext = item.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string source = ReadFile(item.path().string());
        for (auto it = std::sregex_iterator(source.begin(), source.end(), literal);
             it != std::sregex_iterator(); ++it) {
            const std::string key = (*it)[1].str();
            if (key.back() == '_') continue;  // a prefix that code completes
            ++found;
            EXPECT_TRUE(english.count(Tool::ToWide(key)))
                << key << " in " << item.path().filename().string();
        }
    }
    EXPECT_GT(found, 0u);
}

// Each file says which way its language is written: Arabic, Persian and
// Hebrew from the right.
TEST(ShippedLanguageFiles, SayWhichWayTheirLanguageIsWritten) {
    for (const LanguageEntry& row : g_languageTable) {
        const std::u16string code = row.code;
        const bool rtl = code == u"Ar" || code == u"Fa" || code == u"Hbr";
        CLanguage::GetInstance()->Load(Tool::ToWide(LANG_DIR + Tool::ToUtf8(row.file)), true);
        EXPECT_EQ(CLanguage::GetText("tx.Direction"), rtl ? u"rtl" : u"ltr") << Tool::ToUtf8(code);
    }
}

// The batch page's upgrade loads firmware: where the language's plain word
// for "update" also means "refresh" (a list, a page), the caption and the
// file's label name the firmware.
TEST(ShippedLanguageFiles, UpgradeNamesTheFirmware) {
    const struct {
        const char* file;
        const char* term;  // in both texts, any case
    } cases[] = {
        {"Ru.lang", "прошив"},    {"Bu.lang", "фърмуер"},         {"Sp.lang", "firmware"},
        {"Por.lang", "firmware"}, {"It.lang", "firmware"},        {"Fr.lang", "firmware"},
        {"Ge.lang", "firmware"},  {"Pol.lang", "firmware"},       {"Cs.lang", "firmwar"},
        {"Sk.lang", "firmv"},     {"Ro.lang", "firmware"},        {"Hu.lang", "firmware"},
        {"Tr.lang", "bellenim"},  {"Fi.lang", "laiteohjelmisto"}, {"Es.lang", "püsivara"},
        {"Da.lang", "firmware"},
    };
    const auto lower = [](std::u16string t) {
        for (char16_t& c : t) {
            if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
            if (c >= u'\u0410' && c <= u'\u042F') c = static_cast<char16_t>(c + 32);
        }
        return t;
    };
    for (const auto& c : cases) {
        CLanguage::GetInstance()->Load(Tool::ToWide(LANG_DIR + c.file), true);
        const std::u16string term = Tool::ToWide(c.term);
        for (const char* key : {"tx.Upgrade", "tx.Upgrade_file"}) {
            const std::u16string text = CLanguage::GetText(key);
            // The Russian caption says it in two letters: "Обновить ПО".
            const bool named = lower(text).find(lower(term)) != std::u16string::npos ||
                               (std::string(c.file) == "Ru.lang" && text == u"Обновить ПО");
            EXPECT_TRUE(named) << c.file << " " << key << ": " << Tool::ToUtf8(text);
        }
    }
}

}  // namespace
