/*
 * Keeps one process-wide table of running events, keyed by event number and source word, and
 * passes every notification to the attached listeners. A start creates or revives an entry. A stop
 * marks it ended and removes it, unless listeners asked for delayed calls. A timer tick once a
 * second runs due delayed calls and drops ended entries whose delays are done. At each new minute
 * it suspends or resumes scheduled entries. Every table access happens under the recursive m_lock,
 * so listener calls never overlap each other or a change to the table.
 */
#include "zaneventcenter.h"

#include <algorithm>
#include <mutex>

#include "zantime.h"

#if ZANALARM_HAVE_KIV
#include "kivlanguage.h"
#endif

namespace {

// Serialises Initialize and Invalidate of the singleton.
std::mutex g_singletonMutex;

// Puts the event in the high 32 bits and the source word in the low 32: event 3 and src 0x10 give
// 0x0000000300000010. Adding equals or-ing here since src fits in 32 bits.
uint64_t MakeKey(unsigned event, unsigned src) {
    return (static_cast<uint64_t>(event) << 32) + src;
}

}  // namespace

void ZanAlarmGetLocalTime(struct tm* out) {
#if ZANALARM_HAVE_KIV
    IKivLanguage::KivGetCurrentTimeEnglish(out);
#else
    const time_t t = static_cast<time_t>(CZanTime::GetUnixTimeMS() / 1000);
    localtime_r(&t, out);
#endif
}

std::atomic<IZanEventCenter*> IZanEventCenter::s_pInstance{nullptr};

// A second call returns ZAN_ERR_STATE and leaves the existing center in place.
int IZanEventCenter::Initialize() {
    std::lock_guard<std::mutex> g(g_singletonMutex);
    if (s_pInstance.load()) return ZAN_ERR_STATE;
    s_pInstance.store(new IZanEventCenter());
    return ZAN_OK;
}

IZanEventCenter* IZanEventCenter::Instance() {
    return s_pInstance.load();
}

int IZanEventCenter::Invalidate() {
    std::lock_guard<std::mutex> g(g_singletonMutex);
    if (IZanEventCenter* p = s_pInstance.exchange(nullptr)) delete p;
    return ZAN_OK;
}

IZanEventCenter::IZanEventCenter()
    : m_pListeners(new IZanSignal(0)),
      m_pTimer(IZanTimer::AcquireTimer()),
      m_pTable(new std::map<uint64_t, tag_ZANEVENT_ITEM*>()) {}

// Copies share the listeners, timer and table without owning them, so their destructor frees
// nothing.
IZanEventCenter::IZanEventCenter(const IZanEventCenter& o)
    : CZanObject(o),
      m_lock(o.m_lock),
      m_pListeners(o.m_pListeners),
      m_pTimer(o.m_pTimer),
      m_pTable(o.m_pTable),
      m_tmLast(o.m_tmLast),
      m_bOwner(false) {}

IZanEventCenter& IZanEventCenter::operator=(const IZanEventCenter& o) {
    if (this == &o) return *this;
    m_pListeners = o.m_pListeners;
    m_pTimer = o.m_pTimer;
    m_pTable = o.m_pTable;
    m_tmLast = o.m_tmLast;
    m_bOwner = false;
    return *this;
}

IZanEventCenter::~IZanEventCenter() {
    if (!m_bOwner) return;
    // A tick still running would walk the table we free below.
    if (m_pTimer) m_pTimer->Stop();
    for (auto& kv : *m_pTable) {
        DeleteDelays(kv.second);
        delete kv.second;
    }
    delete m_pTable;
    if (m_pTimer) m_pTimer->Release();
    delete m_pListeners;
}

// A delayClock of 0 is what OnTimer and CheckSchedule read as no delays pending.
void IZanEventCenter::DeleteDelays(tag_ZANEVENT_ITEM* item) {
    if (item->delays) {
        for (tag_ZANEVENT_DELAY* d : *item->delays) delete d;
        delete item->delays;
        item->delays = nullptr;
    }
    item->delayClock = 0;
}

int IZanEventCenter::Attach(CZanObject* listener, ZanSignalHandler handler) {
    return m_pListeners->Attach(listener, handler);
}

int IZanEventCenter::Detach(CZanObject* listener, ZanSignalHandler handler) {
    // Listener calls only happen under m_lock, so once we hold it none runs
    // on another thread and the listener can go away after we return.
    CZanGuard guard(m_lock);
    int result = m_pListeners->Detach(listener, handler);
    // A null listener is detached from the signal only; no delay record is dropped for it.
    if (!listener) return result;
    for (auto& kv : *m_pTable) {
        tag_ZANEVENT_ITEM* item = kv.second;
        if (!item->delays) continue;
        auto& v = *item->delays;
        auto mine = [listener](tag_ZANEVENT_DELAY* d) {
            if (d->listener != listener) return false;
            delete d;
            return true;
        };
        v.erase(std::remove_if(v.begin(), v.end(), mine), v.end());
        // An ended item left without delays is removed by the next tick;
        // removing it here could pull it from under a Notify in progress.
        if (v.empty()) DeleteDelays(item);
    }
    // m_pDue is set only while OnTimer runs its due calls, so this reaches a Detach made from
    // inside such a call. A cleared entry is skipped there.
    if (m_pDue) {
        for (Due& due : *m_pDue) {
            if (due.delay && due.delay->listener == listener) {
                delete due.delay;
                due.delay = nullptr;
            }
        }
    }
    return result;
}

// Nulling instead of removing keeps the entries and due calls; they later go out with a null
// handler rather than a freed address.
void IZanEventCenter::ForgetHandler(const tag_MEKEVT_HANDLER* handler) {
    if (!handler) return;
    CZanGuard guard(m_lock);
    for (auto& kv : *m_pTable) {
        if (kv.second->handler == handler) kv.second->handler = nullptr;
    }
    if (m_pDue) {
        for (Due& due : *m_pDue) {
            if (due.handler == handler) due.handler = nullptr;
        }
    }
}

void IZanEventCenter::Commit(unsigned event, const tag_ZANEVENT_PARAM& param) {
    tag_ZANEVENT_PARAM copy = param;  // a listener may scribble on its copy
    m_pListeners->Commit(this, event, &copy, nullptr);
}

void IZanEventCenter::Notify(unsigned event, unsigned action, unsigned src,
                             tag_MEKEVT_HANDLER* handler, tag_MEKEVT_SCHEDULE* schedule) {
    ZanPrintf(
        "IZanEventCenter::Notify() : event = %d, action = %d, src = %d, idx = %d, subidx = %d\n",
        static_cast<int>(event), static_cast<int>(action), static_cast<int>(src >> 28),
        static_cast<int>((src >> 14) & 0x3FFF), static_cast<int>(src & 0x3FFF));
    CZanGuard guard(m_lock);
    const uint64_t key = MakeKey(event, src);
    tag_ZANEVENT_PARAM param{action, src, handler};
    switch (action) {
        case ZANEVENT_ACTION_START: {
            auto it = m_pTable->find(key);
            if (it != m_pTable->end()) {
                // A restart cancels what was pending for the old run.
                tag_ZANEVENT_ITEM* item = it->second;
                // The entry keeps the schedule and handler pointers recorded at its first start.
                DeleteDelays(item);
                item->ended = false;
                item->suspended = false;
            } else {
                auto* item = new tag_ZANEVENT_ITEM();
                item->schedule = schedule;
                item->handler = handler;
                m_pTable->emplace(key, item);
            }
            Commit(event, param);
            break;
        }
        case ZANEVENT_ACTION_STOP: {
            auto it = m_pTable->find(key);
            // A stop with no running entry is dropped without reaching listeners.
            if (it == m_pTable->end()) break;
            it->second->ended = true;
            it->second->suspended = true;
            Commit(event, param);
            // Listeners add, drop or forget under this same lock but never
            // remove items, so the entry is still ours.
            it = m_pTable->find(key);
            // If a listener asked for delays during the stop, the entry stays until the tick has
            // run them.
            if (it != m_pTable->end() && !it->second->delays) {
                delete it->second;
                m_pTable->erase(it);
            }
            break;
        }
        default:
            Commit(event, param);
            break;
    }
}

// Adds only to a running entry. The delay counts whole seconds from the entry's first delay, not
// from each call. Example: a 10 s delay added at T and another added at T+4 s both run on the
// first tick at or after T+10 s. extra is not used.
void IZanEventCenter::AddDelayEvent(CZanObject* listener, ZanSignalHandler handler, unsigned event,
                                    unsigned /*extra*/, unsigned src, unsigned delay) {
    if (!listener || !handler) return;
    // Normally called from a handler that already holds the lock; taking it
    // again (it is recursive) keeps a call from any other thread safe too.
    CZanGuard guard(m_lock);
    auto it = m_pTable->find(MakeKey(event, src));
    if (it == m_pTable->end()) return;
    tag_ZANEVENT_ITEM* item = it->second;
    if (!item->delays) {
        item->delays = new std::vector<tag_ZANEVENT_DELAY*>();
        item->delayClock = CZanTime::GetTimeMS();
    }
    item->delays->push_back(new tag_ZANEVENT_DELAY{listener, handler, delay});
}

void IZanEventCenter::StartTimer() {
    m_pTimer->Start(this, static_cast<ZanSignalHandler>(&IZanEventCenter::OnTimer), 1000, 0, false);
}

void IZanEventCenter::StopTimer() {
    m_pTimer->Stop();
}

int IZanEventCenter::OnTimer(CZanObject*, unsigned, void*, void*) {
    const uint64_t now = CZanTime::GetTimeMS();
    CZanGuard guard(m_lock);

    // Take the due calls out first and run them afterwards, so that a
    // listener detaching inside its call cannot pull an item or an array
    // from under the walk.
    std::vector<Due> due;
    for (auto it = m_pTable->begin(); it != m_pTable->end();) {
        auto cur = it++;
        tag_ZANEVENT_ITEM* item = cur->second;
        if (item->delayClock && item->delays) {
            // Whole seconds since the first delay was added; every record whose delay is reached
            // moves to due.
            const uint64_t elapsed = (now - item->delayClock) / 1000;
            auto& v = *item->delays;
            for (size_t i = 0; i < v.size();) {
                if (elapsed >= v[i]->delay) {
                    due.push_back({v[i], static_cast<unsigned>(cur->first >> 32),
                                   static_cast<unsigned>(cur->first), item->handler});
                    v.erase(v.begin() + static_cast<long>(i));
                } else {
                    ++i;
                }
            }
            if (!v.empty()) continue;
            DeleteDelays(item);
        } else if (item->delays || !item->ended) {
            continue;
        }
        // Reached for entries whose delays just ran out or that had none. An ended one is removed,
        // which also covers an entry whose delays Detach emptied.
        if (item->ended) {
            delete item;
            m_pTable->erase(cur);
        } else if (!item->suspended) {
            // Delays asked for while the event was running: they have run,
            // the event goes on. Worth a trace, not worth stopping for.
            ZanPrintf(ZAN_TRACE_FORMAT, __FILE__, "IZanEventCenter::OnTimer", __LINE__);
        }
    }

    // Published so that Detach and ForgetHandler, called from inside one of these calls on this
    // thread, can clear entries not yet run.
    m_pDue = &due;
    for (Due& d : due) {
        tag_ZANEVENT_DELAY* delay = d.delay;
        if (!delay) continue;
        d.delay = nullptr;
        // The call gets the event and source word decoded from the key, and the handler as
        // captured when it became due, unless ForgetHandler has cleared it since.
        tag_ZANEVENT_PARAM param{ZANEVENT_ACTION_DELAY, d.src, d.handler};
        (delay->listener->*delay->handler)(this, d.event, &param, nullptr);
        delete delay;
    }
    m_pDue = nullptr;

    struct tm local {};
    ZanAlarmGetLocalTime(&local);
    // Schedules are rechecked only when the minute changes, so at most once a minute.
    if (local.tm_year != m_tmLast.tm_year || local.tm_mon != m_tmLast.tm_mon ||
        local.tm_yday != m_tmLast.tm_yday || local.tm_hour != m_tmLast.tm_hour ||
        local.tm_min != m_tmLast.tm_min) {
        CheckSchedule(&local);
        m_tmLast = local;
    }
    return 0;
}

// Inside its schedule, a suspended entry that has not ended resumes with a start. Outside it, an
// entry without pending delays is suspended, and a stop goes to listeners at every minute change,
// whether it was already suspended or not. Entries without a schedule are left alone.
void IZanEventCenter::CheckSchedule(struct tm* now) {
    for (auto& kv : *m_pTable) {
        tag_ZANEVENT_ITEM* item = kv.second;
        if (!item->schedule) continue;
        const unsigned src = static_cast<unsigned>(kv.first);
        const unsigned event = static_cast<unsigned>(kv.first >> 32);
        if (IZanAlarm::CheckTimeSchedule(now, &item->schedule->stSection[0][0],
                                         MEKEVT_SCHEDULE_SECTIONS)) {
            if (!item->ended && item->suspended) {
                item->suspended = false;
                Commit(event, {ZANEVENT_ACTION_START, src, item->handler});
            }
        } else if (item->delayClock == 0) {
            item->suspended = true;
            Commit(event, {ZANEVENT_ACTION_STOP, src, item->handler});
        }
    }
}

unsigned IZanEventCenter::GetEventCount() {
    CZanGuard guard(m_lock);
    return static_cast<unsigned>(m_pTable->size());
}

bool IZanEventCenter::HasEvent(unsigned event, unsigned src) {
    CZanGuard guard(m_lock);
    return m_pTable->count(MakeKey(event, src)) != 0;
}
