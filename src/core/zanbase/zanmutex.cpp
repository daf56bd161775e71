// Mutex, event and timeout on std primitives.
#include "zanmutex.h"

#include <chrono>

#include "zantime.h"

// Recursive: the owning thread only bumps m_nCount; another thread waits as ms says, forever for
// ZAN_INFINITE, a single try for 0, and otherwise up to ms milliseconds.
int CZanMutex::Enter(uint32_t ms) {
    const std::thread::id self = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_acquire) == self) {
        ++m_nCount;
        return ZAN_OK;
    }
    bool locked;
    if (ms == ZAN_INFINITE) {
        m_mutex.lock();
        locked = true;
    } else if (ms == 0) {
        locked = m_mutex.try_lock();
    } else {
        locked = m_mutex.try_lock_for(std::chrono::milliseconds(ms));
    }
    // A timeout or a failed try returns ZAN_ERR_BUSY with nothing held.
    if (!locked) return ZAN_ERR_BUSY;
    // m_owner is written only by the holder, so a thread compares equal to it only while it holds
    // the lock.
    m_owner.store(self, std::memory_order_release);
    m_nCount = 1;
    return ZAN_OK;
}

int CZanMutex::Leave() {
    // A thread that does not hold the lock gets ZAN_ERR_STATE and changes nothing.
    if (m_owner.load(std::memory_order_acquire) != std::this_thread::get_id()) {
        return ZAN_ERR_STATE;
    }
    // Each Enter needs its own Leave; after Enter, Enter, Leave the lock is still held, and only
    // the second Leave unlocks it.
    if (--m_nCount == 0) {
        m_owner.store(std::thread::id(), std::memory_order_release);
        m_mutex.unlock();
    }
    return ZAN_OK;
}

bool CZanMutex::IsOwner() const {
    return m_owner.load(std::memory_order_acquire) == std::this_thread::get_id();
}

int CZanEvent::Set() {
    // Notified under the lock: a waiter may destroy the event as soon as
    // Wait returns.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = true;
    // A manual event wakes all waiters and stays set until Reset; an auto event wakes one waiter,
    // which clears it in Wait.
    if (m_bManual) {
        m_cond.notify_all();
    } else {
        m_cond.notify_one();
    }
    return ZAN_OK;
}

int CZanEvent::Reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = false;
    return ZAN_OK;
}

int CZanEvent::Wait(uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto isSet = [this] { return m_bSet; };
    if (ms == ZAN_INFINITE) {
        m_cond.wait(lock, isSet);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), isSet)) {
        // A timeout returns ZAN_ERR_BUSY, the same code Enter uses.
        return ZAN_ERR_BUSY;
    }
    // Auto-reset: the waiter that succeeds consumes the signal.
    if (!m_bManual) m_bSet = false;
    return ZAN_OK;
}

bool CZanEvent::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bSet;
}

CZanTimeout::CZanTimeout(uint32_t ms) : m_uPeriod(ms), m_ullStart(CZanTime::GetTimeMS()) {}

void CZanTimeout::Setup(uint32_t ms) {
    m_uPeriod = ms;
    Update(0);
}

void CZanTimeout::Update(uint64_t now) {
    // Passing 0 means "read the clock", so 0 cannot serve as a real start time.
    m_ullStart = now ? now : CZanTime::GetTimeMS();
}

bool CZanTimeout::Check(uint64_t now, bool update) {
    if (!now) now = CZanTime::GetTimeMS();
    // A clock that went back (an injected test clock) restarts the period.
    if (now < m_ullStart) m_ullStart = now;
    // With a 1000 ms period started at 5000, Check(5999) is false and Check(6000) is true,
    // restarting the period at 6000 when update is set.
    if (now - m_ullStart < m_uPeriod) return false;
    if (update) m_ullStart = now;
    return true;
}

uint64_t CZanTimeout::Remain(uint64_t now) const {
    if (!now) now = CZanTime::GetTimeMS();
    // A start in the future counts as no time passed.
    if (now < m_ullStart) return m_uPeriod;
    uint64_t passed = now - m_ullStart;
    return passed >= m_uPeriod ? 0 : m_uPeriod - passed;
}
