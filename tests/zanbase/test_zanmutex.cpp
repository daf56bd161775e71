/*
 * Checks the recursive mutex, its scope guard, the auto- and manual-reset event, and the
 * tick-based timeout. The mutex counts nested Enter calls by its owning thread. It lets another
 * thread in only after the same number of Leave calls. A timeout of 0 tries once and ZAN_INFINITE
 * blocks. OnOtherThread runs a probe on a fresh thread and joins it, so ownership is tested from
 * outside. CZanTimeout reads time through a settable tick clock, which the last test replaces with
 * a local counter and then resets to null.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zanmutex.h"
#include "zantime.h"

namespace {

// Runs fn on another thread and returns its result.
template <typename Fn>
int OnOtherThread(Fn fn) {
    int result = 0;
    // result is captured by reference; joining before the return makes the write visible and keeps
    // the captures alive.
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

TEST(ZanMutex, RecursiveEnterNeedsMatchingLeavesBeforeOthersGetIn) {
    CZanMutex m;
    ASSERT_EQ(m.Enter(ZAN_INFINITE), ZAN_OK);
    ASSERT_EQ(m.Enter(0), ZAN_OK);
    EXPECT_TRUE(m.IsOwner());
    // Even a 20 ms timed wait from another thread fails while the count is two.
    EXPECT_EQ(OnOtherThread([&] { return m.Enter(0); }), ZAN_ERR_BUSY);
    EXPECT_EQ(OnOtherThread([&] { return m.Enter(20); }), ZAN_ERR_BUSY);
    // Only the owner may Leave; another thread's Leave is a state error and does not lower the
    // count.
    EXPECT_EQ(OnOtherThread([&] { return m.Leave(); }), ZAN_ERR_STATE);
    EXPECT_EQ(m.Leave(), ZAN_OK);
    // One Leave after two Enters still leaves the mutex held.
    EXPECT_EQ(OnOtherThread([&] { return m.Enter(0); }), ZAN_ERR_BUSY);
    EXPECT_EQ(m.Leave(), ZAN_OK);
    EXPECT_FALSE(m.IsOwner());
    EXPECT_EQ(m.Leave(), ZAN_ERR_STATE);
    // The probe releases on success so the mutex is not left owned by a thread that has exited.
    EXPECT_EQ(OnOtherThread([&] {
                  int r = m.Enter(0);
                  if (r == ZAN_OK) m.Leave();
                  return r;
              }),
              ZAN_OK);
}

TEST(ZanMutex, InfiniteEnterWaitsForTheOwnerAndGuardReleasesAtScopeEnd) {
    CZanMutex m;
    std::atomic<bool> entered{false};
    std::thread waiter;
    {
        CZanGuard guard(m);
        waiter = std::thread([&] {
            EXPECT_EQ(m.Enter(ZAN_INFINITE), ZAN_OK);
            entered = true;
            m.Leave();
        });
        // The sleep gives the waiter time to reach Enter; entered still false means it is blocked
        // behind the guard.
        ZanSleepMS(20);
        EXPECT_FALSE(entered.load());
    }
    waiter.join();
    EXPECT_TRUE(entered.load());
    CZanGuard nullGuard(static_cast<CZanMutex*>(nullptr));  // guards nothing, must not crash
}

TEST(ZanMutex, ManyThreadsCountUnderTheMutex) {
    CZanMutex m;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                CZanGuard g(m);
                // Each thread takes the mutex twice per step; the total comes out exact only if
                // nested entries never let two threads in at once.
                CZanGuard again(m);  // recursion under contention
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 6 * 2000);
}

TEST(ZanEvent, AutoResetLetsOneWaitThroughManualResetStaysSet) {
    // false selects auto reset, so one successful Wait clears the event.
    CZanEvent autoEv(false);
    EXPECT_EQ(autoEv.Wait(0), ZAN_ERR_BUSY);
    autoEv.Set();
    EXPECT_EQ(autoEv.Wait(0), ZAN_OK);
    // The earlier Wait consumed the Set, so even a 10 ms wait now fails.
    EXPECT_EQ(autoEv.Wait(10), ZAN_ERR_BUSY);

    CZanEvent manual(true);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), ZAN_OK);
    EXPECT_EQ(manual.Wait(ZAN_INFINITE), ZAN_OK);
    EXPECT_TRUE(manual.IsSet());
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), ZAN_ERR_BUSY);
}

TEST(ZanEvent, InfiniteWaitWakesOnSetFromAnotherThread) {
    CZanEvent ev;
    std::thread setter([&] {
        ZanSleepMS(10);
        ev.Set();
    });
    EXPECT_EQ(ev.Wait(ZAN_INFINITE), ZAN_OK);
    setter.join();
}

TEST(ZanTimeout, ChecksThePeriodSinceTheLastUpdate) {
    uint64_t now = 1000;
    CZanTime::SetTickClock([&] { return now; });
    // Construction records the current tick, 1000, so the period runs out at 1500.
    CZanTimeout t(500);
    EXPECT_EQ(t.GetPeriod(), 500u);
    now = 1499;
    EXPECT_FALSE(t.Check(0, false));
    EXPECT_EQ(t.Remain(), 1u);
    now = 1500;
    EXPECT_TRUE(t.Check(0, false));
    EXPECT_TRUE(t.Check(0, false));  // without update it stays run out
    EXPECT_TRUE(t.Check(0, true));   // restarts at 1500
    EXPECT_FALSE(t.Check(0, false));
    now = 3000;
    t.Update(0);
    // A nonzero first argument is used as the current tick instead of the clock: 3499 is 499 after
    // the update at 3000, and 3500 is the full period.
    EXPECT_FALSE(t.Check(3499, false));
    EXPECT_TRUE(t.Check(3500, false));
    // Setup changes the period to 100; with the last start at 3000 it runs out at 3100.
    t.Setup(100);
    EXPECT_FALSE(t.Check(0, false));
    now = 3100;
    EXPECT_TRUE(t.Check(0, false));
    CZanTime::SetTickClock(nullptr);
}

}  // namespace
