/*
 * Unit tests for the zanutil helpers and CZanTime: case-insensitive comparison, UTF-8 trimming,
 * integer parsing, settings read from the environment, calendar arithmetic, the steady clock and
 * reads limited to regular files. Most tests are table-driven: a local Case struct lists inputs
 * and expected results, and a loop runs each row under SCOPED_TRACE so a failure names its row.
 * The environment tests wrap one variable in ScopedEnv, so each row can set or unset it and the
 * prior value comes back when the test ends. The file tests work inside a zantest::TempDir and use
 * zantest helpers for unusual file kinds and for a one-second time bound.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "zantime.h"
#include "zantest/tempdir.h"
#include "zanutil.h"

namespace {

// Some rows pair bytes that differ by exactly 0x20 but are not letters ('[' and '{', '@' and '`').
// A comparison that only masked that bit would call them equal, so these rows require folding to
// be limited to A-Z and a-z.
TEST(ZanUtil, EqualNoCaseFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {.a = "MERVON.Search.V1", .b = "mervon.SEARCH.v1", .equal = true},
        {.a = "abc", .b = "abcd", .equal = false},
        {.a = "", .b = "", .equal = true},
        {.a = "[", .b = "{", .equal = false},                // 0x5B and 0x7B differ by 0x20 too
        {.a = "\xC3\x84", .b = "\xC3\xA4", .equal = false},  // no folding beyond ASCII
        {.a = "@", .b = "`", .equal = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(ZanEqualNoCase(c.a, c.b), c.equal);
    }
    // Bytes after a zero still count.
    EXPECT_FALSE(ZanEqualNoCase(std::string_view("a\0b", 3), std::string_view("a\0c", 3)));
}

// ZanUtf8Cut shortens the string in place to at most max bytes and backs off to a sequence
// boundary. Trace for "a\xC3\xA4" with max 2: the lead byte 0xC3 would fit but its continuation
// byte would not, so only "a" is kept. The six-byte row with max 5 keeps the first three-byte
// sequence.
TEST(ZanUtil, Utf8CutNeverSplitsASequence) {
    struct Case {
        const char* text;
        size_t max;
        const char* kept;
    };
    const Case cases[] = {
        {.text = "abc", .max = 5, .kept = "abc"},
        {.text = "abc", .max = 2, .kept = "ab"},
        {.text = "a\xC3\xA4", .max = 2, .kept = "a"},          // 2-byte sequence cut after its lead
        {.text = "a\xC3\xA4", .max = 3, .kept = "a\xC3\xA4"},  // fits exactly
        {.text = "\xE8\xA8\xAD\xE5\x82\x99", .max = 5, .kept = "\xE8\xA8\xAD"},
        {.text = "\xF0\x9F\x98\x80x", .max = 3, .kept = ""},  // 4-byte sequence
        {.text = "\xF0\x9F\x98\x80x", .max = 4, .kept = "\xF0\x9F\x98\x80"},
        {.text = "abc", .max = 0, .kept = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " max " + std::to_string(c.max));
        // Copied into a std::string because ZanUtf8Cut changes its argument, and the check reads s
        // afterwards.
        std::string s = c.text;
        ZanUtf8Cut(s, c.max);
        EXPECT_EQ(s, c.kept);
    }
}

// ZanStrToInt32 skips leading blanks and stops at the first non-digit. Null, empty or digitless
// text gives 0. Values out of range clamp to INT32_MAX or INT32_MIN, even far beyond 64 bits. The
// base is honoured, so "ff" in base 16 gives 255.
TEST(ZanUtil, StrToInt32ClampsAndStopsAtTheFirstNonDigit) {
    struct Case {
        const char* text;
        int base;
        int32_t value;
    };
    const Case cases[] = {
        {.text = " 42abc", .base = 10, .value = 42},
        {.text = "-17", .base = 10, .value = -17},
        {.text = "x", .base = 10, .value = 0},
        {.text = "", .base = 10, .value = 0},
        {.text = nullptr, .base = 10, .value = 0},
        {.text = "2147483648", .base = 10, .value = INT32_MAX},
        {.text = "-2147483649", .base = 10, .value = INT32_MIN},
        {.text = "99999999999999999999999", .base = 10, .value = INT32_MAX},
        {.text = "ff", .base = 16, .value = 255},
    };
    for (const Case& c : cases) {
        // The null row needs a printable label, because the trace text cannot be built from a null
        // pointer.
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ZanStrToInt32(c.text, c.base), c.value);
    }
}

// Unlike ZanStrToInt32, ZanParseLong neither clamps nor ignores trailing text. "12x", "" and a
// lone "-" give ZAN_ERR_ARG. Values outside lo..hi, or too large for a long, give ZAN_ERR_RANGE.
TEST(ZanUtil, ParseLongTakesOnlyAWholeNumberInRange) {
    struct Case {
        const char* text;
        long lo, hi;
        int result;
        long value;
    };
    const Case cases[] = {
        {.text = "5000", .lo = 1, .hi = 65535, .result = ZAN_OK, .value = 5000},
        {.text = " 7", .lo = 0, .hi = 9, .result = ZAN_OK, .value = 7},
        {.text = "0", .lo = 1, .hi = 65535, .result = ZAN_ERR_RANGE, .value = -1},
        {.text = "65536", .lo = 1, .hi = 65535, .result = ZAN_ERR_RANGE, .value = -1},
        {.text = "12x", .lo = 0, .hi = 100, .result = ZAN_ERR_ARG, .value = -1},
        {.text = "", .lo = 0, .hi = 100, .result = ZAN_ERR_ARG, .value = -1},
        {.text = "-", .lo = -5, .hi = 5, .result = ZAN_ERR_ARG, .value = -1},
        {.text = "99999999999999999999999",
         .lo = 0,
         .hi = LONG_MAX,
         .result = ZAN_ERR_RANGE,
         .value = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Preset to -1 so the failure rows can show that the output is left unwritten.
        long v = -1;
        EXPECT_EQ(ZanParseLong(c.text, c.lo, c.hi, &v), c.result);
        EXPECT_EQ(v, c.value);
    }
    long v = 0;
    // With 0 as the last argument the 0x prefix is accepted and read as hexadecimal, so "0x1F"
    // gives 31.
    EXPECT_EQ(ZanParseLong("0x1F", 0, 100, &v, 0), ZAN_OK);
    EXPECT_EQ(v, 31);
    // A null text is reported as an argument error rather than being parsed.
    EXPECT_EQ(ZanParseLong(nullptr, 0, 1, &v), ZAN_ERR_ARG);
}

// Restores one setting after a test changed it.
class ScopedEnv {
public:
    // Keeps both whether the variable existed and its value, so the destructor can tell an unset
    // variable from one set to an empty string.
    explicit ScopedEnv(const char* name) : m_name(name) {
        // The value is copied, because a later setenv may overwrite the string that getenv
        // returned.
        if (const char* v = std::getenv(name)) m_old = v, m_had = true;
    }
    // Puts back the exact state seen at construction: the old value, or no variable at all.
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }
    // Set(nullptr) unsets the variable; the tables use this for their "(unset)" rows.
    void Set(const char* v) {
        if (v)
            setenv(m_name, v, 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name passed in must outlive this object.
    const char* m_name;
    std::string m_old;
    bool m_had = false;
};

// The address comes from the setting only when the setting is a full dotted IPv4 address. If the
// setting is unset or empty, the result is 255.255.255.255. Any other text, including a three-part
// form, gives ZAN_ERR_ARG.
TEST(ZanUtil, DiscoveryAddressIsTheSettingOrBroadcastButNeverAGuess) {
    ScopedEnv env(ZAN_DISCOVERY_ADDR_ENV);
    struct Case {
        const char* setting;
        int result;
        const char* addr;  // expected on success
    };
    const Case cases[] = {
        {.setting = "127.255.255.255", .result = ZAN_OK, .addr = "127.255.255.255"},
        {.setting = nullptr, .result = ZAN_OK, .addr = "255.255.255.255"},
        {.setting = "", .result = ZAN_OK, .addr = "255.255.255.255"},
        {.setting = "not an address", .result = ZAN_ERR_ARG, .addr = nullptr},
        {.setting = "127.0.0", .result = ZAN_ERR_ARG, .addr = nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        env.Set(c.setting);
        // Preset to a value that no row produces, so the failure rows can check that the output
        // was left untouched.
        uint32_t addr = 0x01020304;
        EXPECT_EQ(ZanGetDiscoveryAddr(&addr), c.result);
        char text[INET_ADDRSTRLEN] = {};
        // inet_ntop reads addr as network-order bytes, so each result is compared as dotted text.
        inet_ntop(AF_INET, &addr, text, sizeof text);
        EXPECT_STREQ(text, c.addr ? c.addr : "4.3.2.1");  // unchanged on failure
    }
    // A null output pointer is refused before the environment is consulted.
    EXPECT_EQ(ZanGetDiscoveryAddr(nullptr), ZAN_ERR_ARG);
}

// The default 77 comes back for anything that is not a port number. "0" counts only when zeroOk is
// set. 65535 is accepted, while 65536 and "-1" fall back even with zeroOk.
TEST(ZanUtil, EnvPortFallsBackOnAnythingButAPortNumber) {
    // A variable name of the test's own, so no real setting is disturbed.
    ScopedEnv env("ZAN_TEST_UTIL_PORT");
    struct Case {
        const char* setting;
        bool zeroOk;
        uint16_t port;
    };
    const Case cases[] = {
        {.setting = "5003", .zeroOk = false, .port = 5003},
        {.setting = nullptr, .zeroOk = false, .port = 77},
        {.setting = "", .zeroOk = false, .port = 77},
        {.setting = "0", .zeroOk = false, .port = 77},
        {.setting = "0", .zeroOk = true, .port = 0},
        {.setting = "65535", .zeroOk = false, .port = 65535},
        {.setting = "65536", .zeroOk = true, .port = 77},
        {.setting = "-1", .zeroOk = true, .port = 77},
        {.setting = "50x", .zeroOk = false, .port = 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        env.Set(c.setting);
        EXPECT_EQ(ZanGetEnvPort("ZAN_TEST_UTIL_PORT", 77, c.zeroOk), c.port);
    }
}

// Rows cover the century exceptions (1900 and 2100 are not leap years, 2000 is), year 0, negative
// years and a year beyond 32 bits.
TEST(ZanUtil, LeapYearsAndMonthLengthsFollowTheGregorianRule) {
    struct Case {
        long long year;
        bool leap;
    };
    const Case cases[] = {
        {.year = 2024, .leap = true},  {.year = 2023, .leap = false},
        {.year = 1900, .leap = false}, {.year = 2000, .leap = true},
        {.year = 2100, .leap = false}, {.year = 0, .leap = true},
        {.year = -4, .leap = true},    {.year = 4294967296LL, .leap = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(ZanIsLeapYear(c.year), c.leap);
        // February's length must follow the leap-year result for every row.
        EXPECT_EQ(ZanDaysInMonth(c.year, 2), c.leap ? 29 : 28);
    }
    int total = 0;
    // Summing all twelve months of a common year checks every month length at once.
    for (int m = 1; m <= 12; ++m) total += ZanDaysInMonth(2023, m);
    EXPECT_EQ(total, 365);
    EXPECT_EQ(ZanDaysInMonth(2023, 4), 30);
    // Months outside 1..12 give 0 rather than wrapping into the next year.
    EXPECT_EQ(ZanDaysInMonth(2023, 0), 0);
    EXPECT_EQ(ZanDaysInMonth(2023, 13), 0);
}

// After a fixed tick source is injected, GetTimeMS returns 5. GetSteadyMS still differs from 5 and
// never goes backwards, which shows that it does not read the injected clock.
TEST(ZanUtil, SteadyClockIgnoresTheInjectedTickClock) {
    CZanTime::SetTickClock([] { return uint64_t{5}; });
    const uint64_t a = CZanTime::GetSteadyMS();
    EXPECT_EQ(CZanTime::GetTimeMS(), 5u);
    EXPECT_NE(a, 5u);
    EXPECT_GE(CZanTime::GetSteadyMS(), a);
    // Clears the injected clock before the test ends, so it does not leak into later tests.
    CZanTime::SetTickClock(nullptr);
}

// Every kind of path a user or a fleet file can name: only a regular file
// is read, nothing blocks, and the size stays bounded.
TEST(ZanUtil, ReadRegularFileRefusesWhatIsNoFileWithoutBlocking) {
    zantest::TempDir dir("zanreadfile");
    // Ten known bytes, used by the first table's limit and cut rows.
    ASSERT_TRUE(zantest::WriteFile(dir / "ten", "0123456789"));
    // limit is the largest size allowed. cut chooses whether a longer file is truncated to limit
    // ("0123" at 4) or refused with ZAN_ERR_RANGE (limit 9). Each failing row expects out to be
    // emptied.
    struct {
        std::string path;
        size_t limit;
        bool cut;
        int expect;
        const char* bytes;
    } rows[] = {
        {dir / "ten", 10, false, 0, "0123456789"}, {dir / "ten", 9, false, ZAN_ERR_RANGE, ""},
        {dir / "ten", 4, true, 0, "0123"},         {dir / "missing", 10, false, ZAN_ERR_NOFILE, ""},
        {"", 10, false, ZAN_ERR_ARG, ""},
    };
    for (auto& row : rows) {
        // Starts as "stale" so the checks prove that every call overwrites out.
        std::string out = "stale";
        EXPECT_EQ(ZanReadRegularFile(row.path.c_str(), out, row.limit, row.cut), row.expect)
            << row.path;
        EXPECT_EQ(out, row.bytes) << row.path;
    }
    // Each path from OddFiles must be refused with ZAN_ERR_ARG by both calls, with out emptied and
    // fd set to -1. Both calls must finish inside ReturnsWithinASecond.
    for (const auto& [what, path] : zantest::OddFiles(dir)) {
        // fd starts at 0, not -1, so the check below proves that a refused open writes -1.
        int r = 0, opened = 0, fd = 0;
        std::string out = "stale";
        // The path is copied into the closure, so the lambda holds a string of its own.
        EXPECT_TRUE(zantest::ReturnsWithinASecond(dir, [&, p = path] {
            r = ZanReadRegularFile(p.c_str(), out, 1 << 20, true);
            uint64_t size = 0;
            opened = ZanOpenRegularFile(p.c_str(), &fd, &size);
        })) << what;
        EXPECT_EQ(r, ZAN_ERR_ARG) << what;
        EXPECT_EQ(out, "") << what;
        EXPECT_EQ(opened, ZAN_ERR_ARG) << what;
        EXPECT_EQ(fd, -1) << what;
    }
    // A streaming reader gets the file open for blocking reads, and its size.
    int fd = -1;
    uint64_t size = 0;
    ASSERT_EQ(ZanOpenRegularFile((dir / "ten").c_str(), &fd, &size), 0);
    EXPECT_EQ(size, 10u);
    // The descriptor handed back must be in blocking mode, which is checked through the O_NONBLOCK
    // status flag.
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    // The caller owns the descriptor from ZanOpenRegularFile and must close it.
    close(fd);
    EXPECT_EQ(ZanOpenRegularFile((dir / "missing").c_str(), &fd, &size), ZAN_ERR_NOFILE);
    std::vector<uint8_t> bytes;
    // The byte-vector overload reads the same file in full when the limit is above its size.
    EXPECT_EQ(ZanReadRegularFile((dir / "ten").c_str(), bytes, 100), 0);
    EXPECT_EQ(bytes.size(), 10u);
}

}  // namespace
