// The recording-capacity calculator without the toolkit: the channel-group
// record, the column, quality, codec and bit-rate tables, the arithmetic of
// the three results, the resolution list of Encode.ini, and the decisions of
// the calculator page and of its channel group dialog. The wx windows
// (dlgcapacitycalculator, dlgcapacitychannelinfo) only show what these
// models hold.
//
// The arithmetic is single precision in a fixed order so that the results
// match what installers already know from the recorders' own calculators;
// this file is built without fast-math and without contraction.
//
// Threads: no shared state; the models belong to the user-interface thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One group of cameras; also what WM_CHANNEL_ADD and WM_CHANNEL_MODIFY point
// to while they are sent.
struct CapacityChannelGroup {
    int channels = 0;        // 1 to 1024
    int quality = 0;         // 0 (lowest) to 5 (best)
    std::string standard;    // "PAL" or "NTSC"
    std::string codec;       // UTF-8
    std::string resolution;  // UTF-8, as listed in Encode.ini
    int frameRate = 0;       // frames per second
    int bitRate = 0;         // Kb/s per channel
};

struct CapacityColumn {
    int index;
    const char* key;
    int width;
};
constexpr int CAPACITY_COLUMN_COUNT = 8;
extern const CapacityColumn g_capacityColumns[CAPACITY_COLUMN_COUNT];

struct ImageQualityEntry {
    int value;
    const char* key;
};
constexpr int IMAGE_QUALITY_COUNT = 6;
constexpr int IMAGE_QUALITY_BEST = 5;
extern const ImageQualityEntry g_imageQualities[IMAGE_QUALITY_COUNT];
// The translation key of a quality value; the best level's key outside 0..5.
const char* ImageQualityKey(int value);

struct CodecEntry {
    const char* name;
    float factor;
};
constexpr int CODEC_COUNT = 4;
extern const CodecEntry g_codecs[CODEC_COUNT];

// ---------------------------------------------------------------------------
// Arithmetic over the ticked rows.

struct CapacityRowValues {
    int32_t channels;
    int64_t bitRate;  // Kb/s per channel
};

// Days a disk of diskGB holds at hoursPerDay of recording a day; 0 when an
// input or the rows' sum is 0. A result beyond the int range saturates at
// its limit and sets *saturated.
int CapacityRecordingDays(int diskGB, int hoursPerDay, const std::vector<CapacityRowValues>& rows,
                          bool* saturated = nullptr);
// Gigabytes (rounded up, a whole number gains 1) that days of hoursPerDay
// recording need; saturates at the int range and sets *saturated then.
int CapacityDiskSpaceGB(int days, int hoursPerDay, const std::vector<CapacityRowValues>& rows,
                        bool* saturated = nullptr);
// Network bandwidth in Mbps: each row's Kb/s divided by 1024 and cut, summed,
// rounded to nearest.
int CapacityBandwidthMbps(const std::vector<CapacityRowValues>& rows);
int CapacityChannelTotal(const std::vector<CapacityRowValues>& rows);
// Sum of the per-channel bit rates (not multiplied by the channel count).
int64_t CapacityTotalBitRate(const std::vector<CapacityRowValues>& rows);

// ---------------------------------------------------------------------------
// Bit-rate tables.

constexpr int BITRATE_TABLE_ROWS = 33;
constexpr int PAL_FRAME_COUNT = 25;
constexpr int NTSC_FRAME_COUNT = 30;

// The bit rate in Kb/s at 1 frame per second (low) and at the full rate (high).
struct BitRateSpan {
    uint16_t low;
    uint16_t high;
};
extern const BitRateSpan g_bitRatePal[BITRATE_TABLE_ROWS][IMAGE_QUALITY_COUNT];
extern const BitRateSpan g_bitRateNtsc[BITRATE_TABLE_ROWS][IMAGE_QUALITY_COUNT];

// Fills out[q][f - 1] for frame rates 1..frameCount (25 for PAL, 30 for
// NTSC) by straight-line interpolation between the row's two values.
// False (out untouched) when row is outside the table.
bool FillBitRateTable(bool pal, int row, uint16_t (*out)[NTSC_FRAME_COUNT]);
// A table value scaled by a codec factor, cut to an integer.
int CodecBitRate(uint16_t tableValue, float factor);

// ---------------------------------------------------------------------------
// The resolution list of Encode.ini (section "ENCODE", key "Resolution"):
// entries "index,name|". Entries whose index is no decimal number within the
// table, whose name is empty, or that lack their closing "|" are left out;
// the first name of an index wins; names are cut to MAX_NAME_BYTES bytes at
// a character boundary.
struct ResolutionList {
    std::map<int, std::u16string> names;
    int refused = 0;  // entries left out
    static constexpr size_t MAX_NAME_BYTES = 31;
    static constexpr size_t MAX_INDEX_BYTES = 31;
    static constexpr size_t MAX_VALUE_CHARS = 262143;
};
ResolutionList ParseResolutionList(const std::string& utf8Value);
// Reads and parses the key of the file; an empty list when it is missing.
ResolutionList LoadResolutionList(const std::string& encodeIniPath);

// ---------------------------------------------------------------------------
// The channel group dialog's state: what its lists hold and select.

class CCapacityChannelModel {
public:
    CCapacityChannelModel();

    // Every time the dialog becomes visible; the resolution list is read from
    // encodeIniPath at the first showing only.
    void Show(bool modify, const std::string& encodeIniPath);

    void ClickStandard(bool pal);
    void SelectResolution(int position);
    void SelectFrameRate(int position);
    void SelectCodec(int position);
    // Picking a bit rate picks its quality.
    void SelectBitRate(int position);

    // Reads the group into m_group from the current selections and the
    // channel edit's text; false (m_group unchanged) when there is no
    // bit rate to confirm (no usable resolution).
    bool ReadGroup(const std::u16string& channelsText);

    bool CanConfirm() const { return !m_bitRates.empty(); }

    // What the lists show.
    bool IsPal() const { return m_bPal; }
    int FrameCount() const { return m_bPal ? PAL_FRAME_COUNT : NTSC_FRAME_COUNT; }
    int FrameRate() const { return m_nFrameRate; }  // 1..FrameCount()
    int CodecPosition() const { return m_nCodecPos; }
    const std::vector<int>& ResolutionIndexes() const { return m_resolutionIndexes; }
    int ResolutionPosition() const { return m_nResolutionPos; }  // -1: none
    const std::vector<int>& BitRates() const { return m_bitRates; }
    int Quality() const { return m_nQuality; }  // also the bit rate's position
    const std::u16string& ChannelsText() const { return m_strChannels; }

    bool m_bModify = false;
    bool m_bInitialised = false;
    CapacityChannelGroup m_group;
    std::map<int, std::u16string> m_mapResolution;
    uint16_t m_awRatePal[IMAGE_QUALITY_COUNT][NTSC_FRAME_COUNT] = {};
    uint16_t m_awRateNtsc[IMAGE_QUALITY_COUNT][NTSC_FRAME_COUNT] = {};

private:
    void FillResolutions(const std::string& encodeIniPath);
    void FillFrameRates();
    void FillRateTable();
    void FillBitRates();

    bool m_bPal = true;
    std::vector<int> m_resolutionIndexes;
    int m_nResolutionPos = -1;
    int m_nFrameRate = PAL_FRAME_COUNT;
    int m_nCodecPos = 0;
    int m_nQuality = IMAGE_QUALITY_BEST;
    bool m_bRateTable = false;  // the ticked standard's table holds a row
    std::vector<int> m_bitRates;
    std::u16string m_strChannels = u"1";
};

// ---------------------------------------------------------------------------
// The calculator page's state: its rows, ticks, inputs and last results.

struct CapacityRow {
    CapacityChannelGroup group;
    bool ticked = false;
};

class CCapacityCalculatorModel {
public:
    // Appends an unticked row; recalculates.
    void Add(const CapacityChannelGroup& group);
    // Writes the group into every ticked row (each keeps its place and tick);
    // false when no row is ticked.
    bool Modify(const CapacityChannelGroup& group);
    // Removes the ticked rows (every row while all are ticked through the
    // header); false when no row is ticked.
    bool Delete();
    bool AnyTicked() const;

    // The column-0 header: toggles the all-ticked state and ticks or clears
    // every row (nothing without rows).
    void HeaderClick();
    void SetTicked(size_t row, bool ticked);

    // The number edits, already clamped.
    void SetGivenDisk(int diskGB, int hoursPerDay);
    void SetGivenTime(int days, int hoursPerDay);

    void Recalculate();

    const std::vector<CapacityRow>& Rows() const { return m_rows; }
    bool AllChecked() const { return m_bAllChecked; }

    // The results' texts with their units in the language in use ("1 Day",
    // "12 Days", "3050 GB"); a result beyond the figure's range is marked
    // (">2147483647 GB").
    std::u16string DaysText() const;
    std::u16string DiskText() const;
    std::u16string BandwidthText() const;
    std::u16string ChannelsText() const;
    std::u16string TotalBitRateText() const;

    int m_nDays = 0;
    bool m_bDaysSaturated = false;
    int m_nDiskGB = 0;
    bool m_bDiskSaturated = false;
    int m_nBandwidth = 0;
    int m_nChannels = 0;
    int64_t m_nTotalBitRate = 0;

    // The edit ranges.
    static constexpr int MAX_DISK_GB = 999999999;
    static constexpr int MAX_HOURS = 24;
    static constexpr int MAX_DAYS = 366;

private:
    std::vector<CapacityRowValues> TickedValues() const;
    void CalcDays();
    void CalcDisk();

    std::vector<CapacityRow> m_rows;
    bool m_bAllChecked = false;
    int m_nGivenDisk = 0, m_nGivenDiskHours = 0;
    int m_nGivenDays = 0, m_nGivenDaysHours = 0;
};

// ---------------------------------------------------------------------------
// The width of the calculator's boxes on the right, with number edits of
// CAPACITY_FIELD_W.
constexpr int CAPACITY_BOX_W = 370;
constexpr int CAPACITY_FIELD_W = 60;

// Page layout for a client area of width x height.

struct CapacityRect {
    int x, y, w, h;
    bool operator==(const CapacityRect&) const = default;
};

struct CapacityLayout {
    CapacityRect rightPanel, leftPanel;
    CapacityRect diskBox, timeBox, bandwidthBox;
    CapacityRect add, modify, del, list, bitRateStrip;
};
// Number edits wider than CAPACITY_FIELD_W (fieldW, as wide as their
// largest values need) widen the boxes by as much, so the labels keep
// their room; the list gives it up.
CapacityLayout LayoutCapacityPage(int width, int height, int fieldW = CAPACITY_FIELD_W);

// Inside a box: labels at +20, CAPACITY_LABEL_W wide, the fields and results
// at +CAPACITY_FIELD_X; a result is at least CAPACITY_RESULT_W wide.
constexpr int CAPACITY_LABEL_X = 20, CAPACITY_LABEL_W = 210, CAPACITY_FIELD_X = 235;
constexpr int CAPACITY_RESULT_W = 125;

// A result line of a box at row top (the label 4 pixels lower, 20 high;
// the result 28 high): a result of resultW pixels that is wider than its
// field grows to the left up to the box's inner margin of 10 on the right
// and takes the room from its label, down to nothing.
struct CapacityResultLine {
    CapacityRect label, result;
};
CapacityResultLine PlaceCapacityResult(const CapacityRect& box, int top, int resultW);

// The bit-rate strip: its label (150 wide), the total (at least 120 wide,
// wider for resultW) and the note after it to the strip's end.
struct CapacityStripPlaces {
    CapacityRect label, total, note;
};
CapacityStripPlaces PlaceBitRateStrip(const CapacityRect& strip, int resultW);
