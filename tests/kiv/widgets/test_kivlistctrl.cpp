// The list control's data model without a display: a plain reference model
// driven by the same calls must agree with the control over random
// sequences, and the edge cases of the grid, masks and check boxes hold.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "failingnew.h"
#include "kiv.h"
#include "kivimage.h"
#include "kivlistctrl.h"
#include "zanmask.h"

namespace {

// Opens the protected operations the other parts of the control use.
class CListProbe : public IKivListCtrl {
public:
    CListProbe() : IKivListCtrl("list") {}
    using IKivListCtrl::DeleteItems;
    using IKivListCtrl::FindComboBox;
    using IKivListCtrl::GetItem;
    using IKivListCtrl::GetMaskMap;
    using IKivListCtrl::GetSelectedRow;
    using IKivListCtrl::IsItemValid;
};

// A mask of the given bit count with the listed bits set.
struct CMask {
    CMask(unsigned bits, std::initializer_list<int> on) {
        ZANMASK_Alloc(&p, bits);
        for (int i : on) ZANMASK_Set(p, i, true);
    }
    ~CMask() { ZANMASK_Free(&p); }
    CMask(const CMask&) = delete;
    CMask& operator=(const CMask&) = delete;
    tag_ZANMASK* p = nullptr;
};

// What the control should hold, kept in plain vectors.
struct CModel {
    int cap, cols, headerCols;
    std::vector<std::vector<std::string>> text;
    std::vector<std::string> header;
    std::vector<std::vector<bool>> hasBox, checked;
    std::vector<bool> headerBox, headerChecked;
    std::vector<std::optional<std::vector<unsigned char>>> data;
    std::optional<std::vector<std::string>> saved;
    std::map<int, int> maskMap;
    bool masked = false;
    int last = -1, selected = -1;

    CModel(int c, int n, int h)
        : cap(c),
          cols(n),
          headerCols(h),
          text(c, std::vector<std::string>(n)),
          header(h),
          hasBox(c, std::vector<bool>(n)),
          checked(c, std::vector<bool>(n)),
          headerBox(h),
          headerChecked(h),
          data(c) {}

    bool Body(int r, int c) const { return r >= 0 && r < cap && c >= 0 && c < cols; }
    bool Head(int c) const { return c >= 0 && c < headerCols; }

    int SetText(const char* t, int r, int c) {
        if (r >= cap || c >= cols) return -1;
        if (r < 0) {
            if (!Head(c)) return -1;
            header[c] = t ? t : "";
            return 0;
        }
        if (!Body(r, c)) return -1;
        text[r][c] = t ? t : "";
        last = std::max(last, r);
        return 0;
    }
    const char* Text(int r, int c) const {
        if (r < 0) return Head(c) ? header[c].c_str() : nullptr;
        return Body(r, c) ? text[r][c].c_str() : nullptr;
    }
    void SetData(int r, const unsigned char* p, unsigned n) {
        if (r < 0 || r >= cap) return;
        data[r].reset();
        if (n) data[r] = p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>(n);
    }
    void ShowBoxes(int c) {
        if (Head(c)) headerBox[c] = true;
        for (int r = 0; r < cap; ++r)
            if (Body(r, c)) hasBox[r][c] = true;
    }
    void SetChecked(int r, int c, bool v) {
        if (r < 0) {
            if (!Head(c) || !headerBox[c]) return;
            headerChecked[c] = v;
            for (int i = 0; i < cap; ++i)
                if (Body(i, c)) checked[i][c] = v;
            return;
        }
        if (!Body(r, c) || !hasBox[r][c]) return;
        checked[r][c] = v;
        bool all = v;
        for (int i = 0; i <= last; ++i)
            if (hasBox[i][c] && checked[i][c] != v) all = false;
        if (Head(c)) headerChecked[c] = all;
    }
    bool Checked(int r, int c) const {
        if (r < 0) return Head(c) && headerBox[c] && headerChecked[c];
        return Body(r, c) && hasBox[r][c] && checked[r][c];
    }
    void DeleteItems() {
        for (int r = 0; r < cap; ++r)
            for (int c = 0; c < cols; ++c) {
                text[r][c].clear();
                hasBox[r][c] = false;
            }
        last = selected = -1;
    }
    void SetMask(const tag_ZANMASK* m) {
        masked = m != nullptr;
        if (!saved) {
            saved.emplace();
            for (int r = 0; r <= last; ++r) saved->push_back(cols ? text[r][0] : "");
        }
        maskMap.clear();
        DeleteItems();
        int shown = -1;
        for (int i = 0; i < static_cast<int>(saved->size()); ++i) {
            if (!m) {
                SetText((*saved)[i].c_str(), i, 0);
            } else if (ZANMASK_Check(m, i)) {
                SetText((*saved)[i].c_str(), ++shown, 0);
                maskMap[shown] = i;
            }
        }
    }
    void DeleteAll() {
        DeleteItems();
        saved.reset();
        maskMap.clear();
        masked = false;
    }
    void Select(int r) {
        if (r <= last) selected = r;
    }
    int Find(const std::string& t) const {
        for (int r = 0; r <= last; ++r)
            for (int c = 0; c < cols; ++c)
                if (text[r][c] == t) return r;
        return -1;
    }
};

// Every observable of the control against the model, rows and columns one
// past every edge included.
void ExpectSame(CListProbe& list, const CModel& m, const std::string& where) {
    SCOPED_TRACE(where);
    ASSERT_EQ(m.last + 1, list.GetRowCount());
    for (int r = -2; r <= m.cap; ++r)
        for (int c = -1; c <= m.cols; ++c) {
            const char* want = m.Text(r, c);
            const char* got = list.GetItemText(r, c);
            ASSERT_EQ(want == nullptr, got == nullptr) << r << "," << c;
            if (want) {
                ASSERT_STREQ(want, got) << r << "," << c;
            }
            ASSERT_EQ(m.Checked(r, c), list.GetItemCheckBoxChecked(r, c)) << r << "," << c;
        }
    for (int r = -1; r <= m.cap; ++r) {
        const void* got = list.GetItemData(r);
        bool has = r >= 0 && r < m.cap && m.data[r].has_value();
        ASSERT_EQ(has, got != nullptr) << "data of row " << r;
        if (has) {
            ASSERT_EQ(0, std::memcmp(m.data[r]->data(), got, m.data[r]->size()));
        }
    }
    ASSERT_EQ(m.maskMap, list.GetMaskMap());
    EXPECT_EQ(m.selected, list.GetSelectedRow());
    int row = -99, original = -99;
    list.GetSelectedRow(row, original);
    EXPECT_EQ(m.selected, row);
    auto it = m.maskMap.find(m.selected);
    int wantOriginal = !m.masked ? m.selected : it != m.maskMap.end() ? it->second : -99;
    EXPECT_EQ(wantOriginal, original);
}

}  // namespace

// Random sequences of writes, data, check marks, deletes, masks and
// selections, each followed by a full comparison with the model.
TEST(KivListCtrlModel, AgreesWithAReferenceModelOverRandomSequences) {
    constexpr int CAP = 9, COLS = 3, HEADER_COLS = 2;  // the header is one column short
    const char* words[] = {"alpha", "beta", "", "gamma", "delta", nullptr, "\xE6\x97\xA5"};
    for (unsigned seed : {1u, 7u, 2024u, 99991u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        CListProbe list;
        list.SetHeaderCapacity(HEADER_COLS);
        list.SetCapacity(CAP, COLS);
        CModel m(CAP, COLS, HEADER_COLS);
        list.SetCheckBox(-1, 1, true);
        m.ShowBoxes(1);
        for (int step = 0; step < 400; ++step) {
            int op = pick(0, 20);
            std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
            if (op <= 8) {
                const char* t = words[pick(0, 6)];
                int r = pick(-2, CAP), c = pick(-1, COLS);
                ASSERT_EQ(m.SetText(t, r, c), list.SetItemText(t, r, c, false)) << what;
            } else if (op <= 10) {
                unsigned char bytes[8];
                for (auto& b : bytes) b = static_cast<unsigned char>(pick(0, 255));
                int r = pick(-1, CAP);
                unsigned n = static_cast<unsigned>(pick(0, 8));
                bool null = pick(0, 3) == 0;
                list.SetItemData(r, null ? nullptr : bytes, n);
                m.SetData(r, null ? nullptr : bytes, n);
            } else if (op <= 14) {
                int r = pick(-1, CAP), c = pick(0, COLS);
                bool v = pick(0, 1) == 1;
                list.SetItemCheckBoxChecked(r, c, v);
                m.SetChecked(r, c, v);
            } else if (op == 15) {
                list.DeleteItems();
                m.DeleteItems();
            } else if (op == 16) {
                list.SetCheckBox(-1, 1, true);
                m.ShowBoxes(1);
            } else if (op == 17) {
                int kind = pick(0, 2);
                CMask mask(static_cast<unsigned>(pick(1, CAP)), {});
                for (int i = 0; i < CAP; ++i)
                    if (pick(0, 1)) ZANMASK_Set(mask.p, i, true);
                tag_ZANMASK* given = kind == 0 ? nullptr : mask.p;
                EXPECT_TRUE(list.SetMask(given));
                m.SetMask(given);
            } else if (op == 18) {
                list.DeleteAllItems();
                m.DeleteAll();
            } else {
                int r = pick(-1, m.last + 1);
                list.SetSelectedRow(r);
                m.Select(r);
            }
            ExpectSame(list, m, what);
            if (HasFatalFailure()) return;
            std::string needle = words[pick(0, 4)];
            ASSERT_EQ(m.Find(needle), list.FindComboBox(needle.c_str())) << what;
        }
    }
}

// A mask {1, 3} over rows written with gaps: the rows never written keep
// their places (as empty texts), so the original rows reported are right;
// rows past a short mask are hidden; null shows all again.
TEST(KivListCtrlModel, MaskOverRowsWithGaps) {
    CListProbe list;
    list.SetCapacity(8, 2);
    list.SetItemText("zero", 0, 0, false);
    list.SetItemText("three", 3, 0, false);  // rows 1 and 2 never written
    list.SetItemText("other", 3, 1, false);
    list.SetItemText("five", 5, 0, false);
    CMask mask(4, {1, 3});  // bits 4 and 5 lie past the mask
    ASSERT_TRUE(list.SetMask(mask.p));
    EXPECT_EQ(2, list.GetRowCount());
    EXPECT_STREQ("", list.GetItemText(0, 0));
    EXPECT_STREQ("three", list.GetItemText(1, 0));
    EXPECT_STREQ("", list.GetItemText(1, 1)) << "other columns are not restored";
    EXPECT_EQ((std::map<int, int>{{0, 1}, {1, 3}}), list.GetMaskMap());
    list.SetSelectedRow(1);
    int row = -1, original = -1;
    list.GetSelectedRow(row, original);
    EXPECT_EQ(1, row);
    EXPECT_EQ(3, original);

    ASSERT_TRUE(list.SetMask(nullptr));
    EXPECT_EQ(6, list.GetRowCount());
    const char* all[] = {"zero", "", "", "three", "", "five"};
    for (int r = 0; r < 6; ++r) EXPECT_STREQ(all[r], list.GetItemText(r, 0)) << r;
    EXPECT_EQ(-1, list.GetSelectedRow());
}

// The grid's edges: no body, capacity and column limits, a header shorter
// than the body, a grid beyond the int range, a second sizing.
TEST(KivListCtrlModel, GridEdges) {
    CListProbe list;
    EXPECT_EQ(-1, list.SetItemText("x", 0, 0, false));
    EXPECT_EQ(0, list.GetRowCount());
    EXPECT_EQ(-1, list.InsertColumn("no header", 0, 50, 0));

    list.SetCapacity(70000, 70000);  // 4.9e9 cells
    EXPECT_EQ(0, list.GetCapacity()) << "refused";
    list.SetCapacity(4, 3);
    list.SetCapacity(10, 10);
    EXPECT_EQ(4, list.GetCapacity()) << "sized once";
    EXPECT_EQ(3, list.GetColumnCount());
    list.SetHeaderCapacity(2);

    struct {
        int row, column, result;
    } writes[] = {{4, 0, -1}, {0, 3, -1}, {-1, 2, -1}, {-1, 1, 0}, {3, 2, 0}, {-5, 0, 0}};
    for (const auto& w : writes)
        EXPECT_EQ(w.result, list.SetItemText("t", w.row, w.column, false))
            << w.row << "," << w.column;
    EXPECT_EQ(4, list.GetRowCount()) << "rows 0 to 2 exist, empty";
    EXPECT_STREQ("", list.GetItemText(1, 1));
    EXPECT_EQ(nullptr, list.GetItemText(-1, 2));
    EXPECT_EQ(nullptr, list.GetItemTextUnicode(1, 1));
    EXPECT_EQ(u't', list.GetItemTextUnicode(3, 2)[0]);
    EXPECT_EQ(-1, list.InsertColumn("beyond the header", 0, 50, 2));
    EXPECT_EQ(1, list.InsertColumn("title", 0, 50, 1));
    list.SetCheckBox(-1, 2, true);             // the header has no column 2
    list.SetItemCheckBoxChecked(-1, 2, true);  // no such header cell: nothing
    EXPECT_FALSE(list.GetItemCheckBoxChecked(0, 2));
    list.SetItemCheckBoxChecked(0, 2, true);  // the body has it
    EXPECT_TRUE(list.GetItemCheckBoxChecked(0, 2));
    EXPECT_FALSE(list.GetItemCheckBoxChecked(-1, 2));
}

// A grid too large to allocate is refused at once, with nothing attached
// (no exception, no body), so a later sizing still works.
TEST(KivListCtrlModel, GridTooLargeToAllocateIsRefused) {
    struct {
        unsigned rows, columns;
    } grids[] = {{100000000, 20}, {INT_MAX, 1}, {1, 1000000000}, {46341, 46340}};
    for (const auto& g : grids) {
        SCOPED_TRACE(std::to_string(g.rows) + " x " + std::to_string(g.columns));
        CListProbe list;
        list.SetCapacity(g.rows, g.columns);
        EXPECT_EQ(0, list.GetCapacity());
        EXPECT_EQ(-1, list.SetItemText("x", 0, 0, false));
        list.SetCapacity(4, 3);
        EXPECT_EQ(4, list.GetCapacity());
        EXPECT_EQ(0, list.SetItemText("x", 3, 2, false));
    }
}

// A grid whose allocation fails, its cells or its rows before them, is
// refused like one too large: no exception leaves the call, the list is as
// it was (nothing attached, nothing leaked), and a later sizing works.
TEST(KivListCtrlModel, GridWhoseAllocationFailsIsRefused) {
    constexpr unsigned ROWS = 1000, COLUMNS = 4;
    const size_t rows = ROWS * sizeof(IKivListCtrlRow),
                 cells = ROWS * COLUMNS * sizeof(IKivListCtrlItem);
    ASSERT_LT(rows + 64, cells);
    struct {
        const char* what;
        size_t from;  // array allocations from this size on fail
    } cases[] = {{"the cells", cells}, {"the rows", rows}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CListProbe list;
        list.SetHeaderCapacity(2);
        auto state = [&] {
            return std::vector<int>{list.GetCapacity(), list.GetColumnCount(), list.GetRowCount(),
                                    list.SetItemText("x", 0, 0, false),
                                    list.InsertColumn("a", 0, 50, 1)};
        };
        const std::vector<int> before = state();
        {
            CFailingArrayNew failing(c.from);
            EXPECT_NO_THROW(list.SetCapacity(ROWS, COLUMNS));
        }
        EXPECT_EQ(before, state());
        EXPECT_EQ(nullptr, list.GetItem(0, 0));
        list.SetCapacity(ROWS, COLUMNS);
        EXPECT_EQ(static_cast<int>(ROWS), list.GetCapacity());
        EXPECT_EQ(0, list.SetItemText("x", ROWS - 1, COLUMNS - 1, false));
    }
}

// Images, image states, disabled rows, row data and the check-box
// synchronisation of one column among several.
TEST(KivListCtrlModel, CellsRowsAndCheckBoxes) {
    CListProbe list;
    list.SetHeaderCapacity(3);
    list.SetCapacity(3, 3);
    for (int r = 0; r < 3; ++r) list.SetItemText("row", r, 0, false);

    EXPECT_EQ(static_cast<unsigned>(-1), list.GetItemImageState(0, 1));
    tag_Kiv_IMAGE image{4, 4, 0, nullptr};
    list.SetItemImage(0, 1, &image, 2, false);
    EXPECT_EQ(0u, list.GetItemImageState(0, 1)) << "whatever state was given";
    list.SetItemImageState(0, 1, 3);
    EXPECT_EQ(3u, list.GetItemImageState(0, 1));
    list.SetItemImageState(0, 1, 4);
    EXPECT_EQ(3u, list.GetItemImageState(0, 1));
    list.SetItemImage(0, 1, &image, 4, false);  // refused
    EXPECT_EQ(nullptr, list.GetItem(0, 1)->pImages[3]);

    list.SetRowDisable(1, true);
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(list.GetItem(1, c)->bDisabled);
    EXPECT_FALSE(list.IsItemValid(list.GetItem(1, 0)));
    EXPECT_TRUE(list.IsItemValid(list.GetItem(2, 0)));

    // Data: copied, zeroed for null, kept by DeleteItems; the plain pointer.
    int value = 42;
    list.SetItemData(0, &value, sizeof value);
    value = 7;
    EXPECT_EQ(42, *static_cast<int*>(list.GetItemData(0)));
    list.SetItemData(1, nullptr, 16);
    auto* zeroed = static_cast<unsigned char*>(list.GetItemData(1));
    ASSERT_NE(nullptr, zeroed);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(0, zeroed[i]);
    list.SetItemDataEx(2, &value);
    void* kept = list.GetItemData(0);
    list.DeleteItems();
    EXPECT_EQ(kept, list.GetItemData(0));
    EXPECT_EQ(&value, list.GetItemDataEx(2));
    EXPECT_EQ(nullptr, list.GetItemData(3));

    // Two check-box columns: each header mark follows its own column only.
    for (int r = 0; r < 3; ++r) list.SetItemText("row", r, 0, false);
    list.SetCheckBox(-1, 1, true);
    list.SetCheckBox(-1, 2, true);
    list.SetItemCheckBoxChecked(0, 1, true);
    list.SetItemCheckBoxChecked(1, 1, true);
    EXPECT_FALSE(list.GetItemCheckBoxChecked(-1, 1));
    list.SetItemCheckBoxChecked(2, 1, true);
    EXPECT_TRUE(list.GetItemCheckBoxChecked(-1, 1)) << "the last unchecked box";
    EXPECT_FALSE(list.GetItemCheckBoxChecked(-1, 2));
    list.SetItemCheckBoxChecked(-1, 2, true);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(list.GetItemCheckBoxChecked(r, 2));
    EXPECT_TRUE(list.GetItemCheckBoxChecked(-1, 1));
    list.SetItemCheckBoxChecked(-1, 2, false);
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(list.GetItemCheckBoxChecked(r, 2));
        EXPECT_TRUE(list.GetItemCheckBoxChecked(r, 1)) << "column 1 untouched";
    }
    list.SetItemCheckBoxChecked(1, 1, false);
    EXPECT_FALSE(list.GetItemCheckBoxChecked(-1, 1)) << "unchecking any unchecks it";

    EXPECT_EQ(0, list.FindComboBox("row"));
    EXPECT_EQ(-1, list.FindComboBox("absent"));
}

// The shared check mark: the check sign by default, replaced for all lists,
// freed by the release and made again by the next list.
TEST(KivListCtrlModel, SharedCheckMark) {
    { CListProbe first; }
    ASSERT_NE(nullptr, IKivListCtrl::GetDefaultChecked());
    EXPECT_EQ(std::u16string(u"\u221A"), IKivListCtrl::GetDefaultChecked());
    IKivListCtrl::SetDefaultChecked("ok");
    EXPECT_EQ(std::u16string(u"ok"), IKivListCtrl::GetDefaultChecked());
    IKivListCtrl::SetDefaultChecked(nullptr);
    EXPECT_EQ(std::u16string(u"\u221A"), IKivListCtrl::GetDefaultChecked());
    IKivListCtrl::KivListCtrlInvalidate();
    EXPECT_EQ(nullptr, IKivListCtrl::GetDefaultChecked());
    CListProbe again;
    EXPECT_EQ(std::u16string(u"\u221A"), IKivListCtrl::GetDefaultChecked());
    KivInvalidate();  // the library's shutdown releases it too
    EXPECT_EQ(nullptr, IKivListCtrl::GetDefaultChecked());
}
