#include "zantest/scriptpeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "zantest/loopback.h"

namespace zantest {

CScriptPeer::CScriptPeer(std::vector<std::string> chunks, bool closeAfter)
    : m_chunks(std::move(chunks)), m_bCloseAfter(closeAfter) {
    m_listen = ListenLoopback(m_port);
    m_thread = std::thread([this] { Run(); });
}

CScriptPeer::~CScriptPeer() {
    m_stop = true;
    m_thread.join();
    if (m_listen >= 0) close(m_listen);
}

std::string CScriptPeer::Received() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_received;
}

bool CScriptPeer::WaitReceived(size_t size) {
    std::unique_lock<std::mutex> g(m_lock);
    m_cond.wait_for(g, std::chrono::seconds(60),
                    [&] { return m_received.size() >= size || m_bEnded; });
    return m_received.size() >= size;
}

void CScriptPeer::Run() {
    int c = -1;
    while (!m_stop && c < 0 && m_listen >= 0) {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) c = accept(m_listen, nullptr, nullptr);
    }
    if (c >= 0) {
        for (const std::string& s : m_chunks) {
            send(c, s.data(), s.size(), MSG_NOSIGNAL);
            usleep(20000);
        }
        if (m_bCloseAfter) shutdown(c, SHUT_WR);
        char buf[4096];
        while (!m_stop) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            ssize_t n = recv(c, buf, sizeof(buf), 0);
            if (n <= 0) break;
            std::lock_guard<std::mutex> g(m_lock);
            m_received.append(buf, static_cast<size_t>(n));
            m_cond.notify_all();
        }
        close(c);
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_bEnded = true;
    m_cond.notify_all();
}

}  // namespace zantest
