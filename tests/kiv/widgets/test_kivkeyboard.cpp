// The on-screen keyboard: key rectangles of every page against a table built
// here from the grid rules, and typing with the real pointer under the
// virtual display.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "kivkeyboard.h"
#include "kivpage.h"
#include "kivtest.h"
#include "kivparam.h"
#include "sdlfont.h"
#include "sdlscreen.h"
#include "zanmutex.h"
#include "widgets/keyboard/kivkeyboardpage.h"

namespace {

using Key = std::pair<int, int>;  // kind, index
using Table = std::map<Key, std::tuple<int, int, int, int>>;

// The expected keys of a page, laid out the long way: every column, row and
// key is placed by walking from the left or top edge, adding widths and gaps.
class ExpectedPage {
public:
    ExpectedPage(int cw, int ch, int gx, int gy, int columns) : m_cw(cw), m_gx(gx) {
        Walk(cw, columns, gx, m_colX, m_colW);
        Walk(ch, 5, gy, m_rowY, m_rowH);
        m_kw = (cw - (columns - 1) * gx) / columns;
        m_rw = cw - columns * m_kw - (columns - 1) * gx;
    }
    // n cells over a length: sizes (len - gaps) / n, the remainder one
    // pixel each to the first cells.
    static void Walk(int len, int n, int gap, std::vector<int>& pos, std::vector<int>& size) {
        int base = (len - (n - 1) * gap) / n, extra = len - (n - 1) * gap - n * base;
        int at = 0;
        for (int i = 0; i < n; ++i) {
            pos.push_back(at);
            size.push_back(base + (extra-- > 0 ? 1 : 0));
            at += size.back() + gap;
        }
    }
    void Put(int kind, int index, int x, int w, int row) {
        m_table[{kind, index}] = {x, m_rowY[row], w, m_rowH[row]};
    }
    void Cell(int kind, int index, int col, int row) {
        Put(kind, index, m_colX[col], m_colW[col], row);
    }
    void Span(int kind, int first, int n, int left, int right, int row) {
        std::vector<int> pos, size;
        Walk(right - left, n, m_gx, pos, size);
        for (int i = 0; i < n; ++i) Put(kind, first + i, left + pos[i], size[i], row);
    }
    int Right(int col) const { return m_colX[col] + m_colW[col]; }

    // Rows 0-3 of the ten-column pages and the two keys beside row 3.
    void TenColumnRows(int kind, const int counts[4], int firstRow, int leftOfRow3) {
        int first = 0;
        for (int row = firstRow; row < 4; ++row) {
            int left = 0, right = m_cw;
            if (row == 2) {  // in by half a key on each side
                left = (m_kw + m_gx + (m_rw > 0)) / 2;
                right = m_cw - (m_kw + m_gx) / 2;
            } else if (row == 3) {  // from the second column to the end of the eighth
                left = m_colX[1];
                right = Right(7);
            }
            Span(kind, first, counts[row], left, right, row);
            first += counts[row];
        }
        Cell(KIVKEY_FUNCTION, leftOfRow3, 0, 3);
        Put(KIVKEY_FUNCTION, 0, Right(7) + m_gx, m_cw - Right(7) - m_gx, 3);
    }
    // Row 4: the key ends A, B and D, each a rule of its own.
    void TenColumnRow4(int second, int spaceKind) {
        int kw = m_kw, rw = m_rw, gx = m_gx;
        int A = 2 * gx + (rw > 2 ? 5 * (kw + 1) / 2 : 5 * kw / 2 + rw);
        int B = 5 * gx + (rw > 5 ? 11 * (kw + 1) / 2 : 11 * kw / 2 + rw);
        int D = 7 * gx + (rw > 8 ? 8 * kw + 8 : 8 * kw + rw);
        int w4 = (A - gx) / 2;
        Put(KIVKEY_FUNCTION, 4, 0, w4, 4);
        Put(KIVKEY_FUNCTION, second, w4 + gx, A - w4 - gx, 4);
        Put(spaceKind, 36, A + gx, B - A - gx, 4);
        int wl = (D - gx - (B + gx)) / 2;
        Put(KIVKEY_FUNCTION, 2, B + gx, wl, 4);
        Put(KIVKEY_FUNCTION, 3, B + gx + wl + gx, D - (B + gx + wl + gx), 4);
        Put(KIVKEY_FUNCTION, 8, D + gx, m_cw - D - gx, 4);
    }

    int m_cw, m_gx, m_kw, m_rw;
    std::vector<int> m_colX, m_colW, m_rowY, m_rowH;
    Table m_table;
};

Table Expected(unsigned layout, int cw, int ch, int gx, int gy) {
    if (layout == 0) {
        ExpectedPage p(cw, ch, gx, gy, 4);
        for (int d = 1; d <= 9; ++d) p.Cell(KIVKEY_DIGIT, d, (d - 1) % 3, (d - 1) / 3);
        int x3 = gx * 3 + p.m_colW[0] + p.m_colW[1] + p.m_colW[2];
        int half = (cw - x3 - gx) / 2;
        for (int r = 0; r < 3; ++r) {
            p.Put(KIVKEY_SYMBOL, r, x3, half, r);
            p.Put(KIVKEY_SYMBOL, 3 + r, x3 + half + gx, cw - x3 - half - gx, r);
        }
        p.Cell(KIVKEY_FUNCTION, 7, 0, 3);
        p.Cell(KIVKEY_DIGIT, 0, 1, 3);
        p.Cell(KIVKEY_FUNCTION, 5, 2, 3);
        p.Cell(KIVKEY_FUNCTION, 0, 3, 3);
        p.Cell(KIVKEY_FUNCTION, 6, 0, 4);
        p.Cell(KIVKEY_SYMBOL, 36, 1, 4);
        int wl = (p.m_colW[2] - gx) / 2;
        p.Put(KIVKEY_FUNCTION, 2, p.m_colX[2], wl, 4);
        p.Put(KIVKEY_FUNCTION, 3, p.m_colX[2] + wl + gx, p.Right(2) - p.m_colX[2] - wl - gx, 4);
        p.Cell(KIVKEY_FUNCTION, 8, 3, 4);
        return p.m_table;
    }
    ExpectedPage p(cw, ch, gx, gy, 10);
    if (layout == 1) {
        const int counts[4] = {10, 10, 9, 7};
        p.TenColumnRows(KIVKEY_SYMBOL, counts, 0, 6);
        p.TenColumnRow4(7, KIVKEY_SYMBOL);
        return p.m_table;
    }
    const int latin[4] = {0, 10, 9, 7}, cyrillic[4] = {0, 12, 11, 9};
    if (layout != 3)
        for (int c = 0; c < 10; ++c) p.Cell(KIVKEY_DIGIT, (c + 1) % 10, c, 0);
    p.TenColumnRows(KIVKEY_LETTER, layout == 4 ? cyrillic : latin, 1, 1);
    p.TenColumnRow4(layout == 2 ? 7 : 6, KIVKEY_SPACE);
    return p.m_table;
}

Table AsTable(const std::vector<tag_KivKEYSLOT>& slots) {
    Table t;
    for (const tag_KivKEYSLOT& s : slots)
        t[{s.nKind, s.nIndex}] = {s.rect.x, s.rect.y, s.rect.w, s.rect.h};
    return t;
}

struct tag_Size {
    const char* name;
    int w, h, gap;
};
// The keyboard sizes and key gaps of the three tiers, and one height that
// leaves a remainder of 3 over five rows.
constexpr tag_Size SIZES[] = {
    {"tier 0", 391, 146, 1},
    {"tier 1", 491, 186, 1},
    {"tier 2", 982, 372, 2},
    {"height remainder 3", 391, 147, 1},
};

}  // namespace

// Every page at every tier's size equals the table; a few rectangles are
// also pinned to numbers worked out by hand.
TEST(KivKeyboardLayout, EveryPageAtEveryTierMatchesTheGridRules) {
    for (const tag_Size& s : SIZES)
        for (unsigned layout = 0; layout <= 4; ++layout) {
            SCOPED_TRACE(std::string(s.name) + ", layout " + std::to_string(layout));
            Table want = Expected(layout, s.w, s.h, s.gap, s.gap);
            std::vector<tag_KivKEYSLOT> got = KivKeyboardLayout(layout, s.w, s.h, s.gap, s.gap);
            EXPECT_EQ(want.size(), got.size()) << "a key made twice or missing";
            EXPECT_EQ(want, AsTable(got));
        }
    EXPECT_TRUE(KivKeyboardLayout(5, 391, 146, 1, 1).empty());

    // 391 wide, gap 1: columns 0 and 1 are 39 wide, the rest 38.
    Table digits = AsTable(KivKeyboardLayout(2, 391, 146, 1, 1));
    using R = std::tuple<int, int, int, int>;
    EXPECT_EQ(R(0, 0, 39, 29), digits.at({KIVKEY_DIGIT, 1}));
    EXPECT_EQ(R(40, 0, 39, 29), digits.at({KIVKEY_DIGIT, 2}));
    EXPECT_EQ(R(80, 0, 38, 29), digits.at({KIVKEY_DIGIT, 3}));
    EXPECT_EQ(R(353, 0, 38, 29), digits.at({KIVKEY_DIGIT, 0}));
    // 147 high: rows 0-2 are 29 high, rows 3 and 4 28.
    Table tall = AsTable(KivKeyboardLayout(2, 391, 147, 1, 1));
    EXPECT_EQ(R(0, 30, 39, 29), tall.at({KIVKEY_LETTER, 0}));       // q, row 1
    EXPECT_EQ(R(0, 90, 39, 28), tall.at({KIVKEY_FUNCTION, 1}));     // Shift, row 3
    EXPECT_EQ(R(0, 119, 49, 28), tall.at({KIVKEY_FUNCTION, 4}));    // "123", row 4
    EXPECT_EQ(R(314, 119, 77, 28), tall.at({KIVKEY_FUNCTION, 8}));  // close
    // Layout 3 leaves its top row empty: no key starts above row 1.
    for (const tag_KivKEYSLOT& k : KivKeyboardLayout(3, 391, 146, 1, 1)) EXPECT_GE(k.rect.y, 30);
}

// Labels: Shift gives the upper case of every letter; the Cyrillic letters
// are the 32 of U+0430..U+044F without U+0451, in keyboard order.
TEST(KivKeyboardLayout, LabelsAndTheirShiftedForms) {
    const char16_t cyrillic[] = u"йцукенгшщзхъфывапролджэячсмитьбю";
    for (unsigned i = 0; i < 32; ++i) {
        char16_t* w = nullptr;
        unsigned n = 0;
        IKivItem::TextM2W(KivKeyboardLetter(4, i, false), w, n);
        ASSERT_EQ(1u, n);
        EXPECT_EQ(cyrillic[i], w[0]) << i;
        free(w);
        IKivItem::TextM2W(KivKeyboardLetter(4, i, true), w, n);
        ASSERT_EQ(1u, n);
        EXPECT_EQ(cyrillic[i] - 0x20, w[0]) << "shifted " << i;
        free(w);
    }
    EXPECT_EQ(nullptr, KivKeyboardLetter(4, 32, false));
    const std::string latin = "qwertyuiopasdfghjklzxcvbnm";
    for (unsigned i = 0; i < latin.size(); ++i) {
        EXPECT_EQ(latin.substr(i, 1), KivKeyboardLetter(3, i, false));
        EXPECT_EQ(std::string(1, static_cast<char>(latin[i] - 32)), KivKeyboardLetter(2, i, true));
    }
    EXPECT_EQ(nullptr, KivKeyboardLetter(2, 26, false));
}

namespace {

// Ends KivRun from the test's user thread: the loop stops once its root
// reports itself closed.
class CRunUntil : public IKivControl {
public:
    CRunUntil() : IKivControl("run-until", 2) {}
    bool IsClosed() override { return m_bDone; }
    void Stop() { m_bDone = true; }

private:
    std::atomic<bool> m_bDone{false};
};

// Writes down what the keyboard hands its owner.
class CTypist : public IKivControl {
public:
    CTypist() : IKivControl("typist", 2) {}
    int OnText(IKivControl*, void* p) {
        auto* t = static_cast<tag_KivKEYBOARD_TEXT*>(p);
        CZanGuard guard(m_mutex);
        m_texts.push_back({t->nKeyID, t->pText ? t->pText : "",
                           std::u16string(t->pTextW ? t->pTextW : u"", t->nLength)});
        ++m_nEvents;
        return 0;
    }
    int OnFunc(IKivControl*, void* p) {
        CZanGuard guard(m_mutex);
        m_funcs.push_back(static_cast<int>(reinterpret_cast<intptr_t>(p)));
        ++m_nEvents;
        return 0;
    }
    void Wire(IKivKeyboard* k) {
        k->SetOwner(this);
        k->SetTextClicked(static_cast<KivEventHandler>(&CTypist::OnText));
        k->SetFuncClicked(static_cast<KivEventHandler>(&CTypist::OnFunc));
    }
    struct tag_Text {
        int id;
        std::string text;
        std::u16string textW;
    };
    CZanMutex m_mutex;
    std::vector<tag_Text> m_texts;
    std::vector<int> m_funcs;
    std::atomic<int> m_nEvents{0};
};

// Reaches the pages, which only the keyboard makes.
class CKeyboardProbe : public IKivKeyboard {
public:
    explicit CKeyboardProbe(unsigned type) : IKivKeyboard(type) {}
    IKivKeyboardBase* Page(unsigned i) const { return Pages()[i]; }
    int Func(unsigned page, intptr_t id) {
        return OnEventFuncClicked(Pages()[page], reinterpret_cast<void*>(id));
    }
};

constexpr int PAGE_X = 100, PAGE_Y = 100, KB_X = 40, KB_Y = 60;

class KivKeyboardTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("keyboard");
        tag_KivRect pr{PAGE_X, PAGE_Y, 1100, 500};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        IKivParam* param = m_pPage->GetParam();
        ASSERT_NE(nullptr, param);
        param->GetKeyboardSize(m_nWidth, m_nHeight);
        m_nGap = static_cast<int>(param->GetIntervalKeyboard());
    }
    void TearDown() override {
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        IKivKeyboard::SetDefaultKeyboardType(2);
        KivDisplayTest::TearDown();
    }
    CKeyboardProbe* MakeKeyboard(unsigned type, int w, int h) {
        auto* k = new CKeyboardProbe(type);
        tag_KivRect r{KB_X, KB_Y, w, h};
        EXPECT_EQ(0, k->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
        return k;
    }
    // The centre of a key on the display.
    static void Centre(IKivKeyboardBase*, IKivButton* key, int& x, int& y) {
        tag_KivRect v;
        key->GetViewRect(v);
        x = v.x + v.w / 2;
        y = v.y + v.h / 2;
    }
    IKivPage* m_pPage = nullptr;
    int m_nWidth = 0, m_nHeight = 0, m_nGap = 1;
};

}  // namespace

// The keys the pages make sit where the table says, for every type; a type
// of 5 or more is type 2; the first page shown is the letters (or numbers).
TEST_F(KivKeyboardTest, PagesOfEveryTypeHoldTheTableKeys) {
    struct Case {
        unsigned type, effective;
        bool pages[4];  // number, symbol, letters, second letters
        unsigned secondLayout;
        int shown;
    } cases[] = {
        {0, 0, {true, false, false, false}, 0, KIVKEYBOARD_FUNC_NUMBER},
        {1, 1, {true, true, false, false}, 0, KIVKEYBOARD_FUNC_NUMBER},
        {2, 2, {true, true, true, false}, 0, KIVKEYBOARD_FUNC_LETTER},
        {3, 3, {true, true, true, true}, 3, KIVKEYBOARD_FUNC_LETTER},
        {4, 4, {true, true, true, true}, 4, KIVKEYBOARD_FUNC_LETTER},
        {7, 2, {true, true, true, false}, 0, KIVKEYBOARD_FUNC_LETTER},
    };
    // The tier's size, and a height with a remainder of 3 over five rows.
    const int heights[] = {m_nHeight, (m_nHeight - 4 * m_nGap) / 5 * 5 + 4 * m_nGap + 3};
    for (int h : heights)
        for (const Case& c : cases) {
            SCOPED_TRACE("type " + std::to_string(c.type) + ", height " + std::to_string(h));
            CKeyboardProbe* k = MakeKeyboard(c.type, m_nWidth, h);
            EXPECT_EQ(c.effective, k->GetKeyboardType());
            EXPECT_EQ(c.shown, k->GetShownPage());
            const unsigned layouts[4] = {0, 1, 2, c.secondLayout};
            for (unsigned i = 0; i < 4; ++i) {
                IKivKeyboardBase* page = k->Page(i);
                ASSERT_EQ(c.pages[i], page != nullptr) << "page " << i;
                if (!page) continue;
                EXPECT_EQ(layouts[i], page->GetLayout());
                Table got;
                for (unsigned n = 0; n < page->GetKeyCount(); ++n) {
                    tag_KivRect r;
                    page->GetKey(n)->GetWindowRect(r);
                    got[{page->GetSlot(n).nKind, page->GetSlot(n).nIndex}] = {r.x, r.y, r.w, r.h};
                }
                EXPECT_EQ(Expected(layouts[i], m_nWidth, h, m_nGap, m_nGap), got);
            }
            k->Delete();
            k->Release();
        }
}

// Function keys of the pages, their captions, the symbol page's suffix key
// by the default type, and the icon table's refusal of ids beyond it.
TEST_F(KivKeyboardTest, CaptionsSuffixAndIconTable) {
    IKivKeyboard::SetDefaultKeyboardType(9);
    EXPECT_EQ(2u, IKivKeyboard::GetDefaultKeyboardType());
    IKivKeyboard::SetDefaultKeyboardType(4);
    CKeyboardProbe* k = MakeKeyboard(4, m_nWidth, m_nHeight);
    IKivKeyboardBase* symbol = k->Page(1);
    EXPECT_STREQ(".ru", symbol->FindKey(KIVKEY_SYMBOL, 35)->GetText());
    EXPECT_STREQ("&", symbol->FindKey(KIVKEY_SYMBOL, 14)->GetText()) << "not a language key";
    EXPECT_STREQ("abc", symbol->FindKey(KIVKEY_FUNCTION, 6)->GetText());
    EXPECT_STREQ("#+=", k->Page(0)->FindKey(KIVKEY_FUNCTION, 5)->GetText());
    EXPECT_STREQ("123", k->Page(2)->FindKey(KIVKEY_FUNCTION, 4)->GetText());
    EXPECT_STREQ("abc", k->Page(3)->FindKey(KIVKEY_FUNCTION, 6)->GetText());
    EXPECT_LT(symbol->FindKey(KIVKEY_SYMBOL, 32)->GetFontSize(),
              symbol->FindKey(KIVKEY_SYMBOL, 31)->GetFontSize());

    // Shift on the first letter page shifts the second one with it.
    EXPECT_EQ(0, k->Func(2, KIVKEYBOARD_FUNC_SHIFT));
    EXPECT_TRUE(k->Page(2)->IsShifted());
    EXPECT_TRUE(k->Page(3)->IsShifted());
    EXPECT_STREQ("A", k->Page(2)->FindKey(KIVKEY_LETTER, 10)->GetText());
    EXPECT_STREQ("Ф", k->Page(3)->FindKey(KIVKEY_LETTER, 12)->GetText());
    EXPECT_STREQ("1", k->Page(2)->FindKey(KIVKEY_DIGIT, 1)->GetText()) << "digits do not shift";

    IKivKeyboardBase* letters = k->Page(2);
    tag_Kiv_IMAGE mark{1, 1, 1, nullptr};
    tag_Kiv_IMAGE* before[KIVKEYBOARD_ICON_ROWS][ZANCONTROL_STATE_ALL];
    for (unsigned r = 0; r < KIVKEYBOARD_ICON_ROWS; ++r)
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
            before[r][s] = letters->GetImageIcon(r, s);
    letters->SetImageFunction(KIVKEYBOARD_FUNC_ALL, 0,
                              &mark);  // the Shift-on row is not a function
    letters->SetImageFunction(0, ZANCONTROL_STATE_ALL, &mark);
    letters->SetImageSpace(ZANCONTROL_STATE_ALL, &mark);
    for (unsigned r = 0; r < KIVKEYBOARD_ICON_ROWS; ++r)
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s)
            EXPECT_EQ(before[r][s], letters->GetImageIcon(r, s)) << r << "," << s;
    letters->SetImageFunction(KIVKEYBOARD_FUNC_CLOSE, 3, &mark);
    letters->SetImageSpace(2, &mark);
    EXPECT_EQ(&mark, letters->GetImageIcon(KIVKEYBOARD_FUNC_CLOSE, 3));
    EXPECT_EQ(&mark, letters->GetImageIcon(KIVKEYBOARD_ICON_SPACE, 2));
    k->Delete();
    k->Release();
}

// The real pointer types "q", Shift, "w", Shift, space and, on the Cyrillic
// page, every letter: the owner gets each record once, its UTF-16 equal to
// what Python's codecs make of the letter. Each Cyrillic key shows its
// letter exactly as SDL_ttf renders it in the keyboard's face and size.
TEST_F(KivKeyboardTest, PointerTypesLatinSpaceAndCyrillic) {
    CKeyboardProbe* k = MakeKeyboard(4, m_nWidth, m_nHeight);
    CTypist typist;
    typist.Wire(k);
    IKivKeyboardBase *latin = k->Page(2), *cyr = k->Page(3);
    ASSERT_TRUE(latin && cyr);
    tag_KivRect pv;
    m_pPage->GetViewRect(pv);
    const std::string away =
        "mousemove " + std::to_string(pv.x + 10) + " " + std::to_string(pv.y + 10);
    ASSERT_EQ(0, KivXdotool(away));

    std::atomic<bool> ok{true};
    std::string failure;
    std::vector<std::vector<unsigned>> shots(32);
    std::vector<tag_KivRect> areas(32);
    CRunUntil run;
    std::thread user([&] {
        int expected = 0;
        auto click = [&](IKivKeyboardBase* page, IKivButton* key, bool counts) {
            int x, y;
            Centre(page, key, x, y);
            KivXdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
            if (counts) ++expected;
            // Events are handled in order: a key that hands nothing out
            // (Shift, a page key) has taken effect once the next record comes.
            if (counts && !CKivScreenshot::WaitFor([&] { return typist.m_nEvents >= expected; })) {
                ok = false;
                failure += "no record for click " + std::to_string(expected) + "; ";
            }
        };
        click(latin, latin->FindKey(KIVKEY_LETTER, 0), true);  // q
        click(latin, latin->FindKey(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_SHIFT), false);
        click(latin, latin->FindKey(KIVKEY_LETTER, 1), true);  // W
        click(latin, latin->FindKey(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_SHIFT), false);
        click(latin, latin->FindKey(KIVKEY_SPACE, KIVKEYBOARD_KEY_SPACE), true);
        click(latin, latin->FindKey(KIVKEY_FUNCTION, KIVKEYBOARD_FUNC_LETTER2), false);
        if (!CKivScreenshot::WaitFor([&] { return k->GetShownPage() == KIVKEYBOARD_FUNC_LETTER2; }))
            failure += "no Cyrillic page; ";
        for (unsigned i = 0; i < 32; ++i)
            click(cyr, cyr->FindKey(KIVKEY_LETTER, static_cast<int>(i)), true);
        // Off the keys, so none is hovered, then every key's pixels.
        KivXdotool(away);
        CKivScreenshot shot;
        for (unsigned i = 0; i < 32; ++i) {
            cyr->FindKey(KIVKEY_LETTER, static_cast<int>(i))->GetViewRect(areas[i]);
        }
        // The last key drops its hover look once the pointer has left.
        IKivButton* last = cyr->FindKey(KIVKEY_LETTER, 31);
        CKivScreenshot::WaitFor([&] { return !last->CheckState(KIVITEM_STATE_SELECTED); });
        CKivScreenshot::WaitFor([&] {
            return shot.Pixel(areas[31].x + 1, areas[31].y + 1) == k->GetColorBackgroundBtn(0);
        });
        for (unsigned i = 0; i < 32; ++i)
            shots[i] = shot.Area(areas[i].x, areas[i].y, areas[i].w, areas[i].h);
        tag_KivRect kv;
        k->GetViewRect(kv);
        shot.Save("keyboard-cyrillic-tier1", kv.x, kv.y, kv.w, kv.h);
        run.Stop();
    });
    EXPECT_EQ(0, KivRun(&run));
    user.join();
    EXPECT_TRUE(ok) << failure;
    EXPECT_TRUE(typist.m_funcs.empty());

    // What Python's codecs make of the expected texts, as hex of UTF-16LE.
    std::string letters = "йцукенгшщзхъфывапролджэячсмитьбю";
    auto hexOf = [](const std::u16string& s) {
        char buf[8];
        std::string out;
        for (char16_t c : s) {
            std::snprintf(buf, sizeof buf, "%02x%02x", c & 0xFF, c >> 8);
            out += buf;
        }
        return out;
    };
    std::string got;
    ASSERT_EQ(35u, typist.m_texts.size());
    for (const auto& t : typist.m_texts) got += hexOf(t.textW) + ",";
    std::string script =
        "python3 -c \"import sys; print(''.join(c.encode('utf-16-le').hex() + ',' "
        "for c in ['q', 'W', ' '] + list(sys.argv[1])))\" " +
        letters;
    FILE* py = popen(script.c_str(), "r");
    ASSERT_NE(nullptr, py);
    char line[4096] = {};
    ASSERT_NE(nullptr, std::fgets(line, sizeof line, py));
    pclose(py);
    std::string fromPython(line);
    while (!fromPython.empty() && fromPython.back() == '\n') fromPython.pop_back();
    EXPECT_EQ(fromPython, got);
    EXPECT_EQ(KIVKEYBOARD_KEY_LETTER, typist.m_texts[0].id);
    EXPECT_EQ("q", typist.m_texts[0].text);
    EXPECT_EQ("W", typist.m_texts[1].text);
    EXPECT_EQ(KIVKEYBOARD_KEY_SPACE, typist.m_texts[2].id);
    EXPECT_EQ(" ", typist.m_texts[2].text);
    EXPECT_EQ(1u, typist.m_texts[2].textW.size());
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(KIVKEYBOARD_KEY_LETTER, typist.m_texts[3 + i].id);

    // Each Cyrillic key against its letter rendered here: the key's
    // background, the letter blended on in the text colour, centred as
    // captions are.
    char path[4096];
    ASSERT_TRUE(SDLFontFindFile("simkai.ttf", path, sizeof path));
    IKivButton* any = cyr->FindKey(KIVKEY_LETTER, 0);
    // SDL2_ttf and SDL's surfaces beside the screen, under its render lock.
    TTF_Font* font =
        KivFontWork([&] { return TTF_OpenFont(path, static_cast<int>(any->GetFontSize())); });
    ASSERT_NE(nullptr, font);
    unsigned back = k->GetColorBackgroundBtn(0), ink = k->GetColorTextBtn(0);
    SDL_Color colour{static_cast<Uint8>(KivColorR(ink)), static_cast<Uint8>(KivColorG(ink)),
                     static_cast<Uint8>(KivColorB(ink)), static_cast<Uint8>(KivColorA(ink))};
    for (unsigned i = 0; i < 32; ++i) {
        SCOPED_TRACE("key " + std::to_string(i));
        const tag_KivRect& a = areas[i];
        SDL_Surface* text = nullptr;
        SDL_Surface* want = KivFontWork([&] {
            SDL_Surface* s =
                SDL_CreateRGBSurfaceWithFormat(0, a.w, a.h, 32, SDL_PIXELFORMAT_RGBA32);
            SDL_FillRect(s, nullptr, back);
            text = TTF_RenderUTF8_Blended(font, KivKeyboardLetter(4, i, false), colour);
            if (text) {
                SDL_Rect at{(a.w - text->w) / 2, (a.h - text->h + 1) / 2, text->w, text->h};
                SDL_BlitSurface(text, nullptr, s, &at);
            }
            return s;
        });
        ASSERT_NE(nullptr, text);
        int differ = 0;
        ASSERT_EQ(static_cast<size_t>(a.w * a.h), shots[i].size());
        for (int y = 0; y < a.h; ++y)
            for (int x = 0; x < a.w; ++x) {
                const auto* p = static_cast<const uint8_t*>(want->pixels) + y * want->pitch + x * 4;
                unsigned expect = p[0] | p[1] << 8 | p[2] << 16 | 0xFFu << 24;
                if (shots[i][static_cast<size_t>(y * a.w + x)] != expect) ++differ;
            }
        EXPECT_EQ(0, differ);
        KivFontWork([&] {
            SDL_FreeSurface(text);
            SDL_FreeSurface(want);
        });
    }
    KivFontWork([&] { TTF_CloseFont(font); });
    k->Delete();
    k->Release();
}

// A type-7 keyboard is type 2: its key to the second letter page does
// nothing, and Backspace, the caret keys and close go to the owner.
TEST_F(KivKeyboardTest, TypeSevenKeyToSecondPageDoesNothing) {
    CKeyboardProbe* k = MakeKeyboard(7, m_nWidth, m_nHeight);
    CTypist typist;
    typist.Wire(k);
    IKivKeyboardBase* latin = k->Page(2);
    CRunUntil run;
    std::string failure;
    std::thread user([&] {
        const int keys[] = {KIVKEYBOARD_FUNC_LETTER2, KIVKEYBOARD_FUNC_BACKSPACE,
                            KIVKEYBOARD_FUNC_LEFT, KIVKEYBOARD_FUNC_RIGHT, KIVKEYBOARD_FUNC_CLOSE};
        int expected = 0;
        for (int id : keys) {
            int x, y;
            Centre(latin, latin->FindKey(KIVKEY_FUNCTION, id), x, y);
            KivXdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
            // Id 7 hands nothing out: the next key's record shows the click
            // before it was handled, as events are handled in order.
            if (id != KIVKEYBOARD_FUNC_LETTER2 &&
                !CKivScreenshot::WaitFor([&] { return typist.m_nEvents > expected; }))
                failure += "no record for " + std::to_string(id) + "; ";
            if (id != KIVKEYBOARD_FUNC_LETTER2) ++expected;
        }
        run.Stop();
    });
    EXPECT_EQ(0, KivRun(&run));
    user.join();
    EXPECT_EQ("", failure);
    EXPECT_EQ(2u, k->GetKeyboardType());
    EXPECT_EQ(KIVKEYBOARD_FUNC_LETTER, k->GetShownPage());
    EXPECT_EQ((std::vector<int>{0, 2, 3, 8}), typist.m_funcs);
    EXPECT_TRUE(typist.m_texts.empty());
    k->Delete();
    k->Release();
}
