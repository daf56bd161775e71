// One alarm-input port: a single input bit, no source events.
#pragma once

#include <ctime>

#include "zanalarmchannel.h"

// Owned by IZanAlarm, which builds one per alarm input and checks the port number before every
// call.
class IZanAlarmPort {
public:
    IZanAlarmPort(IZanEventCenter* center, unsigned char type, unsigned port);
    virtual ~IZanAlarmPort();
    IZanAlarmPort(const IZanAlarmPort&) = delete;
    IZanAlarmPort& operator=(const IZanAlarmPort&) = delete;

    void CheckAlarm(struct tm* now);
    // Callable from any thread; only the next pass acts on it.
    void NotifyAlarm(bool on) { ZanAlarmReport(m_source, on, 0); }
    void OnAlarm(bool on, struct tm* now);
    int SetEventHandler(const tag_MEKEVT_HANDLER* handler, unsigned channels, unsigned alarmOuts);
    int SetEventSchedule(const tag_MEKEVT_SCHEDULE* schedule);

    // GetState is the applied bit and GetRequested the last report, not necessarily applied yet.
    // IsActive tells whether a start is outstanding, including during a hold.
    bool GetState() const { return m_source.dwCurrent != 0; }
    bool IsActive() const { return m_source.bActive; }
    bool GetRequested() const { return m_source.dwRequested.load() != 0; }

private:
    tag_ZANALARM_ROUTE Route() const;

    IZanEventCenter* m_pCenter;
    unsigned m_nPort;
    unsigned char m_byType;  // also the event number of the port's events
    tag_ZANALARM_SOURCE m_source;
};
