// The alarm library's one exported class: alarm sources of a device (its
// normal alarm, each channel's normal and analytics alarms, each alarm-input
// port) under weekly schedules and hold delays, reported to listeners as
// start, stop and source events.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

#include "mekconfig.h"
#include "zanmask.h"
#include "zanobject.h"
#include "zanthread.h"

class IZanEventCenter;
class IZanAlarmChannel;
class IZanAlarmPort;
struct tag_ZANALARM_SOURCE;

// Analytics alarm kinds per channel (events ZANALARM_EVENT_SMART + kind).
constexpr unsigned ZANALARM_SMART_KINDS = 13;

// Event numbers of the listener calls.
enum : unsigned {
    ZANALARM_EVENT_PORT = 0,     // alarm-input port (the port type, always 0)
    ZANALARM_EVENT_NORMAL = 20,  // device or channel normal alarm
    ZANALARM_EVENT_SMART = 100,  // analytics kind k is event 100 + k
};

// Actions in tag_ZANEVENT_PARAM.
enum : unsigned {
    ZANEVENT_ACTION_START = 0,
    ZANEVENT_ACTION_STOP = 1,
    ZANEVENT_ACTION_SOURCE_ON = 2,
    ZANEVENT_ACTION_SOURCE_OFF = 3,
    ZANEVENT_ACTION_DELAY = 4,  // a delayed call asked for with DelayEventProc
};

// Source word: bits 28-31 family (1 channel, 0 device or port), bits 14-27
// channel + 1, bits 0-13 sub-index (port + 1, or bit + 1 in source events).
constexpr unsigned ZANEVENT_SRC_CHANNEL = 1u << 28;
inline unsigned ZanEventSrcChannel(unsigned channel) {
    return ZANEVENT_SRC_CHANNEL | ((channel + 1) << 14);
}

// What param1 of every listener call points to; valid only during the call.
struct tag_ZANEVENT_PARAM {
    unsigned action;              // ZANEVENT_ACTION_*
    unsigned src;                 // source word
    tag_MEKEVT_HANDLER* handler;  // the source's handler; null for source events
};

// Threads: the host's threads call every public operation; the worker
// thread "ZanAlarm" runs OnThread, one pass of every source each 500 ms.
// Reports (Notify*) only store into atomic requested words and take no lock.
// Everything else a pass reads or writes (current words, active flags, hold
// clocks, schedule and handler records) is guarded by the event center's
// lock, which setters and getters take too; listeners run under that lock.
class ZAN_EXPORT IZanAlarm : public CZanThread {
public:
    static int Initialize(unsigned channels, unsigned char alarmIns, unsigned char alarmOuts);
    static IZanAlarm* Instance();
    // Stops the worker and the event center's timer, destroys the object,
    // then the event center. 0.
    static int Invalidate();

    // Whether now falls into a section of its weekday; sections holds 7 rows
    // of count sections.
    static bool CheckTimeSchedule(const struct tm* now, const tag_MEKCFG_SCHEDAY* sections,
                                  unsigned count);
    // The same for the current local time.
    static bool CheckTimeSchedule(const tag_MEKCFG_SCHEDAY* sections, unsigned count);

    IZanAlarm(const IZanAlarm& o);
    IZanAlarm& operator=(const IZanAlarm& o);

    // Starts the event center's 1 s timer and the worker.
    int Start();
    // Stops both; safe to call twice and without a Start.
    int Stop();

    int Attach(CZanObject* listener, ZanSignalHandler handler);
    // After it returns the listener is called no more, and its pending
    // delayed calls are dropped.
    int Detach(CZanObject* listener, ZanSignalHandler handler);
    // Asks for one call of listener->*handler with action 4, delay seconds
    // after the delay clock of the active event (event, src) started. extra
    // is not used. Meant for listeners inside their handlers.
    void DelayEventProc(CZanObject* listener, ZanSignalHandler handler, unsigned event,
                        unsigned extra, unsigned src, unsigned delay);

    int EnableSmart(unsigned kind, bool on);
    bool IsEnableSmart(unsigned kind) const;
    unsigned GetChannels() const { return m_nChannels; }
    unsigned GetAlarmIns() const { return m_nAlarmIns; }
    unsigned GetAlarmOuts() const { return m_nAlarmOuts; }

    int NotifyAlarmNormal(unsigned index, bool on, unsigned bit);
    int NotifyAlarmPort(unsigned type, bool on, unsigned port);
    int NotifyChannelAlarmNormal(unsigned channel, unsigned index, bool on, unsigned bit);
    int NotifyChannelAlarmSmart(unsigned channel, unsigned kind, bool on, unsigned bit);

    int SetEventHandlerNormal(unsigned index, const tag_MEKEVT_HANDLER* handler);
    int SetEventHandlerPort(unsigned type, unsigned port, const tag_MEKEVT_HANDLER* handler);
    int SetChannelEventHandlerNormal(unsigned channel, unsigned index,
                                     const tag_MEKEVT_HANDLER* handler);
    // A null handler removes that kind's handler.
    int SetChannelEventHandlerSmart(unsigned channel, unsigned kind,
                                    const tag_MEKEVT_HANDLER* handler);
    int SetEventScheduleNormal(unsigned index, const tag_MEKEVT_SCHEDULE* schedule);
    int SetEventSchedulePort(unsigned type, unsigned port, const tag_MEKEVT_SCHEDULE* schedule);
    int SetChannelEventScheduleNormal(unsigned channel, unsigned index,
                                      const tag_MEKEVT_SCHEDULE* schedule);
    int SetChannelEventScheduleSmart(unsigned channel, unsigned kind,
                                     const tag_MEKEVT_SCHEDULE* schedule);

    // Word forms: the applied source bits. Mask forms: a new mask of the
    // active state that the caller frees with ZANMASK_Free (pass a null
    // pointer in).
    int GetStateAlarmNormal(unsigned& out, unsigned index);
    int GetStateAlarmNormal(tag_ZANMASK*& out);
    int GetStateChannelAlarmNormal(unsigned& out, unsigned channel, unsigned index);
    int GetStateChannelAlarmNormal(tag_ZANMASK*& out, unsigned channel);
    int GetStateChannelAlarmSmart(unsigned& out, unsigned channel, unsigned kind);
    int GetStateChannelAlarmSmart(tag_ZANMASK*& out, unsigned channel);

protected:
    unsigned OnThread() override;

private:
    friend class CZanAlarmProbe;  // drives single passes in tests

    IZanAlarm();
    ~IZanAlarm() override;

    int Create(unsigned channels, unsigned char alarmIns, unsigned char alarmOuts);
    int Delete();
    // One pass over every source with the local time now.
    void CheckPass(struct tm* now);
    void CheckAlarmNormal(unsigned index, struct tm* now);
    void OnAlarmNormal(unsigned index, unsigned bit, bool on, struct tm* now);

    static std::atomic<IZanAlarm*> s_pInstance;

    IZanEventCenter* m_pCenter = nullptr;
    unsigned m_nChannels = 0;
    unsigned char m_nAlarmIns = 0;
    unsigned char m_nAlarmOuts = 0;
    IZanAlarmChannel** m_ppChannels = nullptr;
    IZanAlarmPort** m_ppPorts = nullptr;
    std::atomic<uint32_t> m_dwSmartEnable{0};  // bit k: kind k enabled
    tag_ZANALARM_SOURCE* m_pNormal = nullptr;  // the device normal alarm
    // Copies share the tables and records; only the original frees them.
    bool m_bOwner = true;
};
