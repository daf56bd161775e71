// Sets the machine's clock from a calendar time and tells listeners each
// time it did so.
#pragma once

#include <time.h>

#include <functional>

#include "zanobject.h"
#include "zansignal.h"
#include "zantime.h"

// What sets the clock: given the new time as Unix seconds and nanoseconds
// (what clock_settime takes), 0 when the clock was set, a negative code
// when the system refused.
using ZanClockSetter = std::function<int(const timespec& unixTime)>;

// Threads: UpdateSystemTime runs on its caller's thread (the NTP client's
// timer thread) and calls the listeners there; the listener list locks
// itself. s_setterLock guards the setter; the statics are serialised by
// s_instanceLock.
class ZAN_EXPORT IZanSysTime : public CZanObject {
public:
    static int Initialize();
    static IZanSysTime* Instance();
    static int Invalidate();

    int AttachCB(CZanObject* listener, ZanSignalHandler handler);
    int DetachCB(CZanObject* listener, ZanSignalHandler handler);
    // -4 for null; otherwise sets the clock and returns 0 whether or not the
    // system allowed it. Listeners hear (this, 1, null, null) once per
    // clock actually set.
    int UpdateSystemTime(CZanTime* time);
    // The same for a time to the nanosecond (Unix seconds and nanoseconds,
    // tv_nsec 0-999999999, else -4), as the NTP client computes it.
    int UpdateSystemTime(const timespec& unixTime);

    // Replaces what sets the clock, process-wide; null restores the system
    // setter (clock_settime on the real-time clock, which needs the right
    // to change the time).
    static void SetClockSetter(ZanClockSetter setter);

private:
    IZanSysTime() = default;
    ~IZanSysTime() override = default;

    IZanSignal m_listeners{0};
    static IZanSysTime* s_pInstance;
};
