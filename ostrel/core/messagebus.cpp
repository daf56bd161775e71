/*
 * Implements the process-wide bus: handlers sit in a map keyed by target and message, and
 * cross-thread delivery goes through the dispatcher the bus holds. Post and Send first check that
 * a handler exists, then queue a closure that looks the handler up again when it runs.
 * RunOnUiThread blocks a worker until its closure has run on the user-interface thread. Each
 * access to the map or the dispatcher pointer takes m_lock briefly, and handlers are copied out so
 * that they run unlocked.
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
    m_handlers[{target, msg}] = std::move(handler);
}

void CMessageBus::Unregister(BusTarget target) {
    std::lock_guard lock(m_lock);
    // The map orders by target first, so a target's entries are adjacent from message 0; erasing
    // stops at the first other target.
    for (auto it = m_handlers.lower_bound({target, 0});
         it != m_handlers.end() && it->first.first == target;) {
        it = m_handlers.erase(it);
    }
}

bool CMessageBus::HasHandler(BusTarget target, unsigned msg) const {
    return static_cast<bool>(Lookup(target, msg));
}

BusHandler CMessageBus::Lookup(BusTarget target, unsigned msg) const {
    std::lock_guard lock(m_lock);
    const auto it = m_handlers.find({target, msg});
    // A copy is returned so the caller can invoke it after the lock is released; an empty function
    // means no handler.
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
    // True from Post means only that the call was queued; if the handler is gone by delivery,
    // nothing runs.
    dispatcher->RunLater([this, target, msg, wParam, lParam] {
        if (BusHandler handler = Lookup(target, msg)) handler(wParam, lParam);
    });
    return true;
}

intptr_t CMessageBus::Send(BusTarget target, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    if (!HasHandler(target, msg)) return 0;
    // Looked up again on the user-interface thread: a receiver may leave
    // while the message waits there.
    return RunOnUiThread([this, target, msg, wParam, lParam]() -> intptr_t {
        BusHandler handler = Lookup(target, msg);
        return handler ? handler(wParam, lParam) : 0;
    });
}

intptr_t CMessageBus::RunOnUiThread(const std::function<intptr_t()>& work, intptr_t dropped) {
    IUiDispatcher* dispatcher;
    {
        std::lock_guard lock(m_lock);
        dispatcher = m_dispatcher;
    }
    // Running directly on the user-interface thread avoids queuing work to itself and then waiting
    // on it, which would never finish.
    if (dispatcher == nullptr || dispatcher->IsUiThread()) return work();

    // What the caller's arguments point to stays valid: the caller waits.
    auto done = std::make_shared<std::promise<intptr_t>>();
    std::future<intptr_t> result = done->get_future();
    // work is captured by reference; this is valid because this thread blocks in get() until the
    // closure runs or is destroyed. A closure destroyed unrun releases the promise without a
    // value, and get() throws future_error.
    dispatcher->RunLater([done = std::move(done), &work] { done->set_value(work()); });
    try {
        return result.get();
    } catch (const std::future_error&) {
        return dropped;  // the user-interface thread dropped the work at shutdown
    }
}
