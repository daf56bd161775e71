#include "zantest/flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zantest {

namespace {

sockaddr_in Address(const std::string& ip, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
    return sa;
}

// A connected socket, or -1 (the listener's queue full, or no listener).
int Connect(const sockaddr_in& sa, int waitMs) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return fd;
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t len = sizeof error;
    if (poll(&p, 1, waitMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 ||
        error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

CConnectionFlood::CConnectionFlood(const std::string& ip, uint16_t port)
    : m_strIp(ip), m_nPort(port) {}

CConnectionFlood::~CConnectionFlood() {
    Stop();
}

int CConnectionFlood::Hold(int count) {
    const sockaddr_in sa = Address(m_strIp, m_nPort);
    int opened = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = Connect(sa, 1000);
        if (fd < 0) continue;
        m_held.push_back(fd);
        ++opened;
    }
    return opened;
}

void CConnectionFlood::Churn(int total, int perSecond, int threads) {
    threads = std::max(1, threads);
    for (int t = 0; t < threads; ++t) {
        const int share = total / threads + (t < total % threads ? 1 : 0);
        ++m_nRunning;
        m_threads.emplace_back([this, share, perSecond, threads] {
            using Clock = std::chrono::steady_clock;
            const sockaddr_in sa = Address(m_strIp, m_nPort);
            const auto start = Clock::now();
            for (int i = 0; i < share && !m_bStop; ++i) {
                if (perSecond > 0) {
                    // Paced: connection i of this thread is due at i / rate.
                    const auto due =
                        start + std::chrono::microseconds(static_cast<int64_t>(i) * 1000000 *
                                                          threads / perSecond);
                    std::this_thread::sleep_until(due);
                }
                const int fd = Connect(sa, 1000);
                if (fd >= 0) close(fd);
                ++m_nChurned;
            }
            --m_nRunning;
        });
    }
}

void CConnectionFlood::Stop() {
    m_bStop = true;
    for (std::thread& t : m_threads)
        if (t.joinable()) t.join();
    m_threads.clear();
    for (int fd : m_held) close(fd);
    m_held.clear();
}

}  // namespace zantest
