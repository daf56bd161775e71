// Shared pieces of the alarm library tests: a settable clock, a listener
// that records every call, schedule and handler builders, and single-pass
// access to the alarm object.
#pragma once

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "mekconfig.h"
#include "zanalarm.h"
#include "zanalarmchannel.h"
#include "zanalarmport.h"
#include "zaneventcenter.h"
#include "zantime.h"

// Runs one worker pass on the calling thread, without the worker.
class CZanAlarmProbe {
public:
    static void RunPass(IZanAlarm* alarm) {
        struct tm now {};
        ZanAlarmGetLocalTime(&now);
        alarm->CheckPass(&now);
    }
    static IZanAlarmPort* Port(IZanAlarm* alarm, unsigned j) { return alarm->m_ppPorts[j]; }
    static IZanAlarmChannel* Channel(IZanAlarm* alarm, unsigned c) {
        return alarm->m_ppChannels[c];
    }
    static tag_ZANALARM_SOURCE* Normal(IZanAlarm* alarm) { return alarm->m_pNormal; }
};

// Both clocks of the library under test control, through the base
// library's clock seam: the wall clock (which the library's local time
// follows) and the millisecond tick move together.
class CTestClock {
public:
    // 2026-12-14 is a Monday (local time; no zone changes its clocks then).
    static time_t Monday(int hour, int minute, int second) {
        struct tm t {};
        t.tm_year = 126;
        t.tm_mon = 11;
        t.tm_mday = 14;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        return mktime(&t);
    }
    static void Install(time_t start) {
        s_unixMs.store(static_cast<int64_t>(start) * 1000);
        CZanTime::SetClock([] { return s_unixMs.load(); });
        CZanTime::SetTickClock([] { return static_cast<uint64_t>(s_unixMs.load()); });
    }
    static void Remove() {
        CZanTime::SetClock(nullptr);
        CZanTime::SetTickClock(nullptr);
    }
    static void AdvanceMs(int64_t ms) { s_unixMs.fetch_add(ms); }
    static struct tm Now() {
        struct tm t {};
        Local(&t);
        return t;
    }

private:
    static void Local(struct tm* out) {
        time_t t = static_cast<time_t>(s_unixMs.load() / 1000);
        localtime_r(&t, out);
    }
    static inline std::atomic<int64_t> s_unixMs{0};
};

// One listener call as seen by the recorder.
struct tag_TEST_EVENT {
    unsigned event;
    unsigned action;
    unsigned src;
    const tag_MEKEVT_HANDLER* handler = nullptr;
    bool operator==(const tag_TEST_EVENT& o) const {
        return event == o.event && action == o.action && src == o.src;
    }
};

// Records every call; handlers may be wired to ask for delayed calls.
class CTestListener : public CZanObject {
public:
    int OnEvent(CZanObject*, unsigned event, void* p1, void*) {
        auto* param = static_cast<tag_ZANEVENT_PARAM*>(p1);
        // Touching the record makes a dangling handler pointer visible to ASan.
        if (param->handler) m_holdSeen += param->handler->wHoldDelay;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            m_events.push_back({event, param->action, param->src, param->handler});
        }
        if (param->action == ZANEVENT_ACTION_STOP) {
            for (unsigned d : m_delaysOnStop) {
                // The host's way when there is an alarm object, the center's
                // own when a test drives the center alone.
                if (IZanAlarm* alarm = IZanAlarm::Instance())
                    alarm->DelayEventProc(this, Handler(), event, 0, param->src, d);
                else
                    IZanEventCenter::Instance()->AddDelayEvent(this, Handler(), event, 0,
                                                               param->src, d);
            }
        }
        if (param->action == ZANEVENT_ACTION_START) {
            for (unsigned d : m_delaysOnStart)
                IZanEventCenter::Instance()->AddDelayEvent(this, Handler(), event, 0, param->src,
                                                           d);
        }
        return 0;
    }
    ZanSignalHandler Handler() const {
        return static_cast<ZanSignalHandler>(&CTestListener::OnEvent);
    }
    std::vector<tag_TEST_EVENT> Take() {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<tag_TEST_EVENT> out;
        out.swap(m_events);
        return out;
    }
    size_t Count() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_events.size();
    }

    std::vector<unsigned> m_delaysOnStop;   // DelayEventProc while handling a stop
    std::vector<unsigned> m_delaysOnStart;  // AddDelayEvent while handling a start

private:
    std::mutex m_mutex;
    std::vector<tag_TEST_EVENT> m_events;
    unsigned m_holdSeen = 0;
};

// A handler record made and released through MekConfig.
class CTestHandler {
public:
    explicit CTestHandler(bool enabled = true, uint16_t hold = 0) {
        MEKEVT_HANDLER_Alloc(&m_p);
        MEKEVT_HANDLER_Init(m_p, 1, 4);
        m_p->dwFlags = enabled ? MEKEVT_HANDLER_ENABLE : 0;
        m_p->wHoldDelay = hold;
    }
    ~CTestHandler() { MEKEVT_HANDLER_Free(&m_p); }
    CTestHandler(const CTestHandler&) = delete;
    CTestHandler& operator=(const CTestHandler&) = delete;
    tag_MEKEVT_HANDLER* operator->() { return m_p; }
    tag_MEKEVT_HANDLER* Get() { return m_p; }

private:
    tag_MEKEVT_HANDLER* m_p = nullptr;
};

inline void SetSection(tag_MEKEVT_SCHEDULE& s, unsigned day, unsigned i, unsigned h1, unsigned m1,
                       unsigned s1, unsigned h2, unsigned m2, unsigned s2, bool used = true) {
    tag_MEKCFG_SCHEDAY& d = s.stSection[day][i];
    d.dwFlags = used ? MEKCFG_SCHEDAY_ENABLE : 0;
    d.stStart.dwHour = h1;
    d.stStart.byMinute = static_cast<uint8_t>(m1);
    d.stStart.bySecond = static_cast<uint8_t>(s1);
    d.stEnd.dwHour = h2;
    d.stEnd.byMinute = static_cast<uint8_t>(m2);
    d.stEnd.bySecond = static_cast<uint8_t>(s2);
}

inline tag_MEKEVT_SCHEDULE EmptySchedule() {
    tag_MEKEVT_SCHEDULE s;
    memset(&s, 0, sizeof s);
    return s;
}

// Monday and only Monday, [h1:m1, h2:m2).
inline tag_MEKEVT_SCHEDULE MondaySchedule(unsigned h1, unsigned m1, unsigned h2, unsigned m2) {
    tag_MEKEVT_SCHEDULE s = EmptySchedule();
    SetSection(s, 1, 0, h1, m1, 0, h2, m2, 0);
    return s;
}
