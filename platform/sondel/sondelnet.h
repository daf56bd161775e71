// Socket helpers shared by the device SDK and the device simulator: framed
// reads and writes with a deadline, and port settings from the environment.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sondel {

// Milliseconds on the monotonic clock.
int64_t NowMs();
// The deadline ms from now on that clock, never a fraction early (NowMs
// truncates).
int64_t DeadlineMs(int ms);

// A stop for the waits of the calls a thread makes while it is the
// thread's (UseStop): once Stop is called, from any thread, each of those
// waits on a connection ends at once, as a wait that ran out, and none
// begins. The caller then gives up as at the end of its wait: a login
// under way is cut (which the device counts as no try), a request's answer
// is owed.
class CCallStop {
public:
    CCallStop();
    ~CCallStop();
    CCallStop(const CCallStop&) = delete;
    CCallStop& operator=(const CCallStop&) = delete;
    void Stop();
    bool Stopped() const { return m_bStopped; }
    // Readable once stopped; -1 when none could be made (a stop then ends
    // the waits only as they look again).
    int Fd() const { return m_fd; }

private:
    int m_fd;
    std::atomic<bool> m_bStopped{false};
};
// Puts the calling thread's waits under stop (null: under none).
void UseStop(const CCallStop* stop);
// Waits for `events` on fd until deadline (0: none); false on time-out,
// error or the calling thread's stop.
bool WaitFd(int fd, short events, int64_t deadline);

// A deadline of 0 waits without limit (until the socket is shut down).
// pSent, when given, gets the bytes that went out, also on failure: a
// caller can tell a request never sent from one cut off midway.
bool SendAll(int fd, const uint8_t* p, size_t n, int64_t deadline, size_t* pSent = nullptr);
bool SendFrame(int fd, const std::vector<uint8_t>& body, int64_t deadline, size_t* pSent = nullptr);
enum FrameResult { FRAME_OK = 1, FRAME_TIMEOUT = 0, FRAME_ERROR = -1 };
// Refuses frames longer than maxLen (at most MAX_FRAME) without reading them.
FrameResult RecvFrame(int fd, std::vector<uint8_t>& body, int64_t deadline,
                      size_t maxLen = 2u << 20);

bool SetNonBlocking(int fd);
bool IsLoopback(const in_addr& a);
bool ParseIPv4(const std::string& text, in_addr& out);
std::string IPv4Text(const in_addr& a);

}  // namespace sondel
