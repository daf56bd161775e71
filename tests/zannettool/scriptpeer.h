// A scripted loopback TCP peer: accepts one connection, writes the given
// chunks in order (a short pause between them so they tend to arrive as
// separate reads), records what it receives and closes when told.
//
// Threads: the peer's own thread writes and reads; m_lock guards
// m_received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"

class CScriptPeer {
public:
    explicit CScriptPeer(std::vector<std::string> chunks, bool closeAfter = false)
        : m_chunks(std::move(chunks)), m_bCloseAfter(closeAfter) {
        m_listen = ListenLoopback(m_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~CScriptPeer() {
        m_stop = true;
        m_thread.join();
        close(m_listen);
    }
    unsigned short Port() const { return m_port; }
    std::string Received() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_received;
    }

private:
    void Run() {
        int c = -1;
        while (!m_stop && c < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) c = accept(m_listen, nullptr, nullptr);
        }
        if (c < 0) return;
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
            m_received.append(buf, (size_t)n);
        }
        close(c);
    }

    std::vector<std::string> m_chunks;
    bool m_bCloseAfter;
    int m_listen = -1;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_received;
    std::thread m_thread;
};
