// The Tool helpers Ostrel's pages share: conversions and their limits, edit
// boxes, character checks, folders, login texts and deciphering.
#include <gtest/gtest.h>

#include <optional>

#include "language.h"
#include "ostreltest.h"
#include "pelk.h"
#include "tool.h"

using namespace ostreltest;

namespace {

// Each row pairs a UTF-8 input with the UTF-16 result it must decode to. Malformed input is not
// rejected but repaired with U+FFFD: a sequence cut short at the end gives one replacement, and a
// bad continuation replaces only the lead byte and keeps the next byte as its own character ('(').
// Forbidden forms give one replacement per byte: the overlong form two, the encoded surrogate
// three, the value above U+10FFFF four.
TEST(Tool, ConversionsKeepPairsAndRepairBadInput) {
    const struct {
        const char* name;
        std::string utf8;
        std::u16string wide;
    } decode[] = {
        {"ascii", "abc", u"abc"},
        {"two- and three-byte",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5",
         u"Grüße 日"},
        {"four-byte becomes a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {"truncated sequence", "a\xC3", u"a\uFFFD"},
        {"bad continuation", "a\xC3\x28z", u"a\uFFFD(z"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lone continuation", "\x80x", u"\uFFFDx"},
    };
    // The row name is streamed into the failure message, so a failing case names itself.
    for (const auto& c : decode) EXPECT_EQ(Tool::ToWide(c.utf8), c.wide) << c.name;

    // Encoding the other way, each surrogate unit without its partner becomes one three-byte
    // replacement sequence. A high one followed by a low one is a pair, but the reverse order is
    // not, so "reversed pair" yields two replacements.
    const struct {
        const char* name;
        std::u16string wide;
        std::string utf8;
    } encode[] = {
        {"pair", u"\xD83D\xDE00!", "\xF0\x9F\x98\x80!"},
        {"lone high surrogate", u"a\xD800", "a\xEF\xBF\xBD"},
        {"lone low surrogate", u"\xDC00z", "\xEF\xBF\xBDz"},
        {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : encode) EXPECT_EQ(Tool::ToUtf8(c.wide), c.utf8) << c.name;
}

// The buffer is cut twice: first at 32009 UTF-16 units, then by a byte cap. 32009 two-byte
// characters fill 64018 bytes and are kept whole. Three-byte characters stop at 21339 of them
// (64017 bytes), because one more would need 64020. In the last row, 32008 'a' plus a pair is
// 32010 units. The unit cut leaves the high surrogate alone, and it turns into a three-byte
// replacement: 32008 + 3 = 32011 bytes.
TEST(Tool, AnsiBufferLimitsCountUnitsThenBytes) {
    const struct {
        const char* name;
        std::u16string wide;
        size_t bytes;
        std::string tail;  // the last bytes kept
    } cases[] = {
        {"32009 units kept", std::u16string(32009, u'a'), 32009, "a"},
        {"unit 32010 dropped", std::u16string(32010, u'a').append(u"b"), 32009, "a"},
        {"two-byte characters fit the bytes", std::u16string(32009, u'é'), 64018, "é"},
        {"three-byte characters cut at a boundary", std::u16string(32009, u'日'), 64017, "日"},
        {"a pair cut by the unit limit", std::u16string(32008, u'a').append(u"\xD83D\xDE00"), 32011,
         "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        // The conversion reports success in every row; only the size and the kept end differ.
        EXPECT_TRUE(Tool::WideToAnsiBuffer(c.wide, out));
        EXPECT_EQ(out.size(), c.bytes) << c.name;
        // Comparing the last bytes shows that no character was split at the cut.
        EXPECT_EQ(out.substr(out.size() - c.tail.size()), c.tail) << c.name;
    }
}

// Leading blanks are skipped and trailing junk is ignored. Text with no digits still succeeds and
// yields 0. Values beyond the 32-bit range saturate at INT32_MAX or INT32_MIN. Because the base is
// given, "ff" needs no prefix and "0080" is read as decimal 80, not octal.
TEST(Tool, ParseIntFollowsStrtol) {
    const struct {
        const char16_t* text;
        int base;
        int32_t expected;
    } cases[] = {
        {u"42", 10, 42},
        {u"  -17x", 10, -17},
        {u"abc", 10, 0},
        {u"", 10, 0},
        {u"99999999999", 10, INT32_MAX},
        {u"-99999999999", 10, INT32_MIN},
        {u"ff", 16, 255},
        {u"0080", 10, 80},
    };
    for (const auto& c : cases) {
        // Starting from -1 proves that the rows expecting 0 really had the value written.
        int32_t v = -1;
        EXPECT_TRUE(Tool::ParseInt(c.text, v, c.base));
        EXPECT_EQ(v, c.expected) << Tool::ToUtf8(c.text);
    }
}

TEST(Tool, IpToHostOrder) {
    EXPECT_EQ(Tool::IpToHostOrder(u"192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(Tool::IpToHostOrder(u"letters"), 0xFFFFFFFFu);
    EXPECT_EQ(Tool::IpToHostOrder(u"300.1.1.1"), 0xFFFFFFFFu);
}

// An edit box that remembers what was written to it.
class EditBox : public IToolEdit {
public:
    explicit EditBox(std::u16string text) : m_text(std::move(text)) {}
    std::u16string GetText() const override { return m_text; }
    // Every write is counted, so a test can tell text written back unchanged apart from a box that
    // was never touched.
    void SetTextCaretAtEnd(const std::u16string& text) override {
        m_text = text;
        ++m_writes;
    }
    std::u16string m_text;
    int m_writes = 0;
};

// Only trailing spaces are trimmed; a trailing tab keeps the text untouched. The cut is 256
// characters, not bytes: 256 'é' survive whole. Non-ASCII text is written back once even when
// nothing changes, while ASCII text of 256 or fewer characters is left alone. In the last row, 255
// 'p' plus a pair is 257 units. A cut at 256 would leave half a pair, so the whole pair goes and
// 255 remain.
TEST(Tool, LimitEditTextTrimsAndCuts) {
    const std::u16string path256(256, u'p');
    const struct {
        const char* name;
        std::u16string typed;
        std::optional<std::u16string> written;  // none: the box is not touched
    } cases[] = {
        {"trailing blanks go", u"/tmp/fw.bin   ", u"/tmp/fw.bin"},
        {"other blanks stay", u"/tmp/a b.bin\t", std::nullopt},
        {"300 ASCII characters keep 256", std::u16string(300, u'p'), path256},
        {"256 ASCII characters untouched", path256, std::nullopt},
        {"256 non-ASCII characters all kept", std::u16string(256, u'é'), std::u16string(256, u'é')},
        {"fewer units than the cut are written back as they are", std::u16string(200, u'日'),
         std::u16string(200, u'日')},
        {"the cut never splits a pair", std::u16string(255, u'p').append(u"\xD83D\xDE00"),
         std::u16string(255, u'p')},
    };
    for (const auto& c : cases) {
        EditBox box(c.typed);
        Tool::LimitEditText(box);
        // Both the number of writes and the final text are checked. value_or falls back to the
        // typed text for rows whose box must stay untouched.
        EXPECT_EQ(box.m_writes, c.written ? 1 : 0) << c.name;
        EXPECT_EQ(box.m_text, c.written.value_or(c.typed)) << c.name;
    }
}

// At most 19 UTF-8 bytes remain. Seven three-byte characters are 21 bytes, so the result is six,
// or 18 bytes. Sixteen ASCII letters plus a four-byte pair make 20 bytes, so the pair is dropped
// whole rather than cut. Empty text and text already within 19 bytes are not rewritten.
TEST(Tool, LimitEditAnsiLengthKeepsBelowTwentyBytes) {
    const struct {
        const char* name;
        std::u16string typed;
        std::optional<std::u16string> written;
    } cases[] = {
        {"empty", u"", std::nullopt},
        {"19 bytes stay", u"ABCDEFGHIJKLMNOPQRS", std::nullopt},
        {"20 bytes lose the last character", u"ABCDEFGHIJKLMNOPQRST", u"ABCDEFGHIJKLMNOPQRS"},
        {"a pasted name is cut to 19 bytes", u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ABCDEFGHIJKLMNOPQRS"},
        {"three-byte characters", u"日本語日本語日", u"日本語日本語"},
        {"a pair goes whole", u"ABCDEFGHIJKLMNOP\xD83D\xDE00", u"ABCDEFGHIJKLMNOP"},
    };
    for (const auto& c : cases) {
        EditBox box(c.typed);
        Tool::LimitEditAnsiLength(box);
        EXPECT_EQ(box.m_writes, c.written ? 1 : 0) << c.name;
        EXPECT_EQ(box.m_text, c.written.value_or(c.typed)) << c.name;
    }
}

// Empty text and values below the minimum become the minimum. "-5" counts as above the range and
// becomes the maximum. Leading zeros, a leading blank and trailing letters are stripped. The box
// is rewritten only when its text differs from the value's plain decimal form, which is why "8",
// and "0" in 0..100, see no write.
TEST(Tool, ClampEditNumber) {
    const struct {
        const char* name;
        uint64_t min, max;
        std::u16string typed;
        std::optional<std::u16string> written;
    } cases[] = {
        {"empty becomes the minimum", 1, 65535, u"", u"1"},
        {"zero becomes the minimum", 1, 65535, u"0", u"1"},
        {"above becomes the maximum", 1, 65535, u"70000", u"65535"},
        {"negative becomes the maximum", 1, 65535, u"-5", u"65535"},
        {"leading zeros go", 1, 65535, u"0080", u"80"},
        {"a trailing letter goes", 1, 65535, u"80a", u"80"},
        {"a leading blank goes", 1, 65535, u" 8", u"8"},
        {"in range stays untouched", 1, 65535, u"8", std::nullopt},
        {"empty in 0..100 shows 0", 0, 100, u"", u"0"},
        {"a single zero in 0..100 stays", 0, 100, u"0", std::nullopt},
    };
    for (const auto& c : cases) {
        EditBox box(c.typed);
        Tool::ClampEditNumber(box, c.min, c.max);
        EXPECT_EQ(box.m_writes, c.written ? 1 : 0) << c.name;
        EXPECT_EQ(box.m_text, c.written.value_or(c.typed)) << c.name;
    }
}

// Each check returns whether the text is legal. On failure the in-out text is replaced by the
// first illegal character; on success it is left as it was. The plain check rejects space and '('.
// The model-name check accepts space, '-' and parentheses but rejects '?', '"' and non-ASCII
// characters. A non-ASCII character is reported by its first byte alone.
TEST(Tool, CharacterChecksNameTheFirstIllegalCharacter) {
    const struct {
        bool model;
        std::string text;
        bool legal;
        std::string after;
    } cases[] = {
        {false, "abcXYZ09_!", true, "abcXYZ09_!"},
        {false, "pass word", false, " "},
        {false, "pass(word", false, "("},
        {true, "Cam-01 (Lobby)", true, "Cam-01 (Lobby)"},
        {true, "Cam?", false, "?"},
        {true, "Cam\xC3\xA9", false, "\xC3"},
        {true, "a\"b", false, "\""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(c.model ? Tool::CheckModelNameChars(text) : Tool::CheckLegalChars(text), c.legal)
            << c.text;
        EXPECT_EQ(text, c.after);
    }
}

// An absent vector stands for a tree without a first root. Otherwise the stored check states are
// handed back as that root's children.
class CheckTree : public IToolCheckTree {
public:
    explicit CheckTree(std::optional<std::vector<bool>> children) : m_children(children) {}
    bool FirstRootChildren(std::vector<bool>& checked) const override {
        if (!m_children) return false;
        checked = *m_children;
        return true;
    }
    std::optional<std::vector<bool>> m_children;
};

// The call returns whether any child of the first root is checked and counts the checked ones. The
// count is set to 0 even when there is no root, which the -1 seed exposes.
TEST(Tool, HasCheckedItemCountsTheFirstRootsChildren) {
    const struct {
        const char* name;
        std::optional<std::vector<bool>> children;
        bool any;
        int count;
    } cases[] = {
        {"no root", std::nullopt, false, 0},
        {"a root without children", std::vector<bool>{}, false, 0},
        {"none checked", std::vector<bool>{false, false}, false, 0},
        {"two of three", std::vector<bool>{true, false, true}, true, 2},
    };
    for (const auto& c : cases) {
        int count = -1;
        EXPECT_EQ(Tool::HasCheckedItem(CheckTree(c.children), count), c.any) << c.name;
        EXPECT_EQ(count, c.count) << c.name;
    }
}

// CreateFolders takes a file path and makes only its parent folders: the file itself is never
// created, and an empty path is not a directory. The user data folder comes from XDG_DATA_HOME
// when set, otherwise from HOME plus "/.local/share/". The application's folder name and a
// trailing slash are appended. A relative HOME gives -1 and leaves the output as it was.
TEST(Tool, FoldersAndUserDataFolder) {
    TempDir dir;
    Tool::CreateFolders(dir / "a/b/c/file.bmp");
    EXPECT_TRUE(Tool::IsDirectory(dir / "a/b/c"));
    EXPECT_FALSE(Tool::IsDirectory(dir / "a/b/c/file.bmp"));
    EXPECT_FALSE(Tool::IsDirectory(""));

    std::string out = "unchanged";
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(GetUserDataFolder(out), 1);
    EXPECT_EQ(out, dir.Path() + "/Fleetdesk/");
    // XDG_DATA_HOME has to be removed, or it would shadow the HOME fallback tested next.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GetUserDataFolder(out), 1);
    EXPECT_EQ(out, "/home/someone/.local/share/Fleetdesk/");
    out = "unchanged";
    setenv("HOME", "relative", 1);
    EXPECT_EQ(GetUserDataFolder(out), -1);
    EXPECT_EQ(out, "unchanged");
}

// Enciphers into a 1024-byte buffer and expects 0 for success. The result is copied out up to its
// terminating zero.
std::string Encipher(const std::string& plain) {
    char out[1024];
    EXPECT_EQ(EncryptString(plain.c_str(), out, sizeof(out)), 0);
    return out;
}

// Success gives 1 and replaces the text with the plain text. Failure gives -1 and leaves the text
// as it was. The plain text must be a whole number of five-character codes. The split row is 21
// bytes but 20 characters, and it deciphers, while 16 characters do not. The cipher text must be
// whole 32-character hex blocks: 31 or 33 characters fail. So does a non-hex character, and so
// does a non-ASCII character even when the unit count comes to 32.
TEST(Tool, DecryptTextNeedsWholeBlocksAndWholeCodes) {
    ASSERT_EQ(PelkSetKey("000102030405060708090A0B0C0D0E0F"), 0);
    const std::string twenty = Encipher("ACME1BETA2CAT03DOG04");
    // Twenty plain characters encipher to 64 hex characters, that is two 32-character blocks.
    ASSERT_EQ(twenty.size(), 64u);
    // "é" is split between the first and the second block.
    const std::string split = "ABCDEFGHIJKLMNO\xC3\xA9XXXX";
    std::string nonHex = twenty;
    // Index 40 lies in the second block, so the first block alone is still valid hex.
    nonHex[40] = 'g';
    std::string nonAscii = twenty.substr(0, 31) + "\xC3\xA9";  // 32 units, 33 bytes

    const struct {
        const char* name;
        std::string text;
        int result;
        std::string after;  // the plain text when deciphered
    } cases[] = {
        {"twenty characters", twenty, 1, "ACME1BETA2CAT03DOG04"},
        {"a character across blocks", Encipher(split), 1, split},
        {"empty", "", -1, ""},
        {"sixteen is no multiple of five", Encipher("ABCDEFGHIJKLMNOP"), -1, ""},
        {"31 characters", twenty.substr(0, 31), -1, ""},
        {"33 characters", twenty.substr(0, 33), -1, ""},
        {"a block that is no hex", nonHex, -1, ""},
        {"a block of non-ASCII characters", nonAscii, -1, ""},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(Tool::DecryptText(text), c.result) << c.name;
        EXPECT_EQ(text, c.result == 1 ? c.after : c.text) << c.name;
    }
    // With the key cleared, even valid cipher text fails, and the text is kept.
    PelkSetKey(nullptr);
    std::string noKey = twenty;
    EXPECT_EQ(Tool::DecryptText(noKey), -1);
    EXPECT_EQ(noKey, twenty);
}

}  // namespace
