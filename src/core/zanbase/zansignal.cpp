// Listener list whose calls run without the list lock held.
#include "zansignal.h"

#include <algorithm>

// Copies hold the source's limit and listener pairs as new entries that are attached and have no
// runners, so handlers running on the source never delay this object's Detach.
IZanSignal::IZanSignal(unsigned maxListeners) : m_uMax(maxListeners) {}

IZanSignal::IZanSignal(const IZanSignal& o) : m_uMax(o.m_uMax) {
    std::lock_guard<std::mutex> lock(o.m_mutex);
    for (const auto& e : o.m_list) {
        m_list.push_back(std::make_shared<Entry>(Entry{e->obj, e->handler, true, {}}));
    }
}

// The source's pairs are copied out under its lock before this object's lock is taken, so the two
// locks are never held together and two signals assigned to each other cannot wait on each other.
IZanSignal& IZanSignal::operator=(const IZanSignal& o) {
    if (this == &o) return *this;
    std::vector<std::pair<CZanObject*, ZanSignalHandler>> pairs;
    unsigned max;
    {
        std::lock_guard<std::mutex> lock(o.m_mutex);
        max = o.m_uMax;
        for (const auto& e : o.m_list) pairs.emplace_back(e->obj, e->handler);
    }
    // DetachAll returns only when no other thread is inside one of the old handlers, so the old
    // entries are out of use before the new ones are added.
    DetachAll();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uMax = max;
    for (const auto& p : pairs) {
        m_list.push_back(std::make_shared<Entry>(Entry{p.first, p.second, true, {}}));
    }
    return *this;
}

IZanSignal::~IZanSignal() = default;

// A repeated (listener, handler) pair gets ZAN_ERR_STATE before the limit is checked. A limit of 0
// means none: with a limit of 2 and two entries, a third gets ZAN_ERR_FULL.
int IZanSignal::Attach(CZanObject* listener, ZanSignalHandler handler) {
    if (!listener || !handler) return ZAN_ERR_ARG;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& e : m_list) {
        if (e->obj == listener && e->handler == handler) return ZAN_ERR_STATE;
    }
    if (m_uMax && m_list.size() >= m_uMax) return ZAN_ERR_FULL;
    m_list.push_back(std::make_shared<Entry>(Entry{listener, handler, true, {}}));
    return ZAN_OK;
}

// Waits until no thread but the calling one is inside the entry's handler.
void IZanSignal::WaitIdleLocked(std::unique_lock<std::mutex>& lock,
                                const std::shared_ptr<Entry>& e) {
    const std::thread::id self = std::this_thread::get_id();
    // The wait drops the lock while asleep and tests again on each notify from Commit. A handler
    // that detaches its own entry passes at once, because its own thread id is the only one in
    // runners.
    m_cond.wait(lock, [&] {
        return std::all_of(e->runners.begin(), e->runners.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

int IZanSignal::Detach(CZanObject* listener, ZanSignalHandler handler) {
    if (!listener || !handler) return ZAN_ERR_ARG;
    std::unique_lock<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_list.begin(), m_list.end(), [&](const std::shared_ptr<Entry>& e) {
        return e->obj == listener && e->handler == handler;
    });
    if (it == m_list.end()) return ZAN_ERR_NOTFOUND;
    std::shared_ptr<Entry> e = *it;
    m_list.erase(it);
    // The flag is cleared under the lock, so a Commit holding an older snapshot skips this entry
    // at its check.
    e->attached = false;
    WaitIdleLocked(lock, e);
    return ZAN_OK;
}

int IZanSignal::DetachAll() {
    std::unique_lock<std::mutex> lock(m_mutex);
    std::vector<std::shared_ptr<Entry>> gone;
    gone.swap(m_list);
    // Every entry is marked before the first wait, so while one wait runs Commit can start none of
    // the others.
    for (const auto& e : gone) e->attached = false;
    for (const auto& e : gone) WaitIdleLocked(lock, e);
    return ZAN_OK;
}

// Handlers run from a copy of the list, so they may Attach or Detach while it is walked. The
// shared pointers keep removed entries alive until the loop ends. The count of handlers called is
// returned.
int IZanSignal::Commit(CZanObject* sender, unsigned event, void* param1, void* param2) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        snapshot = m_list;
    }
    const std::thread::id self = std::this_thread::get_id();
    int called = 0;
    for (const auto& e : snapshot) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Testing the flag and adding the runner in one locked step lets a Detach's wait cover
            // every call that has begun.
            if (!e->attached) continue;
            e->runners.push_back(self);
        }
        (e->obj->*(e->handler))(sender, event, param1, param2);
        ++called;
        {
            // Notified under the lock: a Detach waiting for this call may
            // free the signal as soon as it wakes.
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only one copy of this thread's id is erased, because a handler that calls Commit
            // again adds the same id a second time.
            e->runners.erase(std::find(e->runners.begin(), e->runners.end(), self));
            m_cond.notify_all();
        }
    }
    return called;
}

unsigned IZanSignal::GetCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<unsigned>(m_list.size());
}
