// A loopback FTP proxy for the upload tests. It relays the control
// connection, rewrites each "227" reply so the data connection also runs
// through the proxy, counts the bytes the client sends on data connections
// and can cut a data connection (reset on both sides) after a number of bytes,
// the way a dropped network link would.
//
// Threads: the accept thread serves the control listener; each control
// session and each data relay runs on its own thread. Counters are atomics;
// m_lock guards m_threads only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zantest/loopback.h"

class CFtpProxy {
public:
    explicit CFtpProxy(unsigned short serverPort) : m_serverPort(serverPort) {}
    ~CFtpProxy() { Stop(); }

    // Listens on an ephemeral loopback port and returns it (0 on failure).
    unsigned short Start() {
        m_listen = zantest::ListenLoopback(m_port);
        if (m_listen < 0) return 0;
        Spawn([this] { AcceptLoop(); });
        return m_port;
    }
    void Stop() {
        if (m_stop.exchange(true)) return;
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> g(m_lock);
            threads.swap(m_threads);
        }
        for (auto& t : threads) t.join();
        // Threads spawned while joining (none after m_stop) would be left.
        std::lock_guard<std::mutex> g(m_lock);
        for (auto& t : m_threads) t.join();
        if (m_listen >= 0) close(m_listen);
    }
    // Cuts the next data connections after this many client bytes (0: never).
    void SetCutAfter(unsigned long long bytes) { m_cutAfter = bytes; }
    unsigned long long DataBytes() const { return m_dataBytes; }
    int Cuts() const { return m_cuts; }
    // Control connections accepted so far, and those still open.
    int Sessions() const { return m_sessions; }
    int OpenSessions() const { return m_open; }
    void ResetCounters() {
        m_dataBytes = 0;
        m_cuts = 0;
    }

private:
    template <class F>
    void Spawn(F f) {
        std::lock_guard<std::mutex> g(m_lock);
        m_threads.emplace_back(f);
    }

    static int Connect(unsigned short port) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        if (connect(fd, (sockaddr*)&a, sizeof(a)) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // Waits for a connection while watching the stop flag; -1 when stopped.
    int AcceptOne(int listenFd) {
        while (!m_stop) {
            pollfd p{listenFd, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        }
        return -1;
    }
    static void Reset(int fd) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(fd);
    }
    static bool SendAll(int fd, const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= (size_t)w;
        }
        return true;
    }

    void AcceptLoop() {
        for (;;) {
            int c = AcceptOne(m_listen);
            if (c < 0) return;
            ++m_sessions;
            ++m_open;
            Spawn([this, c] {
                Control(c);
                --m_open;
            });
        }
    }

    // Relays one control session; server lines are rewritten one at a time.
    void Control(int client) {
        int server = Connect(m_serverPort);
        if (server < 0) {
            close(client);
            return;
        }
        std::string fromServer;
        char buf[4096];
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents) {
                ssize_t n = recv(client, buf, sizeof(buf), 0);
                if (n <= 0 || !SendAll(server, buf, (size_t)n)) break;
            }
            if (p[1].revents) {
                ssize_t n = recv(server, buf, sizeof(buf), 0);
                if (n <= 0) break;
                fromServer.append(buf, (size_t)n);
                size_t eol;
                bool ok = true;
                while (ok && (eol = fromServer.find('\n')) != std::string::npos) {
                    std::string line = fromServer.substr(0, eol + 1);
                    fromServer.erase(0, eol + 1);
                    if (line.compare(0, 4, "227 ") == 0) line = Passive(line);
                    ok = SendAll(client, line.data(), line.size());
                }
                if (!ok) break;
            }
        }
        close(client);
        close(server);
    }

    // Opens a relay for the data port named in a 227 reply and names the
    // relay in its place.
    std::string Passive(const std::string& line) {
        unsigned h[6];
        size_t open = line.find('(');
        if (open == std::string::npos || sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h[0],
                                                &h[1], &h[2], &h[3], &h[4], &h[5]) != 6)
            return line;
        unsigned short dataPort = (unsigned short)(h[4] * 256 + h[5]);
        unsigned short relayPort = 0;
        int fd = zantest::ListenLoopback(relayPort);
        if (fd < 0) return line;
        Spawn([this, fd, dataPort] { Data(fd, dataPort); });
        char out[128];
        snprintf(out, sizeof(out), "227 Entering Passive Mode (127,0,0,1,%u,%u).\r\n",
                 relayPort >> 8, relayPort & 0xFF);
        return out;
    }

    void Data(int listenFd, unsigned short dataPort) {
        int client = AcceptOne(listenFd);
        close(listenFd);
        if (client < 0) return;
        int server = Connect(dataPort);
        if (server < 0) {
            close(client);
            return;
        }
        unsigned long long cut = m_cutAfter, seen = 0;
        char buf[65536];
        bool wasCut = false;
        while (!m_stop) {
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            if (p[0].revents) {
                size_t want = sizeof(buf);
                if (cut && cut - seen < want) want = (size_t)(cut - seen);
                ssize_t n = recv(client, buf, want, 0);
                if (n <= 0) break;
                seen += (unsigned long long)n;
                m_dataBytes += (unsigned long long)n;
                if (!SendAll(server, buf, (size_t)n)) break;
                if (cut && seen >= cut) {
                    wasCut = true;
                    break;
                }
            }
            if (p[1].revents) {
                ssize_t n = recv(server, buf, sizeof(buf), 0);
                if (n <= 0 || !SendAll(client, buf, (size_t)n)) break;
            }
        }
        if (wasCut) {
            ++m_cuts;
            Reset(client);
            Reset(server);
        } else {
            close(client);
            close(server);
        }
    }

    unsigned short m_serverPort;
    unsigned short m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long long> m_cutAfter{0};
    std::atomic<unsigned long long> m_dataBytes{0};
    std::atomic<int> m_cuts{0};
    std::atomic<int> m_sessions{0};
    std::atomic<int> m_open{0};
    std::mutex m_lock;
    std::vector<std::thread> m_threads;
};
