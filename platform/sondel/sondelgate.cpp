// The first-come gate behind the session's turn and the stretch places.
// Threads: any.
#include "sondelgate.h"

#include <algorithm>
#include <chrono>

#include "sondelnet.h"

namespace sondel {

bool CFairGate::Enter(int64_t deadline) {
    std::unique_lock<std::mutex> lk(m_lock);
    const uint64_t ticket = m_nNextTicket++;
    m_queue.push_back(ticket);
    while (m_nFree == 0 || m_queue.front() != ticket) {
        if (deadline == 0) {
            m_cv.wait(lk);
            continue;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
            lk.unlock();
            // The one behind may be first now.
            m_cv.notify_all();
            return false;
        }
        m_cv.wait_for(lk, std::chrono::milliseconds(left));
    }
    m_queue.pop_front();
    --m_nFree;
    const bool more = m_nFree > 0 && !m_queue.empty();
    lk.unlock();
    // The next in line may take another free place.
    if (more) m_cv.notify_all();
    return true;
}

bool CFairGate::TryEnter() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_nFree == 0 || !m_queue.empty()) return false;
    --m_nFree;
    return true;
}

void CFairGate::Leave() {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        ++m_nFree;
    }
    // Every waiter looks whether its ticket is first.
    m_cv.notify_all();
}

}  // namespace sondel
