#include "zantest/loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

namespace zantest {

int ListenLoopback(unsigned short& port, int backlog, const char* ip) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, ip, &a.sin_addr) != 1) return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    socklen_t len = sizeof(a);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

uint16_t FreeUdpPort() {
    // Below 32768, where Linux's ephemeral ports start, and clear of the
    // fixed ports the programs default to.
    constexpr unsigned FIRST = 20000, LAST = 29999, SPAN = LAST - FIRST + 1;
    static std::mutex lock;
    static unsigned next = static_cast<unsigned>(getpid()) * 7919u;
    std::lock_guard<std::mutex> guard(lock);
    for (unsigned i = 0; i < SPAN; ++i) {
        const unsigned port = FIRST + (next++ % SPAN);
        const std::string path = "/tmp/zantest-udp-" + std::to_string(port) + ".lock";
        int held = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (held < 0) continue;
        if (flock(held, LOCK_EX | LOCK_NB) != 0) {
            close(held);
            continue;
        }
        // Leased: free now on every address (a program outside the tests
        // may hold it)?
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        if (fd >= 0) close(fd);
        if (free) return static_cast<uint16_t>(port);  // the lock stays held
        close(held);
    }
    return 0;
}

void ResetOnClose(int fd) {
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
}

bool WaitOrClosed(int fd, int ms, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop && (ms < 0 || std::chrono::steady_clock::now() < end)) {
        pollfd q{fd, POLLIN, 0};
        if (poll(&q, 1, 20) > 0) return true;
    }
    return stop;
}

}  // namespace zantest
