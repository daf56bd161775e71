// Listener list: Commit calls every attached member-function handler.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zandef.h"
#include "zanobject.h"

// Listeners are (object, handler) pairs; handler is called as
// (object->*handler)(sender, event, param1, param2).
//
// Threads: Attach, Detach and Commit may be called from any thread, also
// from inside a handler. m_mutex guards m_list and each entry's
// attached flag and runner list; no lock is held while a handler runs.
//
// Rules:
// - Commit calls, in attach order, every listener attached when it began
//   and still attached when its turn comes, and returns after the last call.
//   A listener attached during a Commit is first called by the next Commit.
// - When Detach returns, the listener is not running on any other thread and
//   is never called again. Its own call on the detaching thread (a handler
//   detaching itself, or a handler detaching a listener of an outer Commit on
//   the same thread) is not waited for.
// - So a handler must not Detach a listener whose handler, on another thread,
//   waits for this one (that would deadlock), and Detach must not be called
//   while holding a lock that a handler of that listener takes.
// - Destroying the signal while a Commit runs is not allowed.
class ZAN_EXPORT IZanSignal {
public:
    // maxListeners: the most listeners attached at once; 0 = no limit.
    explicit IZanSignal(unsigned maxListeners = 0);
    // Copies the listener pairs, not the calls in progress.
    IZanSignal(const IZanSignal& o);
    IZanSignal& operator=(const IZanSignal& o);
    virtual ~IZanSignal();

    // 0; ZAN_ERR_ARG for a null object or handler; ZAN_ERR_STATE when the
    // pair is attached already; ZAN_ERR_FULL at maxListeners.
    int Attach(CZanObject* listener, ZanSignalHandler handler);
    // 0; ZAN_ERR_ARG for null; ZAN_ERR_NOTFOUND when the pair is not attached.
    int Detach(CZanObject* listener, ZanSignalHandler handler);
    // Detaches every listener (same waiting rule as Detach). 0.
    int DetachAll();
    // Calls the listeners; the number of handlers called.
    int Commit(CZanObject* sender, unsigned event, void* param1, void* param2);
    unsigned GetCount() const;

private:
    struct Entry {
        CZanObject* obj;
        ZanSignalHandler handler;
        bool attached;
        std::vector<std::thread::id> runners;
    };
    void WaitIdleLocked(std::unique_lock<std::mutex>& lock, const std::shared_ptr<Entry>& e);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::shared_ptr<Entry>> m_list;
    unsigned m_uMax;
};
