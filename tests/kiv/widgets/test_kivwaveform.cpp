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
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "kivtimeitem.h"
#include "kivwaveform.h"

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
        if (m_bLongText)
            std::memset(info->text, 'x', sizeof info->text);  // no terminator
        else
            std::snprintf(info->text, sizeof info->text, "%" PRId64 " kB/s", v);
        if (m_pLabel) m_pLabel->SetText(info->text, true);
        return 0;
    }
    int OnMax(IKivControl*, void* p) {
        auto* info = static_cast<tag_waveforminfo*>(p);
        m_tops.push_back(info->value);
        std::snprintf(info->text, sizeof info->text, "%" PRId64, info->value);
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
    bool m_bLongText = false;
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
    EXPECT_STREQ("0 kB/s", newest.text);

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
// stops at the largest top instead of wrapping; a sample text is always
// terminated.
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
    m_feeder.m_bLongText = true;
    ASSERT_EQ(0, w->Start(10, (BIG >> 1) + 1, "half"));
    KivTestAdvance(50, 10);
    EXPECT_EQ(BIG, w->GetMaxValue());
    EXPECT_EQ(2, w->GetSampleCount(0));
    tag_waveforminfo newest;
    ASSERT_TRUE(w->GetNewestSample(0, newest));
    EXPECT_EQ(35u, strnlen(newest.text, sizeof newest.text));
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

INSTANTIATE_TEST_SUITE_P(TiersAndDirections, KivWaveFormScaleTest,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(0u, 20u)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Tier0" : "Tier1") +
                                    (std::get<1>(info.param) == 20 ? "Rtl" : "Ltr");
                         });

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
