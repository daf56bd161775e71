// The slider on a real screen: presses and drags injected into the event
// loop, positions worked out here from the channel rectangle, tic marks
// read back from the display.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "checktest.h"
#include "kivsliderctrl.h"
#include "zantest/stderrsink.h"

namespace {

// The slider at page (20, 20, 400 x 80).
constexpr int SX = 20, SY = 20, SW = 400, SH = 80;

class KivSliderTest : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        if (!Started()) return;
        m_slider = new IKivSliderCtrl("slider");
        tag_KivRect r{SX, SY, SW, SH};
        ASSERT_EQ(0, m_slider->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_slider->SetOwner(&m_log);
        m_slider->SetPosChanged(CKivCallLog::Handler());
        m_log.m_onCall = [this](IKivControl*, void* data) {
            m_positions.push_back(*static_cast<int*>(data));
        };
    }
    void TearDown() override {
        if (m_slider) {
            m_slider->Delete();
            m_slider->Release();
        }
        KivCheckFamilyTest::TearDown();
    }
    // Screen point of a slider point.
    int ScreenX(int x) const { return PAGE_X + SX + x; }
    int ScreenY(int y) const { return PAGE_Y + SY + y; }
    // Worked out from the channel: the thumb's left edge travels over the
    // channel less the thumb's width; a point maps to the position whose
    // thumb is centred on it.
    int PosAt(int x) const {
        tag_KivRect ch, th;
        m_slider->GetChannelRect(ch);
        m_slider->GetThumbRect(th);
        int lo, hi;
        m_slider->GetRange(lo, hi);
        double p = lo + std::floor((x - th.w / 2 - ch.x) * double(hi - lo) / (ch.w - th.w) + 0.5);
        return static_cast<int>(std::fmin(hi, std::fmax(lo, p)));
    }
    int ThumbAt(int pos) const {
        tag_KivRect ch, th;
        m_slider->GetChannelRect(ch);
        m_slider->GetThumbRect(th);
        int lo, hi;
        m_slider->GetRange(lo, hi);
        return ch.x +
               static_cast<int>(std::floor((pos - lo) * double(ch.w - th.w) / (hi - lo) + 0.5));
    }

    IKivSliderCtrl* m_slider = nullptr;
    CKivCallLog m_log;
    std::vector<int> m_positions;
};

}  // namespace

// A press on the channel fires once at once; a drag fires nothing until the
// release, and then once, past either end at the range's ends.
TEST_F(KivSliderTest, ChannelPressAndDragsFireOnceEach) {
    tag_KivRect ch, th;
    m_slider->GetChannelRect(ch);
    m_slider->GetThumbRect(th);
    ASSERT_GT(ch.w, th.w);
    EXPECT_EQ(ch.x, th.x) << "position 0 puts the thumb at the start";
    int y = ch.y + ch.h / 2;
    int x = ch.x + ch.w * 3 / 4;
    int want = PosAt(x);
    Click(ScreenX(x), ScreenY(y));
    Drain();
    EXPECT_EQ((std::vector<int>{want}), m_positions);
    EXPECT_EQ(want, m_slider->GetPos());
    m_slider->GetThumbRect(th);
    EXPECT_EQ(ThumbAt(want), th.x);

    struct Case {
        const char* name;
        int to;  // slider x the pointer is dragged to
        int pos;
    } cases[] = {{"past the right end", SW + 150, 100}, {"past the left end", -150, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_positions.clear();
        m_slider->GetThumbRect(th);
        int from = th.x + th.w / 2;
        Press(ScreenX(from), ScreenY(y));
        for (int step = 1; step <= 4; ++step)
            Move(ScreenX(from + (c.to - from) * step / 4), ScreenY(y), true);
        Drain();
        EXPECT_TRUE(m_positions.empty()) << "a press on the thumb and the drag fire nothing";
        EXPECT_EQ(c.pos, m_slider->GetPos());
        Release(ScreenX(c.to), ScreenY(y));
        Drain();
        EXPECT_EQ((std::vector<int>{c.pos}), m_positions);
    }
    // A drag that ends where it began fires nothing.
    m_positions.clear();
    m_slider->GetThumbRect(th);
    Press(ScreenX(th.x + th.w / 2), ScreenY(y));
    Move(ScreenX(th.x + th.w / 2 + 60), ScreenY(y), true);
    Move(ScreenX(th.x + th.w / 2), ScreenY(y), true);
    Release(ScreenX(th.x + th.w / 2), ScreenY(y));
    Drain();
    EXPECT_TRUE(m_positions.empty());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus()) << "the release gives the mouse back";
}

// Every layout places the thumb from the position; the range and SetPos are silent.
TEST_F(KivSliderTest, LayoutKeepsTheThumbAtThePosition) {
    m_slider->SetRange(-5, 10, true);
    int lo, hi;
    m_slider->GetRange(lo, hi);
    EXPECT_EQ(0, lo);
    EXPECT_EQ(10, hi);
    m_slider->SetPos(7);
    m_slider->SetPos(70);  // clamped
    EXPECT_EQ(10, m_slider->GetPos());
    m_slider->SetPos(7);
    for (tag_KivRect r : {tag_KivRect{40, 30, 300, 60}, tag_KivRect{10, 10, 500, 90}}) {
        m_slider->MoveWindow(r.x, r.y, r.w, r.h, true);
        tag_KivRect th;
        m_slider->GetThumbRect(th);
        EXPECT_EQ(ThumbAt(7), th.x) << r.w;
        EXPECT_EQ(7, m_slider->CalcPos({th.x + th.w / 2, th.y})) << "one mapping both ways";
    }
    m_slider->SetTicType(KIVSLIDER_TIC_BOTH);
    m_slider->SetTicLineHeight(20);
    tag_KivRect th;
    m_slider->GetThumbRect(th);
    EXPECT_EQ(ThumbAt(7), th.x);
    EXPECT_TRUE(m_positions.empty());
}

// Four intervals of tic type 3: five marks above the channel and five below,
// each at the thumb's middle for its fifth of the range.
TEST_F(KivSliderTest, TicMarksAboveAndBelow) {
    constexpr unsigned TIC = 0xFF00E0E0;
    m_slider->SetColorChannel(ZANCONTROL_STATE_NORMAL, TIC, false);
    m_slider->SetTicFreq(4);
    m_slider->SetTicType(KIVSLIDER_TIC_BOTH);
    const int T = 15;
    int lo, hi;
    m_slider->GetRange(lo, hi);
    for (int row : {T / 2 - 1, SH - T / 2 + 1}) {
        SCOPED_TRACE(row);
        std::vector<int> starts;
        auto read = [&] {
            starts.clear();
            std::vector<unsigned> px = m_shot.Area(ScreenX(0), ScreenY(row), SW, 1);
            for (int i = 0; i < static_cast<int>(px.size()); ++i)
                if (px[i] == TIC && (i == 0 || px[i - 1] != TIC)) starts.push_back(i);
            return starts.size() == 5;
        };
        EXPECT_TRUE(CKivScreenshot::WaitFor(read)) << starts.size() << " marks";
        tag_KivRect th;
        m_slider->GetThumbRect(th);
        for (int i = 0; i < static_cast<int>(starts.size()); ++i) {
            int middle = ThumbAt(lo + (hi - lo) * i / 4) + th.w / 2;
            EXPECT_NEAR(middle, starts[i], 2) << "mark " << i;
        }
    }
}

// A maximum far below the minimum is an empty range in which SetPos does
// nothing; the span is never worked out in an int that wraps.
TEST(KivSliderModel, MaximumFarBelowTheMinimumIsAnEmptyRange) {
    for (int max : {INT_MIN, INT_MIN + 4, -1}) {
        SCOPED_TRACE(max);
        IKivSliderCtrl s("s");
        s.SetRange(5, max, false);
        s.SetPos(7);
        EXPECT_EQ(5, s.GetPos());
    }
}

TEST(KivSliderModel, CreateAndStateIndex) {
    IKivSliderCtrl s("s");
    tag_KivRect r{0, 0, 10, 10};
    EXPECT_EQ(ZAN_ERR_FAIL, s.Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(0xFF445500u, s.GetColorBackground(0));
    zantest::CStderrSink sink;
    s.SetColrPos(4, 1, false);
    EXPECT_NE(std::string::npos, sink.Text().find("IKivSliderCtrl::SetColrPos"));
}
