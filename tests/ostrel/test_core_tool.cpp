// The Tool helpers Ostrel's start-up and pages share.
#include <gtest/gtest.h>

#include "language.h"
#include "ostreltest.h"
#include "tool.h"

using namespace ostreltest;

namespace {

// The sample mixes a two-byte Latin letter, CJK and an emoji outside the BMP, so the round trip
// also covers surrogate pairs on the UTF-16 side; WideToAnsi is expected to give back exactly the
// UTF-8 bytes of the literal.
TEST(Tool, ConversionsRoundTripAndRepairBadInput) {
    const std::u16string text = u"Grüße 日本 😀";
    EXPECT_EQ(Tool::ToWide(Tool::ToUtf8(text)), text);
    std::string ansi;
    EXPECT_TRUE(Tool::WideToAnsi(text, ansi));
    EXPECT_EQ(ansi, "Grüße 日本 😀");
    // Malformed UTF-8 and lone surrogates become U+FFFD instead of vanishing.
    EXPECT_EQ(Tool::ToWide("a\xC3\x28z"), u"a\uFFFD(z");
    // A sequence cut short yields one U+FFFD per byte read, not one for the whole sequence: two
    // bytes give two replacements here and three give three on the next line.
    EXPECT_EQ(Tool::ToWide("\xF0\x9F"), u"\uFFFD\uFFFD");
    EXPECT_EQ(Tool::ToWide("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(Tool::ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

// Each case follows strtol: leading blanks are skipped, parsing stops at the first non-digit, no
// digits give 0, out-of-range values clamp to INT32_MAX or INT32_MIN, and a leading zero in base
// 10 does not switch to octal.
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
        int32_t v = -1;
        // ParseInt returns true even for "abc" and the empty text, so its result never tells a
        // parsed zero from no number at all.
        EXPECT_TRUE(Tool::ParseInt(c.text, v, c.base));
        EXPECT_EQ(v, c.expected) << Tool::ToUtf8(c.text);
    }
    int64_t wide = 0;
    Tool::ParseInt64(u"-5", wide, 10);
    EXPECT_EQ(wide, -5);
}

TEST(Tool, IpToHostOrder) {
    // Each dotted part becomes one byte, the first part highest: 192, 168, 1, 10 give C0, A8, 01,
    // 0A. Text that is not an address gives all ones, the same value as 255.255.255.255.
    EXPECT_EQ(Tool::IpToHostOrder(u"192.168.1.10"), 0xC0A8010Au);
    EXPECT_EQ(Tool::IpToHostOrder(u"letters"), 0xFFFFFFFFu);
}

// On success the text is left as it was; on failure it is cut down to the first illegal character
// alone. Model names also allow blanks, hyphens and parentheses, and a non-ASCII letter is
// reported as its first UTF-8 byte.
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

// The search continues after each inserted text, so "LocalLow" is not matched again and the call
// ends after the two original matches.
TEST(Tool, ReplaceAllNeverSearchesItsOwnInsertions) {
    std::string path = "/Local/x/Local";
    EXPECT_EQ(Tool::ReplaceAll(path, "Local", "LocalLow"), "/LocalLow/x/LocalLow");
}

// The last path component is taken as a file name: only a/b/c is created. XDG_DATA_HOME is used
// first, then HOME plus .local/share; a relative HOME gives -1 and leaves out untouched.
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
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(GetUserDataFolder(out), 1);
    EXPECT_EQ(out, "/home/someone/.local/share/Fleetdesk/");
    out = "unchanged";
    setenv("HOME", "relative", 1);
    EXPECT_EQ(GetUserDataFolder(out), -1);
    EXPECT_EQ(out, "unchanged");
}

// Only codes with an entry in the language table change the text: 2 reads info.login_password_err,
// 12 shows its key because this file has no such entry, and the other codes return 1 and leave the
// text as it was.
TEST(Tool, LoginErrorTextUsesTheTableOnly) {
    TempDir dir;
    WriteFile(dir / "l.lang", "[String]\ninfo.login_password_err=Wrong password\n");
    ASSERT_TRUE(CLanguage::GetInstance()->Load(Tool::ToWide(dir / "l.lang"), true));
    std::u16string text = u"before";
    LoginErrorText(text, 2);
    EXPECT_EQ(text, u"Wrong password");
    for (int code : {1, 9, 11, 13, -1}) {
        text = u"before";
        EXPECT_EQ(LoginErrorText(text, code), 1);
        EXPECT_EQ(text, u"before") << code;
    }
    LoginErrorText(text, 12);
    EXPECT_EQ(text, u"K0008_OtherErrors");
}

}  // namespace
