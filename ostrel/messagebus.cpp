/*
 * Routes numbered messages to handlers registered per target. Post queues a message to the
 * user-interface thread through the IUiDispatcher, while Send runs the handler and returns its
 * answer. One process-wide instance keeps the handler map and the dispatcher behind m_lock. Each
 * call copies what it needs under the lock and runs handlers only after releasing it. Until
 * SetDispatcher gives a dispatcher, Post fails and Send runs handlers on the calling thread.
 */
#include "messagebus.h"

#include <future>
#include <memory>

CMessageBus& CMessageBus::Instance() {
    static CMessageBus bus;
    return bus;
}

void CMessageBus::SetDispatcher(IUiDispatcher* dispatcher) {
    std::lock_guard lock(m_lock);
    m_dispatcher = dispatcher;
}

void CMessageBus::Register(BusTarget target, unsigned msg, BusHandler handler) {
    std::lock_guard lock(m_lock);
    // A second Register for the same target and message replaces the first handler.
    m_handlers[{target, msg}] = std::move(handler);
}

void CMessageBus::Unregister(BusTarget target) {
    std::lock_guard lock(m_lock);
    // The map is ordered by (target, msg), so all of a target's entries follow one another from
    // {target, 0}.
    for (auto it = m_handlers.lower_bound({target, 0});
         it != m_handlers.end() && it->first.first == target;) {
        it = m_handlers.erase(it);
    }
}

bool CMessageBus::HasHandler(BusTarget target, unsigned msg) const {
    return static_cast<bool>(Lookup(target, msg));
}

// Returns a copy, so the handler can be called without holding the lock.
BusHandler CMessageBus::Lookup(BusTarget target, unsigned msg) const {
    std::lock_guard lock(m_lock);
    const auto it = m_handlers.find({target, msg});
    return it == m_handlers.end() ? BusHandler() : it->second;
}

bool CMessageBus::Post(BusTarget target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (!HasHandler(target, msg)) return false;
    IUiDispatcher* dispatcher;
    {
        std::lock_guard lock(m_lock);
        dispatcher = m_dispatcher;
    }
    if (dispatcher == nullptr) return false;
    // The handler is looked up again when the work runs: one unregistered in between is skipped,
    // and a replaced one runs in its new form. True means queued, not handled.
    dispatcher->RunLater([this, target, msg, wParam, lParam] {
        if (BusHandler handler = Lookup(target, msg)) handler(wParam, lParam);
    });
    return true;
}

intptr_t CMessageBus::Send(BusTarget target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    BusHandler handler = Lookup(target, msg);
    if (!handler) return 0;
    IUiDispatcher* dispatcher;
    {
        std::lock_guard lock(m_lock);
        dispatcher = m_dispatcher;
    }
    if (dispatcher == nullptr || dispatcher->IsUiThread()) return handler(wParam, lParam);

    // From a worker: the handler runs on the user-interface thread while the
    // worker waits, so what the message points to stays valid.
    auto done = std::make_shared<std::promise<intptr_t>>();
    std::future<intptr_t> result = done->get_future();
    dispatcher->RunLater([this, done, target, msg, wParam, lParam] {
        BusHandler h = Lookup(target, msg);
        done->set_value(h ? h(wParam, lParam) : 0);
    });
    // If the queued work is destroyed without running, the promise breaks and get() throws, which
    // becomes 0.
    try {
        return result.get();
    } catch (const std::future_error&) {
        return 0;  // the user-interface thread dropped the work at shutdown
    }
}
