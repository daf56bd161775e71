// The list control under the mouse on a real screen: the order of the
// check, selection and click events, double clicks and the wheel from the
// X server, paging and thumb drags, column resizing, hover and the tool tip.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "checktest.h"
#include "kivlistctrl.h"
#include "kivstatic.h"

namespace {

constexpr int ROWS = 60, LX = 20, LY = 20, LW = 520, LH = 340;
constexpr int DISABLED_ROW = 3;

class CListProbe : public IKivListCtrl {
public:
    CListProbe() : IKivListCtrl("list") {}
    using IKivListCtrl::GetItem;
    int TopRow() const { return m_nTopRow; }
    int RowsPerPage() const { return m_nRowsPerPage; }
    bool VBar() const { return m_bScrollbarVertical; }
    const tag_KivRect& ThumbV() const { return m_rectThumbVertical; }
    const tag_KivRect& ThumbH() const { return m_rectThumbHorizontal; }
    unsigned ThumbColour() const { return m_clrScrollbarThumb; }
    unsigned ChannelColour() const { return m_clrScrollbarChannel; }
    unsigned HeaderColour() const { return m_clrHeaderBackground; }
    IKivStaticTip* Tip() const { return m_pToolTip; }
    void BarView(tag_KivRect& v) { GetBarView(v); }
};

// Every handler of the list, recorded as "name:row" in order.
class CListLog : public IKivControl {
public:
    CListLog() : IKivControl("log", 2) {}
    int OnClick(IKivControl*, void* p) { return Note("click", p); }
    int OnDbClick(IKivControl*, void* p) {
        ++m_doubles;
        return Note("double", p);
    }
    int OnSelect(IKivControl*, void* p) { return Note("select", p); }
    int OnCheck(IKivControl*, void* p) { return Note("check", p); }
    int OnImage(IKivControl*, void* p) { return Note("image", p); }
    int Note(const char* name, void* p) {
        auto* item = static_cast<_tagITEM*>(p);
        m_events.push_back(std::string(name) + ":" + (item ? std::to_string(item->nRow) : "null"));
        if (item) m_last = *item;
        return 0;
    }
    std::string Joined() const {
        std::string s;
        for (const std::string& e : m_events) s += (s.empty() ? "" : " ") + e;
        return s;
    }
    std::vector<std::string> m_events;
    _tagITEM m_last{};
    std::atomic<int> m_doubles{0};
};

#define LIST_HANDLER(f) static_cast<KivEventHandler>(&CListLog::f)

class KivListInput : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        if (!Started()) return;
        m_list = new CListProbe;
        tag_KivRect r{LX, LY, LW, LH};
        ASSERT_EQ(0, m_list->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        m_list->SetHeaderCapacity(2);
        m_list->SetCapacity(ROWS, 2);
        m_list->InsertColumn("Name", 0, 200, 0);
        m_list->InsertColumn("Note", 0, 200, 1);
        m_list->SetCheckBox(-1, 0, true);
        for (int row = 0; row < ROWS; ++row) {
            m_list->SetItemText(("row " + std::to_string(row)).c_str(), row, 0, false);
            m_list->SetItemText(
                row == 1 ? "a note far too long to be shown whole in its column" : "short", row, 1,
                false);
        }
        m_list->SetRowDisable(DISABLED_ROW, true);
        m_list->SetOwner(&m_log);
        m_list->SetEvents(LIST_HANDLER(OnClick), LIST_HANDLER(OnDbClick), LIST_HANDLER(OnSelect),
                          LIST_HANDLER(OnCheck), LIST_HANDLER(OnImage));
        m_list->Refresh();
        Drain();
    }
    void TearDown() override {
        if (m_list) {
            m_list->Delete();
            m_list->Release();
        }
        KivCheckFamilyTest::TearDown();
    }
    // Screen point of a cell: its check box's centre, or its text (right of it).
    tag_KivPoint At(int row, int column, bool box) {
        IKivListCtrlItem* cell = m_list->GetItem(row, column);
        tag_KivRect v;
        m_list->GetViewRect(v);
        if (box)
            return {v.x + cell->rectCheckBox.x + cell->rectCheckBox.w / 2,
                    v.y + cell->rectCheckBox.y + cell->rectCheckBox.h / 2};
        return {v.x + cell->rect.x + cell->rect.w - 40, v.y + cell->rect.y + cell->rect.h / 2};
    }
    tag_KivPoint Thumb() {
        tag_KivRect v;
        m_list->GetViewRect(v);
        const tag_KivRect& t = m_list->ThumbV();
        return {v.x + t.x + t.w / 2, v.y + t.y + t.h / 2};
    }

    // The rows in view stand at pitch h under the header, in the header's
    // rows and on the screen: the selected row shows where its cells are
    // before any click, and a click near the foot of a row's band selects
    // that row and fills the band.
    void CheckRowsAt(const char* step, int h) {
        SCOPED_TRACE(step);
        Drain();
        ASSERT_EQ(h, m_list->GetRowHeight());
        const unsigned selected = m_list->GetColorBackground(3);
        tag_KivRect v;
        m_list->GetViewRect(v);
        const IKivListCtrlItem* head = m_list->GetItem(-1, 1);
        EXPECT_EQ(m_list->GetHeaderHeight(), head->rect.h);
        const int top = m_list->TopRow(), p = m_list->RowsPerPage();
        ASSERT_GT(p, 0);
        for (int row = top; row < top + p && row < m_list->GetRowCount(); ++row)
            for (int column : {0, 1}) {
                const IKivListCtrlItem* cell = m_list->GetItem(row, column);
                EXPECT_EQ(head->Bottom() + (row - top) * h, cell->rect.y) << row;
                EXPECT_EQ(h, cell->rect.h) << row;
            }
        const int x = v.x + head->rect.x + head->rect.w / 2;
        auto rowY = [&](int row) { return v.y + head->Bottom() + (row - top) * h; };
        const int shown = m_list->GetSelectedRow();
        if (shown >= top && shown < top + p) {
            EXPECT_TRUE(m_shot.WaitPixel(x, rowY(shown) + h / 2, selected))
                << "row " << shown << " drawn where it stands " << std::hex
                << m_shot.Pixel(x, rowY(shown) + h / 2);
        }
        int before = -1;
        for (int row : {top, top + p / 2, top + p - 1}) {
            if (row == DISABLED_ROW) ++row;
            if (row == before || row >= top + p) continue;
            // Near the band's foot, where cells of the old height ended.
            Click(x, rowY(row) + h - 4);
            Drain();
            EXPECT_EQ(row, m_list->GetSelectedRow()) << "top " << top;
            for (int dy : {2, h / 2, h - 4})
                EXPECT_TRUE(m_shot.WaitPixel(x, rowY(row) + dy, selected))
                    << "row " << row << " +" << dy << std::hex << " "
                    << m_shot.Pixel(x, rowY(row) + dy);
            if (before >= 0) {
                EXPECT_NE(selected, m_shot.Pixel(x, rowY(before) + h / 2)) << "row " << before;
            }
            before = row;
        }
    }

    CListProbe* m_list = nullptr;
    CListLog m_log;
};

}  // namespace

// One press each: which handlers fire, in which order, and where the
// selection goes. The header's box marks every row.
TEST_F(KivListInput, PressFiresCheckSelectionAndClickInOrder) {
    m_list->SetSelectedRow(2);
    struct Case {
        const char* what;
        int row, column;
        bool box;
        const char* events;
        int selected;
    } cases[] = {
        {"body check box", 1, 0, true, "check:1 select:1 click:1", 1},
        {"header check box", -1, 0, true, "check:-1 click:-1", 1},
        {"disabled row", DISABLED_ROW, 1, false, "", 1},
        {"the selected row", 1, 1, false, "click:1", 1},
        {"another row's text", 5, 1, false, "select:5 click:5", 5},
    };
    int previous = 2;
    for (const Case& c : cases) {
        m_log.m_events.clear();
        tag_KivPoint p = At(c.row, c.column, c.box);
        Click(p.x, p.y);
        Drain();
        EXPECT_EQ(c.events, m_log.Joined()) << c.what;
        EXPECT_EQ(c.selected, m_list->GetSelectedRow()) << c.what;
        if (!m_log.m_events.empty()) {
            EXPECT_EQ(previous, m_log.m_last.nSelectedRow) << c.what << ": the row before";
        }
        previous = m_list->GetSelectedRow();
    }
    EXPECT_TRUE(m_list->GetItemCheckBoxChecked(1, 0)) << "toggled once by its box";
    for (int row : {0, 2, 40})
        EXPECT_TRUE(m_list->GetItemCheckBoxChecked(row, 0)) << "the header's box marks row " << row;
    // The selected row is filled in the focused state's colour.
    tag_KivPoint p = At(5, 1, false);
    EXPECT_TRUE(m_shot.WaitPixel(p.x + 30, p.y - 10, m_list->GetColorBackground(3)))
        << std::hex << m_shot.Pixel(p.x + 30, p.y - 10);
    EXPECT_EQ(nullptr, m_pScreen->GetFocus()) << "the release ends the capture";
}

// The wheel pages; down on the last page keeps the last page and puts the
// thumb at the channel's end; a thumb let go at its press height moves no
// row; a dragged one moves the rows at the release only.
TEST_F(KivListInput, WheelAndThumbScrollByPages) {
    const int p = m_list->RowsPerPage(), last = ROWS - 1;
    ASSERT_GT(p, 2);
    tag_KivPoint mid = At(0, 1, false);
    Move(mid.x, mid.y, false);
    Wheel(-1);
    Drain();
    EXPECT_EQ(p, m_list->TopRow());
    Wheel(1);
    Drain();
    EXPECT_EQ(0, m_list->TopRow());
    for (int i = 0; i < ROWS; ++i) Wheel(-1);
    Drain();
    EXPECT_EQ(last - p + 1, m_list->TopRow());
    tag_KivRect v;
    m_list->BarView(v);
    EXPECT_EQ(v.y + v.h, m_list->ThumbV().y + m_list->ThumbV().h);

    for (int i = 0; i < ROWS; ++i) Wheel(1);
    Drain();
    ASSERT_EQ(0, m_list->TopRow());
    tag_KivPoint t = Thumb();
    Press(t.x, t.y);
    Move(t.x, t.y + 80, true);
    Move(t.x, t.y, true);
    Release(t.x, t.y);
    Drain();
    EXPECT_EQ(0, m_list->TopRow()) << "released at the press height";

    Press(t.x, t.y);
    Move(t.x, t.y + 80, true);
    Drain();
    EXPECT_EQ(0, m_list->TopRow()) << "the rows wait for the release";
    Release(t.x, t.y + 80);
    Drain();
    EXPECT_GT(m_list->TopRow(), 0);
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();
}

// SetSelectedRow scrolls the row into view; past the last row it does
// nothing, and any negative row clears the selection and shows the first row.
TEST_F(KivListInput, SetSelectedRowScrollsIntoView) {
    const int p = m_list->RowsPerPage();
    struct Case {
        int row, selected;
        bool shown;
    } cases[] = {{ROWS - 1, ROWS - 1, true},
                 {ROWS, ROWS - 1, true},
                 {p + 2, p + 2, true},
                 {-7, -1, false},
                 {1, 1, true}};
    for (const Case& c : cases) {
        m_list->SetSelectedRow(c.row);
        EXPECT_EQ(c.selected, m_list->GetSelectedRow()) << c.row;
        int top = m_list->TopRow();
        if (c.shown) {
            EXPECT_TRUE(top <= c.selected && c.selected < top + p) << c.row << " top " << top;
        } else {
            EXPECT_EQ(0, top) << "a cleared selection goes back to the first row";
        }
    }
}

// A header edge dragged right widens its column at the release; the pointer
// resting on a cut text shows its whole text in the tip, a short one hides
// it; a cell with an image fires the image event.
TEST_F(KivListInput, ResizeColumnAndToolTip) {
    IKivListCtrlItem* header = m_list->GetItem(-1, 0);
    tag_KivRect v;
    m_list->GetViewRect(v);
    const int w = header->rect.w;
    const int x = v.x + header->Right() - 3, y = v.y + header->rect.y + header->rect.h / 2;
    Press(x, y);
    Move(x + 40, y, true);
    Release(x + 40, y);
    Drain();
    EXPECT_EQ(w + 37, m_list->GetItem(-1, 0)->rect.w);
    EXPECT_EQ(w + 37, m_list->GetItem(7, 0)->rect.w);

    tag_KivPoint cut = At(1, 1, false);
    Move(cut.x, cut.y, false);
    Drain();
    EXPECT_EQ(1, m_list->GetHoverRow());
    ASSERT_TRUE(m_list->Tip()->IsVisible());
    EXPECT_STREQ("a note far too long to be shown whole in its column", m_list->Tip()->GetText());
    EXPECT_EQ("click:-1", m_log.Joined()) << "the header press; no image, no image event";
    m_log.m_events.clear();
    m_list->SetItemImage(2, 1, m_list->GetImage()->GetImageSystem(1, 2, 0), 1, false);
    tag_KivPoint fits = At(2, 1, false);
    Move(fits.x, fits.y, false);
    Drain();
    EXPECT_EQ(2, m_list->GetHoverRow());
    EXPECT_FALSE(m_list->Tip()->IsVisible());
    EXPECT_EQ("image:2", m_log.Joined()) << "a cell with an image in any state";
}

// The tip goes with any scroll, a wheel step or a thumb drag: it would
// otherwise tell of the row that was under the pointer before.
TEST_F(KivListInput, ToolTipGoesWithAScroll) {
    const tag_KivPoint cut = At(1, 1, false);
    auto showTip = [&] {
        m_list->SetSelectedRow(0);  // the first page
        Move(cut.x - 5, cut.y, false);
        Move(cut.x, cut.y, false);
        Drain();
        return m_list->Tip()->IsVisible();
    };
    ASSERT_TRUE(showTip());
    Wheel(-1);
    Drain();
    ASSERT_GT(m_list->TopRow(), 0);
    EXPECT_FALSE(m_list->Tip()->IsVisible()) << "after a wheel step";

    ASSERT_TRUE(showTip());
    const tag_KivPoint t = Thumb();
    Press(t.x, t.y);
    Move(t.x, t.y + 80, true);
    Release(t.x, t.y + 80);
    Drain();
    ASSERT_GT(m_list->TopRow(), 0);
    EXPECT_FALSE(m_list->Tip()->IsVisible()) << "after a thumb drag";
}

// Straight to a row's page: the same top row and thumb as paging there
// with the wheel from the top.
TEST_F(KivListInput, SetSelectedRowLandsOnThePageTheWheelReaches) {
    const int p = m_list->RowsPerPage();
    const tag_KivPoint mid = At(0, 1, false);
    for (int row : {p - 1, p, p + 1, 2 * p + 3, ROWS - p, ROWS - 2, ROWS - 1}) {
        SCOPED_TRACE(row);
        m_list->SetSelectedRow(row);
        const int top = m_list->TopRow();
        const tag_KivRect thumb = m_list->ThumbV();
        m_list->SetSelectedRow(0);
        ASSERT_EQ(0, m_list->TopRow());
        Move(mid.x, mid.y, false);
        while (!(m_list->TopRow() <= row && row < m_list->TopRow() + p)) {
            const int before = m_list->TopRow();
            Wheel(-1);
            Drain();
            ASSERT_NE(before, m_list->TopRow()) << "the wheel stopped short";
        }
        EXPECT_EQ(m_list->TopRow(), top);
        EXPECT_EQ(m_list->ThumbV().y, thumb.y);
    }
}

// Wherever the rows were moved from (paging, a jump, a thumb drag, the
// list shrunk and grown back over rows not in view before, a column
// widened), the rows in view stand one under the other from the header down:
// a click at a row's place selects that row, and only its band shows it.
TEST_F(KivListInput, RowsStandWhereTheyShowAfterScrollsAndResizes) {
    const unsigned selected = m_list->GetColorBackground(3);
    auto check = [&](const char* step) {
        SCOPED_TRACE(step);
        Drain();
        tag_KivRect v;
        m_list->GetViewRect(v);
        const IKivListCtrlItem* head = m_list->GetItem(-1, 1);
        const int top = m_list->TopRow(), p = m_list->RowsPerPage(), h = m_list->GetRowHeight();
        ASSERT_GT(p, 0);
        const int x = v.x + head->rect.x + head->rect.w / 2;
        auto rowY = [&](int row) { return v.y + head->Bottom() + (row - top) * h; };
        int before = -1;
        for (int row : {top, top + p / 2, top + p - 1}) {
            if (row == DISABLED_ROW) ++row;
            if (row == before || row >= top + p) continue;
            Click(x, rowY(row) + h / 2);
            Drain();
            EXPECT_EQ(row, m_list->GetSelectedRow()) << "top " << top;
            EXPECT_TRUE(m_shot.WaitPixel(x, rowY(row) + 2, selected))
                << "row " << row << std::hex << " " << m_shot.Pixel(x, rowY(row) + 2);
            if (before >= 0) {
                EXPECT_NE(selected, m_shot.Pixel(x, rowY(before) + 2)) << "row " << before;
            }
            before = row;
        }
    };
    const tag_KivPoint mid = At(0, 1, false);
    Move(mid.x, mid.y, false);
    Wheel(-1);
    Wheel(-1);
    check("two pages down");
    m_list->SetSelectedRow(ROWS - 1);
    check("to the last row");
    const tag_KivPoint t = Thumb();
    Press(t.x, t.y);
    Move(t.x, t.y - 70, true);
    Release(t.x, t.y - 70);
    check("the thumb dragged up");
    // One row and a half: the rows a page further down were never placed.
    const int b = static_cast<int>(m_list->GetWidthBorder());
    m_list->MoveWindow(LX, LY, LW,
                       2 * b + m_list->GetHeaderHeight() + m_list->GetRowHeight() * 3 / 2, true);
    check("shrunk");
    Move(mid.x, mid.y, false);
    Wheel(-1);
    Drain();
    m_list->MoveWindow(LX, LY, LW, LH, true);
    check("grown back");
    IKivListCtrlItem* first = m_list->GetItem(-1, 0);
    tag_KivRect v;
    m_list->GetViewRect(v);
    const int ex = v.x + first->Right() - 3, ey = v.y + first->rect.y + first->rect.h / 2;
    Press(ex, ey);
    Move(ex + 40, ey, true);
    Release(ex + 40, ey);
    check("the first column widened");
    m_list->SetSelectedRow(0);
    check("back to the top");
}

// A row height changed on a filled, scrolled list applies at once and to
// every row that comes into view later (paged to, jumped to, written anew):
// the cells the list reports, the bands a click selects and the bands drawn
// selected are the same, one under the other at the new height, from the
// header down, the top row kept. Before, the rows stayed 28 pixels apart
// and later ones stood at the new pitch with cells of the old height.
TEST_F(KivListInput, RowHeightChangeAppliesToDrawnAndClickedRows) {
    const int h0 = m_list->GetRowHeight();
    const tag_KivPoint mid = At(0, 1, false);
    Move(mid.x, mid.y, false);
    Wheel(-1);
    Wheel(-1);
    Drain();
    const int top = m_list->TopRow();
    ASSERT_GT(top, 0);
    ASSERT_EQ(0, m_list->SetRowHeight(2 * h0 + 1));
    EXPECT_EQ(top, m_list->TopRow()) << "the top row stays";
    CheckRowsAt("taller while scrolled", 2 * h0 + 1);
    Move(mid.x, mid.y, false);
    Wheel(-1);
    CheckRowsAt("a page further down", 2 * h0 + 1);
    m_list->SetSelectedRow(ROWS - 1);
    CheckRowsAt("to the last row", 2 * h0 + 1);
    ASSERT_EQ(0, m_list->SetRowHeight(h0 - 6));
    CheckRowsAt("shorter on the last page", h0 - 6);
    m_list->DeleteAllItems();
    for (int row = 0; row < ROWS; ++row)
        m_list->SetItemText(("again " + std::to_string(row)).c_str(), row, 1, false);
    m_list->Refresh();
    CheckRowsAt("rows written anew", h0 - 6);
    EXPECT_TRUE(
        m_shot.Save("list-row-height-tier1", LX + PAGE_X - 10, LY + PAGE_Y - 10, LW + 20, LH + 20));
}

// A header height changed on a laid-out list moves the rows under it at
// once: drawn, clicked and placed alike, the header's band redrawn at the
// new height, the top row kept where the new pages allow.
TEST_F(KivListInput, HeaderHeightChangeMovesTheRows) {
    const int h = m_list->GetRowHeight(), h0 = m_list->GetHeaderHeight();
    const tag_KivPoint mid = At(0, 1, false);
    struct Case {
        const char* step;
        int wheels;  // pages down before the change
        int select;  // the row selected before it (-1 keeps the selection)
        int header;
    } cases[] = {
        {"taller at the top", 0, 1, 60},
        {"none", 0, 2, 0},
        {"taller while scrolled", 2, -1, 2 * h0},
        {"shorter on the last page", 0, ROWS - 1, h0 / 2},
        {"back to its own", 0, 5, h0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        for (int i = 0; i < c.wheels; ++i) {
            Move(mid.x, mid.y, false);
            Wheel(-1);
        }
        if (c.select >= 0) m_list->SetSelectedRow(c.select);
        Drain();
        const int before = m_list->TopRow();
        ASSERT_EQ(0, m_list->SetHeaderHeight(c.header));
        EXPECT_EQ(std::min(before, ROWS - m_list->RowsPerPage()), m_list->TopRow());
        if (c.header >= 6) {
            tag_KivRect v;
            m_list->GetViewRect(v);
            const IKivListCtrlItem* head = m_list->GetItem(-1, 1);
            const int x = v.x + head->rect.x + head->rect.w - 20, y = v.y + head->Bottom() - 3;
            EXPECT_TRUE(m_shot.WaitPixel(x, y, 0xFF000000 | m_list->HeaderColour()))
                << std::hex << m_shot.Pixel(x, y);
        }
        CheckRowsAt(c.step, h);
        if (c.header == 2 * h0) {
            EXPECT_TRUE(m_shot.Save("list-header-height-tier1", LX + PAGE_X - 10, LY + PAGE_Y - 10,
                                    LW + 20, LH + 20));
        }
    }
}

// Rows written without a redraw add no scroll bar, and SetSelectedRow does
// not scroll to them, until the caller's Refresh; from then on it does.
TEST_F(KivListInput, RowsWrittenWithoutRedrawScrollAfterRefresh) {
    m_list->DeleteAllItems();
    for (int row = 0; row < ROWS; ++row) m_list->SetItemText("later", row, 1, false);
    EXPECT_FALSE(m_list->VBar());
    m_list->SetSelectedRow(ROWS - 1);
    EXPECT_EQ(ROWS - 1, m_list->GetSelectedRow());
    EXPECT_EQ(0, m_list->TopRow()) << "no scroll bar to scroll by yet";
    m_list->Refresh();
    EXPECT_TRUE(m_list->VBar());
    m_list->SetSelectedRow(ROWS - 1);
    const int top = m_list->TopRow();
    EXPECT_TRUE(top <= ROWS - 1 && ROWS - 1 < top + m_list->RowsPerPage()) << top;
}

// The X server's own clicks and wheel buttons: a double click reaches the
// double-click handler, button 5 scrolls down and 4 up.
TEST_F(KivListInput, XServerDoubleClickAndWheel) {
    tag_KivPoint p = At(6, 1, false);
    const std::string at = std::to_string(p.x) + " " + std::to_string(p.y);
    // The thumb's top at the first page: the channel shows there on later pages.
    tag_KivRect v;
    m_list->GetViewRect(v);
    const tag_KivPoint thumb{v.x + m_list->ThumbV().x + m_list->ThumbV().w / 2,
                             v.y + m_list->ThumbV().y + 2};
    const unsigned thumbColour = 0xFF000000 | m_list->ThumbColour(),
                   channel = 0xFF000000 | m_list->ChannelColour();
    ASSERT_TRUE(m_shot.WaitPixel(thumb.x, thumb.y, thumbColour));
    std::atomic<bool> doubled{false}, down{false}, up{false};
    KivRunWith([&] {
        KivXdotool("mousemove " + at + " click --repeat 2 --delay 80 1");
        doubled = CKivScreenshot::WaitFor([&] { return m_log.m_doubles > 0; });
        KivXdotool("click 5");
        down = m_shot.WaitPixel(thumb.x, thumb.y, channel);
        KivXdotool("click 4");
        up = m_shot.WaitPixel(thumb.x, thumb.y, thumbColour);
    });
    EXPECT_TRUE(doubled) << m_log.Joined();
    EXPECT_EQ(1, m_log.m_doubles);
    EXPECT_EQ("double:6", m_log.m_events.size() > 2 ? m_log.m_events[2] : "") << m_log.Joined();
    EXPECT_TRUE(down);
    EXPECT_TRUE(up);
    EXPECT_EQ(6, m_list->GetSelectedRow());
    EXPECT_EQ(0, m_list->TopRow());
}

// Columns wider than the list: a press in the horizontal bar right of the
// thumb moves the thumb by its width and the columns with it; a dragged
// thumb moves the columns at the release only; one back at its press
// height and x moves nothing.
TEST_F(KivListInput, HorizontalBarPagesAndDrags) {
    m_list->HideWindow();  // the wide list takes its place
    auto* wide = new CListProbe;
    tag_KivRect r{LX, LY, 400, 200};
    ASSERT_EQ(0, wide->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
    wide->SetHeaderCapacity(3);
    wide->SetCapacity(4, 3);
    for (int c = 0; c < 3; ++c) wide->InsertColumn("wide", 0, 300, c);
    for (int row = 0; row < 4; ++row) wide->SetItemText("cell", row, 0, false);
    wide->Refresh();
    Drain();
    tag_KivRect v;
    wide->GetViewRect(v);
    const tag_KivRect t = wide->ThumbH();
    ASSERT_GT(t.w, 0) << "a horizontal bar";
    const int x0 = wide->GetItem(-1, 0)->rect.x, y = v.y + t.y + t.h / 2;
    Click(v.x + t.x + t.w + 10, y);
    Drain();
    EXPECT_EQ(t.x + t.w, wide->ThumbH().x);
    const int paged = wide->GetItem(-1, 0)->rect.x;
    EXPECT_LT(paged, x0);
    EXPECT_EQ(paged, wide->GetItem(2, 0)->rect.x) << "body and header together";

    const int tx = v.x + wide->ThumbH().x + wide->ThumbH().w / 2;
    Press(tx, y);
    Move(tx - 60, y, true);
    Drain();
    EXPECT_EQ(paged, wide->GetItem(-1, 0)->rect.x) << "the columns wait for the release";
    Release(tx - 60, y);
    Drain();
    EXPECT_GT(wide->GetItem(-1, 0)->rect.x, paged);
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();
    wide->Delete();
    wide->Release();
}
