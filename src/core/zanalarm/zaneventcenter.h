// Dispatcher of the alarm library: keeps the active events, serves delayed
// calls and schedule suspends on a 1 s timer, and calls the listeners.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

#include "mekconfig.h"
#include "zanalarm.h"
#include "zanmutex.h"
#include "zansignal.h"
#include "zantimer.h"

// One delayed call asked for by a listener.
struct tag_ZANEVENT_DELAY {
    CZanObject* listener;
    ZanSignalHandler handler;
    unsigned delay;  // seconds after the item's delay clock
};

// One active event. Schedule and handler belong to the alarm source.
struct tag_ZANEVENT_ITEM {
    tag_MEKEVT_SCHEDULE* schedule = nullptr;
    tag_MEKEVT_HANDLER* handler = nullptr;
    std::vector<tag_ZANEVENT_DELAY*>* delays = nullptr;
    uint64_t delayClock = 0;  // GetTimeMS when the present delays began; 0 = none
    bool ended = false;       // the source's stop arrived
    bool suspended = false;   // the listeners' last word for it was a stop
};

// Threads: Notify runs on the alarm worker, OnTimer and CheckSchedule on
// the timer thread, Attach/Detach/ForgetHandler on host threads. m_lock
// (recursive) guards m_pTable, its items, m_tmLast and m_pDue, and is held
// while listeners run; the alarm object takes the same lock around its
// passes and settings (GetLock).
class IZanEventCenter : public CZanObject {
public:
    static int Initialize();
    static IZanEventCenter* Instance();
    static int Invalidate();

    IZanEventCenter(const IZanEventCenter& o);
    IZanEventCenter& operator=(const IZanEventCenter& o);

    int Attach(CZanObject* listener, ZanSignalHandler handler);
    // Waits for a listener call in progress on another thread, detaches, and
    // drops every delayed call the listener asked for.
    int Detach(CZanObject* listener, ZanSignalHandler handler);
    void Notify(unsigned event, unsigned action, unsigned src, tag_MEKEVT_HANDLER* handler,
                tag_MEKEVT_SCHEDULE* schedule);
    void AddDelayEvent(CZanObject* listener, ZanSignalHandler handler, unsigned event,
                       unsigned extra, unsigned src, unsigned delay);
    void StartTimer();
    void StopTimer();
    int OnTimer(CZanObject* sender, unsigned event, void* param1, void* param2);

    // Clears every reference the table holds to a handler record that its
    // owner is about to free.
    void ForgetHandler(const tag_MEKEVT_HANDLER* handler);

    CZanMutex& GetLock() { return m_lock; }
    // Number of events in the table, and whether (event, src) is one.
    unsigned GetEventCount();
    bool HasEvent(unsigned event, unsigned src);

private:
    // One delayed call taken out of its item, waiting to run in this tick.
    struct Due {
        tag_ZANEVENT_DELAY* delay;  // null once dropped by Detach
        unsigned event;
        unsigned src;
        tag_MEKEVT_HANDLER* handler;
    };

    IZanEventCenter();
    ~IZanEventCenter() override;

    void CheckSchedule(struct tm* now);
    void Commit(unsigned event, const tag_ZANEVENT_PARAM& param);
    static void DeleteDelays(tag_ZANEVENT_ITEM* item);

    static std::atomic<IZanEventCenter*> s_pInstance;

    CZanMutex m_lock;
    IZanSignal* m_pListeners = nullptr;
    IZanTimer* m_pTimer = nullptr;
    std::map<uint64_t, tag_ZANEVENT_ITEM*>* m_pTable = nullptr;
    struct tm m_tmLast {};
    std::vector<Due>* m_pDue = nullptr;  // the calls of the running tick
    bool m_bOwner = true;
};

// The local time every pass and tick of the library reads:
// IKivLanguage::KivGetCurrentTimeEnglish, which follows the wall clock of
// CZanTime (CZanTime::SetClock moves both).
void ZanAlarmGetLocalTime(struct tm* out);
