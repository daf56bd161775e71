// The combo box on a real screen: its strings, opening below or above, the
// events of a choice in the drop-down, closing it, and the shown text
// rewritten while the screen renders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "checktest.h"
#include "failingnew.h"
#include "kivcombobox.h"
#include "kivlistctrl.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "sdlmemdc.h"
#include "textink.h"

extern char** environ;

namespace {

// Both events, as "sel:<row>" and "from:<previous>-><row>".
class CComboLog : public IKivControl {
public:
    CComboLog() : IKivControl("log", 2) {}
    int OnSelected(IKivControl*, void* p) {
        m_events.push_back("sel:" + std::to_string(*static_cast<int*>(p)));
        return 0;
    }
    int OnSelectedTo(IKivControl*, void* p) {
        auto* item = static_cast<_tagITEM*>(p);
        m_events.push_back("from:" + std::to_string(item->nSelectedRow) + "->" +
                           std::to_string(item->nRow));
        return 0;
    }
    std::string Joined() const {
        std::string s;
        for (const std::string& e : m_events) s += (s.empty() ? "" : " ") + e;
        return s;
    }
    std::vector<std::string> m_events;
};

std::string Utf8(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);  // the tests' texts are ASCII
    return out;
}

class KivComboBox : public KivCheckFamilyTest {
protected:
    void SetUp() override {
        KivCheckFamilyTest::SetUp();
        if (!Started()) return;
        tag_KivRect pc;
        m_pPage->GetClientRect(pc);
        m_h0 = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
        m_pc = pc;
    }
    void TearDown() override {
        for (IKivComboBox* c : m_boxes) {
            c->Delete();
            c->Release();
        }
        KivCheckFamilyTest::TearDown();
    }
    // A box at (x, y) of the page with the strings given.
    IKivComboBox* Make(int y, const char* strings, int maxRows = 8) {
        auto* box = new IKivComboBox("combo");
        tag_KivRect r{40, y, 240, m_h0};
        EXPECT_EQ(0, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        m_boxes.push_back(box);
        box->SetMaxRow(maxRows);
        if (strings) box->AddMultiString(strings);
        box->SetOwner(&m_log);
        box->SetSelectedChanged(static_cast<KivEventHandler>(&CComboLog::OnSelected));
        box->SetSelectedToChanged(static_cast<KivEventHandler>(&CComboLog::OnSelectedTo));
        return box;
    }
    static tag_KivPoint Centre(IKivItem* item) {
        tag_KivRect v;
        item->GetViewRect(v);
        return {v.x + v.w / 2, v.y + v.h / 2};
    }
    // Screen point of a row of the open drop-down.
    tag_KivPoint Row(IKivComboBox* box, int row) {
        tag_KivRect v;
        box->GetListCtrl()->GetViewRect(v);
        int b = static_cast<int>(box->GetListCtrl()->GetWidthBorder());
        return {v.x + v.w / 2, v.y + b + row * m_h0 + m_h0 / 2};
    }
    static std::string At(tag_KivPoint p) {
        return std::to_string(p.x) + " " + std::to_string(p.y);
    }

    std::vector<IKivComboBox*> m_boxes;
    CComboLog m_log;
    tag_KivRect m_pc{};
    int m_h0 = 0;
};

}  // namespace

// "|" splits like a plain split, empty pieces kept; out-of-range choices
// and a second Create change nothing; a box never created answers empty.
TEST_F(KivComboBox, StringsChoicesAndCreate) {
    for (const char* texts : {"a|b|c", "a||b", "a|", "|", ""}) {
        std::vector<std::string> want;
        std::string s = texts;
        for (size_t start = 0;;) {
            size_t bar = s.find('|', start);
            want.push_back(
                s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        IKivComboBox* box = Make(20, nullptr);
        EXPECT_EQ(static_cast<int>(want.size()), box->AddMultiString(texts)) << texts;
        ASSERT_EQ(static_cast<int>(want.size()), box->GetRowCount()) << texts;
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_STREQ(want[i].c_str(), box->GetListCtrl()->GetItemText(static_cast<int>(i), 0))
                << texts << " piece " << i;
    }
    IKivComboBox* box = Make(20, "one|two|three");
    box->SetCurSel(1);
    for (int row : {-1, 3}) {
        box->SetCurSel(row);
        EXPECT_EQ(1, box->GetCurSel()) << row;
        EXPECT_EQ("two", Utf8(box->GetDisplayText())) << row;
    }
    EXPECT_STREQ("two", box->GetItemText());
    EXPECT_EQ(2, box->FindString("three"));
    EXPECT_EQ(4, box->AddString("four"));
    // A mask shows rows 1 and 3 only; the choice maps back to the original.
    tag_ZANMASK* mask = nullptr;
    ASSERT_EQ(0, ZANMASK_Alloc(&mask, 4));
    ZANMASK_Set(mask, 1, true);
    ZANMASK_Set(mask, 3, true);
    box->ShowRow(mask);
    EXPECT_EQ(2, box->GetRowCount());
    box->SetCurSel(1);
    int shown = -1, original = -1;
    box->GetCurSel(shown, original);
    EXPECT_EQ(1, shown);
    EXPECT_EQ(3, original);
    EXPECT_STREQ("four", box->GetItemText());
    box->ShowRow(nullptr);
    EXPECT_EQ(4, box->GetRowCount());
    ZANMASK_Free(&mask);
    IKivListCtrl* list = box->GetListCtrl();
    tag_KivRect r{40, 20, 240, m_h0};
    EXPECT_EQ(ZAN_ERR_STATE, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    EXPECT_EQ(list, box->GetListCtrl()) << "no second list";
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();

    IKivComboBox bare("bare");
    EXPECT_EQ(-1, bare.AddString("x"));
    EXPECT_EQ(-1, bare.AddMultiString("x|y"));
    EXPECT_EQ(-1, bare.GetCurSel());
    EXPECT_EQ(0, bare.GetRowCount());
    EXPECT_EQ(-1, bare.FindString("x"));
    EXPECT_EQ(nullptr, bare.GetItemText());
}

// With the X server's clicks: a box near the bottom opens upwards with the
// up arrow; a row fires selection then selection-from, closes the list and
// shows the row; after ResetContent the first choice fires selection only;
// a click outside closes the list and the box then opens on a plain click.
TEST_F(KivComboBox, XServerChoicesNearTheBottom) {
    constexpr unsigned LIST_BACK = 0xFF223344;  // the box's class default, state 0
    IKivComboBox* box = Make(m_pc.h - m_h0 - m_h0 / 2, "red|green|blue|cyan");
    box->SetCurSel(0);
    IKivImage* images = box->GetImage();
    ASSERT_NE(nullptr, images);
    const tag_KivPoint centre = Centre(box);
    tag_KivRect bv;
    box->GetViewRect(bv);
    // Just above the box, clear of texts: the list's last row while it is
    // open, the page while it is shut. The loop runs only inside KivRunWith,
    // and the widgets are read only outside it.
    const int ax = bv.x + bv.w - 6, ay = bv.y - 8;
    auto click = [](tag_KivPoint p) { KivXdotool("mousemove " + At(p) + " click 1"); };
    bool opened = false, chosen = false;
    KivRunWith([&] {
        click(centre);
        opened = m_shot.WaitPixel(ax, ay, LIST_BACK);
    });
    ASSERT_TRUE(opened) << std::hex << m_shot.Pixel(ax, ay);
    EXPECT_TRUE(box->IsDroppedDown());
    EXPECT_EQ(images->GetImageSystem(1, 3, 0), box->GetArrowImage()) << "the up arrow";
    tag_KivRect lv;
    box->GetListCtrl()->GetViewRect(lv);
    EXPECT_LE(lv.y + lv.h, bv.y) << "above the box";
    const tag_KivPoint blue = Row(box, 2);
    KivRunWith([&] {
        click(blue);
        chosen = m_shot.WaitPixel(ax, ay, PAGE_COLOUR);
    });
    EXPECT_TRUE(chosen);
    EXPECT_FALSE(box->IsDroppedDown());
    EXPECT_EQ("sel:2 from:0->2", m_log.Joined());
    EXPECT_EQ("blue", Utf8(box->GetDisplayText()));
    EXPECT_FALSE(box->GetListCtrl()->IsVisible());
    EXPECT_EQ(nullptr, m_pScreen->GetFocus());

    box->ResetContent();
    box->AddMultiString("one|two");
    m_log.m_events.clear();
    bool reopened = false, chosen2 = false, outside = false, again = false;
    KivRunWith([&] {
        click(centre);
        reopened = m_shot.WaitPixel(ax, ay, LIST_BACK);
    });
    ASSERT_TRUE(reopened);
    const tag_KivPoint two = Row(box, 1);
    KivRunWith([&] {
        click(two);
        chosen2 = m_shot.WaitPixel(ax, ay, PAGE_COLOUR);
        click(centre);
        m_shot.WaitPixel(ax, ay, LIST_BACK);
        click({1500, 900});
        outside = m_shot.WaitPixel(ax, ay, PAGE_COLOUR);
        click(centre);
        again = m_shot.WaitPixel(ax, ay, LIST_BACK);
    });
    EXPECT_TRUE(chosen2);
    EXPECT_EQ("sel:1", m_log.Joined()) << "no row was selected before";
    EXPECT_EQ("two", Utf8(box->GetDisplayText()));
    EXPECT_TRUE(outside);
    EXPECT_TRUE(again) << "the box takes a normal click after the outside one";
    EXPECT_TRUE(box->IsDroppedDown());
}

// Injected presses: choosing the selected row again fires nothing; a list
// closed by AddString takes no press where it was; a list that fits opens
// right under the box, also after it opened upwards once.
TEST_F(KivComboBox, ReselectClosedListAndPlacement) {
    IKivComboBox* box = Make(20, "a|b|c");
    box->SetCurSel(1);
    tag_KivPoint c = Centre(box);
    Click(c.x, c.y);
    Drain();
    ASSERT_TRUE(box->IsDroppedDown());
    tag_KivRect bv, lv;
    box->GetViewRect(bv);
    box->GetListCtrl()->GetViewRect(lv);
    EXPECT_EQ(bv.y + bv.h, lv.y) << "right under the box";
    EXPECT_EQ(3 * m_h0 + 2 * static_cast<int>(box->GetListCtrl()->GetWidthBorder()), lv.h);
    tag_KivPoint b = Row(box, 1);
    Click(b.x, b.y);
    Drain();
    EXPECT_FALSE(box->IsDroppedDown());
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();
    EXPECT_EQ("b", Utf8(box->GetDisplayText()));

    Click(c.x, c.y);
    Drain();
    ASSERT_TRUE(box->IsDroppedDown());
    tag_KivPoint a = Row(box, 0);
    EXPECT_EQ(4, box->AddString("d"));
    EXPECT_FALSE(box->IsDroppedDown());
    Click(a.x, a.y);
    Drain();
    EXPECT_EQ(1, box->GetCurSel()) << "the hidden list took the press";
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();

    box->MoveWindow(40, m_pc.h - m_h0 - m_h0 / 2, false);
    EXPECT_EQ(box->GetImage()->GetImageSystem(1, 3, 0), box->GetArrowImage());
    box->MoveWindow(40, 20, false);
    box->GetViewRect(bv);
    box->GetListCtrl()->GetViewRect(lv);
    EXPECT_EQ(bv.y + bv.h, lv.y) << "back under the box";
    EXPECT_EQ(box->GetImage()->GetImageSystem(1, 2, 0), box->GetArrowImage());
}

// Emptied while open, the box closes its drop-down (no strip is left that
// no click closes). The grid is sized once: a second, different SetMaxRow
// is refused, and the counts returned are the strings the box holds.
TEST_F(KivComboBox, EmptiedWhileOpenClosesAndCountsAreWhatItHolds) {
    IKivComboBox* box = Make(20, "a|b|c", 3);
    const tag_KivPoint c = Centre(box);
    Click(c.x, c.y);
    Drain();
    ASSERT_TRUE(box->IsDroppedDown());
    const tag_KivPoint a = Row(box, 0);
    box->ResetContent();
    Drain();
    EXPECT_FALSE(box->IsDroppedDown());
    EXPECT_FALSE(box->GetListCtrl()->IsVisible());
    EXPECT_NE(box->GetListCtrl(), m_pScreen->GetFocus());
    Click(a.x, a.y);
    Drain();
    EXPECT_TRUE(m_log.m_events.empty()) << m_log.Joined();

    EXPECT_EQ(ZAN_ERR_STATE, box->SetMaxRow(8));
    EXPECT_EQ(ZAN_OK, box->SetMaxRow(3));
    EXPECT_EQ(ZAN_ERR_ARG, box->SetMaxRow(-1));
    EXPECT_EQ(3, box->AddMultiString("one|two|three|four"));
    EXPECT_EQ(3, box->AddString("five"));
    EXPECT_EQ(3, box->GetRowCount());
    EXPECT_EQ(-1, box->FindString("five"));
    IKivComboBox bare("bare");
    EXPECT_EQ(ZAN_ERR_FAIL, bare.SetMaxRow(3));
}

// Rows that memory cannot be found for: SetMaxRow says so, the box holds
// nothing and takes no string, and a later SetMaxRow sizes it.
TEST_F(KivComboBox, MaxRowWithoutMemoryIsRefused) {
    auto* box = new IKivComboBox("combo");
    tag_KivRect r{40, 20, 240, m_h0};
    ASSERT_EQ(0, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    m_boxes.push_back(box);
    {
        CFailingArrayNew failing(64 * sizeof(IKivListCtrlItem));  // the list's cells
        EXPECT_EQ(ZAN_ERR_FAIL, box->SetMaxRow(64));
    }
    EXPECT_EQ(0, box->GetListCtrl()->GetCapacity());
    EXPECT_EQ(0, box->AddString("a"));
    EXPECT_EQ(0, box->GetRowCount());
    EXPECT_EQ(ZAN_OK, box->SetMaxRow(64));
    EXPECT_EQ(1, box->AddString("a"));
}

// Strings added, chosen and cleared on the event thread while the render
// thread draws the box and its list (run under the thread sanitizer too).
TEST_F(KivComboBox, ContentChangesWhileTheScreenRenders) {
    IKivComboBox* box = Make(20, "x|y", 64);
    tag_KivPoint c = Centre(box);
    Click(c.x, c.y);
    Drain();
    for (int round = 0; round < 200; ++round) {
        box->AddString(("item " + std::to_string(round)).c_str());
        box->SetCurSel(round % box->GetRowCount());
        if (round % 25 == 24) box->ResetContent();
        if (round % 10 == 0) Drain();
    }
    Drain();
    EXPECT_EQ(0, box->GetRowCount()) << "the last round resets";
    box->SetCurSel(0);
    EXPECT_EQ(-1, box->GetCurSel()) << "empty after the last reset";
}

namespace {

// A combo box given a larger size, on both tiers, on a page with room for
// its drop-down below it.
class KivComboBoxSize : public KivTierPageTest {
protected:
    KivComboBoxSize() : KivTierPageTest("combo sizes") {}
    // The drop-down's place and measures, read as the render thread left them.
    struct ListMeasures {
        tag_KivRect view{};
        int rowHeight = 0, border = 0;
        unsigned fontSize = 0;
    };
    static ListMeasures Measure(IKivListCtrl* list) {
        ListMeasures m;
        CKivRenderGuard guard(list);
        list->GetViewRect(m.view);
        m.rowHeight = list->GetRowHeight();
        m.border = static_cast<int>(list->GetWidthBorder());
        m.fontSize = list->GetFontSize();
        return m;
    }
    // Opens the drop-down with a press on the box.
    static void Open(IKivComboBox* box) {
        tag_KivRect v;
        box->GetViewRect(v);
        KivInjectMotion(v.x + 20, v.y + v.h / 2);
        KivInjectClick(v.x + 20, v.y + v.h / 2);
        KivPumpEvents();
    }
};

}  // namespace

// SetMaxRow(3), three strings, SetCurSel(0) and a larger size, in either
// order, with or without a row height the application gives the drop-down:
// the open drop-down draws at the box's size, its rows as tall as their
// text needs (never shorter than the tier's) or as the application said,
// all three rows shown without a scroll bar, each string inked whole
// ("g", "p" and "y" with their descenders).
TEST_P(KivComboBoxSize, DropDownFollowsTheBoxsSize) {
    constexpr unsigned THUMB = 0xFF7755FF;  // the list's class default
    const char* const strings[] = {"gpy", "Jump", "Grip"};
    enum Order { SIZE_FIRST, SIZE_LAST, ROW_BEFORE_SIZE, ROW_AFTER_SIZE, LIST_SIZED };
    const char* const orderNames[] = {"size first", "size last", "row height before the size",
                                      "row height after the size",
                                      "the drop-down sized by the application"};
    constexpr int APP_ROW = 48;
    for (unsigned size : {32u, 48u, 72u}) {
        for (Order order : {SIZE_FIRST, SIZE_LAST, ROW_BEFORE_SIZE, ROW_AFTER_SIZE, LIST_SIZED}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", " + orderNames[order]);
            DeletePage();
            NewPage();
            const tag_KivTextInk line = KivTextInk("Jgpy", static_cast<int>(size));
            auto* box = new IKivComboBox("combo");
            // The box itself as tall as its text needs: the application's.
            tag_KivRect r{INSET, INSET, 500, std::max(m_nHeight, line.lineHeight + 8)};
            ASSERT_EQ(0, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
            m_controls.push_back(box);
            IKivListCtrl* list = box->GetListCtrl();
            ASSERT_NE(nullptr, list);
            auto sized = [&] {
                if (order == LIST_SIZED)
                    list->SetFontSize(size, true);
                else
                    box->SetFontSize(size, true);
            };
            if (order == ROW_BEFORE_SIZE) list->SetRowHeight(APP_ROW);
            if (order != SIZE_LAST) sized();
            if (order == ROW_AFTER_SIZE) list->SetRowHeight(APP_ROW);
            ASSERT_EQ(0, box->SetMaxRow(3));
            for (const char* s : strings) box->AddString(s);
            box->SetCurSel(0);
            if (order == SIZE_LAST) sized();
            Open(box);
            ASSERT_TRUE(box->IsDroppedDown());
            const bool appRow = order == ROW_BEFORE_SIZE || order == ROW_AFTER_SIZE;
            const ListMeasures m = Measure(list);
            const tag_KivRect& lv = m.view;
            const int rowH = m.rowHeight, lb = m.border;
            EXPECT_EQ(size, m.fontSize) << "the drop-down's font";
            if (appRow) {
                EXPECT_EQ(APP_ROW, rowH) << "the application's row height";
            } else {
                EXPECT_GE(rowH, m_nHeight) << "rows shorter than the tier's";
                EXPECT_GE(rowH, line.lineHeight) << "rows shorter than their text's line";
            }
            EXPECT_EQ(3 * rowH + 2 * lb, lv.h) << "three rows of " << rowH;
            // Each row's string inked whole, and no scroll bar.
            std::vector<std::string> wrong;
            const bool whole = CKivScreenshot::WaitFor([&] {
                wrong.clear();
                const std::vector<unsigned> px = m_shot.Area(lv.x, lv.y, lv.w, lv.h);
                if (px.empty()) return false;
                if (std::count(px.begin(), px.end(), THUMB) > 0) wrong.push_back("a scroll bar");
                if (lv.h < 3 * rowH + 2 * lb) return false;  // said above
                for (int row = 0; row < 3; ++row) {
                    const int top = lb + row * rowH;
                    std::vector<unsigned> band(px.begin() + static_cast<long>(top) * lv.w,
                                               px.begin() + static_cast<long>(top + rowH) * lv.w);
                    const unsigned back = band[static_cast<size_t>(rowH / 2 * lv.w + lb + 1)];
                    int first = -1, last = -1;
                    KivInkRows(band, lv.w, lb + 1, lv.w - lb - 1, back, first, last);
                    const tag_KivTextInk ink = KivTextInk(strings[row], static_cast<int>(size));
                    // A row the application made shorter than its text cuts it.
                    const bool fits = rowH >= ink.lineHeight;
                    if (first < 0 || (fits && (first == 0 || last == rowH - 1 ||
                                               last - first + 1 < ink.Height())))
                        wrong.push_back(std::string(strings[row]) + ": ink rows " +
                                        std::to_string(first) + ".." + std::to_string(last) +
                                        " of " + std::to_string(rowH) + ", the text inks " +
                                        std::to_string(ink.Height()));
                }
                return wrong.empty();
            });
            EXPECT_TRUE(whole) << ::testing::PrintToString(wrong);
            if (!whole || (size == 48 && order == SIZE_LAST))
                m_shot.Save("combo-size-" + std::to_string(size) + "-" + std::to_string(order) +
                                "-" + Tier(),
                            0, 0, 1240, 680);
        }
    }
}

// A string too long for the drop-down, shown once at the tier's size and
// then at 32: it is cut again for the larger font ("..." within the row),
// not drawn as it was cut for the smaller one and clipped at the edge.
TEST_P(KivComboBoxSize, LongStringIsCutAgainAtALargerSize) {
    auto* box = new IKivComboBox("combo");
    tag_KivRect r{INSET, INSET, 300, 60};
    ASSERT_EQ(0, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    m_controls.push_back(box);
    ASSERT_EQ(0, box->SetMaxRow(2));
    box->AddMultiString("Entrance camera at the north loading dock|Lobby");
    box->SetCurSel(1);
    IKivListCtrl* list = box->GetListCtrl();
    // Where the first row's ink ends, from the list's left edge; -1 for none.
    auto inkEnd = [&](int& width, int& room) {
        const ListMeasures m = Measure(list);
        const tag_KivRect& lv = m.view;
        const int rowH = m.rowHeight, lb = m.border;
        width = lv.w;
        room = lv.w - lb;
        const std::vector<unsigned> px = m_shot.Area(lv.x, lv.y + lb, lv.w, rowH);
        if (px.empty()) return -1;
        const unsigned back = px[static_cast<size_t>(rowH / 2 * lv.w + lb + 1)];
        int end = -1;
        for (int x = lb + 1; x < lv.w - lb; ++x)
            for (int y = 0; y < rowH; ++y)
                if (px[static_cast<size_t>(y * lv.w + x)] != back) {
                    end = x;
                    break;
                }
        return end;
    };
    int width = 0, room = 0;
    Open(box);
    ASSERT_TRUE(box->IsDroppedDown());
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        const int end = inkEnd(width, room);
        return end > 0 && end < room - 2;
    })) << "at the tier's size: ink to "
        << inkEnd(width, room) << " of " << width;
    box->AddString("Lobby");  // closes it
    box->SetFontSize(32, true);
    Open(box);
    ASSERT_TRUE(box->IsDroppedDown());
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        const int end = inkEnd(width, room);
        return end > 0 && end < room - 2;
    })) << "at 32: ink to "
        << inkEnd(width, room) << " of " << width;
    m_shot.Save("combo-long-32-" + Tier(), 0, 0, 600, 300);
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivComboBoxSize, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

namespace {

// A drop-down of Latin, Hebrew and Arabic rows, on both tiers, in a
// language read left to right (0) and two read right to left (20 Arabic,
// 21 Hebrew).
class KivComboBoxScripts : public KivPageTest,
                           public ::testing::WithParamInterface<std::tuple<bool, unsigned>> {
protected:
    KivComboBoxScripts() : KivPageTest("combo scripts", 1240, 680) {}
    bool Tier0() const override { return std::get<0>(GetParam()); }
    unsigned Language() const override { return std::get<1>(GetParam()); }
    std::string Name() const {
        return std::string(Tier0() ? "tier0" : "tier1") + "-lang" + std::to_string(Language());
    }
};

}  // namespace

// Each row chosen and then each row under the pointer, in the open
// drop-down: the row's text shows in its state's colour whatever its
// script, and stands on the side it starts at (right in Arabic and
// Hebrew), as far in from the list's edge as a row's text does on the left
// in English.
TEST_P(KivComboBoxScripts, ChosenAndHoveredRowsShowTheirTextInEveryScript) {
    constexpr int ROW_MARGIN = 8;  // the list's text margin
    const char* const strings[] = {"Camera 12", "\u05DE\u05E6\u05DC\u05DE\u05D4 12",
                                   "\u0643\u0627\u0645\u064A\u0631\u0627"};
    const bool rtl = Language() != 0;
    const int h0 = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    auto* box = new IKivComboBox("combo");
    tag_KivRect r{INSET, INSET, 400, h0};
    ASSERT_EQ(0, box->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
    m_controls.push_back(box);
    ASSERT_EQ(0, box->SetMaxRow(3));
    for (const char* s : strings) box->AddString(s);
    IKivListCtrl* list = box->GetListCtrl();
    ASSERT_NE(nullptr, list);
    // The colours the rows' states draw their texts in, as the screen shows
    // them (a copy without blending: the alpha is not shown).
    const unsigned chosenInk = list->GetColorText(ZANCONTROL_STATE_FOCUSED) | 0xFF000000u;
    const unsigned hoverInk = list->GetColorText(ZANCONTROL_STATE_SELECTED) | 0xFF000000u;
    tag_KivRect lv{};
    int rowH = 0, lb = 0;
    auto measure = [&] {
        CKivRenderGuard guard(list);
        list->GetViewRect(lv);
        rowH = list->GetRowHeight();
        lb = static_cast<int>(list->GetWidthBorder());
    };
    // Pixels of the colour in a row, and the gaps between the row's ink and
    // the list's inner edges: on the side its text starts at, and on the
    // other.
    auto look = [&](int row, unsigned ink, int& inked, int& gap, int& far) {
        inked = 0;
        gap = far = -1;
        const std::vector<unsigned> px = m_shot.Area(lv.x, lv.y + lb + row * rowH, lv.w, rowH);
        if (px.empty()) return;
        inked = static_cast<int>(std::count(px.begin(), px.end(), ink));
        const unsigned back = px[static_cast<size_t>(rowH / 2 * lv.w + lb + 1)];
        const std::vector<std::pair<int, int>> runs =
            KivInkRuns(px, lv.w, lb + 1, lv.w - lb - 1, back, 0);
        if (runs.empty()) return;
        const int left = runs.front().first - lb, right = lv.w - lb - 1 - runs.back().second;
        gap = rtl ? right : left;
        far = rtl ? left : right;
    };
    // The row's text shows, clear of the edge it starts at and nearer to
    // that one than to the other.
    auto placed = [&](int inked, int gap, int far) {
        return inked > 0 && gap >= ROW_MARGIN && gap < far;
    };
    auto pointAt = [&](int row) {
        return tag_KivPoint{lv.x + lv.w / 2, lv.y + lb + row * rowH + rowH / 2};
    };
    for (int chosen = 0; chosen < 3; ++chosen) {
        box->SetCurSel(chosen);
        tag_KivRect v;
        box->GetViewRect(v);
        KivInjectMotion(v.x + v.w / 2, v.y + v.h / 2);
        KivInjectClick(v.x + v.w / 2, v.y + v.h / 2);
        KivPumpEvents();
        ASSERT_TRUE(box->IsDroppedDown());
        measure();
        int inked = 0, gap = -1, far = -1;
        const bool shown = CKivScreenshot::WaitFor([&] {
            look(chosen, chosenInk, inked, gap, far);
            return placed(inked, gap, far);
        });
        EXPECT_TRUE(shown) << "chosen \"" << strings[chosen] << "\": " << inked
                           << " pixels of its colour, " << gap
                           << " px in from the edge it starts at, " << far << " px from the other";
        if (!shown || chosen == 1) m_shot.Save("combo-scripts-chosen-" + Name(), 0, 0, 600, 300);
        // The pointer over the next row takes the mark from the chosen one.
        const int hovered = (chosen + 1) % 3;
        const tag_KivPoint p = pointAt(hovered);
        KivInjectMotion(p.x, p.y);
        KivPumpEvents();
        const bool hover = CKivScreenshot::WaitFor([&] {
            look(hovered, hoverInk, inked, gap, far);
            return placed(inked, gap, far);
        });
        EXPECT_TRUE(hover) << "hovered \"" << strings[hovered] << "\": " << inked
                           << " pixels of its colour, " << gap
                           << " px in from the edge it starts at, " << far << " px from the other";
        if (!hover || hovered == 2) m_shot.Save("combo-scripts-hovered-" + Name(), 0, 0, 600, 300);
        // A press outside closes it.
        tag_KivRect pv;
        m_pPage->GetViewRect(pv);
        KivInjectMotion(pv.x + pv.w - 10, pv.y + pv.h - 10);
        KivInjectClick(pv.x + pv.w - 10, pv.y + pv.h - 10);
        KivPumpEvents();
        ASSERT_FALSE(box->IsDroppedDown());
    }
}

namespace {

// Long texts of the three scripts, each wider than a 320 px box.
const char* const LONG_TEXTS[] = {
    "Motion detection at the rear gate camera of the north car park",
    "\u05D6\u05D9\u05D4\u05D5\u05D9 \u05EA\u05E0\u05D5\u05E2\u05D4 "
    "\u05D1\u05DE\u05E6\u05DC\u05DE\u05EA \u05D4\u05E9\u05E2\u05E8 "
    "\u05D4\u05D0\u05D7\u05D5\u05E8\u05D9 \u05E9\u05DC \u05D4\u05D7\u05E0\u05D9\u05D5\u05DF "
    "\u05D4\u05E6\u05E4\u05D5\u05E0\u05D9",
    "\u0643\u0634\u0641 \u0627\u0644\u062D\u0631\u0643\u0629 \u0641\u064A "
    "\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 "
    "\u0627\u0644\u062E\u0644\u0641\u064A\u0629 \u0644\u0645\u0648\u0642\u0641 "
    "\u0627\u0644\u0633\u064A\u0627\u0631\u0627\u062A"};

}  // namespace

// A closed 320 px box whose chosen text is too long, at the tier's size and
// at 72: the box shows what the drawing context's fitting gives for the room
// before the arrow's line (its beginning and the dots, in its own
// direction, whatever the interface's), pixel for pixel as a box that was
// given that short text, never the long one clipped at the arrow or losing
// its beginning at the edge.
TEST_P(KivComboBoxScripts, ClosedBoxDrawsItsLongTextFittedBeforeTheArrow) {
    constexpr int TEXT_INDENT = 8;  // the box's text margin, at both sides
    const int h0 = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    for (unsigned size : {m_pPage->GetParam()->GetFontSize(), 72u}) {
        const int h = std::max(h0, KivTextInk("Jgpy", static_cast<int>(size)).lineHeight + 8);
        for (const char* text : LONG_TEXTS) {
            SCOPED_TRACE(std::string(text) + " at " + std::to_string(size));
            DeletePage();
            NewPage();
            auto make = [&](int y, const char* shown) {
                auto* box = Make(new IKivComboBox("combo"), {0, y, 320, h});
                box->SetFontSize(size, true);
                box->SetMaxRow(1);
                box->AddString(shown);
                box->SetCurSel(0);
                return box;
            };
            IKivComboBox* box = make(0, text);
            tag_KivRect v, c;
            box->GetViewRect(v);
            box->GetClientRect(c);
            ASSERT_NE(nullptr, box->GetArrowImage());
            // The room: from the indent to the indent before the line left of
            // the arrow (its gap, the border's width, its gap).
            const int line = c.x + c.w - box->GetArrowImage()->nWidth - 2 * 2 -
                             static_cast<int>(box->GetWidthBorder());
            const int room = line - TEXT_INDENT - (c.x + TEXT_INDENT);
            std::string fitted(std::strlen(text) + 8, '\0');
            const int n = KivFontWork([&] {
                auto* dc = new ISDLMemDC(nullptr);
                dc->SetFontSize(static_cast<int>(size));
                const int r = dc->FitText(text, room, fitted.data(), fitted.size());
                dc->Release();
                return r;
            });
            ASSERT_GT(n, 3);
            fitted.resize(static_cast<size_t>(n));
            ASSERT_NE(text, fitted) << "not too long for the box";
            IKivComboBox* reference = make(h + 20, fitted.c_str());
            tag_KivRect rv;
            reference->GetViewRect(rv);
            int differ = 0;
            const bool same = CKivScreenshot::WaitFor([&] {
                const std::vector<unsigned> a = m_shot.Area(v.x, v.y, v.w, v.h);
                const std::vector<unsigned> b = m_shot.Area(rv.x, rv.y, rv.w, rv.h);
                differ = 0;
                for (size_t i = 0; i < a.size() && i < b.size(); ++i) differ += a[i] != b[i];
                return !a.empty() && a.size() == b.size() && differ == 0;
            });
            EXPECT_TRUE(same) << differ << " pixels differ from a box showing \"" << fitted << "\"";
            if (!same || (size == 72 && text == LONG_TEXTS[1]))
                m_shot.Save("combo-closed-long-" + std::to_string(size) + "-" + Name(), 0, 0, 420,
                            INSET + 2 * h + 40);
        }
    }
}

// At 72 the five rows of a drop-down whose room the page's height limits
// show a vertical scroll bar: each row's text, Latin left-aligned and
// Hebrew right-aligned (in a right-to-left language), keeps clear of the
// bar; no ink stands in the columns just left of it.
TEST_P(KivComboBoxScripts, DropDownRowsKeepClearOfItsScrollBar) {
    constexpr unsigned THUMB = 0xFF10E0F0, CHANNEL = 0xFF601010;
    constexpr int CLEAR = 6;  // columns left of the bar without ink
    const int h = KivTextInk("Jgpy", 72).lineHeight + 8;
    auto* box = Make(new IKivComboBox("combo"), {0, 300, 480, h});
    box->SetFontSize(72, true);
    ASSERT_EQ(0, box->SetMaxRow(5));
    for (const char* s :
         {"Gate camera 1", LONG_TEXTS[0], LONG_TEXTS[1], "Lobby", "\u05DE\u05E6\u05DC\u05DE\u05D4"})
        box->AddString(s);
    box->SetCurSel(3);
    IKivListCtrl* list = box->GetListCtrl();
    list->SetColorScrollbarThumb(THUMB);
    list->SetColorScrollbarChannel(CHANNEL);
    tag_KivRect v;
    box->GetViewRect(v);
    KivInjectMotion(v.x + 20, v.y + v.h / 2);
    KivInjectClick(v.x + 20, v.y + v.h / 2);
    KivPumpEvents();
    ASSERT_TRUE(box->IsDroppedDown());
    KivInjectMotion(5, 5);  // no row hovered
    KivPumpEvents();
    tag_KivRect lv;
    int lb = 0;
    std::vector<unsigned> backs;
    {
        CKivRenderGuard guard(list);
        list->GetViewRect(lv);
        lb = static_cast<int>(list->GetWidthBorder());
        for (unsigned st = 0; st < ZANCONTROL_STATE_ALL; ++st)
            backs.push_back(list->GetColorBackground(st) | 0xFF000000u);
    }
    int barX = -1, inked = -1;
    const bool clear = CKivScreenshot::WaitFor([&] {
        const std::vector<unsigned> px = m_shot.Area(lv.x, lv.y, lv.w, lv.h);
        if (px.empty()) return false;
        barX = -1;
        for (int x = 0; x < lv.w && barX < 0; ++x)
            for (int y = lb; y < lv.h - lb; ++y)
                if (px[static_cast<size_t>(y * lv.w + x)] == CHANNEL) {
                    barX = x;
                    break;
                }
        if (barX < 0) return false;
        // Left of the bar's own border.
        inked = 0;
        for (int y = lb; y < lv.h - lb; ++y)
            for (int x = barX - lb - CLEAR; x < barX - lb; ++x) {
                const unsigned p = px[static_cast<size_t>(y * lv.w + x)];
                inked += std::find(backs.begin(), backs.end(), p) == backs.end();
            }
        return inked == 0;
    });
    EXPECT_LT(lv.h, 5 * list->GetRowHeight()) << "the page's height limits the drop-down";
    EXPECT_GE(barX, 0) << "a vertical scroll bar";
    EXPECT_TRUE(clear) << inked << " pixels of ink in the " << CLEAR
                       << " columns left of the bar at " << barX;
    m_shot.Save("combo-dropdown-bar-72-" + Name(), 0, 0, 600, 680);
}

INSTANTIATE_TEST_SUITE_P(TiersAndLanguages, KivComboBoxScripts,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(0u, 20u, 21u)),
                         [](const auto& info) {
                             const unsigned language = std::get<1>(info.param);
                             return std::string(std::get<0>(info.param) ? "Tier0" : "Tier1") +
                                    (language == 20   ? "Arabic"
                                     : language == 21 ? "Hebrew"
                                                      : "English");
                         });

namespace {

// Runs the gallery's list page on the display $DISPLAY names, opens its
// combo box with the X server's click, and saves the screen once the list
// stands above the box; then the same for its combo box at 32 px, whose five
// rows stand above it at least as tall as their text's line.
void ShootListPage(const std::string& artifact) {
    constexpr int PAGE_X = 20, PAGE_Y = 20, PAGE_W = 1000, PAGE_H = 620;
    constexpr unsigned COMBO_BACK = 0xFF223344;  // the class default, state 0
    constexpr unsigned LARGE_BACK = 0xFF503818;  // the larger box's own
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 1 1"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(KIV_GALLERY_PATH), const_cast<char*>("--page"),
                    const_cast<char*>("list"), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, KIV_GALLERY_PATH, &actions, nullptr, argv, environ));
    posix_spawn_file_actions_destroy(&actions);
    // The box's fill: the only pixels of its colour while the list is shut.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    unsigned COMBO_BACK_FOUND = COMBO_BACK;
    auto find = [&] {
        x0 = y0 = INT_MAX, x1 = y1 = -1;
        std::vector<unsigned> px = shot.Area(PAGE_X, PAGE_Y, PAGE_W, PAGE_H);
        for (int j = 0; j < PAGE_H && !px.empty(); ++j)
            for (int i = 0; i < PAGE_W; ++i)
                if (px[static_cast<size_t>(j * PAGE_W + i)] == COMBO_BACK_FOUND) {
                    x0 = std::min(x0, PAGE_X + i), y0 = std::min(y0, PAGE_Y + j);
                    x1 = std::max(x1, PAGE_X + i), y1 = std::max(y1, PAGE_Y + j);
                }
        return x1 >= 0;
    };
    bool shown = CKivScreenshot::WaitFor(find, KIV_GALLERY_DEADLINE_MS);
    EXPECT_TRUE(shown);
    bool opened = false;
    if (shown) {
        const int boxTop = y0;
        EXPECT_GT(boxTop, PAGE_Y + PAGE_H - 80) << "at the bottom edge";
        KivXdotool("mousemove " + std::to_string((x0 + x1) / 2) + " " +
                   std::to_string((y0 + y1) / 2) + " click 1");
        opened = CKivScreenshot::WaitFor([&] { return find() && y0 < boxTop - 40; });
        EXPECT_TRUE(opened) << "the list opens above the box";
        EXPECT_TRUE(shot.Save(artifact, 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        // A click away closes it; then the larger box.
        KivXdotool("mousemove " + std::to_string(PAGE_X + PAGE_W - 10) + " " +
                   std::to_string(PAGE_Y + 10) + " click 1");
        COMBO_BACK_FOUND = LARGE_BACK;
        EXPECT_TRUE(CKivScreenshot::WaitFor(find));
        const int largeTop = y0;
        KivXdotool("mousemove " + std::to_string((x0 + x1) / 2) + " " +
                   std::to_string((y0 + y1) / 2) + " click 1");
        const int rows = 5 * KivTextInk("Jpeg", 32).lineHeight;
        const bool large = CKivScreenshot::WaitFor([&] { return find() && y0 <= largeTop - rows; });
        EXPECT_TRUE(large) << "the larger drop-down opens " << largeTop - y0
                           << " px above its box, " << rows << " wanted";
        EXPECT_TRUE(
            shot.Save(artifact + "-large", 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
    }
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
}

}  // namespace

TEST(KivComboBoxGallery, ListPageWithTheComboOpenAtBothTiers) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    ShootListPage("list-combo-tier1");
    setenv("DISPLAY", tier0, 1);
    ShootListPage("list-combo-tier0");
    setenv("DISPLAY", shared.c_str(), 1);
}
