/*
 * Stress tests run alarm reports, passes, event-center ticks and listener attach and detach on
 * separate threads. Reporter threads set and clear their own bits of channel 0's normal word, and
 * their own port, in rounds. Each round waits until the counting listener has seen the ON or OFF
 * before moving on, so a lost report shows as a timeout. Churning listeners check that no call
 * reaches them after Detach returns. The second test repeats the reporting against the real worker
 * and timer across 16 channels.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "zanalarmtest.h"

namespace {

constexpr unsigned kReporters = 8;
// 8 × 4 = 32 bits cover all of bits 0 to 31, so every reporter writes to the same word at the same
// time.
constexpr unsigned kBitsEach = 4;  // 8 threads x 4 bits share one 32-bit word
constexpr unsigned kRounds = 25;
constexpr unsigned kPorts = 4;

// Counts source events per bit of channel 0's normal alarm and start
// events per port.
class CCounter : public CZanObject {
public:
    int OnEvent(CZanObject*, unsigned event, void* p1, void*) {
        auto* p = static_cast<tag_ZANEVENT_PARAM*>(p1);
        // The low 14 bits of src hold bit + 1 for per-bit events and 0 for the source's own start
        // and stop, which are skipped here.
        if (event == ZANALARM_EVENT_NORMAL && (p->src & 0x3FFF) != 0) {
            unsigned bit = (p->src & 0x3FFF) - 1;
            if (p->action == ZANEVENT_ACTION_SOURCE_ON) on[bit]++;
            if (p->action == ZANEVENT_ACTION_SOURCE_OFF) off[bit]++;
        }
        if (event == ZANALARM_EVENT_PORT && p->action == ZANEVENT_ACTION_START)
            portStarts[(p->src & 0x3FFF) - 1]++;
        if (event == ZANALARM_EVENT_PORT && p->action == ZANEVENT_ACTION_STOP)
            portStops[(p->src & 0x3FFF) - 1]++;
        return 0;
    }
    // The counters are atomics because the pass and tick threads write them while the reporter
    // threads poll them.
    std::array<std::atomic<unsigned>, 32> on{};
    std::array<std::atomic<unsigned>, 32> off{};
    std::array<std::atomic<unsigned>, kPorts> portStarts{};
    std::array<std::atomic<unsigned>, kPorts> portStops{};
};

// Attaches and detaches itself in a loop; a call that arrives while it
// is not attached is a fault. Asks for delayed calls so that Detach has
// some to drop.
class CChurner : public CZanObject {
public:
    int OnEvent(CZanObject*, unsigned event, void* p1, void*) {
        // attached is set before Attach and cleared after Detach returns, so a call seen while it
        // is false arrived after Detach had returned.
        if (!attached.load()) violations++;
        calls++;
        auto* p = static_cast<tag_ZANEVENT_PARAM*>(p1);
        if (p->action == ZANEVENT_ACTION_STOP)
            IZanAlarm::Instance()->DelayEventProc(this, Handler(), event, 0, p->src, 0);
        return 0;
    }
    ZanSignalHandler Handler() { return static_cast<ZanSignalHandler>(&CChurner::OnEvent); }
    std::atomic<bool> attached{false};
    std::atomic<unsigned> violations{0};
    std::atomic<unsigned> calls{0};
};

bool WaitFor(const std::function<bool()>& done) {
    // 20000 waits of 1 ms bound the wait at about 20 seconds.
    for (int i = 0; i < 20000; ++i) {  // generous bound: a lost report never arrives
        if (done()) return true;
        ZanSleepMS(1);
    }
    return false;
}

TEST(AlarmThreads, ConcurrentReportsAreNeverLostWhileListenersChurn) {
    ASSERT_EQ(IZanAlarm::Initialize(8, kPorts, 1), ZAN_OK);
    IZanAlarm* alarm = IZanAlarm::Instance();
    CTestHandler handler(true, 0);
    ASSERT_EQ(alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    for (unsigned j = 0; j < kPorts; ++j)
        ASSERT_EQ(alarm->SetEventHandlerPort(0, j, handler.Get()), ZAN_OK);
    CCounter counter;
    ASSERT_EQ(alarm->Attach(&counter, static_cast<ZanSignalHandler>(&CCounter::OnEvent)), ZAN_OK);

    // Passes and ticks as fast as they go, standing in for the 500 ms worker
    // and the 1 s timer.
    std::atomic<bool> quit{false};
    std::thread worker([&] {
        while (!quit.load()) CZanAlarmProbe::RunPass(alarm);
    });
    std::thread ticker([&] {
        while (!quit.load()) {
            IZanEventCenter::Instance()->OnTimer(nullptr, 0, nullptr, nullptr);
            ZanSleepMS(1);
        }
    });
    std::array<CChurner, 3> churners;
    std::vector<std::thread> churn;
    for (CChurner& c : churners) {
        churn.emplace_back([&] {
            while (!quit.load()) {
                c.attached = true;
                alarm->Attach(&c, c.Handler());
                ZanSleepMS(1);
                alarm->Detach(&c, c.Handler());
                c.attached = false;
            }
        });
    }

    std::atomic<unsigned> lost{0};
    std::vector<std::thread> reporters;
    for (unsigned t = 0; t < kReporters; ++t) {
        reporters.emplace_back([&, t] {
            for (unsigned round = 1; round <= kRounds; ++round) {
                for (unsigned b = 0; b < kBitsEach; ++b)
                    alarm->NotifyChannelAlarmNormal(0, 0, true, t * kBitsEach + b);
                // Only the first four reporters own a port, one each.
                if (t < kPorts) alarm->NotifyAlarmPort(0, true, t);
                // The round moves on only when each of this thread's bits, and its port, has
                // reached the round's count. A report that is dropped therefore times out instead
                // of being overwritten by the next round.
                if (!WaitFor([&] {
                        for (unsigned b = 0; b < kBitsEach; ++b)
                            if (counter.on[t * kBitsEach + b].load() < round) return false;
                        return t >= kPorts || counter.portStarts[t].load() >= round;
                    })) {
                    lost++;
                    return;
                }
                for (unsigned b = 0; b < kBitsEach; ++b)
                    alarm->NotifyChannelAlarmNormal(0, 0, false, t * kBitsEach + b);
                if (t < kPorts) alarm->NotifyAlarmPort(0, false, t);
                if (!WaitFor([&] {
                        for (unsigned b = 0; b < kBitsEach; ++b)
                            if (counter.off[t * kBitsEach + b].load() < round) return false;
                        // A port is one level: off and on again within one
                        // pass would never be seen, so wait for its stop.
                        return t >= kPorts || counter.portStops[t].load() >= round;
                    })) {
                    lost++;
                    return;
                }
            }
        });
    }
    // Reporters are joined before quit is set, so passes and ticks keep running until every round
    // has settled.
    for (auto& r : reporters) r.join();
    quit = true;
    worker.join();
    ticker.join();
    for (auto& c : churn) c.join();

    EXPECT_EQ(lost.load(), 0u);
    for (unsigned bit = 0; bit < 32; ++bit) {
        // Exactly kRounds ON and OFF events per bit: none lost and none doubled.
        EXPECT_EQ(counter.on[bit].load(), kRounds) << bit;
        EXPECT_EQ(counter.off[bit].load(), kRounds) << bit;
    }
    for (unsigned j = 0; j < kPorts; ++j) {
        EXPECT_EQ(counter.portStarts[j].load(), kRounds) << j;
        EXPECT_EQ(counter.portStops[j].load(), kRounds) << j;
    }
    unsigned churnCalls = 0;
    for (CChurner& c : churners) {
        EXPECT_EQ(c.violations.load(), 0u);
        churnCalls += c.calls.load();
    }
    // At least one call must have reached a churner, otherwise the zero-violation check would
    // prove nothing.
    EXPECT_GT(churnCalls, 0u);
    alarm->Detach(&counter, static_cast<ZanSignalHandler>(&CCounter::OnEvent));
    IZanAlarm::Invalidate();
}

TEST(AlarmThreads, RealWorkerAndTimerWithHostThreadsReporting) {
    ASSERT_EQ(IZanAlarm::Initialize(16, 0, 0), ZAN_OK);
    IZanAlarm* alarm = IZanAlarm::Instance();
    CTestHandler handler(true, 0);
    for (unsigned c = 0; c < 16; ++c) {
        ASSERT_EQ(alarm->SetChannelEventHandlerNormal(c, 0, handler.Get()), ZAN_OK);
        ASSERT_EQ(alarm->SetChannelEventHandlerSmart(c, 1, handler.Get()), ZAN_OK);
    }
    CCounter counter;
    CChurner churner;
    churner.attached = true;
    alarm->Attach(&churner, churner.Handler());
    ASSERT_EQ(alarm->Start(), ZAN_OK);
    std::vector<std::thread> hosts;
    for (unsigned t = 0; t < 4; ++t) {
        hosts.emplace_back([&, t] {
            for (unsigned i = 0; i < 200; ++i) {
                // The four hosts spread their reports over all 16 channels, each writing its own
                // bit t. The normal alarm toggles on every iteration, and smart kind 1 is set only
                // on every third.
                unsigned c = (t * 4 + i) % 16;
                alarm->NotifyChannelAlarmNormal(c, 0, i % 2 == 0, t);
                alarm->NotifyChannelAlarmSmart(c, 1, i % 3 == 0, t);
                unsigned w = 0;
                alarm->GetStateChannelAlarmNormal(w, c, 0);
                if (i % 50 == 0) ZanSleepMS(5);
            }
        });
    }
    for (auto& h : hosts) h.join();
    EXPECT_TRUE(WaitFor([&] { return churner.calls.load() > 0; }));
    // The churner is detached before Stop, and its flag is cleared only after Detach returns, as
    // in the churn loop above.
    alarm->Detach(&churner, churner.Handler());
    churner.attached = false;
    EXPECT_EQ(alarm->Stop(), ZAN_OK);
    EXPECT_EQ(churner.violations.load(), 0u);
    IZanAlarm::Invalidate();
}

}  // namespace
