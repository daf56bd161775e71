// The check-box group against a reference model: plain bit arrays driven by
// the same presses, drags, SetMask and SetEnable as the real group, whose
// presses and drags are injected into the event loop on a real screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "checktest.h"
#include "kivcheckbox.h"
#include "kivcheckboxgroup.h"
#include "kivparam.h"
#include "kivscrollbar.h"
#include "zantest/stderrsink.h"

namespace {

// The group's rules, written out over plain arrays.
struct Model {
    // The group's size and its limit on checked boxes; with a limit of 0, Refresh leaves every box
    // unchecked.
    int n, limit;
    // check and enable mirror GetMask and GetEnable, sel mirrors IsSelected, and boxChecked and
    // boxEnabled mirror each box control's own state; every vector is indexed by box from 0.
    std::vector<bool> check, enable, sel, boxChecked, boxEnabled;
    bool all = false;
    // -1 while no All cycle is running; otherwise the page of enabled boxes that the last checking
    // All press set. Press, SetMask and SetEnable reset it, but an unchecking All press leaves it.
    int page = -1;
    // The index of each box whose press reported a change, in order; ExpectModel compares it with
    // the whole log.
    std::vector<int> calls;

    Model(int count, int lim)
        : n(count),
          limit(lim),
          check(count),
          enable(count, true),
          sel(count),
          boxChecked(count),
          boxEnabled(count, true) {}
    static int Count(const std::vector<bool>& v) {
        return static_cast<int>(std::count(v.begin(), v.end(), true));
    }
    // Keeps the first cap checked boxes in index order, where cap is the limit or the number of
    // enabled boxes if that is fewer. With 100 enabled, a limit of 32 and boxes 10 to 59 checked,
    // boxes 10 to 41 stay checked, 42 to 59 are cleared, and every unchecked box is disabled
    // because the limit is full.
    void Refresh() {
        int cap = std::min(limit, Count(enable));
        bool full = Count(check) >= cap;
        int k = 0;
        for (int i = 0; i < n; ++i) {
            // k only reaches cap after cap checked boxes, so full holds here and the remaining
            // boxes end unchecked and disabled; with a cap of 0 this holds from box 0, which also
            // makes all true.
            if (k == cap) {
                check[i] = false;
                boxChecked[i] = false;
                boxEnabled[i] = !full;
            } else if (check[i]) {
                // A checked box stays enabled so that it can be unchecked.
                boxChecked[i] = boxEnabled[i] = true;
                ++k;
            } else {
                boxChecked[i] = false;
                // An unchecked box can be pressed only while there is room under the limit, and
                // only if its enable bit is set.
                boxEnabled[i] = !full && enable[i];
            }
        }
        all = full;
    }
    // A press on a disabled box lands on the group: a drag that selects nothing.
    void Press(int i) {
        if (!boxEnabled[i]) {
            sel.assign(n, false);
            return;
        }
        // A press on a selected box gives every selected box the pressed box's new value;
        // otherwise only the pressed box changes. Boxes whose enable bit is clear are never
        // checked.
        bool now = !boxChecked[i];
        for (int j = 0; j < n; ++j) {
            bool in = sel[i] ? sel[j] : j == i;
            if (in) check[j] = now && enable[j];
        }
        sel.assign(n, false);
        page = -1;
        Refresh();
        // The report carries the pressed box's index even when the selection changed many boxes.
        calls.push_back(i);
    }
    void PressAll() {
        // With 100 enabled and a limit of 32 there are 4 pages. The first press checks everything
        // and Refresh cuts it to 0..31 (page 0), the next clears, then come 32..63, a clear,
        // 64..95, a clear, and 96..99. Four boxes leave the limit unfilled, so all stays false and
        // the next press checks page 0 again without a clear in between.
        bool now = !all;
        check.assign(n, false);
        // A limit of 0 checks nothing here and keeps the page count from dividing by 0.
        if (now && limit > 0) {
            int e = Count(enable), pages = (e + limit - 1) / limit;
            // With a single page, or no cycle running, every enabled box is checked and Refresh
            // applies the limit.
            if (pages <= 1 || page < 0) {
                check = enable;
                page = 0;
            } else {
                page = (page + 1) % pages;
                // seen counts only enabled boxes, so a page is a run of limit enabled boxes,
                // whatever disabled boxes lie between them.
                for (int i = 0, seen = 0; i < n; ++i)
                    if (enable[i]) {
                        if (seen >= page * limit && seen < (page + 1) * limit) check[i] = true;
                        ++seen;
                    }
            }
        }
        sel.assign(n, false);
        Refresh();
    }
    void SetMask(const std::vector<bool>& m) {
        // An unchanged mask keeps the running All cycle; a changed one is cut to the enabled boxes
        // and then to the limit.
        if (m == check) return;
        for (int i = 0; i < n; ++i) check[i] = m[i] && enable[i];
        page = -1;
        Refresh();
    }
    void SetEnable(const std::vector<bool>& m) {
        if (m == enable) return;
        enable = m;
        // Disabling a box also unchecks it, and any change restarts the All cycle.
        for (int i = 0; i < n; ++i) check[i] = check[i] && enable[i];
        page = -1;
        Refresh();
    }
};

// Bits as a mask of the group's size, and back.
struct CBitsHolder {
    tag_ZANMASK* p = nullptr;
    // Owns one mask; copying is deleted so that ZANMASK_Free runs once per allocation.
    explicit CBitsHolder(unsigned bits) { ZANMASK_Alloc(&p, bits); }
    // Not explicit, so a vector of bools can stand where a holder is wanted; the mask takes the
    // vector's size.
    CBitsHolder(const std::vector<bool>& v) : CBitsHolder(static_cast<unsigned>(v.size())) {
        for (size_t i = 0; i < v.size(); ++i) ZANMASK_Set(p, static_cast<int>(i), v[i]);
    }
    ~CBitsHolder() { ZANMASK_Free(&p); }
    CBitsHolder(const CBitsHolder&) = delete;
    CBitsHolder& operator=(const CBitsHolder&) = delete;
};

// Bits(N, 96, 99) sets the last four of 100 boxes; a range that runs past n is clipped.
std::vector<bool> Bits(int n, int from, int to) {  // from..to inclusive, 0-based
    std::vector<bool> v(n);
    for (int i = from; i <= to && i < n; ++i) v[i] = true;
    return v;
}

constexpr int N = 100, LIMIT = 32;

class KivCheckBoxGroupTest : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        // When the base class did not start, no group is made and TearDown sees a null m_group.
        if (!Started()) return;
        m_group = new IKivCheckBoxGroup(N, LIMIT);
        tag_KivRect r{20, 20, 560, 360};
        ASSERT_EQ(0, m_group->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        m_group->SetOwner(&m_log);
        m_group->SetCheckedChanged(CKivCallLog::Handler());
    }
    void TearDown() override {
        if (m_group) {
            m_group->Delete();
            m_group->Release();
        }
        KivCheckFamilyTest::TearDown();
    }
    // An index of -1 stands for the All box.
    tag_KivRect BoxOnScreen(int i) {
        tag_KivRect r;
        (i < 0 ? m_group->GetBoxAll() : m_group->GetBox(static_cast<unsigned>(i)))->GetViewRect(r);
        return r;
    }
    void PressBox(int i) {
        tag_KivRect r = BoxOnScreen(i);
        Click(r.x + r.w / 2, r.y + r.h / 2);
        // The event loop is drained before the model moves, so ExpectModel sees the group after it
        // has handled the click.
        Drain();
        m_model.Press(i);
    }
    void PressAll() {
        tag_KivRect r = BoxOnScreen(-1);
        Click(r.x + r.w / 2, r.y + r.h / 2);
        Drain();
        m_model.PressAll();
    }
    // From the gap above and left of box a, to dx, dy further on.
    void DragFrom(int a, int dx, int dy) {
        tag_KivRect r = BoxOnScreen(a);
        // Two pixels above and left of the box, in the gap between boxes.
        int x = r.x - 2, y = r.y - 2;
        Press(x, y);
        Move(x + dx, y + dy, true);
        Release(x + dx, y + dy);
        Drain();
        // A drag replaces the selection; callers set the expected selection afterwards, as Drag
        // does.
        m_model.sel.assign(N, false);
    }
    // Over boxes a to b (a above and left of b): both corners lie in the gaps.
    void Drag(int a, int b) {
        tag_KivRect ra = BoxOnScreen(a), rb = BoxOnScreen(b);
        // The end point lies one pixel beyond b's bottom right corner, in the gap after it.
        DragFrom(a, rb.x + rb.w + 1 - (ra.x - 2), rb.y + rb.h + 1 - (ra.y - 2));
        int columns = static_cast<int>(m_group->GetColumns());
        // The selection is the rectangle of rows and columns from a to b. With a = columns + 1 and
        // b = 2 * columns + 4, that is columns 1 to 4 of rows 1 and 2, eight boxes.
        for (int i = 0; i < N; ++i)
            m_model.sel[i] = i / columns >= a / columns && i / columns <= b / columns &&
                             i % columns >= a % columns && i % columns <= b % columns;
    }
    void ExpectModel(const char* step) {
        SCOPED_TRACE(step);
        CBitsHolder mask(N), enable(N);
        ASSERT_TRUE(m_group->GetMask(mask.p));
        ASSERT_TRUE(m_group->GetEnable(enable.p));
        std::string diff;
        for (int i = 0; i < N; ++i) {
            IKivCheckBox* box = m_group->GetBox(static_cast<unsigned>(i));
            // Each box is compared by its mask bit, enable bit, shown state, enabled state and
            // selection; boxes that differ are listed by their 1-based number.
            if (ZANMASK_Check(mask.p, i) != m_model.check[i] ||
                ZANMASK_Check(enable.p, i) != m_model.enable[i] ||
                box->IsChecked() != m_model.boxChecked[i] ||
                box->IsEnabled() != m_model.boxEnabled[i] ||
                m_group->IsSelected(static_cast<unsigned>(i)) != m_model.sel[i])
                diff += " " + std::to_string(i + 1);
        }
        EXPECT_EQ("", diff) << "boxes that differ from the model";
        EXPECT_EQ(m_model.all, m_group->GetBoxAll()->IsChecked());
        std::vector<int> calls;
        // The log holds every report since SetUp, so the whole history is compared, not just the
        // last step.
        for (const auto& c : m_log.m_calls) {
            EXPECT_EQ(m_group, c.control);
            calls.push_back(static_cast<int>(reinterpret_cast<intptr_t>(c.data)));
        }
        EXPECT_EQ(m_model.calls, calls);
    }
    std::vector<bool> Checked() {
        CBitsHolder mask(N);
        m_group->GetMask(mask.p);
        std::vector<bool> v(N);
        for (int i = 0; i < N; ++i) v[i] = ZANMASK_Check(mask.p, i);
        return v;
    }

    IKivCheckBoxGroup* m_group = nullptr;
    CKivCallLog m_log;
    Model m_model{N, LIMIT};
};

}  // namespace

// The "All" cycle of 100 boxes with a limit of 32, presses on numbered
// boxes up to a full limit, and the masks set from outside.
TEST_F(KivCheckBoxGroupTest, AllCycleLimitAndMasksFollowTheModel) {
    ExpectModel("start");
    // An empty entry stands for a clearing press; Model::PressAll gives the order.
    const std::vector<bool> pages[] = {Bits(N, 0, 31),  {}, Bits(N, 32, 63), {},
                                       Bits(N, 64, 95), {}, Bits(N, 96, 99), Bits(N, 0, 31)};
    for (const auto& want : pages) {
        PressAll();
        ExpectModel("All");
        EXPECT_EQ(want.empty() ? std::vector<bool>(N) : want, Checked());
    }
    // After the cycle, boxes 0 to 31 are checked and the limit is full, so box 40 is disabled; the
    // press reports nothing and only clears the selection.
    PressBox(39);  // disabled while the limit is full
    ExpectModel("press on a disabled box");
    PressBox(4);
    ExpectModel("uncheck box 5");
    PressBox(39);
    ExpectModel("box 40 fills the limit again");

    // One bit more than the group has.
    CBitsHolder other(N + 1);
    EXPECT_FALSE(m_group->SetMask(other.p));
    EXPECT_FALSE(m_group->SetMask(nullptr));
    EXPECT_FALSE(m_group->SetEnable(other.p));
    ExpectModel("masks of another size change nothing");
    CBitsHolder fifty(Bits(N, 10, 59));
    EXPECT_TRUE(m_group->SetMask(fifty.p));
    // Boxes 10 to 59 are cut to boxes 10 to 41.
    m_model.SetMask(Bits(N, 10, 59));
    ExpectModel("SetMask is cut to the limit");
    std::vector<bool> ten(N);
    for (int i = 5; i < N; i += 10) ten[i] = true;
    CBitsHolder tenMask(ten);
    EXPECT_TRUE(m_group->SetEnable(tenMask.p));
    // Boxes 6, 16, ..., 96 by number; checked boxes outside them are cleared.
    m_model.SetEnable(ten);
    ExpectModel("SetEnable with ten boxes");
    PressAll();
    // Ten enabled boxes under a limit of 32 make up a single page.
    ExpectModel("All checks exactly the enabled ten");
    CBitsHolder none(N);
    EXPECT_TRUE(m_group->SetEnable(none.p));
    m_model.SetEnable(std::vector<bool>(N));
    ExpectModel("no enabled box");
    // With no enabled box the cap is 0, so the limit counts as full and All shows checked.
    EXPECT_TRUE(m_group->GetBoxAll()->IsChecked());
    PressAll();
    PressAll();
    PressBox(0);
    ExpectModel("nothing can be checked");
}

// Drags of 10 and 11 pixels, a rectangle set by one press, and a group that
// was scrolled and then laid out again.
TEST_F(KivCheckBoxGroupTest, DragsAndScrollingFollowTheModel) {
    // A move of ten pixels is not taken as a drag.
    DragFrom(12, 10, 0);
    ExpectModel("10 pixels select nothing");
    DragFrom(12, 11, 0);
    m_model.sel[12] = true;
    ExpectModel("11 pixels select the box");
    // Two rows of four: pressing one of them checks all eight.
    int columns = static_cast<int>(m_group->GetColumns());
    Drag(columns + 1, 2 * columns + 4);
    ExpectModel("drag over two rows");
    // The box lies inside the selection, so all eight boxes are checked with one report.
    PressBox(columns + 2);
    ExpectModel("a press sets the selection");
    Drag(columns + 1, 2 * columns + 4);
    // Box 2 * columns + 4 is selected and now checked, so the press unchecks all eight.
    PressBox(2 * columns + 4);
    ExpectModel("and clears it");
    // From the left margin, outside the grid, to the gap after box 3 of
    // the second row: columns 0 to 2 of the first two rows.
    tag_KivRect g, third = BoxOnScreen(columns + 2);
    m_group->GetViewRect(g);
    {
        tag_KivRect first = BoxOnScreen(0);
        // x lies 3 pixels inside the group's left edge, left of the first column.
        int x = g.x + 3, y = first.y - 2;
        Press(x, y);
        Move(third.x + third.w + 1, third.y + third.h + 1, true);
        Release(third.x + third.w + 1, third.y + third.h + 1);
        Drain();
    }
    m_model.sel.assign(N, false);
    for (int i : {0, 1, 2, columns, columns + 1, columns + 2}) m_model.sel[i] = true;
    ExpectModel("a drag from left of the grid starts at column 0");
    // Wholly in the All row: nothing.
    tag_KivRect allBox = BoxOnScreen(-1);
    {
        // The drag starts just right of the All box and stays in its row.
        int y = allBox.y + allBox.h / 2;
        Press(allBox.x + allBox.w + 4, y);
        Move(allBox.x + allBox.w + 60, y, true);
        Release(allBox.x + allBox.w + 60, y);
        Drain();
    }
    m_model.sel.assign(N, false);
    ExpectModel("a drag in the All row selects nothing");

    // Scroll two pages down, then lay the group out in a new size.
    IKivScrollBar* bar = m_group->GetScrollBar();
    ASSERT_NE(nullptr, bar) << "100 boxes do not fit in 360 pixels";
    tag_KivRect b = BoxOnScreen(0);
    // The pointer moves without a button held, so that the wheel events that follow reach the
    // group.
    Move(b.x + 2, b.y + 2, false);
    Wheel(-1);
    Wheel(-1);
    Drain();
    EXPECT_LT(m_group->GetScrollOffset(), 0);
    // Scrolling moves every box by the scroll offset.
    EXPECT_EQ(b.y + m_group->GetScrollOffset(), BoxOnScreen(0).y) << "the boxes moved with it";
    int last = N - 1;
    PressBox(last);  // visible now
    ExpectModel("a scrolled box");
    Drag(last - columns - 1, last - 1);
    PressBox(last - 1);
    ExpectModel("a drag over scrolled boxes");

    tag_KivRect allBefore;
    m_group->GetBoxAll()->GetWindowRect(allBefore);
    // A new width can change the number of columns, so it is read again below.
    m_group->MoveWindow(20, 20, 480, 360, true);
    EXPECT_EQ(0, m_group->GetScrollOffset()) << "a new layout starts at the top";
    tag_KivRect all, first;
    m_group->GetBoxAll()->GetWindowRect(all);
    m_group->GetBox(0)->GetWindowRect(first);
    EXPECT_EQ(first.x, all.x);
    EXPECT_LT(all.y, first.y);
    EXPECT_GT(all.y, 0) << "the All box is back in view";
    columns = static_cast<int>(m_group->GetColumns());
    PressBox(1);
    Drag(columns, columns + 2);
    PressBox(columns);
    ExpectModel("after MoveWindow");
}

// Sizes: box widths by count, columns and the scroll bar's width, refused
// counts and the limit of 0.
TEST_F(KivCheckBoxGroupTest, SizesCountsAndAZeroLimit) {
    IKivParam* param = m_pPage->GetParam();
    ASSERT_NE(nullptr, param);
    // The height of a control, from the page's parameters; the expected box widths are fractions
    // of it that grow with the count.
    const int H = static_cast<int>(param->GetHeightCtrl());
    struct Case {
        unsigned count, limit;
        int create;
        int width;
    } cases[] = {{16, 64, 0, H},          {100, 64, 0, H * 5 / 4},   {1000, 64, 0, H * 5 / 3},
                 {1024, 0, 0, H * 5 / 3}, {0, 64, ZAN_ERR_RANGE, 0}, {1025, 64, ZAN_ERR_RANGE, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Captures standard error so that a refused count can be checked for the constructor's
        // trace.
        zantest::CStderrSink sink;
        auto* g = new IKivCheckBoxGroup(c.count, c.limit);
        tag_KivRect r{20, 20, 300, 200};
        EXPECT_EQ(c.create, g->Create(m_pPage, KIVSTYLE_BORDER, 0, &r));
        if (c.create == 0) {
            tag_KivRect box;
            g->GetBox(0)->GetWindowRect(box);
            EXPECT_EQ(c.width, box.w);
            EXPECT_GE(g->GetColumns(), 1u);
            // The width needed for the chosen columns must fit the 300 pixels the group was given.
            unsigned need = g->GetWidthNeed(200, g->GetColumns());
            EXPECT_LE(need, 300u) << "the columns chosen fit";
            if (c.limit == 0) {
                // Calls the All handler directly with a limit of 0, and the first box must stay
                // unchecked.
                g->OnEventTotalCheckedChanged(g->GetBoxAll(), nullptr);  // no division by 0
                EXPECT_FALSE(g->GetBox(0)->IsChecked());
            }
            g->Delete();
        } else {
            EXPECT_NE(std::string::npos, sink.Text().find("IKivCheckBoxGroup::IKivCheckBoxGroup"));
        }
        // Release runs in both cases, while Delete runs only after a successful Create.
        g->Release();
    }
    // A width below the margins still lays out one column.
    m_group->MoveWindow(20, 20, 20, 360, true);
    EXPECT_EQ(1u, m_group->GetColumns());
}
