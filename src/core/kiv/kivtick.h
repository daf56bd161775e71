// The widget tick (library-internal): a periodic handler that runs on the
// event-loop thread, like every other message of its item.
#pragma once

#include <cstdint>
#include <functional>

#include "zanobject.h"

class IKivItem;
class ISDLScreen;
class IZanTimer;

// A timer thread only posts a tick message to the item's screen (at most
// one waits in the queue); the event loop runs the handler under the
// screen's render lock, as it runs input and messages, so a handler may
// call any setter and need not lock. Stop from any handler (or from the
// event-loop thread) returns at once, and no handler of this tick runs
// after it; Stop from another thread waits for a handler that runs just
// then. The owner stops its ticks before it goes (the destructor stops).
//
// Manual mode: with IZanTimer::SetManualMode(true), time moves only with
// IZanTimer::TickAll(ms), whose due ticks are posted then and handled by
// the event loop (tests: KivTestTick in kivtest.h).
class CKivTick : public CZanObject {
public:
    CKivTick() = default;
    ~CKivTick() override;
    CKivTick(const CKivTick&) = delete;
    CKivTick& operator=(const CKivTick&) = delete;

    // Every nPeriodMs for pItem (which must be in a screen), until Stop.
    // 0; ZAN_ERR_ARG for a null item or handler or a period of 0;
    // ZAN_ERR_STATE for an item outside a screen; ZAN_ERR_FAIL when no
    // timer could be made. A started tick is
    // restarted with the new period and handler.
    int Start(IKivItem* pItem, unsigned nPeriodMs, std::function<void()> handler);
    // 0, also when not started.
    int Stop();
    bool IsStarted() const;

    // The event loop's side (the screen's tick message): runs the handler of
    // the tick with that serial, if it is still started.
    static void Dispatch(uint64_t nSerial);

private:
    int OnTimer(CZanObject*, unsigned, void*, void*);

    IZanTimer* m_pTimer = nullptr;
    uint64_t m_nSerial = 0;           // 0: stopped; guarded by the registry lock
    ISDLScreen* m_pScreen = nullptr;  // held while started; guarded by the registry lock
    std::function<void()> m_handler;
};
