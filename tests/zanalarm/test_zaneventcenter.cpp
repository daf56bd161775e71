/*
 * Exercises the event center singleton on its own. SetUp installs a fake clock at Monday 10:00:00,
 * initializes the center and attaches one recording listener, and TearDown undoes these steps in
 * reverse order. Tests send start and stop notifications for one event and source, and move time
 * with Seconds, which fires one OnTimer per simulated second. They read the listener's record with
 * Take, which also empties it. Delayed calls come from the listener's own reaction to a start or
 * stop, or from direct AddDelayEvent calls. HasEvent and GetEventCount show whether the event's
 * item is still kept in the table.
 */
#include <gtest/gtest.h>

#include "zanalarmtest.h"

namespace {

using E = tag_TEST_EVENT;
constexpr unsigned kEv = ZANALARM_EVENT_NORMAL;
const unsigned kSrc = ZanEventSrcChannel(1);

// The center on its own, driven by direct Notify calls and manual ticks.
class EventCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock goes in before Initialize so that every time the center reads from then on is
        // the fixed one.
        CTestClock::Install(CTestClock::Monday(10, 0, 0));
        ASSERT_EQ(IZanEventCenter::Initialize(), ZAN_OK);
        m_center = IZanEventCenter::Instance();
        ASSERT_EQ(m_center->Attach(&m_listener, m_listener.Handler()), ZAN_OK);
    }
    void TearDown() override {
        m_center->Detach(&m_listener, m_listener.Handler());
        IZanEventCenter::Invalidate();
        CTestClock::Remove();
    }
    // Advances the clocks by whole seconds, one tick per second.
    void Seconds(int n) {
        // Both clocks move 1000 ms before each tick, so Seconds(5) gives five OnTimer calls, at +1
        // s through +5 s.
        for (int i = 0; i < n; ++i) {
            CTestClock::AdvanceMs(1000);
            m_center->OnTimer(nullptr, 0, nullptr, nullptr);
        }
    }
    void Start(tag_MEKEVT_SCHEDULE* schedule = nullptr) {
        m_center->Notify(kEv, ZANEVENT_ACTION_START, kSrc, m_handler.Get(), schedule);
    }
    void Stop() { m_center->Notify(kEv, ZANEVENT_ACTION_STOP, kSrc, m_handler.Get(), nullptr); }

    IZanEventCenter* m_center = nullptr;
    CTestListener m_listener;
    // An enabled handler record with a hold delay of 0, passed with every start and stop.
    CTestHandler m_handler{true, 0};
};

TEST_F(EventCenterTest, SingletonLifecycle) {
    // A second Initialize while the center exists fails with ZAN_ERR_STATE and keeps the same
    // instance.
    EXPECT_EQ(IZanEventCenter::Initialize(), ZAN_ERR_STATE);
    EXPECT_EQ(IZanEventCenter::Instance(), m_center);
}

TEST_F(EventCenterTest, StartStopWithoutDelaysEmptiesTheTable) {
    Start();
    EXPECT_TRUE(m_center->HasEvent(kEv, kSrc));
    Stop();
    // The listener records action 0 for the start and 1 for the stop; equality on E compares only
    // event, action and source, not the handler.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 0, kSrc}, {kEv, 1, kSrc}}));
    EXPECT_EQ(m_center->GetEventCount(), 0u);
    // A stop for an event not in the table reaches nobody.
    Stop();
    EXPECT_TRUE(m_listener.Take().empty());
}

TEST_F(EventCenterTest, SourceEventsPassThroughWithoutTouchingTheTable) {
    // Source on and off reach listeners as actions 2 and 3 with a null handler, and they create no
    // table item.
    m_center->Notify(kEv, ZANEVENT_ACTION_SOURCE_ON, kSrc + 3, nullptr, nullptr);
    m_center->Notify(kEv, ZANEVENT_ACTION_SOURCE_OFF, kSrc + 3, nullptr, nullptr);
    auto got = m_listener.Take();
    EXPECT_EQ(got, (std::vector<E>{{kEv, 2, kSrc + 3}, {kEv, 3, kSrc + 3}}));
    EXPECT_EQ(got[0].handler, nullptr);
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, DelayedCallsRunInOrderThenTheItemGoes) {
    // Both delays count from the stop: the 5 s call arrives on the fifth tick and the 10 s call on
    // the tenth, after which the ended item leaves the table.
    m_listener.m_delaysOnStop = {10, 5};
    Start();
    Stop();
    m_listener.Take();
    EXPECT_TRUE(m_center->HasEvent(kEv, kSrc));  // kept for its delayed calls
    Seconds(4);
    EXPECT_TRUE(m_listener.Take().empty());
    Seconds(1);
    auto got = m_listener.Take();
    ASSERT_EQ(got, (std::vector<E>{{kEv, ZANEVENT_ACTION_DELAY, kSrc}}));
    EXPECT_EQ(got[0].handler, m_handler.Get());
    EXPECT_TRUE(m_center->HasEvent(kEv, kSrc));
    Seconds(4);
    EXPECT_TRUE(m_listener.Take().empty());
    Seconds(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, ZANEVENT_ACTION_DELAY, kSrc}}));
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, DelayForAnUnknownEventIsDropped) {
    // No item exists for this event and source, so the requested call is never made and nothing is
    // added.
    m_center->AddDelayEvent(&m_listener, m_listener.Handler(), kEv, 0, kSrc, 0);
    Seconds(2);
    EXPECT_TRUE(m_listener.Take().empty());
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, RestartCancelsPendingDelayedCalls) {
    m_listener.m_delaysOnStop = {5};
    Start();
    Stop();
    Seconds(3);
    m_listener.m_delaysOnStop.clear();
    // Starting again 3 s after the stop drops the 5 s call still pending, and with no delays
    // requested the next stop removes the item at once.
    Start();
    m_listener.Take();
    Seconds(10);
    EXPECT_TRUE(m_listener.Take().empty());
    EXPECT_TRUE(m_center->HasEvent(kEv, kSrc));
    Stop();
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 1, kSrc}}));
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, DelaysOnARunningEventTraceButDoNotStopTheTick) {
    // The delay is requested while the start is handled, so it falls due while the event still
    // runs; the tick delivers it and writes an OnTimer trace line to stderr, but it keeps the
    // item.
    m_listener.m_delaysOnStart = {1};
    Start();
    m_listener.Take();
    testing::internal::CaptureStderr();
    Seconds(1);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("====>(Func = IZanEventCenter::OnTimer"), std::string::npos) << trace;
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, ZANEVENT_ACTION_DELAY, kSrc}}));
    EXPECT_TRUE(m_center->HasEvent(kEv, kSrc));  // still running
    Stop();
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, ScheduleClosingSuspendsEveryMinuteAndReopeningResumesOnce) {
    // Open 10:00-10:02 and again from 10:04.
    tag_MEKEVT_SCHEDULE s = MondaySchedule(10, 0, 10, 2);
    // Section 1 of Monday runs from 10:04 to 24:00, alongside section 0 from 10:00 to 10:02.
    SetSection(s, 1, 1, 10, 4, 0, 24, 0, 0);
    Start(&s);
    Seconds(1);  // the first tick evaluates: open, nothing to say
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 0, kSrc}}));
    Seconds(119);  // 10:02:00
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 1, kSrc}}));
    Seconds(59);
    EXPECT_TRUE(m_listener.Take().empty());
    Seconds(1);  // 10:03:00, still closed: said again
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 1, kSrc}}));
    Seconds(60);  // 10:04:00
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 0, kSrc}}));
    // From 10:04:00 to 10:06:00 the schedule stays open, so the resume is sent only once and not
    // repeated each minute.
    Seconds(120);
    EXPECT_TRUE(m_listener.Take().empty());
    Stop();
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 1, kSrc}}));
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, FirstTickEvaluatesSchedules) {
    // An empty schedule is never open, so the first evaluation reports a stop.
    tag_MEKEVT_SCHEDULE closed = EmptySchedule();
    Start(&closed);
    m_listener.Take();
    m_center->OnTimer(nullptr, 0, nullptr, nullptr);  // same minute as the start
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, 1, kSrc}}));
}

TEST_F(EventCenterTest, TraceLineNamesFamilyChannelAndSubIndex) {
    testing::internal::CaptureStderr();
    Start();
    std::string line = testing::internal::GetCapturedStderr();
    // Captures stderr around one Start and looks for Notify's exact trace line for kEv with action
    // 0 and the source fields as the center prints them.
    EXPECT_NE(line.find("IZanEventCenter::Notify() : event = 20, action = 0, src = 1, idx = 2, "
                        "subidx = 0\n"),
              std::string::npos)
        << line;
}

TEST_F(EventCenterTest, DetachDropsTheListenersDelayedCalls) {
    CTestListener other;
    ASSERT_EQ(m_center->Attach(&other, other.Handler()), ZAN_OK);
    m_listener.m_delaysOnStop = {2};
    other.m_delaysOnStop = {2};
    Start();
    Stop();
    m_listener.Take();
    other.Take();
    // Detaching other drops its pending 2 s call, while m_listener's call still arrives on the
    // second tick and then the item goes.
    ASSERT_EQ(m_center->Detach(&other, other.Handler()), ZAN_OK);
    Seconds(3);
    EXPECT_TRUE(other.Take().empty());
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, ZANEVENT_ACTION_DELAY, kSrc}}));
    EXPECT_EQ(m_center->GetEventCount(), 0u);

    // With all of an ended event's delays gone, the next tick removes it.
    m_listener.m_delaysOnStop = {5};
    Start();
    Stop();
    // Detaching the only listener with a pending call leaves the ended item with nothing to wait
    // for.
    ASSERT_EQ(m_center->Detach(&m_listener, m_listener.Handler()), ZAN_OK);
    Seconds(1);
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

// A listener that, in its own delayed call, detaches another listener whose
// call is due in the same tick.
class CDetacher : public CTestListener {
public:
    int OnDelay(CZanObject* s, unsigned e, void* p1, void* p2) {
        // Detaches the victim from inside the center's tick, before recording its own call.
        IZanEventCenter::Instance()->Detach(m_victim, m_victim->Handler());
        return OnEvent(s, e, p1, p2);
    }
    CTestListener* m_victim = nullptr;
};

TEST_F(EventCenterTest, DetachInsideADelayedCallCancelsCallsDueInTheSameTick) {
    CDetacher first;
    CTestListener victim;
    first.m_victim = &victim;
    ASSERT_EQ(m_center->Attach(&victim, victim.Handler()), ZAN_OK);
    Start();
    // Both calls fall due one second after the stop, with the detacher's queued first; the test
    // expects it to run first in that tick and the victim's call not to follow.
    m_center->AddDelayEvent(&first, static_cast<ZanSignalHandler>(&CDetacher::OnDelay), kEv, 0,
                            kSrc, 1);
    m_center->AddDelayEvent(&victim, victim.Handler(), kEv, 0, kSrc, 1);
    Stop();
    victim.Take();
    Seconds(1);
    EXPECT_EQ(first.Take().size(), 1u);
    EXPECT_TRUE(victim.Take().empty());
    EXPECT_EQ(m_center->GetEventCount(), 0u);
}

TEST_F(EventCenterTest, ForgottenHandlerIsNeverHandedOut) {
    m_listener.m_delaysOnStop = {1};
    Start();
    Stop();
    m_listener.Take();
    // After ForgetHandler the pending call still arrives, but it carries a null handler instead of
    // the record.
    m_center->ForgetHandler(m_handler.Get());
    Seconds(1);
    auto got = m_listener.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].handler, nullptr);
}

TEST_F(EventCenterTest, RealTimerTicksUntilStopped) {
    CTestClock::Remove();  // real clocks for the real timer
    // A delay of 0 falls due on the first real tick.
    m_listener.m_delaysOnStop = {0};
    Start();
    Stop();
    m_listener.Take();
    m_center->StartTimer();
    // Waits up to 100 × 50 ms, that is 5 s, for the timer thread to deliver that call.
    for (int i = 0; i < 100 && m_listener.Count() == 0; ++i) ZanSleepMS(50);
    m_center->StopTimer();
    // StopTimer is called twice in a row, and the delivered call must still be readable
    // afterwards.
    m_center->StopTimer();
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{kEv, ZANEVENT_ACTION_DELAY, kSrc}}));
}

}  // namespace
