// A scripted loopback TCP peer: accepts one connection, writes the given
// chunks in order (a short pause between them so they tend to arrive as
// separate reads), records what it receives and closes when told.
//
// Threads: the peer's own thread writes and reads; m_lock guards
// m_received.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zantest {

class CScriptPeer {
public:
    explicit CScriptPeer(std::vector<std::string> chunks, bool closeAfter = false);
    ~CScriptPeer();
    CScriptPeer(const CScriptPeer&) = delete;
    CScriptPeer& operator=(const CScriptPeer&) = delete;

    unsigned short Port() const { return m_port; }
    std::string Received();
    // Waits until at least size bytes have arrived or the peer's connection
    // has ended; gives whether they arrived. Bounded by a generous safety
    // limit so a broken client fails the test instead of hanging it.
    bool WaitReceived(size_t size);

private:
    void Run();

    std::vector<std::string> m_chunks;
    bool m_bCloseAfter;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_cond;
    std::string m_received;
    bool m_bEnded = false;
    std::thread m_thread;
};

}  // namespace zantest
