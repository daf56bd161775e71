// Named worker thread with a message queue; a group of side-by-side calls.
#include "zanthread.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

namespace {

// The kernel keeps 15 characters of a thread name; a longer one makes
// pthread_setname_np fail, so it is cut first.
void SetOwnThreadName(const std::string& name) {
    char buf[16];
    size_t n = name.copy(buf, sizeof(buf) - 1);
    buf[n] = '\0';
    pthread_setname_np(pthread_self(), buf);
}

}  // namespace

CZanThread::CZanThread(const char* name, unsigned flags, unsigned maxMessages)
    : m_strName(name ? name : ""), m_uFlags(flags), m_uMaxMessages(maxMessages) {}

CZanThread::CZanThread(const CZanThread& o)
    : CZanObject(o),
      m_strName(o.m_strName),
      m_uFlags(o.m_uFlags),
      m_uMaxMessages(o.m_uMaxMessages) {}

CZanThread& CZanThread::operator=(const CZanThread& o) {
    if (this != &o) {
        std::lock_guard<std::mutex> lock(m_stopMutex);
        if (!m_thread.joinable()) {
            m_strName = o.m_strName;
            m_uFlags = o.m_uFlags;
            m_uMaxMessages = o.m_uMaxMessages;
        }
    }
    return *this;
}

CZanThread::~CZanThread() {
    if (m_thread.joinable()) {
        if (IsThreadSelf()) {
            // Deleted by its own thread: nobody can join it any more.
            m_thread.detach();
        } else {
            m_nRunning.store(0);
            {
                std::lock_guard<std::mutex> lock(m_msgMutex);
                m_messages.push_back({CZanMessageT(ZANMSG_QUIT), true});
            }
            m_msgCond.notify_all();
            m_thread.join();
        }
    }
}

int CZanThread::IsRunning() {
    return m_nRunning.load(std::memory_order_acquire);
}

bool CZanThread::IsThreadSelf() const {
    return m_worker.load(std::memory_order_acquire) == std::this_thread::get_id();
}

int CZanThread::ThreadStart() {
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_nRunning.load()) return ZAN_ERR_STATE;
    if (m_thread.joinable()) {
        // Stopped from inside and not joined yet; a thread cannot restart
        // itself while it still runs its own body.
        if (IsThreadSelf()) return ZAN_ERR_STATE;
        JoinLocked();
    }
    {
        // Quit messages of an earlier stop must not end the new loop.
        std::lock_guard<std::mutex> mlock(m_msgMutex);
        for (auto it = m_messages.begin(); it != m_messages.end();) {
            it = it->internal ? m_messages.erase(it) : it + 1;
        }
    }
    m_nRunning.store(1, std::memory_order_release);
    try {
        m_thread = std::thread(&CZanThread::Run, this);
    } catch (const std::system_error&) {
        m_nRunning.store(0);
        return ZAN_ERR_FAIL;
    }
    m_worker.store(m_thread.get_id(), std::memory_order_release);
    return ZAN_OK;
}

int CZanThread::ThreadStop() {
    if (IsThreadSelf()) {
        // From inside OnThread: ask the loop to end, do not wait for
        // ourselves. The join happens later on another thread.
        if (m_nRunning.exchange(0)) {
            OnThreadStop();
            std::lock_guard<std::mutex> lock(m_msgMutex);
            m_messages.push_back({CZanMessageT(ZANMSG_QUIT), true});
        }
        return ZAN_OK;
    }
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_nRunning.exchange(0)) {
        OnThreadStop();
        {
            std::lock_guard<std::mutex> mlock(m_msgMutex);
            m_messages.push_back({CZanMessageT(ZANMSG_QUIT), true});
        }
        m_msgCond.notify_all();
    }
    if (m_thread.joinable()) {
        JoinLocked();
        CancelMessages();
    }
    return ZAN_OK;
}

void CZanThread::JoinLocked() {
    m_thread.join();
    m_worker.store(std::thread::id(), std::memory_order_release);
}

void CZanThread::CancelMessages() {
    std::deque<Entry> left;
    {
        std::lock_guard<std::mutex> lock(m_msgMutex);
        left.swap(m_messages);
    }
    for (Entry& e : left) {
        if (!e.internal) OnMessageCancel(&e.msg);
    }
}

int CZanThread::ZanPostMessage(const CZanMessageT& message) {
    std::lock_guard<std::mutex> lock(m_msgMutex);
    if (m_uMaxMessages) {
        size_t user = 0;
        for (const Entry& e : m_messages) user += e.internal ? 0 : 1;
        if (user >= m_uMaxMessages) return ZAN_ERR_FULL;
    }
    m_messages.push_back({message, false});
    m_msgCond.notify_one();
    return ZAN_OK;
}

int CZanThread::ZanGetMessage(CZanMessageT& message, uint32_t ms) {
    std::unique_lock<std::mutex> lock(m_msgMutex);
    auto ready = [this] { return !m_messages.empty(); };
    if (ms == ZAN_INFINITE) {
        m_msgCond.wait(lock, ready);
    } else if (!m_msgCond.wait_for(lock, std::chrono::milliseconds(ms), ready)) {
        return ZAN_ERR_EMPTY;
    }
    message = m_messages.front().msg;
    m_messages.pop_front();
    return ZAN_OK;
}

unsigned CZanThread::GetMessageCount() const {
    std::lock_guard<std::mutex> lock(m_msgMutex);
    unsigned n = 0;
    for (const Entry& e : m_messages) n += e.internal ? 0 : 1;
    return n;
}

int CZanThread::OnMessageCancel(CZanMessageT*) {
    return 0;
}
int CZanThread::OnThreadStart() {
    return 0;
}
int CZanThread::OnThreadStop() {
    return 0;
}
int CZanThread::OnThreadClose() {
    return 0;
}

unsigned CZanThread::OnThread() {
    CZanMessageT msg;
    while (IsRunning()) {
        if (ZanGetMessage(msg, ZAN_INFINITE) == ZAN_OK && msg.Command() == ZANMSG_QUIT) break;
    }
    return 0;
}

void CZanThread::Run() {
    m_worker.store(std::this_thread::get_id(), std::memory_order_release);
    SetOwnThreadName(m_strName);
    OnThreadStart();
    OnThread();
    OnThreadClose();
}

void CZanThreadGroup::Run(std::function<void()> call) {
    std::unique_lock<std::mutex> lock(m_lock);
    for (auto it = m_running.begin(); it != m_running.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = m_running.erase(it);
    }
    Entry& e = m_running.emplace_back();
    try {
        e.thread = std::thread([this, &e, call] {
            call();
            std::lock_guard<std::mutex> done(m_lock);
            e.done = true;
        });
    } catch (const std::system_error&) {
        // No thread to be had: the caller waits for this one call.
        m_running.pop_back();
        lock.unlock();
        call();
    }
}

void CZanThreadGroup::Join() {
    std::list<Entry> running;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        running.swap(m_running);
    }
    // The entries keep their places in the list they moved to, where the
    // calls still mark them done.
    for (Entry& e : running) e.thread.join();
}
