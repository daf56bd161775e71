// The main window's decisions: title-band places, maximise and restore, and
// the quit prompt.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "messagebus.h"
#include "ostrelwindow.h"

namespace {

// Positions are relative to the window, so only its width matters: the third rectangle, with a
// negative left edge, is 1211 wide like the later calls. The buttons are 20 by 20 on rows 6 to 26
// and anchored to the right edge. Quit, maximise and minimise are 2 pixels apart, with 4 before
// help. The logo is centred in a 60-row band: (60 - 40) / 2 = 10, and (60 - 33) / 2 = 13.5 becomes
// 13. The title starts 10 pixels after the logo and is 300 wide.
TEST(TitleBar, ButtonsAndLogoSitWhereTheBandSaysForAnyWindowPlace) {
    for (const tag_OstrelRect window :
         {tag_OstrelRect{354, 190, 1565, 890}, tag_OstrelRect{0, 0, 1920, 1040},
          tag_OstrelRect{-100, 20, 1111, 720}}) {
        const tag_TitleBarLayout l = LayoutTitleBar(window, 40, 40);
        const int w = window.Width();
        EXPECT_EQ(l.quit, (tag_OstrelRect{w - 24, 6, w - 4, 26}));
        EXPECT_EQ(l.maximize, (tag_OstrelRect{w - 46, 6, w - 26, 26}));
        EXPECT_EQ(l.minimize, (tag_OstrelRect{w - 68, 6, w - 48, 26}));
        EXPECT_EQ(l.help, (tag_OstrelRect{w - 92, 6, w - 72, 26}));
        EXPECT_EQ(l.logo, (tag_OstrelRect{10, 10, 50, 50}));
        EXPECT_EQ(l.title, (tag_OstrelRect{60, 20, 360, 40}));
    }
    // An odd logo height rounds toward zero; no logo puts the title at the left.
    EXPECT_EQ(LayoutTitleBar({0, 0, 1211, 700}, 30, 33).logo, (tag_OstrelRect{10, 13, 40, 46}));
    EXPECT_EQ(LayoutTitleBar({0, 0, 1211, 700}, 0, 0).title, (tag_OstrelRect{10, 20, 310, 40}));
}

// Both ends are inclusive: rows 0 through 60 are in, -1 and 61 are out.
TEST(TitleBar, BandIsTheTopSixtyRows) {
    EXPECT_TRUE(InTitleBand(0));
    EXPECT_TRUE(InTitleBand(60));
    EXPECT_FALSE(InTitleBand(61));
    EXPECT_FALSE(InTitleBand(-1));
}

// Toggling while restored with a work area maximises to that area and saves the current rectangle.
// Toggling while maximised returns the saved rectangle without needing a work area. Twenty cycles
// show the saved rectangle never drifts. Toggling while restored without a work area returns
// nothing and keeps the state.
TEST(Maximize, RestoresTheFirstRectangleAfterManyCycles) {
    CMaximizeState state;
    const tag_OstrelRect first{354, 190, 1565, 890};
    const tag_OstrelRect work{0, 0, 1920, 1080};
    tag_OstrelRect now = first;
    for (int i = 0; i < 20; ++i) {
        // value() throws on an empty result, which fails the test instead of reading garbage.
        now = state.Toggle(now, work).value();
        EXPECT_TRUE(state.IsMaximized());
        EXPECT_EQ(now, work);
        now = state.Toggle(now, std::nullopt).value();  // restoring needs no monitor
        EXPECT_FALSE(state.IsMaximized());
        EXPECT_EQ(now, first);
    }
    // Without monitor information nothing happens.
    EXPECT_FALSE(state.Toggle(now, std::nullopt).has_value());
    EXPECT_FALSE(state.IsMaximized());
}

// Searching takes priority over busy, and busy over the plain exit question, whatever the other
// flag says.
TEST(Quit, SearchComesBeforeBusyComesBeforeTheQuestion) {
    EXPECT_EQ(ChooseQuitPrompt(true, true), QuitPrompt::SEARCHING_WAIT);
    EXPECT_EQ(ChooseQuitPrompt(true, false), QuitPrompt::SEARCHING_WAIT);
    EXPECT_EQ(ChooseQuitPrompt(false, true), QuitPrompt::CONFIGURING_WAIT);
    EXPECT_EQ(ChooseQuitPrompt(false, false), QuitPrompt::ASK_EXIT);
}

}  // namespace

namespace {

// The user-interface thread's queue, run by hand.
class QueueDispatcher : public IUiDispatcher {
public:
    bool IsUiThread() const override { return true; }
    void RunLater(std::function<void()> work) override { m_queue.push_back(std::move(work)); }
    // Work runs in posting order. Work posted while the queue runs is also run before RunAll
    // returns.
    void RunAll() {
        while (!m_queue.empty()) {
            // The item is moved out before erasing, so running it can safely post more work onto
            // the vector.
            auto work = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
            work();
        }
    }

private:
    std::vector<std::function<void()>> m_queue;
};

// PostToPages queues one call per receiving page and returns how many it queued; nothing runs
// until the dispatcher does. The pages told depend on the message. Language goes to every page but
// the main one. Relayout also skips settings. Search start goes to device info and operate only. A
// column change reaches none. The first argument (8) must reach each handler unchanged.
TEST(PageFanOut, EachMessageReachesItsPagesInOrderAndNoOthers) {
    CMessageBus& bus = CMessageBus::Instance();
    QueueDispatcher ui;
    bus.SetDispatcher(&ui);
    const BusTarget everyPage[] = {OSTREL_PAGE_MAIN,       OSTREL_PAGE_MENU,
                                   OSTREL_PAGE_DEVINFO,    OSTREL_PAGE_OPERATE,
                                   OSTREL_PAGE_CALCULATOR, OSTREL_PAGE_SETTING};
    const struct {
        const char* name;
        unsigned msg;
        std::vector<BusTarget> told;
    } cases[] = {
        {"language",
         WM_LANGUAGE_CHANGED,
         {OSTREL_PAGE_MENU, OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE, OSTREL_PAGE_CALCULATOR,
          OSTREL_PAGE_SETTING}},
        {"relayout (not the settings page)",
         WM_RELAYOUT,
         {OSTREL_PAGE_MENU, OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE, OSTREL_PAGE_CALCULATOR}},
        {"search begun", WM_SEARCH_START, {OSTREL_PAGE_DEVINFO, OSTREL_PAGE_OPERATE}},
        {"not handed on", WM_COLUMNS_CHANGED, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<BusTarget, uintptr_t>> heard;
        for (BusTarget page : everyPage) {
            // A handler is registered for every page, so a message reaching a page outside the
            // expected set shows up in heard.
            bus.Register(page, c.msg, [&heard, page](uintptr_t w, intptr_t) {
                heard.emplace_back(page, w);
                return 1;
            });
        }
        EXPECT_EQ(PostToPages(bus, c.msg, 8, 0), static_cast<int>(c.told.size()));
        EXPECT_TRUE(heard.empty()) << "posted, not called";
        ui.RunAll();
        std::vector<std::pair<BusTarget, uintptr_t>> expected;
        for (BusTarget page : c.told) expected.emplace_back(page, 8);
        EXPECT_EQ(heard, expected);
        // The bus is a single shared instance, so each case unregisters its handlers before the
        // next one starts.
        for (BusTarget page : everyPage) bus.Unregister(page);
    }
    // Pages that do not exist yet are simply not told.
    EXPECT_EQ(PostToPages(bus, WM_RELAYOUT, 0, 0), 0);
    // The dispatcher is detached because the local queue dies with this test while the bus lives
    // on.
    bus.SetDispatcher(nullptr);
}

TEST(PageFanOut, ContentPagesMapToTheirReceivers) {
    EXPECT_EQ(PageTarget(PAGE_DEVICE_LIST), OSTREL_PAGE_DEVINFO);
    EXPECT_EQ(PageTarget(PAGE_BATCH), OSTREL_PAGE_OPERATE);
    EXPECT_EQ(PageTarget(PAGE_CALCULATOR), OSTREL_PAGE_CALCULATOR);
}

// Each busy reason is its own bit. Any() stays true while any bit is set, so clearing the network
// bit alone still keeps the batch wait prompt.
TEST(Busy, AnyBitKeepsTheWindowBusyUntilAllAreCleared) {
    CBusyState busy;
    EXPECT_FALSE(busy.Any());
    busy.Set(BUSY_NETWORK, true);
    busy.Set(BUSY_BATCH, true);
    busy.Set(BUSY_NETWORK, false);
    EXPECT_TRUE(busy.Any());
    EXPECT_EQ(ChooseQuitPrompt(false, busy.Any()), QuitPrompt::CONFIGURING_WAIT);
    busy.Set(BUSY_BATCH, false);
    EXPECT_FALSE(busy.Any());
}

}  // namespace
