// Bounded, thread-safe FIFO queue of pointers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "zandef.h"

// Producers Put from any thread, consumers Get from any thread; m_mutex
// guards m_items. The queue does not own the items: whoever empties it
// frees what it takes. Copying gives an empty queue of the same capacity.
class ZAN_EXPORT CZanQueue {
public:
    // capacity: the most items held at once; 0 = no limit.
    explicit CZanQueue(unsigned capacity = 0) : m_uCapacity(capacity) {}
    CZanQueue(const CZanQueue& o) : m_uCapacity(o.m_uCapacity) {}
    CZanQueue& operator=(const CZanQueue&) { return *this; }
    ~CZanQueue() = default;

    // 0 when queued, ZAN_ERR_ARG for a null item, ZAN_ERR_FULL when full.
    int Put(void* item);
    // Waits up to ms (ZAN_INFINITE: no limit, 0: only looks) for an item.
    // 0 with the oldest item in item, ZAN_ERR_EMPTY (item set to null) when
    // none came in time.
    int Get(void*& item, uint32_t ms = 0);
    unsigned GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }
    bool IsFull() const;
    unsigned GetCapacity() const { return m_uCapacity; }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<void*> m_items;
    unsigned m_uCapacity;
};
