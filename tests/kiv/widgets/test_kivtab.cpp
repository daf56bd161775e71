// The tab view on a real screen: tab widths and edges read back from the
// display, page switches by the real pointer, and its life cycle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivbuttonex.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivtab.h"
#include "kivtest.h"
#include "zantest/stderrsink.h"

namespace {

constexpr unsigned FRAME = 0xFF005298;  // the view's border colour: tabs and frame
// The pages' own colours.
constexpr unsigned PAGE_COLOUR[] = {0xFF0000C0, 0xFF00C000, 0xFFC00000};
// The tab view stands this far into the page, clear of its margins.
constexpr int INSET = 40;

int Xdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str());
}

class KivTabTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        ASSERT_EQ(0, Xdotool("mousemove 1900 1000"));
        m_pPage = new IKivPage("tabs");
        tag_KivRect pr{0, 0, 900, 600};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    }
    void TearDown() override {
        if (m_pTab) {
            m_pTab->Delete();
            m_pTab->Release();
        }
        for (IKivView* v : m_views) v->Release();
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    // A tab view of three views ("&S0020_Copy", "B", "C") in their colours.
    void Make(unsigned style, int width) {
        m_pTab = new IKivTab;
        const char* names[] = {"&S0020_Copy", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            auto* v = new IKivView(names[i]);
            v->SetColorBackground(0, PAGE_COLOUR[i], false);
            ASSERT_EQ(0, m_pTab->InsertView(v));
            m_views.push_back(v);
        }
        tag_KivRect r{INSET, INSET, width, 200};
        ASSERT_EQ(0, m_pTab->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
    }
    tag_KivRect View() {
        tag_KivRect v;
        m_pTab->GetViewRect(v);
        return v;
    }
    // The pixel in the middle of the page area shows page i's colour.
    bool Showing(int i) {
        tag_KivRect v = View();
        return m_shot.WaitPixel(v.x + v.w / 2, v.y + v.h - 40, PAGE_COLOUR[i]);
    }
    std::string At(int x, int y) {
        tag_KivRect v = View();
        return std::to_string(v.x + x) + " " + std::to_string(v.y + y);
    }

    IKivPage* m_pPage = nullptr;
    IKivTab* m_pTab = nullptr;
    std::vector<IKivView*> m_views;
};

}  // namespace

// Three views at 300 px with equal tabs and a border of 2: widths 102, 101
// and 101 at x 0, 100 and 199, so the last ends at the right edge; the
// tabs' edges show where they start. Page 0 is shown.
TEST_F(KivTabTest, EqualTabsShareTheWidthAndShowTheirEdges) {
    Make(KIVTAB_STYLE_EQUAL, 300);
    ASSERT_EQ(2u, m_pTab->GetWidthBorder()) << "twice the 1080-line tier's border";
    const int want[][2] = {{0, 102}, {100, 101}, {199, 101}};
    for (int i = 0; i < 3; ++i) {
        tag_KivRect r;
        m_pTab->GetTabButton(static_cast<unsigned>(i))->GetWindowRect(r);
        EXPECT_EQ(want[i][0], r.x);
        EXPECT_EQ(want[i][1], r.w);
        EXPECT_EQ(i == 0, m_views[static_cast<size_t>(i)]->IsVisible());
    }
    EXPECT_EQ(0, m_pTab->GetActiveIndex());
    EXPECT_STREQ(IKivLanguage::KivGetParseString("&S0020_Copy"),
                 m_pTab->GetTabButton(0)->GetText());
    ASSERT_TRUE(Showing(0));

    // Across the tab row, below its top border: where the frame-coloured
    // runs begin.
    tag_KivRect v = View();
    std::vector<int> starts;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        std::vector<unsigned> row = m_shot.Area(v.x, v.y + 4, v.w, 1);
        starts.clear();
        for (int x = 0; x < v.w; ++x)
            if (row[static_cast<size_t>(x)] == FRAME && (x == 0 || row[x - 1] != FRAME))
                starts.push_back(x);
        return starts == std::vector<int>{0, 100, 199, 298};
    })) << starts.size();
    EXPECT_TRUE(m_shot.Save("tab-equal", v.x - 10, v.y - 10, v.w + 20, v.h + 20));
}

// With the real pointer: a click on the third tab shows its page and
// hides the first, a second click on it changes nothing, and a press on
// the page released over the second tab switches to that one.
TEST_F(KivTabTest, PointerSwitchesPages) {
    Make(KIVTAB_STYLE_EQUAL, 300);
    ASSERT_TRUE(Showing(0));
    bool third = false, again = false, second = false;
    std::thread user([&] {
        Xdotool("mousemove " + At(250, 15) + " click 1");
        third = Showing(2);
        Xdotool("click 1");
        again = Showing(2);
        Xdotool("mousemove " + At(150, 120) + " mousedown 1");
        Xdotool("mousemove " + At(150, 15) + " mouseup 1");
        second = Showing(1);
        KivPushEscape();
    });
    EXPECT_EQ(0, KivRun(nullptr));
    user.join();
    EXPECT_TRUE(third);
    EXPECT_TRUE(again);
    EXPECT_TRUE(second);
    EXPECT_EQ(1, m_pTab->GetActiveIndex());
    const bool visible[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(visible[i], m_views[static_cast<size_t>(i)]->IsVisible()) << i;
        EXPECT_EQ(visible[i], m_pTab->GetTabButton(static_cast<unsigned>(i))->IsButtonActive());
    }
}

// Without equal tabs each tab is its caption's width plus the tab height;
// resizing moves the pages and, with equal tabs only, the tabs.
TEST_F(KivTabTest, CaptionWidthsAndResizing) {
    Make(0, 400);
    const int h = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl()), b = 2;
    int x = 0;
    for (unsigned i = 0; i < 3; ++i) {
        IKivButtonEx* t = m_pTab->GetTabButton(i);
        tag_KivRect r;
        t->GetWindowRect(r);
        const int w = KivTextWidth(static_cast<int>(t->GetFontSize()), t->GetText());
        EXPECT_EQ(x, r.x) << i;
        EXPECT_EQ(w + h, r.w) << i;
        EXPECT_EQ(h, r.h);
        x += r.w - b;
    }
    tag_KivRect before;
    m_pTab->GetTabButton(2)->GetWindowRect(before);
    m_pTab->MoveWindow(INSET, INSET, 500, 300, true);
    tag_KivRect after, page;
    m_pTab->GetTabButton(2)->GetWindowRect(after);
    EXPECT_EQ(before.w, after.w) << "caption tabs keep their widths";
    m_views[1]->GetWindowRect(page);
    EXPECT_EQ(b, page.x);
    EXPECT_EQ(h, page.y);
    EXPECT_EQ(500 - 2 * b, page.w);
    EXPECT_EQ(300 - h - b, page.h);

    m_pTab->Delete();
    m_pTab->Release();
    m_pTab = nullptr;
    Make(KIVTAB_STYLE_EQUAL, 300);
    m_pTab->MoveWindow(INSET, INSET, 400, 200, true);
    const int want[][2] = {{0, 135}, {133, 135}, {266, 134}};  // 404 = 135 + 135 + 134
    for (unsigned i = 0; i < 3; ++i) {
        tag_KivRect r;
        m_pTab->GetTabButton(i)->GetWindowRect(r);
        EXPECT_EQ(want[i][0], r.x) << i;
        EXPECT_EQ(want[i][1], r.w) << i;
    }
}

// Views go in before Create only; a null view is refused; a tab view
// without views is created and resized without a page; Delete lets go of
// the views.
TEST_F(KivTabTest, InsertRulesAndLifeCycle) {
    auto* view = new IKivView("late");
    {
        zantest::CStderrSink sink;
        IKivTab empty;
        EXPECT_EQ(ZAN_ERR_ARG, empty.InsertView(nullptr));
        EXPECT_NE(std::string::npos, sink.Text().find("IKivTab::InsertView"));
        EXPECT_EQ(0u, empty.GetViewCount());
    }
    for (unsigned style : {0u, KIVTAB_STYLE_EQUAL}) {
        SCOPED_TRACE(style);
        auto* empty = new IKivTab;
        tag_KivRect r{INSET, INSET, 300, 200};
        ASSERT_EQ(0, empty->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
        EXPECT_TRUE(empty->MoveWindow(INSET, INSET, 320, 220, true));
        EXPECT_EQ(-1, empty->GetActiveIndex());
        EXPECT_EQ(ZAN_ERR_STATE, empty->InsertView(view)) << "after Create";
        EXPECT_EQ(0u, empty->GetViewCount());
        empty->Delete();
        empty->Release();
    }
    tag_KivRect vr{0, 0, 10, 10};
    ASSERT_EQ(0, view->Create(m_pPage, 0, 0, &vr));
    IKivTab fresh;
    EXPECT_EQ(ZAN_ERR_STATE, fresh.InsertView(view)) << "a created view";
    view->Delete();
    view->Release();

    Make(KIVTAB_STYLE_EQUAL, 300);
    m_pTab->Delete();
    EXPECT_EQ(0u, m_pTab->GetViewCount());
    for (IKivView* v : m_views) EXPECT_EQ(1, v->GetRef()) << "only the test holds it";
}

// A tab view never created still lets go of its views and buttons.
TEST(KivTabAlone, NeverCreatedReleasesItsViews) {
    auto* view = new IKivView("v");
    {
        IKivTab tab;
        ASSERT_EQ(0, tab.InsertView(view));
        EXPECT_EQ(2, view->GetRef());
    }
    EXPECT_EQ(1, view->GetRef());
    view->Release();
}
