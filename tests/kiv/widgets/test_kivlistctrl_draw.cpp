// The list control on a real screen: creation by the layout tier, the last
// column fitted to the width, column resizing, the scroll bars' thumbs, the
// tool-tip rectangle, and what the screen shows (row fills by state, check
// boxes, texts cut with "..."), with texts rewritten while the screen draws.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <string>
#include <vector>

#include "kiv.h"
#include "kivlistctrl.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivscreenlink.h"
#include "kivtest.h"
#include "sdlfont.h"
#include "sdlscreen.h"

extern char** environ;

namespace {

class CListProbe : public IKivListCtrl {
public:
    CListProbe() : IKivListCtrl("list") {}
    using IKivListCtrl::AdjustColumnWidth;
    using IKivListCtrl::CalcToolTipRect;
    using IKivListCtrl::GetItem;
    using IKivListCtrl::GetShowItemRect;
    using IKivListCtrl::IsShowToolTip;
    using IKivListCtrl::MakeShortText;
    using IKivListCtrl::SetRowState;
    bool HBar() const { return m_bScrollbarHorizontal; }
    bool VBar() const { return m_bScrollbarVertical; }
    const tag_KivRect& ThumbV() const { return m_rectThumbVertical; }
    const tag_KivRect& ThumbH() const { return m_rectThumbHorizontal; }
    double FactorH() const { return m_dFactorHorizontal; }
    double StepV() const { return m_dStepVertical; }
    int RowsPerPage() const { return m_nRowsPerPage; }
    int PageCount() const { return m_nPageCount; }
    void HoldButton(bool held) { m_bButtonHeld = held; }
    IKivStaticTip* Tip() const { return m_pToolTip; }
    void SetTipPoint(int x, int y) { m_ptTip = {x, y}; }
};

// The page's window starts at this screen point; its children are placed
// from there and shown inside its margins (20 pixels at this tier).
constexpr int PAGE_X = 100, PAGE_Y = 100;

class KivListCtrlDrawTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        m_pPage = new IKivPage("lists");
        tag_KivRect pr{PAGE_X, PAGE_Y, 760, 600};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    }
    void TearDown() override {
        for (CListProbe* l : m_lists) {
            l->Delete();
            l->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    CListProbe* MakeList(tag_KivRect r) {
        auto* l = new CListProbe;
        EXPECT_EQ(0, l->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        m_lists.push_back(l);
        return l;
    }
    IKivPage* m_pPage = nullptr;
    std::vector<CListProbe*> m_lists;
};

// The font the library measures with, opened by SDL2_ttf itself (beside the
// screen, under its render lock).
struct CRefFont {
    explicit CRefFont(int size) {
        char path[4096];
        if (SDLFontFindFile("simkai.ttf", path, sizeof path))
            font = KivFontWork([&] { return TTF_OpenFont(path, size); });
    }
    ~CRefFont() {
        if (font) KivFontWork([&] { TTF_CloseFont(font); });
    }
    CRefFont(const CRefFont&) = delete;
    CRefFont& operator=(const CRefFont&) = delete;
    int Width(const std::string& text) const {
        int w = 0, h = 0;
        KivFontWork([&] { TTF_SizeUTF8(font, text.c_str(), &w, &h); });
        return w;
    }
    void Size(const char* text, int& w, int& h) const {
        KivFontWork([&] { TTF_SizeUTF8(font, text, &w, &h); });
    }
    TTF_Font* font = nullptr;
};

}  // namespace

// Create: the refused parents and styles, then the tier's metrics.
TEST_F(KivListCtrlDrawTest, CreateTakesTheTiersMetrics) {
    CListProbe bare;
    tag_KivRect r{0, 0, 100, 100};
    EXPECT_EQ(ZAN_ERR_FAIL, bare.Create(KivDisplay0(), KIVSTYLE_VISIBLE, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, bare.Create(m_pPage, KIVSTYLE_PAGE, 0, &r));
    CListProbe* list = MakeList(r);
    IKivParam* param = list->GetParam();
    ASSERT_NE(nullptr, param);
    EXPECT_EQ(static_cast<int>(param->GetHeightCtrl()), list->GetRowHeight());
    EXPECT_EQ(static_cast<int>(param->GetHeightCtrl()), list->GetHeaderHeight());
    EXPECT_EQ(param->GetFontSize(), list->GetFontSize());
    EXPECT_EQ(param->GetWidthBorder(), list->GetWidthBorder());
    EXPECT_TRUE(list->CheckFlags(KIVFLAG_FOCUS | KIVFLAG_SELECT | KIVFLAG_NOMOVE));
    // The tool tip: a hidden, bordered child of the list.
    ASSERT_NE(nullptr, list->Tip());
    EXPECT_EQ(list, list->Tip()->GetParent());
    EXPECT_FALSE(list->Tip()->IsVisible());
    EXPECT_TRUE(list->Tip()->CheckStyle(KIVSTYLE_BORDER));
    EXPECT_EQ(nullptr, bare.Tip()) << "made only by a Create that succeeds";
}

// Two columns in a 400-pixel client: the last one is fitted, 10 pixels kept
// while columns can be resized; the fitting never brings up the horizontal
// bar itself, however often the list moves. Columns that fit the width but
// not the width less the vertical bar's do show it.
TEST_F(KivListCtrlDrawTest, LastColumnFitsTheWidth) {
    struct {
        const char* name;
        bool resizable;
        int first, second, fitted;
        bool horizontalBar;
    } cases[] = {
        {"resizable", true, 100, 50, 290, false},
        {"fixed", false, 100, 50, 300, false},
        {"fits only without the vertical bar", true, 200, 185, 190, true},
    };
    int x = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CListProbe* list = MakeList({x, 0, 402, 302});  // client 400 x 300
        list->EnableChangeColumnWidth(c.resizable);
        list->SetHeaderCapacity(2);
        list->SetCapacity(5, 2);
        ASSERT_EQ(0, list->InsertColumn("A", 0, c.first, 0));
        ASSERT_EQ(1, list->InsertColumn("B", 0, c.second, 1));
        for (int r = 0; r < 3; ++r) list->SetItemText("row", r, 0, false);
        list->Refresh();
        for (int move = 0; move <= 3; ++move) {
            if (move) list->MoveWindow(x + move * 5, move * 5, 402, 302, true);
            SCOPED_TRACE("after move " + std::to_string(move));
            EXPECT_EQ(c.fitted, list->GetItem(-1, 1)->rect.w);
            EXPECT_EQ(c.fitted, list->GetItem(0, 1)->rect.w);
            EXPECT_EQ(c.fitted, list->GetItem(4, 1)->rect.w);
            EXPECT_EQ(c.first, list->GetItem(-1, 0)->rect.w);
            EXPECT_EQ(c.horizontalBar, list->HBar());
            EXPECT_FALSE(list->VBar());
        }
        x += 20;
    }
}

// A header edge dragged to a width of 20 changes nothing; 21 and more move
// the following columns in the header and in every row, those not written
// yet included, and the last column is fitted again to what is left.
TEST_F(KivListCtrlDrawTest, ColumnResizeNeedsMoreThan20Pixels) {
    CListProbe* list = MakeList({0, 0, 402, 302});  // client (1, 1, 400, 300)
    list->SetHeaderCapacity(3);
    list->SetCapacity(5, 3);
    list->InsertColumn("A", 0, 100, 0);
    list->InsertColumn("B", 0, 80, 1);
    list->InsertColumn("C", 0, 60, 2);
    for (int r = 0; r < 2; ++r) list->SetItemText("row", r, 0, false);
    list->Refresh();
    IKivListCtrlItem* head = list->GetItem(-1, 0);
    tag_KivPoint at{head->rect.x + 50, 10};
    list->AdjustColumnWidth(head, at);
    EXPECT_EQ(100, head->rect.w) << "only while the button is held";
    list->HoldButton(true);
    struct {
        int width, expected;
    } drags[] = {{20, 100}, {21, 21}, {150, 150}, {5, 150}, {330, 330}};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.width);
        tag_KivPoint p{head->rect.x + d.width, 10};
        list->AdjustColumnWidth(head, p);
        EXPECT_EQ(d.expected, head->rect.w);
        EXPECT_EQ(head->rect.x + d.expected, list->GetItem(-1, 1)->rect.x);
        EXPECT_EQ(list->GetItem(-1, 1)->Right(), list->GetItem(-1, 2)->rect.x);
        // Fitted up to 10 pixels short of the client; never below its own 60.
        int last = std::max(60, 400 - 10 - d.expected - 80);
        EXPECT_EQ(last, list->GetItem(-1, 2)->rect.w);
        EXPECT_EQ(d.expected + 80 + 60 + 10 > 400, list->HBar());
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(d.expected, list->GetItem(r, 0)->rect.w);
            EXPECT_EQ(list->GetItem(-1, 1)->rect.x, list->GetItem(r, 1)->rect.x);
            EXPECT_EQ(list->GetItem(-1, 2)->rect.x, list->GetItem(r, 2)->rect.x);
            EXPECT_EQ(last, list->GetItem(r, 2)->rect.w);
        }
    }
    list->HoldButton(false);
}

// 1,000 rows of 30 pixels in a 300-pixel body: 10 rows a page, 100 pages,
// a thumb of 20 pixels whose step still spans all pages. A body lower than
// one row has no pages and no thumb.
TEST_F(KivListCtrlDrawTest, VerticalThumbKeepsItsMinimum) {
    CListProbe* list = MakeList({20, 20, 202, 302});  // client (1, 1, 200, 300)
    list->SetRowHeight(30);
    list->SetHeaderCapacity(1);
    list->SetCapacity(1000, 1);
    list->HideHeader();
    list->InsertColumn("", 0, 150, 0);
    for (int r = 0; r < 1000; ++r) list->SetItemText("row", r, 0, false);
    list->Refresh();
    EXPECT_TRUE(list->VBar());
    EXPECT_FALSE(list->HBar());
    EXPECT_EQ(10, list->RowsPerPage());
    EXPECT_EQ(100, list->PageCount());
    EXPECT_EQ(20, list->ThumbV().h);
    EXPECT_DOUBLE_EQ((300 - 20) / 99.0, list->StepV());
    EXPECT_EQ(1, list->ThumbV().y);
    EXPECT_EQ(1 + 200 - 20, list->ThumbV().x);
    EXPECT_EQ(200 - 20 - 10, list->GetItem(0, 0)->rect.w) << "fitted beside the bar";
    tag_KivRect shown;
    list->GetShowItemRect(shown);
    EXPECT_EQ(200 - 20 - 1, shown.w);

    // On the screen: the thumb at the top of its channel.
    constexpr unsigned THUMB = 0xFF00C0C0, CHANNEL = 0xFF603000;
    list->SetColorScrollbarThumb(THUMB);
    list->SetColorScrollbarChannel(CHANNEL);
    list->KivDraw();
    const int barX = PAGE_X + 20 + 181 + 10, top = PAGE_Y + 20 + 1;
    EXPECT_TRUE(m_shot.WaitPixel(barX, top + 2, THUMB)) << std::hex << m_shot.Pixel(barX, top + 2);
    EXPECT_EQ(CHANNEL, m_shot.Pixel(barX, top + 40));

    list->MoveWindow(20, 20, 202, 20, true);
    EXPECT_EQ(0, list->RowsPerPage());
    EXPECT_EQ(0, list->PageCount());
}

// Columns wider than the client: the horizontal thumb is the client's share
// of the columns, at least 20 pixels with its factor recomputed so that its
// travel still spans the columns.
TEST_F(KivListCtrlDrawTest, HorizontalThumbKeepsItsMinimum) {
    struct {
        int columns, width, thumb;
        double factor;
    } cases[] = {
        {3, 300, 175, 400 / (910 / 400.0)},
        {5, 2000, 20, (400 - 20) / (10010 / 400.0 - 1.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.columns);
        CListProbe* list = MakeList({0, 0, 402, 302});
        list->SetHeaderCapacity(static_cast<unsigned>(c.columns));
        list->SetCapacity(3, static_cast<unsigned>(c.columns));
        for (int i = 0; i < c.columns; ++i) list->InsertColumn("col", 0, c.width, i);
        list->SetItemText("row", 0, 0, false);
        list->Refresh();
        EXPECT_TRUE(list->HBar());
        EXPECT_FALSE(list->VBar());
        EXPECT_EQ(c.thumb, list->ThumbH().w);
        EXPECT_DOUBLE_EQ(c.factor, list->FactorH());
        EXPECT_EQ(1, list->ThumbH().x);
        EXPECT_EQ(1 + 300 - 20, list->ThumbH().y) << "below the body, over the bar";
        EXPECT_EQ(c.width, list->GetItem(-1, c.columns - 1)->rect.w) << "not fitted";
        list->Delete();
    }
}

// What the screen shows: the row fills of hover, selected and disabled rows,
// an unchecked box, the check mark, and a text one pixel wider than its room
// cut with "..." where SDL2_ttf's measurement of the same font says.
TEST_F(KivListCtrlDrawTest, RowsBoxesAndCutTextsOnTheScreen) {
    constexpr unsigned BACK = 0xFF202020, HOVER = 0xFF00A000, DISABLED = 0xFF606060,
                       SELECTED = 0xFFA00000, BOX = 0xFF30C0C0, BOX_BORDER = 0xFFC0C030,
                       CHECKED = 0xFFC00000, MARK = 0xFFFFFFFF;
    const std::string longText = "Recorder on the third floor";
    CListProbe* list = MakeList({20, 20, 502, 2 + 36 * 7});
    const int size = static_cast<int>(list->GetFontSize());
    CRefFont ref(size);
    ASSERT_NE(nullptr, ref.font);
    const int room = ref.Width(longText) - 1;  // the text is one pixel wider

    list->SetHeaderCapacity(3);
    list->SetCapacity(6, 3);
    list->InsertColumn("Name", 0, room + 8, 0);
    list->InsertColumn("On", 0, 80, 1);
    list->InsertColumn("Note", 0, 60, 2);
    list->SetCheckBox(-1, 1, true);
    const char* names[] = {"normal", "hover", "selected", "disabled", "checked", nullptr};
    for (int r = 0; r < 6; ++r)
        list->SetItemText(names[r] ? names[r] : longText.c_str(), r, 0, false);
    list->SetColorBackground(0, BACK);
    list->SetColorBackground(1, HOVER);
    list->SetColorBackground(2, DISABLED);
    list->SetColorBackground(3, SELECTED);
    list->SetColorCheckBox(0, BOX);
    list->SetColorCheckBoxBorder(0, BOX_BORDER);
    list->SetColorCheckBoxChecked(0, CHECKED);
    list->SetColorCheckBoxText(0, MARK);
    list->SetRowState(1, KIVLIST_STATE_HOVER);
    list->SetSelectedRow(2);
    list->SetRowDisable(3, true);
    list->SetItemCheckBoxChecked(4, 1, true);
    list->Refresh();

    const int h = list->GetHeaderHeight(), rh = list->GetRowHeight();
    auto screenX = [](int x) { return PAGE_X + 20 + x; };
    auto rowMid = [&](int r) { return PAGE_Y + 20 + 1 + h + r * rh + rh / 2; };
    const int noteX = screenX(list->GetItem(0, 2)->rect.x + 30);
    const unsigned fills[] = {BACK, HOVER, SELECTED, DISABLED};
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(m_shot.WaitPixel(noteX, rowMid(r), fills[r]))
            << "row " << r << ": " << std::hex << m_shot.Pixel(noteX, rowMid(r));

    // Row 0's box is unchecked: its border ring and its fill.
    tag_KivRect box = list->GetItem(0, 1)->rectCheckBox;
    EXPECT_EQ(BOX_BORDER, m_shot.Pixel(screenX(box.x), PAGE_Y + 20 + box.y));
    EXPECT_EQ(BOX, m_shot.Pixel(screenX(box.x + box.w / 2), PAGE_Y + 20 + box.y + box.h / 2));
    // Row 4's box is checked: its fill with the mark drawn over it.
    box = list->GetItem(4, 1)->rectCheckBox;
    std::vector<unsigned> pixels = m_shot.Area(screenX(box.x), PAGE_Y + 20 + box.y, box.w, box.h);
    int fill = 0, mark = 0;
    for (unsigned p : pixels) {
        fill += p == CHECKED;
        mark += p != CHECKED;  // the mark's strokes, blended or whole
    }
    EXPECT_GT(fill, box.w * box.h / 2);
    EXPECT_GT(mark, 10) << "the check mark";

    // The cut: the most characters, a trailing blank dropped, whose width
    // with the dots is within the room.
    std::string expected;
    for (size_t n = longText.size(); n > 0 && expected.empty(); --n) {
        std::string head = longText.substr(0, n - 1);
        while (!head.empty() && head.back() == ' ') head.pop_back();
        if (ref.Width(head + "...") <= room) expected = head + "...";
    }
    ASSERT_FALSE(expected.empty());
    IKivListCtrlItem* cut = list->GetItem(5, 0);
    {
        CKivRenderGuard guard(list);
        ASSERT_NE(nullptr, cut->szTextShort);
        std::u16string shown(cut->szTextShort);
        EXPECT_EQ(std::u16string(expected.begin(), expected.end()), shown);
        // A room narrower than "..." itself gives "..." alone.
        IKivDC* dc = list->KivGetDC();
        ASSERT_NE(nullptr, dc);
        EXPECT_EQ(std::u16string(u"..."), list->MakeShortText(dc, cut, 3));
        dc->Release();
    }
    // On the screen the ink of row 5's name ends with the dots.
    const int textX = screenX(cut->rect.x + 8), top = PAGE_Y + 20 + cut->rect.y;
    std::vector<unsigned> row = m_shot.Area(textX, top + 2, room, rh - 4);
    int inkEnd = -1;
    for (int y = 0; y < rh - 4; ++y)
        for (int x = 0; x < room; ++x)
            if (row[static_cast<size_t>(y) * room + x] != BACK) inkEnd = std::max(inkEnd, x);
    const int cutWidth = ref.Width(expected);
    EXPECT_LE(inkEnd, cutWidth);
    EXPECT_GE(inkEnd, cutWidth - ref.Width("."));

    // The tool tip: only for the cut text; its rectangle under the pointer.
    EXPECT_TRUE(list->IsShowToolTip(cut));
    EXPECT_FALSE(list->IsShowToolTip(list->GetItem(0, 0)));
    EXPECT_FALSE(list->IsShowToolTip(nullptr));
    int tw = 0, th = 0;
    ref.Size("normal", tw, th);
    IKivListCtrlItem* first = list->GetItem(0, 0);
    struct {
        int tipX, x;
    } tips[] = {{40, 40}, {0, 1 + 5}, {490, 500 - (tw + 10)}};
    for (const auto& t : tips) {
        list->SetTipPoint(t.tipX, 0);
        tag_KivRect tip;
        list->CalcToolTipRect(first, tip);
        EXPECT_EQ(t.x, tip.x) << t.tipX;
        EXPECT_EQ(tw + 10, tip.w);
        EXPECT_EQ(first->rect.y + first->rect.h * 3 / 4, tip.y);
        EXPECT_EQ(th + 10, tip.h);
    }

    EXPECT_TRUE(m_shot.Save("list-states-tier1", PAGE_X, PAGE_Y, 540, 300));

    // Texts given character by character, cut at every room narrower than
    // them: only between characters (a letter keeps its accents or vowel
    // marks, a flag its two halves), the most that fit with the dots.
    const std::vector<std::vector<std::string>> texts = {
        {"R", "e", "c", "o", "r", "d", "e", "r", " ", "o", "n", " ", "t", "h", "e"},
        {"C", "a", "f", "e\u0301", " ", "d", "e\u0301", "j", "a\u0300", " ", "v", "u"},
        {"\u0645\u064E", "\u062F\u0652", "\u062E\u064E", "\u0644\u064F", " ", "\u0627", "\u0644",
         "\u0637\u0651\u064E", "\u0627", "\u0628\u0650", "\u0642\u0650"},
        {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA", "\U0001F1EE\U0001F1F9"},
    };
    for (const auto& chars : texts) {
        std::string whole;
        for (const std::string& c : chars) whole += c;
        SCOPED_TRACE(whole);
        list->SetItemText(whole.c_str(), 5, 0, false);
        // Each shortened form: the first k characters, blanks dropped, dots.
        std::vector<std::string> forms;
        std::string head;
        for (const std::string& c : chars) {
            std::string kept = head;
            while (!kept.empty() && kept.back() == ' ') kept.pop_back();
            forms.push_back(kept + "...");
            head += c;
        }
        CKivRenderGuard guard(list);
        IKivDC* dc = list->KivGetDC();
        ASSERT_NE(nullptr, dc);
        dc->SetFontSize(size);
        auto width = [&](const std::string& t) {
            int w = 0, h = 0;
            EXPECT_TRUE(dc->GetTextSize(t.c_str(), w, h)) << t;
            return w;
        };
        for (int r = 1; r < width(whole); ++r) {
            char* shown = nullptr;
            const char16_t* wide = list->MakeShortText(dc, cut, r);
            IKivItem::TextW2M(wide, std::char_traits<char16_t>::length(wide), shown);
            const std::string got = shown ? shown : "";
            std::free(shown);
            // The last form it equals (a blank's form repeats the one before).
            size_t k = forms.size();
            while (k > 0 && forms[k - 1] != got) --k;
            ASSERT_GT(k, 0u) << r << " px: \"" << got << "\" is not cut between characters";
            if (k > 1) {
                EXPECT_LE(width(got), r) << r << " px: " << got;
            }
            if (k < forms.size()) {
                EXPECT_GT(width(forms[k]), r) << r << " px: " << got;
            }
        }
        dc->Release();
    }
}

// Rows short of a page: the rest of the last page is ruled like rows, with
// the column borders carried down; below the page nothing is ruled.
TEST_F(KivListCtrlDrawTest, ExtraLinesRuleTheLastPage) {
    constexpr unsigned BACK = 0xFF202020, RULE = 0xFF00E0E0;
    CListProbe* list = MakeList({20, 20, 302, 2 + 36 * 5});  // header and 4 rows a page
    list->SetHeaderCapacity(2);
    list->SetCapacity(10, 2);
    list->InsertColumn("A", 0, 100, 0);
    list->InsertColumn("B", 0, 100, 1);
    list->ShowColumnBorder(0, true);
    list->SetColorBackground(0, BACK);
    list->SetColorItemBorder(RULE);
    list->SetItemText("one", 0, 0, false);
    list->SetItemText("two", 1, 0, false);
    list->Refresh();
    ASSERT_EQ(36, list->GetRowHeight());
    ASSERT_EQ(4, list->RowsPerPage());
    const int x0 = PAGE_X + 20 + 1, top = PAGE_Y + 20 + 1 + 36;  // the body's top left
    // Rows 2 and 3 have their bottom lines; column 0's border runs through them.
    for (int r = 1; r <= 3; ++r)
        EXPECT_TRUE(m_shot.WaitPixel(x0 + 150, top + (r + 1) * 36 - 1, RULE)) << "row " << r;
    EXPECT_EQ(RULE, m_shot.Pixel(x0 + 99, top + 3 * 36 - 10));
    EXPECT_EQ(BACK, m_shot.Pixel(x0 + 150, top + 3 * 36 - 10));
}

// Row heights that are not positive or too tall for a view's rows to be
// placed in int are refused, and nothing changes (a height of 2,000,000,000
// over 60,100 rows overflowed the rows' bottoms and crashed the render
// thread; 0 and -5 left only row 0 clickable). The tallest height taken,
// with the last of 60,100 rows selected and back, draws: rows far past int
// stand out of view, and under UBSan no sum overflows. The header height
// takes 0 and is bounded alike.
TEST_F(KivListCtrlDrawTest, RowHeightsThatCannotBePlacedAreRefused) {
    constexpr unsigned SELECTED = 0xFF0000B0;
    constexpr int ROWS = 60100;
    CListProbe* list = MakeList({20, 20, 402, 302});
    list->SetHeaderCapacity(3);
    list->SetCapacity(100000, 3);
    for (int c = 0; c < 3; ++c) list->InsertColumn("column", 0, 120, c);
    list->SetCheckBox(-1, 0, true);
    list->SetColorBackground(3, SELECTED);
    // A check box is sized from its row: at the tallest height row 0's box
    // spans the body, drawn in the selected row's colour too.
    list->SetColorCheckBox(3, SELECTED);
    for (int row = 0; row < ROWS; ++row) list->SetItemText("row", row, 1, false);
    list->Refresh();
    const int h = list->GetRowHeight(), header = list->GetHeaderHeight();
    for (int bad : {0, -5, INT_MIN, KIVLIST_MAX_ROW_HEIGHT + 1, 2000000000, INT_MAX}) {
        EXPECT_EQ(ZAN_ERR_ARG, list->SetRowHeight(bad)) << bad;
        EXPECT_EQ(h, list->GetRowHeight()) << bad;
    }
    for (int bad : {-1, KIVLIST_MAX_ROW_HEIGHT + 1, INT_MAX}) {
        EXPECT_EQ(ZAN_ERR_ARG, list->SetHeaderHeight(bad)) << bad;
        EXPECT_EQ(header, list->GetHeaderHeight()) << bad;
    }
    const int x = PAGE_X + 20 + 1 + 200;
    auto rowShown = [&](int row) {
        const IKivListCtrlItem* cell = list->GetItem(row, 1);
        return m_shot.WaitPixel(x, PAGE_Y + 20 + cell->rect.y + cell->rect.h / 2, SELECTED);
    };
    list->SetSelectedRow(ROWS - 1);
    EXPECT_TRUE(rowShown(ROWS - 1));

    ASSERT_EQ(0, list->SetRowHeight(KIVLIST_MAX_ROW_HEIGHT));
    list->SetSelectedRow(ROWS - 1);
    list->Refresh();
    list->SetSelectedRow(0);
    EXPECT_EQ(PAGE_Y + 20 + 1 + header, PAGE_Y + 20 + list->GetItem(0, 1)->rect.y);
    EXPECT_TRUE(m_shot.WaitPixel(x, PAGE_Y + 20 + 1 + header + 100, SELECTED))
        << "one row fills the body";
    ASSERT_EQ(0, list->SetRowHeight(h));
    list->SetSelectedRow(ROWS - 1);
    EXPECT_TRUE(rowShown(ROWS - 1));
    EXPECT_EQ(0, list->SetHeaderHeight(0));
}

// Cell texts, the mask and the shared check mark rewritten from this thread
// while the screen's render thread draws them (run under ThreadSanitizer).
TEST_F(KivListCtrlDrawTest, TextsRewrittenWhileTheScreenDraws) {
    constexpr unsigned SELECTED = 0xFF0000B0;
    CListProbe* list = MakeList({20, 20, 402, 302});
    list->SetHeaderCapacity(2);
    list->SetCapacity(40, 2);
    list->InsertColumn("Name", 0, 120, 0);
    list->InsertColumn("Value", 0, 100, 1);
    list->SetCheckBox(-1, 1, true);
    list->SetColorBackground(3, SELECTED);
    const char* texts[] = {"a", "a much longer text that is cut", "", "\xE6\x97\xA5\xE6\x9C\xAC"};
    tag_ZANMASK* mask = nullptr;
    ZANMASK_Alloc(&mask, 40);
    for (int i = 0; i < 40; i += 3) ZANMASK_Set(mask, i, true);
    for (int i = 0; i < 600; ++i) {
        list->SetItemText(texts[i % 4], i % 40, (i / 40) % 2, true);
        list->SetItemCheckBoxChecked(i % 40, 1, i % 3 == 0);
        if (i % 97 == 0) list->SetMask(i % 2 ? mask : nullptr);
        if (i % 151 == 0) list->Refresh();
        if (i % 131 == 0) IKivListCtrl::SetDefaultChecked(i % 2 ? "x" : nullptr);
    }
    list->DeleteAllItems();
    list->SetItemText("done", 0, 0, false);
    list->SetSelectedRow(0);
    const int y = PAGE_Y + 20 + 1 + list->GetHeaderHeight() + list->GetRowHeight() / 2;
    EXPECT_TRUE(m_shot.WaitPixel(PAGE_X + 20 + 1 + 200, y, SELECTED))
        << std::hex << m_shot.Pixel(PAGE_X + 20 + 1 + 200, y);
    ZANMASK_Free(&mask);
}

namespace {

class KivListAccentTest : public KivTierPageTest {
protected:
    KivListAccentTest() : KivTierPageTest("accents") {}
};

}  // namespace

// Rows of texts in decomposed form (a letter, then its accent as a
// combining mark, as file names from some systems come) draw as the rows of
// their precomposed forms do, whole in a wide column and fitted with the
// dots in a narrow one: each accent on its letter, not beside it.
TEST_P(KivListAccentTest, DecomposedAccentsDrawAsPrecomposed) {
    const char* const texts[][2] = {
        {"C\u00E1mara del patio", "Ca\u0301mara del patio"},
        {"\u00C9tage \u00E0 No\u00EBl", "E\u0301tage a\u0300 Noe\u0308l"},
    };
    auto* list = Make(new CListProbe, {0, 0, 522, 2 + m_nHeight * 5}, KIVSTYLE_BORDER);
    list->SetHeaderCapacity(2);
    list->SetCapacity(4, 2);
    list->InsertColumn("Whole", 0, 400, 0);
    list->InsertColumn("Fitted", 0, 90, 1);
    for (int t = 0; t < 2; ++t)
        for (int form = 0; form < 2; ++form)
            for (int c = 0; c < 2; ++c) list->SetItemText(texts[t][form], 2 * t + form, c, false);
    list->Refresh();
    tag_KivRect v;
    list->GetViewRect(v);
    const int top = v.y + 1 + list->GetHeaderHeight(), rh = list->GetRowHeight(), w = v.w - 2;
    const auto look = [&]() -> std::string {
        for (int t = 0; t < 2; ++t) {
            // The precomposed row and the decomposed one under it.
            const std::vector<unsigned> a = m_shot.Area(v.x + 1, top + 2 * t * rh, w, rh - 2);
            const std::vector<unsigned> b = m_shot.Area(v.x + 1, top + (2 * t + 1) * rh, w, rh - 2);
            if (a.empty() || a.size() != b.size()) return "display not read";
            int differ = 0, ink = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                if (a[i] != a.front() || b[i] != b.front()) ++ink;
                for (int shift = 0; shift < 24; shift += 8) {
                    const int d = static_cast<int>((a[i] >> shift) & 0xFF) -
                                  static_cast<int>((b[i] >> shift) & 0xFF);
                    if (d > 64 || d < -64) {
                        ++differ;
                        break;
                    }
                }
            }
            if (ink == 0 || differ > ink / 50)
                return std::string(texts[t][1]) + ": " + std::to_string(differ) + " of " +
                       std::to_string(ink) + " pixels with ink differ from the precomposed row";
        }
        return {};
    };
    std::string fault;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return (fault = look()).empty(); })) << fault;
    EXPECT_TRUE(m_shot.Save("list-decomposed-accents-" + Tier(), v.x, v.y, v.w, v.h));
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivListAccentTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });

// Long texts are fitted to their cells once and kept: a frame that shows
// the same texts in the same rooms measures none of them again; a text
// changed to another of the same length (in the same buffer) is fitted
// anew and shown as itself.
TEST_F(KivListCtrlDrawTest, LongTextsAreMeasuredOnlyWhenTheyChange) {
    constexpr unsigned SELECTED = 0xFF0000B0;
    constexpr int ROWS = 10;
    CListProbe* list = MakeList({20, 20, 302, 2 + 36 * (ROWS + 1)});
    list->SetHeaderCapacity(1);
    list->SetCapacity(2 * ROWS, 1);
    list->InsertColumn("Name", 0, 260, 0);
    list->SetColorBackground(3, SELECTED);
    auto text = [](char first, int row) {
        std::string t(1, first);
        t += " row " + std::to_string(row) + " ";
        while (t.size() < 400) t += "camera at the north gate ";
        return t.substr(0, 400);
    };
    for (int r = 0; r < 2 * ROWS; ++r) list->SetItemText(text('A', r).c_str(), r, 0, false);
    list->Refresh();
    const int h = list->GetHeaderHeight(), rh = list->GetRowHeight();
    // A point of row r above its text, where the row's fill shows.
    auto shown = [&](int r) {
        const tag_KivRect& c = list->GetItem(r, 0)->rect;
        return m_shot.WaitPixel(PAGE_X + 20 + c.x + c.w / 2, PAGE_Y + 20 + 1 + h + r * rh + 2,
                                SELECTED);
    };
    list->SetSelectedRow(0);
    ASSERT_TRUE(shown(0));
    // Only the selection changes: the rows are drawn again, their texts
    // are not measured again.
    const unsigned long before = SDLFontTextsMeasured();
    list->SetSelectedRow(1);
    ASSERT_TRUE(shown(1));
    EXPECT_EQ(0ul, SDLFontTextsMeasured() - before)
        << "texts measured for a frame of the same texts";

    // Row 2's text becomes another of the same length.
    IKivListCtrlItem* cell = list->GetItem(2, 0);
    const std::string other = text('B', 2);
    ASSERT_EQ(text('A', 2).size(), other.size());
    list->SetItemText(other.c_str(), 2, 0, true);
    std::u16string got;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        CKivRenderGuard guard(list);
        got = cell->szTextShort ? std::u16string(cell->szTextShort) : std::u16string();
        return !got.empty();
    }));
    EXPECT_EQ(u"B row 2", got.substr(0, 7)) << "the old text's short form is shown";
}

// The gallery's page of lists, run as its own process at tier 1 and on the
// tier-0 display: it comes up with its selected row, and a screenshot of
// each tier is saved to be looked at.
TEST(KivListCtrlGallery, ListPageAtBothTiers) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    constexpr unsigned SELECTED_ROW = 0xFFFAADDF;  // the class default of a selected row
    const struct {
        const char* name;
        std::string display;
    } tiers[] = {{"tier1", shared}, {"tier0", tier0}};
    for (const auto& t : tiers) {
        SCOPED_TRACE(t.name);
        setenv("DISPLAY", t.display.c_str(), 1);
        CKivScreenshot shot;
        ASSERT_TRUE(shot.Ok());
        KivXdotool("mousemove 1 1");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(KIV_GALLERY_PATH), const_cast<char*>("--page"),
                        const_cast<char*>("list"), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(0, posix_spawn(&pid, KIV_GALLERY_PATH, &actions, nullptr, argv, environ));
        posix_spawn_file_actions_destroy(&actions);
        bool shown = CKivScreenshot::WaitFor(
            [&] {
                std::vector<unsigned> px = shot.Area(20, 20, 1000, 620);
                return std::find(px.begin(), px.end(), SELECTED_ROW) != px.end();
            },
            KIV_GALLERY_DEADLINE_MS);
        EXPECT_TRUE(shown);
        if (shown) {
            EXPECT_TRUE(shot.Save(std::string("list-gallery-") + t.name, 0, 0, 1040, 680));
        }
        KivXdotool("mousemove 1 1 key Escape");
        int status = 0;
        bool ended =
            CKivScreenshot::WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
        if (!ended) {
            kill(pid, SIGTERM);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    setenv("DISPLAY", shared.c_str(), 1);
}
