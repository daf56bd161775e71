// Bounded pointer queue.
#include "zanqueue.h"

#include <chrono>

int CZanQueue::Put(void* item) {
    if (!item) return ZAN_ERR_ARG;
    // Notified under the lock: the consumer may destroy the queue as soon as
    // it has the last item.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_uCapacity && m_items.size() >= m_uCapacity) return ZAN_ERR_FULL;
    m_items.push_back(item);
    m_cond.notify_one();
    return ZAN_OK;
}

int CZanQueue::Get(void*& item, uint32_t ms) {
    item = nullptr;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return !m_items.empty(); };
    if (ms == ZAN_INFINITE) {
        m_cond.wait(lock, ready);
    } else if (!m_cond.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
        return ZAN_ERR_EMPTY;
    }
    item = m_items.front();
    m_items.pop_front();
    return ZAN_OK;
}

unsigned CZanQueue::GetCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned>(m_items.size());
}

bool CZanQueue::IsFull() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uCapacity && m_items.size() >= m_uCapacity;
}
