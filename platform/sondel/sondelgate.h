// Inside the device SDK: a gate with a number of places, handed out in the
// order callers came and waited for until a deadline. The session's turn
// is a gate of one place, the password stretches one of a few.
// Threads: any.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace sondel {

// A caller that comes back at once queues behind those already waiting; a
// caller whose deadline passes leaves the queue. Built on a plain mutex and
// condition variable: ThreadSanitizer does not follow the timed wait of
// std::timed_mutex.
// Threads: any; m_lock guards m_nFree, m_queue and m_nNextTicket.
class CFairGate {
public:
    explicit CFairGate(int places) : m_nFree(places) {}
    CFairGate(const CFairGate&) = delete;
    CFairGate& operator=(const CFairGate&) = delete;

    // Waits for a place until deadline (NowMs; 0 for as long as it takes);
    // false when none came.
    bool Enter(int64_t deadline);
    // A place only when one is free and nobody waits.
    bool TryEnter();
    void Leave();

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    int m_nFree;
    std::deque<uint64_t> m_queue;  // the tickets waiting, oldest first
    uint64_t m_nNextTicket = 0;
};

}  // namespace sondel
