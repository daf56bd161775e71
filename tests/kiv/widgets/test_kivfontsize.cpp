// Widgets that show text, given a new font size after their text, against
// the same widgets given the size first: the measures, caret places, hit
// tests and pictures on the display are the same either way (the control's
// SetFontSize tells no widget; a field once kept the widths of the size it
// was given its text at, so its caret and selection fell short of glyphs
// drawn larger).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "kivbutton.h"
#include "kivbuttonex.h"
#include "kivedit.h"
#include "kivipaddress.h"
#include "kivlinechart.h"
#include "kivnumber.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivscreenlink.h"
#include "kivstatic.h"
#include "kivtab.h"
#include "kivtoolbar.h"
#include "kivtest.h"
#include "textink.h"

namespace {

struct tag_Text {
    const char* name;
    const char* text;
};

// Texts that need no shaping (Latin, digits, CR LF) and that do.
const tag_Text TEXTS[] = {
    {"Latin", "hello world camera"},
    {"digits", "123456789"},
    {"CR LF", "line one\r\nline two"},
    {"Hebrew", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"},
    {"mixed", "Camera 12 \u05de\u05e6\u05dc\u05de\u05d4 (north)"},
};

// A widget kind: how it is made, given a text (false: it takes no such
// text) and given a font size.
struct tag_Kind {
    const char* name;
    int w, h;
    std::function<IKivControl*()> make;
    std::function<bool(IKivControl*, const tag_Text&)> give;
    std::function<void(IKivControl*, unsigned)> size;
    // Edit fields are also looked at with their caret at the end.
    bool field;
    unsigned style = 0;
};

IKivEdit* Field(IKivControl* c) {
    return dynamic_cast<IKivEdit*>(c);
}

// The fields a widget measures its text in: itself, or an address's parts.
std::vector<IKivEdit*> Fields(IKivControl* c) {
    if (IKivEdit* e = Field(c)) return {e};
    std::vector<IKivEdit*> parts;
    if (auto* ip = dynamic_cast<IKivIPAdress*>(c))
        for (unsigned i = 0; i < 4; ++i) parts.push_back(ip->GetNumber(i));
    return parts;
}

void SizeControl(IKivControl* c, unsigned size) {
    c->SetFontSize(size, true);
}

bool GiveEdit(IKivControl* c, const tag_Text& t) {
    Field(c)->SetText(t.text, true);
    return true;
}

std::vector<tag_Kind> Kinds() {
    auto digits = [](const tag_Text& t) { return std::string(t.name) == "digits"; };
    return {
        {"edit", 160, 48, [] { return new IKivEdit(nullptr, 0); }, GiveEdit, SizeControl, true},
        {"password edit", 200, 48, [] { return new IKivEdit(nullptr, 0); }, GiveEdit, SizeControl,
         true, KIVEDIT_STYLE_PASSWORD},
        {"number field", 160, 48, [] { return new IKivNumber(0, 999999999); },
         [digits](IKivControl* c, const tag_Text& t) {
             if (!digits(t)) return false;
             static_cast<IKivNumber*>(c)->SetValue(std::stoi(t.text), true);
             return true;
         },
         SizeControl, true},
        // The address's parts are number fields, each sized on its own.
        {"IP field", 320, 48, [] { return new IKivIPAdress("ip"); },
         [digits](IKivControl* c, const tag_Text& t) {
             return digits(t) && static_cast<IKivIPAdress*>(c)->SetIPAddress("192.168.100.254");
         },
         [](IKivControl* c, unsigned size) {
             for (unsigned i = 0; i < 4; ++i)
                 static_cast<IKivIPAdress*>(c)->GetNumber(i)->SetFontSize(size, true);
         },
         false},
        {"label", 240, 48, [] { return new IKivStatic(nullptr); },
         [](IKivControl* c, const tag_Text& t) {
             static_cast<IKivStatic*>(c)->SetText(t.text, true);
             return true;
         },
         SizeControl, false},
        {"button", 240, 48, [] { return new IKivButton(nullptr, 1); },
         [](IKivControl* c, const tag_Text& t) {
             static_cast<IKivButton*>(c)->SetText(t.text, true);
             return true;
         },
         SizeControl, false},
        // The chart works its positions out from its texts' widths.
        {"line chart", 440, 170, [] { return new IKivLineChart(1); },
         [](IKivControl* c, const tag_Text& t) {
             auto* chart = static_cast<IKivLineChart*>(c);
             const char* names[] = {t.text, "2", "3", "4", "5", "6"};
             chart->SetColumn(6, names, false);
             chart->SetTitle(t.text);
             chart->SetNote(0, t.text);
             chart->SetTextUnitX("h", false);
             chart->SetTextUnitY("MB");
             unsigned values[] = {123456, 20, 30, 40, 50, 60};
             chart->SetValue(0, 6, values, false);
             chart->Refresh();
             return true;
         },
         SizeControl, false},
    };
}

// One pair: the widget given the text then the size (a), and the size then
// the text (b), in one state.
struct tag_Pair {
    std::string name;
    IKivControl* a;
    IKivControl* b;
};

class KivFontSizeTest : public KivPageTest {
protected:
    KivFontSizeTest() : KivPageTest("font size", 1900, 1060) {}
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override {
        DeletePage();
        IKivEdit::KivEditInvalidate();
        KivDisplayTest::TearDown();
    }
    // A fresh page for each round; controls are placed from its corner.
    void NewPage() {
        KivPageTest::NewPage();
        m_x = m_y = 40;
        m_rowH = 0;
    }
    // The next free place on the page, row by row.
    IKivControl* Place(const tag_Kind& kind, unsigned style) {
        if (m_x + kind.w > 1860) {
            m_x = 40;
            m_y += m_rowH + 10;
            m_rowH = 0;
        }
        tag_KivRect r{m_x, m_y, kind.w, kind.h};
        m_x += kind.w + 10;
        m_rowH = std::max(m_rowH, kind.h);
        IKivControl* c = kind.make();
        EXPECT_EQ(0, c->Create(m_pPage, style | KIVSTYLE_VISIBLE, 0, &r));
        m_controls.push_back(c);
        return c;
    }
    static std::vector<unsigned> Picture(CKivScreenshot& shot, IKivControl* c) {
        tag_KivRect v;
        c->GetViewRect(v);
        return shot.Area(v.x, v.y, v.w, v.h);
    }

    int m_x = 0, m_y = 0, m_rowH = 0;
};

// What the field measures: caret places, widths, hit tests by offset and
// by screen point, and its scroll and caret.
struct tag_Measures {
    std::vector<int> offsets, hits, points;
    int width, start, caretX;
    bool operator==(const tag_Measures&) const = default;
};

tag_Measures Measure(IKivEdit* e) {
    tag_Measures m;
    for (unsigned i = 0; i <= e->GetLength(); ++i) m.offsets.push_back(e->GetCaretOffset(i));
    m.width = e->GetTextWidth(0, e->GetLength());
    for (int x = -4; x <= m.width + 4; ++x) m.hits.push_back(static_cast<int>(e->GetCharIndex(x)));
    tag_KivRect v;
    e->GetViewRect(v);
    for (int dx = 0; dx < v.w; ++dx)
        m.points.push_back(static_cast<int>(e->GetCharIndex(v.x + dx, v.y + v.h / 2)));
    m.start = e->GetStartPosition();
    m.caretX = e->GetCaretX();
    return m;
}

}  // namespace

// Every kind x text x state, with the size made larger and smaller than
// the tier's: the widget given its text first and then the size shows,
// measures and hit-tests as the one given the size first.
TEST_F(KivFontSizeTest, TextThenSizeAsSizeThenText) {
    for (const tag_Kind& kind : Kinds()) {
        for (unsigned size : {32u, 12u}) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(size));
            NewPage();
            const unsigned tier = m_pPage->GetParam()->GetFontSize();
            ASSERT_NE(tier, size);
            std::vector<tag_Pair> pairs;
            for (const tag_Text& text : TEXTS) {
                for (bool atEnd :
                     kind.field ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                    IKivControl* a = Place(kind, kind.style);
                    IKivControl* b = Place(kind, kind.style);
                    if (!kind.give(a, text)) break;  // (a and b go with the page)
                    if (atEnd) Field(a)->MoveCaret(true, true);
                    kind.size(a, size);
                    kind.size(b, size);
                    kind.give(b, text);
                    if (atEnd) Field(b)->MoveCaret(true, true);
                    pairs.push_back(
                        {std::string(text.name) + (atEnd ? ", caret at end" : ""), a, b});
                }
            }
            for (const tag_Pair& p : pairs) {
                SCOPED_TRACE(p.name);
                EXPECT_EQ(p.b->GetFontSize(), p.a->GetFontSize());
                const std::vector<IKivEdit*> fa = Fields(p.a), fb = Fields(p.b);
                for (size_t i = 0; i < fa.size(); ++i) {
                    IKivEdit *a = fa[i], *b = fb[i];
                    tag_Measures ma = Measure(a), mb = Measure(b);
                    if (kind.style & KIVEDIT_STYLE_PASSWORD) {
                        // Stars as wide as the font now draws them.
                        const int star = KivTextWidth(static_cast<int>(size), "*");
                        EXPECT_EQ(star * static_cast<int>(b->GetLength()), mb.width);
                        EXPECT_EQ(star * static_cast<int>(a->GetLength()), ma.width);
                    }
                    EXPECT_EQ(mb.offsets, ma.offsets) << "caret places";
                    EXPECT_EQ(mb.width, ma.width) << "text width";
                    EXPECT_EQ(mb.hits, ma.hits) << "hit tests by offset";
                    EXPECT_EQ(mb.points, ma.points) << "hit tests at screen points";
                    EXPECT_EQ(mb.start, ma.start) << "scroll";
                    EXPECT_EQ(mb.caretX, ma.caretX) << "caret place";
                }
                if (auto* a = dynamic_cast<IKivLineChart*>(p.a)) {
                    auto* b = static_cast<IKivLineChart*>(p.b);
                    EXPECT_EQ(b->GetLeft(), a->GetLeft());
                    EXPECT_EQ(b->GetColumnWidth(), a->GetColumnWidth());
                    EXPECT_EQ(b->GetLabelStride(), a->GetLabelStride());
                }
            }
            // The pictures: each pair alike, each with its text inked (not
            // two empty frames).
            std::vector<std::string> differ;
            const bool alike = CKivScreenshot::WaitFor([&] {
                differ.clear();
                for (const tag_Pair& p : pairs) {
                    std::vector<unsigned> a = Picture(m_shot, p.a), b = Picture(m_shot, p.b);
                    const unsigned back = p.b->GetColorBackground(0);
                    const long ink =
                        std::count_if(b.begin(), b.end(), [back](unsigned x) { return x != back; });
                    if (a.empty() || a != b || ink < 40) differ.push_back(p.name);
                }
                return differ.empty();
            });
            EXPECT_TRUE(alike) << "drawn otherwise: " << ::testing::PrintToString(differ);
            if (!alike || size == 32) {
                std::string file =
                    std::string("fontsize-") + kind.name + "-" + std::to_string(size);
                std::replace(file.begin(), file.end(), ' ', '-');
                m_shot.Save(file, 0, 0, 1900, std::min(1060, m_y + m_rowH + 20));
            }
            DeletePage();
        }
    }
}

// ---- Containers: a toolbar, a tab view and an address field -------------
// Their children are sized and placed by the container, so a size given to
// the container after its children must reach them, and a child sized on
// its own must get the room its text needs.

namespace {

class KivContainerFontSizeTest : public KivTierPageTest {
protected:
    KivContainerFontSizeTest() : KivTierPageTest("container font size") {}
    static std::vector<unsigned> Picture(CKivScreenshot& shot, IKivItem* c) {
        tag_KivRect v;
        c->GetViewRect(v);
        return shot.Area(v.x, v.y, v.w, v.h);
    }
    // A button's caption whole: ink in more than nine tenths of the text's
    // width, with the button's own colour between the ink and both inner
    // edges (a cut caption runs into them). Empty when whole.
    std::string CaptionCut(IKivButton* b) {
        tag_KivRect v;
        int edge, text;
        {
            // A container sizes and places its children on the render thread.
            CKivRenderGuard guard(b);
            b->GetViewRect(v);
            edge = static_cast<int>(b->GetWidthBorder()) + 1;
            text = KivTextWidth(static_cast<int>(b->GetFontSize()), b->GetText());
        }
        std::vector<unsigned> px = m_shot.Area(v.x, v.y, v.w, v.h);
        if (px.empty()) return "not read";
        const unsigned back = px[static_cast<size_t>(v.h / 2 * v.w + edge)];
        int first = -1, last = -1;
        for (int x = edge; x < v.w - edge; ++x)
            for (int y = edge; y < v.h - edge; ++y)
                if (px[static_cast<size_t>(y * v.w + x)] != back) {
                    if (first < 0) first = x;
                    last = x;
                    break;
                }
        if (first < 0 || (last - first + 1) * 10 < text * 9 || first <= edge ||
            last >= v.w - edge - 1)
            return std::string(b->GetText()) + ": ink " + std::to_string(first) + ".." +
                   std::to_string(last) + " of " + std::to_string(v.w) + ", text " +
                   std::to_string(text);
        return "";
    }
    // Waits until every caption is whole; the cut ones otherwise.
    std::vector<std::string> CutCaptions(const std::vector<IKivButton*>& buttons) {
        std::vector<std::string> cut;
        CKivScreenshot::WaitFor([&] {
            cut.clear();
            for (IKivButton* b : buttons)
                if (std::string c = CaptionCut(b); !c.empty()) cut.push_back(c);
            return cut.empty();
        });
        return cut;
    }
};

struct tag_Rects {
    std::vector<int> sizes, xs, ws;
    bool operator==(const tag_Rects&) const = default;
};

// Read under the render lock: the tab view and the address field size and
// place their children on the render thread.
template <class C>
tag_Rects Rects(const std::vector<C*>& items) {
    tag_Rects r;
    if (items.empty()) return r;
    CKivRenderGuard guard(items[0]);
    for (C* c : items) {
        tag_KivRect w;
        c->GetWindowRect(w);
        r.sizes.push_back(static_cast<int>(c->GetFontSize()));
        r.xs.push_back(w.x);
        r.ws.push_back(w.w);
    }
    return r;
}

std::ostream& operator<<(std::ostream& os, const tag_Rects& r) {
    return os << "sizes " << ::testing::PrintToString(r.sizes) << " x "
              << ::testing::PrintToString(r.xs) << " widths " << ::testing::PrintToString(r.ws);
}

}  // namespace

// A toolbar given 32 after its entries lays them out as one given 32 before
// them: sizes, places and pictures; entries sized one by one are measured
// again at their sizes, their captions whole.
TEST_P(KivContainerFontSizeTest, ToolbarEntriesFollowTheBarsSize) {
    const unsigned size = 32;
    enum Way { AFTER, FIRST, BY_HAND };
    std::vector<IKivToolbar*> bars;
    std::vector<std::vector<IKivButton*>> entries;
    for (Way way : {AFTER, FIRST, BY_HAND}) {
        auto* bar = new IKivToolbar;
        tag_KivRect r{INSET, INSET + 70 * static_cast<int>(bars.size()), 1160, 60};
        ASSERT_EQ(0, bar->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER,
                                 KIVTOOLBAR_FLAG_ACTIVE, &r));
        m_controls.push_back(bar);
        if (way == FIRST) bar->SetFontSize(size, true);
        auto* record = new IKivButtonEx("Recording schedule", 1);
        auto* play = new IKivButtonEx("Playback", 2);
        auto* live = new IKivButtonEx("Live", 21);
        auto* help = new IKivButton("Help", 3);
        ASSERT_NE(nullptr, bar->InsertItem(record, 0, 6, KIVSTYLE_BORDER, 0, true));
        void* parent = bar->InsertItem(play, 0, 6, KIVSTYLE_BORDER, 0, true);
        ASSERT_NE(nullptr, bar->InsertSubItem(parent, live, 0, 4, KIVSTYLE_BORDER, 0, true));
        ASSERT_NE(nullptr, bar->InsertItem(help, 0, 24, KIVSTYLE_BORDER, 0, true));
        bar->SetActiveButton(play);  // its sub-entry shown
        std::vector<IKivButton*> items{record, play, live, help};
        if (way == AFTER) bar->SetFontSize(size, true);
        if (way == BY_HAND)
            for (IKivButton* b : items) b->SetFontSize(size, true);
        bar->Refresh();
        bars.push_back(bar);
        entries.push_back(items);
    }
    EXPECT_EQ(size, bars[AFTER]->GetFontSize());
    EXPECT_EQ(Rects(entries[FIRST]), Rects(entries[AFTER])) << "sized after its entries";
    // Sized one by one, the top-level entries are as the bar's (the
    // sub-entry is at 32 itself, not nine tenths).
    for (size_t i : {0, 1, 3}) {
        SCOPED_TRACE(entries[BY_HAND][i]->GetText());
        EXPECT_EQ(Rects(std::vector{entries[FIRST][i]}), Rects(std::vector{entries[BY_HAND][i]}));
    }
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        return Picture(m_shot, bars[AFTER]) == Picture(m_shot, bars[FIRST]);
    })) << "the bar sized after its entries is drawn otherwise";
    for (Way way : {AFTER, BY_HAND})
        EXPECT_EQ(std::vector<std::string>{}, CutCaptions(entries[way])) << "cut captions";
    m_shot.Save("fontsize-toolbar-" + Tier(), 0, 0, 1240, INSET + 220);
}

// A tab view given a size after Create draws its tabs at that size, as wide
// as their captions at it plus the tab height, side by side as Create
// places them (a tab view of a tier of that size); tabs sized one by one
// are measured again; equal tabs keep their widths; a tab sized after the
// view keeps its own size when the view's changes again.
TEST_P(KivContainerFontSizeTest, TabsFollowTheTabViewsSize) {
    // Well above the tier's size (the row grows a little).
    const unsigned size = GetParam() ? 22 : 28;
    enum Way { AFTER, BY_HAND, EQUAL };
    const char* names[] = {"Recording schedule", "Playback", "Help"};
    std::vector<IKivTab*> tabs;
    std::vector<std::vector<IKivButton*>> buttons;
    for (Way way : {AFTER, BY_HAND, EQUAL}) {
        auto* tab = new IKivTab;
        for (const char* name : names) {
            auto* v = new IKivView(name);
            ASSERT_EQ(0, tab->InsertView(v));
            v->Release();
        }
        tag_KivRect r{INSET, INSET + 160 * static_cast<int>(tabs.size()), way == EQUAL ? 900 : 1160,
                      150};
        ASSERT_EQ(
            0, tab->Create(m_pPage, KIVSTYLE_VISIBLE | (way == EQUAL ? KIVTAB_STYLE_EQUAL : 0), 0,
                           &r));
        m_controls.push_back(tab);
        tabs.push_back(tab);
        buttons.emplace_back();
        for (unsigned i = 0; i < 3; ++i) buttons.back().push_back(tab->GetTabButton(i));
    }
    const tag_Rects equalBefore = Rects(buttons[EQUAL]);
    tabs[AFTER]->SetFontSize(size, true);
    tabs[EQUAL]->SetFontSize(size, true);
    for (IKivButton* b : buttons[BY_HAND]) b->SetFontSize(size, true);

    // Create's layout at that size: each tab its caption's width plus the
    // tab height, neighbours sharing one border.
    tag_Rects expected;
    const int border = static_cast<int>(tabs[AFTER]->GetWidthBorder());
    for (int i = 0, x = 0; i < 3; ++i) {
        const int w = KivTextWidth(static_cast<int>(size), names[i]) + m_nHeight;
        expected.sizes.push_back(static_cast<int>(size));
        expected.xs.push_back(x);
        expected.ws.push_back(w);
        x += w - border;
    }
    tag_Rects equal = equalBefore;
    equal.sizes.assign(3, static_cast<int>(size));
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        return Rects(buttons[AFTER]) == expected && Rects(buttons[BY_HAND]) == expected &&
               Rects(buttons[EQUAL]) == equal;
    })) << "sized after Create: "
        << Rects(buttons[AFTER]) << "; tabs sized one by one: " << Rects(buttons[BY_HAND])
        << "; equal tabs: " << Rects(buttons[EQUAL]) << "; expected " << expected << " and "
        << equal;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        return Picture(m_shot, tabs[AFTER]) == Picture(m_shot, tabs[BY_HAND]);
    })) << "the tab view sized after Create and its tabs sized one by one are drawn otherwise";
    for (Way way : {AFTER, BY_HAND, EQUAL})
        EXPECT_EQ(std::vector<std::string>{}, CutCaptions(buttons[way])) << "cut captions";
    m_shot.Save("fontsize-tab-" + Tier(), 0, 0, 1240, INSET + 480);

    // A tab's own size outlives a later size of the view.
    buttons[AFTER][1]->SetFontSize(size - 6, true);
    tabs[AFTER]->SetFontSize(m_nTier, true);
    const std::vector<int> sizes{static_cast<int>(m_nTier), static_cast<int>(size - 6),
                                 static_cast<int>(m_nTier)};
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Rects(buttons[AFTER]).sizes == sizes; }))
        << Rects(buttons[AFTER]);
    EXPECT_EQ(std::vector<std::string>{}, CutCaptions(buttons[AFTER])) << "cut captions";
}

// Tab views of three captions in Latin, Hebrew and Arabic given 32, 48 and
// 72 after Create: the tab row grows as tall as the captions need, each
// caption inked whole (as tall as the font draws it, clear of the row's
// edges), and the pages start below the taller row; at the tier's size the
// row keeps the tier's height.
TEST_P(KivContainerFontSizeTest, TabRowGrowsWithItsCaptions) {
    const char* const captions[][3] = {
        {"Recording schedule", "Playback", "Alarm"},
        {"\u05dc\u05d5\u05d7 \u05d4\u05e7\u05dc\u05d8\u05d5\u05ea",
         "\u05e0\u05d9\u05d2\u05d5\u05df", "\u05d4\u05ea\u05e8\u05d0\u05d4"},
        {"\u062c\u062f\u0648\u0644 \u0627\u0644\u062a\u0633\u062c\u064a\u0644",
         "\u0627\u0644\u062a\u0634\u063a\u064a\u0644",
         "\u0627\u0644\u0625\u0646\u0630\u0627\u0631"},
    };
    constexpr unsigned PAGE_COLOUR = 0xFF205030;
    for (unsigned size : {m_nTier, 32u, 48u, 72u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        DeletePage();
        NewPage();
        std::vector<IKivTab*> tabs;
        for (const auto& names : captions) {
            auto* tab = new IKivTab;
            for (const char* name : names) {
                auto* v = new IKivView(name);
                v->SetColorBackground(ZANCONTROL_STATE_NORMAL, PAGE_COLOUR, false);
                ASSERT_EQ(0, tab->InsertView(v));
                v->Release();
            }
            tag_KivRect r{INSET, INSET + 205 * static_cast<int>(tabs.size()), 1160, 200};
            ASSERT_EQ(0, tab->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &r));
            m_controls.push_back(tab);
            tabs.push_back(tab);
            tab->SetFontSize(size, true);
        }
        tag_KivRect clip;
        m_pPage->GetClipRect(clip);
        const int border = static_cast<int>(tabs[0]->GetWidthBorder());
        // What is wrong with one tab view; empty when nothing is.
        auto wrong = [&](IKivTab* tab, const char* const* names) {
            std::string out;
            tag_KivRect page, v, pageView;
            std::vector<tag_KivRect> views(3), buttons(3);
            {
                CKivRenderGuard guard(tab);
                tab->GetTabViewRect(page);
                tab->GetViewRect(v);
                for (unsigned i = 0; i < 3; ++i) {
                    tab->GetTabButton(i)->GetViewRect(views[i]);
                    tab->GetTabButton(i)->GetWindowRect(buttons[i]);
                }
                tab->GetView(0)->GetWindowRect(pageView);
            }
            const int row = page.y + border;
            if (size == m_nTier && row != m_nHeight)
                out += "row " + std::to_string(row) + " at the tier's size; ";
            if (pageView.y != row)
                out += "page at " + std::to_string(pageView.y) + " under a row of " +
                       std::to_string(row) + "; ";
            // The page's colour starts right under the row.
            if (m_shot.Pixel(v.x + v.w / 2, v.y + row) != PAGE_COLOUR ||
                m_shot.Pixel(v.x + v.w - 4, v.y + row - border - 1) == PAGE_COLOUR)
                out += "page area drawn elsewhere than under the row; ";
            for (unsigned i = 0; i < 3; ++i) {
                const tag_KivTextInk ink = KivTextInk(names[i], static_cast<int>(size));
                const tag_KivRect& b = views[i];
                if (buttons[i].h != row)
                    out += std::string(names[i]) + ": tab " + std::to_string(buttons[i].h) +
                           " tall in a row of " + std::to_string(row) + "; ";
                if (row - 2 * border < ink.lineHeight)
                    out += std::string(names[i]) + ": line " + std::to_string(ink.lineHeight) +
                           " in a row of " + std::to_string(row) + "; ";
                // Past the view's right edge (the application's layout).
                if (b.x + b.w > std::min(clip.x + clip.w, v.x + v.w)) continue;
                // Inside the borders, clear of them, as tall as the font inks it.
                const int inner = b.h - 2 * border;
                const std::vector<unsigned> px = m_shot.Area(b.x, b.y + border, b.w, inner);
                if (px.empty()) return out + "not read";
                const unsigned back = px[static_cast<size_t>(inner / 2 * b.w + border)];
                int first = -1, last = -1;
                KivInkRows(px, b.w, border, b.w - border, back, first, last);
                if (first <= 0 || last >= inner - 1 || last - first + 1 < ink.Height())
                    out += std::string(names[i]) + ": ink rows " + std::to_string(first) + ".." +
                           std::to_string(last) + " inside a tab " + std::to_string(b.h) +
                           " tall, the text inks " + std::to_string(ink.Height()) + " rows; ";
            }
            return out;
        };
        std::vector<std::string> found;
        const bool whole = CKivScreenshot::WaitFor([&] {
            found.clear();
            for (size_t t = 0; t < tabs.size(); ++t)
                if (std::string w = wrong(tabs[t], captions[t]); !w.empty()) found.push_back(w);
            return found.empty();
        });
        EXPECT_TRUE(whole) << ::testing::PrintToString(found);
        if (!whole || size == 72)
            m_shot.Save("fontsize-tabrow-" + std::to_string(size) + "-" + Tier(), 0, 0, 1240, 680);
    }
}

// An address field given 32 or 72 after its address draws its parts as one
// given the size first, each part as wide as "255" needs and within the
// field; the class's default width serves the tier's size, a width cap
// the application set holds, and a part sized on its own keeps its size and
// gets its room.
TEST_P(KivContainerFontSizeTest, AddressPartsFollowTheFieldsSize) {
    auto make = [&](int row, int cap = 0) {
        auto* ip = new IKivIPAdress("ip");
        if (cap) ip->SetNumberMaxWidth(cap);
        tag_KivRect r{INSET, INSET + 105 * row, 760, 100};
        EXPECT_EQ(0, ip->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        m_controls.push_back(ip);
        return ip;
    };
    auto parts = [](IKivIPAdress* ip) {
        std::vector<IKivNumber*> p;
        for (unsigned i = 0; i < 4; ++i) p.push_back(ip->GetNumber(i));
        return p;
    };
    // The numbers that do not fit their parts' text areas, or parts that
    // leave the field.
    auto cut = [&](IKivIPAdress* ip) {
        std::vector<std::string> out;
        CKivRenderGuard guard(ip);
        tag_KivRect c;
        ip->GetClientRect(c);
        for (IKivNumber* n : parts(ip)) {
            tag_KivRect t, w;
            n->GetTextRect(t);
            n->GetWindowRect(w);
            const int text = n->GetTextWidth(0, n->GetLength());
            if (text > t.w || w.x + w.w > c.x + c.w)
                out.push_back(std::to_string(n->GetValue()) + ": " + std::to_string(text) + " in " +
                              std::to_string(t.w));
        }
        return out;
    };
    const char* address = "192.168.100.254";
    for (unsigned size : {32u, 72u}) {
        SCOPED_TRACE("size " + std::to_string(size));
        DeletePage();
        NewPage();
        IKivIPAdress* after = make(0);
        IKivIPAdress* first = make(1);
        IKivIPAdress* capped = make(2, 50);
        IKivIPAdress* own = make(3);
        IKivIPAdress* tier = make(4);
        ASSERT_TRUE(after->SetIPAddress(address));
        after->SetFontSize(size, true);
        first->SetFontSize(size, true);
        ASSERT_TRUE(first->SetIPAddress(address));
        capped->SetIPAddress(address);
        capped->SetFontSize(size, true);
        own->SetIPAddress(address);
        own->GetNumber(2)->SetFontSize(size, true);
        tier->SetIPAddress(address);

        const std::vector<int> all(4, static_cast<int>(size));
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            return Rects(parts(after)) == Rects(parts(first)) && Rects(parts(after)).sizes == all;
        })) << "sized after its address: "
            << Rects(parts(after)) << "; sized first: " << Rects(parts(first));
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            return Picture(m_shot, after) == Picture(m_shot, first);
        })) << "the field sized after its address is drawn otherwise";
        // A dot in every gap between the parts as they are now.
        auto dots = [&](IKivIPAdress* ip) {
            tag_KivRect v, gaps[3];
            {
                CKivRenderGuard guard(ip);
                ip->GetViewRect(v);
                for (unsigned i = 0; i < 3; ++i) {
                    const tag_KivRect &a = ip->GetNumberRect(i), &b = ip->GetNumberRect(i + 1);
                    gaps[i] = {a.x + a.w, a.y, b.x - a.x - a.w, a.h};
                }
            }
            std::vector<int> ink;
            for (const tag_KivRect& g : gaps) {
                int n = 0;
                for (unsigned px : m_shot.Area(v.x + g.x, v.y + g.y, g.w, g.h))
                    n += px != ip->GetColorBackground(0);
                ink.push_back(n);
            }
            return ink;
        };
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            std::vector<int> ink = dots(after);
            return std::count_if(ink.begin(), ink.end(), [](int n) { return n >= 4; }) == 3;
        })) << "dots inked in the gaps: "
            << ::testing::PrintToString(dots(after));
        EXPECT_EQ(std::vector<std::string>{}, cut(after)) << "cut numbers";
        EXPECT_EQ(std::vector<std::string>{}, cut(first)) << "cut numbers";
        // The application's cap holds, the numbers cut or not.
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Rects(parts(capped)).sizes == all; }));
        EXPECT_EQ(std::vector<int>(4, 50), Rects(parts(capped)).ws);
        // A part sized on its own gets its room; a later size of the field
        // leaves it at its own.
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return cut(own).empty(); }))
            << ::testing::PrintToString(cut(own));
        own->SetFontSize(40, true);
        const std::vector<int> sizes{40, 40, static_cast<int>(size), 40};
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            return Rects(parts(own)).sizes == sizes && cut(own).empty();
        })) << Rects(parts(own))
            << " " << ::testing::PrintToString(cut(own));
        // At the tier's size the class's default width holds.
        EXPECT_EQ(std::vector<int>(4, 70), Rects(parts(tier)).ws);
        EXPECT_EQ(std::vector<std::string>{}, cut(tier));
        m_shot.Save("fontsize-ip-" + std::to_string(size) + "-" + Tier(), 0, 0, 1240, 620);
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, KivContainerFontSizeTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tier0" : "Tier1"; });
