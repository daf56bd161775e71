// Periodic timer calling a member-function handler on its own thread.
#pragma once

#include <cstdint>

#include "zandef.h"
#include "zanobject.h"

// Usage:
//   IZanTimer* t = IZanTimer::AcquireTimer();
//   t->Start(this, static_cast<ZanSignalHandler>(&CMine::OnTimer), 1000, 0, false);
//   ...
//   t->Stop();      // before the handler's object goes away
//   t->Release();
//
// The handler is called as (object->*handler)(timer, event, nullptr, nullptr)
// every ms milliseconds, where event is Start's fourth argument. The fifth
// argument, immediate, asks for the first call at once (true) instead of after
// one period (false). Late calls are not caught up: after a slow handler the
// next call comes one period after the late one.
//
// Guarantees:
// - Stop never returns while the handler runs on another thread, and no call
//   starts after Stop returned. Stop from inside the handler itself does not
//   wait (it cannot) and ends the series after that call. Stop is idempotent.
// - The last Release stops the timer first (same rule); released from inside
//   its own handler, the timer is deleted once the handler returns.
// - Do not call Stop or the last Release while holding a lock that the
//   handler takes: Stop waits for the handler.
//
// Threads: each started timer has its own thread ("ZanTimer"), so one slow
// handler (a network query) never delays another timer. Start, Stop and
// Release may be called from any thread, also from inside the handler.
//
// Manual mode (for tests): SetManualMode(true) stops every timer thread from
// calling handlers; time then only moves with TickAll(ms), which advances a
// virtual clock by ms and runs every due call, in time order, on the calling
// thread (a timer of 100 ms ticked by 350 runs three times). Starting a timer
// in manual mode counts its period from the virtual clock; switching modes
// restarts the period of every started timer. Set it at the start of a test
// and clear it at the end; it is process-wide. While a handler runs,
// GetManualTime is its due time; code that measures time with
// CZanTime::GetTimeMS can follow the virtual clock with
//   CZanTime::SetTickClock([] { return 1 + IZanTimer::GetManualTime(); });
class ZAN_EXPORT IZanTimer : public CZanObject, public IZanRef {
public:
    // A new stopped timer holding one reference.
    static IZanTimer* AcquireTimer();

    // 0; ZAN_ERR_ARG for a null object or handler or ms 0;
    // ZAN_ERR_STATE when started already (Stop first to change it);
    // ZAN_ERR_FAIL when the timer thread cannot be made.
    virtual int Start(CZanObject* object, ZanSignalHandler handler, uint32_t ms, unsigned event = 0,
                      bool immediate = false) = 0;
    // 0, also when not started.
    virtual int Stop() = 0;
    virtual bool IsStarted() const = 0;
    // Stops the timer when it drops the last reference (see above).
    int Release() override = 0;
    virtual uint32_t GetInterval() const = 0;

    static void SetManualMode(bool manual);
    static bool IsManualMode();
    // Manual mode only: advances the virtual clock; the number of handler
    // calls made, or ZAN_ERR_STATE outside manual mode.
    static int TickAll(uint32_t ms);
    // The virtual clock in ms (starts at 0, kept across mode switches).
    static uint64_t GetManualTime();

protected:
    IZanTimer() = default;
    ~IZanTimer() override = default;
    IZanTimer(const IZanTimer&) = delete;
    IZanTimer& operator=(const IZanTimer&) = delete;
};
