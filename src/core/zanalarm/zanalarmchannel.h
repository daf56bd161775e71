// Alarm sources of one video channel (its normal alarm and the analytics
// kinds) and the state machine every alarm source of the library runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "mekconfig.h"
#include "zanalarm.h"
#include "zanmask.h"

class IZanEventCenter;

// State of one alarm source. dwRequested is written by host threads with
// atomic or/and, so reports of different bits never overwrite each other;
// everything else belongs to the worker's pass and the setters, both under
// the event center's lock.
struct tag_ZANALARM_SOURCE {
    std::atomic<uint32_t> dwRequested{0};      // bits as last reported
    uint32_t dwCurrent = 0;                    // bits applied
    bool bActive = false;                      // start sent, stop not yet
    tag_MEKEVT_SCHEDULE* pSchedule = nullptr;  // owned; null = any time
    tag_MEKEVT_HANDLER* pHandler = nullptr;    // owned; null = no events
    uint64_t ullHold = 0;                      // GetTimeMS when the last bit went off; 0 = no hold
};

// Where the events of a source go and how they look.
struct tag_ZANALARM_ROUTE {
    IZanEventCenter* center;
    unsigned event;
    unsigned src;           // source word of start and stop
    bool sourceEvents;      // source-on/off with src + bit + 1 (not for ports)
    bool stopNeedsCurrent;  // analytics kinds: a disabled handler stops only applied bits
};

// The per-pass checker and the transition of one bit.
void ZanAlarmCheckSource(tag_ZANALARM_SOURCE& s, const tag_ZANALARM_ROUTE& r, struct tm* now);
void ZanAlarmOnSource(tag_ZANALARM_SOURCE& s, const tag_ZANALARM_ROUTE& r, unsigned bit, bool on,
                      struct tm* now);
// Record storage: the first set allocates, every set copies in place, so the
// addresses the event center keeps stay valid. 0 or a MekConfig error.
int ZanAlarmSetHandler(tag_ZANALARM_SOURCE& s, const tag_MEKEVT_HANDLER* handler, unsigned channels,
                       unsigned alarmOuts);
int ZanAlarmSetSchedule(tag_ZANALARM_SOURCE& s, const tag_MEKEVT_SCHEDULE* schedule);
// Drops the handler record after the event center has forgotten it.
void ZanAlarmRemoveHandler(tag_ZANALARM_SOURCE& s, IZanEventCenter* center);
void ZanAlarmFreeSource(tag_ZANALARM_SOURCE& s);
// Sets (on) or clears one requested bit; safe from any thread.
inline void ZanAlarmReport(tag_ZANALARM_SOURCE& s, bool on, unsigned bit) {
    if (on)
        s.dwRequested.fetch_or(1u << bit, std::memory_order_acq_rel);
    else
        s.dwRequested.fetch_and(~(1u << bit), std::memory_order_acq_rel);
}

// Internal: IZanAlarm checks every argument first; the operations here only
// trace an impossible one and refuse it.
class IZanAlarmChannel {
public:
    IZanAlarmChannel(IZanEventCenter* center, unsigned channel);
    virtual ~IZanAlarmChannel();
    IZanAlarmChannel(const IZanAlarmChannel&) = delete;
    IZanAlarmChannel& operator=(const IZanAlarmChannel&) = delete;

    void CheckAlarm(struct tm* now);
    void CheckAlarmNormal(unsigned index, struct tm* now);
    void CheckAlarmSmart(unsigned kind, struct tm* now);

    int NotifyAlarmNormal(unsigned index, bool on, unsigned bit);
    int NotifyAlarmSmart(unsigned kind, bool on, unsigned bit);
    void OnAlarmNormal(unsigned index, unsigned bit, bool on, struct tm* now);
    void OnAlarmSmart(unsigned kind, unsigned bit, bool on, struct tm* now);

    int GetStateAlarmNormal(unsigned& out, unsigned index);
    int GetStateAlarmSmart(unsigned& out, unsigned kind);
    int GetStateAlarmNormal(tag_ZANMASK*& out);
    int GetStateAlarmSmart(tag_ZANMASK*& out);

    int SetEventHandlerNormal(unsigned index, const tag_MEKEVT_HANDLER* handler, unsigned channels,
                              unsigned alarmOuts);
    int SetEventHandlerSmart(unsigned kind, const tag_MEKEVT_HANDLER* handler, unsigned channels,
                             unsigned alarmOuts);
    int SetEventScheduleNormal(unsigned index, const tag_MEKEVT_SCHEDULE* schedule);
    int SetEventScheduleSmart(unsigned kind, const tag_MEKEVT_SCHEDULE* schedule);

    // For tests: the requested word of the normal alarm or of a kind.
    uint32_t GetRequestedNormal() const { return m_normal.dwRequested.load(); }
    uint32_t GetRequestedSmart(unsigned kind) const {
        return kind < ZANALARM_SMART_KINDS ? m_smart[kind].dwRequested.load() : 0;
    }

private:
    tag_ZANALARM_ROUTE NormalRoute() const;
    tag_ZANALARM_ROUTE SmartRoute(unsigned kind) const;

    IZanEventCenter* m_pCenter;
    unsigned m_nChannel;
    tag_ZANALARM_SOURCE m_normal;
    tag_ZANALARM_SOURCE m_smart[ZANALARM_SMART_KINDS];
};

// Trace of an internal call with an impossible argument.
#define ZANALARM_TRACE(func) ZanPrintf(ZAN_TRACE_FORMAT, __FILE__, func, __LINE__)
