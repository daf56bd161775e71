/*
 * Gives the monotonic clock in milliseconds, a per-thread stop that cuts socket waits short,
 * length-prefixed framing over non-blocking sockets, and small IPv4 helpers. Every send and
 * receive loops on non-blocking calls; when the socket would block, it waits in WaitFd, which
 * polls the socket together with the calling thread's stop descriptor. A stop or a passed deadline
 * therefore ends any wait. A frame is a four-byte big-endian length followed by the body;
 * RecvFrame reads the header, checks the length, then reads the body.
 */
#include "sondelnet.h"

#include "sondelproto.h"
#include "zantime.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace sondel {

int64_t NowMs() {
    return static_cast<int64_t>(CZanTime::GetSteadyMS());
}

// A negative wait is taken as 0, so the deadline is now.
int64_t DeadlineMs(int ms) {
    return static_cast<int64_t>(
        CZanTime::GetSteadyDeadlineMS(static_cast<uint32_t>(ms < 0 ? 0 : ms)));
}

// The eventfd may fail to open; m_fd then stays -1, and Fd reports that.
CCallStop::CCallStop() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CCallStop::~CCallStop() {
    if (m_fd >= 0) ::close(m_fd);
}

void CCallStop::Stop() {
    // The flag is set before the descriptor is signalled, so a waiter woken by the descriptor, or
    // one looking at the flag first, already sees Stopped.
    m_bStopped = true;
    if (m_fd >= 0) eventfd_write(m_fd, 1);
}

namespace {

// Not owned here: a stop handed to UseStop must outlive the thread's use of it.
thread_local const CCallStop* t_stop = nullptr;

bool IsStopped() {
    return t_stop != nullptr && t_stop->Stopped();
}

}  // namespace

// Waits for `events`; false on time-out, error or the thread's stop.
bool WaitFd(int fd, short events, int64_t deadline) {
    for (;;) {
        if (IsStopped()) return false;
        int timeout = -1;
        if (deadline != 0) {
            // The remaining time is worked out again on every pass, so an interrupted poll does
            // not restart the full wait.
            int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            timeout = static_cast<int>(left);
        }
        // With no stop in place the second entry has fd -1, which poll ignores, so only the socket
        // counts.
        pollfd p[2] = {{fd, events, 0}, {t_stop ? t_stop->Fd() : -1, POLLIN, 0}};
        int r = poll(p, 2, timeout);
        // A signalled stop wins even when the socket became ready in the same poll.
        if (r > 0 && p[1].revents != 0) return false;
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

namespace {

FrameResult RecvAll(int fd, uint8_t* p, size_t n, int64_t deadline) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = recv(fd, p + got, n - got, MSG_DONTWAIT);
        if (r > 0) {
            got += static_cast<size_t>(r);
            continue;
        }
        // A read of 0 bytes means the peer closed the connection before all n bytes came.
        if (r == 0) return FRAME_ERROR;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return FRAME_ERROR;
        if (!WaitFd(fd, POLLIN, deadline)) {
            // A stop is reported as a time-out, so callers treat it like a wait that ran out; any
            // other failed wait is an error.
            if (IsStopped() || (deadline != 0 && NowMs() >= deadline)) return FRAME_TIMEOUT;
            return FRAME_ERROR;
        }
    }
    return FRAME_OK;
}

}  // namespace

void UseStop(const CCallStop* stop) {
    t_stop = stop;
}

bool SendAll(int fd, const uint8_t* p, size_t n, int64_t deadline, size_t* pSent) {
    size_t sent = 0;
    // *pSent follows every partial write, so after a failure it holds how many bytes went out.
    if (pSent) *pSent = 0;
    while (sent < n) {
        ssize_t r = send(fd, p + sent, n - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            if (pSent) *pSent = sent;
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!WaitFd(fd, POLLOUT, deadline)) return false;
    }
    return true;
}

bool SendFrame(int fd, const std::vector<uint8_t>& body, int64_t deadline, size_t* pSent) {
    if (pSent) *pSent = 0;
    if (body.size() > MAX_FRAME) return false;
    std::vector<uint8_t> buf(4 + body.size());
    uint32_t n = static_cast<uint32_t>(body.size());
    // The length goes first, most significant byte first: a 300-byte body gets the header 00 00 01
    // 2C.
    buf[0] = static_cast<uint8_t>(n >> 24);
    buf[1] = static_cast<uint8_t>(n >> 16);
    buf[2] = static_cast<uint8_t>(n >> 8);
    buf[3] = static_cast<uint8_t>(n);
    std::copy(body.begin(), body.end(), buf.begin() + 4);
    return SendAll(fd, buf.data(), buf.size(), deadline, pSent);
}

FrameResult RecvFrame(int fd, std::vector<uint8_t>& body, int64_t deadline, size_t maxLen) {
    uint8_t head[4];
    FrameResult r = RecvAll(fd, head, 4, deadline);
    if (r != FRAME_OK) return r;
    uint32_t n = (static_cast<uint32_t>(head[0]) << 24) | (static_cast<uint32_t>(head[1]) << 16) |
                 (static_cast<uint32_t>(head[2]) << 8) | head[3];
    // The length is checked before anything is allocated or read, so a huge or zero length is
    // refused at once.
    if (n == 0 || n > MAX_FRAME || n > maxLen) return FRAME_ERROR;
    body.resize(n);
    return RecvAll(fd, body.data(), n, deadline);
}

bool SetNonBlocking(int fd) {
    int fl = fcntl(fd, F_GETFL, 0);
    return fl >= 0 && fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0;
}

bool IsLoopback(const in_addr& a) {
    return (ntohl(a.s_addr) >> 24) == 127;
}

bool ParseIPv4(const std::string& text, in_addr& out) {
    return inet_pton(AF_INET, text.c_str(), &out) == 1;
}

std::string IPv4Text(const in_addr& a) {
    char buf[INET_ADDRSTRLEN] = {0};
    // The buffer starts zeroed, so a failed conversion gives an empty string.
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

}  // namespace sondel
