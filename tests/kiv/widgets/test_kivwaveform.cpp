// The waveform on a real screen, ticked by hand: the window of samples,
// the top value doubling and halving, bad arguments, the waves read back
// from the display, and Stop from a button handler while the value handler
// sets a label's text under the real tick.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kiv.h"
#include "kivbutton.h"
#include "kivdc.h"
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "kivtimeitem.h"
#include "kivwaveform.h"
#include "textink.h"

namespace {

constexpr unsigned BACKGROUND = 0xFF422929, GREEN = 0xFF00FF00;

// Hands out the values of a script (the last one again once it runs out)
// and writes down every new top value.
class Feeder : public IKivControl {
public:
    Feeder() : IKivControl("feeder", 2) {}
    void Wire(IKivWaveForm* w) {
        w->SetOwner(this);
        w->RegisterCallback(static_cast<KivEventHandler>(&Feeder::OnInfo),
                            static_cast<KivEventHandler>(&Feeder::OnMax));
    }
    int OnInfo(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        int64_t v = m_script.empty() ? static_cast<int64_t>(m_nAsked) + info->wave * 1000
                                     : m_script[std::min(m_nAsked, m_script.size() - 1)];
        if (info->wave == m_nFlatWave) v = 50;
        if (info->wave == 0) ++m_nAsked;
        info->value = v;
        info->text = std::to_string(v) + m_unit;
        if (m_pLabel) m_pLabel->SetText(info->text.c_str(), true);
        return 0;
    }
    int OnMax(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        m_tops.push_back(info->value);
        info->text = std::to_string(info->value) + m_topUnit;
        return 0;
    }
    // A button's handler: starts the waveform (its tick asks for the screen
    // under the render lock).
    int OnStart(IKivControl*, void*) { return m_pWave->Start(20, 100, "100"); }
    // The button's handler: stops the waveform and times it.
    int OnStop(IKivControl*, void*) {
        auto t0 = std::chrono::steady_clock::now();
        m_pWave->Stop();
        m_stopMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        return 0;
    }

    std::vector<int64_t> m_script;
    std::vector<int64_t> m_tops;
    std::vector<double> m_stopMs;
    size_t m_nAsked = 0;
    int m_nFlatWave = -1;
    std::string m_unit = " kB/s";  // after each sample's value
    std::string m_topUnit;         // after the top's
    IKivStatic* m_pLabel = nullptr;
    IKivWaveForm* m_pWave = nullptr;
};

// A page with its controls, kept by the test itself: the library is shut
// down under them.
class KivShutdownTest : public KivDisplayTest {
protected:
    void TearDown() override {
        KivTestShutdown();
        for (IKivItem* item : m_items) item->Release();
        KivDisplayTest::TearDown();
    }
    template <class T>
    T* Keep(T* item) {
        m_items.push_back(item);
        return item;
    }
    std::vector<IKivItem*> m_items;
};

class KivWaveFormTest : public KivPageTest {
protected:
    KivWaveFormTest() : KivPageTest("wave", 1200, 700) {}
    void TearDown() override {
        DeletePage();
        IZanTimer::SetManualMode(false);
        KivPageTest::TearDown();
    }
    Feeder m_feeder;
};

}  // namespace

// Start(1000, 100) with a window of two samples: the top doubles past a
// sample above it (one call), halves once the largest sample in the window
// allows, and never goes below the start value.
TEST_F(KivWaveFormTest, TopDoublesAndHalvesButNeverBelowTheStart) {
    IZanTimer::SetManualMode(true);
    auto* w = Make(new IKivWaveForm(1, 4, 1, 1), {0, 0, 400, 200});
    m_feeder.Wire(w);
    struct Step {
        int64_t value, top;
        size_t calls;
    } steps[] = {{50, 100, 0}, {350, 400, 1}, {150, 400, 1}, {150, 200, 2},
                 {90, 200, 2}, {90, 100, 3},  {10, 100, 3},  {0, 100, 3}};
    for (const Step& s : steps) m_feeder.m_script.push_back(s.value);
    ASSERT_EQ(0, w->Start(1000, 100, "100"));
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("tick " + std::to_string(i + 1));
        KivTestAdvance(1000, 1000);
        EXPECT_EQ(steps[i].top, w->GetMaxValue());
        EXPECT_EQ(steps[i].calls, m_feeder.m_tops.size());
        EXPECT_EQ(std::min<int>(static_cast<int>(i) + 1, 2), w->GetSampleCount(0));
    }
    EXPECT_EQ((std::vector<int64_t>{400, 200, 100}), m_feeder.m_tops);
    // The samples' positions follow the top: 0 sits on the bottom edge.
    tag_waveforminfo newest;
    ASSERT_TRUE(w->GetNewestSample(0, newest));
    EXPECT_EQ(200, newest.y);
    EXPECT_EQ("0 kB/s", newest.text);

    // Reset restarts from the start value with an empty window.
    m_feeder.m_script = {300};
    m_feeder.m_nAsked = 0;
    ASSERT_EQ(0, w->Reset());
    EXPECT_EQ(0, w->GetSampleCount(0));
    KivTestAdvance(1000, 1000);
    EXPECT_EQ(400, w->GetMaxValue());
    w->Stop();
    EXPECT_EQ(0, w->GetSampleCount(0));
}

// 10 columns of 6 samples keep the 61 newest samples of each wave, drawn
// right-aligned: the flat wave is read back along its row.
TEST_F(KivWaveFormTest, WindowKeepsColumnsTimesSamplesPlusOne) {
    IZanTimer::SetManualMode(true);
    auto* w = Make(new IKivWaveForm(2, 4, 10, 6), {0, 0, 1000, 300});
    m_feeder.Wire(w);
    m_feeder.m_nFlatWave = 1;
    w->SetText("Rates");
    w->SetWaveTip(0, nullptr, "rising");
    w->SetWaveTip(1, nullptr, "flat");
    ASSERT_EQ(0, w->Start(10, 100, "100"));
    KivTestAdvance(700, 10);
    EXPECT_EQ(61, w->GetSampleCount(0));
    EXPECT_EQ(61, w->GetSampleCount(1));
    tag_waveforminfo newest;
    ASSERT_TRUE(w->GetNewestSample(0, newest));
    EXPECT_EQ(69, newest.value) << "70 asked, the newest kept";
    EXPECT_EQ(100, w->GetMaxValue());

    tag_KivRect v;
    w->GetViewRect(v);
    // ((1000 / 2) * 2 - 1000 / 4 - 2) / 60 = 12 pixels a sample.
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return w->GetSampleWidth() == 12; }));
    for (int x : {3, 100, 300, 60 * 12 - 3}) {
        SCOPED_TRACE(x);
        EXPECT_TRUE(m_shot.WaitPixel(v.x + x, v.y + 150, GREEN))
            << std::hex << m_shot.Pixel(v.x + x, v.y + 150);
    }
    EXPECT_EQ(BACKGROUND, m_shot.Pixel(v.x + 3 * 12, v.y + 150 + 30));
    m_shot.Save("waveform-tier1", v.x, v.y, v.w, v.h);
}

// Refused: a top of 0 or less, a period of 0, Reset before Start, Start
// without waves. Sizes of 0 become 1 (a window of two samples); doubling
// stops at the largest top instead of wrapping; a sample's text longer
// than the 35 bytes it was once kept in is kept whole.
TEST_F(KivWaveFormTest, RefusesBadArgumentsAndSaturates) {
    IZanTimer::SetManualMode(true);
    auto* none = Make(new IKivWaveForm(0, 4, 10, 6), {0, 0, 300, 100});
    EXPECT_EQ(ZAN_ERR_STATE, none->Start(10, 100, "100"));
    auto* w = Make(new IKivWaveForm(1, 0, 0, -2), {0, 120, 300, 100});
    m_feeder.Wire(w);
    EXPECT_EQ(ZAN_ERR_STATE, w->Reset());
    EXPECT_EQ(ZAN_ERR_ARG, w->Start(10, 0, "0"));
    EXPECT_EQ(ZAN_ERR_ARG, w->Start(10, -5, "-5"));
    EXPECT_EQ(ZAN_ERR_ARG, w->Start(0, 100, "100"));
    KivTestAdvance(50, 10);
    EXPECT_EQ(0, w->GetSampleCount(0)) << "nothing ticks after a refused Start";

    constexpr int64_t BIG = std::numeric_limits<int64_t>::max();
    m_feeder.m_script = {BIG};
    // "kilobytes per second" in Thai: 52 bytes after the value's 19.
    m_feeder.m_unit =
        " \u0E01\u0E34\u0E42\u0E25\u0E44\u0E1A\u0E15\u0E4C\u0E15\u0E48\u0E2D"
        "\u0E27\u0E34\u0E19\u0E32\u0E17\u0E35";
    ASSERT_EQ(0, w->Start(10, (BIG >> 1) + 1, "half"));
    KivTestAdvance(50, 10);
    EXPECT_EQ(BIG, w->GetMaxValue());
    EXPECT_EQ(2, w->GetSampleCount(0));
    tag_waveforminfo newest;
    ASSERT_TRUE(w->GetNewestSample(0, newest));
    EXPECT_EQ(std::to_string(BIG) + m_feeder.m_unit, newest.text);
    EXPECT_EQ(0, newest.y);
}

// A window of samples (columns x samples per column) beyond 65536 is
// refused by Create and by Start, before anything multiplies it in 32 bits;
// the largest window allowed ticks and draws.
TEST_F(KivWaveFormTest, RefusesAWindowTooLargeAndDrawsTheLargestAllowed) {
    IZanTimer::SetManualMode(true);
    struct Case {
        int columns, samples;
        bool fits;
    } cases[] = {
        {65536, 65536, false}, {46341, 46341, false}, {65537, 1, false},
        {256, 257, false},     {256, 256, true},      {1, 65536, true},
    };
    int y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.samples));
        auto* w = new IKivWaveForm(1, 4, c.columns, c.samples);
        m_feeder.Wire(w);
        tag_KivRect r{INSET, INSET + y, 600, 100};
        EXPECT_EQ(c.fits ? ZAN_OK : ZAN_ERR_ARG, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        EXPECT_EQ(c.fits ? ZAN_OK : ZAN_ERR_ARG, w->Start(10, 100, "100"));
        if (!c.fits) {
            w->Release();
            continue;
        }
        m_controls.push_back(w);
        y += 110;
        KivTestAdvance(30, 10);
        EXPECT_EQ(3, w->GetSampleCount(0));
        // Drawn: the frame in the grid colour, no sample wider than nothing.
        tag_KivRect v;
        w->GetViewRect(v);
        EXPECT_TRUE(m_shot.WaitPixel(v.x + v.w - 1, v.y + v.h / 2, 0xFF005298))
            << std::hex << m_shot.Pixel(v.x + v.w - 1, v.y + v.h / 2);
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            KivPumpEvents();
            return w->GetSampleWidth() == 0;
        }));
    }
}

namespace {

class KivWaveFormLegendTest : public KivWaveFormTest, public ::testing::WithParamInterface<bool> {
protected:
    bool Tier0() const override { return GetParam(); }
};

}  // namespace

// The legend at the tier's size and at 32, the size set before or after
// its texts: the caption and both wave names whole (their ink as wide as
// the texts, clear of the right edge), the plot giving way.
TEST_P(KivWaveFormLegendTest, TextsWholeAtALargerSize) {
    constexpr unsigned GRID = 0xFF005298;
    const int tier = static_cast<int>(m_pPage->GetParam()->GetFontSize());
    const char* const texts[] = {"Motion level", "Zone 1", "Zone 2"};
    for (int size : {tier, 32})
        for (bool after : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (after ? ", set after" : ", set before"));
            auto* w = new IKivWaveForm(2, 4, 10, 2);
            tag_KivRect r{INSET, INSET, 620, 200};
            ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
            m_controls.push_back(w);
            if (!after) w->SetFontSize(static_cast<unsigned>(size), false);
            w->SetText(texts[0]);
            w->SetWaveTip(0, nullptr, texts[1]);
            w->SetWaveTip(1, nullptr, texts[2]);
            if (after) w->SetFontSize(static_cast<unsigned>(size), false);
            w->KivDraw();
            tag_KivRect v;
            w->GetViewRect(v);
            const auto look = [&]() -> std::string {
                // Right of the plot and of the "0" beside its foot: the
                // legend's ink, bands of rows, one a text.
                const int x0 = 10 * 2 * w->GetSampleWidth();
                const int from = x0 + 6 + KivTextWidth(size, "0") + 1;
                const int cols = v.w - 1 - from;
                if (x0 <= 0 || cols <= 0) return "no legend column";
                const std::vector<unsigned> px = m_shot.Area(v.x + from, v.y + 1, cols, v.h - 2);
                if (px.size() != static_cast<size_t>(cols) * (v.h - 2)) return "display not read";
                const auto ink = [&](unsigned p) {
                    return p != BACKGROUND && p != GRID && p != 0xFFFFFF00 && p != GREEN;
                };
                std::vector<std::pair<int, int>> bands;  // [first, last] x of each band's ink
                bool in = false;
                for (int j = 0; j < v.h - 2; ++j) {
                    int first = -1, last = -1;
                    for (int i = 0; i < cols; ++i)
                        if (ink(px[static_cast<size_t>(j * cols + i)])) {
                            if (first < 0) first = i;
                            last = i;
                        }
                    if (first < 0) {
                        in = false;
                        continue;
                    }
                    if (!in) bands.push_back({first, last});
                    in = true;
                    bands.back().first = std::min(bands.back().first, first);
                    bands.back().second = std::max(bands.back().second, last);
                }
                if (bands.size() != 3) return std::to_string(bands.size()) + " rows of text";
                for (size_t t = 0; t < 3; ++t) {
                    const int want = KivTextWidth(size, texts[t]);
                    const int got = bands[t].second - bands[t].first + 1;
                    if (got < want - 6 || bands[t].second >= cols - 1)
                        return std::string(texts[t]) + ": " + std::to_string(got) + " of " +
                               std::to_string(want) + " px shown, to x " +
                               std::to_string(from + bands[t].second) + " of " +
                               std::to_string(v.w);
                }
                return {};
            };
            std::string fault;
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
            if (size == 32 && after) {
                const std::string name =
                    std::string("waveform-legend-32-") + (GetParam() ? "tier0" : "tier1");
                EXPECT_TRUE(m_shot.Save(name, v.x, v.y, v.w, v.h));
            }
            w->Delete();
            w->Release();
            m_controls.pop_back();
        }
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivWaveFormLegendTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

namespace {

// The waveform at both tiers in a language read left to right (0) and one
// read right to left (20).
class KivWaveFormScaleTest : public KivWaveFormTest,
                             public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
protected:
    bool Tier0() const override { return std::get<0>(GetParam()); }
    unsigned Language() const override { return std::get<1>(GetParam()); }
};

}  // namespace

// At 48 and 72 the legend's caption, names and values and the scale's top
// value and "0" each keep a band of rows of their own beside the plot (no
// band of ink taller than one of the legend's rows), the "0" last and alone
// at the foot; rows the height cannot hold are left out at the bottom.
TEST_P(KivWaveFormScaleTest, ScaleLabelsAndLegendNeverOverlap) {
    constexpr unsigned GRID = 0xFF005298;
    const bool rtl = Language() == 20;
    const char* const names[] = {rtl ? "\u05D0\u05D6\u05E2\u05E7\u05D4" : "Zone 1",
                                 rtl ? "\u062D\u0631\u0643\u0629" : "Zone 2"};
    const int tierRow = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    IZanTimer::SetManualMode(true);
    for (int size : {48, 72}) {
        SCOPED_TRACE("size " + std::to_string(size));
        auto* w = new IKivWaveForm(2, 4, 10, 2);
        tag_KivRect r{INSET, INSET, 620, 300};
        ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_controls.push_back(w);
        w->SetFontSize(static_cast<unsigned>(size), false);
        w->SetText(rtl ? "\u05E8\u05DE\u05EA \u05EA\u05E0\u05D5\u05E2\u05D4" : "Motion level");
        for (int i = 0; i < 2; ++i) w->SetWaveTip(i, nullptr, names[i]);
        m_feeder.Wire(w);
        m_feeder.m_script = {68};
        m_feeder.m_nAsked = 0;
        ASSERT_EQ(0, w->Start(1000, 100, "100"));
        KivTestAdvance(2000, 1000);
        ASSERT_EQ(2, w->GetSampleCount(1));
        int zeroW = 0, zeroH = 0;
        KivTextSize(size, u"0", zeroW, zeroH);
        const int row = std::max(tierRow, zeroH);  // the legend's row height
        tag_KivRect v;
        w->GetViewRect(v);
        const auto look = [&]() -> std::string {
            const int x0 = 10 * 2 * w->GetSampleWidth();
            const int from = x0 + 2, cols = v.w - 2 - from;
            if (x0 <= 0 || cols <= 0) return "no column beside the plot";
            const std::vector<unsigned> px = m_shot.Area(v.x + from, v.y + 1, cols, v.h - 2);
            if (px.size() != static_cast<size_t>(cols) * (v.h - 2)) return "display not read";
            struct tag_Band {
                int top, bottom, left, right;
            };
            std::vector<tag_Band> bands;
            bool in = false;
            for (int j = 0; j < v.h - 2; ++j) {
                int first = -1, last = -1;
                for (int i = 0; i < cols; ++i) {
                    const unsigned p = px[static_cast<size_t>(j * cols + i)];
                    if (p == BACKGROUND || p == GRID) continue;
                    if (first < 0) first = i;
                    last = i;
                }
                if (first < 0) {
                    in = false;
                    continue;
                }
                if (!in) bands.push_back({j, j, first, last});
                in = true;
                tag_Band& b = bands.back();
                b.bottom = j;
                b.left = std::min(b.left, first);
                b.right = std::max(b.right, last);
            }
            if (bands.size() < 3) return std::to_string(bands.size()) + " bands of text";
            for (const tag_Band& b : bands)
                if (b.bottom - b.top + 1 > row)
                    return "texts run together in rows " + std::to_string(b.top) + ".." +
                           std::to_string(b.bottom) + " (a row is " + std::to_string(row) + ")";
            const tag_Band& foot = bands.back();
            if (foot.right - foot.left + 1 > zeroW + 2)
                return "the foot's ink is " + std::to_string(foot.right - foot.left + 1) +
                       " px wide, the \"0\" " + std::to_string(zeroW);
            return {};
        };
        std::string fault;
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
        EXPECT_TRUE(m_shot.Save("waveform-scale-" + std::to_string(size) + "-" +
                                    (Tier0() ? "tier0" : "tier1") + (rtl ? "-rtl" : "-ltr"),
                                v.x, v.y, v.w, v.h));
        w->Stop();
        w->Delete();
        w->Release();
        m_controls.pop_back();
    }
}

// A top value whose unit is spelt out, wider than the column beside the
// plot at 24 pt (Russian, Thai, Arabic): no line of the plot runs through
// its text (the grid's lines crossed it), which is whole or ends in dots.
TEST_P(KivWaveFormScaleTest, TopValueTextClearOfThePlot) {
    constexpr unsigned GRID = 0xFF005298;
    constexpr int SIZE = 24;
    const struct {
        const char *language, *text;
        bool rtl;
    } tops[] = {
        {"ru", "100 килобайт в секунду (максимум)", false},
        {"th", "100 กิโลไบต์ต่อวินาที (สูงสุด)", false},
        {"ar",
         "100 \u0643\u064A\u0644\u0648\u0628\u0627\u064A\u062A \u0641\u064A "
         "\u0627\u0644\u062B\u0627\u0646\u064A\u0629 (\u0627\u0644\u062D\u062F "
         "\u0627\u0644\u0623\u0642\u0635\u0649)",
         true},
    };
    const int tierRow = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    IZanTimer::SetManualMode(true);
    auto* w = new IKivWaveForm(2, 4, 10, 2);
    tag_KivRect r{INSET, INSET, 620, 300};
    ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    m_controls.push_back(w);
    w->SetFontSize(SIZE, false);
    w->SetText("Rates");
    m_feeder.Wire(w);
    m_feeder.m_script = {68};
    int zeroW = 0, textH = 0;
    KivTextSize(SIZE, u"0", zeroW, textH);
    const int row = std::max(tierRow, textH);
    tag_KivRect v;
    w->GetViewRect(v);
    for (const auto& top : tops) {
        SCOPED_TRACE(top.text);
        m_feeder.m_nAsked = 0;
        ASSERT_EQ(0, w->Start(33, 100, top.text));
        KivTestAdvance(66, 33);
        const int want = KivTextWidth(SIZE, top.text);
        const auto look = [&]() -> std::string {
            // The top value's rows, inside the outline.
            const int cols = v.w - 2;
            const std::vector<unsigned> px = m_shot.Area(v.x + 1, v.y + 5, cols, row);
            if (px.size() != static_cast<size_t>(cols) * row) return "display not read";
            int left = -1, right = -1, first = -1, last = -1;
            for (int j = 0; j < row; ++j)
                for (int i = 0; i < cols; ++i) {
                    const unsigned p = px[static_cast<size_t>(j * cols + i)];
                    if (p == BACKGROUND || p == GRID) continue;
                    left = left < 0 ? i : std::min(left, i);
                    right = std::max(right, i);
                    if (first < 0) first = j;
                    last = j;
                }
            if (left < 0) return "no top value";
            for (int j = first; j <= last; ++j)
                for (int i = left; i <= right; ++i)
                    if (px[static_cast<size_t>(j * cols + i)] == GRID)
                        return "a line of the plot at x " + std::to_string(i + 1) +
                               " inside the top value's text";
            if (right - left + 1 < want - SIZE / 4) {
                // Shortened: the dots on its script's end.
                std::vector<unsigned> text;
                for (unsigned p : px) text.push_back(p == GRID ? BACKGROUND : p);
                if (!KivInkEndsInDots(text, cols, left, right + 1, BACKGROUND, SIZE / 4, top.rtl))
                    return "the top value cut without dots";
            }
            return {};
        };
        std::string fault;
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
        EXPECT_TRUE(m_shot.Save(std::string("waveform-top-") + top.language + "-" +
                                    (Tier0() ? "tier0" : "tier1") +
                                    (Language() == 20 ? "-rtl" : "-ltr"),
                                v.x, v.y, v.w, v.h));
        w->Stop();
    }
}

INSTANTIATE_TEST_SUITE_P(TiersAndDirections, KivWaveFormScaleTest,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(0u, 20u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Tier0" : "Tier1") +
                                    (std::get<1>(info.param) == 20 ? "Rtl" : "Ltr");
                         });

namespace {

// The waveform at both tiers in English (0), Arabic (20) and Hebrew (21),
// each with names in its own script.
class KivWaveFormColumnTest : public KivWaveFormTest,
                              public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
protected:
    bool Tier0() const override { return std::get<0>(GetParam()); }
    unsigned Language() const override { return std::get<1>(GetParam()); }
};

// A band of display rows with ink in the column beside the plot: one text
// of the column, with a wave's marker beside it on a name's row.
struct tag_ColumnBand {
    int top = 0, bottom = 0;
    int inkLeft = INT32_MAX, inkRight = -1;    // the text's ink, control x
    int markLeft = INT32_MAX, markRight = -1;  // the marker's colour, control x
    std::vector<std::pair<int, int>> runs;     // the text's ink: runs of columns, each
    std::vector<int> runHeights;               // with the rows its ink spans
};

// The control from x `from` to its right border, split into bands of rows,
// what lies in `skip` (control coordinates) left out; markers are the
// colours given (the waves' too).
std::vector<tag_ColumnBand> ColumnBands(CKivScreenshot& shot, const tag_KivRect& v, int from,
                                        const tag_KivRect& skip,
                                        std::initializer_list<unsigned> markers) {
    constexpr unsigned GRID = 0xFF005298;
    std::vector<tag_ColumnBand> bands;
    const int cols = v.w - 1 - from, rows = v.h - 2;
    if (cols <= 0) return bands;
    const std::vector<unsigned> px = shot.Area(v.x + from, v.y + 1, cols, rows);
    if (px.size() != static_cast<size_t>(cols) * static_cast<size_t>(rows)) return bands;
    auto at = [&](int i, int j) {
        const int x = from + i, y = j + 1;
        if (x >= skip.x && x < skip.x + skip.w && y >= skip.y && y < skip.y + skip.h)
            return BACKGROUND;
        return px[static_cast<size_t>(j * cols + i)];
    };
    auto isMark = [&](unsigned p) {
        return std::find(markers.begin(), markers.end(), p) != markers.end();
    };
    bool in = false;
    for (int j = 0; j < rows; ++j) {
        bool any = false;
        for (int i = 0; i < cols && !any; ++i) any = at(i, j) != BACKGROUND && at(i, j) != GRID;
        if (!any) {
            in = false;
            continue;
        }
        if (!in) {
            bands.emplace_back();
            bands.back().top = j + 1;
        }
        in = true;
        bands.back().bottom = j + 1;
    }
    for (tag_ColumnBand& b : bands) {
        std::vector<int> lo(static_cast<size_t>(cols), INT32_MAX),
            hi(static_cast<size_t>(cols), -1);
        for (int j = b.top - 1; j < b.bottom; ++j)
            for (int i = 0; i < cols; ++i) {
                const unsigned p = at(i, j);
                if (p == BACKGROUND || p == GRID) continue;
                const int x = from + i;
                if (isMark(p)) {
                    b.markLeft = std::min(b.markLeft, x);
                    b.markRight = std::max(b.markRight, x);
                    continue;
                }
                b.inkLeft = std::min(b.inkLeft, x);
                b.inkRight = std::max(b.inkRight, x);
                lo[static_cast<size_t>(i)] = std::min(lo[static_cast<size_t>(i)], j);
                hi[static_cast<size_t>(i)] = std::max(hi[static_cast<size_t>(i)], j);
            }
        for (int i = 0; i < cols; ++i) {
            if (hi[static_cast<size_t>(i)] < 0) continue;
            const int x = from + i;
            if (b.runs.empty() || b.runs.back().second != x - 1) {
                b.runs.push_back({x, x});
                b.runHeights.push_back(0);
            }
            b.runs.back().second = x;
            // Rows spanned by the run so far.
            int& h = b.runHeights.back();
            const int top = lo[static_cast<size_t>(i)], bottom = hi[static_cast<size_t>(i)];
            h = std::max(h, bottom - top + 1);
        }
    }
    return bands;
}

}  // namespace

// The column beside the plot at 32, 48 and 72 with long and short texts:
// every marker stands at the start of its row's reading side with its
// name beside it, never under it; a newest value, which has no marker, is
// drawn whole in the legend's width; the scale's top value is whole; a text
// wider than the legend at its widest ends in an ellipsis (three dots at
// its end) and no text reaches the column's edge, where it would be cut.
TEST_P(KivWaveFormColumnTest, MarkersBesideTheirTextsAndNoTextCut) {
    const unsigned language = Language();
    const bool rtl = KivLanguageIsRightToLeft();
    struct tag_Texts {
        const char *caption, *longName, *shortName;
        bool rtlScript;
    };
    const tag_Texts english{"Motion level of every camera", "Car park entrance north", "Zone 2",
                            false};
    const tag_Texts arabic{
        "\u0645\u0633\u062A\u0648\u0649 \u0627\u0644\u062D\u0631\u0643\u0629 \u0644\u0643\u0644 "
        "\u0627\u0644\u0643\u0627\u0645\u064A\u0631\u0627\u062A \u0641\u064A "
        "\u0627\u0644\u0645\u0628\u0646\u0649",
        "\u0645\u062F\u062E\u0644 \u0627\u0644\u0645\u0648\u0627\u0642\u0641 "
        "\u0634\u0645\u0627\u0644",
        "\u062D\u0631\u0643\u0629", true};
    const tag_Texts hebrew{
        "\u05E8\u05DE\u05EA \u05EA\u05E0\u05D5\u05E2\u05D4 \u05D1\u05DB\u05DC "
        "\u05D4\u05DE\u05E6\u05DC\u05DE\u05D5\u05EA \u05D1\u05D1\u05E0\u05D9\u05D9\u05DF",
        "\u05DB\u05E0\u05D9\u05E1\u05D4 \u05E6\u05E4\u05D5\u05E0\u05D9\u05EA \u05D7\u05E0\u05D9",
        "\u05D0\u05D6\u05E2\u05E7\u05D4", true};
    const tag_Texts& texts = language == 20 ? arabic : language == 21 ? hebrew : english;
    struct tag_Case {
        int size, w, h;
        bool longTexts;
    } cases[] = {
        {32, 576, 240, false},  // the value row beside a short name
        {32, 576, 300, true},  {48, 620, 460, true},
        {32, 620, 460, true},  {72, 576, 240, false},  // the top value alone beside the plot
    };
    const int tierRow = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    IZanTimer::SetManualMode(true);
    for (const tag_Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " pt, " + std::to_string(c.w) + " x " +
                     std::to_string(c.h) + (c.longTexts ? ", long texts" : ""));
        auto* w = new IKivWaveForm(2, 4, 10, 2);
        tag_KivRect r{INSET, INSET, c.w, c.h};
        ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_controls.push_back(w);
        w->SetFontSize(static_cast<unsigned>(c.size), false);
        const char* caption = c.longTexts ? texts.caption : "Rates";
        const char* names[] = {c.longTexts ? texts.longName : texts.shortName, texts.shortName};
        w->SetText(caption);
        for (int i = 0; i < 2; ++i) w->SetWaveTip(i, nullptr, names[i]);
        m_feeder.Wire(w);
        m_feeder.m_script = {41};
        m_feeder.m_nAsked = 0;
        ASSERT_EQ(0, w->Start(1000, 100, "100 kB/s"));
        KivTestAdvance(2000, 1000);
        ASSERT_EQ(2, w->GetSampleCount(1));
        int zeroW = 0, zeroH = 0;
        KivTextSize(c.size, u"0", zeroW, zeroH);
        const int row = std::max(tierRow, zeroH);
        const int slack = std::max(6, c.size / 6);  // the ink's side bearings
        tag_KivRect v;
        w->GetViewRect(v);
        // A text's ink is whole: as wide as its text less its bearings, or
        // when shortened it ends, on its script's end, in three short runs
        // (the ellipsis' dots).
        const auto whole = [&](const tag_ColumnBand& b, const char* text, int room,
                               bool rtlScript) -> std::string {
            const int want = KivTextWidth(c.size, text);
            if (want <= room) {
                if (b.inkRight - b.inkLeft + 1 < want - slack)
                    return std::string("\"") + text + "\" shows " +
                           std::to_string(b.inkRight - b.inkLeft + 1) + " of " +
                           std::to_string(want) + " px";
                return {};
            }
            if (b.runs.size() < 4) return std::string("\"") + text + "\" shortened to dots only";
            for (size_t k = 0; k < 3; ++k) {
                const size_t i = rtlScript ? k : b.runs.size() - 1 - k;
                if (b.runHeights[i] > row / 5)
                    return std::string("\"") + text + "\" ends in ink " +
                           std::to_string(b.runHeights[i]) + " px tall at x " +
                           std::to_string(b.runs[i].first) + ", not an ellipsis";
            }
            return {};
        };
        const auto look = [&]() -> std::string {
            const int x0 = 10 * 2 * w->GetSampleWidth();
            if (x0 <= 0) return "no plot";
            // The "0" at the foot, beside which the legend may pass, is
            // left out.
            const int zx = rtl ? v.w - 6 - zeroW - 2 : x0 + 4;
            const tag_KivRect zero{zx, v.h - row - 2, zeroW + 4, row + 2};
            const std::vector<tag_ColumnBand> bands =
                ColumnBands(m_shot, v, x0 + 1, zero, {0xFFFFFF00, GREEN});
            if (bands.empty()) return "no text beside the plot";
            // The legend from 31 px right of the plot to 6 px left of the
            // right edge.
            const int left = x0 + 31, right = v.w - 6;
            // The top value: in the column, clear of the plot's lines, whole
            // where the column at its widest holds it, else shortened.
            const std::vector<tag_ColumnBand> all =
                ColumnBands(m_shot, v, 1, zero, {0xFFFFFF00, GREEN});
            if (all.empty()) return "no top value";
            if (all.front().inkLeft <= x0) return "the top value over the plot";
            if (std::string f = whole(all.front(), "100 kB/s", v.w - x0 - 12, false); !f.empty())
                return "top value: " + f;
            // The legend's rows below the top value: the caption, then each
            // wave's name and newest value.
            const int width = right - left, marker = row - 8;
            for (size_t i = 1; i < bands.size(); ++i) {
                const tag_ColumnBand& b = bands[i];
                const size_t item = i - 1;  // 0 the caption, then name, value, ...
                if (b.inkLeft < left) return "ink at x " + std::to_string(b.inkLeft);
                const bool nameRow = item % 2 == 1;
                if (nameRow != (b.markRight >= 0))
                    return "row " + std::to_string(item) + (nameRow ? " has no" : " has a") +
                           " marker";
                std::string f;
                if (item == 0) {
                    f = whole(b, caption, width, c.longTexts && texts.rtlScript);
                } else if (nameRow) {
                    // Side by side, the marker on the reading side's start.
                    const bool beside =
                        rtl ? b.inkRight < b.markLeft - 2 && b.markRight >= right - 2
                            : b.inkLeft > b.markRight + 2 && b.markLeft <= left + 1;
                    if (!beside)
                        return "name " + std::to_string(item / 2) + ": ink " +
                               std::to_string(b.inkLeft) + ".." + std::to_string(b.inkRight) +
                               ", marker " + std::to_string(b.markLeft) + ".." +
                               std::to_string(b.markRight);
                    const char* name = names[item / 2];
                    f = whole(b, name, width - marker - 10, texts.rtlScript);
                } else {
                    f = whole(b, "41 kB/s", width, false);
                }
                if (!f.empty()) return "row " + std::to_string(item) + ": " + f;
            }
            // No text reaches the column's edge, where it would be cut.
            for (const tag_ColumnBand& b : bands)
                if (b.inkRight >= right || b.markRight >= right)
                    return "ink at x " + std::to_string(std::max(b.inkRight, b.markRight)) +
                           ", the edge at " + std::to_string(right);
            return {};
        };
        std::string fault;
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
        EXPECT_TRUE(m_shot.Save("waveform-column-" + std::to_string(c.size) + "-" +
                                    std::to_string(c.h) + (c.longTexts ? "-long-" : "-") +
                                    (Tier0() ? "tier0" : "tier1") + "-lang" +
                                    std::to_string(language),
                                v.x, v.y, v.w, v.h));
        w->Stop();
        w->Delete();
        w->Release();
        m_controls.pop_back();
    }
}

INSTANTIATE_TEST_SUITE_P(TiersAndLanguages, KivWaveFormColumnTest,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(0u, 20u, 21u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Tier0" : "Tier1") +
                                    "Language" + std::to_string(std::get<1>(info.param));
                         });

// Names longer than any field the control could keep them in, in a column
// with room for them whole: Hebrew, Thai with its tone marks, three flags
// after a word. Each is drawn whole beside its marker (its ink as wide as
// the whole name), not the first 31 bytes of it; so are the top value's
// text and each wave's newest value, in Russian units longer than the 31
// and 35 bytes they were kept in.
TEST_P(KivWaveFormLegendTest, NamesKeptWholeBeyondAnyField) {
    const char* const names[] = {
        "\u05E8\u05DE\u05EA \u05EA\u05E0\u05D5\u05E2\u05D4 \u05D1\u05D0\u05D6\u05D5\u05E8 "
        "\u05D4\u05E9\u05E2\u05E8 \u05D4\u05D0\u05D7\u05D5\u05E8\u05D9",
        "\u0E17\u0E35\u0E48\u0E08\u0E2D\u0E14\u0E23\u0E16\u0E2B\u0E19\u0E49\u0E32\u0E1B\u0E23"
        "\u0E30\u0E15\u0E39",
        "Gates \U0001F1EB\U0001F1F7 \U0001F1E9\U0001F1EA \U0001F1EE\U0001F1F9",
    };
    constexpr unsigned RED = 0xFFFF0000;
    const int size = static_cast<int>(m_pPage->GetParam()->GetFontSize());
    IZanTimer::SetManualMode(true);
    auto* w = new IKivWaveForm(3, 4, 10, 2);
    tag_KivRect r{INSET, INSET, 1100, 520};
    ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    m_controls.push_back(w);
    w->SetText("Motion");
    for (int i = 0; i < 3; ++i) w->SetWaveTip(i, nullptr, names[i]);
    m_feeder.Wire(w);
    m_feeder.m_script = {41};
    // " megabytes per second"
    m_feeder.m_unit =
        " \u043C\u0435\u0433\u0430\u0431\u0430\u0439\u0442 \u0432 "
        "\u0441\u0435\u043A\u0443\u043D\u0434\u0443";
    const std::string top = "100" + m_feeder.m_unit, value = "41" + m_feeder.m_unit;
    ASSERT_EQ(0, w->Start(1000, 100, top.c_str()));
    KivTestAdvance(2000, 1000);
    tag_KivRect v;
    w->GetViewRect(v);
    const auto whole = [&](const tag_ColumnBand& b, const std::string& text) -> std::string {
        const int want = KivTextWidth(size, text.c_str());
        const int got = b.inkRight - b.inkLeft + 1;
        if (b.inkRight >= 0 && got >= want - 6) return {};
        return text + ": " + std::to_string(got) + " of " + std::to_string(want) + " px";
    };
    const auto look = [&]() -> std::string {
        const int x0 = 10 * 2 * w->GetSampleWidth();
        if (x0 <= 0) return "no plot";
        std::vector<tag_ColumnBand> bands =
            ColumnBands(m_shot, v, x0 + 1, {0, 0, 0, 0}, {0xFFFFFF00, GREEN, RED});
        // The top value's text first; a value's row below each name's.
        if (bands.empty()) return "no texts";
        if (std::string fault = whole(bands.front(), top); !fault.empty()) return fault;
        int values = 0;
        for (size_t i = 0; i + 1 < bands.size(); ++i)
            if (bands[i].markRight >= 0 && bands[i + 1].markRight < 0) {
                if (std::string fault = whole(bands[i + 1], value); !fault.empty()) return fault;
                ++values;
            }
        if (values != 3) return std::to_string(values) + " values below the names";
        // The names' rows are those with a marker.
        bands.erase(std::remove_if(bands.begin(), bands.end(),
                                   [](const tag_ColumnBand& b) { return b.markRight < 0; }),
                    bands.end());
        if (bands.size() != 3) return std::to_string(bands.size()) + " rows with a marker";
        for (size_t i = 0; i < 3; ++i) {
            const int want = KivTextWidth(size, names[i]);
            const int got = bands[i].inkRight - bands[i].inkLeft + 1;
            if (bands[i].inkRight < 0 || got < want - 6)
                return std::string(names[i]) + ": " + std::to_string(got) + " of " +
                       std::to_string(want) + " px";
        }
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(m_shot.Save(std::string("waveform-names-") + (GetParam() ? "tier0" : "tier1"), v.x,
                            v.y, v.w, v.h));
    w->Stop();
}

// More waves than a legend can show are refused by Create and Start, and
// the constructor makes nothing for them (it used to fill per-wave lists for
// 2^31 waves and throw std::bad_alloc); the setters and getters of such a
// control find no wave. The largest count allowed ticks every wave.
TEST_F(KivWaveFormTest, RefusesTooManyWavesBeforeAllocatingAny) {
    IZanTimer::SetManualMode(true);
    for (int waves : {std::numeric_limits<int>::max(), 5000000, IKivWaveForm::MAX_WAVES + 1}) {
        SCOPED_TRACE(waves);
        IKivWaveForm* w = nullptr;
        EXPECT_NO_THROW(w = new IKivWaveForm(waves, 4, 10, 10));
        if (!w) continue;
        m_feeder.Wire(w);
        EXPECT_EQ(0, w->GetWaveCount());
        w->SetWaveColor(waves - 1, GREEN);
        w->SetWaveTip(waves - 1, nullptr, "tip");
        EXPECT_EQ(0, w->GetSampleCount(waves - 1));
        tag_KivRect r{INSET, INSET, 600, 100};
        EXPECT_EQ(ZAN_ERR_ARG, w->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        EXPECT_EQ(ZAN_ERR_ARG, w->Start(10, 100, "100"));
        w->Release();
    }
    auto* most = Make(new IKivWaveForm(IKivWaveForm::MAX_WAVES, 4, 10, 10), {0, 0, 600, 300});
    m_feeder.Wire(most);
    EXPECT_EQ(IKivWaveForm::MAX_WAVES, most->GetWaveCount());
    ASSERT_EQ(0, most->Start(10, 100, "100"));
    KivTestAdvance(30, 10);
    EXPECT_EQ(3, most->GetSampleCount(0));
    EXPECT_EQ(3, most->GetSampleCount(IKivWaveForm::MAX_WAVES - 1));
}

// The button's handler stops the waveform while the value handler of the
// real tick sets a label's text: each Stop returns within a second.
TEST_F(KivWaveFormTest, StopFromAButtonHandlerReturnsAtOnce) {
    auto* label = Make(new IKivStatic("value"), {0, 0, 200, 36});
    auto* w = Make(new IKivWaveForm(2, 4, 10, 6), {0, 50, 600, 200});
    auto* b = Make(new IKivButton("Stop", 1), {0, 270, 120, 40});
    m_feeder.Wire(w);
    m_feeder.m_pLabel = label;
    m_feeder.m_pWave = w;
    b->SetOwner(&m_feeder);
    b->SetButtonClicked(static_cast<KivEventHandler>(&Feeder::OnStop));
    tag_KivRect v;
    b->GetViewRect(v);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(0, w->Start(5, 100, "100"));
        ASSERT_TRUE(CKivScreenshot::WaitFor([&] {
            KivPumpEvents();
            return w->GetSampleCount(0) > 0;
        }));
        KivInjectClick(v.x + v.w / 2, v.y + v.h / 2);
        KivPumpEvents();
        ASSERT_EQ(static_cast<size_t>(i) + 1, m_feeder.m_stopMs.size());
        EXPECT_LT(m_feeder.m_stopMs.back(), 1000.0);
        EXPECT_EQ(0, w->GetSampleCount(0));
    }
    EXPECT_NE(nullptr, label->GetText());
}

// The real tick, a worker thread feeding a line chart and the render thread
// at once (also run under ThreadSanitizer); the worker stops the waveform
// from its own thread at the end.
TEST_F(KivWaveFormTest, TicksWhileAWorkerFeedsAChart) {
    auto* chart = Make(new IKivLineChart(2), {0, 0, 600, 250});
    auto* w = Make(new IKivWaveForm(2, 4, 10, 6), {0, 270, 600, 250});
    m_feeder.Wire(w);
    ASSERT_EQ(0, w->Start(5, 100, "100"));
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (unsigned n = 0; !done.load(); ++n) {
            unsigned v[24];
            for (unsigned i = 0; i < 24; ++i) v[i] = (n + i * 7) % 150;
            chart->SetValue(static_cast<int>(n % 2), 24, v, true);
            chart->SetTitle(n % 2 ? "odd" : "even");
            std::this_thread::yield();
        }
        w->Stop();
    });
    EXPECT_TRUE(CKivScreenshot::WaitFor(
        [&] {
            KivPumpEvents();
            return w->GetSampleCount(0) >= 30;
        },
        20000));
    done = true;
    worker.join();
    EXPECT_EQ(0, w->GetSampleCount(0));
    EXPECT_GT(chart->GetTop(), 0);
}

// The library shut down from another thread while a held spin button
// repeats and a waveform ticks that a button's handler started: both ticks
// asked for the screen under its render lock, and the shutdown takes the
// render locks without the SDL layer's lock, so the two locks have one
// order (checked under ThreadSanitizer); the ticks stop with their items.
TEST_F(KivShutdownTest, ShutdownFromAnotherThreadWhileTicksRun) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    Feeder feeder;
    auto* page = Keep(new IKivPage("shutdown"));
    tag_KivRect pr{0, 0, 900, 600};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    auto* w = Keep(new IKivWaveForm(2, 4, 10, 6));
    tag_KivRect wr{40, 40, 600, 200};
    ASSERT_EQ(0, w->Create(page, KIVSTYLE_VISIBLE, 0, &wr));
    feeder.Wire(w);
    feeder.m_pWave = w;
    auto* start = Keep(new IKivButton("Start", 1));
    tag_KivRect br{40, 260, 120, 40};
    ASSERT_EQ(0, start->Create(page, KIVSTYLE_VISIBLE, 0, &br));
    start->SetOwner(&feeder);
    start->SetButtonClicked(static_cast<KivEventHandler>(&Feeder::OnStart));
    auto* spin = Keep(new IKivTimeItem());
    tag_KivRect sr{40, 320, 240, 40};
    ASSERT_EQ(0, spin->Create(page, 0, 0, &sr));
    spin->SetMaxValue(59);
    spin->SetBtnWidth(40);
    spin->MoveWindow(sr.x, sr.y, sr.w, sr.h, false);
    spin->ShowWindow(true);

    tag_KivRect v;
    start->GetViewRect(v);
    KivInjectClick(v.x + v.w / 2, v.y + v.h / 2);
    spin->GetButtonUp()->GetViewRect(v);
    KivInjectPress(v.x + v.w / 2, v.y + v.h / 2);  // held: never released
    ASSERT_TRUE(CKivScreenshot::WaitFor(
        [&] {
            KivPumpEvents();
            return w->GetSampleCount(0) > 2 && spin->GetValue() >= 3;
        },
        20000))
        << "samples " << w->GetSampleCount(0) << ", spin value " << spin->GetValue();
    ASSERT_TRUE(spin->IsRepeating());

    std::thread shutdown([] { KivTestShutdown(); });
    shutdown.join();
    EXPECT_FALSE(spin->IsRepeating());
    EXPECT_EQ(nullptr, SDLGetScreen(0));
}
