// The toggle button on a real screen: switches by injected presses and
// releases, vetoes, the active look and the open bottom edge read back from
// the display, and the tip it asks for.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivbuttonex.h"
#include "kivpage.h"
#include "kivtest.h"
#include "kivview.h"
#include "sdlscreen.h"
#include "zantest/stderrsink.h"

namespace {

// The button's parent: writes down the tips it is asked to show and which
// handler fired. The to-handlers answer with m_nVeto.
class Owner : public IKivView {
public:
    Owner() : IKivView("owner") {}
    // A null text is stored as "(none)", so the tip test can tell the hidden tip (Select(false))
    // and an active non-toggling button's missing tip apart from any real text.
    void OnShowTip(const char* pText, IKivItem*) override { m_tip = pText ? pText : "(none)"; }
    // The answer is m_nVeto: in the cases below, a non-zero answer from a to-handler leaves the
    // button in its old state and the matching after-handler never fires.
    int ToActivate(IKivControl*, void* id) { return Note("to-activate", id, m_nVeto); }
    // The after-handlers answer 1, and the expected states show that this answer does not undo a
    // switch that has already happened.
    int Activated(IKivControl*, void* id) { return Note("activated", id, 1); }
    int ToInactivate(IKivControl*, void* id) { return Note("to-inactivate", id, m_nVeto); }
    int Inactivated(IKivControl*, void* id) { return Note("inactivated", id, 1); }
    // One handler serves all three push-button events under a single name, so any one of them
    // firing would add "push-button handler" to m_events, and no case expects that.
    int Pushed(IKivControl*, void* id) { return Note("push-button handler", id, 0); }
    void Wire(IKivButtonEx* b) {
        b->SetOwner(this);
        b->SetButtonToActivate(static_cast<KivEventHandler>(&Owner::ToActivate));
        b->SetButtonActivated(static_cast<KivEventHandler>(&Owner::Activated));
        b->SetButtonToInactivate(static_cast<KivEventHandler>(&Owner::ToInactivate));
        b->SetButtonInactivated(static_cast<KivEventHandler>(&Owner::Inactivated));
        // Pointers to the base class's setters, applied to the toggle button through ->*, wire
        // down, up and clicked alike to Pushed.
        for (auto set :
             {&IKivButton::SetButtonDown, &IKivButton::SetButtonUp, &IKivButton::SetButtonClicked})
            (b->*set)(static_cast<KivEventHandler>(&Owner::Pushed));
    }
    // Set by each case before its clicks, and read by both to-handlers.
    int m_nVeto = 0;
    std::string m_events, m_tip;

private:
    // Entries are joined by single spaces as "what:id", with the id cast back from the void* it
    // arrived as; a button made with id 7 gives, for example, "to-activate:7 activated:7".
    int Note(const char* what, void* id, int result) {
        if (!m_events.empty()) m_events += ' ';
        m_events += what + std::string(":") + std::to_string(reinterpret_cast<intptr_t>(id));
        return result;
    }
};

// The page covers 600 x 400 from the origin, and the Owner view sits inside it at (40, 40, 500,
// 300); every button is a child of the Owner, so the tips it asks for reach OnShowTip.
class KivButtonExTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        m_pPage = new IKivPage("toggles");
        tag_KivRect pr{0, 0, 600, 400};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pOwner = new Owner;
        tag_KivRect vr{40, 40, 500, 300};
        ASSERT_EQ(0, m_pOwner->Create(m_pPage, KIVSTYLE_VISIBLE, 0, &vr));
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
    }
    void TearDown() override {
        // Buttons go first, then the Owner and then the page, children before their parents. Tests
        // that delete a button themselves pop it from m_buttons first, so it is deleted only once.
        for (IKivButtonEx* b : m_buttons) {
            b->Delete();
            b->Release();
        }
        if (m_pScreen) m_pScreen->Release();
        // The null check covers a SetUp that returned before creating the Owner or the page.
        for (IKivControl* c :
             {static_cast<IKivControl*>(m_pOwner), static_cast<IKivControl*>(m_pPage)})
            if (c) {
                c->Delete();
                c->Release();
            }
        KivDisplayTest::TearDown();
    }
    // A bordered button at (50, 50, 120, 40) of the owner.
    IKivButtonEx* Make(unsigned flags, int id = 7) {
        auto* b = new IKivButtonEx("Toggle", id);
        tag_KivRect r{50, 50, 120, 40};
        EXPECT_EQ(0, b->Create(m_pOwner, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, flags, &r));
        // Registered so that TearDown frees any button a test leaves behind after a failed
        // assertion.
        m_buttons.push_back(b);
        return b;
    }
    // A press on the button, released at `release`, run through the loop.
    void Click(IKivButtonEx* b, tag_KivPoint release) {
        // The press always lands at the button's centre; only the release point varies, which is
        // how the dragged-off click is made.
        tag_KivPoint press = Inside(b);
        KivInjectPress(press.x, press.y);
        KivInjectRelease(release.x, release.y);
        // The expectations are read straight after Click returns, so both injected events must
        // have been handled by this pump.
        KivPumpEvents();
    }
    // The centre of the view rect: for the 120 x 40 buttons made here it lies 60 px right of and
    // 20 px below the rect's corner.
    static tag_KivPoint Inside(IKivButtonEx* b) {
        tag_KivRect v;
        b->GetViewRect(v);
        return {v.x + v.w / 2, v.y + v.h / 2};
    }
    // Past the page's 600 x 400 on both axes, so a release here is off the button and off every
    // other widget.
    static constexpr tag_KivPoint OUTSIDE{700, 600};

    IKivPage* m_pPage = nullptr;
    Owner* m_pOwner = nullptr;
    ISDLScreen* m_pScreen = nullptr;
    std::vector<IKivButtonEx*> m_buttons;
};

}  // namespace

// Three clicks on each kind of button: a press dragged off, then two full
// clicks. Written from the rules: the switch happens on the release over
// the button, or on the press with 0x40000000; a to-handler that answers
// non-zero vetoes it; only 0x20000000 lets a click switch the button off;
// the push button's handlers never fire.
TEST_F(KivButtonExTest, SwitchesVetoesAndHandlerOrder) {
    struct After {
        const char* events;
        // The state expected after this one click, not after the whole case.
        bool active;  // after the click
    };
    struct Case {
        const char* name;
        unsigned flags;
        int veto;
        bool startActive;
        // The three clicks in order: a press released at OUTSIDE, then two full clicks at the
        // centre.
        After dragged, first, second;
    } cases[] = {
        {"plain", 0, 0, false, {"", false}, {"to-activate:7 activated:7", true}, {"", true}},
        {"plain, vetoed",
         0,
         1,
         false,
         {"", false},
         {"to-activate:7", false},
         {"to-activate:7", false}},
        {"toggling",
         KIVBUTTONEX_FLAG_TOGGLE,
         0,
         false,
         {"", false},
         {"to-activate:7 activated:7", true},
         {"to-inactivate:7 inactivated:7", false}},
        {"toggling, vetoed",
         KIVBUTTONEX_FLAG_TOGGLE,
         1,
         false,
         {"", false},
         {"to-activate:7", false},
         {"to-activate:7", false}},
        {"toggling, active, vetoed",
         KIVBUTTONEX_FLAG_TOGGLE,
         1,
         true,
         {"", true},
         {"to-inactivate:7", true},
         {"to-inactivate:7", true}},
        {"on the press",
         KIVBUTTONEX_FLAG_SWITCHONDOWN,
         0,
         false,
         {"to-activate:7 activated:7", true},
         {"", true},
         {"", true}},
        {"on the press, vetoed",
         KIVBUTTONEX_FLAG_SWITCHONDOWN,
         1,
         false,
         {"to-activate:7", false},
         {"to-activate:7", false},
         {"to-activate:7", false}},
        {"focusable",
         KIVFLAG_FOCUS,
         0,
         false,
         {"", false},
         {"to-activate:7 activated:7", true},
         {"", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own button, so no active state or veto carries over from an earlier
        // case.
        IKivButtonEx* b = Make(c.flags);
        m_pOwner->Wire(b);
        m_pOwner->m_nVeto = c.veto;
        m_pOwner->m_events.clear();
        // The comment's "silent" is checked on the next line: setting the starting state fires no
        // handler.
        b->ActivateButton(c.startActive, true);  // silent
        EXPECT_EQ("", m_pOwner->m_events);
        // "toggling, active, vetoed" starts active and shows that a veto holds the button on just
        // as it holds it off.
        const std::pair<tag_KivPoint, After> clicks[] = {
            {OUTSIDE, c.dragged}, {Inside(b), c.first}, {Inside(b), c.second}};
        int n = 0;
        for (const auto& [release, want] : clicks) {
            SCOPED_TRACE(++n);
            // Cleared before each click, so the expected string holds only that click's handlers.
            m_pOwner->m_events.clear();
            Click(b, release);
            EXPECT_EQ(want.events, m_pOwner->m_events);
            EXPECT_EQ(want.active, b->IsButtonActive());
            // The press must not leave the pointer captured, even when the release happened off
            // the button.
            EXPECT_EQ(nullptr, m_pScreen->GetFocus()) << "no capture is left behind";
        }
        // Removed from m_buttons before the delete here, or TearDown would delete it a second
        // time.
        m_buttons.pop_back();
        b->Delete();
        b->Release();
    }
}

// The colours drawn: the normal tables while inactive; while active the
// active tables by state with 0x20000000, else their entry 0 whatever the
// state. With 0x10000000 an active button's bottom border rows, between
// the side borders, take its background colour.
TEST_F(KivButtonExTest, ActiveLookAndOpenBottomEdge) {
    constexpr unsigned BACK = 0xFF404040, BORDER = 0xFF0000FF, BACK_DISABLED = 0xFF505050;
    constexpr unsigned ACTIVE = 0xFF00A000, ACTIVE_BORDER = 0xFFA00000,
                       ACTIVE_DISABLED = 0xFF00A0A0;
    constexpr int B = 3;  // border width
    struct Case {
        const char* name;
        unsigned flags;
        bool active, enabled;
        // back is read at the centre; bottom is the colour expected on the B bottom rows between
        // the side borders.
        unsigned back, bottom;  // inside, and on the bottom rows between the sides
    } cases[] = {
        {"inactive", KIVBUTTONEX_FLAG_OPENBOTTOM, false, true, BACK, BORDER},
        {"active, open bottom", KIVBUTTONEX_FLAG_OPENBOTTOM, true, true, ACTIVE, ACTIVE},
        {"active, closed bottom", 0, true, true, ACTIVE, ACTIVE_BORDER},
        {"active, disabled: entry 0", KIVBUTTONEX_FLAG_OPENBOTTOM, true, false, ACTIVE, ACTIVE},
        {"toggling, active, disabled: entry 2",
         KIVBUTTONEX_FLAG_OPENBOTTOM | KIVBUTTONEX_FLAG_TOGGLE, true, false, ACTIVE_DISABLED,
         ACTIVE_DISABLED},
        {"inactive, disabled", 0, false, false, BACK_DISABLED, BORDER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IKivButtonEx* b = Make(c.flags);
        // Without a caption the centre pixel is plain background rather than text ink.
        b->SetText(nullptr, false);
        b->SetWidthBorder(B, false);
        // One look for every state but the disabled one, so the pointer
        // changes nothing.
        for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
            // Only the disabled state gets its own colours, so hover or press cannot change what
            // is read.
            bool off = s == ZANCONTROL_STATE_DISABLED;
            b->SetColorBackground(s, off ? BACK_DISABLED : BACK, false);
            b->SetColorBorder(s, BORDER, false);
            b->SetColorBackgroundActive(s, off ? ACTIVE_DISABLED : ACTIVE, false);
            b->SetColorBorderActive(s, ACTIVE_BORDER, false);
        }
        b->ActivateButton(c.active, false);
        b->Enable(c.enabled, false);
        b->KivDraw();
        tag_KivRect v;
        b->GetViewRect(v);
        // Drawing is not awaited, so WaitPixel polls until the centre shows the expected colour,
        // and prints the last pixel in hex on failure.
        EXPECT_TRUE(m_shot.WaitPixel(v.x + v.w / 2, v.y + v.h / 2, c.back))
            << std::hex << m_shot.Pixel(v.x + v.w / 2, v.y + v.h / 2);
        // B rows by v.w columns. With B = 3 and v.w = 120, columns 0-2 and 117-119 are side
        // border, in ACTIVE_BORDER when active and in BORDER otherwise, while columns 3-116 take
        // c.bottom.
        std::vector<unsigned> want;
        for (int y = 0; y < B; ++y)
            for (int x = 0; x < v.w; ++x) {
                bool side = x < B || x >= v.w - B;
                want.push_back(side ? (c.active ? ACTIVE_BORDER : BORDER) : c.bottom);
            }
        std::vector<unsigned> rows;
        // Polled like the centre pixel, because the rows match only once the new look has been
        // presented.
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
            rows = m_shot.Area(v.x, v.y + v.h - B, v.w, B);
            return rows == want;
        })) << std::hex
            << "bottom row, left of the middle: " << rows[static_cast<size_t>(v.w / 2)];
        m_buttons.pop_back();
        b->Delete();
        b->Release();
    }
}

// The tip asked for when the pointer comes over the button.
TEST_F(KivButtonExTest, TipByToggleFlagAndActiveState) {
    // Only a toggling button uses the active tip; an active non-toggling button asks for none, and
    // an inactive one of either kind asks for the plain tip.
    struct Case {
        unsigned flags;
        bool active;
        const char* tip;
    } cases[] = {
        {KIVBUTTONEX_FLAG_TOGGLE, true, "active tip"},
        {KIVBUTTONEX_FLAG_TOGGLE, false, "tip"},
        {0, true, "(none)"},
        {0, false, "tip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.flags) + (c.active ? " active" : " inactive"));
        IKivButtonEx* b = Make(c.flags);
        b->SetTip("tip");
        b->SetTipActive("active tip");
        // Passing the button its own stored text must leave the text as it was.
        b->SetTipActive(b->GetTipActive());  // its own text: unchanged
        EXPECT_STREQ("active tip", b->GetTipActive());
        b->ActivateButton(c.active, false);
        // Select(true) stands in for the pointer coming over the button, and Select(false) for it
        // leaving; leaving sends a null tip, which Owner records as "(none)".
        ASSERT_TRUE(b->Select(true));
        EXPECT_EQ(c.tip, m_pOwner->m_tip);
        ASSERT_TRUE(b->Select(false));
        EXPECT_EQ("(none)", m_pOwner->m_tip);
        m_buttons.pop_back();
        b->Delete();
        b->Release();
    }
}

// Type 17, the active tables start from the class defaults, and a state
// beyond the tables is refused and traced by every active accessor.
TEST(KivButtonExTables, DefaultsAndStateIndex) {
    // This test needs no display, because the button is never created on a page.
    IKivButtonEx b("b", 1);
    EXPECT_EQ(17u, b.GetType());
    EXPECT_FALSE(b.IsButtonActive());
    tag_Kiv_IMAGE icon{1, 1, 0, nullptr};
    struct Case {
        const char* func;
        std::function<void()> call;
    } cases[] = {
        {"IKivButtonEx::SetColorBackgroundActive",
         [&] { b.SetColorBackgroundActive(4, 1, false); }},
        {"IKivButtonEx::SetColorBorderActive", [&] { b.SetColorBorderActive(4, 1, false); }},
        {"IKivButtonEx::SetColorTextActive", [&] { b.SetColorTextActive(4, 1, false); }},
        {"IKivButtonEx::GetColorBackgroundActive",
         [&] { EXPECT_EQ(0u, b.GetColorBackgroundActive(4)); }},
        {"IKivButtonEx::GetColorBorderActive", [&] { EXPECT_EQ(0u, b.GetColorBorderActive(4)); }},
        {"IKivButtonEx::GetColorTextActive", [&] { EXPECT_EQ(0u, b.GetColorTextActive(4)); }},
        {"IKivButtonEx::SetImageIconActive", [&] { b.SetImageIconActive(&icon, 4, false); }},
        {"IKivButtonEx::SetDefaultColorBackgroundActive",
         [] { IKivButtonEx::SetDefaultColorBackgroundActive(4, 1); }},
        {"IKivButtonEx::SetDefaultColorBorderActive",
         [] { IKivButtonEx::SetDefaultColorBorderActive(4, 1); }},
        {"IKivButtonEx::SetDefaultColorTextActive",
         [] { IKivButtonEx::SetDefaultColorTextActive(4, 1); }},
    };
    // Each call passes state 4, one past the last state; CStderrSink captures what the call writes
    // to stderr, which must contain both the failed condition and the function's name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.func);
        zantest::CStderrSink sink;
        c.call();
        std::string trace = sink.Text();
        EXPECT_NE(std::string::npos, trace.find("nState < ZANCONTROL_STATE_ALL")) << trace;
        EXPECT_NE(std::string::npos, trace.find(std::string("Func = ") + c.func)) << trace;
    }
    // The defaults of the active text colour for each state, read from a freshly constructed
    // button.
    const unsigned text[ZANCONTROL_STATE_ALL] = {0xFF1E1E1E, 0xFFC8C8C8, 0xFF8C8C8C, 0xFF1E1E1E};
    for (unsigned s = 0; s < ZANCONTROL_STATE_ALL; ++s) {
        EXPECT_EQ(text[s], b.GetColorTextActive(s));
        // Unlike the text colours, the active backgrounds start equal to the normal ones for every
        // state.
        EXPECT_EQ(b.GetColorBackground(s), b.GetColorBackgroundActive(s));
    }
    // A new class default reaches only buttons made afterwards: later gets it, while b keeps its
    // earlier value.
    IKivButtonEx::SetDefaultColorBackgroundActive(1, 0xFF010203);
    IKivButtonEx later("later", 2);
    EXPECT_EQ(0xFF010203u, later.GetColorBackgroundActive(1));
    EXPECT_EQ(0xFFFF8418u, b.GetColorBackgroundActive(1));
    // Restored so that buttons made in later tests start from the same defaults.
    IKivButtonEx::SetDefaultColorBackgroundActive(1, 0xFFFF8418);
}
