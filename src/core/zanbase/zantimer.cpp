// Periodic timers, one thread each, plus a process-wide manual clock for
// tests.
#include "zantimer.h"

#include "zantime.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

namespace {

class CZanTimerImpl;

// All timers, for TickAll and mode switches. Lock order: registry mutex
// before any timer's mutex.
struct Registry {
    std::mutex mutex;
    std::set<CZanTimerImpl*> timers;
    bool manual = false;
    uint64_t virtualNow = 0;
};

Registry& Reg() {
    // Never destroyed: timers released from static destructors still find it.
    static Registry* r = new Registry;
    return *r;
}

std::atomic<bool> g_bManual{false};
std::atomic<uint64_t> g_ullSeq{0};

// Threads: m_thread runs Worker (real-time calls); TickAll runs calls on
// its caller's thread in manual mode; Start/Stop/Release come from any
// thread. m_mutex guards every member below it; m_bRunning/m_runner mark
// the call in progress, which Stop waits for.
class CZanTimerImpl final : public IZanTimer {
public:
    CZanTimerImpl() : m_ullSeq(g_ullSeq.fetch_add(1)) {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.timers.insert(this);
    }

    ~CZanTimerImpl() override {
        Unregister();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bQuit = true;
            m_bArmed = false;
        }
        m_cond.notify_all();
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id()) {
                m_thread.detach();
            } else {
                m_thread.join();
            }
        }
    }

    int Release() override {
        int n = ReleaseRef();
        if (n > 0) return n;
        Unregister();
        Stop();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bRunning && m_runner == std::this_thread::get_id()) {
                // Released inside its own handler: whoever runs the handler
                // deletes the timer when it returns.
                m_bDeletePending = true;
                return 0;
            }
        }
        delete this;
        return 0;
    }

    int Start(CZanObject* object, ZanSignalHandler handler, uint32_t ms, unsigned event,
              bool immediate) override {
        if (!object || !handler || ms == 0) return ZAN_ERR_ARG;
        Registry& r = Reg();
        std::lock_guard<std::mutex> rlock(r.mutex);
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_bArmed) return ZAN_ERR_STATE;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread(&CZanTimerImpl::Worker, this);
            } catch (const std::system_error&) {
                return ZAN_ERR_FAIL;
            }
        }
        m_pObject = object;
        m_handler = handler;
        m_uPeriod = ms;
        m_uEvent = event;
        // A period counts from the start rounded up: it never ends early.
        m_ullDue = r.manual    ? r.virtualNow + (immediate ? 0 : ms)
                   : immediate ? CZanTime::GetSteadyMS()
                               : CZanTime::GetSteadyDeadlineMS(ms);
        m_bArmed = true;
        lock.unlock();
        m_cond.notify_all();
        return ZAN_OK;
    }

    int Stop() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_bArmed = false;
        const std::thread::id self = std::this_thread::get_id();
        m_cond.wait(lock, [&] { return !m_bRunning || m_runner == self; });
        return ZAN_OK;
    }

    bool IsStarted() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bArmed;
    }

    uint32_t GetInterval() const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_uPeriod;
    }

    // Called with the registry locked.
    void Rebase(bool manual, uint64_t virtualNow) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_bArmed)
                m_ullDue =
                    manual ? virtualNow + m_uPeriod : CZanTime::GetSteadyDeadlineMS(m_uPeriod);
        }
        m_cond.notify_all();
    }

    // Called with the registry locked: due time of a call TickAll may run.
    bool GetDue(uint64_t& due) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bArmed || m_bRunning) return false;
        due = m_ullDue;
        return true;
    }

    uint64_t GetSeq() const { return m_ullSeq; }

    // One manual-mode call; the registry lock is held on entry and on return
    // but not during the call. Returns false when the timer was not due any
    // more.
    bool RunManual(std::unique_lock<std::mutex>& rlock) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_bArmed || m_bRunning) return false;
        m_ullDue += m_uPeriod;
        rlock.unlock();
        bool deleted = RunLocked(lock);
        if (!deleted) lock.unlock();
        rlock.lock();
        return true;
    }

private:
    void Unregister() {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.timers.erase(this);
    }

    // Runs the handler once with m_mutex held on entry; the lock is held on
    // return unless the timer deleted itself (then true).
    bool RunLocked(std::unique_lock<std::mutex>& lock) {
        m_bRunning = true;
        m_runner = std::this_thread::get_id();
        CZanObject* object = m_pObject;
        ZanSignalHandler handler = m_handler;
        unsigned event = m_uEvent;
        lock.unlock();
        (object->*handler)(this, event, nullptr, nullptr);
        lock.lock();
        m_bRunning = false;
        m_runner = std::thread::id();
        m_cond.notify_all();
        if (m_bDeletePending) {
            lock.unlock();
            delete this;
            return true;
        }
        return false;
    }

    void Worker() {
        pthread_setname_np(pthread_self(), "ZanTimer");
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_bQuit) {
            if (!m_bArmed || g_bManual.load()) {
                m_cond.wait(lock);
                continue;
            }
            uint64_t now = CZanTime::GetSteadyMS();
            if (now < m_ullDue) {
                m_cond.wait_for(lock, std::chrono::milliseconds(m_ullDue - now));
                continue;
            }
            // Missed periods are skipped, not caught up.
            m_ullDue += m_uPeriod;
            if (m_ullDue <= now) m_ullDue = now + m_uPeriod;
            if (RunLocked(lock)) return;
        }
    }

    const uint64_t m_ullSeq;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    CZanObject* m_pObject = nullptr;
    ZanSignalHandler m_handler = nullptr;
    uint32_t m_uPeriod = 0;
    unsigned m_uEvent = 0;
    uint64_t m_ullDue = 0;
    bool m_bArmed = false;
    bool m_bRunning = false;
    bool m_bDeletePending = false;
    bool m_bQuit = false;
    std::thread::id m_runner;
};

}  // namespace

IZanTimer* IZanTimer::AcquireTimer() {
    return new CZanTimerImpl();
}

void IZanTimer::SetManualMode(bool manual) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.manual == manual) return;
    r.manual = manual;
    g_bManual.store(manual);
    for (CZanTimerImpl* t : r.timers) t->Rebase(manual, r.virtualNow);
}

bool IZanTimer::IsManualMode() {
    return g_bManual.load();
}

int IZanTimer::TickAll(uint32_t ms) {
    Registry& r = Reg();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!r.manual) return ZAN_ERR_STATE;
    const uint64_t target = r.virtualNow + ms;
    int calls = 0;
    for (;;) {
        CZanTimerImpl* best = nullptr;
        uint64_t bestDue = 0;
        for (CZanTimerImpl* t : r.timers) {
            uint64_t due;
            if (!t->GetDue(due) || due > target) continue;
            if (!best || due < bestDue || (due == bestDue && t->GetSeq() < best->GetSeq())) {
                best = t;
                bestDue = due;
            }
        }
        if (!best) break;
        if (bestDue > r.virtualNow) r.virtualNow = bestDue;
        if (best->RunManual(lock)) ++calls;
        if (!r.manual) return calls;
    }
    if (r.virtualNow < target) r.virtualNow = target;
    return calls;
}

uint64_t IZanTimer::GetManualTime() {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.virtualNow;
}
