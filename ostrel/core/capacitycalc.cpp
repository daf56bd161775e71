/*
 * Computes recording-capacity figures and holds the state behind the calculator page and its
 * channel group dialog. The dialog model reads the resolution names from the ini file once,
 * interpolates the bit-rate table row of the chosen resolution for the chosen standard, scales it
 * by the codec's factor, and offers one bit rate per quality; ReadGroup packs the selections into
 * a CapacityChannelGroup. The calculator model keeps rows of such groups with ticks. Each change
 * to its rows, ticks or inputs re-runs the free arithmetic functions over the ticked rows'
 * channels and bit rates and stores their results, which the text methods then format with their
 * units. The layout functions place the page's rectangles from the client size and the measured
 * widths.
 */
#include "capacitycalc.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "inifile.h"
#include "language.h"
#include "tool.h"
#include "zanutil.h"

const CapacityColumn g_capacityColumns[CAPACITY_COLUMN_COUNT] = {
    {0, "ck.All", 42},
    {1, "ck.Channels", 68},
    {2, "ck.Vedio_Standard", 100},
    {3, "K2193_Encodeformat", 124},
    {4, "ck.Image_Quality", 115},
    {5, "ck.Resolution", 95},
    {6, "ck.Frame_Rate", 115},
    {7, "ck.Bit_Rate", 100},
};

// Each value equals its position, so ImageQualityKey finds value v at index v.
const ImageQualityEntry g_imageQualities[IMAGE_QUALITY_COUNT] = {
    {0, "tx.Image_quality_lowest"},   {1, "tx.Image_quality_low"},
    {2, "tx.Image_quality_standard"}, {3, "tx.Image_quality_good"},
    {4, "tx.Image_quality_better"},   {5, "tx.Image_quality_best"},
};

const char* ImageQualityKey(int value) {
    for (const ImageQualityEntry& e : g_imageQualities) {
        if (e.value == value) return e.key;
    }
    // A value outside 0..5 falls back to the best level's key rather than failing.
    return g_imageQualities[IMAGE_QUALITY_BEST].key;
}

// CodecBitRate multiplies a table rate by the factor: H.264 keeps 1024 Kb/s, H.265+ turns it into
// 384.
const CodecEntry g_codecs[CODEC_COUNT] = {
    {"H.264", 1.0f},
    {"H.265", 0.5f},
    {"H.264+", 0.5f},
    {"H.265+", 0.375f},
};

// Rows are chosen by a resolution index from Encode.ini (FillRateTable), columns by quality; each
// span is interpolated by FillBitRateTable over 25 frame rates. Rows 30 and 31 hold zeros, so they
// yield zero bit rates while FillBitRateTable still reports success.
const BitRateSpan g_bitRatePal[BITRATE_TABLE_ROWS][IMAGE_QUALITY_COUNT] = {
    {{95, 512}, {143, 768}, {190, 1024}, {286, 1536}, {381, 2048}, {477, 2560}},           // 0
    {{71, 384}, {95, 512}, {143, 768}, {190, 1024}, {286, 1536}, {381, 2048}},             // 1
    {{71, 384}, {95, 512}, {143, 768}, {190, 1024}, {286, 1536}, {381, 2048}},             // 2
    {{11, 64}, {35, 192}, {71, 384}, {95, 512}, {143, 768}, {190, 1024}},                  // 3
    {{11, 64}, {23, 128}, {35, 192}, {71, 384}, {83, 448}, {95, 512}},                     // 4
    {{83, 448}, {119, 640}, {166, 896}, {238, 1280}, {334, 1792}, {432, 2304}},            // 5
    {{11, 64}, {30, 160}, {59, 320}, {89, 480}, {125, 672}, {160, 864}},                   // 6
    {{71, 384}, {95, 512}, {143, 768}, {190, 1024}, {286, 1536}, {381, 2048}},             // 7
    {{11, 64}, {23, 128}, {35, 192}, {71, 384}, {83, 448}, {95, 512}},                     // 8
    {{192, 1024}, {286, 1536}, {381, 2048}, {477, 2560}, {572, 3072}, {763, 4096}},        // 9
    {{192, 1024}, {381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}},      // 10
    {{131, 704}, {166, 896}, {238, 1280}, {334, 1792}, {477, 2560}, {624, 3328}},          // 11
    {{183, 960}, {251, 1344}, {346, 1856}, {444, 2368}, {572, 3072}, {763, 4096}},         // 12
    {{192, 1024}, {300, 1600}, {408, 2176}, {504, 2688}, {624, 3328}, {840, 4480}},        // 13
    {{192, 1024}, {324, 1728}, {444, 2368}, {572, 3072}, {763, 4096}, {1008, 5376}},       // 14
    {{192, 1024}, {348, 1856}, {504, 2688}, {660, 3520}, {936, 4992}, {1248, 6656}},       // 15
    {{192, 1024}, {372, 1984}, {552, 2944}, {732, 3904}, {1074, 5728}, {1440, 7680}},      // 16
    {{192, 1024}, {381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}},      // 17
    {{192, 1024}, {312, 1664}, {432, 2304}, {552, 2944}, {732, 3904}, {960, 5120}},        // 18
    {{167, 896}, {190, 1024}, {286, 1536}, {381, 2048}, {572, 3072}, {763, 4096}},         // 19
    {{192, 1024}, {286, 1536}, {381, 2048}, {477, 2560}, {572, 3072}, {763, 4096}},        // 20
    {{286, 1536}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 21
    {{286, 1536}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 22
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 23
    {{286, 1536}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 24
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 25
    {{381, 3072}, {572, 4096}, {763, 6144}, {1145, 8192}, {1527, 12288}, {1909, 16384}},   // 26
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 27
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 28
    {{381, 3072}, {572, 4096}, {763, 6144}, {1145, 8192}, {1527, 12288}, {1909, 16384}},   // 29
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},                                      // 30
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},                                      // 31
    {{381, 4096}, {572, 6144}, {763, 8192}, {1145, 12288}, {1527, 16384}, {7680, 20480}},  // 32
};

// The NTSC counterpart of the PAL table, with the same row and quality layout; its spans are
// interpolated over 30 frame rates instead of 25.
const BitRateSpan g_bitRateNtsc[BITRATE_TABLE_ROWS][IMAGE_QUALITY_COUNT] = {
    {{81, 512}, {122, 768}, {163, 1024}, {244, 1536}, {326, 2048}, {408, 2560}},           // 0
    {{61, 384}, {81, 512}, {122, 768}, {163, 1024}, {244, 1536}, {326, 2048}},             // 1
    {{61, 384}, {81, 512}, {122, 768}, {163, 1024}, {244, 1536}, {326, 2048}},             // 2
    {{10, 64}, {30, 192}, {61, 384}, {81, 512}, {122, 768}, {163, 1024}},                  // 3
    {{10, 64}, {20, 128}, {30, 192}, {61, 384}, {71, 448}, {81, 512}},                     // 4
    {{71, 448}, {102, 640}, {143, 896}, {204, 1280}, {285, 1792}, {367, 2304}},            // 5
    {{10, 64}, {25, 160}, {51, 320}, {76, 480}, {107, 672}, {138, 864}},                   // 6
    {{61, 384}, {81, 512}, {122, 768}, {163, 1024}, {244, 1536}, {326, 2048}},             // 7
    {{10, 64}, {20, 128}, {30, 192}, {61, 384}, {71, 448}, {81, 512}},                     // 8
    {{163, 1024}, {244, 1536}, {326, 2048}, {408, 2560}, {489, 3072}, {652, 4096}},        // 9
    {{163, 1024}, {326, 2048}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}},       // 10
    {{112, 704}, {143, 896}, {204, 1280}, {285, 1792}, {408, 2560}, {530, 3328}},          // 11
    {{153, 960}, {214, 1344}, {295, 1856}, {377, 2368}, {489, 3072}, {652, 4096}},         // 12
    {{163, 1024}, {255, 1600}, {347, 2176}, {428, 2688}, {530, 3328}, {714, 4480}},        // 13
    {{163, 1024}, {275, 1728}, {377, 2368}, {489, 3072}, {652, 4096}, {856, 5376}},        // 14
    {{163, 1024}, {296, 1856}, {428, 2688}, {561, 3520}, {795, 4992}, {1060, 6656}},       // 15
    {{163, 1024}, {316, 1984}, {469, 2944}, {622, 3904}, {912, 5728}, {1223, 7680}},       // 16
    {{163, 1024}, {326, 2048}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}},       // 17
    {{163, 1024}, {265, 1664}, {367, 2304}, {469, 2944}, {622, 3904}, {816, 5120}},        // 18
    {{142, 896}, {163, 1024}, {244, 1536}, {326, 2048}, {489, 3072}, {652, 4096}},         // 19
    {{163, 1024}, {244, 1536}, {326, 2048}, {408, 2560}, {489, 3072}, {652, 4096}},        // 20
    {{244, 1536}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}, {1632, 10240}},     // 21
    {{244, 1536}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}, {1632, 10240}},     // 22
    {{326, 2048}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}, {1632, 10240}},     // 23
    {{244, 1536}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}, {1632, 10240}},     // 24
    {{326, 2048}, {489, 3072}, {652, 4096}, {979, 6144}, {1305, 8192}, {1632, 10240}},     // 25
    {{326, 3072}, {489, 4096}, {652, 6144}, {979, 8192}, {1305, 12288}, {1632, 16384}},    // 26
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 27
    {{381, 2048}, {572, 3072}, {763, 4096}, {1145, 6144}, {1527, 8192}, {1909, 10240}},    // 28
    {{381, 3072}, {572, 4096}, {763, 6144}, {1145, 8192}, {1527, 12288}, {1909, 16384}},   // 29
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},                                      // 30
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},                                      // 31
    {{381, 4096}, {572, 6144}, {763, 8192}, {1145, 12288}, {1527, 16384}, {7680, 20480}},  // 32
};

namespace {

// 64-bit products and sums wrap like the machine's (no undefined overflow
// for absurd row values).
int64_t MulWrap(int64_t a, int64_t b) {
    // Unsigned multiplication wraps modulo 2^64, and the conversion back to int64_t is modular, so
    // an overflowing product yields a wrapped value instead of undefined behaviour.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t AddWrap(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// A float cut toward zero into the int range; sets *saturated beyond it.
int CutToInt(float value, bool* saturated = nullptr) {
    if (saturated != nullptr) *saturated = false;
    // The negated test also sends NaN and +infinity to INT_MAX. For example, a zero divisor in
    // CapacityRecordingDays gives infinity, which reports saturation here.
    if (!(value < 2147483648.0f)) {
        if (saturated != nullptr) *saturated = true;
        return INT_MAX;
    }
    if (value < -2147483648.0f) {
        if (saturated != nullptr) *saturated = true;
        return INT_MIN;
    }
    return static_cast<int>(value);
}

// Hours a day times 3600 as the 32-bit product it always was.
int64_t HourSeconds(int hoursPerDay) {
    // 24 hours gives 86400. The product is taken in 32 bits and read back as int32_t, so a huge
    // hour count wraps before it widens to 64 bits.
    return static_cast<int32_t>(static_cast<uint32_t>(hoursPerDay) * 3600u);
}

}  // namespace

int CapacityRecordingDays(int diskGB, int hoursPerDay, const std::vector<CapacityRowValues>& rows,
                          bool* saturated) {
    if (saturated != nullptr) *saturated = false;
    int64_t sum = 0;
    // The sum is of channels times per-channel Kb/s, the total recording rate. For example, rows
    // {4, 2048} and {2, 1024} sum to 10240.
    for (const CapacityRowValues& r : rows) sum = AddWrap(sum, MulWrap(r.channels, r.bitRate));
    // The zero test is done on the wrapped sum, so rows whose products cancel out also give 0
    // days.
    if (diskGB == 0 || hoursPerDay == 0 || sum == 0) return 0;
    // 1024-based gigabytes from 1000-based ones, then to kilobits.
    const float kilobits = static_cast<float>(diskGB) * 0.9313225746f * 8388608.0f;
    const float perDay =
        static_cast<float>(static_cast<double>(MulWrap(HourSeconds(hoursPerDay), sum)));
    // Worked example: 1000 GB, 24 h, sum 8192. Each day uses 86400 * 8192 = 707788800 kilobits;
    // 7.8125e9 / 707788800 = 11.04, which is cut to 11 days.
    return CutToInt(kilobits / perDay, saturated);
}

int CapacityDiskSpaceGB(int days, int hoursPerDay, const std::vector<CapacityRowValues>& rows,
                        bool* saturated) {
    if (saturated != nullptr) *saturated = false;
    float total = 0.0f;
    for (const CapacityRowValues& r : rows) {
        const int64_t perSecond = MulWrap(r.channels, r.bitRate);
        // A zero input skips every row and leaves total at 0, so the result is 0. A row whose
        // product is zero adds nothing.
        if (days == 0 || hoursPerDay == 0 || perSecond == 0) continue;
        const float perDay =
            static_cast<float>(static_cast<double>(MulWrap(HourSeconds(hoursPerDay), perSecond)));
        // 1.1920929e-07 is 1/8388608 and 1.0737418 is about 1/0.9313225746, so this reverses the
        // conversion in CapacityRecordingDays. Each row is added in single precision in order.
        total += perDay * static_cast<float>(days) * 1.1920929e-07f * 1.0737418f;
    }
    // Adding 1 and cutting rounds a fraction up and a whole number up by one. Example: 11 days, 24
    // h, 8192 Kb/s gives 996.58, which becomes 997; exactly 5.0 becomes 6.
    if (total > 0.0f) return CutToInt((total * 10.0f + 10.0f) / 10.0f, saturated);
    // Negative totals, possible only with wrapped or negative row values, are pushed one further
    // from zero in the same way.
    if (total < 0.0f) return CutToInt((total * 10.0f - 10.0f) / 10.0f, saturated);
    return 0;
}

int CapacityBandwidthMbps(const std::vector<CapacityRowValues>& rows) {
    float total = 0.0f;
    for (const CapacityRowValues& r : rows) {
        // Each row is truncated to whole Mb/s before summing: {1, 1500} contributes 1 and {4,
        // 2048} contributes 8. On negative products the shift rounds toward negative infinity.
        total += static_cast<float>(MulWrap(r.channels, r.bitRate) >> 10);
    }
    // Adding 0.5 before the cut rounds to nearest: a total of 8 stays 8, and 8.5 would become 9.
    if (total > 0.0f) return CutToInt((total * 10.0f + 5.0f) / 10.0f);
    if (total < 0.0f) return CutToInt((total * 10.0f - 5.0f) / 10.0f);
    return 0;
}

int CapacityChannelTotal(const std::vector<CapacityRowValues>& rows) {
    int64_t sum = 0;
    // Summed in 64 bits, so the int32 channel counts cannot overflow before the clamp below.
    // Unlike the days and disk results, no saturation flag is reported.
    for (const CapacityRowValues& r : rows) sum += r.channels;
    if (sum > INT_MAX) return INT_MAX;
    if (sum < INT_MIN) return INT_MIN;
    return static_cast<int>(sum);
}

int64_t CapacityTotalBitRate(const std::vector<CapacityRowValues>& rows) {
    int64_t sum = 0;
    // Only the per-channel bit rates are added; the sum wraps on overflow instead of clamping.
    for (const CapacityRowValues& r : rows) sum = AddWrap(sum, r.bitRate);
    return sum;
}

bool FillBitRateTable(bool pal, int row, uint16_t (*out)[NTSC_FRAME_COUNT]) {
    if (row < 0 || row >= BITRATE_TABLE_ROWS) return false;
    // Both standards write into rows of NTSC_FRAME_COUNT entries; for PAL only the first 25
    // columns are written.
    const int count = pal ? PAL_FRAME_COUNT : NTSC_FRAME_COUNT;
    const BitRateSpan* spans = pal ? g_bitRatePal[row] : g_bitRateNtsc[row];
    for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
        const int low = spans[q].low;
        const int high = spans[q].high;
        for (int f = 1; f <= count; ++f) {
            // The product (f - 1) * (high - low) is taken in int, then divided in double, and 0.5
            // is added so the cut rounds. PAL row 0, quality 0 (95..512): f = 1 gives 95, f = 13
            // gives 95 + 208.5 + 0.5 = 304, and f = 25 gives 512.
            const double rate =
                low + static_cast<double>((f - 1) * (high - low)) / (count - 1) + 0.5;
            out[q][f - 1] = static_cast<uint16_t>(static_cast<int>(rate));
        }
    }
    return true;
}

int CodecBitRate(uint16_t tableValue, float factor) {
    const float scaled = static_cast<float>(tableValue) * factor;
    char text[64];
    // The scaled value is printed with six decimals and read back with atoi, so the fraction is
    // cut toward zero: 2047 * 0.5 = 1023.5 becomes 1023.
    std::snprintf(text, sizeof text, "%f", static_cast<double>(scaled));
    return std::atoi(text);  // stops at the decimal point
}

// ---------------------------------------------------------------------------

namespace {

bool ParseIndex(const std::string& text, int& index) {
    // The length check comes before the trim, so an index padded with blanks past 31 bytes is
    // refused.
    if (text.size() > ResolutionList::MAX_INDEX_BYTES) return false;
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    // An empty or all-blank token has no index.
    if (b == std::string::npos) return false;
    long value = 0;
    // Only the blanks at the ends are trimmed; a blank between digits fails the digit test.
    for (size_t i = b; i <= e; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
        // The check runs after each digit, so the value never grows past 32 and cannot overflow.
        // "033" is refused at 33, while "007" gives 7.
        if (value >= BITRATE_TABLE_ROWS) return false;
    }
    index = static_cast<int>(value);
    return true;
}

// Cuts a UTF-8 text to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max) {
    // ZanUtf8Fit supplies the cut length, so a multi-byte character at the limit is dropped whole.
    return text.substr(0, ZanUtf8Fit(text, max));
}

}  // namespace

ResolutionList ParseResolutionList(const std::string& utf8Value) {
    ResolutionList list;
    std::string token;
    int index = -1;
    bool haveIndex = false;
    for (char c : utf8Value) {
        if (c == ',') {
            // A second comma in one entry parses the text after the first comma as an index, e.g.
            // "3,a,b|". "a" fails, so the entry is later refused.
            haveIndex = ParseIndex(token, index);
            token.clear();
        } else if (c == '|') {
            // Example: "3,720P|5,1080P|x,Foo|" yields {3: 720P, 5: 1080P} with 1 refused. emplace
            // leaves an existing index untouched, so a later duplicate is silently dropped, not
            // counted as refused.
            if (haveIndex && !token.empty()) {
                list.names.emplace(index,
                                   Tool::ToWide(CutUtf8(token, ResolutionList::MAX_NAME_BYTES)));
            } else {
                // An empty entry such as the middle of "||" also counts as refused.
                ++list.refused;
            }
            // Every entry names its own index.
            haveIndex = false;
            token.clear();
        } else {
            token += c;
        }
    }
    // A trailing entry without its closing "|" is counted as refused, not kept.
    if (!token.empty() || haveIndex) ++list.refused;
    return list;
}

ResolutionList LoadResolutionList(const std::string& encodeIniPath) {
    // The empty default yields an empty list with nothing refused. The last argument passes
    // MAX_VALUE_CHARS + 1 to the ini reader.
    return ParseResolutionList(CIniFile::GetString("ENCODE", "Resolution", "", encodeIniPath,
                                                   ResolutionList::MAX_VALUE_CHARS + 1));
}

// ---------------------------------------------------------------------------

CCapacityChannelModel::CCapacityChannelModel() = default;

void CCapacityChannelModel::Show(bool modify, const std::string& encodeIniPath) {
    m_bModify = modify;
    // The resolution list is loaded only on the first showing; later showings keep the first list
    // even if encodeIniPath differs.
    if (!m_bInitialised) {
        m_bInitialised = true;
        m_bPal = true;
        FillResolutions(encodeIniPath);
        FillFrameRates();
        FillRateTable();
        FillBitRates();
    }
    // Each showing resets the selected quality to the best level, whatever the group held.
    m_nQuality = IMAGE_QUALITY_BEST;
    if (modify) {
        m_strChannels = Tool::ToWide(std::to_string(m_group.channels));
        // Any standard other than "PAL", including an empty one, switches the dialog to NTSC.
        m_bPal = m_group.standard == "PAL";
        // The order matters: FillBitRates reads the frame rate clamped by FillFrameRates and the
        // table flag set by FillRateTable.
        FillFrameRates();
        FillRateTable();
        FillBitRates();
    } else {
        m_strChannels = u"1";
        // For an add, a stored group with an unknown standard keeps the standard the dialog last
        // used.
        if (m_group.standard == "PAL" || m_group.standard == "NTSC") {
            m_bPal = m_group.standard == "PAL";
            FillFrameRates();
            FillRateTable();
            FillBitRates();
        }
    }
}

void CCapacityChannelModel::ClickStandard(bool pal) {
    m_bPal = pal;
    // Switching from NTSC at 30 fps to PAL clamps the frame rate to 25. Switching back keeps 25.
    FillFrameRates();
    FillRateTable();
    FillBitRates();
}

void CCapacityChannelModel::SelectResolution(int position) {
    // A position outside the list is ignored and changes nothing.
    if (position < 0 || position >= static_cast<int>(m_resolutionIndexes.size())) return;
    m_nResolutionPos = position;
    // A new resolution picks a new table row, so both the table and the bit rates are rebuilt. A
    // frame-rate or codec change only needs FillBitRates.
    FillRateTable();
    FillBitRates();
}

void CCapacityChannelModel::SelectFrameRate(int position) {
    if (position < 0 || position >= FrameCount()) return;
    // Positions are 0-based and frame rates 1-based: position 0 is 1 fps.
    m_nFrameRate = position + 1;
    FillBitRates();
}

void CCapacityChannelModel::SelectCodec(int position) {
    if (position < 0 || position >= CODEC_COUNT) return;
    m_nCodecPos = position;
    FillBitRates();
}

void CCapacityChannelModel::SelectBitRate(int position) {
    if (position < 0 || position >= IMAGE_QUALITY_COUNT) return;
    // The bit rates themselves do not change; ReadGroup takes m_bitRates[m_nQuality].
    m_nQuality = position;
}

bool CCapacityChannelModel::ReadGroup(const std::u16string& channelsText) {
    // CanConfirm guarantees FillBitRates filled all IMAGE_QUALITY_COUNT entries, so
    // m_bitRates[m_nQuality] below is in range.
    if (!CanConfirm() || m_nResolutionPos < 0) return false;
    CapacityChannelGroup group;
    int32_t channels = 0;
    Tool::ParseInt(channelsText, channels, 10);
    group.channels = channels;
    group.standard = m_bPal ? "PAL" : "NTSC";
    group.codec = g_codecs[m_nCodecPos].name;
    group.quality = m_nQuality;
    // The name comes from the map through the index at the selected position.
    group.resolution = Tool::ToUtf8(m_mapResolution[m_resolutionIndexes[m_nResolutionPos]]);
    group.frameRate = m_nFrameRate;
    group.bitRate = m_bitRates[m_nQuality];
    // m_group is replaced only after every field is built, so a false return leaves it as it was.
    m_group = group;
    return true;
}

void CCapacityChannelModel::FillResolutions(const std::string& encodeIniPath) {
    m_mapResolution = LoadResolutionList(encodeIniPath).names;
    m_resolutionIndexes.clear();
    for (const auto& [index, name] : m_mapResolution) m_resolutionIndexes.push_back(index);
    // The map is ordered by index, so the highest index is selected; an empty list leaves position
    // -1.
    m_nResolutionPos = static_cast<int>(m_resolutionIndexes.size()) - 1;
}

void CCapacityChannelModel::FillFrameRates() {
    // A frame rate of 0 or below is replaced by 25, then clamped to the standard's count.
    const int remembered = m_nFrameRate > 0 ? m_nFrameRate : PAL_FRAME_COUNT;
    m_nFrameRate = remembered < FrameCount() ? remembered : FrameCount();
}

void CCapacityChannelModel::FillRateTable() {
    m_bRateTable = false;
    // Without resolutions the flag stays false, so FillBitRates leaves m_bitRates empty and the
    // dialog cannot confirm.
    if (m_resolutionIndexes.empty()) return;
    int row = m_resolutionIndexes.front();
    if (m_nResolutionPos >= 0) row = m_resolutionIndexes[m_nResolutionPos];
    // Only the table of the current standard is refilled; the other keeps whatever it last held.
    m_bRateTable = FillBitRateTable(m_bPal, row, m_bPal ? m_awRatePal : m_awRateNtsc);
}

void CCapacityChannelModel::FillBitRates() {
    // The list is cleared first, so a failed table leaves no stale rates behind.
    m_bitRates.clear();
    if (!m_bRateTable) return;
    const uint16_t(*table)[NTSC_FRAME_COUNT] = m_bPal ? m_awRatePal : m_awRateNtsc;
    const float factor = g_codecs[m_nCodecPos].factor;
    for (int q = 0; q < IMAGE_QUALITY_COUNT; ++q) {
        // Example: PAL, row 0, 25 fps, H.265 gives 256, 384, 512, 768, 1024 and 1280.
        m_bitRates.push_back(CodecBitRate(table[q][m_nFrameRate - 1], factor));
    }
}

// ---------------------------------------------------------------------------

void CCapacityCalculatorModel::Add(const CapacityChannelGroup& group) {
    m_rows.push_back(CapacityRow{group, false});
    // The new row is unticked, so the all-ticked state can no longer hold.
    if (m_bAllChecked) m_bAllChecked = false;
    Recalculate();
}

bool CCapacityCalculatorModel::Modify(const CapacityChannelGroup& group) {
    if (!AnyTicked()) return false;
    for (CapacityRow& row : m_rows) {
        // Every ticked row receives the same group; ticks and order are kept.
        if (row.ticked) row.group = group;
    }
    Recalculate();
    return true;
}

bool CCapacityCalculatorModel::Delete() {
    if (!AnyTicked()) return false;
    if (m_bAllChecked) {
        // While the header ticked everything, every row is removed without testing each tick.
        m_rows.clear();
    } else {
        std::erase_if(m_rows, [](const CapacityRow& r) { return r.ticked; });
    }
    // No ticked row remains, so the all-ticked state is cleared in both branches.
    m_bAllChecked = false;
    Recalculate();
    return true;
}

bool CCapacityCalculatorModel::AnyTicked() const {
    for (const CapacityRow& row : m_rows) {
        if (row.ticked) return true;
    }
    return false;
}

void CCapacityCalculatorModel::HeaderClick() {
    // Without rows the header does nothing, so the all-ticked state cannot be set on an empty
    // list.
    if (m_rows.empty()) return;
    m_bAllChecked = !m_bAllChecked;
    for (CapacityRow& row : m_rows) row.ticked = m_bAllChecked;
    Recalculate();
}

void CCapacityCalculatorModel::SetTicked(size_t row, bool ticked) {
    // An out-of-range row is ignored without recalculating.
    if (row >= m_rows.size()) return;
    m_rows[row].ticked = ticked;
    // Unticking one row ends the all-ticked state. Otherwise every row is checked again, so
    // ticking the last unticked row sets it. Ticking while all are already ticked leaves it set.
    if (m_bAllChecked && !ticked) {
        m_bAllChecked = false;
    } else if (!m_bAllChecked) {
        bool all = true;
        for (const CapacityRow& r : m_rows) all = all && r.ticked;
        m_bAllChecked = all;
    }
    Recalculate();
}

void CCapacityCalculatorModel::SetGivenDisk(int diskGB, int hoursPerDay) {
    m_nGivenDisk = diskGB;
    m_nGivenDiskHours = hoursPerDay;
    // Only the days result depends on the disk inputs, so only it is recomputed; the same holds
    // for SetGivenTime and the disk result.
    CalcDays();
}

void CCapacityCalculatorModel::SetGivenTime(int days, int hoursPerDay) {
    m_nGivenDays = days;
    m_nGivenDaysHours = hoursPerDay;
    CalcDisk();
}

void CCapacityCalculatorModel::Recalculate() {
    // Both results are recomputed from their own stored input pairs, then the three totals are
    // taken from the same ticked rows.
    CalcDays();
    CalcDisk();
    const std::vector<CapacityRowValues> ticked = TickedValues();
    m_nBandwidth = CapacityBandwidthMbps(ticked);
    m_nChannels = CapacityChannelTotal(ticked);
    m_nTotalBitRate = CapacityTotalBitRate(ticked);
}

std::vector<CapacityRowValues> CCapacityCalculatorModel::TickedValues() const {
    std::vector<CapacityRowValues> values;
    for (const CapacityRow& row : m_rows) {
        if (row.ticked) values.push_back({row.group.channels, row.group.bitRate});
    }
    return values;
}

void CCapacityCalculatorModel::CalcDays() {
    m_nDays =
        CapacityRecordingDays(m_nGivenDisk, m_nGivenDiskHours, TickedValues(), &m_bDaysSaturated);
}

void CCapacityCalculatorModel::CalcDisk() {
    m_nDiskGB =
        CapacityDiskSpaceGB(m_nGivenDays, m_nGivenDaysHours, TickedValues(), &m_bDiskSaturated);
}

namespace {
std::u16string Wide(const std::string& s) {
    return Tool::ToWide(s);
}

// A result's figure; a saturated one says that the true figure lies beyond
// it.
std::u16string Figure(int value, bool saturated) {
    std::u16string text;
    // A saturated INT_MIN reads "<-2147483648", and a saturated INT_MAX reads ">2147483647".
    if (saturated) text = value < 0 ? u"<" : u">";
    return text + Wide(std::to_string(value));
}
}  // namespace

std::u16string CCapacityCalculatorModel::DaysText() const {
    return Figure(m_nDays, m_bDaysSaturated) + u" " +
           CLanguage::GetText(m_nDays == 1 && !m_bDaysSaturated ? "tx.Day" : "tx.Days");
}

std::u16string CCapacityCalculatorModel::DiskText() const {
    return Figure(m_nDiskGB, m_bDiskSaturated) + u" " + CLanguage::GetText("tx.Unit_GB");
}

std::u16string CCapacityCalculatorModel::BandwidthText() const {
    // Bandwidth, channels and the total bit rate carry no saturation mark.
    return Wide(std::to_string(m_nBandwidth)) + u" " + CLanguage::GetText("tx.Unit_Mbps");
}

std::u16string CCapacityCalculatorModel::ChannelsText() const {
    return Wide(std::to_string(m_nChannels));
}

std::u16string CCapacityCalculatorModel::TotalBitRateText() const {
    return Wide(std::to_string(m_nTotalBitRate)) + u" " + CLanguage::GetText("tx.Unit_Kbps");
}

// ---------------------------------------------------------------------------

CapacityLayout LayoutCapacityPage(int width, int height, int fieldW) {
    CapacityLayout l{};
    // The boxes are wide enough for the longer translations of their labels
    // and for their edits.
    const int boxW = CAPACITY_BOX_W + std::max(0, fieldW - CAPACITY_FIELD_W);
    const int boxX = width - boxW - 20;
    // The right panel extends 10 beyond each side of the boxes: x 800, w 390, ending 10 before the
    // right edge.
    l.rightPanel = {boxX - 10, 10, boxW + 20, height - 20};
    l.diskBox = {boxX, 58, boxW, 170};
    l.timeBox = {boxX, 248, boxW, 170};
    l.bandwidthBox = {boxX, 438, boxW, 150};
    const int leftRight = boxX - 40;
    l.leftPanel = {10, 10, leftRight - 10, height - 20};
    l.add = {20, 20, 112, 28};
    l.modify = {142, 20, 112, 28};
    l.del = {264, 20, 112, 28};
    const int listBottom = height - 10 - 70;
    // For 1200 x 800 the list spans x 20 to 760 and y 58 to 720; the strip below ends at 780, 20
    // above the bottom.
    l.list = {20, 58, leftRight - 10 - 20, listBottom - 58};
    l.bitRateStrip = {20, listBottom + 10, leftRight - 10 - 20, 50};
    return l;
}

CapacityResultLine PlaceCapacityResult(const CapacityRect& box, int top, int resultW) {
    const int right = box.x + box.w - 10;
    const int labelX = box.x + CAPACITY_LABEL_X;
    // The result width is at least CAPACITY_RESULT_W and at most the room from the label to the
    // inner margin. For box x 810, w 370, resultW 100 gives width 125 at x 1045 with a 210-wide
    // label.
    const int width = std::min(std::max(resultW, CAPACITY_RESULT_W), right - labelX);
    // A wider result moves left: resultW 200 puts it at 970, leaving the label 135. resultW 400
    // caps at 340 wide at 830, and the label's width clamps to 0.
    const int resultX = std::min(box.x + CAPACITY_FIELD_X, right - width);
    const int labelW = std::clamp(resultX - 5 - labelX, 0, CAPACITY_LABEL_W);
    return {{labelX, top + 4, labelW, 20}, {resultX, top, width, 28}};
}

CapacityStripPlaces PlaceBitRateStrip(const CapacityRect& strip, int resultW) {
    CapacityStripPlaces p{};
    p.label = {strip.x + 10, strip.y + 15, 150, 20};
    const int right = strip.x + strip.w - 10;
    // The upper clamp bound is at least 120, so the clamp stays valid for narrow strips. A strip
    // at x 20, w 740 with resultW 100 puts a 120-wide total at x 185.
    const int width = std::clamp(resultW, 120, std::max(120, right - (strip.x + 165)));
    p.total = {strip.x + 165, strip.y + 11, width, 28};
    // The note: two lines of the strip after the total.
    const int noteX = p.total.x + width + 10;
    // The note keeps a width of at least 1 even when the total reaches the strip's end. In the
    // example it starts at 315 and is 435 wide.
    p.note = {noteX, strip.y + 7, std::max(right - noteX, 1), 36};
    return p;
}
