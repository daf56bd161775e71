// The toolbar on a real screen: layouts by alignment and direction, widths
// from the text, active mode driven by injected clicks, and the bar's
// handlers and tips.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivbuttonex.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivprogressctrl.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "kivtoolbar.h"
#include "kivview.h"
#include "sdlfont.h"

namespace {

// Every test button gets this background in every state, so the layout test can find the buttons
// on the display by this value alone.
constexpr unsigned BUTTON = 0xFF00A000;

// The bar's parent: writes down the bar's events and the tips it is asked
// to show.
class Host : public IKivView {
public:
    // The parent view the bars are created in; it records what they tell their parent instead of
    // acting on it.
    Host() : IKivView("host") {}
    // A null text is recorded as "(none)", so a test can tell a tip being withdrawn from one never
    // asked for.
    void OnShowTip(const char* pText, IKivItem* pItem) override {
        m_tip = pText ? pText : "(none)";
        m_pTipItem = pItem;
    }
    // Each handler records its event's name with the entry's id, so one test can compare a whole
    // sequence of events as a single string.
    int Clicked(IKivControl* c, void* id) { return Note("clicked", c, id); }
    int ToActivate(IKivControl* c, void* id) { return Note("to-activate", c, id); }
    int Activated(IKivControl* c, void* id) { return Note("activated", c, id); }
    int ToInactivate(IKivControl* c, void* id) { return Note("to-inactivate", c, id); }
    int Inactivated(IKivControl* c, void* id) { return Note("inactivated", c, id); }
    // The bar calls these member functions on its parent; they must be wired again for each new
    // bar, which MakeBar does.
    void Wire(IKivToolbar* bar) {
        bar->SetButtonClicked(static_cast<KivEventHandler>(&Host::Clicked));
        bar->SetButtonToActivate(static_cast<KivEventHandler>(&Host::ToActivate));
        bar->SetButtonActivated(static_cast<KivEventHandler>(&Host::Activated));
        bar->SetButtonToInactivate(static_cast<KivEventHandler>(&Host::ToInactivate));
        bar->SetButtonInactivated(static_cast<KivEventHandler>(&Host::Inactivated));
    }
    std::string m_events, m_tip;
    IKivItem* m_pTipItem = nullptr;
    // Set by MakeBar to the current bar so Note can flag any event whose control is not that bar.
    IKivControl* m_pBar = nullptr;

private:
    // Appends "name:id" separated by spaces, e.g. "to-activate:1 activated:1"; the void* id is
    // printed as an integer because tests pass small ints as ids.
    int Note(const char* what, IKivControl* c, void* id) {
        if (!m_events.empty()) m_events += ' ';
        m_events += what + std::string(":") + std::to_string(reinterpret_cast<intptr_t>(id));
        if (c != m_pBar) m_events += "(not from the bar)";
        return 0;
    }
};

class KivToolbarTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        // When no display started, the members stay null and TearDown skips them.
        if (!Started()) return;
        m_pPage = new IKivPage("toolbars");
        tag_KivRect pr{0, 0, 800, 600};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pHost = new Host;
        tag_KivRect hr{40, 40, 700, 500};
        ASSERT_EQ(0, m_pHost->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &hr));
    }
    void TearDown() override {
        // Deletes the bar, then the host, then the page, each child before its parent; null
        // entries are skipped because a test may make no bar.
        for (IKivControl* c :
             {static_cast<IKivControl*>(m_pBar), static_cast<IKivControl*>(m_pHost),
              static_cast<IKivControl*>(m_pPage)})
            if (c) {
                c->Delete();
                c->Release();
            }
        KivDisplayTest::TearDown();
    }
    // A bar without a border at (0, 0) of the host.
    IKivToolbar* MakeBar(unsigned style, unsigned flags, int w, int h) {
        // A test may call MakeBar several times, so any earlier bar is deleted and released first.
        if (m_pBar) {
            m_pBar->Delete();
            m_pBar->Release();
        }
        m_pBar = new IKivToolbar;
        tag_KivRect r{0, 0, w, h};
        EXPECT_EQ(0, m_pBar->Create(m_pHost, style | KIVSTYLE_VISIBLE, flags, &r));
        // The host's record and handlers must follow the new bar, or every event would be flagged
        // as not from the bar.
        m_pHost->m_pBar = m_pBar;
        m_pHost->Wire(m_pBar);
        return m_pBar;
    }
    template <class T>
    T* Button(const char* name, int id) {
        auto* b = new T(name, id);
        // The same colour in all ZANCONTROL_STATE_ALL states keeps a pressed or active button from
        // changing colour on screen.
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) b->SetColorBackground(s, BUTTON, false);
        return b;
    }
    // The window rectangle is what the layout expectations below compare against, starting from
    // the bar's own (0, 0).
    static tag_KivRect Rect(IKivControl* c) {
        tag_KivRect r;
        c->GetWindowRect(r);
        return r;
    }
    // Uses the view rectangle, the coordinates KivInjectClick takes, and pumps events so the click
    // is handled before the test checks anything.
    void Click(IKivControl* c) {
        tag_KivRect v;
        c->GetViewRect(v);
        KivInjectClick(v.x + v.w / 2, v.y + v.h / 2);
        KivPumpEvents();
    }
    // No two shown entries share a pixel.
    static bool Apart(const std::vector<IKivControl*>& controls) {
        // Only the horizontal extents are compared, so this suits entries laid out in a row;
        // hidden entries are skipped.
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                if (!controls[i]->IsVisible() || !controls[j]->IsVisible()) continue;
                tag_KivRect a = Rect(controls[i]), b = Rect(controls[j]);
                if (a.x < b.x + b.w && b.x < a.x + a.w) return false;
            }
        return true;
    }

    IKivPage* m_pPage = nullptr;
    Host* m_pHost = nullptr;
    IKivToolbar* m_pBar = nullptr;
};

}  // namespace

// Widths 60, 80 and 60 with a gap of 4 before each, on a 400-pixel bar:
// the row's length is 212, placed at the start, the centre or the end; a
// column stacks the same way, each entry as wide as the bar.
TEST_F(KivToolbarTest, LayoutByAlignmentAndDirection) {
    struct Case {
        const char* name;
        unsigned style, align;
        int starts[3];
    } cases[] = {
        {"row, start", 0, KIVTOOLBAR_ALIGN_START, {4, 68, 152}},
        {"row, centre", 0, KIVTOOLBAR_ALIGN_CENTRE, {98, 162, 246}},
        {"row, end", 0, KIVTOOLBAR_ALIGN_END, {192, 256, 340}},
        {"column, start", KIVTOOLBAR_STYLE_VERTICAL, KIVTOOLBAR_ALIGN_START, {4, 68, 152}},
        {"column, centre", KIVTOOLBAR_STYLE_VERTICAL, KIVTOOLBAR_ALIGN_CENTRE, {98, 162, 246}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any non-zero style in the cases means the vertical style, so the bar is made 50 by 400
        // instead of 400 by 30.
        const bool column = c.style != 0;
        IKivToolbar* bar = MakeBar(c.style, 0, column ? 50 : 400, column ? 400 : 30);
        std::vector<IKivButton*> buttons;
        const unsigned widths[] = {60, 80, 60};
        for (int i = 0; i < 3; ++i) {
            buttons.push_back(Button<IKivButton>("B", i));
            ASSERT_NE(nullptr, bar->InsertItem(buttons.back(), widths[i], 4, 0, 0, true));
        }
        EXPECT_EQ(c.align, bar->SetAlignItem(c.align));
        bar->Refresh();
        for (int i = 0; i < 3; ++i) {
            tag_KivRect r = Rect(buttons[static_cast<size_t>(i)]);
            // Along a column the entry's width becomes its height and it spans the bar's full
            // width of 50.
            const tag_KivRect want = column ? tag_KivRect{0, c.starts[i], 50, int(widths[i])}
                                            : tag_KivRect{c.starts[i], 0, int(widths[i]), 30};
            EXPECT_EQ(want.x, r.x) << i;
            EXPECT_EQ(want.y, r.y) << i;
            EXPECT_EQ(want.w, r.w) << i;
            EXPECT_EQ(want.h, r.h) << i;
        }
        // Centre is worked out as (400 - 212) / 2 = 94, so the entries start at 94 + 4 = 98, then
        // 98 + 60 + 4 = 162, then 162 + 80 + 4 = 246.
        if (c.align == KIVTOOLBAR_ALIGN_CENTRE && !column) {
            // On the display: where the button-coloured runs begin.
            tag_KivRect v;
            bar->GetViewRect(v);
            std::vector<int> starts;
            EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
                // Scans one pixel row 3 pixels into the bar and records each x where a
                // BUTTON-coloured run begins; WaitFor retries until the bar has been drawn.
                std::vector<unsigned> row = m_shot.Area(v.x, v.y + 3, v.w, 1);
                starts.clear();
                for (int x = 0; x < v.w; ++x)
                    if (row[size_t(x)] == BUTTON && (x == 0 || row[size_t(x) - 1] != BUTTON))
                        starts.push_back(x);
                return starts == std::vector<int>{98, 162, 246};
            })) << starts.size();
        }
    }
}

// Width 0 is the text's width in the face the default font resolves to,
// at the bar's size, plus the tier's control height, for buttons and
// labels; any other control is refused and stays the caller's.
TEST_F(KivToolbarTest, WidthZeroFollowsTheText) {
    IKivToolbar* bar = MakeBar(0, 0, 600, 36);
    const int h = static_cast<int>(m_pPage->GetParam()->GetHeightCtrl());
    ISDLFont* font = nullptr;
    // The default font, named by nullptr, at the bar's font size, is the face the bar sizes its
    // text with; font calls go through KivFontWork.
    ASSERT_EQ(0, KivFontWork([&] {
                  return SDLFontAcquire(&font, nullptr, static_cast<int>(bar->GetFontSize()));
              }));
    struct Case {
        IKivControl* control;
        const char16_t* text;
    } cases[] = {
        {Button<IKivButton>("Wide caption", 1), u"Wide caption"},
        {Button<IKivButtonEx>("Toggle", 2), u"Toggle"},
        {new IKivStatic("Label text"), u"Label text"},
    };
    for (const Case& c : cases) {
        // Width 0 and gap 0 make the entry's width the text width plus the tier's control height
        // h, with nothing else added.
        ASSERT_NE(nullptr, bar->InsertItem(c.control, 0, 0, 0, 0, true));
        bar->Refresh();
        int tw = 0, th = 0;
        ASSERT_EQ(0, KivFontWork([&] { return font->SizeTextW(c.text, &tw, &th); }));
        EXPECT_EQ(tw + h, Rect(c.control).w);
    }
    KivFontWork([&] { font->Release(); });
    auto* other = new IKivProgressCtrl("p");
    // A control the bar cannot size is refused: InsertItem returns null and the control is closed,
    // but the test still holds it and releases it.
    EXPECT_EQ(nullptr, bar->InsertItem(other, 0, 0, 0, 0, true));
    EXPECT_TRUE(other->IsClosed());
    other->Release();
}

// Active mode with injected clicks: activating B while A is active
// switches A off, collapses A's sub-entries and shows B's; the bar's own
// handlers hear each switch with the bar as the control.
TEST_F(KivToolbarTest, ActiveModeKeepsOneButtonAndItsSubEntries) {
    IKivToolbar* bar = MakeBar(0, KIVTOOLBAR_FLAG_ACTIVE, 600, 36);
    auto* a = Button<IKivButtonEx>("A", 1);
    auto* b = Button<IKivButtonEx>("B", 2);
    auto* a1 = Button<IKivButtonEx>("a1", 11);
    auto* a2 = Button<IKivButtonEx>("a2", 12);
    auto* b1 = Button<IKivButtonEx>("b1", 21);
    void* ha = bar->InsertItem(a, 60, 4, 0, 0, true);
    void* hb = bar->InsertItem(b, 60, 4, 0, 0, true);
    ASSERT_NE(nullptr, bar->InsertSubItem(ha, a1, 50, 4, 0, 0, true));
    ASSERT_NE(nullptr, bar->InsertSubItem(ha, a2, 50, 4, 0, 0, true));
    ASSERT_NE(nullptr, bar->InsertSubItem(hb, b1, 50, 4, 0, 0, true));
    // Sub-entries use nine tenths of the bar's font size.
    EXPECT_EQ(bar->GetFontSize() * 9 / 10, a1->GetFontSize());
    bar->Refresh();
    // Before any click nothing is active (-1) and every sub-entry stays hidden.
    EXPECT_EQ(-1, bar->GetActiveButtonID());
    EXPECT_FALSE(a1->IsVisible()) << "collapsed";

    struct Step {
        IKivButtonEx* click;
        const char* events;
        int active, subOfA;
        std::vector<IKivControl*> shown;  // in order along the bar
    } steps[] = {
        {a, "to-activate:1 activated:1", 1, 11, {a, a1, a2, b}},
        {a2, "to-activate:12 activated:12", 1, 12, {a, a1, a2, b}},
        {b, "to-activate:2 activated:2", 2, 12, {a, b, b1}},
        {a, "to-activate:1 activated:1", 1, 12, {a, a1, a2, b}},
    };
    std::vector<IKivControl*> all = {a, a1, a2, b, b1};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.click->GetText());
        m_pHost->m_events.clear();
        Click(s.click);
        EXPECT_EQ(s.events, m_pHost->m_events);
        EXPECT_EQ(s.active, bar->GetActiveButtonID());
        EXPECT_EQ(s.subOfA, bar->GetSubActiveButtonID(a));
        EXPECT_EQ(s.active == 1, a->IsButtonActive());
        EXPECT_EQ(s.active == 2, b->IsButtonActive());
        EXPECT_EQ(s.subOfA == 12, a2->IsButtonActive()) << "a collapsed sub-entry keeps its state";
        EXPECT_FALSE(a1->IsButtonActive() && a2->IsButtonActive());
        // Shown entries are expected packed from x = 4, each one at the previous x plus its width
        // plus the gap of 4.
        int x = 4;
        for (IKivControl* c : all) {
            bool shown = std::find(s.shown.begin(), s.shown.end(), c) != s.shown.end();
            EXPECT_EQ(shown, c->IsVisible()) << static_cast<IKivButton*>(c)->GetText();
        }
        for (IKivControl* c : s.shown) {
            EXPECT_EQ(x, Rect(c).x) << static_cast<IKivButton*>(c)->GetText();
            x += Rect(c).w + 4;
        }
    }
    EXPECT_EQ(21, bar->GetSubActiveButtonID(b));
    // Sub-entries have no sub-entries of their own, so asking about one gives -1.
    EXPECT_EQ(-1, bar->GetSubActiveButtonID(a1)) << "a sub-entry has no sub-entries";
}

// Hiding an entry and laying out again closes its gap, also when the
// hidden entry, itself with collapsed sub-entries, stands next to an
// expanded one: shown entries never overlap.
TEST_F(KivToolbarTest, HiddenEntriesLeaveNoGapAndNoOverlap) {
    IKivToolbar* bar = MakeBar(0, 0, 600, 36);
    auto* a = Button<IKivButtonEx>("A", 1);
    auto* s1 = Button<IKivButton>("s1", 11);
    auto* s2 = Button<IKivButton>("s2", 12);
    auto* b = Button<IKivButtonEx>("B", 2);
    auto* b1 = Button<IKivButton>("b1", 21);
    auto* c = Button<IKivButton>("C", 3);
    // A is a toggle, so clicking it again switches it off; the bar has no active flag here.
    void* ha = bar->InsertItem(a, 60, 4, 0, KIVBUTTONEX_FLAG_TOGGLE, true);
    ASSERT_NE(nullptr, bar->InsertSubItem(ha, s1, 50, 4, 0, 0, true));
    ASSERT_NE(nullptr, bar->InsertSubItem(ha, s2, 50, 4, 0, 0, true));
    void* hb = bar->InsertItem(b, 60, 4, 0, 0, true);
    ASSERT_NE(nullptr, bar->InsertSubItem(hb, b1, 50, 4, 0, 0, true));
    bar->InsertItem(c, 60, 4, 0, 0, true);
    bar->Refresh();
    // With A's sub-entries collapsed: A at 4, B at 4 + 60 + 4 = 68, C at 68 + 60 + 4 = 132.
    EXPECT_EQ(132, Rect(c).x);

    bar->ShowItem(b, false);
    bar->Refresh();
    EXPECT_FALSE(b->IsVisible());
    EXPECT_EQ(68, Rect(c).x) << "C takes B's place";

    Click(a);  // expands A: its sub-entries come between A and C
    ASSERT_TRUE(a->IsButtonActive());
    EXPECT_TRUE(s1->IsVisible());
    // The sub-entries sit at 68 and 68 + 50 + 4 = 122, which pushes C to 122 + 50 + 4 = 176. B's
    // sub-entry b1 stays hidden with B.
    EXPECT_EQ(68, Rect(s1).x);
    EXPECT_EQ(122, Rect(s2).x);
    EXPECT_EQ(176, Rect(c).x);
    EXPECT_FALSE(b1->IsVisible());
    EXPECT_TRUE(Apart({a, s1, s2, b, b1, c}));
    EXPECT_EQ("to-activate:1 activated:1", m_pHost->m_events);

    m_pHost->m_events.clear();
    Click(a);  // switched off: collapsed again
    EXPECT_EQ("to-inactivate:1 inactivated:1", m_pHost->m_events);
    EXPECT_FALSE(s1->IsVisible());
    EXPECT_EQ(68, Rect(c).x);
}

// What the bar refuses, and the tips of its buttons going to its parent.
TEST_F(KivToolbarTest, RefusalsAndTips) {
    auto* early = Button<IKivButton>("early", 1);
    // A bar that was never created refuses every entry, and the button stays usable for the real
    // bar below.
    IKivToolbar unborn;
    EXPECT_EQ(nullptr, unborn.InsertItem(early, 60, 0, 0, 0, true)) << "bar not created";

    IKivToolbar* bar = MakeBar(0, KIVTOOLBAR_FLAG_ACTIVE, 600, 36);
    void* push = bar->InsertItem(early, 60, 4, 0, 0, true);
    ASSERT_NE(nullptr, push);
    EXPECT_EQ(nullptr, bar->InsertItem(early, 60, 4, 0, 0, true)) << "created already";
    auto* toggle = Button<IKivButtonEx>("t", 2);
    void* ht = bar->InsertItem(toggle, 60, 4, 0, 0, true);
    auto* sub = Button<IKivButtonEx>("s", 3);
    int stranger = 0;
    // Sub-entries are accepted only under a handle InsertItem returned for a toggle entry; after
    // both refusals sub is closed, yet the insert under the toggle still succeeds.
    EXPECT_EQ(nullptr, bar->InsertSubItem(push, sub, 50, 4, 0, 0, true)) << "under a push button";
    EXPECT_EQ(nullptr, bar->InsertSubItem(&stranger, sub, 50, 4, 0, 0, true)) << "not a handle";
    EXPECT_TRUE(sub->IsClosed());
    EXPECT_NE(nullptr, bar->InsertSubItem(ht, sub, 50, 4, 0, 0, true));
    // Even before any click, a toggle's first sub-entry is reported as its active one.
    EXPECT_EQ(3, bar->GetSubActiveButtonID(toggle)) << "the first toggle sub-entry";

    toggle->SetTip("the tip");
    bar->Refresh();
    // Selecting the button sends its tip and the button itself to the host; deselecting sends a
    // null text, recorded as "(none)".
    ASSERT_TRUE(toggle->Select(true));
    EXPECT_EQ("the tip", m_pHost->m_tip);
    EXPECT_EQ(toggle, m_pHost->m_pTipItem);
    toggle->Select(false);
    EXPECT_EQ("(none)", m_pHost->m_tip);

    // A push button in an active-mode bar reports only a click, carrying its id.
    Click(early);
    EXPECT_EQ("clicked:1", m_pHost->m_events);
}
