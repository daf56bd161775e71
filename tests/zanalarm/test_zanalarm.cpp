/*
 * Drives the alarm singleton through a fixture that controls time. Each test starts at Monday
 * 10:00:00 on an installed test clock, with 4 channels, 4 ports and 1 output, and with a listener
 * attached. The listener collects delivered events as triples of event, action and source. Tests
 * call the worker's pass and the event center's tick themselves, so start, stop, hold, schedule
 * and delayed-call timing can be checked to the half-second. Source events carry src + bit + 1,
 * next to the start and stop of the source itself. The last tests remove the clock and run the
 * real worker and timer to check Start, Stop and Invalidate.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "zanalarmtest.h"

namespace {

using E = tag_TEST_EVENT;
constexpr unsigned ON = ZANEVENT_ACTION_SOURCE_ON, OFF = ZANEVENT_ACTION_SOURCE_OFF;
constexpr unsigned START = ZANEVENT_ACTION_START, STOP = ZANEVENT_ACTION_STOP;
constexpr unsigned DELAY = ZANEVENT_ACTION_DELAY;
constexpr unsigned NORMAL = ZANALARM_EVENT_NORMAL;

// Four channels, four ports, one output; the worker is not started: tests
// run its passes (every 500 ms of test time) and the center's ticks (every
// second) themselves.
class AlarmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock is installed before Initialize and removed only after Invalidate, so the alarm
        // object never runs against the real clock in between.
        CTestClock::Install(CTestClock::Monday(10, 0, 0));
        ASSERT_EQ(IZanAlarm::Initialize(4, 4, 1), ZAN_OK);
        m_alarm = IZanAlarm::Instance();
        ASSERT_EQ(m_alarm->Attach(&m_listener, m_listener.Handler()), ZAN_OK);
    }
    void TearDown() override {
        // The listener is detached before Invalidate tears down the singleton and its event
        // center.
        m_alarm->Detach(&m_listener, m_listener.Handler());
        IZanAlarm::Invalidate();
        CTestClock::Remove();
    }
    void Pass() { CZanAlarmProbe::RunPass(m_alarm); }
    // Test time moves in 500 ms steps: a pass each, a tick each second.
    void Run(int halfSeconds) {
        for (int i = 0; i < halfSeconds; ++i) {
            CTestClock::AdvanceMs(500);
            Pass();
            // m_half counts half-seconds across all Run calls, so ticks keep a one-second rhythm
            // however the steps are split. For example, Run(1) twice gives exactly one tick, on
            // the second step.
            if (++m_half % 2 == 0)
                IZanEventCenter::Instance()->OnTimer(nullptr, 0, nullptr, nullptr);
        }
    }
    // Runs until the listener has something, at most limit half-seconds; the
    // number of half-seconds it took.
    int RunUntilEvent(int limit) {
        // The count starts at 1, so a result of 20 means 10 seconds of test time. The result is -1
        // if nothing arrived within the limit.
        for (int i = 1; i <= limit; ++i) {
            Run(1);
            if (m_listener.Count()) return i;
        }
        return -1;
    }

    IZanAlarm* m_alarm = nullptr;
    CTestListener m_listener;
    int m_half = 0;
};

// The table also fixes the order of the checks. With a bad type and a bad port, the type error
// (ZAN_ERR_RANGE) wins. A null handler with a bad type gives ZAN_ERR_ARG. A disabled smart kind
// beats a bad channel. A state query on a disabled kind still succeeds even though reporting to it
// does not.
TEST_F(AlarmTest, ArgumentsAreCheckedBeforeAnythingChanges) {
    IZanAlarm* a = m_alarm;
    CTestHandler h;
    tag_MEKEVT_SCHEDULE s = EmptySchedule();
    unsigned w = 0;
    struct Case {
        const char* what;
        std::function<int()> call;
        int expect;
    } cases[] = {
        {"normal index", [&] { return a->NotifyAlarmNormal(1, true, 0); }, ZAN_ERR_ARG},
        {"normal bit 32", [&] { return a->NotifyAlarmNormal(0, true, 32); }, ZAN_ERR_ARG},
        {"normal bit 31", [&] { return a->NotifyAlarmNormal(0, true, 31); }, ZAN_OK},
        {"port type 1", [&] { return a->NotifyAlarmPort(1, true, 0); }, ZAN_ERR_RANGE},
        {"port type 1 bad port", [&] { return a->NotifyAlarmPort(1, true, 9); }, ZAN_ERR_RANGE},
        {"port type 2", [&] { return a->NotifyAlarmPort(2, true, 0); }, ZAN_ERR_ARG},
        {"port index", [&] { return a->NotifyAlarmPort(0, true, 4); }, ZAN_ERR_ARG},
        {"port ok", [&] { return a->NotifyAlarmPort(0, true, 3); }, ZAN_OK},
        {"channel", [&] { return a->NotifyChannelAlarmNormal(4, 0, true, 0); }, ZAN_ERR_ARG},
        {"channel index", [&] { return a->NotifyChannelAlarmNormal(0, 1, true, 0); }, ZAN_ERR_ARG},
        {"channel bit", [&] { return a->NotifyChannelAlarmNormal(0, 0, true, 32); }, ZAN_ERR_ARG},
        {"smart disabled", [&] { return a->NotifyChannelAlarmSmart(0, 5, true, 0); },
         ZAN_ERR_RANGE},
        {"smart 13", [&] { return a->NotifyChannelAlarmSmart(0, 13, true, 0); }, ZAN_ERR_RANGE},
        {"smart bad channel", [&] { return a->NotifyChannelAlarmSmart(9, 1, true, 0); },
         ZAN_ERR_ARG},
        {"smart bad bit", [&] { return a->NotifyChannelAlarmSmart(0, 1, true, 32); }, ZAN_ERR_ARG},
        {"enable 13", [&] { return a->EnableSmart(13, true); }, ZAN_ERR_ARG},
        {"handler null", [&] { return a->SetEventHandlerNormal(0, nullptr); }, ZAN_ERR_ARG},
        {"handler index", [&] { return a->SetEventHandlerNormal(1, h.Get()); }, ZAN_ERR_ARG},
        {"port handler null first", [&] { return a->SetEventHandlerPort(1, 0, nullptr); },
         ZAN_ERR_ARG},
        {"port handler type 1", [&] { return a->SetEventHandlerPort(1, 0, h.Get()); },
         ZAN_ERR_RANGE},
        {"port handler port", [&] { return a->SetEventHandlerPort(0, 4, h.Get()); }, ZAN_ERR_ARG},
        {"channel handler", [&] { return a->SetChannelEventHandlerNormal(4, 0, h.Get()); },
         ZAN_ERR_ARG},
        {"smart handler disabled", [&] { return a->SetChannelEventHandlerSmart(9, 7, h.Get()); },
         ZAN_ERR_RANGE},
        {"smart handler channel", [&] { return a->SetChannelEventHandlerSmart(9, 0, h.Get()); },
         ZAN_ERR_ARG},
        {"schedule null", [&] { return a->SetEventScheduleNormal(0, nullptr); }, ZAN_ERR_ARG},
        {"port schedule type 1", [&] { return a->SetEventSchedulePort(1, 0, &s); }, ZAN_ERR_RANGE},
        {"port schedule type 3", [&] { return a->SetEventSchedulePort(3, 0, &s); }, ZAN_ERR_ARG},
        {"channel schedule", [&] { return a->SetChannelEventScheduleNormal(0, 1, &s); },
         ZAN_ERR_ARG},
        {"smart schedule disabled", [&] { return a->SetChannelEventScheduleSmart(0, 3, &s); },
         ZAN_ERR_RANGE},
        {"smart schedule null", [&] { return a->SetChannelEventScheduleSmart(0, 2, nullptr); },
         ZAN_ERR_ARG},
        {"state index", [&] { return a->GetStateAlarmNormal(w, 1); }, ZAN_ERR_ARG},
        {"state channel", [&] { return a->GetStateChannelAlarmNormal(w, 4, 0); }, ZAN_ERR_ARG},
        {"state smart 13", [&] { return a->GetStateChannelAlarmSmart(w, 0, 13); }, ZAN_ERR_ARG},
        {"state disabled smart", [&] { return a->GetStateChannelAlarmSmart(w, 0, 7); }, ZAN_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expect) << c.what;
    // Of all the calls, only the accepted bit-31 report left a stored bit. The rejected bit-32
    // report changed nothing.
    EXPECT_EQ(CZanAlarmProbe::Normal(a)->dwRequested.load(), 1u << 31);
    // The accepted report on port 3 is stored as requested even though no pass has applied it.
    EXPECT_TRUE(CZanAlarmProbe::Port(a, 3)->GetRequested());
    // A handler call that failed its checks leaves the device's handler unset.
    EXPECT_EQ(CZanAlarmProbe::Normal(a)->pHandler, nullptr);

    EXPECT_EQ(a->EnableSmart(5, true), ZAN_OK);
    // Once kind 5 is enabled, the same report that returned ZAN_ERR_RANGE in the table succeeds.
    EXPECT_EQ(a->NotifyChannelAlarmSmart(0, 5, true, 0), ZAN_OK);
}

TEST_F(AlarmTest, CountsAndSmartKindsAtStart) {
    // A second Initialize while an instance exists is refused and keeps the first instance and its
    // counts.
    EXPECT_EQ(IZanAlarm::Initialize(1, 1, 1), ZAN_ERR_STATE);
    EXPECT_EQ(IZanAlarm::Instance(), m_alarm);
    EXPECT_EQ(m_alarm->GetChannels(), 4u);
    EXPECT_EQ(m_alarm->GetAlarmIns(), 4u);
    EXPECT_EQ(m_alarm->GetAlarmOuts(), 1u);
    // Smart kinds 0 to 2 start enabled; 3 and above, and the out-of-range 13, report disabled.
    for (unsigned k = 0; k <= 13; ++k) EXPECT_EQ(m_alarm->IsEnableSmart(k), k <= 2) << k;
    ASSERT_EQ(m_alarm->EnableSmart(1, false), ZAN_OK);
    EXPECT_FALSE(m_alarm->IsEnableSmart(1));
}

// One row per alarm source family and kind: how to arm it and report its
// bit 5, and the events it must give.
struct SourceCase {
    std::string name;
    std::function<int(IZanAlarm*, tag_MEKEVT_HANDLER*)> arm;
    std::function<int(IZanAlarm*, bool)> report;
    // Returns the library's stored record where the probe can reach it; only the device row sets
    // this, the rest leave it null.
    std::function<tag_MEKEVT_HANDLER*(IZanAlarm*)> owned;
    unsigned event;
    unsigned src;
    // Ports give no per-bit ON and OFF events, only START and STOP.
    bool sourceEvents;
};

std::vector<SourceCase> AllSources() {
    std::vector<SourceCase> v;
    v.push_back({"device normal",
                 [](IZanAlarm* a, tag_MEKEVT_HANDLER* h) { return a->SetEventHandlerNormal(0, h); },
                 [](IZanAlarm* a, bool on) { return a->NotifyAlarmNormal(0, on, 5); },
                 [](IZanAlarm* a) { return CZanAlarmProbe::Normal(a)->pHandler; }, NORMAL, 0,
                 true});
    for (unsigned c : {0u, 3u}) {
        v.push_back(
            {"channel normal " + std::to_string(c),
             [c](IZanAlarm* a, tag_MEKEVT_HANDLER* h) {
                 return a->SetChannelEventHandlerNormal(c, 0, h);
             },
             [c](IZanAlarm* a, bool on) { return a->NotifyChannelAlarmNormal(c, 0, on, 5); },
             nullptr, NORMAL, ZanEventSrcChannel(c), true});
    }
    for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k) {
        unsigned c = k % 4;
        v.push_back(
            {"smart kind " + std::to_string(k),
             [c, k](IZanAlarm* a, tag_MEKEVT_HANDLER* h) {
                 return a->SetChannelEventHandlerSmart(c, k, h);
             },
             [c, k](IZanAlarm* a, bool on) { return a->NotifyChannelAlarmSmart(c, k, on, 5); },
             nullptr, ZANALARM_EVENT_SMART + k, ZanEventSrcChannel(c), true});
    }
    for (unsigned j : {0u, 3u}) {
        v.push_back(
            {"port " + std::to_string(j),
             [j](IZanAlarm* a, tag_MEKEVT_HANDLER* h) { return a->SetEventHandlerPort(0, j, h); },
             [j](IZanAlarm* a, bool on) { return a->NotifyAlarmPort(0, on, j); }, nullptr,
             ZANALARM_EVENT_PORT, j + 1, false});
    }
    return v;
}

TEST_F(AlarmTest, EveryAlarmKindStartsAndStops) {
    // Every smart kind is enabled first, since only kinds 0 to 2 are enabled at start.
    for (unsigned k = 0; k < ZANALARM_SMART_KINDS; ++k)
        ASSERT_EQ(m_alarm->EnableSmart(k, true), ZAN_OK);
    CTestHandler handler(true, 0);
    for (const SourceCase& c : AllSources()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.report(m_alarm, true), ZAN_OK);
        // A report with no handler set is kept, so arming afterwards starts the alarm on the next
        // pass without a new report.
        Pass();  // no handler yet: stored only
        EXPECT_TRUE(m_listener.Take().empty());
        ASSERT_EQ(c.arm(m_alarm, handler.Get()), ZAN_OK);
        for (int round = 0; round < 2; ++round) {
            // The second round reports again after a full stop, to show a source can restart.
            if (round) {
                ASSERT_EQ(c.report(m_alarm, true), ZAN_OK);
            }
            Pass();
            auto got = m_listener.Take();
            std::vector<E> want;
            // Bit 5 gives source src + 5 + 1 = src + 6, and its ON comes before the START of the
            // source.
            if (c.sourceEvents) want.push_back({c.event, ON, c.src + 6});
            want.push_back({c.event, START, c.src});
            ASSERT_EQ(got, want);
            // Starts carry the library's own copy of the record.
            EXPECT_NE(got.back().handler, nullptr);
            EXPECT_NE(got.back().handler, handler.Get());
            if (c.owned) {
                EXPECT_EQ(got.back().handler, c.owned(m_alarm));
            }
            // A pass with nothing new must give no repeated events.
            Pass();
            EXPECT_TRUE(m_listener.Take().empty());
            ASSERT_EQ(c.report(m_alarm, false), ZAN_OK);
            Pass();
            want.clear();
            if (c.sourceEvents) want.push_back({c.event, OFF, c.src + 6});
            want.push_back({c.event, STOP, c.src});
            EXPECT_EQ(m_listener.Take(), want);
        }
    }
    // With no hold and no delayed calls asked for, nothing is left queued in the event center.
    EXPECT_EQ(IZanEventCenter::Instance()->GetEventCount(), 0u);
}

// The state words, and the masks asked for by channel, show only bits that a pass has applied.
// Reported bits are not visible until then.
TEST_F(AlarmTest, StateWordsAndMasks) {
    CTestHandler handler(true, 0);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(2, 1, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(2, 0, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetEventHandlerNormal(0, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmSmart(2, 1, true, 0);
    m_alarm->NotifyChannelAlarmSmart(2, 1, true, 4);
    m_alarm->NotifyChannelAlarmNormal(2, 0, true, 7);
    m_alarm->NotifyAlarmNormal(0, true, 2);
    unsigned w = 0;
    ASSERT_EQ(m_alarm->GetStateChannelAlarmSmart(w, 2, 1), ZAN_OK);
    EXPECT_EQ(w, 0u);  // reported, not applied yet
    Pass();
    ASSERT_EQ(m_alarm->GetStateChannelAlarmSmart(w, 2, 1), ZAN_OK);
    // Bits 0 and 4 give 0x11; bit 7 below gives 0x80, and bit 2 of the device gives 0x4.
    EXPECT_EQ(w, 0x11u);
    ASSERT_EQ(m_alarm->GetStateChannelAlarmNormal(w, 2, 0), ZAN_OK);
    EXPECT_EQ(w, 0x80u);
    ASSERT_EQ(m_alarm->GetStateAlarmNormal(w, 0), ZAN_OK);
    EXPECT_EQ(w, 0x4u);

    tag_ZANMASK* m = nullptr;
    ASSERT_EQ(m_alarm->GetStateChannelAlarmSmart(m, 2), ZAN_OK);
    // The smart mask has 13 bits, one per kind, and only kind 1 is active.
    EXPECT_EQ(ZANMASK_GetBits(m), 13u);
    EXPECT_EQ(ZANMASK_GetChecked(m), 1);
    EXPECT_TRUE(ZANMASK_Check(m, 1));
    // The mask out-parameter must be null on entry; a mask that is still held is refused with
    // ZAN_ERR_STATE.
    EXPECT_EQ(m_alarm->GetStateChannelAlarmSmart(m, 2), ZAN_ERR_STATE);  // must come in empty
    ZANMASK_Free(&m);
    ASSERT_EQ(m_alarm->GetStateChannelAlarmNormal(m, 2), ZAN_OK);
    EXPECT_TRUE(ZANMASK_Check(m, 0));
    ZANMASK_Free(&m);
    ASSERT_EQ(m_alarm->GetStateChannelAlarmNormal(m, 1), ZAN_OK);
    EXPECT_FALSE(ZANMASK_Check(m, 0));
    ZANMASK_Free(&m);
    ASSERT_EQ(m_alarm->GetStateAlarmNormal(m), ZAN_OK);
    EXPECT_EQ(ZANMASK_GetBits(m), 1u);
    EXPECT_TRUE(ZANMASK_Check(m, 0));
    ZANMASK_Free(&m);
}

// The schedule is open Monday 08:00 to 18:00, so it allows the alarm at 10:00. The handler holds a
// stop for 10 seconds. The listener asks for a 5-second delayed call when it handles the stop.
TEST_F(AlarmTest, HoldDelayWithScheduleThenDelayedCall) {
    const unsigned src = ZanEventSrcChannel(0);
    CTestHandler handler(true, 10);
    tag_MEKEVT_SCHEDULE s = MondaySchedule(8, 0, 18, 0);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetChannelEventScheduleNormal(0, 0, &s), ZAN_OK);
    m_listener.m_delaysOnStop = {5};

    m_alarm->NotifyChannelAlarmNormal(0, 0, true, 0);
    Run(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, ON, src + 1}, {NORMAL, START, src}}));
    Run(4);
    m_alarm->NotifyChannelAlarmNormal(0, 0, false, 0);
    Run(1);
    // Clearing the bit gives OFF at once, but STOP waits out the hold, and the state word is
    // already 0.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, OFF, src + 1}}));
    unsigned w = 1;
    m_alarm->GetStateChannelAlarmNormal(w, 0, 0);
    EXPECT_EQ(w, 0u);
    // Held: the stop comes at the first pass 10 whole seconds on.
    EXPECT_EQ(RunUntilEvent(40), 20);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, STOP, src}}));
    // The delay the listener asked for while handling the stop.
    int halves = RunUntilEvent(40);
    // The delayed call arrives 10 to 12 half-seconds after the stop, that is 5 to 6 seconds,
    // depending on where the stop fell against the one-second tick.
    EXPECT_GE(halves, 10);
    EXPECT_LE(halves, 12);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, DELAY, src}}));
    // A delayed call fires once and leaves no pending entry.
    Run(20);
    EXPECT_TRUE(m_listener.Take().empty());
    EXPECT_EQ(IZanEventCenter::Instance()->GetEventCount(), 0u);
}

// A bit that returns 5 seconds into the hold gives ON but no new START, since the source never
// stopped. Clearing it again starts a full 10-second hold from that point: 20 half-seconds.
TEST_F(AlarmTest, ReturningBitCancelsTheHold) {
    const unsigned src = ZanEventSrcChannel(1);
    CTestHandler handler(true, 10);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(1, 0, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmNormal(1, 0, true, 2);
    Run(1);
    m_alarm->NotifyChannelAlarmNormal(1, 0, false, 2);
    Run(1);
    m_listener.Take();
    Run(10);  // 5 s into the hold
    m_alarm->NotifyChannelAlarmNormal(1, 0, true, 2);
    Run(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, ON, src + 3}}));
    Run(40);
    EXPECT_TRUE(m_listener.Take().empty());
    m_alarm->NotifyChannelAlarmNormal(1, 0, false, 2);
    Run(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, OFF, src + 3}}));
    EXPECT_EQ(RunUntilEvent(40), 20);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, STOP, src}}));
}

TEST_F(AlarmTest, BitsApplyInAscendingOrderAndStopAfterTheLast) {
    const unsigned src = ZanEventSrcChannel(0);
    CTestHandler handler(true, 0);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmNormal(0, 0, true, 3);
    m_alarm->NotifyChannelAlarmNormal(0, 0, true, 0);
    Pass();
    // Bits set in one pass are applied lowest first, so START follows the ON of bit 0 and comes
    // before the ON of bit 3.
    EXPECT_EQ(m_listener.Take(),
              (std::vector<E>{{NORMAL, ON, src + 1}, {NORMAL, START, src}, {NORMAL, ON, src + 4}}));
    m_alarm->NotifyChannelAlarmNormal(0, 0, false, 0);
    m_alarm->NotifyChannelAlarmNormal(0, 0, false, 3);
    Pass();
    EXPECT_EQ(
        m_listener.Take(),
        (std::vector<E>{{NORMAL, OFF, src + 1}, {NORMAL, OFF, src + 4}, {NORMAL, STOP, src}}));
}

TEST_F(AlarmTest, ScheduleHoldsBackAStartUntilItOpens) {
    const unsigned src = ZanEventSrcChannel(2);
    CTestHandler handler(true, 0);
    // The schedule opens at 10:01, so the report made at 10:00:00 cannot start yet.
    tag_MEKEVT_SCHEDULE s = MondaySchedule(10, 1, 24, 0);  // closed for the current minute
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(2, 0, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetChannelEventScheduleSmart(2, 0, &s), ZAN_OK);
    m_alarm->NotifyChannelAlarmSmart(2, 0, true, 0);
    Run(119);  // up to 10:00:59.5
    EXPECT_TRUE(m_listener.Take().empty());
    unsigned w = 1;
    // The state word stays 0 while the schedule is closed: the report is held back, not applied.
    m_alarm->GetStateChannelAlarmSmart(w, 2, 0);
    EXPECT_EQ(w, 0u);
    Run(1);  // 10:01:00
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{ZANALARM_EVENT_SMART, ON, src + 1},
                                                 {ZANALARM_EVENT_SMART, START, src}}));
}

// Port 3 reports as source 4, and port events use event number 0. Section 0 is open 10:00 to
// 10:02, and a second section opens at 10:05.
TEST_F(AlarmTest, ScheduleClosingSuspendsAndReopeningResumesAnActiveAlarm) {
    const unsigned src = 4;  // port 3
    CTestHandler handler(true, 0);
    tag_MEKEVT_SCHEDULE s = MondaySchedule(10, 0, 10, 2);
    SetSection(s, 1, 1, 10, 5, 0, 24, 0, 0);
    ASSERT_EQ(m_alarm->SetEventHandlerPort(0, 3, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetEventSchedulePort(0, 3, &s), ZAN_OK);
    m_alarm->NotifyAlarmPort(0, true, 3);
    Run(2);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, START, src}}));
    // After 2 + 238 = 240 half-seconds, that is 10:02:00, the closing schedule gives STOP while
    // the port is still active.
    Run(238);  // 10:02:00
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, STOP, src}}));
    Run(360);  // 10:05:00, after 10:03 and 10:04 said it again
    // While the schedule is closed, STOP is sent again at 10:03 and 10:04; at 10:05 the reopened
    // section gives START.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, STOP, src}, {0, STOP, src}, {0, START, src}}));
    m_alarm->NotifyAlarmPort(0, false, 3);
    Run(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, STOP, src}}));
    EXPECT_EQ(IZanEventCenter::Instance()->GetEventCount(), 0u);
}

TEST_F(AlarmTest, DisabledHandlerStopsAndReenablingStartsAgain) {
    const unsigned src = ZanEventSrcChannel(0);
    CTestHandler handler(true, 0);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmNormal(0, 0, true, 1);
    Pass();
    m_listener.Take();
    handler->dwFlags = 0;
    // The changed record only takes effect when it is set again; the library works from its own
    // copy.
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    Pass();
    // Disabling stops the running source and clears its applied state. Later passes stay silent,
    // but the reported bit is kept.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, STOP, src}}));
    unsigned w = 1;
    m_alarm->GetStateChannelAlarmNormal(w, 0, 0);
    EXPECT_EQ(w, 0u);
    Pass();
    EXPECT_TRUE(m_listener.Take().empty());
    handler->dwFlags = MEKEVT_HANDLER_ENABLE;
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    Pass();
    // Re-enabling restarts from the still-reported bit 1 (source src + 2) without a new report.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, ON, src + 2}, {NORMAL, START, src}}));
}

TEST_F(AlarmTest, DisablingAHoldingSourceStopsItOnceOnly) {
    const unsigned src = ZanEventSrcChannel(0);
    CTestHandler handler(true, 5);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmNormal(0, 0, true, 0);
    Run(1);
    m_alarm->NotifyChannelAlarmNormal(0, 0, false, 0);
    Run(1);
    m_listener.Take();
    handler->dwFlags = 0;
    m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get());
    Run(1);
    // Disabling during the 5-second hold ends it with one STOP at once.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{NORMAL, STOP, src}}));
    handler->dwFlags = MEKEVT_HANDLER_ENABLE;
    m_alarm->SetChannelEventHandlerNormal(0, 0, handler.Get());
    testing::internal::CaptureStderr();
    Run(20);
    std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_listener.Take().empty());
    // For the 10 seconds after re-enabling, the library's stderr trace must not contain this text,
    // and the listener must get nothing.
    EXPECT_EQ(trace.find("action = 1"), std::string::npos) << trace;
}

// Unlike a normal source, a smart kind that is disabled during its 3-second hold stays active in
// its mask and sends nothing. Re-enabling it after the hold has run out gives the STOP within one
// half-second.
TEST_F(AlarmTest, SmartKindInItsHoldStaysActiveWhileDisabled) {
    const unsigned src = ZanEventSrcChannel(1);
    CTestHandler handler(true, 3);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(1, 2, handler.Get()), ZAN_OK);
    m_alarm->NotifyChannelAlarmSmart(1, 2, true, 0);
    Run(1);
    m_alarm->NotifyChannelAlarmSmart(1, 2, false, 0);
    Run(1);
    m_listener.Take();
    handler->dwFlags = 0;
    m_alarm->SetChannelEventHandlerSmart(1, 2, handler.Get());
    Run(20);
    EXPECT_TRUE(m_listener.Take().empty());
    tag_ZANMASK* m = nullptr;
    m_alarm->GetStateChannelAlarmSmart(m, 1);
    EXPECT_TRUE(ZANMASK_Check(m, 2));
    ZANMASK_Free(&m);
    handler->dwFlags = MEKEVT_HANDLER_ENABLE;
    m_alarm->SetChannelEventHandlerSmart(1, 2, handler.Get());
    Run(1);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{ZANALARM_EVENT_SMART + 2, STOP, src}}));
}

TEST_F(AlarmTest, RemovingAnActiveSmartHandlerLeavesNoDanglingRecord) {
    const unsigned src = ZanEventSrcChannel(0);
    CTestHandler handler(true, 0);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(0, 0, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(0, 1, handler.Get()), ZAN_OK);
    // Kind 0 running; kind 1 ended with a delayed call still pending.
    m_alarm->NotifyChannelAlarmSmart(0, 0, true, 0);
    m_alarm->NotifyChannelAlarmSmart(0, 1, true, 0);
    Run(1);
    // Kind 1's STOP triggers a 3-second delayed call, which is still pending when its handler is
    // removed.
    m_listener.m_delaysOnStop = {3};
    m_alarm->NotifyChannelAlarmSmart(0, 1, false, 0);
    Run(1);
    m_listener.m_delaysOnStop.clear();
    m_listener.Take();

    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(0, 0, nullptr), ZAN_OK);
    ASSERT_EQ(m_alarm->SetChannelEventHandlerSmart(0, 1, nullptr), ZAN_OK);
    Run(1);  // kind 0 is stopped: its bit was applied
    auto got = m_listener.Take();
    ASSERT_EQ(got, (std::vector<E>{{ZANALARM_EVENT_SMART, STOP, src}}));
    // The STOP sent after the handler was removed carries a null record, not one that has already
    // been freed.
    EXPECT_EQ(got[0].handler, nullptr);
    ASSERT_EQ(RunUntilEvent(10) > 0, true);
    got = m_listener.Take();
    ASSERT_EQ(got, (std::vector<E>{{ZANALARM_EVENT_SMART + 1, DELAY, src}}));
    // The delayed call for kind 1 is still delivered, also with a null record.
    EXPECT_EQ(got[0].handler, nullptr);
    EXPECT_EQ(IZanEventCenter::Instance()->GetEventCount(), 0u);
}

TEST_F(AlarmTest, RealWorkerAppliesReportsMadeBeforeStart) {
    // The real worker thread and timer run on the real clock, so the test clock is removed.
    CTestClock::Remove();  // real clocks for the real thread and timer
    CTestHandler handler(true, 0);
    ASSERT_EQ(m_alarm->SetEventHandlerPort(0, 0, handler.Get()), ZAN_OK);
    ASSERT_EQ(m_alarm->NotifyAlarmPort(0, true, 0), ZAN_OK);
    // Before Start no timer may run the worker's pass: a minute on the
    // manual clock calls nothing.
    IZanTimer::SetManualMode(true);
    EXPECT_EQ(IZanTimer::TickAll(60000), 0);
    IZanTimer::SetManualMode(false);
    EXPECT_EQ(m_listener.Count(), 0u);
    ASSERT_EQ(m_alarm->Start(), ZAN_OK);
    for (int i = 0; i < 200 && m_listener.Count() == 0; ++i) ZanSleepMS(25);
    // The report made before Start is applied once the worker runs: START for port 0, source 1.
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, START, 1}}));
    EXPECT_EQ(m_alarm->Stop(), ZAN_OK);
    // Stop of a worker that is already stopped still returns ZAN_OK, and Start works again
    // afterwards.
    EXPECT_EQ(m_alarm->Stop(), ZAN_OK);
    ASSERT_EQ(m_alarm->Start(), ZAN_OK);
    ASSERT_EQ(m_alarm->NotifyAlarmPort(0, false, 0), ZAN_OK);
    for (int i = 0; i < 200 && m_listener.Count() == 0; ++i) ZanSleepMS(25);
    EXPECT_EQ(m_listener.Take(), (std::vector<E>{{0, STOP, 1}}));
    // Left running on purpose: Invalidate (TearDown) stops it first.
}

TEST(AlarmLifecycle, InvalidateWithoutInstanceStillRemovesTheCenter) {
    ASSERT_EQ(IZanEventCenter::Initialize(), ZAN_OK);
    // With only the event center initialized, Invalidate still succeeds and removes the center.
    EXPECT_EQ(IZanAlarm::Invalidate(), ZAN_OK);
    EXPECT_EQ(IZanEventCenter::Instance(), nullptr);
    EXPECT_EQ(IZanAlarm::Instance(), nullptr);
}

TEST(AlarmLifecycle, InvalidateStopsARunningWorkerAndTimer) {
    ASSERT_EQ(IZanAlarm::Initialize(2, 1, 0), ZAN_OK);
    IZanAlarm* a = IZanAlarm::Instance();
    CTestHandler handler(true, 0);
    CTestListener listener;
    a->SetChannelEventHandlerNormal(1, 0, handler.Get());
    a->Attach(&listener, listener.Handler());
    // The listener asks for a 100-unit delayed call on the start, so an entry stays pending while
    // Invalidate runs.
    listener.m_delaysOnStart = {100};  // keeps a delayed call pending in the table
    ASSERT_EQ(a->Start(), ZAN_OK);
    a->NotifyChannelAlarmNormal(1, 0, true, 0);
    for (int i = 0; i < 200 && listener.Count() < 2; ++i) ZanSleepMS(25);
    // The two events are the ON of bit 0 and the START of channel 1.
    EXPECT_EQ(listener.Count(), 2u);
    EXPECT_EQ(IZanAlarm::Invalidate(), ZAN_OK);
    EXPECT_EQ(IZanAlarm::Instance(), nullptr);
    EXPECT_EQ(IZanEventCenter::Instance(), nullptr);
    // A fresh object after that works as the first did.
    ASSERT_EQ(IZanAlarm::Initialize(1, 0, 0), ZAN_OK);
    EXPECT_EQ(IZanAlarm::Instance()->GetChannels(), 1u);
    EXPECT_EQ(IZanAlarm::Invalidate(), ZAN_OK);
}

}  // namespace
