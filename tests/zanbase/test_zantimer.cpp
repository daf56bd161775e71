/*
 * Tests IZanTimer: timers are acquired by reference, started with a receiving CZanObject, a member
 * handler, an interval, an event value and an immediate-call flag, then stopped and released.
 * Listener records every call and can block inside it or stop or release its own timer from there.
 * In manual mode a virtual clock replaces the real one, and TickAll advances it, runs the due
 * calls and returns how many ran. NoCallsWhileTimePasses uses this to show that a stopped timer
 * makes no further calls, and ManualMode switches the mode on only for its own scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "zanmutex.h"
#include "zantimer.h"

namespace {

class Listener : public CZanObject {
public:
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> block{false};
    std::atomic<bool> stopInside{false};
    std::atomic<bool> releaseInside{false};
    CZanEvent entered{true};
    CZanEvent letGo{true};
    CZanEvent called{false};
    // One mutex for every listener, because several of them append to the same log.
    static inline std::mutex mutex;  // one for all listeners: they share logs
    // Calls as (tag, virtual time); shared by several listeners.
    std::vector<std::pair<char, uint64_t>>* log = nullptr;  // guarded by mutex
    CZanObject* lastSender = nullptr;                       // guarded by mutex
    unsigned lastEvent = 0;                                 // guarded by mutex
    char tag = '?';

    // The sender is the timer itself and event is the value passed to Start, which is why sender
    // can be cast to IZanTimer below.
    int OnTimer(CZanObject* sender, unsigned event, void*, void*) {
        inside = true;
        {
            std::lock_guard<std::mutex> lock(mutex);
            lastSender = sender;
            lastEvent = event;
            // The virtual time stamps each call, so a manual-mode test can check when it ran as
            // well as in what order.
            if (log) log->emplace_back(tag, IZanTimer::GetManualTime());
        }
        calls++;
        // Holds the handler open until the test lets it go, so a Stop from another thread can be
        // seen waiting for it.
        if (block) {
            entered.Set();
            letGo.Wait(ZAN_INFINITE);
        }
        auto* timer = static_cast<IZanTimer*>(sender);
        if (stopInside) timer->Stop();
        if (releaseInside) timer->Release();
        // Cleared before called is set, so whoever wakes on called sees the handler already out.
        inside = false;
        called.Set();
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&Listener::OnTimer); }
};

// Keeps manual mode to the test that asked for it.
struct ManualMode {
    ManualMode() { IZanTimer::SetManualMode(true); }
    ~ManualMode() { IZanTimer::SetManualMode(false); }
};

// The handler calls of every timer while a minute passes on the manual
// clock: a stopped timer must make none.
int NoCallsWhileTimePasses() {
    ManualMode manual;
    // A minute is far beyond every interval used here, so any timer still running would be
    // counted.
    return IZanTimer::TickAll(60000);
}

TEST(ZanTimer, CallsPeriodicallyAndNeverAfterStop) {
    Listener l;
    IZanTimer* t = IZanTimer::AcquireTimer();
    // The last argument asks for an immediate first call, as the manual test shows.
    ASSERT_EQ(t->Start(&l, l.Handler(), 5, 42, false), ZAN_OK);
    EXPECT_TRUE(t->IsStarted());
    EXPECT_EQ(t->GetInterval(), 5u);
    // Starting a running timer is refused.
    EXPECT_EQ(t->Start(&l, l.Handler(), 5, 0, false), ZAN_ERR_STATE);
    while (l.calls < 5) l.called.Wait(ZAN_INFINITE);
    EXPECT_EQ(t->Stop(), ZAN_OK);
    EXPECT_FALSE(t->IsStarted());
    int after = l.calls;
    // Stop returns only once no handler is running.
    EXPECT_FALSE(l.inside.load());
    EXPECT_EQ(NoCallsWhileTimePasses(), 0);
    EXPECT_EQ(l.calls.load(), after);
    EXPECT_EQ(t->Stop(), ZAN_OK);  // idempotent
    {
        std::lock_guard<std::mutex> lock(l.mutex);
        EXPECT_EQ(l.lastSender, static_cast<CZanObject*>(t));
        EXPECT_EQ(l.lastEvent, 42u);
    }
    // A stopped timer starts again.
    ASSERT_EQ(t->Start(&l, l.Handler(), 5, 0, true), ZAN_OK);
    while (l.calls < after + 2) l.called.Wait(ZAN_INFINITE);
    // Release returns the count of references left.
    EXPECT_EQ(t->Release(), 0);  // the last release stops it
}

TEST(ZanTimer, RefusesBadArguments) {
    Listener l;
    IZanTimer* t = IZanTimer::AcquireTimer();
    EXPECT_EQ(t->Start(nullptr, l.Handler(), 10, 0, false), ZAN_ERR_ARG);
    EXPECT_EQ(t->Start(&l, nullptr, 10, 0, false), ZAN_ERR_ARG);
    EXPECT_EQ(t->Start(&l, l.Handler(), 0, 0, false), ZAN_ERR_ARG);
    EXPECT_FALSE(t->IsStarted());
    // TickAll works only in manual mode.
    EXPECT_EQ(IZanTimer::TickAll(10), ZAN_ERR_STATE);  // not in manual mode
    t->Release();
}

TEST(ZanTimer, StopFromAnotherThreadWaitsForTheRunningHandler) {
    Listener l;
    l.block = true;
    IZanTimer* t = IZanTimer::AcquireTimer();
    ASSERT_EQ(t->Start(&l, l.Handler(), 5, 0, false), ZAN_OK);
    // Waits until the handler is inside and blocked.
    l.entered.Wait(ZAN_INFINITE);
    std::atomic<bool> stopped{false};
    std::atomic<bool> handlerWasInside{true};
    std::thread stopper([&] {
        t->Stop();
        handlerWasInside = l.inside.load();
        stopped = true;
    });
    // Gives the stopper time to reach Stop, where it must still be waiting.
    ZanSleepMS(30);
    EXPECT_FALSE(stopped.load());  // still blocked behind the handler
    // Cleared before letting go, so no later call blocks again.
    l.block = false;
    l.letGo.Set();
    stopper.join();
    EXPECT_FALSE(handlerWasInside.load());
    int calls = l.calls;
    EXPECT_EQ(NoCallsWhileTimePasses(), 0);
    EXPECT_EQ(l.calls.load(), calls);
    t->Release();
}

TEST(ZanTimer, StopAndReleaseFromInsideTheHandler) {
    Listener l;
    l.stopInside = true;
    IZanTimer* t = IZanTimer::AcquireTimer();
    ASSERT_EQ(t->Start(&l, l.Handler(), 2, 0, true), ZAN_OK);
    l.called.Wait(ZAN_INFINITE);
    EXPECT_FALSE(t->IsStarted());
    EXPECT_EQ(NoCallsWhileTimePasses(), 0);
    // Stopped in its first call, so exactly one call is made.
    EXPECT_EQ(l.calls.load(), 1);
    t->Release();

    // The last reference dropped inside the handler: deleted after it returns
    // (AddressSanitizer reports any later use).
    Listener r;
    r.releaseInside = true;
    IZanTimer* u = IZanTimer::AcquireTimer();
    // The handler drops u's only reference; u is not used again after that.
    ASSERT_EQ(u->Start(&r, r.Handler(), 2, 0, true), ZAN_OK);
    r.called.Wait(ZAN_INFINITE);
    EXPECT_EQ(NoCallsWhileTimePasses(), 0);
    EXPECT_EQ(r.calls.load(), 1);
}

TEST(ZanTimer, ManualTicksRunDueCallsInTimeOrder) {
    ManualMode manual;
    uint64_t base = IZanTimer::GetManualTime();
    Listener a, b, c;
    std::vector<std::pair<char, uint64_t>> log;
    a.tag = 'a';
    b.tag = 'b';
    a.log = b.log = &log;
    IZanTimer* ta = IZanTimer::AcquireTimer();
    IZanTimer* tb = IZanTimer::AcquireTimer();
    IZanTimer* tc = IZanTimer::AcquireTimer();
    ASSERT_EQ(ta->Start(&a, a.Handler(), 100, 0, false), ZAN_OK);
    ASSERT_EQ(tb->Start(&b, b.Handler(), 250, 0, false), ZAN_OK);
    ASSERT_EQ(tc->Start(&c, c.Handler(), 1000, 0, true), ZAN_OK);

    // Only c asked for an immediate call; a and b first fall due 100 and 250 ms on.
    EXPECT_EQ(IZanTimer::TickAll(0), 1);  // the immediate one
    EXPECT_EQ(c.calls.load(), 1);
    EXPECT_EQ(IZanTimer::TickAll(99), 0);
    // 99 + 1 brings the clock to base + 100, a's first turn.
    EXPECT_EQ(IZanTimer::TickAll(1), 1);
    EXPECT_EQ(IZanTimer::TickAll(400), 6);  // a at 200..500, b at 250 and 500
    EXPECT_EQ(a.calls.load(), 5);
    EXPECT_EQ(b.calls.load(), 2);
    EXPECT_EQ(IZanTimer::GetManualTime(), base + 500);

    std::vector<std::pair<char, uint64_t>> want = {
        {'a', base + 100}, {'a', base + 200}, {'b', base + 250}, {'a', base + 300},
        {'a', base + 400}, {'a', base + 500}, {'b', base + 500}};
    EXPECT_EQ(log, want);  // equal times: the timer acquired first runs first

    tb->Stop();
    // From 500 to 1000: a at 600, 700, 800, 900 and 1000, plus c's second call 1000 ms after its
    // first; the stopped b adds none.
    EXPECT_EQ(IZanTimer::TickAll(500), 6);  // a at 600..1000, c again at 1000
    EXPECT_EQ(c.calls.load(), 2);
    EXPECT_EQ(b.calls.load(), 2);
    for (IZanTimer* t : {ta, tb, tc}) t->Release();
    // Released timers make no calls.
    EXPECT_EQ(IZanTimer::TickAll(1000), 0);
}

TEST(ZanTimer, ManualHandlerMayStopOrReleaseItsTimer) {
    ManualMode manual;
    Listener s, r;
    s.stopInside = true;
    r.releaseInside = true;
    IZanTimer* ts = IZanTimer::AcquireTimer();
    IZanTimer* tr = IZanTimer::AcquireTimer();
    ts->Start(&s, s.Handler(), 10, 0, false);
    tr->Start(&r, r.Handler(), 10, 0, false);
    // Both fall due at 10 ms; each stops or releases itself in that call, so 100 ms bring only two
    // calls.
    EXPECT_EQ(IZanTimer::TickAll(100), 2);
    EXPECT_EQ(s.calls.load(), 1);
    EXPECT_EQ(r.calls.load(), 1);
    // tr needs no release here: its handler already released it.
    ts->Release();
}

TEST(ZanTimer, ManyTimersStartStopFromThreads) {
    constexpr int kThreads = 4;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([] {
            Listener l;
            for (int round = 0; round < 20; ++round) {
                IZanTimer* t = IZanTimer::AcquireTimer();
                // Interval 1 with an immediate call; odd rounds stop before releasing and even
                // rounds release a running timer.
                t->Start(&l, l.Handler(), 1, 0, true);
                l.called.Wait(ZAN_INFINITE);
                if (round % 2) t->Stop();
                t->Release();
                // Expects no call of this listener to still be running once Release returns.
                EXPECT_FALSE(l.inside.load());
            }
        });
    for (auto& t : threads) t.join();
}

}  // namespace
