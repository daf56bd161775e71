// The scroll bar on a real screen, in a container 100 pixels high over 2000
// pixels of content: drags, clicks and the wheel injected into the event
// loop, the offset changes it reports added up.
#include <gtest/gtest.h>

#include <climits>
#include <numeric>

#include "checktest.h"
#include "kivscrollbar.h"
#include "kivview.h"
#include "zantest/stderrsink.h"

namespace {

// The container at page (20, 20, 200 x 100); a vertical bar along its right edge.
constexpr int VX = 20, VY = 20, VW = 200, VH = 100, CONTENT = 2000;

class KivScrollBarTest : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        if (!Started()) return;
        m_view = new IKivView("container");
        tag_KivRect r{VX, VY, VW, VH};
        ASSERT_EQ(0, m_view->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_bar = MakeBar(KIVSCROLLBAR_STYLE_VERT | KIVSTYLE_BORDER);
        m_bar->SetParentMaxHeight(CONTENT);
        m_bar->ShowWindow(true);
    }
    void TearDown() override {
        for (IKivControl* c : {static_cast<IKivControl*>(m_bar), static_cast<IKivControl*>(m_view)})
            if (c) {
                c->Delete();
                c->Release();
            }
        KivCheckFamilyTest::TearDown();
    }
    IKivScrollBar* MakeBar(unsigned style) {
        auto* bar = new IKivScrollBar(nullptr);
        EXPECT_EQ(0, bar->Create(m_view, style, 0, nullptr));
        bar->SetOwner(&m_log);
        bar->SetPosChanged(CKivCallLog::Handler());
        m_log.m_onCall = [this](IKivControl*, void* change) {
            m_changes.push_back(*static_cast<int*>(change));
        };
        return bar;
    }
    // Screen point of a bar point.
    int ScreenX(int x) {
        tag_KivRect r;
        m_bar->GetViewRect(r);
        return r.x + x;
    }
    int ScreenY(int y) {
        tag_KivRect r;
        m_bar->GetViewRect(r);
        return r.y + y;
    }
    int Sum() const { return std::accumulate(m_changes.begin(), m_changes.end(), 0); }

    IKivView* m_view = nullptr;
    IKivScrollBar* m_bar = nullptr;
    CKivCallLog m_log;
    std::vector<int> m_changes;
};

}  // namespace

// The thumb dragged from the start to past the end: nothing during the
// drag, one change at the release, and the whole content less one visible
// page (with the thumb held at its least length). A press on the thumb's
// last row drags too, and does not page.
TEST_F(KivScrollBarTest, DragFromStartToEndCoversTheContent) {
    tag_KivRect t, w;
    m_bar->GetThumbRect(t);
    m_bar->GetWindowRect(w);
    EXPECT_EQ(VW - w.w, w.x) << "along the right edge";
    EXPECT_EQ(VH, w.h);
    EXPECT_EQ(18, t.h) << "the least thumb length, as 98 * 98 / 2000 is below it";
    int x = t.x + t.w / 2, y = t.y + t.h / 2;
    Press(ScreenX(x), ScreenY(y));
    for (int to = y + 7; to < VH + 60; to += 7) Move(ScreenX(x), ScreenY(to), true);
    Drain();
    EXPECT_TRUE(m_changes.empty()) << "a drag fires nothing before the release";
    m_bar->GetThumbRect(t);
    EXPECT_EQ(w.h - 1 - t.h, t.y) << "the thumb stands at the end";
    EXPECT_EQ(m_bar, m_pScreen->GetFocus());
    EXPECT_EQ(-(CONTENT - VH), m_bar->GetOffset());
    Release(ScreenX(x), ScreenY(VH + 60));
    Drain();
    EXPECT_EQ(1u, m_changes.size());
    EXPECT_EQ(-(CONTENT - VH), Sum());

    // The thumb's last row (edges count as the thumb).
    m_changes.clear();
    int last = t.y + t.h;
    Click(ScreenX(x), ScreenY(last));
    Drain();
    EXPECT_TRUE(m_changes.empty()) << "no page";
    Press(ScreenX(x), ScreenY(last));
    Move(ScreenX(x), ScreenY(last - 10), true);
    Release(ScreenX(x), ScreenY(last - 10));
    Drain();
    tag_KivRect after;
    m_bar->GetThumbRect(after);
    EXPECT_EQ(t.y - 10, after.y);
    ASSERT_EQ(1u, m_changes.size());
    EXPECT_GT(m_changes[0], 0);
    EXPECT_EQ(m_bar->GetOffset(), -(CONTENT - VH) + m_changes[0]);
}

// A wheel notch or a click beside the thumb moves the content by one
// visible page; nothing fires where the bar cannot move.
TEST_F(KivScrollBarTest, WheelAndChannelClicksPage) {
    tag_KivRect t;
    m_bar->GetThumbRect(t);
    int x = t.x + t.w / 2;
    Move(ScreenX(x), ScreenY(50), false);
    Wheel(1);  // at the start: nothing
    Wheel(-1);
    Wheel(-1);
    Wheel(0);  // 0 pages up
    Drain();
    EXPECT_EQ((std::vector<int>{-VH, -VH, VH}), m_changes);
    m_changes.clear();
    m_bar->GetThumbRect(t);
    Click(ScreenX(x), ScreenY(t.y + t.h + 3));  // below the thumb
    Drain();
    EXPECT_EQ((std::vector<int>{-VH}), m_changes);
    m_changes.clear();
    for (int i = 0; i < 25; ++i) Wheel(-1);
    Drain();
    EXPECT_EQ(-(CONTENT - VH), m_bar->GetOffset());
    EXPECT_EQ(-(CONTENT - VH) + 2 * VH, Sum()) << "stops at the end";
    m_bar->GetThumbRect(t);
    EXPECT_EQ(VH - 1 - t.h, t.y);
}

// A content that fits hides the bar: a vertical one drops to 0 x 0, a
// horizontal one keeps its window with the thumb at the start. A bar of
// neither kind has no place and ignores clicks and the wheel.
TEST_F(KivScrollBarTest, FittingContentAndBarsWithoutAxis) {
    m_bar->SetParentMaxHeight(VH);
    tag_KivRect w;
    m_bar->GetWindowRect(w);
    EXPECT_FALSE(m_bar->IsVisible());
    EXPECT_EQ(0, w.w);
    EXPECT_EQ(0, w.h);

    IKivScrollBar* h = MakeBar(KIVSCROLLBAR_STYLE_HORZ | KIVSTYLE_VISIBLE);
    h->GetWindowRect(w);
    EXPECT_EQ(VH - 18, w.y) << "along the bottom edge";
    h->SetParentMaxWidth(VW);
    tag_KivRect hw, t;
    h->GetWindowRect(hw);
    h->GetThumbRect(t);
    EXPECT_FALSE(h->IsVisible());
    EXPECT_EQ(w.w, hw.w);
    EXPECT_EQ(0, t.x);

    IKivScrollBar* none = MakeBar(KIVSTYLE_VISIBLE);
    none->GetWindowRect(w);
    EXPECT_EQ(0, w.w);
    none->MouseWheel(-1);
    EXPECT_TRUE(m_changes.empty());
    for (IKivScrollBar* b : {h, none}) {
        b->Delete();
        b->Release();
    }
}

// A content far below zero is a content that fits, however the bar is put
// back on the screen afterwards: the wheel then moves nothing (the range
// was the content less the view in int, which overflowed near INT_MIN).
TEST_F(KivScrollBarTest, ContentFarBelowZeroHasNothingToScroll) {
    for (int content : {INT_MIN, INT_MIN + VH - 1, -1}) {
        SCOPED_TRACE(content);
        m_changes.clear();
        m_bar->SetParentMaxHeight(content);
        EXPECT_FALSE(m_bar->IsVisible());
        m_bar->SetThumbWidth(18);  // its place back
        m_bar->ShowWindow(true);
        ASSERT_TRUE(m_bar->IsVisible());
        m_bar->MouseWheel(-1);
        m_bar->MouseWheel(1);
        EXPECT_EQ(0, m_bar->GetOffset());
        EXPECT_TRUE(m_changes.empty()) << m_changes.front();
        tag_KivRect t, w;
        m_bar->GetThumbRect(t);
        m_bar->GetWindowRect(w);
        EXPECT_EQ(w.h - 2 * static_cast<int>(m_bar->GetWidthBorder()), t.h) << "the whole channel";
    }
}

TEST(KivScrollBarModel, CreateAndStateIndex) {
    IKivScrollBar b("b");
    EXPECT_EQ(ZAN_ERR_FAIL, b.Create(KivDisplay0(), KIVSCROLLBAR_STYLE_VERT, 0, nullptr));
    EXPECT_EQ(0xFF777777u, b.GetColorBorder(0));
    zantest::CStderrSink sink;
    b.SetColorThumb(4, 1, false);
    EXPECT_NE(std::string::npos, sink.Text().find("IKivScrollBar::SetColorThumb"));
}
