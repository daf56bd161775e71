// The weekly period editor: its slice lists against a model that keeps one
// bit per second of each day and type, then the grid on a real screen,
// painted with the real pointer (xdotool) and read back from the display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kivpage.h"
#include "kivparam.h"
#include "kivperiod.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "sdlscreen.h"
#include "textink.h"

namespace {

using Range = std::pair<unsigned, unsigned>;  // [start, end) in seconds

_RVTIME At(unsigned seconds) {
    _RVTIME t;
    t.SetValue((seconds / 3600) << 12 | (seconds / 60 % 60) << 6 | seconds % 60);
    return t;
}

Range Seconds(const TIMESLICE& s) {
    return {IKivPeriod::CalcTimeSecond(s.start), IKivPeriod::CalcTimeSecond(s.end)};
}

// The editor's lists, open for the tests.
class CPeriod : public IKivPeriod {
public:
    CPeriod() : IKivPeriod("period") {}
    using IKivPeriod::ChangeTime;
    std::set<Range> List(int day, int type) const {
        TIMESLICE out[KIVPERIOD_SLICES] = {};
        int count = -1;
        GetTime(day, type, out, count);
        std::set<Range> r;
        for (const TIMESLICE& s : out)
            if (IsTimeSliceValid(s)) r.insert(Seconds(s));
        EXPECT_EQ(static_cast<int>(r.size()), count);
        return r;
    }
};

// The reference: one bit per second; a list is the bits' maximal runs.
class CSecondModel {
public:
    static constexpr unsigned DAY = 86400;
    using Bits = std::bitset<DAY>;

    static std::set<Range> Runs(const Bits& b) {
        std::set<Range> r;
        for (unsigned s = 0; s < DAY;) {
            if (!b[s]) {
                ++s;
                continue;
            }
            unsigned e = s;
            while (e < DAY && b[e]) ++e;
            r.insert({s, e});
            s = e;
        }
        return r;
    }
    // Applies the change unless the day would hold more distinct slices
    // than the limit; whether it was applied.
    bool Change(int day, int type, Range range, bool add, int limit) {
        Bits next = m_bits[day][type];
        for (unsigned s = range.first; s < range.second; ++s) next[s] = add;
        std::set<Range> distinct = Runs(next);
        for (int t = 0; t < KIVPERIOD_TYPES; ++t)
            if (t != type) {
                std::set<Range> other = Runs(m_bits[day][t]);
                distinct.insert(other.begin(), other.end());
            }
        if (static_cast<int>(distinct.size()) > limit) return false;
        m_bits[day][type] = next;
        return true;
    }
    std::set<Range> List(int day, int type) const { return Runs(m_bits[day][type]); }
    // The day map: each distinct slice with its types in order.
    std::map<Range, std::vector<int>> Map(int day) const {
        std::map<Range, std::vector<int>> m;
        for (int t = 0; t < KIVPERIOD_TYPES; ++t)
            for (const Range& r : List(day, t)) m[r].push_back(t);
        return m;
    }

private:
    Bits m_bits[KIVPERIOD_DAYS][KIVPERIOD_TYPES];
};

std::map<Range, std::vector<int>> MapOf(const KivTimeMap& map) {
    std::map<Range, std::vector<int>> m;
    for (const auto& [slice, info] : map) {
        std::vector<int>& types = m[Seconds(slice)];
        for (int i = 0; i < 16; ++i) {
            if (i < info.nCount)
                types.push_back(info.nType[i]);
            else
                EXPECT_EQ(-1, info.nType[i]);
        }
    }
    return m;
}

}  // namespace

// Seeded random adds and removes, mostly whole hours with some minutes and
// seconds, over two days and all eight types, at three day limits: the
// editor's refusals, lists and day maps match the per-second model's.
TEST(KivPeriodModel, AgreesWithAPerSecondModel) {
    const struct {
        unsigned seed;
        int limit;
    } runs[] = {{1, 6}, {2, 6}, {3, 3}, {4, 16}, {5, 1}};
    for (const auto& run : runs) {
        SCOPED_TRACE("seed " + std::to_string(run.seed));
        auto editor = std::make_unique<CPeriod>();
        editor->SetMaxPeriod(run.limit);
        CSecondModel model;
        std::mt19937 rng(run.seed);
        auto pick = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
        int refused = 0;
        for (int op = 0; op < 600; ++op) {
            const int day = static_cast<int>(pick(2)) * 3;
            const int type = static_cast<int>(pick(4) == 0 ? pick(8) : pick(3));
            const unsigned grain = pick(10) < 7 ? 3600 : pick(2) ? 60 : 1;
            const unsigned slots = 86400 / grain;
            unsigned a = pick(slots), b = pick(slots + 1);
            if (a == b) continue;
            if (a > b) std::swap(a, b);
            if (pick(4) == 0) b = std::min(slots, a + 1 + pick(3));  // short ranges
            const Range range{a * grain, b * grain};
            const bool add = pick(3) != 0;
            const bool want = model.Change(day, type, range, add, run.limit);
            const bool got = editor->ChangeTime(day, type, At(range.first), At(range.second), add);
            ASSERT_EQ(want, got) << "op " << op << (add ? " add " : " remove ") << day << "/"
                                 << type << " " << range.first << "-" << range.second;
            refused += want ? 0 : 1;
            ASSERT_EQ(model.List(day, type), editor->List(day, type)) << "op " << op;
            if (op % 25 == 0) {
                const KivTimeMap* map = editor->GetTimeMap(day);
                ASSERT_NE(nullptr, map);
                ASSERT_EQ(model.Map(day), MapOf(*map)) << "op " << op;
            }
        }
        EXPECT_GT(refused, 0) << "the day limit was never reached";
        for (int day = 0; day < KIVPERIOD_DAYS; ++day)
            for (int t = 0; t < KIVPERIOD_TYPES; ++t)
                EXPECT_EQ(model.List(day, t), editor->List(day, t));
    }
}

// The range classes, touching counting as overlap, against the slice 08-12.
TEST(KivPeriodModel, ClassifiesRangesAgainstASlice) {
    const TIMESLICE slice{At(8 * 3600), At(12 * 3600)};
    const struct {
        unsigned a, b;
        int want;
    } cases[] = {
        {5, 7, 0},   {13, 15, 0}, {6, 8, 1},  {6, 10, 1}, {10, 14, 2},
        {12, 14, 2}, {8, 12, 3},  {9, 10, 3}, {7, 13, 4}, {8, 13, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.want, IKivPeriod::CheckTimeSliceState(At(c.a * 3600), At(c.b * 3600), slice))
            << c.a << "-" << c.b;
    EXPECT_EQ(0, IKivPeriod::CheckTimeSliceState(At(0), At(3600), TIMESLICE{}))
        << "a free entry is apart from everything";
}

// What the setters take and refuse: ends past 24:00:00 or with fields out
// of range; limits kept within their ranges; the day and week forms; and
// GetTime's entries at their own indices.
TEST(KivPeriodModel, SettersRefuseOutOfRangeAndKeepIndices) {
    auto p = std::make_unique<CPeriod>();
    const struct {
        tag_ZANTIME_HMS start, end;
        bool stored;
    } cases[] = {
        {{0, 0, 10, 0}, {0, 0, 50, 0}, true},  {{0, 0, 0, 23}, {0, 0, 0, 24}, true},
        {{0, 0, 0, 23}, {0, 1, 0, 24}, false}, {{0, 0, 0, 1}, {0, 0, 0, 25}, false},
        {{0, 0, 60, 1}, {0, 0, 0, 2}, false},  {{0, 60, 0, 1}, {0, 0, 0, 2}, false},
        {{0, 0, 0, 1}, {0, 0, 0, 33}, false},
    };
    for (const auto& c : cases) {
        p->ResetTime(false);
        p->SetTime(1, 0, c.start, c.end, false);
        EXPECT_EQ(c.stored, !p->List(1, 0).empty()) << c.start.hour << " " << c.end.hour;
    }
    TIMESLICE past{At(23 * 3600), At(0)};
    past.end.SetValue(24u << 12 | 1);  // 24:00:01
    p->ResetTime(false);
    p->SetTime(0, 0, past, false);
    EXPECT_TRUE(p->List(0, 0).empty());

    const std::pair<int, int> types[] = {{0, 1}, {1, 1}, {5, 5}, {8, 8}, {9, 8}, {-3, 1}};
    for (auto [given, kept] : types) {
        p->SetMaxType(given);
        EXPECT_EQ(kept, p->GetMaxType()) << given;
    }
    const std::pair<int, int> periods[] = {{-1, 0}, {0, 0}, {6, 6}, {16, 16}, {17, 16}};
    for (auto [given, kept] : periods) {
        p->SetMaxPeriod(given);
        EXPECT_EQ(kept, p->GetMaxPeriod()) << given;
    }

    // A slice of minutes set first stays and joins a later touching range.
    p->SetMaxPeriod(6);
    p->SetMaxType(3);
    p->ResetTime(false);
    p->SetTime(4, 2, TIMESLICE{At(600), At(3000)}, false);
    p->ChangeTime(4, 2, At(1800), At(3600), true);
    EXPECT_EQ((std::set<Range>{{600, 3600}}), p->List(4, 2));

    // Removing the first slice leaves the others at their indices.
    p->ResetTime(false);
    for (unsigned h : {2u, 6u, 10u}) p->ChangeTime(3, 1, At(h * 3600), At((h + 1) * 3600), true);
    p->ChangeTime(3, 1, At(2 * 3600), At(3 * 3600), false);
    TIMESLICE out[KIVPERIOD_SLICES] = {};
    out[0].end = At(77);  // not written: entry 0 is free now
    int count = 0;
    p->GetTime(3, 1, out, count);
    EXPECT_EQ(2, count);
    EXPECT_EQ(77u, IKivPeriod::CalcTimeSecond(out[0].end));
    EXPECT_EQ((Range{6 * 3600, 7 * 3600}), Seconds(out[1]));
    EXPECT_EQ((Range{10 * 3600, 11 * 3600}), Seconds(out[2]));

    // Whole days in the shown types; a week of one type.
    p->ResetTime(false);
    p->SetTimeDay(5, true, false);
    for (int t = 0; t < KIVPERIOD_TYPES; ++t)
        EXPECT_EQ(t < 3, p->List(5, t) == (std::set<Range>{{0, 86400}})) << t;
    p->SetTimeWeek(7, true, false);
    p->SetTimeDay(5, false, false);
    for (int d = 0; d < KIVPERIOD_DAYS; ++d)
        EXPECT_EQ((std::set<Range>{{0, 86400}}), p->List(d, 7)) << d;
    EXPECT_TRUE(p->List(5, 0).empty());
    EXPECT_EQ(nullptr, p->GetTimeMap(7));
    EXPECT_FALSE(p->SetTypeColor(8, 1));
    EXPECT_TRUE(p->SetTypeColor(7, 0xFF123456));
    EXPECT_EQ(0xFF123456u, p->GetTypeColor(7));
}

// The day texts are class-wide copies; the library's shutdown frees them.
TEST(KivPeriodModel, WeekTextsAreCopiedAndFreed) {
    char text[] = "Monday";
    IKivPeriod::SetWeekText(0, text);
    text[0] = 'X';
    EXPECT_STREQ("Monday", IKivPeriod::GetWeekText(0));
    IKivPeriod::SetWeekText(0, nullptr);
    IKivPeriod::SetWeekText(7, "none");
    EXPECT_STREQ("Monday", IKivPeriod::GetWeekText(0));
    EXPECT_EQ(nullptr, IKivPeriod::GetWeekText(7));
    IKivPeriod::KivPeriodInvalidate();
    EXPECT_EQ(nullptr, IKivPeriod::GetWeekText(0));
}

namespace {

constexpr unsigned GRID_BACK = 0xFF34FFFF;

// An editor on a page of display 0; screen points of its cells.
class KivPeriodScreenTest : public KivWidgetTest<IKivPeriod> {
protected:
    void SetUp() override {
        KivWidgetTest::SetUp();
        if (!Started()) return;
        OpenPage("week", {40, 40, 1100, 640});
    }
    void Make(int w, int h, int maxType = 3, unsigned char marginLeft = 0) {
        tag_KivRect client;
        m_pPage->GetClientRect(client);
        m_pWidget = new IKivPeriod("period");
        m_pWidget->SetMaxType(maxType);
        m_pWidget->SetMargin(marginLeft, 0, 0, 0);
        tag_KivRect r{client.x + 10, client.y + 10, w, h};
        ASSERT_EQ(0, m_pWidget->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_pWidget->GetViewRect(m_view);
    }
    // The screen point at the centre of cell (row, hour).
    tag_KivPoint Centre(int row, int hour) {
        tag_KivRect c{};
        EXPECT_TRUE(m_pWidget->GetCellRect(row, hour, c));
        return {m_view.x + c.x + c.w / 2, m_view.y + c.y + c.h / 2};
    }
    static std::string Xy(tag_KivPoint p) {
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }
    std::set<Range> List(int day, int type) {
        TIMESLICE out[KIVPERIOD_SLICES] = {};
        int count = 0;
        m_pWidget->GetTime(day, type, out, count);
        std::set<Range> r;
        for (const TIMESLICE& s : out)
            if (IKivPeriod::IsTimeSliceValid(s)) r.insert(Seconds(s));
        return r;
    }

    tag_KivRect m_view{};
};

}  // namespace

// Column edges at trunc(i x w / 24 + 0.5) from the grid's left edge; rows of
// one unit each with three types, day rows of three units with one; labels
// beside their day's rows; the rows laid out again by SetWeekProperty after
// SetMaxType.
TEST_F(KivPeriodScreenTest, GridGeometryAndDayLabels) {
    IKivPeriod::SetWeekText(2, "Wed");
    Make(1000, 560);
    tag_KivRect g;
    m_pWidget->GetPeriodRect(g);
    const int interval = static_cast<int>(m_pWidget->GetParam()->GetIntervalX());
    const int ctrl = static_cast<int>(m_pWidget->GetParam()->GetHeightCtrl());
    EXPECT_EQ(interval, m_pWidget->GetIntervalX());
    EXPECT_EQ(100 + interval, g.x);
    EXPECT_EQ(ctrl, g.y);
    EXPECT_EQ(1000 - g.x, g.w);
    EXPECT_EQ(560 - ctrl, g.h);
    EXPECT_EQ(27, m_pWidget->GetRowCount());
    for (int i = 0; i < KIVPERIOD_HOURS; ++i) {
        tag_KivRect c;
        ASSERT_TRUE(m_pWidget->GetCellRect(0, i, c));
        EXPECT_EQ(g.x + static_cast<int>(std::trunc(i * g.w / 24.0 + 0.5)), c.x) << i;
    }
    tag_KivRect last, first, bottom;
    m_pWidget->GetCellRect(0, 23, last);
    EXPECT_EQ(g.x + g.w, last.x + last.w);
    m_pWidget->GetCellRect(0, 0, first);
    m_pWidget->GetCellRect(26, 0, bottom);
    EXPECT_EQ(g.y, first.y);
    EXPECT_EQ(g.y + g.h, bottom.y + bottom.h);
    const int unit = g.h / 27;
    for (int r = 0; r < 27; ++r) {
        tag_KivRect c;
        m_pWidget->GetCellRect(r, 5, c);
        EXPECT_EQ(unit + (r < g.h % 27 ? 1 : 0), c.h) << r;
        EXPECT_EQ((r + 1) % 4 != 0, m_pWidget->IsRowValid(r)) << r;
    }
    EXPECT_EQ(2, m_pWidget->GetDay(9));
    EXPECT_EQ(1, m_pWidget->GetType(9));
    EXPECT_EQ(-1, m_pWidget->GetDay(11));
    // Label 2: beside rows 8-10.
    tag_KivRect label, row8, row10;
    m_pWidget->GetDayLabel(2)->GetWindowRect(label);
    m_pWidget->GetCellRect(8, 0, row8);
    m_pWidget->GetCellRect(10, 0, row10);
    EXPECT_STREQ("Wed", m_pWidget->GetDayLabel(2)->GetText());
    EXPECT_EQ(0, label.x);
    EXPECT_EQ(100, label.w);
    EXPECT_EQ(row8.y, label.y);
    EXPECT_EQ(row10.y + row10.h, label.y + label.h);

    // One type: 13 rows, each day's row three units high.
    m_pWidget->SetMaxType(1);
    tag_KivRect none;
    EXPECT_FALSE(m_pWidget->GetCellRect(0, 0, none)) << "SetMaxType drops the cells";
    m_pWidget->SetWeekProperty(120, 0, KIV_ALIGN_HCENTER);
    m_pWidget->GetPeriodRect(g);
    EXPECT_EQ(13, m_pWidget->GetRowCount());
    std::vector<int> units(27);
    for (int u = 0; u < 27; ++u) units[u] = g.h / 27 + (u < g.h % 27 ? 1 : 0);
    for (int d = 0; d < KIVPERIOD_DAYS; ++d) {
        tag_KivRect c, l;
        ASSERT_TRUE(m_pWidget->GetCellRect(2 * d, 0, c));
        EXPECT_EQ(units[4 * d] + units[4 * d + 1] + units[4 * d + 2], c.h) << d;
        m_pWidget->GetDayLabel(d)->GetWindowRect(l);
        EXPECT_EQ(c.y, l.y) << d;
        EXPECT_EQ(c.h, l.h) << d;
        EXPECT_EQ(120, l.w) << d;
    }
}

// The real pointer drags over day 2, type 1 from hour 08 to 11: 08:00-12:00
// in the type's colour at those cells' centres; a click on hour 09 then
// clears that hour only. A press on the hour band and a release on a cell
// change nothing.
TEST_F(KivPeriodScreenTest, DragPaintsAndAClickClearsWholeHours) {
    Make(1000, 560);
    const int row = 9;  // day 2, type 1
    const unsigned red = m_pWidget->GetTypeColor(1);
    ASSERT_TRUE(m_shot.WaitPixel(Centre(row, 8).x, Centre(row, 8).y, GRID_BACK));

    std::string drag = "mousemove " + Xy(Centre(row, 8)) + " mousedown 1";
    const tag_KivPoint from = Centre(row, 8), to = Centre(row, 11);
    for (int x = from.x + 4; x < to.x; x += 6) drag += " mousemove " + Xy({x, from.y});
    drag += " mousemove " + Xy(to) + " mouseup 1";
    std::atomic<bool> painted{false};
    KivRunWith([&] {
        KivXdotool(drag);
        painted = m_shot.WaitPixel(to.x, to.y, red);
    });
    ASSERT_TRUE(painted);
    EXPECT_EQ((std::set<Range>{{8 * 3600, 12 * 3600}}), List(2, 1));
    for (int h = 6; h <= 13; ++h) {
        const tag_KivPoint c = Centre(row, h);
        EXPECT_EQ(h >= 8 && h <= 11 ? red : GRID_BACK, m_shot.Pixel(c.x, c.y)) << h;
    }
    for (int t : {0, 2}) EXPECT_TRUE(List(2, t).empty()) << t;

    const tag_KivPoint nine = Centre(row, 9);
    std::atomic<bool> cleared{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + Xy(nine) + " click 1");
        cleared = m_shot.WaitPixel(nine.x, nine.y, GRID_BACK);
    });
    ASSERT_TRUE(cleared);
    EXPECT_EQ((std::set<Range>{{8 * 3600, 9 * 3600}, {10 * 3600, 12 * 3600}}), List(2, 1));
    for (int h : {8, 10, 11}) EXPECT_EQ(red, m_shot.Pixel(Centre(row, h).x, Centre(row, h).y));

    // From the hour band onto a cell: no drag starts. A click on hour 20
    // afterwards marks when the loop has handled both.
    const tag_KivPoint band{Centre(row, 14).x, m_view.y + 5}, cell = Centre(row, 14);
    const tag_KivPoint twenty = Centre(row, 20);
    std::atomic<bool> marked{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + Xy(band) + " mousedown 1 mousemove " + Xy(cell) +
                   " mouseup 1 mousemove " + Xy(twenty) + " click 1");
        marked = m_shot.WaitPixel(twenty.x, twenty.y, red);
    });
    ASSERT_TRUE(marked);
    EXPECT_EQ(GRID_BACK, m_shot.Pixel(cell.x, cell.y));
    EXPECT_EQ(
        (std::set<Range>{{8 * 3600, 9 * 3600}, {10 * 3600, 12 * 3600}, {20 * 3600, 21 * 3600}}),
        List(2, 1));
}

// A drag that starts on a filled hour clears what it passes and fills
// nothing, and keeps to the pressed row when the pointer wanders into
// other days.
TEST_F(KivPeriodScreenTest, ClearDragKeepsToThePressedRow) {
    Make(1000, 560);
    m_pWidget->SetTimeType(0, 0, true, false);
    m_pWidget->ChangeTime(4, 0, At(0), At(3 * 3600), true);
    m_pWidget->KivDraw();
    const tag_KivPoint from = Centre(0, 3), to = Centre(16, 7);  // day 0 type 0 -> day 4
    ASSERT_TRUE(m_shot.WaitPixel(from.x, from.y, m_pWidget->GetTypeColor(0)));
    std::string drag = "mousemove " + Xy(from) + " mousedown 1";
    for (int i = 1; i <= 20; ++i)
        drag += " mousemove " +
                Xy({from.x + (to.x - from.x) * i / 20, from.y + (to.y - from.y) * i / 20});
    drag += " mouseup 1";
    std::atomic<bool> cleared{false};
    KivRunWith([&] {
        KivXdotool(drag);
        cleared = m_shot.WaitPixel(Centre(0, 7).x, Centre(0, 7).y, GRID_BACK);
    });
    ASSERT_TRUE(cleared);
    EXPECT_EQ((std::set<Range>{{0, 3 * 3600}, {8 * 3600, 86400}}), List(0, 0));
    EXPECT_EQ((std::set<Range>{{0, 3 * 3600}}), List(4, 0)) << "other days untouched";
}

// Whether a press fills or clears is read at the pressed point of the
// grid, wherever the client area starts (a left margin here); a grid of
// width 0 paints nothing.
TEST_F(KivPeriodScreenTest, PressModeFollowsTheGridAndAnEmptyGridPaintsNothing) {
    Make(1000, 560, 3, 60);
    const int row = 9;
    const unsigned red = m_pWidget->GetTypeColor(1);
    m_pWidget->ChangeTime(2, 1, At(11 * 3600), At(12 * 3600), true);  // under x + 60
    m_pWidget->KivDraw();
    const tag_KivPoint nine = Centre(row, 9);
    std::atomic<bool> filled{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + Xy(nine) + " click 1");
        filled = m_shot.WaitPixel(nine.x, nine.y, red);
    });
    ASSERT_TRUE(filled) << std::hex << m_shot.Pixel(nine.x, nine.y);
    EXPECT_EQ((std::set<Range>{{9 * 3600, 10 * 3600}, {11 * 3600, 12 * 3600}}), List(2, 1));

    // The same editor squeezed to a grid of no width: nothing to hit.
    const int gap = m_pWidget->GetIntervalX();
    tag_KivRect w;
    m_pWidget->GetWindowRect(w);
    m_pWidget->MoveWindow(w.x, w.y, 60 + 100 + gap, w.h, true);
    tag_KivRect g;
    m_pWidget->GetPeriodRect(g);
    ASSERT_EQ(0, g.w);
    m_pWidget->GetViewRect(m_view);
    tag_KivPoint p{m_view.x + g.x, m_view.y + g.y + 5};
    for (bool fill : {true, false}) {
        m_pWidget->ResetTime(false);
        if (!fill) m_pWidget->SetTimeType(0, 0, true, false);
        const std::set<Range> before = List(0, 0);
        m_pWidget->OnLButtonDown(1, 1, p);
        m_pWidget->OnMouseMove(1, p, p);
        m_pWidget->OnLButtonUp(1, 1, p);
        EXPECT_EQ(before, List(0, 0)) << fill;
    }
}

namespace {

// An editor of 620 x 300 on a page at either tier.
class KivPeriodRulerTest : public KivWidgetTest<IKivPeriod>,
                           public ::testing::WithParamInterface<bool> {
protected:
    bool Tier0() const override { return GetParam(); }
    void SetUp() override {
        KivWidgetTest::SetUp();
        if (!Started()) return;
        OpenPage("ruler", {40, 40, 1100, 640});
    }
};

}  // namespace

// The hour ruler at the tier's size and at 32, 48 and 72, the size set
// before or after the week is filled: as tall as its numbers, and no two
// numbers touch. Numbers closer than half the least gap between labels
// would read as one run of ink wider than the widest number; where they
// would touch, numbers are left out, and the ruler still spans the day.
TEST_P(KivPeriodRulerTest, HourNumbersKeepApartAtEverySize) {
    const char* const hours[] = {"0",  "2",  "4",  "6",  "8",  "10", "12",
                                 "14", "16", "18", "20", "22", "24"};
    const int tier = static_cast<int>(m_pPage->GetParam()->GetFontSize());
    const int tierBand = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    constexpr unsigned BACK = 0xFFEECC00;
    for (int size : {tier, 32, 48, 72})
        for (bool after : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + (after ? ", set after" : ", set before"));
            tag_KivRect client;
            m_pPage->GetClientRect(client);
            m_pWidget = new IKivPeriod("period");
            tag_KivRect r{client.x + 10, client.y + 10, 620, 300};
            ASSERT_EQ(0, m_pWidget->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
            if (!after) m_pWidget->SetFontSize(static_cast<unsigned>(size), false);
            m_pWidget->SetTimeWeek(0, true, true);
            if (after) m_pWidget->SetFontSize(static_cast<unsigned>(size), true);
            tag_KivRect v;
            m_pWidget->GetViewRect(v);
            int widest = 0;
            for (const char* t : hours) widest = std::max(widest, KivTextWidth(size, t));
            const int join = std::max(size / 2, 4) / 2;
            int zeroW = 0, line = 0;
            KivTextSize(size, u"0", zeroW, line);
            std::string fault;
            const auto look = [&]() -> std::string {
                KivPumpEvents();  // the new layout is made on the event loop
                tag_KivRect g;
                m_pWidget->GetPeriodRect(g);
                const int band = g.y;
                const std::vector<unsigned> px = m_shot.Area(v.x, v.y, v.w, band);
                if (px.size() != static_cast<size_t>(v.w) * band) return "display not read";
                const auto runs = KivInkRuns(px, v.w, 0, v.w, BACK, join);
                if (runs.size() < 3) return std::to_string(runs.size()) + " numbers shown";
                for (const auto& run : runs)
                    if (run.second - run.first + 1 > widest)
                        return "touching numbers at x " + std::to_string(run.first) + "-" +
                               std::to_string(run.second);
                if (runs.back().second < v.w - 2 - widest)
                    return "the ruler ends at x " + std::to_string(runs.back().second);
                // Drawn at this size, not a frame of the size before.
                if (runs.back().second - runs.back().first + 1 < widest * 2 / 3)
                    return "\"24\" " + std::to_string(runs.back().second - runs.back().first + 1) +
                           " px wide";
                // As tall as the tier's controls, or as the numbers.
                if (band < std::max(tierBand, line))
                    return "ruler " + std::to_string(band) + " px high";
                return {};
            };
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
            if (size == 72 && after) {
                const std::string name =
                    std::string("period-ruler-72-") + (GetParam() ? "tier0" : "tier1");
                EXPECT_TRUE(m_shot.Save(name, v.x, v.y, v.w, v.h));
            }
            Drop(m_pWidget);
        }
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivPeriodRulerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

// The library's last shutdown frees the day texts.
TEST(KivPeriodTeardown, ShutdownFreesTheDayTexts) {
    ZAN_REQUIRE_DISPLAY();
    ASSERT_EQ(0, KivTestInitialize());
    IKivPeriod::SetWeekText(6, "Sunday");
    EXPECT_STREQ("Sunday", IKivPeriod::GetWeekText(6));
    KivTestShutdown();
    EXPECT_EQ(nullptr, IKivPeriod::GetWeekText(6));
}
