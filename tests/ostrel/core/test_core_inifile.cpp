// The private-profile contract of the INI layer: lookups, cutting to the
// caller's buffer, whole-section reads and writes that keep the other bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>

#include "inifile.h"
#include "ostreltest.h"
#include "tool.h"
#include "zantest/tempdir.h"

using namespace ostreltest;

namespace {

// Covers a comment line before any section, keys that differ only in case, a second [alpha]
// section, CRLF lines in Beta and a last line with no terminator. The literal is split after the
// escape because a hex escape runs on through any following hex digit, so "\x9Fe" would be read as
// one escape.
const char* const SAMPLE =
    "; comment=not a key\n"
    "[Alpha]\n"
    "Key=one\n"
    "key=second\n"
    " Spaced =  value with trailing  \n"
    "Empty=\n"
    "Eq=a=b=c\n"
    "Greeting=Gr\xC3\xBC\xC3\x9F"
    "e\n"
    "no equals line\n"
    "[alpha]\n"
    "Key=from the second section\n"
    "Only=in the second section\n"
    "[ Beta ]\r\n"
    "Num=  42abc\r\n"
    "Neg=-7\r\n"
    "Bad=abc\r\n"
    "[Gamma]\n"
    "Last=no line end";

// buf is the caller's buffer size and counts the terminator: 4 fits "one", 3 gives "on", and both
// 1 and 0 give "".
struct LookupCase {
    const char* section;
    const char* key;
    const char* def;
    size_t buf;
    const char* expected;
};

// Greeting's value is "Gr" followed by two 2-byte UTF-8 sequences. With buf 4 only 3 bytes are
// usable, which would end inside the first sequence, so it is cut back to "Gr". With buf 5 the 4
// usable bytes hold "Gr" and the first whole sequence.
const LookupCase LOOKUPS[] = {
    {"Alpha", "Key", "d", 1500, "one"},
    {"ALPHA", "KEY", "d", 1500, "one"},  // case is ignored; the first key wins
    {"Alpha", "Spaced", "d", 1500, "value with trailing  "},
    {"Alpha", "Empty", "d", 1500, ""},  // present but empty: no default
    {"Alpha", "Missing", "dflt", 1500, "dflt"},
    {"Missing", "Key", "dflt", 1500, "dflt"},
    {"Alpha", "Only", "dflt", 1500, "dflt"},  // only the first [Alpha] counts
    {"Alpha", "Eq", "d", 1500, "a=b=c"},
    {"Alpha", "no equals line", "d", 1500, "d"},
    {"Beta", "Num", "d", 1500, "42abc"},  // blanks around the section name
    {"Gamma", "Last", "d", 1500, "no line end"},
    {"Alpha", "Key", "d", 4, "one"},
    {"Alpha", "Key", "d", 3, "on"},
    {"Alpha", "Key", "d", 1, ""},
    {"Alpha", "Key", "d", 0, ""},
    {"Alpha", "Missing", "default", 4, "def"},
    {"Alpha", "Greeting", "d", 4, "Gr"},  // never cut inside a UTF-8 sequence
    {"Alpha", "Greeting", "d", 5, "Gr\xC3\xBC"},
};

// The parameter chooses the file's encoding: true writes the sample as UTF-16LE, false writes the
// raw UTF-8 bytes.
class IniLookup : public ::testing::TestWithParam<bool> {};

TEST_P(IniLookup, FollowsTheProfileContractInBothEncodings) {
    TempDir dir;
    const std::string path = dir / "sample.ini";
    WriteFile(path, GetParam() ? Utf16Le(Tool::ToWide(SAMPLE)) : std::string(SAMPLE));
    for (const LookupCase& c : LOOKUPS) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + " buf " + std::to_string(c.buf));
        EXPECT_EQ(CIniFile::GetString(c.section, c.key, c.def, path, c.buf), c.expected);
    }
    // The wide read counts UTF-16 units, so buf 4 leaves three units for "Grü".
    EXPECT_EQ(CIniFile::GetStringW("Alpha", "Greeting", u"", path, 1500), u"Grüße");
    EXPECT_EQ(CIniFile::GetStringW("Alpha", "Greeting", u"", path, 4), u"Grü");
    // "  42abc" reads as its leading number and "abc" reads as 0 rather than the default; only a
    // missing key gives 5.
    EXPECT_EQ(CIniFile::GetInt("Beta", "Num", 5, path), 42);
    EXPECT_EQ(CIniFile::GetInt("Beta", "Neg", 5, path), -7);
    EXPECT_EQ(CIniFile::GetInt("Beta", "Bad", 5, path), 0);
    EXPECT_EQ(CIniFile::GetInt("Beta", "Missing", 5, path), 5);
}

// The name generator turns the bool parameter into the suffixes Utf8 and Utf16.
INSTANTIATE_TEST_SUITE_P(Encodings, IniLookup, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Utf16" : "Utf8"; });

TEST(IniFile, MissingFileGivesDefaults) {
    EXPECT_EQ(CIniFile::GetString("A", "B", "dflt", "/nonexistent/x.ini"), "dflt");
    EXPECT_EQ(CIniFile::GetInt("A", "B", 9, "/nonexistent/x.ini"), 9);
    EXPECT_TRUE(CIniFile::GetSectionW("A", "/nonexistent/x.ini", 100).empty());
}

// Configuration, language and calculator files all come through here: a
// path that names no regular file reads as missing, at once.
TEST(IniFile, WhatIsNoRegularFileReadsAsMissingWithoutBlocking) {
    // Each entry of OddFiles pairs a label for failure messages with a path.
    zantest::TempDir dir("ostrelini");
    for (const auto& [what, path] : zantest::OddFiles(dir)) {
        std::string value;
        // lines and wrote start with values no call would return, so the checks below fail if a
        // call did not run or did not overwrite them.
        std::vector<std::u16string> lines{u"stale"};
        bool wrote = true;
        // The init-capture copies path, because C++17 does not allow a structured binding to be
        // captured by name.
        EXPECT_TRUE(zantest::ReturnsWithinASecond(dir, [&, p = path] {
            value = CIniFile::GetString("A", "B", "dflt", p);
            lines = CIniFile::GetSectionW("String", p, 1 << 20);
            wrote = CIniFile::WriteString("A", "B", "v", p);
        })) << what;
        EXPECT_EQ(value, "dflt") << what;
        EXPECT_TRUE(lines.empty()) << what;
        EXPECT_FALSE(wrote) << what;
    }
}

TEST(IniFile, SectionReadKeepsLinesInOrderAndStopsAtTheLimit) {
    TempDir dir;
    const std::string path = dir / "sample.ini";
    // The section name is matched without regard to case, and only the first matching section is
    // read. The comment line above it is not part of the section, and the line without '=' is
    // still returned.
    WriteFile(path, std::string("\xEF\xBB\xBF") + SAMPLE);  // a UTF-8 BOM is skipped
    const std::vector<std::u16string> all = CIniFile::GetSectionW("alpha", path, 1 << 20);
    const std::vector<std::u16string> expected = {
        u"Key=one",       u"key=second", u"Spaced =  value with trailing  ",
        u"Empty=",        u"Eq=a=b=c",   u"Greeting=Grüße",
        u"no equals line"};
    EXPECT_EQ(all, expected);
    // "Key=one" and its terminator take 8 of the 9 usable units; the next
    // line does not fit and is not read.
    EXPECT_EQ(CIniFile::GetSectionW("Alpha", path, 10), std::vector<std::u16string>{u"Key=one"});
    // With 8 the usable space is 7 units, which is one short of "Key=one" and its terminator, so
    // the result is empty.
    EXPECT_TRUE(CIniFile::GetSectionW("Alpha", path, 8).empty());
}

// A null before means no file exists before the write.
struct WriteCase {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A replacement keeps everything up to the value, including the spaces after '=', and drops the
// old value's trailing blanks. A new key goes after the section's last non-blank line, so blank
// separator lines stay before the next section. New lines copy the file's CRLF, and a created file
// uses plain LF.
const WriteCase WRITES[] = {
    {"ReplacesOnlyTheValue",
     "; keep me\r\n[A]\r\nx = 1\r\nKey =  old value  \r\ny=2\r\n\r\n[B]\r\nKey=b\r\n", "a", "KEY",
     "new", "; keep me\r\n[A]\r\nx = 1\r\nKey =  new\r\ny=2\r\n\r\n[B]\r\nKey=b\r\n"},
    {"AddsKeyAfterTheLastLineOfTheSection", "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "New", "v",
     "[A]\nx=1\nNew=v\n\n\n[B]\ny=2\n"},
    {"AddsKeyToLastSectionWithoutLineEnd", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
    {"AddsSectionAtTheEnd", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n[B]\nk=v\n"},
    {"KeepsCrLfForNewLines", "[A]\r\nx=1\r\n", "C", "k", "v", "[A]\r\nx=1\r\n[C]\r\nk=v\r\n"},
    {"CreatesTheFile", nullptr, "SEC", "k", "v", "[SEC]\nk=v\n"},
    {"KeepsUtf8Bom", "\xEF\xBB\xBF[A]\nk=1\n", "A", "k", "2", "\xEF\xBB\xBF[A]\nk=2\n"},
};

// Each case gets its own folder, so no case sees another's file.
TEST(IniFile, WritesChangeOneLineAndKeepEveryOtherByte) {
    for (const WriteCase& c : WRITES) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir / "w.ini";
        if (c.before != nullptr) WriteFile(path, c.before);
        ASSERT_TRUE(CIniFile::WriteString(c.section, c.key, c.value, path));
        EXPECT_EQ(ReadFile(path), c.after);
        // Reading back with a default that cannot match proves the written key is found again.
        EXPECT_EQ(CIniFile::GetString(c.section, c.key, "missing", path), c.value);
    }
}

TEST(IniFile, WriteKeepsUtf16FilesUtf16) {
    TempDir dir;
    const std::string path = dir / "w.lang";
    WriteFile(path, Utf16Le(u"[String]\r\ntx.A=Ä\r\ntx.B=β\r\n"));
    ASSERT_TRUE(CIniFile::WriteString("String", "tx.B", "γ", path));
    EXPECT_EQ(ReadFile(path), Utf16Le(u"[String]\r\ntx.A=Ä\r\ntx.B=γ\r\n"));
}

// Every refused write must leave the file exactly as it was, which is checked after the loop.
TEST(IniFile, WriteRefusesWhatWouldAddLinesOrMissesTheFolder) {
    TempDir dir;
    const std::string path = dir / "w.ini";
    WriteFile(path, "[A]\nk=1\n");
    const struct {
        const char* section;
        const char* key;
        // The value is a std::string so that the three-byte value with an embedded NUL keeps its
        // length; a plain literal would end at the NUL.
        std::string value;
    } bad[] = {
        {"A", "k", "1\n[B]\nx=y"},
        {"A", "k", "1\rz"},
        {"A", "k", std::string("1\0x", 3)},
        {"A", "k=j", "1"},
        {"A\n", "k", "1"},
        {"A]", "k", "1"},
        {"", "k", "1"},
        {"A", "  ", "1"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(CIniFile::WriteString(b.section, b.key, b.value, path)) << b.key;
    }
    EXPECT_EQ(ReadFile(path), "[A]\nk=1\n");
    EXPECT_FALSE(CIniFile::WriteString("A", "k", "1", dir / "no/such/folder/w.ini"));
}

TEST(IniFile, WriteToAFileOverSixteenMiBLosesNothing) {
    TempDir dir;
    const std::string path = dir / "big.ini";
    std::string filler = "[Filler]\n";
    const std::string row = "line=" + std::string(90, 'x') + "\n";
    while (filler.size() < CIniFile::MAX_FILE_BYTES + 1024 * 1024) filler += row;
    const std::string before = "[A]\nk=1\n" + filler + "[Last]\nz=end\n";
    WriteFile(path, before);
    ASSERT_TRUE(CIniFile::WriteString("A", "k", "2", path));
    std::string after = before;
    // In "[A]\nk=1\n" the value '1' sits at index 6.
    after[6] = '2';
    // EXPECT_TRUE on the comparison keeps a failure from printing both multi-MiB strings, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(ReadFile(path) == after) << "the last section must survive";
    // A new key at the end of the last section, beyond the read limit too.
    ASSERT_TRUE(CIniFile::WriteString("Last", "y", "new", path));
    EXPECT_TRUE(ReadFile(path) == after + "y=new\n");
}

TEST(IniFile, Utf16WriteKeepsEveryUnitAndByteOutsideTheChangedLine) {
    TempDir dir;
    const std::string path = dir / "w.lang";
    // An unpaired high surrogate in one line, a lone low one in another, and
    // an odd last byte: none of them is text the write may touch.
    const std::u16string head = u"[String]\r\ntx.A=\xD800x\r\ntx.B=";
    const std::u16string tail = u"\r\ntx.C=\xDC00\r\n";
    const std::string odd = "\x41";
    // The trailing single byte makes the file length odd.
    WriteFile(path, Utf16Le(head + u"old" + tail) + odd);
    ASSERT_TRUE(CIniFile::WriteString("String", "tx.B", "neu", path));
    EXPECT_EQ(ReadFile(path), Utf16Le(head + u"neu" + tail) + odd);
    ASSERT_TRUE(CIniFile::WriteString("Other", "k", "v", path));
    // The new section goes after the last whole UTF-16 line and before the odd byte.
    EXPECT_EQ(ReadFile(path), Utf16Le(head + u"neu" + tail + u"[Other]\r\nk=v\r\n") + odd);
}

TEST(IniFile, WriteThroughASymbolicLinkLandsInItsTarget) {
    TempDir dir;
    fs::create_directories(dir / "real");
    const std::string target = dir / "real/Config.ini";
    WriteFile(target, "[A]\nk=1\n");
    // Mode 0640 lets the check below show that the write keeps the target's permissions.
    chmod(target.c_str(), 0640);
    const std::string link = dir / "Config.ini";
    fs::create_symlink("real/Config.ini", link);  // relative to the link's folder
    ASSERT_TRUE(CIniFile::WriteString("A", "k", "2", link));
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(ReadFile(target), "[A]\nk=2\n");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left behind in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
    // A loop of links is refused.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    // Each link names the other, so resolving loop1 never reaches a file.
    EXPECT_FALSE(CIniFile::WriteString("A", "k", "3", dir / "loop1"));
}

TEST(IniFile, EmptyIntegerGivesTheCallersDefault) {
    TempDir dir;
    const std::string path = dir / "c.ini";
    // Dev_Info and Blank have no digits, so they take the caller's default; Word has text and
    // gives 0, and Zero gives a real 0.
    WriteFile(path, "[DEVINFO_CFG]\nDev_Info=\nBlank=   \nWord=abc\nZero=0\n");
    const struct {
        const char* key;
        int expected;
    } cases[] = {
        {"Dev_Info", 9215},               // empty: the default column mask
        {"Blank", 9215},    {"Word", 0},  // not a number: 0, as before
        {"Zero", 0},        {"Missing", 9215},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CIniFile::GetInt("DEVINFO_CFG", c.key, 9215, path), c.expected) << c.key;
    }
}

}  // namespace
