// The widget kit on a real screen: the widget tick against setters and
// handlers that stop it, the tick by hand, a present without repaint, and
// the tier-0 display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kivbutton.h"
#include "kivkit.h"
#include "kivpage.h"
#include "kivtest.h"

namespace {

using Clock = std::chrono::steady_clock;

class KitTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        if (!Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pPage = new IKivPage("kit");
        tag_KivRect pr{100, 100, 400, 200};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
    }
    void TearDown() override {
        IZanTimer::SetManualMode(false);
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    // A button at (50, 50, 120, 40) of the page; its centre on the screen.
    IKivButton* MakeButton(int& cx, int& cy) {
        auto* b = new IKivButton("one", 1);
        tag_KivRect r{50, 50, 120, 40};
        EXPECT_EQ(0, b->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &r));
        tag_KivRect v;
        b->GetViewRect(v);
        cx = v.x + v.w / 2;
        cy = v.y + v.h / 2;
        return b;
    }

    IKivPage* m_pPage = nullptr;
};

// Stops the tick from the button's clicked handler while the tick, every
// millisecond, sets the button's text: each stop returns at once, 100 times
// over, and no tick runs after its stop.
class CTickRace : public IKivControl {
public:
    CTickRace() : IKivControl("race", 2) {}
    int OnClicked(IKivControl*, void*) {
        auto start = Clock::now();
        m_tick.Stop();
        auto took = Clock::now() - start;
        if (took > m_slowest) m_slowest = took;
        m_nTicksAtStop = m_nTicks;
        if (++m_nRounds < 100)
            Arm();
        else
            KivPushEscape();
        return 0;
    }
    void Arm() {
        m_nSinceStart = 0;
        m_tick.Start(m_pButton, 1, [this] {
            m_pButton->SetText(m_nTicks % 2 ? "odd" : "even", true);
            ++m_nTicks;
            // A click once the tick is well under way.
            if (++m_nSinceStart == 3) KivInjectClick(m_x, m_y);
        });
    }

    CKivTick m_tick;
    IKivButton* m_pButton = nullptr;
    int m_x = 0, m_y = 0;
    int m_nRounds = 0, m_nTicks = 0, m_nSinceStart = 0, m_nTicksAtStop = 0;
    Clock::duration m_slowest{};
};

TEST_F(KitTest, TickSettingTextWhileAHandlerStopsItNeverWaits) {
    CTickRace race;
    race.m_pButton = MakeButton(race.m_x, race.m_y);
    race.m_pButton->SetOwner(&race);
    race.m_pButton->SetButtonClicked(static_cast<KivEventHandler>(&CTickRace::OnClicked));
    // A stop that waited for a tick blocked on the render lock would hang the
    // loop: the watchdog ends the program with a message instead.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        auto end = Clock::now() + std::chrono::seconds(60);
        while (!done && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            std::fprintf(stderr, "the event loop hangs after %d rounds\n", race.m_nRounds);
            std::_Exit(3);
        }
    });
    race.Arm();
    KivRun(nullptr);
    done = true;
    watchdog.join();
    EXPECT_EQ(100, race.m_nRounds);
    EXPECT_LT(race.m_slowest, std::chrono::seconds(1));
    EXPECT_FALSE(race.m_tick.IsStarted());
    EXPECT_EQ(race.m_nTicksAtStop, race.m_nTicks);  // nothing ran after the last stop
    race.m_pButton->Delete();
    race.m_pButton->Release();
}

// By hand: a 100 ms tick runs three times in 350 ms of virtual time, and
// not at all once stopped; a handler that stops its own tick ends it there.
TEST_F(KitTest, ManualTickFollowsTheVirtualClock) {
    IZanTimer::SetManualMode(true);
    CKivTick tick, once;
    int n = 0, m = 0;
    ASSERT_EQ(0, tick.Start(m_pPage, 100, [&] { ++n; }));
    ASSERT_EQ(0, once.Start(m_pPage, 50, [&] {
        ++m;
        once.Stop();
    }));
    KivTestAdvance(350);
    EXPECT_EQ(3, n);
    EXPECT_EQ(1, m);
    tick.Stop();
    KivTestAdvance(300);
    EXPECT_EQ(3, n);
    EXPECT_EQ(ZAN_ERR_ARG, tick.Start(m_pPage, 0, [] {}));
    IKivButton outside("outside", 9);  // in no screen
    EXPECT_EQ(ZAN_ERR_STATE, tick.Start(&outside, 10, [] {}));
}

// What only the present pass draws: RequestPresent brings a new frame
// without repainting the control's picture; KivDraw repaints it.
class CPresentCounter : public IKivControl {
public:
    CPresentCounter() : IKivControl("counter", 2) {}
    void OnDraw(IKivDC* pDC) override {
        ++m_nDraws;
        IKivControl::OnDraw(pDC);
    }
    void OnPresent() override {
        ++m_nPresents;
        IKivControl::OnPresent();
    }
    std::atomic<int> m_nDraws{0}, m_nPresents{0};
};

TEST_F(KitTest, RequestPresentPresentsWithoutRepaint) {
    auto* c = new CPresentCounter;
    tag_KivRect r{10, 10, 60, 30};
    ASSERT_EQ(0, c->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r));
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return c->m_nDraws > 0; }));
    // Settled: a frame that presents nothing new leaves no dirty bit behind.
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return !m_pPage->GetScreen()->IsDirty(); }));
    int draws = c->m_nDraws, presents = c->m_nPresents;
    c->RequestPresent();
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return c->m_nPresents > presents; }));
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return !m_pPage->GetScreen()->IsDirty(); }));
    EXPECT_EQ(draws, c->m_nDraws);
    c->KivDraw();
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return c->m_nDraws > draws; }));
    c->Delete();
    c->Release();
}

// The tier-0 display: tier-0 metrics, and injected input reaches a button.
class Tier0Test : public KivTier0DisplayTest {};

class CClicks : public IKivControl {
public:
    CClicks() : IKivControl("clicks", 2) {}
    int OnClicked(IKivControl*, void*) {
        ++m_n;
        return 0;
    }
    int m_n = 0;
};

TEST_F(Tier0Test, ScreenHasTierZeroMetricsAndTakesInjectedInput) {
    ISDLScreen* screen = SDLGetScreen(0);
    ASSERT_NE(nullptr, screen);
    ASSERT_NE(nullptr, screen->GetParamSet());
    EXPECT_EQ(16u, screen->GetParamSet()->GetFontSize());
    EXPECT_EQ(28u, screen->GetParamSet()->GetHeightCtrl());
    screen->Release();

    auto* page = new IKivPage("Tier 0");
    tag_KivRect pr{40, 40, 400, 200};
    ASSERT_EQ(0, page->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE | KIVSTYLE_CAPTION, 0,
                              &pr));
    auto* b = new IKivButton("&S0020_Copy", 1);
    tag_KivRect c;
    page->GetClientRect(c);
    tag_KivRect r{c.x + 10, c.y + 10, 140, 28};
    ASSERT_EQ(0, b->Create(page, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, KIVFLAG_FOCUS, &r));
    EXPECT_EQ(16u, b->GetFontSize());
    CClicks clicks;
    b->SetOwner(&clicks);
    b->SetButtonClicked(static_cast<KivEventHandler>(&CClicks::OnClicked));
    tag_KivRect v;
    b->GetViewRect(v);
    unsigned normal = b->GetColorBackground(ZANCONTROL_STATE_NORMAL);
    EXPECT_TRUE(m_shot.WaitPixel(v.x + 3, v.y + 3, normal))
        << std::hex << m_shot.Pixel(v.x + 3, v.y + 3);
    EXPECT_TRUE(m_shot.Save("tier0-page", 0, 0, 480, 280));
    KivInjectMotion(v.x + 5, v.y + 5);
    KivInjectClick(v.x + 5, v.y + 5);
    KivPumpEvents();
    EXPECT_EQ(1, clicks.m_n);
    b->Delete();
    b->Release();
    page->Delete();
    page->Release();
}

}  // namespace

// A widget whose Delete stops its running tick, deleted by the library's
// shutdown (which holds the SDL layer's lock meanwhile): the shutdown ends.
class CTicking : public IKivControl {
public:
    CTicking() : IKivControl("ticking", 2) {}
    int Delete() override {
        m_tick.Stop();
        return IKivControl::Delete();
    }
    CKivTick m_tick;
    std::atomic<int> m_nTicks{0};
};

TEST_F(KitTest, ShutdownStopsTheTicksOfTheWidgetsItDeletes) {
    auto* w = new CTicking;
    tag_KivRect r{10, 10, 60, 30};
    ASSERT_EQ(0, w->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_CHILD, 0, &r));
    ASSERT_EQ(0, w->m_tick.Start(w, 1, [w] { ++w->m_nTicks; }));
    KivPumpEvents();
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        auto end = Clock::now() + std::chrono::seconds(30);
        while (!done && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) {
            std::fprintf(stderr, "the shutdown hangs on a tick\n");
            std::_Exit(3);
        }
    });
    m_pPage->Release();  // the screen's shutdown deletes page and widget
    m_pPage = nullptr;
    KivTestShutdown();
    done = true;
    watchdog.join();
    EXPECT_FALSE(w->m_tick.IsStarted());
    w->Release();
}
