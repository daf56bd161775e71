// Strings table, "&" parsing, date helpers and the Persian calendar.
#include <gtest/gtest.h>
#include <unistd.h>

#include "zantest/tempdir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kivdc.h"
#include "kivlanguage.h"
#include "zantime.h"

// Found by argument lookup, so they live beside the global date type.
static bool operator==(const tag_Kiv_DATE& a, const tag_Kiv_DATE& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}
static std::ostream& operator<<(std::ostream& os, const tag_Kiv_DATE& d) {
    return os << d.year << "-" << d.month << "-" << d.day;
}

namespace {

// Opens the protected calendar rules to the tests.
struct Language : IKivLanguage {
    using IKivLanguage::GetDayOfMonth_English;
    using IKivLanguage::GetYearDaysNumber_English;
    using IKivLanguage::GetYearDaysNumber_Farsi;
    using IKivLanguage::IsYearLeap_Farsi;
    using IKivLanguage::LoadTranslation;
};

class LanguageTest : public ::testing::Test {
protected:
    void TearDown() override {
        IKivLanguage::KivLanguageInvalidate();
        if (!m_dir.empty()) {
            std::string cmd = "rm -rf '" + m_dir + "'";
            ASSERT_EQ(0, std::system(cmd.c_str()));
        }
    }
    // A private folder holding one strings file of the given bytes.
    std::string MakeFolder(const char* name, const std::string& bytes) {
        char tmpl[] = "/tmp/kivlangXXXXXX";
        EXPECT_NE(nullptr, mkdtemp(tmpl));
        m_dir = tmpl;
        FILE* f = std::fopen((m_dir + name).c_str(), "wb");
        EXPECT_NE(nullptr, f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return m_dir;
    }
    static int Init(unsigned lang, const char* folder) {
        tag_KivLANGUAGE_INITPARAM p{lang, folder};
        return IKivLanguage::KivLanguageInitialize(&p);
    }
    std::string m_dir;
};

const char* const KEYS[] = {
    "S0001_January",       "S0002_February",     "S0003_March",
    "S0004_April",         "S0005_May",          "S0006_June",
    "S0007_July",          "S0008_August",       "S0009_September",
    "S0010_October",       "S0011_November",     "S0012_December",
    "S0013_Sunday",        "S0014_Monday",       "S0015_Tuesday",
    "S0016_Wednesday",     "S0017_Thursday",     "S0018_Friday",
    "S0019_Saturday",      "S0020_Copy",         "S0021_Paste",
    "S0022_Cut",           "S0023_All",          "S0024_SundayShort",
    "S0025_MondayShort",   "S0026_TuesdayShort", "S0027_WednesdayShort",
    "S0028_ThursdayShort", "S0029_FridayShort",  "S0030_SaturdayShort",
};

bool IsUtf8(const char* s) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        int n = *p < 0x80 ? 0 : (*p >> 5) == 6 ? 1 : (*p >> 4) == 14 ? 2 : (*p >> 3) == 30 ? 3 : -1;
        if (n < 0) return false;
        ++p;
        for (; n > 0; --n, ++p)
            if ((*p >> 6) != 2) return false;
    }
    return true;
}

}  // namespace

TEST_F(LanguageTest, ParsesKeyValueLinesAsStored) {
    std::string folder = MakeFolder("/StringsEn.txt",
                                    "A=1\nB=x=y\r\nno equals here\nD=4\nA=2\n=empty key\n"
                                    " S = spaced \nC=3");
    ASSERT_EQ(0, Init(0, folder.c_str()));
    EXPECT_STREQ("1", IKivLanguage::KivGetParseString("&A"));  // the first A wins
    EXPECT_STREQ("x=y", IKivLanguage::KivGetParseString("&B"));
    // A line without "=" is dropped whole; the key after it stands alone.
    EXPECT_STREQ("4", IKivLanguage::KivLoadString("D"));
    const char* joined = "no equals here\nD";
    EXPECT_EQ(joined, IKivLanguage::KivLoadString(joined));
    const char* bare = "no equals here";
    EXPECT_EQ(bare, IKivLanguage::KivLoadString(bare));
    EXPECT_STREQ("empty key", IKivLanguage::KivLoadString(""));
    EXPECT_STREQ(" spaced ", IKivLanguage::KivLoadString(" S "));
    EXPECT_STREQ("C", IKivLanguage::KivGetParseString("&C"));  // no final line end
    EXPECT_STREQ("Missing", IKivLanguage::KivGetParseString("&Missing"));
    EXPECT_STREQ("a", IKivLanguage::KivGetParseString("&a"));  // keys are case sensitive
    const char* plain = "A";
    EXPECT_EQ(plain, IKivLanguage::KivGetParseString(plain));
    EXPECT_EQ(nullptr, IKivLanguage::KivGetParseString(nullptr));
    EXPECT_EQ(nullptr, IKivLanguage::KivLoadString(nullptr));
}

// Only a readable regular file is loaded; anything else leaves the empty
// table and reports the refusal, without reading or sizing it.
TEST_F(LanguageTest, PathThatIsNotARegularFileIsRefused) {
    std::string folder = MakeFolder("/StringsEn.txt", "A=1\n");
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));  // no writer: a blocking open would hang
    ASSERT_EQ(0, mkdir((folder + "/StringsDe.txt").c_str(), 0700));
    const std::string big = folder + "/big.txt";  // sparse: costs no disk
    ASSERT_TRUE(zantest::WriteFile(big, "A=1\n"));
    ASSERT_EQ(0, truncate(big.c_str(), (16 << 20) + 1));
    struct Case {
        const char* name;
        std::string path;
        bool loads;
    };
    const Case cases[] = {
        {.name = "regular file", .path = folder + "/StringsEn.txt", .loads = true},
        {.name = "folder", .path = folder, .loads = false},
        {.name = "named pipe", .path = fifo, .loads = false},
        {.name = "device", .path = "/dev/zero", .loads = false},
        {.name = "missing", .path = folder + "/none.txt", .loads = false},
        {.name = "over 16 MiB", .path = big, .loads = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKivLanguage::KivLanguageInvalidate();
        EXPECT_EQ(c.loads, Language::LoadTranslation(c.path.c_str()));
        EXPECT_STREQ(c.loads ? "1" : "A", IKivLanguage::KivLoadString("A"));
    }
    IKivLanguage::KivLanguageInvalidate();
    EXPECT_FALSE(Language::LoadTranslation(nullptr));
    IKivLanguage::KivLanguageInvalidate();
    // Through the entry point: German's file name is a folder here. The
    // call still succeeds, with every key shown as itself.
    ASSERT_EQ(0, Init(8, folder.c_str()));
    EXPECT_STREQ("A", IKivLanguage::KivLoadString("A"));
}

TEST_F(LanguageTest, ByteOrderMarkAndZeroByteAreNotSpecial) {
    std::string bytes =
        "\xEF\xBB\xBF"
        "A=1\nB=2\n";
    bytes += std::string("C=3\n\0D=4\n", 10);
    std::string folder = MakeFolder("/StringsEn.txt", bytes);
    ASSERT_EQ(0, Init(0, folder.c_str()));
    EXPECT_STREQ("A", IKivLanguage::KivLoadString("A"));
    EXPECT_STREQ("1", IKivLanguage::KivLoadString("\xEF\xBB\xBF"
                                                  "A"));
    EXPECT_STREQ("3", IKivLanguage::KivLoadString("C"));
    EXPECT_STREQ("D", IKivLanguage::KivLoadString("D"));  // after the zero byte
}

TEST_F(LanguageTest, StateAndArgumentErrors) {
    EXPECT_STREQ("S0001_January", IKivLanguage::KivGetParseString("&S0001_January"));
    EXPECT_EQ(ZAN_ERR_ARG, IKivLanguage::KivLanguageInitialize(nullptr));
    EXPECT_EQ(ZAN_ERR_ARG, Init(0, nullptr));

    // A missing file still initialises, with every key shown as itself.
    ASSERT_EQ(0, Init(3, "/nonexistent-kiv-folder"));
    EXPECT_EQ(3u, IKivLanguage::KivGetLanguage());
    EXPECT_STREQ("S0001_January", IKivLanguage::KivGetParseString("&S0001_January"));
    EXPECT_EQ(ZAN_ERR_STATE, Init(0, KIV_TEST_STRINGS_DIR));

    EXPECT_EQ(0, IKivLanguage::KivLanguageInvalidate());
    EXPECT_EQ(0, IKivLanguage::KivLanguageInvalidate());
    ASSERT_EQ(0, Init(99, KIV_TEST_STRINGS_DIR));  // out of range: English
    EXPECT_EQ(0u, IKivLanguage::KivGetLanguage());
    EXPECT_STREQ("January", IKivLanguage::KivGetParseString("&S0001_January"));
}

TEST_F(LanguageTest, PersianTranslatesAndUnknownKeysStay) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, KIV_TEST_STRINGS_DIR));
    EXPECT_STREQ("فروردین", IKivLanguage::KivGetParseString("&S0001_January"));
    EXPECT_STREQ("S9999_Unknown", IKivLanguage::KivGetParseString("&S9999_Unknown"));
}

// Every shipped file loads and translates every key the widgets use.
TEST_F(LanguageTest, ShippedFilesHoldEveryKey) {
    std::vector<std::string> januaries;
    for (unsigned lang = 0; lang < KIV_LANGUAGE_COUNT; ++lang) {
        SCOPED_TRACE(IKivLanguage::KivGetStringsFileName(lang));
        ASSERT_EQ(0, Init(lang, KIV_TEST_STRINGS_DIR));
        for (const char* key : KEYS) {
            const char* v = IKivLanguage::KivLoadString(key);
            EXPECT_NE(key, v) << key;
            EXPECT_GT(std::strlen(v), 0u) << key;
            EXPECT_TRUE(IsUtf8(v)) << key;
            EXPECT_EQ(nullptr, std::strchr(v, '\r')) << key;
        }
        januaries.push_back(IKivLanguage::KivLoadString("S0001_January"));
        ASSERT_EQ(0, IKivLanguage::KivLanguageInvalidate());
    }
    EXPECT_EQ("January", januaries[0]);
    EXPECT_EQ("Januar", januaries[8]);
}

// A language reads right to left when its shipped texts are written so:
// Persian, Arabic and Hebrew, and no other.
TEST_F(LanguageTest, ShippedFilesReadInTheirScriptsDirection) {
    for (unsigned lang = 0; lang < KIV_LANGUAGE_COUNT; ++lang) {
        const std::string file = IKivLanguage::KivGetStringsFileName(lang);
        SCOPED_TRACE(file);
        ASSERT_EQ(0, Init(lang, KIV_TEST_STRINGS_DIR));
        const bool rtl = file == "/StringsPersian.txt" || file == "/StringsArabic.txt" ||
                         file == "/StringsHI.txt";
        EXPECT_EQ(rtl, KivLanguageIsRightToLeft());
        EXPECT_EQ(rtl, IKivLanguage::KivIsRightToLeft());
        ASSERT_EQ(0, IKivLanguage::KivLanguageInvalidate());
        EXPECT_FALSE(KivLanguageIsRightToLeft());
    }
}

// The direction follows what the loaded texts are written in, whatever the
// language's number: most of their letters decide; digits, spaces and
// punctuation do not count. Without a strings file the keys show, in Latin.
TEST_F(LanguageTest, DirectionFollowsTheLettersOfTheLoadedTexts) {
    const struct {
        const char* what;
        unsigned language;
        const char* file;  // null: none in the folder
        bool rtl;
    } cases[] = {
        {"Hebrew texts under English's number", 0,
         "A=\u05E9\u05DC\u05D5\u05DD\nB=\u05D1\u05D5\u05E7\u05E8 \u05D8\u05D5\u05D1\n", true},
        {"Latin texts under Arabic's number", 20, "A=Salaam\nB=Good morning\n", false},
        {"Arabic with a Latin word and digits", 0,
         "A=\u0643\u0627\u0645\u064A\u0631\u0627 IP 192.168.1.10\n", true},
        {"mostly Latin with one Hebrew word", 0,
         "A=Camera \u05DE\u05E6\u05DC\u05DE\u05D4\nB=Recorder\n", false},
        {"digits and punctuation only", 21, "A=12:30\nB=-- 100% --\n", false},
        {"no strings file", 21, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zantest::TempDir dir("kivlang");
        if (c.file) {
            ASSERT_TRUE(zantest::WriteFile(
                dir.Path() + IKivLanguage::KivGetStringsFileName(c.language), c.file));
        }
        ASSERT_EQ(0, Init(c.language, dir.Path().c_str()));
        EXPECT_EQ(c.rtl, KivLanguageIsRightToLeft());
        ASSERT_EQ(0, IKivLanguage::KivLanguageInvalidate());
    }
}

TEST_F(LanguageTest, PersianConversionTable) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    struct Case {
        tag_Kiv_DATE english, persian;
    };
    // Pairs that convert both ways.
    const Case both[] = {
        {{2024, 3, 20}, {1403, 1, 1}},    {{2024, 3, 19}, {1402, 12, 29}},
        {{2021, 3, 21}, {1400, 1, 1}},    {{2000, 1, 1}, {1378, 10, 11}},
        {{2063, 12, 31}, {1442, 10, 10}}, {{1900, 3, 21}, {1279, 1, 1}},
        {{2025, 3, 20}, {1403, 12, 30}},  {{2025, 3, 21}, {1404, 1, 1}},
        {{2024, 1, 1}, {1402, 10, 11}},
    };
    for (const Case& c : both) {
        tag_Kiv_DATE out{};
        EXPECT_EQ(0, IKivLanguage::KivDateConvertEnglishToLocal(&c.english, &out));
        EXPECT_EQ(c.persian, out) << "from " << c.english;
        EXPECT_EQ(0, IKivLanguage::KivDateConvertLocalToEnglish(&c.persian, &out));
        EXPECT_EQ(c.english, out) << "from " << c.persian;
    }
    // Real dates before the other calendar's start give its anchor and an
    // error; days beyond a month count on.
    struct OneWay {
        tag_Kiv_DATE from, to;
        int result;
    };
    const OneWay toPersian[] = {
        {{1900, 3, 20}, {1279, 1, 1}, -4},
        {{1899, 12, 31}, {1279, 1, 1}, -4},
        {{2023, 2, 30}, {1401, 12, 11}, 0},
    };
    for (const OneWay& c : toPersian) {
        tag_Kiv_DATE out{};
        EXPECT_EQ(c.result, IKivLanguage::KivDateConvertEnglishToLocal(&c.from, &out)) << c.from;
        EXPECT_EQ(c.to, out) << "from " << c.from;
    }
    const OneWay toEnglish[] = {
        {{1278, 12, 29}, {1900, 3, 21}, -4},
        {{1403, 12, 31}, {2025, 3, 21}, 0},
        {{1404, 12, 30}, {2026, 3, 21}, 0},
    };
    for (const OneWay& c : toEnglish) {
        tag_Kiv_DATE out{};
        EXPECT_EQ(c.result, IKivLanguage::KivDateConvertLocalToEnglish(&c.from, &out)) << c.from;
        EXPECT_EQ(c.to, out) << "from " << c.from;
    }
    tag_Kiv_DATE lo{}, hi{};
    IKivLanguage::KivGetDateRange(&lo, &hi);
    EXPECT_EQ((tag_Kiv_DATE{1378, 10, 11}), lo);
    EXPECT_EQ((tag_Kiv_DATE{1442, 10, 10}), hi);

    EXPECT_TRUE(Language::IsYearLeap_Farsi(1403));
    EXPECT_FALSE(Language::IsYearLeap_Farsi(1404));
}

// Every day of the supported range: the two conversions are inverse, the
// Persian dates follow one another day by day and the weekdays cycle.
TEST_F(LanguageTest, PersianRoundTripOverTheWholeRange) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    tag_Kiv_DATE e{2000, 1, 1}, expected{1378, 10, 11};
    int weekday = 6;  // 2000-01-01 was a Saturday
    int days = 0;
    for (;;) {
        tag_Kiv_DATE p{}, back{};
        IKivLanguage::KivDateConvertEnglishToLocal(&e, &p);
        ASSERT_EQ(expected, p) << "from " << e;
        IKivLanguage::KivDateConvertLocalToEnglish(&p, &back);
        ASSERT_EQ(e, back) << "from " << p;
        ASSERT_EQ(weekday, IKivLanguage::KivGetWeekday(&p)) << p;
        ++days;
        if (e == tag_Kiv_DATE{2063, 12, 31}) break;
        // The next day in each calendar, by its own month lengths.
        if (++e.day > Language::GetDayOfMonth_English(e.year, e.month)) {
            e.day = 1;
            if (++e.month > 12) e.month = 1, ++e.year;
        }
        if (++expected.day > IKivLanguage::KivGetDayOfMonth(expected.year, expected.month)) {
            expected.day = 1;
            if (++expected.month > 12) expected.month = 1, ++expected.year;
        }
        weekday = (weekday + 1) % 7;
    }
    EXPECT_EQ(23376, days);  // 64 Gregorian years, 16 of them leap
}

namespace {

// The Gregorian day of Persian new year p, found apart from the library:
// the March equinox of year p + 621 (mean equinox and periodic terms of
// Meeus, "Astronomical Algorithms", chapter 27, valid 1000-3000), made
// universal time with a rough Delta T, then the first day whose noon in
// Tehran (UTC+3:30) follows it. For 1375-1445 the equinox never comes nearer
// than 22 minutes to that noon, far beyond the formula's error of a minute.
std::chrono::year_month_day NowruzFromTheEquinox(unsigned persianYear) {
    static const double terms[][3] = {
        {485, 324.96, 1934.136},  {203, 337.23, 32964.467}, {199, 342.08, 20.186},
        {182, 27.85, 445267.112}, {156, 73.14, 45036.886},  {136, 171.52, 22518.443},
        {77, 222.54, 65928.934},  {74, 296.72, 3034.906},   {70, 243.58, 9037.513},
        {58, 119.81, 33718.147},  {52, 297.17, 150.678},    {50, 21.02, 2281.226},
        {45, 247.54, 29929.562},  {44, 325.15, 31555.956},  {29, 60.93, 4443.417},
        {18, 155.12, 67555.328},  {17, 288.79, 4562.452},   {16, 198.04, 62894.029},
        {14, 199.76, 31436.921},  {12, 95.39, 14577.848},   {12, 287.11, 31931.756},
        {12, 320.81, 34777.259},  {9, 227.73, 1222.114},    {8, 15.45, 16859.074}};
    const double rad = std::acos(-1.0) / 180.0;
    const int year = static_cast<int>(persianYear) + 621;
    const double y = (year - 2000) / 1000.0;
    const double jde0 = 2451623.80984 + 365242.37404 * y + 0.05169 * y * y - 0.00411 * y * y * y -
                        0.00057 * y * y * y * y;
    const double t = (jde0 - 2451545.0) / 36525.0;
    const double w = (35999.373 * t - 2.47) * rad;
    const double dl = 1 + 0.0334 * std::cos(w) + 0.0007 * std::cos(2 * w);
    double s = 0;
    for (const auto& term : terms) s += term[0] * std::cos((term[1] + term[2] * t) * rad);
    const double deltaT =
        62.92 + 0.32217 * (year - 2000) + 0.005589 * (year - 2000) * (year - 2000);
    const double jdUt = jde0 + 0.00001 * s / dl - deltaT / 86400.0;
    // Julian days start at noon; a Tehran civil day starts 3:30 after UTC's.
    const double local = jdUt + 0.5 + 3.5 / 24.0;
    long long day = static_cast<long long>(std::floor(local));
    if (local - static_cast<double>(day) >= 0.5) ++day;  // past noon: the next day
    constexpr long long JDN_OF_1970_01_01 = 2440588;
    return std::chrono::year_month_day{
        std::chrono::sys_days{std::chrono::days{day - JDN_OF_1970_01_01}}};
}

tag_Kiv_DATE ToDate(std::chrono::year_month_day d) {
    return {static_cast<unsigned>(static_cast<int>(d.year())), static_cast<unsigned>(d.month()),
            static_cast<unsigned>(d.day())};
}

}  // namespace

// Persian new year, the last day of the year before it and the length of
// Esfand agree with the astronomical calendar from 1375 to 1445, both ways.
TEST_F(LanguageTest, PersianNewYearFollowsTheMarchEquinox) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    for (unsigned p = 1375; p <= 1445; ++p) {
        SCOPED_TRACE(testing::Message() << "year " << p);
        const auto nowruz = NowruzFromTheEquinox(p);
        const auto next = NowruzFromTheEquinox(p + 1);
        const int length = (std::chrono::sys_days{next} - std::chrono::sys_days{nowruz}).count();
        ASSERT_TRUE(length == 365 || length == 366) << length;
        const tag_Kiv_DATE first = ToDate(nowruz);
        const tag_Kiv_DATE eve = ToDate(std::chrono::sys_days{nowruz} - std::chrono::days{1});
        const tag_Kiv_DATE persianFirst{p, 1, 1};
        const tag_Kiv_DATE persianEve{p - 1, 12, IKivLanguage::KivGetDayOfMonth(p - 1, 12)};
        tag_Kiv_DATE out{};
        IKivLanguage::KivDateConvertEnglishToLocal(&first, &out);
        EXPECT_EQ(persianFirst, out) << "from " << first;
        IKivLanguage::KivDateConvertEnglishToLocal(&eve, &out);
        EXPECT_EQ(persianEve, out) << "from " << eve;
        IKivLanguage::KivDateConvertLocalToEnglish(&persianFirst, &out);
        EXPECT_EQ(first, out);
        IKivLanguage::KivDateConvertLocalToEnglish(&persianEve, &out);
        EXPECT_EQ(eve, out);
        EXPECT_EQ(static_cast<unsigned>(length - 365 + 29), IKivLanguage::KivGetDayOfMonth(p, 12));
    }
}

// Whole calendar cycles are skipped in one step; far years must still agree
// both ways.
TEST_F(LanguageTest, FarYearsRoundTrip) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    const tag_Kiv_DATE dates[] = {{2400, 2, 29}, {4820, 12, 31}, {123456, 7, 8}, {3000000, 3, 1}};
    for (const tag_Kiv_DATE& e : dates) {
        tag_Kiv_DATE p{}, back{};
        IKivLanguage::KivDateConvertEnglishToLocal(&e, &p);
        IKivLanguage::KivDateConvertLocalToEnglish(&p, &back);
        EXPECT_EQ(e, back) << "via " << p;
    }
}

// Far dates against a table computed apart from the library (plain day
// counts on the 33-year leap rule and the proleptic Gregorian calendar): a
// cycle length off by one day moves every date past it.
TEST_F(LanguageTest, FarDatesMatchAnIndependentTable) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    struct Case {
        tag_Kiv_DATE persian;
        tag_Kiv_DATE gregorian;
    };
    const Case cases[] = {
        {.persian = {1312, 1, 1}, .gregorian = {1933, 3, 21}},  // one 33-year cycle on
        {.persian = {6918, 12, 29}, .gregorian = {7540, 3, 19}},
        {.persian = {6919, 1, 1}, .gregorian = {7540, 3, 20}},
        {.persian = {15379, 6, 31}, .gregorian = {16000, 9, 20}},
        {.persian = {1000000, 12, 29}, .gregorian = {1000622, 1, 3}},
        {.persian = {123456789, 7, 1}, .gregorian = {123457385, 2, 13}},
        {.persian = {4294966000u, 3, 15}, .gregorian = {4294965730u, 7, 30}},
        // The last Gregorian day whose Persian year fits in 32 bits.
        {.persian = {4294967295u, 12, 29}, .gregorian = {4294967026u, 5, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.persian << " = " << c.gregorian);
        tag_Kiv_DATE out{};
        IKivLanguage::KivDateConvertLocalToEnglish(&c.persian, &out);
        EXPECT_EQ(c.gregorian, out);
        IKivLanguage::KivDateConvertEnglishToLocal(&c.gregorian, &out);
        EXPECT_EQ(c.persian, out);
    }
    const Case oneWay[] = {
        {.persian = {4199, 10, 11}, .gregorian = {4820, 12, 31}},
        {.persian = {122835, 4, 27}, .gregorian = {123456, 7, 8}},
        {.persian = {2999379, 7, 23}, .gregorian = {3000000, 3, 1}},
    };
    for (const Case& c : oneWay) {
        SCOPED_TRACE(testing::Message() << c.gregorian);
        tag_Kiv_DATE out{};
        IKivLanguage::KivDateConvertEnglishToLocal(&c.gregorian, &out);
        EXPECT_EQ(c.persian, out);
    }
    // Past that day the Persian year would not fit: refused like a date
    // before the calendar's start, never wrapped to a small year.
    const tag_Kiv_DATE beyond[] = {{4294967026u, 5, 15}, {4294967295u, 12, 31}};
    for (const tag_Kiv_DATE& g : beyond) {
        SCOPED_TRACE(testing::Message() << g);
        tag_Kiv_DATE out{};
        IKivLanguage::KivDateConvertEnglishToLocal(&g, &out);
        EXPECT_EQ((tag_Kiv_DATE{1279, 1, 1}), out);
    }
}

TEST_F(LanguageTest, GregorianHelpersOutsidePersian) {
    ASSERT_EQ(0, Init(0, "/nonexistent-kiv-folder"));
    tag_Kiv_DATE d{2024, 1, 1}, out{};
    EXPECT_EQ(1, IKivLanguage::KivGetWeekday(&d));
    IKivLanguage::KivDateConvertEnglishToLocal(&d, &out);
    EXPECT_EQ(d, out);
    tag_Kiv_DATE early{1800, 2, 1};  // a plain copy, before 1900 too
    EXPECT_EQ(0, IKivLanguage::KivDateConvertLocalToEnglish(&early, &out));
    EXPECT_EQ(early, out);
    tag_Kiv_DATE lo{}, hi{};
    IKivLanguage::KivGetDateRange(&lo, &hi);
    EXPECT_EQ((tag_Kiv_DATE{2000, 1, 1}), lo);
    EXPECT_EQ((tag_Kiv_DATE{2063, 12, 31}), hi);

    struct {
        unsigned year, month, days;
    } const english[] = {{2024, 2, 29}, {2100, 2, 28},  {2000, 2, 29}, {2023, 2, 28},
                         {2023, 4, 30}, {2023, 11, 30}, {2023, 12, 31}};
    for (const auto& c : english)
        EXPECT_EQ(c.days, IKivLanguage::KivGetDayOfMonth(c.year, c.month))
            << c.year << "-" << c.month;

    EXPECT_EQ(60u, Language::GetYearDaysNumber_English(2024, 1, 0, 2, 29));
    EXPECT_EQ(366u, Language::GetYearDaysNumber_English(2024, 1, 0, 12, 0));
    EXPECT_EQ(5u, Language::GetYearDaysNumber_English(2024, 3, 1, 3, 6));

    tag_Kiv_DATE a{2024, 5, 6}, b{2024, 5, 7}, c{2023, 12, 31};
    EXPECT_EQ(-1, IKivLanguage::KivDateCompare(&a, &b));
    EXPECT_EQ(1, IKivLanguage::KivDateCompare(&a, &c));
    EXPECT_EQ(0, IKivLanguage::KivDateCompare(&a, &a));
}

TEST_F(LanguageTest, PersianMonthLengthsAndWeekday) {
    ASSERT_EQ(0, Init(KIV_LANGUAGE_PERSIAN, "/nonexistent-kiv-folder"));
    struct {
        unsigned year, month, days;
    } const persian[] = {{1404, 12, 29}, {1403, 12, 30}, {1403, 1, 31},
                         {1403, 6, 31},  {1403, 7, 30},  {1403, 11, 30}};
    for (const auto& c : persian)
        EXPECT_EQ(c.days, IKivLanguage::KivGetDayOfMonth(c.year, c.month))
            << c.year << "-" << c.month;
    tag_Kiv_DATE d{1402, 10, 11};
    EXPECT_EQ(1, IKivLanguage::KivGetWeekday(&d));
    EXPECT_EQ(366u, Language::GetYearDaysNumber_Farsi(1403, 1, 0, 12, 0));
    EXPECT_EQ(365u, Language::GetYearDaysNumber_Farsi(1404, 1, 0, 12, 0));
    // The language stays in force for the date helpers after invalidation.
    IKivLanguage::KivLanguageInvalidate();
    EXPECT_EQ(30u, IKivLanguage::KivGetDayOfMonth(1403, 12));
}

// A day past the end of its month (but within 31) counts on into the next
// month in every calendar, both ways: the date the conversions give is a
// real one.
TEST_F(LanguageTest, DaysPastTheirMonthCountOnInEveryCalendar) {
    const struct Case {
        unsigned language;
        bool toLocal;
        tag_Kiv_DATE from, to;
    } cases[] = {
        {0, true, {2025, 2, 30}, {2025, 3, 2}},
        {0, false, {2025, 2, 30}, {2025, 3, 2}},
        {0, true, {2024, 2, 30}, {2024, 3, 1}},
        {0, false, {2025, 2, 31}, {2025, 3, 3}},
        {0, true, {1800, 2, 29}, {1800, 3, 1}},
        {0, false, {2023, 4, 31}, {2023, 5, 1}},
        {0, true, {2023, 11, 31}, {2023, 12, 1}},
        {0, true, {2024, 2, 29}, {2024, 2, 29}},
        {0, false, {2023, 12, 31}, {2023, 12, 31}},
        {KIV_LANGUAGE_PERSIAN, true, {2025, 2, 30}, {1403, 12, 12}},
        {KIV_LANGUAGE_PERSIAN, false, {1404, 12, 31}, {2026, 3, 22}},
        {KIV_LANGUAGE_PERSIAN, false, {1403, 7, 31}, {2024, 10, 22}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, Init(c.language, "/nonexistent-kiv-folder"));
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", " << c.from);
        tag_Kiv_DATE out{};
        EXPECT_EQ(0, c.toLocal ? IKivLanguage::KivDateConvertEnglishToLocal(&c.from, &out)
                               : IKivLanguage::KivDateConvertLocalToEnglish(&c.from, &out));
        EXPECT_EQ(c.to, out);
        IKivLanguage::KivLanguageInvalidate();
    }
}

// A month outside 1-12 or a day outside 1-31 is no date in any calendar:
// refused, the destination untouched, never turned into an anchor date, a
// plain copy or a month of 30 or 31 days.
TEST_F(LanguageTest, ImpossibleDatesAreRefusedInEveryCalendar) {
    const tag_Kiv_DATE impossible[] = {{0, 0, 0},     {2025, 13, 1}, {2025, 0, 1},
                                       {1403, 13, 1}, {1403, 0, 1},  {1403, 1, 0},
                                       {2024, 1, 32}, {2024, 2, 0},  {1403, 12, 4294967295u}};
    for (unsigned lang : {0u, KIV_LANGUAGE_PERSIAN}) {
        ASSERT_EQ(0, Init(lang, "/nonexistent-kiv-folder"));
        for (const tag_Kiv_DATE& d : impossible) {
            SCOPED_TRACE(testing::Message() << "language " << lang << ", " << d);
            const tag_Kiv_DATE kept{7, 7, 7};
            tag_Kiv_DATE out = kept;
            EXPECT_EQ(-4, IKivLanguage::KivDateConvertEnglishToLocal(&d, &out));
            EXPECT_EQ(kept, out);
            EXPECT_EQ(-4, IKivLanguage::KivDateConvertLocalToEnglish(&d, &out));
            EXPECT_EQ(kept, out);
            EXPECT_EQ(-4, IKivLanguage::KivGetWeekday(&d));
        }
        for (unsigned month : {0u, 13u, 4294967295u}) {
            EXPECT_EQ(0u, IKivLanguage::KivGetDayOfMonth(1403, month)) << month;
            EXPECT_EQ(0u, IKivLanguage::KivGetDayOfMonth(2025, month)) << month;
        }
        // The real dates beside them still convert.
        const tag_Kiv_DATE lo{2025, 1, 1}, hi{2025, 12, 31};
        tag_Kiv_DATE out{};
        EXPECT_EQ(0, IKivLanguage::KivDateConvertEnglishToLocal(&lo, &out));
        EXPECT_EQ(0, IKivLanguage::KivDateConvertEnglishToLocal(&hi, &out));
        EXPECT_EQ(31u, IKivLanguage::KivGetDayOfMonth(2025, 1));
        IKivLanguage::KivLanguageInvalidate();
    }
}

TEST(LanguageClock, CurrentTimeIsLocalNow) {
    // The wall clock at full resolution: time() reads a coarse copy that can
    // still show the last second just after the full clock turned over.
    const auto now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    time_t before = now();
    struct tm t;
    std::memset(&t, 0xFF, sizeof t);
    IKivLanguage::KivGetCurrentTimeEnglish(&t);
    time_t after = now();
    struct tm copy = t;
    time_t back = mktime(&copy);  // mktime reads local time
    EXPECT_LE(before, back);
    EXPECT_GE(after, back);
    EXPECT_GE(t.tm_wday, 0);
    EXPECT_LE(t.tm_wday, 6);
    EXPECT_LE(t.tm_yday, 365);
    IKivLanguage::KivGetCurrentTimeEnglish(nullptr);  // no record: nothing happens
}

TEST(LanguageClock, CurrentTimeFollowsTheBaseLibraryClock) {
    // 2026-12-14 09:30:15 local time: the alarm library's schedules read
    // this clock, so a test that sets the base clock must move it.
    struct tm want {};
    want.tm_year = 126;
    want.tm_mon = 11;
    want.tm_mday = 14;
    want.tm_hour = 9;
    want.tm_min = 30;
    want.tm_sec = 15;
    want.tm_isdst = -1;
    const time_t at = mktime(&want);
    CZanTime::SetClock([at] { return static_cast<int64_t>(at) * 1000 + 999; });
    struct tm t {};
    IKivLanguage::KivGetCurrentTimeEnglish(&t);
    CZanTime::SetClock(nullptr);
    EXPECT_EQ(t.tm_year, 126);
    EXPECT_EQ(t.tm_yday, 347);
    EXPECT_EQ(t.tm_wday, 1);
    EXPECT_EQ(t.tm_hour, 9);
    EXPECT_EQ(t.tm_min, 30);
    EXPECT_EQ(t.tm_sec, 15);
}
