// Layout metrics by tier and the shared registry of sets.
#include <gtest/gtest.h>

#include "kivparam.h"

namespace {

// Each test ends by invalidating the registry, so the next one starts with none built;
// RegistryLifecycle relies on this when its first KivParamCreate must fail with ZAN_ERR_STATE.
class ParamTest : public ::testing::Test {
protected:
    void TearDown() override { IKivParam::KivParamInvalidate(); }
};

// Every getter of a set, in one row, so that a table can hold the tiers.
struct Metrics {
    // The tier is what GetResolution returns, and it is the index into TIERS.
    int tier;
    // Each paired margin is stored once. Read checks with EXPECT_EQ that left equals right and top
    // equals bottom, and that all four page margins are equal.
    unsigned marginX, marginY, pageMargin, border, font, fontTitle, caption, line, heightCtrl;
    unsigned intervalX, intervalY, button, scrollBar, intervalKeyboard, intervalCalendar,
        patternLine;
    int keyboardW, keyboardH, calendarW, calendarH, popupW, popupH, patternW, patternH;
    bool operator==(const Metrics&) const = default;
};

// Read calls every getter of one set, so a single Metrics comparison covers them all. The margin
// checks inside it report as failures of the calling test.
Metrics Read(IKivParam& p) {
    Metrics m{};
    m.tier = p.GetResolution();
    m.marginX = p.GetMarginLeft();
    EXPECT_EQ(p.GetMarginLeft(), p.GetMarginRight());
    m.marginY = p.GetMarginTop();
    EXPECT_EQ(p.GetMarginTop(), p.GetMarginBottom());
    m.pageMargin = p.GetPageMarginLeft();
    EXPECT_EQ(m.pageMargin, p.GetPageMarginRight());
    EXPECT_EQ(m.pageMargin, p.GetPageMarginTop());
    EXPECT_EQ(m.pageMargin, p.GetPageMarginBottom());
    m.border = p.GetWidthBorder();
    m.font = p.GetFontSize();
    m.fontTitle = p.GetFontSizeTitle();
    m.caption = p.GetWidthCaption();
    m.line = p.GetIntervalLine();
    m.heightCtrl = p.GetHeightCtrl();
    m.intervalX = p.GetIntervalX();
    m.intervalY = p.GetIntervalY();
    m.button = p.GetWidthButton();
    m.scrollBar = p.GetWidthScrollBar();
    m.intervalKeyboard = p.GetIntervalKeyboard();
    m.intervalCalendar = p.GetIntervalCalendar();
    m.patternLine = p.GetWidthPatternLine();
    p.GetKeyboardSize(m.keyboardW, m.keyboardH);
    p.GetCalendarSize(m.calendarW, m.calendarH);
    p.GetDefaultPopupPageSize(m.popupW, m.popupH);
    p.GetPatternSize(m.patternW, m.patternH);
    return m;
}

// The table is indexed by tier, and its values follow the field order of Metrics. For example, the
// fifteenth value of row 1, 26, is scrollBar.
const Metrics TIERS[3] = {
    {0,  8, 2, 16, 1,   16,  20,  40,  4,   28,  20,  5,  120,
     20, 1, 1, 2,  391, 146, 295, 233, 720, 450, 260, 260},
    {1,  12, 3, 20, 1,   20,  28,  50,  6,   36,  30,  10, 150,
     26, 1,  1, 3,  491, 186, 358, 297, 960, 540, 400, 400},
    {2,  24, 6, 30, 2,   40,  56,  100, 12,   72,   60,  15, 300,
     20, 2,  2, 6,  982, 372, 716, 594, 1920, 1080, 540, 540},
};

}  // namespace

// Only the height picks the tier. A height below 1080 gives tier 0 even at width 3840, 1080 to
// 2159 gives tier 1, and 2160 or more gives tier 2. GetScreenSize reports the exact size that was
// passed in.
TEST_F(ParamTest, TierAndMetricsFollowTheHeight) {
    ASSERT_EQ(0, IKivParam::KivParamInitialize());
    const struct {
        int width, height, tier;
    } cases[] = {{1280, 720, 0},  {1920, 1079, 0}, {3840, 1000, 0}, {1920, 1080, 1},
                 {1920, 1200, 1}, {3840, 2159, 1}, {3840, 2160, 2}, {7680, 4320, 2}};
    for (const auto& c : cases) {
        IKivParam* p = nullptr;
        ASSERT_EQ(0, IKivParam::KivParamCreate(p, c.width, c.height));
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(TIERS[c.tier], Read(*p)) << c.width << "x" << c.height;
        unsigned w = 0, h = 0;
        p->GetScreenSize(w, h);
        EXPECT_EQ(static_cast<unsigned>(c.width), w);
        EXPECT_EQ(static_cast<unsigned>(c.height), h);
    }
}

// A second KivParamInitialize is refused. Sets are shared per exact width and height: asking for
// 1920x1080 again returns the same pointer. 1920x1200 and the swapped 1080x1920 get sets of their
// own, even where the metrics match. Check matches the exact size only.
TEST_F(ParamTest, OneSetPerScreenSize) {
    ASSERT_EQ(0, IKivParam::KivParamInitialize());
    EXPECT_EQ(ZAN_ERR_STATE, IKivParam::KivParamInitialize());
    IKivParam *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(0, IKivParam::KivParamCreate(a, 1920, 1080));
    ASSERT_EQ(0, IKivParam::KivParamCreate(b, 1920, 1200));
    ASSERT_EQ(0, IKivParam::KivParamCreate(c, 1920, 1080));
    ASSERT_EQ(0, IKivParam::KivParamCreate(d, 1080, 1920));
    EXPECT_EQ(a, c);
    EXPECT_NE(a, b);
    EXPECT_NE(a, d);
    EXPECT_EQ(Read(*a), Read(*b));  // same tier, same metrics
    EXPECT_TRUE(a->Check(1920, 1080));
    EXPECT_FALSE(a->Check(1920, 1081));
}

// Before KivParamInitialize, KivParamCreate fails and leaves the out pointer untouched. The 0x1234
// value only shows that it is unchanged and is never dereferenced. After KivParamInvalidate,
// creating fails again until the next KivParamInitialize. The 20 checked at the end is tier 2's
// scrollBar in TIERS.
TEST_F(ParamTest, RegistryLifecycle) {
    IKivParam* keep = reinterpret_cast<IKivParam*>(0x1234);
    EXPECT_EQ(ZAN_ERR_STATE, IKivParam::KivParamCreate(keep, 1920, 1080));
    EXPECT_EQ(reinterpret_cast<IKivParam*>(0x1234), keep);
    EXPECT_EQ(0, IKivParam::KivParamInvalidate());  // nothing to free

    ASSERT_EQ(0, IKivParam::KivParamInitialize());
    IKivParam* p = nullptr;
    ASSERT_EQ(0, IKivParam::KivParamCreate(p, 3840, 2160));
    EXPECT_EQ(0, IKivParam::KivParamInvalidate());
    EXPECT_EQ(ZAN_ERR_STATE, IKivParam::KivParamCreate(p, 3840, 2160));

    // A second life builds fresh sets.
    ASSERT_EQ(0, IKivParam::KivParamInitialize());
    IKivParam* q = nullptr;
    ASSERT_EQ(0, IKivParam::KivParamCreate(q, 3840, 2160));
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(2, q->GetResolution());
    EXPECT_EQ(20u, q->GetWidthScrollBar());
}
