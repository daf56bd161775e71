// The line chart on a real screen: the 1-2-5 scale, 64-bit positions, the
// small and column-less cases, the points read back from the display, and
// a worker thread feeding values while the screen draws.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kiv.h"
#include "kivlinechart.h"
#include "kivpage.h"
#include "kivtest.h"

namespace {

constexpr unsigned BACKGROUND = 0xFF422929;
constexpr unsigned CYAN = 0xFFFFFF00, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, RED = 0xFF0000FF;

class KivLineChartTest : public KivPageTest {
protected:
    KivLineChartTest() : KivPageTest("chart", 1200, 700) {}
    IKivLineChart* Make(int lines, tag_KivRect r) {
        return KivPageTest::Make(new IKivLineChart(lines), r);
    }
    // Screen point of a value's centre.
    static tag_KivPoint PointOf(IKivLineChart* c, int line, int column) {
        tag_KivRect v;
        c->GetViewRect(v);
        const int cw = c->GetColumnWidth();
        return {v.x + c->GetLeft() + cw / 2 + column * cw, v.y + c->GetPointY(line, column)};
    }
};

}  // namespace

TEST(KivLineChartScale, StepIsTheRowShareRaisedToOneTwoOrFive) {
    struct Case {
        uint64_t max;
        int rows;
        uint64_t step;
    } cases[] = {
        {37, 4, 10},
        {41, 4, 20},
        {0, 4, 1},
        {1, 1, 1},
        {3, 1, 5},
        {6, 1, 10},
        {101, 1, 200},
        {1999999999, 1, 2000000000},
        {2000000001, 1, 2000000001},  // above the table: left as it is
        {4294967295u, 4, 2000000000},
        {4294967295u, 1, 4294967295u},  // no 32-bit wrap of max + rows - 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.max) + " over " + std::to_string(c.rows));
        EXPECT_EQ(c.step, IKivLineChart::ScaleStep(c.max, c.rows));
    }
}

// Four rows (two text bands and four rows of the tier's control height):
// the top follows the largest value of every series, and positions are
// worked in 64 bits even where the top passes the 32-bit range.
TEST_F(KivLineChartTest, ScaleFollowsTheLargestValue) {
    auto* c = Make(2, {0, 0, 900, 6 * 36});
    ASSERT_EQ(36, c->GetRowHeight());
    ASSERT_EQ(4, c->GetRowCount());
    ASSERT_EQ(24, c->GetColumnCount());
    struct Case {
        unsigned a, b;  // column 0 of series 0 and of series 1
        int64_t top, step;
        int yA;  // y of series 0, column 0
    } cases[] = {
        {0, 0, 4, 1, 36 + 144},
        {37, 2, 40, 10, 36 + (40 - 37) * 144 / 40},
        {3, 41, 80, 20, 36 + (80 - 3) * 144 / 80},
        {4294967295u, 1, 8000000000, 2000000000,
         36 + static_cast<int>((8000000000 - 4294967295) * 144 / 8000000000)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.a) + ", " + std::to_string(k.b));
        unsigned a[] = {k.a}, b[] = {k.b};
        c->SetValue(0, 1, a, false);
        c->SetValue(1, 1, b, true);
        EXPECT_EQ(k.top, c->GetTop());
        EXPECT_EQ(k.step, c->GetStep());
        EXPECT_EQ(k.yA, c->GetPointY(0, 0));
        EXPECT_EQ(36 + 144, c->GetPointY(0, 1)) << "0 lies on the bottom line";
    }
    // More values than columns: the extra ones are ignored; fewer: the rest 0.
    std::vector<unsigned> many(30, 7);
    many[24] = 1000;
    c->SetValue(0, 30, many.data(), true);
    EXPECT_EQ(2, c->GetStep()) << "the 25th value is not a column";
    unsigned one[] = {7};
    c->SetValue(1, 1, one, true);
    EXPECT_EQ(36 + 144, c->GetPointY(1, 5));
    // Bad series and counts change nothing.
    c->SetValue(2, 1, one, true);
    c->SetValue(-1, 1, one, true);
    c->SetValue(0, -3, many.data(), true);
    EXPECT_EQ(36 + 144, c->GetPointY(0, 0)) << "a negative count zeroes the series";
    EXPECT_EQ(8, c->GetTop());
    EXPECT_EQ(-1, c->GetPointY(2, 0));
    EXPECT_EQ(-1, c->GetPointY(0, 24));
}

// The columns' centres carry the series' points in its colour; between two
// points of equal value the joining line runs at their height.
TEST_F(KivLineChartTest, PointsSitAtTheColumnCentres) {
    auto* c = Make(3, {0, 0, 1000, 8 * 36});
    const char* names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    c->SetColumn(6, names, false);
    c->SetTitle("Rates");
    c->SetNote(0, "in");
    c->SetNote(1, "out");
    c->SetNote(2, "lost");
    c->SetTextUnitX("day", false);
    c->SetTextUnitY("kB/s");
    c->SetLineColor(2, RED);
    unsigned in[] = {10, 50, 50, 20, 60, 30};
    unsigned out[] = {5, 5, 5, 5, 5, 5};
    c->SetValue(0, 6, in, false);
    c->SetValue(1, 6, out, false);
    c->SetValue(2, 0, nullptr, true);
    ASSERT_EQ(60, c->GetTop());  // 6 rows: 60 / 6 = 10
    for (int col = 0; col < 6; ++col) {
        SCOPED_TRACE(col);
        tag_KivPoint p = PointOf(c, 0, col);
        EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, CYAN)) << std::hex << m_shot.Pixel(p.x, p.y);
        p = PointOf(c, 1, col);
        EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, GREEN)) << std::hex << m_shot.Pixel(p.x, p.y);
    }
    // Half way between columns 1 and 2 (both 50) on the series' line.
    tag_KivPoint p1 = PointOf(c, 0, 1), p2 = PointOf(c, 0, 2);
    EXPECT_EQ(CYAN, m_shot.Pixel((p1.x + p2.x) / 2, p1.y));
    // Below the line, inside a row: the background.
    EXPECT_EQ(BACKGROUND, m_shot.Pixel((p1.x + p2.x) / 2 + 3, p1.y + 20));
    tag_KivRect v;
    c->GetViewRect(v);
    m_shot.Save("chart-tier1", v.x, v.y, v.w, v.h);
}

// A chart lower than its text bands and a row, with no columns asked for,
// keeps one row and one column and draws; series beyond the count and
// notes or colours of bad series are refused.
TEST_F(KivLineChartTest, TinyChartKeepsOneRowAndOneColumn) {
    struct Case {
        int lines, h, columns;
    } cases[] = {{1, 83, 0}, {0, 40, -5}, {5, 10, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.lines) + " series, " + std::to_string(k.h) + " high");
        auto* c = Make(k.lines, {0, 0, 300, k.h});
        c->SetColumn(k.columns, nullptr, true);
        unsigned v[] = {5, 6, 7};
        c->SetValue(0, 3, v, true);
        c->SetNote(-1, "x");
        c->SetLineColor(k.lines, 0xFF123456);
        EXPECT_EQ(1, c->GetRowCount());
        EXPECT_EQ(std::max(k.columns, 1), c->GetColumnCount());
        tag_KivRect r;
        c->GetViewRect(r);
        // Right of the legend and the grid lines, above the points.
        EXPECT_TRUE(m_shot.WaitPixel(r.x + r.w - 50, r.y + 5, BACKGROUND))
            << std::hex << m_shot.Pixel(r.x + r.w - 50, r.y + 5);
        c->Delete();
        c->Release();
        m_controls.pop_back();
    }
    IKivLineChart five(5);
    const unsigned want[] = {CYAN, GREEN, BLUE, RED, RED};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(want[i], five.GetLineColor(i)) << i;
    // Before Create a chart has no tables: values are refused.
    five.SetValue(0, 3, want, true);
    EXPECT_EQ(-1, five.GetPointY(0, 0));
}

// A worker thread feeds values and texts while the screen draws (run under
// ThreadSanitizer too); the last values are on the screen in the end.
TEST_F(KivLineChartTest, WorkerThreadFeedsWhileTheScreenDraws) {
    auto* c = Make(2, {0, 0, 800, 6 * 36});
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        unsigned n = 0;
        while (!stop.load()) {
            std::vector<unsigned> v(24);
            for (unsigned i = 0; i < 24; ++i) v[i] = (n * 7 + i * 13) % 100;
            c->SetValue(static_cast<int>(n % 2), 24, v.data(), true);
            if (n % 5 == 0) c->SetColumn(24 - static_cast<int>(n % 3), nullptr, true);
            c->SetTextUnitX(n % 2 ? "s" : "min", true);
            c->SetTitle("feed");
            ++n;
        }
    });
    // Let the render thread draw a number of frames meanwhile.
    for (int i = 0; i < 50; ++i) {
        c->Refresh();
        m_shot.Pixel(0, 0);
    }
    stop = true;
    worker.join();
    c->SetColumn(4, nullptr, false);
    unsigned last[] = {0, 40, 40, 0};
    c->SetValue(0, 4, last, true);
    tag_KivPoint p = PointOf(c, 0, 1);
    EXPECT_TRUE(m_shot.WaitPixel(p.x, p.y, CYAN));
}
