// The capacity calculator without a display: its arithmetic against an
// independent single-precision reference, the bit-rate tables, the
// resolution list of Encode.ini, and the decisions of the page and of the
// channel group dialog.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <sstream>

#include "capacitycalc.h"
#include "language.h"
#include "ostreltest.h"
#include "tool.h"

using namespace ostreltest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Holds the result of one shell command. status stays -1 when the pipe could not be opened, so a
// test that requires 0 also fails in that case; out collects everything the command wrote to its
// standard output.
struct Piped {
    int status = -1;
    std::string out;
};

// Runs the command through the shell with popen and reads its standard output in 4096-byte chunks
// until fread returns 0. It then records pclose's wait status, which is 0 only when the command
// exited normally with code 0. Standard error is not captured, so callers redirect it themselves
// as needed.
Piped RunPiped(const std::string& command) {
    Piped r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}

// The texts of a shipped language file ("eng", "Ru", ...).
void UseLanguage(const std::string& file) {
    // CLanguage is a single shared instance, so the loaded texts stay in force for every later
    // test. Each test that compares unit texts loads its language first, and the units test
    // restores "eng" when it finishes.
    CLanguage::GetInstance()->Load(
        Tool::ToWide(std::string(OSTREL_SOURCE_DIR) + "/Config File/Lang/" + file + ".lang"), true);
}

// Encode.ini as shipped in the source tree. The dialog tests rely on its 15 resolution entries,
// with D1 at the lowest index and 12MP at index 32.
std::string ShippedEncodeIni() {
    return std::string(OSTREL_SOURCE_DIR) + "/Config File/Config/Encode.ini";
}

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic

TEST(CapacityArithmetic, WorkedFiguresOfFourChannelsAt2048) {
    // Worked example for the first case: 4 channels at 2048 Kb/s give 4 x 2048 / 1024 = 8 Mbps.
    // The total bit rate is 2048, because it does not multiply by the channel count. A zero disk
    // or zero hours per day gives 0 days, and zero hours also gives 0 GB. With no rows, every
    // figure is 0.
    const struct {
        const char* name;
        std::vector<CapacityRowValues> rows;
        int disk, diskHours, days, daysHours;
        int wantDays, wantGB, wantMbps, wantChannels;
        int64_t wantKbps;
    } cases[] = {
        {"one group", {{4, 2048}}, 1000, 24, 30, 24, 11, 2718, 8, 4, 2048},
        // Each row's product is divided by 1024 and cut before summing, and
        // the total bit rate adds per-channel rates only.
        {"two groups", {{4, 2048}, {1, 1000}}, 1000, 24, 30, 24, 9, 3050, 8, 5, 3048},
        {"no disk", {{4, 2048}}, 0, 24, 30, 24, 0, 2718, 8, 4, 2048},
        {"no hours", {{4, 2048}}, 1000, 0, 30, 0, 0, 0, 8, 4, 2048},
        {"no ticked row", {}, 1000, 24, 30, 24, 0, 0, 0, 0, 0},
        {"a kilobit short of a megabit", {{1, 1023}}, 1, 1, 1, 1, 2, 1, 0, 1, 1023},
    };
    // Each free function takes the rows directly. The days come from the given disk and hours per
    // day, and the gigabytes come from the given days and hours per day.
    for (const auto& c : cases) {
        EXPECT_EQ(CapacityRecordingDays(c.disk, c.diskHours, c.rows), c.wantDays) << c.name;
        EXPECT_EQ(CapacityDiskSpaceGB(c.days, c.daysHours, c.rows), c.wantGB) << c.name;
        EXPECT_EQ(CapacityBandwidthMbps(c.rows), c.wantMbps) << c.name;
        EXPECT_EQ(CapacityChannelTotal(c.rows), c.wantChannels) << c.name;
        EXPECT_EQ(CapacityTotalBitRate(c.rows), c.wantKbps) << c.name;
    }
}

// 999999999 GB recorded at 1 Kb/s for one hour a day gives more days than an int holds, so the
// result is clamped to INT_MAX and the flag is set. The next, ordinary call writes false into the
// same flag rather than leaving it unchanged.
TEST(CapacityArithmetic, RecordingDaysSaturateInsteadOfOverflowing) {
    bool saturated = false;
    EXPECT_EQ(CapacityRecordingDays(999999999, 1, {{1, 1}}, &saturated), INT_MAX);
    EXPECT_TRUE(saturated);
    EXPECT_EQ(CapacityRecordingDays(1000, 24, {{4, 2048}}, &saturated), 11);
    EXPECT_FALSE(saturated);

    // The page applies the same saturation and shows it with a leading ">". The group is 1 channel
    // at quality 5, PAL, H.264, D1, 1 fps and 1 Kb/s. The row is ticked first because rows are
    // added unticked and only ticked rows count.
    UseLanguage("eng");
    CCapacityCalculatorModel page;
    page.Add({1, 5, "PAL", "H.264", "D1", 1, 1});
    page.SetTicked(0, true);
    page.SetGivenDisk(999999999, 1);
    EXPECT_EQ(page.DaysText(), u">2147483647 Days");
    page.SetGivenDisk(1000, 24);
    EXPECT_EQ(page.DaysText(), u"90422 Days");
}

// The disk a year of the largest groups needs (32 x 1024 channels at
// 20480 Kb/s, 366 days of 24 hours: about 2.7e9 GB) is beyond the figure's
// range: the result says so, as the days result does.
TEST(CapacityPage, DiskSpaceBeyondTheRangeIsMarked) {
    // 32 groups of 1024 channels each, all ticked at once by the header click. m_nDiskGB is pinned
    // to INT_MAX while the text adds the ">" mark. Shrinking the time to one day of one hour
    // brings the figure back into range.
    UseLanguage("eng");
    CCapacityCalculatorModel page;
    for (int i = 0; i < 32; ++i) page.Add({1024, 5, "PAL", "H.264", "3840x2160", 25, 20480});
    page.HeaderClick();
    page.SetGivenTime(366, 24);
    EXPECT_EQ(page.m_nDiskGB, INT_MAX);
    EXPECT_EQ(page.DiskText(), u">2147483647 GB");
    page.SetGivenTime(1, 1);
    EXPECT_EQ(page.DiskText(), u"309238 GB") << "within the range: the figure alone";
}

// The results' units come from the language in use, a single day in the
// singular.
TEST(CapacityPage, ResultsSayTheirUnitsInTheLanguageInUse) {
    // One page object is reused across both languages. The texts are therefore built from the
    // language that is loaded when they are asked for, not when the rows were added. 100 GB at 24
    // hours a day lasts a single day, which selects the singular form; 1000 GB gives 11 days and
    // the plural form.
    CCapacityCalculatorModel page;
    page.Add({4, 5, "PAL", "H.264", "D1", 25, 2048});
    page.SetTicked(0, true);
    const struct {
        const char* file;
        int diskGB;
        std::u16string days, gb, bandwidth, total;
    } cases[] = {
        {"eng", 100, u"1 Day", u" GB", u"8 Mbps", u"2048 Kb/s"},
        {"eng", 1000, u"11 Days", u" GB", u"8 Mbps", u"2048 Kb/s"},
        {"Ru", 100, u"1 день", u" ГБ", u"8 Мбит/с", u"2048 Кбит/с"},
        {"Ru", 1000, u"11 дн.", u" ГБ", u"8 Мбит/с", u"2048 Кбит/с"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.diskGB));
        UseLanguage(c.file);
        page.SetGivenDisk(c.diskGB, 24);
        page.SetGivenTime(3, 24);
        EXPECT_EQ(page.DaysText(), c.days);
        // The disk figure itself is covered by the arithmetic tests, so only its unit suffix is
        // compared here.
        EXPECT_TRUE(page.DiskText().ends_with(c.gb)) << Tool::ToUtf8(page.DiskText());
        EXPECT_EQ(page.BandwidthText(), c.bandwidth);
        EXPECT_EQ(page.TotalBitRateText(), c.total);
    }
    // Later tests expect English texts, so the shared language is put back.
    UseLanguage("eng");
}

// Every figure of a few hundred random groups equals numpy's float32 result
// of the same formulas.
TEST(CapacityArithmetic, MatchesSinglePrecisionReference) {
    const std::string python = "/usr/bin/python3";
    // A bare import of numpy checks that the reference script can run at all. Its error output is
    // discarded, so only the exit status matters.
    const Piped probe = RunPiped(python + " -c 'import numpy' 2>/dev/null");
    ZAN_REQUIRE(probe.status == 0, "python3-numpy (scripts/install-deps.sh installs it)");
    // The script's arguments are passed as shown. Its output is read as one test case per line,
    // and a non-zero exit fails the test with whatever the script printed.
    const Piped ref = RunPiped(python + " " + CAPACITY_REFERENCE + " 2026 400");
    ASSERT_EQ(ref.status, 0) << ref.out;
    // Each line holds disk, hours, days and hours, then a row count n, then n channel and bit-rate
    // pairs. A ":" separator follows, then the expected days, saturation flag (0 or 1), GB, Mbps,
    // channel total and Kb/s total.
    std::istringstream lines(ref.out);
    std::string line;
    int cases = 0, saturatedCases = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        int disk, hoursA, days, hoursB, n;
        in >> disk >> hoursA >> days >> hoursB >> n;
        // The rows vector is sized from the count on the line before the pairs are read into it.
        std::vector<CapacityRowValues> rows(static_cast<size_t>(n));
        for (auto& r : rows) in >> r.channels >> r.bitRate;
        std::string colon;
        int wantDays, wantSat, wantGB, wantMbps, wantChannels;
        int64_t wantKbps;
        in >> colon >> wantDays >> wantSat >> wantGB >> wantMbps >> wantChannels >> wantKbps;
        // If the count or a pair were misread, something other than ":" would land here. The whole
        // line is then rejected instead of its expected values being read out of place.
        ASSERT_EQ(colon, ":") << line;
        bool saturated = false;
        EXPECT_EQ(CapacityRecordingDays(disk, hoursA, rows, &saturated), wantDays) << line;
        EXPECT_EQ(saturated, wantSat != 0) << line;
        EXPECT_EQ(CapacityDiskSpaceGB(days, hoursB, rows), wantGB) << line;
        EXPECT_EQ(CapacityBandwidthMbps(rows), wantMbps) << line;
        EXPECT_EQ(CapacityChannelTotal(rows), wantChannels) << line;
        EXPECT_EQ(CapacityTotalBitRate(rows), wantKbps) << line;
        ++cases;
        saturatedCases += wantSat;
    }
    // The exact number of cases guards against cut-short output, which would otherwise pass with
    // fewer comparisons.
    EXPECT_EQ(cases, 404);
    // At least one case must overflow, so that the saturating path is also compared against the
    // reference.
    EXPECT_GE(saturatedCases, 1);
}

// ---------------------------------------------------------------------------
// Bit-rate tables

TEST(CapacityBitRates, ListsOfTheWorkedExamples) {
    // Worked example: the H.265+ list is 0.375 of the H.264 list, for instance 512 x 0.375 = 192.
    // For NTSC row 32, the best value at 1 fps is 3840, which is half of that cell's low value,
    // 7680.
    const struct {
        const char* name;
        bool pal;
        int row, frameRate, codec;
        std::vector<int> want;  // lowest to best
    } cases[] = {
        {"PAL D1 full rate H.264", true, 0, 25, 0, {512, 768, 1024, 1536, 2048, 2560}},
        {"PAL D1 full rate H.265+", true, 0, 25, 3, {192, 288, 384, 576, 768, 960}},
        {"PAL D1 13 fps", true, 0, 13, 0, {304, 456, 607, 911, 1215, 1519}},
        {"PAL D1 1 fps H.265", true, 0, 1, 1, {47, 71, 95, 143, 190, 238}},
        {"NTSC D1 full rate", false, 0, 30, 0, {512, 768, 1024, 1536, 2048, 2560}},
        {"NTSC row 32 at 1 fps H.264+", false, 32, 1, 2, {190, 286, 381, 572, 763, 3840}},
    };
    for (const auto& c : cases) {
        // The table is as wide as the NTSC frame range, so it fits both standards; PAL leaves its
        // last columns zero. Column f holds the rate for f + 1 frames per second, hence the
        // frameRate - 1 below.
        uint16_t table[IMAGE_QUALITY_COUNT][NTSC_FRAME_COUNT] = {};
        ASSERT_TRUE(FillBitRateTable(c.pal, c.row, table)) << c.name;
        std::vector<int> got;
        for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
            got.push_back(CodecBitRate(table[q][c.frameRate - 1], g_codecs[c.codec].factor));
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// For every row and quality, the first column (1 fps) must equal the span's low value and the last
// used column must equal its high value. The columns in between must never decrease.
TEST(CapacityBitRates, EveryRowRunsFromItsLowToItsHighValue) {
    for (bool pal : {true, false}) {
        const int count = pal ? PAL_FRAME_COUNT : NTSC_FRAME_COUNT;
        const auto& spans = pal ? g_bitRatePal : g_bitRateNtsc;
        for (int row = 0; row < BITRATE_TABLE_ROWS; ++row) {
            uint16_t t[IMAGE_QUALITY_COUNT][NTSC_FRAME_COUNT] = {};
            ASSERT_TRUE(FillBitRateTable(pal, row, t));
            for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
                EXPECT_EQ(t[q][0], spans[row][q].low) << pal << " " << row << " " << q;
                EXPECT_EQ(t[q][count - 1], spans[row][q].high) << pal << " " << row << " " << q;
                for (int f = 1; f < count; ++f) EXPECT_LE(t[q][f - 1], t[q][f]);
            }
        }
    }
    uint16_t unused[IMAGE_QUALITY_COUNT][NTSC_FRAME_COUNT] = {};
    // Row 33 and row -1 are outside the table, so the fill reports failure.
    EXPECT_FALSE(FillBitRateTable(true, 33, unused));
    EXPECT_FALSE(FillBitRateTable(false, -1, unused));
}

TEST(CapacityBitRates, TablesKeepTheirDistinctiveRows) {
    // A row counts as "same" only when all six qualities have equal low and high values in both
    // standards.
    const auto same = [](int row) {
        for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
            if (g_bitRatePal[row][q].low != g_bitRateNtsc[row][q].low ||
                g_bitRatePal[row][q].high != g_bitRateNtsc[row][q].high)
                return false;
        }
        return true;
    };
    for (int row : {27, 28, 29, 32}) EXPECT_TRUE(same(row)) << row;
    for (int row = 0; row <= 26; ++row) {
        EXPECT_LT(g_bitRateNtsc[row][0].low, g_bitRatePal[row][0].low) << row;
    }
    for (int row : {30, 31}) {
        for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
            EXPECT_EQ(g_bitRatePal[row][q].high + g_bitRateNtsc[row][q].high, 0) << row;
        }
    }
    // These cells are pinned individually so that an edit to either table shows up even when it
    // keeps the rows monotonic.
    const struct {
        const char* name;
        const BitRateSpan& span;
        int low, high;
    } cells[] = {
        {"PAL 5 good", g_bitRatePal[5][3], 238, 1280},
        {"PAL 12 lowest", g_bitRatePal[12][0], 183, 960},
        {"PAL 26 better", g_bitRatePal[26][4], 1527, 12288},
        {"PAL 32 best", g_bitRatePal[32][5], 7680, 20480},
        {"NTSC 6 low", g_bitRateNtsc[6][1], 25, 160},
        {"NTSC 16 better", g_bitRateNtsc[16][4], 912, 5728},
        {"NTSC 19 lowest", g_bitRateNtsc[19][0], 142, 896},
        {"NTSC 26 best", g_bitRateNtsc[26][5], 1632, 16384},
    };
    for (const auto& c : cells) {
        EXPECT_EQ(c.span.low, c.low) << c.name;
        EXPECT_EQ(c.span.high, c.high) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Encode.ini

TEST(CapacityResolutions, ParsesEntriesAndRefusesMalformedOnes) {
    // Entries have the form "index,name|". The test covers several rules. An index outside 0..32
    // is refused. An entry without a closing bar is refused, and so is an empty name. A later
    // duplicate index is silently dropped rather than counted as refused. Names are cut to 31
    // bytes, but never in the middle of a UTF-8 character. With 30 'n' bytes followed by a
    // two-byte character, the result would be 32 bytes, so the whole character is dropped.
    const std::string thirtyOne(31, 'n');
    const struct {
        const char* name;
        std::string value;
        std::map<int, std::u16string> want;
        int refused;
    } cases[] = {
        {"two entries", "0,D1|1,HD|", {{0, u"D1"}, {1, u"HD"}}, 0},
        {"first name of an index wins", "1,HD|0,D1|1,HD2|", {{0, u"D1"}, {1, u"HD"}}, 0},
        {"outside the table", "33,X|-1,Y|32,12MP|", {{32, u"12MP"}}, 2},
        {"no index of its own", "X|0,D1|Y|", {{0, u"D1"}}, 2},
        {"not a number", "a,X|3x,Y|4,QCIF|", {{4, u"QCIF"}}, 2},
        {"no closing bar", "0,D1|5", {{0, u"D1"}}, 1},
        {"empty name", "0,|1,HD|", {{1, u"HD"}}, 1},
        {"blanks around the index", " 9 ,720P|", {{9, u"720P"}}, 0},
        {"over-long index text", std::string(40, '0') + "1,X|", {}, 1},
        {"name cut to 31 bytes", "2," + thirtyOne + "xyz|", {{2, Tool::ToWide(thirtyOne)}}, 0},
        // 30 bytes and a two-byte character: the character is not split.
        {"cut at a character",
         "3," + std::string(30, 'n') + "\xC3\xA9|",
         {{3, Tool::ToWide(std::string(30, 'n'))}},
         0},
        {"UTF-8 name", "26,4K \xE8\xB6\x85\xE6\xB8\x85|", {{26, u"4K \u8D85\u6E05"}}, 0},
        {"empty", "", {}, 0},
    };
    for (const auto& c : cases) {
        // names is an ordered map from index to name, which is why the dialog lists resolutions in
        // ascending index order.
        const ResolutionList list = ParseResolutionList(c.value);
        EXPECT_EQ(list.names, c.want) << c.name;
        EXPECT_EQ(list.refused, c.refused) << c.name;
    }
}

TEST(CapacityResolutions, ReadsTheShippedFileAndToleratesAMissingOne) {
    // The map is ordered, so begin() is the lowest index (named D1) and rbegin() is the highest
    // (32).
    const ResolutionList shipped = LoadResolutionList(ShippedEncodeIni());
    EXPECT_EQ(shipped.refused, 0);
    ASSERT_EQ(shipped.names.size(), 15u);
    EXPECT_EQ(shipped.names.begin()->second, u"D1");
    EXPECT_EQ(shipped.names.rbegin()->first, 32);

    TempDir dir;
    // A missing file gives an empty list instead of an error.
    EXPECT_TRUE(LoadResolutionList(dir / "none.ini").names.empty());
    // The Resolution key is read only from its own section, [ENCODE] in the dialog test. The same
    // key under another section yields nothing.
    WriteFile(dir / "Encode.ini", "[OTHER]\nResolution=0,D1|\n");
    EXPECT_TRUE(LoadResolutionList(dir / "Encode.ini").names.empty());
}

// ---------------------------------------------------------------------------
// Channel group dialog

TEST(CapacityChannelDialog, FirstShowingOffersTheLargestResolutionAtBest) {
    // Add mode on first showing selects PAL, the highest resolution index, 25 fps, the first codec
    // and the best quality. The bit-rate list is PAL row 32 at full rate, ending in that row's
    // best high value of 20480.
    CCapacityChannelModel dlg;
    dlg.Show(false, ShippedEncodeIni());
    EXPECT_TRUE(dlg.IsPal());
    EXPECT_EQ(dlg.ResolutionIndexes().size(), 15u);
    EXPECT_EQ(dlg.ResolutionIndexes()[static_cast<size_t>(dlg.ResolutionPosition())], 32);
    EXPECT_EQ(dlg.FrameRate(), 25);
    EXPECT_EQ(dlg.CodecPosition(), 0);
    EXPECT_EQ(dlg.Quality(), IMAGE_QUALITY_BEST);
    EXPECT_THAT(dlg.BitRates(), ElementsAre(4096, 6144, 8192, 12288, 16384, 20480));
    EXPECT_EQ(dlg.ChannelsText(), u"1");

    // ReadGroup parses the channel text and copies the dialog's current choices into m_group.
    // Quality 5 is the best position, and the resolution is stored by its name from Encode.ini.
    ASSERT_TRUE(dlg.ReadGroup(u"16"));
    EXPECT_EQ(dlg.m_group.channels, 16);
    EXPECT_EQ(dlg.m_group.standard, "PAL");
    EXPECT_EQ(dlg.m_group.codec, "H.264");
    EXPECT_EQ(dlg.m_group.resolution, "12MP");
    EXPECT_EQ(dlg.m_group.frameRate, 25);
    EXPECT_EQ(dlg.m_group.bitRate, 20480);
    EXPECT_EQ(dlg.m_group.quality, 5);
}

// Frame rates are chosen by zero-based position, so position 29 means 30 fps. Switching from NTSC
// at 30 fps to PAL, which has no 30, drops to 25.
TEST(CapacityChannelDialog, SelectionsFollowEachOther) {
    CCapacityChannelModel dlg;
    dlg.Show(false, ShippedEncodeIni());
    dlg.SelectResolution(0);  // D1
    dlg.ClickStandard(false);
    EXPECT_EQ(dlg.FrameRate(), 25) << "PAL at 25 keeps 25 frames in NTSC";
    dlg.SelectFrameRate(29);
    EXPECT_EQ(dlg.FrameRate(), 30);
    dlg.ClickStandard(true);
    EXPECT_EQ(dlg.FrameRate(), 25) << "NTSC at 30 selects 25 in PAL";

    // Bit-rate position 2 is both the stored quality and the third value of the PAL D1 H.264 list,
    // 1024.
    dlg.SelectBitRate(2);
    ASSERT_TRUE(dlg.ReadGroup(u"4"));
    EXPECT_EQ(dlg.m_group.quality, 2);
    EXPECT_EQ(dlg.m_group.bitRate, 1024);

    dlg.SelectBitRate(0);
    dlg.SelectCodec(3);
    EXPECT_EQ(dlg.Quality(), 0) << "a codec change keeps the lowest bit rate";
    EXPECT_THAT(dlg.BitRates(), ElementsAre(192, 288, 384, 576, 768, 960));
    // Position 12 is 13 fps. Its lowest H.264 rate of 304 scaled by 0.375 gives 114, with the
    // fraction cut.
    dlg.SelectFrameRate(12);
    ASSERT_TRUE(dlg.ReadGroup(u"4"));
    EXPECT_EQ(dlg.m_group.bitRate, 114) << "304 x 0.375";
    EXPECT_EQ(dlg.m_group.codec, "H.265+");
    EXPECT_EQ(dlg.m_group.frameRate, 13);
}

// Creates a group in NTSC with the second codec and the second bit rate. Its standard is then
// overwritten to show that modify mode takes the standard from m_group rather than from the last
// click.
TEST(CapacityChannelDialog, ShowingAgainRestoresTheModesValues) {
    CCapacityChannelModel dlg;
    dlg.Show(false, ShippedEncodeIni());
    dlg.ClickStandard(false);
    dlg.SelectCodec(1);
    dlg.SelectBitRate(1);
    ASSERT_TRUE(dlg.ReadGroup(u"8"));

    // Modify mode takes the last group's channels and standard, best quality.
    dlg.m_group.standard = "PAL";
    // The codec position is not reset between showings, so it stays at 1, while the quality goes
    // back to the best.
    dlg.Show(true, ShippedEncodeIni());
    EXPECT_TRUE(dlg.m_bModify);
    EXPECT_EQ(dlg.ChannelsText(), u"8");
    EXPECT_TRUE(dlg.IsPal());
    EXPECT_EQ(dlg.CodecPosition(), 1);
    EXPECT_EQ(dlg.Quality(), IMAGE_QUALITY_BEST);
    EXPECT_EQ(dlg.BitRates().size(), 6u);

    // Add mode starts at one channel; quality and bit rate stay in step.
    dlg.SelectBitRate(0);
    // After the group is cleared and an unreadable path is given, the 15 resolutions from the
    // first showing remain. Add mode resets the channel text to 1 and the quality to the best.
    dlg.m_group = {};
    dlg.Show(false, "/nonexistent");
    EXPECT_EQ(dlg.ChannelsText(), u"1");
    EXPECT_EQ(dlg.Quality(), IMAGE_QUALITY_BEST);
    EXPECT_EQ(dlg.ResolutionIndexes().size(), 15u) << "the file is read once";
}

TEST(CapacityChannelDialog, MalformedOrMissingEncodeIni) {
    TempDir dir;
    // From this entry list, "x", the out-of-range 40 and the unterminated "7" are refused, and the
    // duplicate "0,DUP" loses to D1. Only indexes 0 and 1 remain.
    WriteFile(dir / "Encode.ini", "[ENCODE]\nResolution=x|40,BAD|1,HD|0,D1|0,DUP|7\n");
    CCapacityChannelModel dlg;
    dlg.Show(false, dir / "Encode.ini");
    EXPECT_THAT(dlg.ResolutionIndexes(), ElementsAre(0, 1));
    EXPECT_EQ(dlg.m_mapResolution[0], u"D1");
    // The first showing selects the highest index, which here is 1, so the group is read as HD.
    ASSERT_TRUE(dlg.ReadGroup(u"1"));
    EXPECT_EQ(dlg.m_group.resolution, "HD");

    // With no resolutions, nothing can be confirmed and no bit rates are offered. ReadGroup fails,
    // and changing the standard or frame rate still produces no list.
    CCapacityChannelModel empty;
    empty.Show(false, dir / "missing.ini");
    EXPECT_TRUE(empty.ResolutionIndexes().empty());
    EXPECT_FALSE(empty.CanConfirm());
    EXPECT_TRUE(empty.BitRates().empty());
    EXPECT_FALSE(empty.ReadGroup(u"1"));
    empty.ClickStandard(false);
    empty.SelectFrameRate(3);
    EXPECT_TRUE(empty.BitRates().empty());
}

// ---------------------------------------------------------------------------
// Calculator page

namespace {
// Builds a PAL, H.264, D1 group at 25 fps. The field order is channels, quality, standard, codec,
// resolution, frame rate and bit rate, matching the braces used in the earlier tests.
CapacityChannelGroup Group(int channels, int bitRate, int quality = 5) {
    return {channels, quality, "PAL", "H.264", "D1", 25, bitRate};
}
}  // namespace

// The figures expected once all rows are ticked are those of the "two groups" arithmetic case.
// Unticking the 1-channel row brings back the single-group figures, 11 days and 2718 GB.
TEST(CapacityPage, TicksDecideWhatCounts) {
    UseLanguage("eng");
    CCapacityCalculatorModel page;
    page.SetGivenDisk(1000, 24);
    page.SetGivenTime(30, 24);
    page.Add(Group(4, 2048));
    page.Add(Group(1, 1000));
    EXPECT_EQ(page.m_nDays, 0) << "new rows are unticked";
    EXPECT_EQ(page.TotalBitRateText(), u"0 Kb/s");

    page.HeaderClick();
    EXPECT_TRUE(page.AllChecked());
    EXPECT_EQ(page.m_nDays, 9);
    EXPECT_EQ(page.DiskText(), u"3050 GB");
    EXPECT_EQ(page.BandwidthText(), u"8 Mbps");
    EXPECT_EQ(page.ChannelsText(), u"5");
    EXPECT_EQ(page.TotalBitRateText(), u"3048 Kb/s");

    page.SetTicked(1, false);
    EXPECT_FALSE(page.AllChecked());
    EXPECT_EQ(page.m_nDays, 11);
    EXPECT_EQ(page.DiskText(), u"2718 GB");
    // A header click ticks every row when any row is unticked, and unticks every row when all are
    // ticked.
    page.HeaderClick();
    EXPECT_TRUE(page.AllChecked()) << "the next header click ticks every row again";
    EXPECT_TRUE(page.Rows()[1].ticked);
    page.HeaderClick();
    EXPECT_FALSE(page.AnyTicked());
    EXPECT_EQ(page.m_nBandwidth, 0);

    page.SetTicked(0, true);
    page.SetTicked(1, true);
    EXPECT_TRUE(page.AllChecked()) << "ticking the last row by hand";
}

// Modify and Delete report false when there are no rows, or when no row is ticked.
TEST(CapacityPage, ModifyAndDeleteWorkOnTickedRowsOnly) {
    UseLanguage("eng");
    CCapacityCalculatorModel page;
    page.SetGivenDisk(1000, 24);
    EXPECT_FALSE(page.Modify(Group(2, 512)));
    EXPECT_FALSE(page.Delete());
    for (int ch : {1, 2, 3, 4}) page.Add(Group(ch, 1024));
    EXPECT_FALSE(page.Modify(Group(2, 512))) << "no row ticked";
    page.SetTicked(1, true);
    page.SetTicked(3, true);
    // Modify replaces the group of each ticked row and keeps the rows ticked. The totals count
    // only those two rows: 8 + 8 = 16 channels and 2048 + 2048 = 4096 Kb/s.
    ASSERT_TRUE(page.Modify(Group(8, 2048, 1)));
    std::vector<int> channels;
    std::vector<bool> ticks;
    for (const auto& r : page.Rows()) {
        channels.push_back(r.group.channels);
        ticks.push_back(r.ticked);
    }
    EXPECT_THAT(channels, ElementsAre(1, 8, 3, 8));
    EXPECT_THAT(ticks, ElementsAre(false, true, false, true));
    EXPECT_EQ(page.Rows()[1].group.quality, 1);
    EXPECT_EQ(page.m_nChannels, 16);
    EXPECT_EQ(page.TotalBitRateText(), u"4096 Kb/s");

    // Delete removes only the ticked rows. The two rows that remain are unticked, so every figure
    // drops to zero.
    ASSERT_TRUE(page.Delete());
    channels.clear();
    for (const auto& r : page.Rows()) channels.push_back(r.group.channels);
    EXPECT_THAT(channels, ElementsAre(1, 3));
    EXPECT_EQ(page.m_nDays, 0);
    EXPECT_EQ(page.m_nChannels, 0);
    EXPECT_EQ(page.TotalBitRateText(), u"0 Kb/s");

    page.HeaderClick();
    ASSERT_TRUE(page.Delete());
    EXPECT_TRUE(page.Rows().empty());
    EXPECT_FALSE(page.AllChecked());
    page.HeaderClick();  // without rows: nothing
    EXPECT_FALSE(page.AllChecked());
}

TEST(CapacityPage, LayoutFollowsTheClientArea) {
    // With a 1151 x 640 client area, the right panel ends 10 pixels from the right edge (751 + 390
    // = 1141). The boxes sit 10 pixels inside the panel. The list is the left panel's width less
    // 20, and the bit-rate strip ends 10 pixels above the left panel's bottom (10 + 620).
    const CapacityLayout l = LayoutCapacityPage(1151, 640);
    EXPECT_EQ(l.rightPanel, (CapacityRect{751, 10, 390, 620}));
    EXPECT_EQ(l.diskBox, (CapacityRect{761, 58, 370, 170}));
    EXPECT_EQ(l.timeBox, (CapacityRect{761, 248, 370, 170}));
    EXPECT_EQ(l.bandwidthBox, (CapacityRect{761, 438, 370, 150}));
    EXPECT_EQ(l.leftPanel, (CapacityRect{10, 10, 711, 620}));
    EXPECT_EQ(l.del, (CapacityRect{264, 20, 112, 28}));
    EXPECT_EQ(l.list, (CapacityRect{20, 58, 691, 502}));
    EXPECT_EQ(l.bitRateStrip.y + l.bitRateStrip.h, 620);

    // Edits 30 pixels wider than the least widen the boxes by as much, from
    // the same right edge; the list gives the room.
    const CapacityLayout wide = LayoutCapacityPage(1151, 640, CAPACITY_FIELD_W + 30);
    // The extra 30 pixels move the right panel's left edge from 751 to 721 and widen it from 390
    // to 420. The list shrinks from 691 to 661.
    EXPECT_EQ(wide.rightPanel, (CapacityRect{721, 10, 420, 620}));
    EXPECT_EQ(wide.diskBox, (CapacityRect{731, 58, 400, 170}));
    EXPECT_EQ(wide.timeBox, (CapacityRect{731, 248, 400, 170}));
    EXPECT_EQ(wide.list, (CapacityRect{20, 58, 661, 502}));
}

// A result wider than its field grows to the left and its label gives way;
// it never passes the box's right margin nor the label's left edge.
TEST(CapacityPage, WideResultTakesRoomFromItsLabel) {
    // right is the box's right edge less its 10-pixel margin.
    const CapacityRect box{761, 58, 370, 170};
    const int right = box.x + box.w - 10;
    // Cases, in order: a narrow need keeps the minimum result width; a moderate need widens the
    // result in place; a wider need moves the result left and shrinks the label so it ends 5
    // pixels before the result; a huge need starts the result at the label's left edge and leaves
    // the label no width.
    const struct {
        int need, resultX, resultW, labelW;
    } cases[] = {
        {40, box.x + CAPACITY_FIELD_X, CAPACITY_RESULT_W, CAPACITY_LABEL_W},  // "0 GB"
        {125, box.x + CAPACITY_FIELD_X, 125, CAPACITY_LABEL_W},
        {180, right - 180, 180, right - 180 - 5 - (box.x + CAPACITY_LABEL_X)},
        {1000, box.x + CAPACITY_LABEL_X, right - box.x - CAPACITY_LABEL_X, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.need);
        const CapacityResultLine l = PlaceCapacityResult(box, box.y + 136, c.need);
        // The result sits on the given line at a height of 28. The label sits 4 pixels lower at a
        // height of 20.
        EXPECT_EQ(l.result, (CapacityRect{c.resultX, box.y + 136, c.resultW, 28}));
        EXPECT_EQ(l.label, (CapacityRect{box.x + CAPACITY_LABEL_X, box.y + 140, c.labelW, 20}));
        EXPECT_LE(l.label.x + l.label.w, l.result.x);
    }
}

// The total bit rate keeps its place and pushes the note to its right; the
// note keeps what is left of the strip.
TEST(CapacityPage, WideTotalBitRatePushesTheNote) {
    // In the narrow layout, the label starts 10 pixels into the strip (30). The total follows the
    // 150-wide label after a 5-pixel gap (185), with a minimum width of 120. The note starts 10
    // pixels after the total (315) and runs to 10 pixels before the strip's end (701 - 315 = 386).
    const CapacityRect strip{20, 570, 691, 50};
    const CapacityStripPlaces narrow = PlaceBitRateStrip(strip, 60);
    EXPECT_EQ(narrow.label, (CapacityRect{30, 585, 150, 20}));
    EXPECT_EQ(narrow.total, (CapacityRect{185, 581, 120, 28}));
    EXPECT_EQ(narrow.note, (CapacityRect{315, 577, 386, 36}));
    // A 200-wide total moves the note to 185 + 200 + 10 = 395 and narrows it to 306.
    const CapacityStripPlaces wide = PlaceBitRateStrip(strip, 200);
    EXPECT_EQ(wide.total, (CapacityRect{185, 581, 200, 28}));
    EXPECT_EQ(wide.note, (CapacityRect{395, 577, 306, 36}));
    // Never past the strip's end.
    const CapacityStripPlaces huge = PlaceBitRateStrip(strip, 5000);
    EXPECT_EQ(huge.total.x + huge.total.w, strip.x + strip.w - 10);
    EXPECT_GE(huge.note.w, 1);
}
