// Mutex, scope guard, event and period timeout.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "zandef.h"

// Recursive mutex with a timed Enter. The owning thread may enter again;
// each Enter needs one Leave. Copying gives a new, unlocked mutex (classes
// that hold one by value copy member by member).
// Threads: any. m_owner and m_nCount are written only by the owner while it
// holds m_mutex; m_owner is atomic because other threads compare against it.
class ZAN_EXPORT CZanMutex {
public:
    CZanMutex() = default;
    CZanMutex(const CZanMutex&) {}
    CZanMutex& operator=(const CZanMutex&) { return *this; }
    ~CZanMutex() = default;

    // ms: ZAN_INFINITE waits without limit, 0 only tries.
    // 0 when entered, ZAN_ERR_BUSY when another thread held it for ms.
    int Enter(uint32_t ms = ZAN_INFINITE);
    // 0, or ZAN_ERR_STATE when the calling thread does not hold the mutex.
    int Leave();
    // True when the calling thread holds the mutex.
    bool IsOwner() const;

private:
    std::timed_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    unsigned m_nCount = 0;
};

// Holds a mutex for a scope. A null mutex is accepted and guards nothing.
class ZAN_EXPORT CZanGuard {
public:
    explicit CZanGuard(CZanMutex& mutex) : m_pMutex(&mutex) { m_pMutex->Enter(ZAN_INFINITE); }
    explicit CZanGuard(CZanMutex* mutex) : m_pMutex(mutex) {
        if (m_pMutex) m_pMutex->Enter(ZAN_INFINITE);
    }
    ~CZanGuard() {
        if (m_pMutex) m_pMutex->Leave();
    }
    CZanGuard(const CZanGuard&) = delete;
    CZanGuard& operator=(const CZanGuard&) = delete;

private:
    CZanMutex* m_pMutex;
};

// Event flag. An auto-reset event (manualReset false, the default) lets one
// Wait through per Set and clears itself; a manual-reset event stays set
// until Reset. It starts cleared. Copying gives a new, cleared event.
// Threads: any; m_mutex guards m_bSet.
class ZAN_EXPORT CZanEvent {
public:
    explicit CZanEvent(bool manualReset = false) : m_bManual(manualReset) {}
    CZanEvent(const CZanEvent& o) : m_bManual(o.m_bManual) {}
    CZanEvent& operator=(const CZanEvent&) { return *this; }

    int Set();
    int Reset();
    // ms: ZAN_INFINITE waits without limit, 0 only tests.
    // 0 when set (an auto-reset event is then cleared), ZAN_ERR_BUSY on time-out.
    int Wait(uint32_t ms = ZAN_INFINITE);
    bool IsSet() const;
    bool IsManualReset() const { return m_bManual; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_bManual;
    bool m_bSet = false;
};

// Period check on the monotonic clock of CZanTime::GetTimeMS. Time arguments
// are GetTimeMS values; 0 means "now". Not locked: one thread uses it.
class ZAN_EXPORT CZanTimeout {
public:
    // Starts the period now.
    explicit CZanTimeout(uint32_t ms = 0);

    // Sets the period and restarts it now.
    void Setup(uint32_t ms);
    // Restarts the period at now (0 = current time).
    void Update(uint64_t now = 0);
    // True once the period has passed since the last Update (or Setup).
    // With update true, a passed period is restarted at now.
    bool Check(uint64_t now = 0, bool update = false);
    // Milliseconds left of the period, 0 when it has passed.
    uint64_t Remain(uint64_t now = 0) const;
    uint32_t GetPeriod() const { return m_uPeriod; }

private:
    uint32_t m_uPeriod;
    uint64_t m_ullStart;
};
