/*
 * A test proxy that sits between a client and a device, listening on a kernel-chosen port and
 * forwarding TCP bytes on its own thread while the test injects faults. The constructor binds the
 * listener and starts Run. Run polls the listener and every link in rounds of at most ROUND_MS,
 * then forwards reads, flushes delayed device bytes and accepts new clients, all under m_lock, the
 * same lock the setters take from the test thread. Traffic is counted in frames with a 4-byte
 * big-endian length, so drops, holds and delays land on frame boundaries.
 */
#include "zantest/deviceproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zantest {

namespace {

// A round of forwarding waits this long at most, so a stop or a drop asked
// for is seen soon.
constexpr int ROUND_MS = 10;

// MSG_NOSIGNAL makes a peer that has closed return an error instead of raising SIGPIPE; partial
// sends loop until all n bytes are out, and a zero or failed send returns false.
bool SendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

}  // namespace

CDeviceProxy::CDeviceProxy(const std::string& listenIp, const std::string& deviceIp,
                           unsigned short devicePort)
    : m_strIp(listenIp), m_strDeviceIp(deviceIp), m_nDevicePort(devicePort) {
    // The port stays 0 so the kernel picks one, which getsockname reads back into m_nPort; on any
    // failure m_listen is -1 and no thread starts.
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    const int on = 1;
    if (m_listen < 0 || setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        inet_pton(AF_INET, listenIp.c_str(), &sa.sin_addr) != 1 ||
        bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
        listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
        if (m_listen >= 0) close(m_listen);
        m_listen = -1;
        return;
    }
    m_nPort = ntohs(sa.sin_port);
    m_thread = std::thread([this] { Run(); });
}

CDeviceProxy::~CDeviceProxy() {
    // Run sees the stop within one round; links are closed only after the join so the thread no
    // longer touches them.
    m_bStop = true;
    if (m_thread.joinable()) m_thread.join();
    for (Link& l : m_links) CloseLink(l);
    if (m_listen >= 0) close(m_listen);
}

void CDeviceProxy::SetMode(Mode mode) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_mode = mode;
}

void CDeviceProxy::Drop() {
    std::unique_lock<std::mutex> lk(m_lock);
    // Each call takes a ticket; the wait ends once Run has done this drop or a later one, or if
    // the thread never started. Two calls asking 1 and 2 both wake when one round sets the done
    // count to 2.
    const uint64_t asked = ++m_nDropAsked;
    m_dropped.wait(lk, [&] { return m_nDropDone >= asked || !m_thread.joinable(); });
}

void CDeviceProxy::DropAfterDeviceFrames(int frames) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nDropAfter = frames;
}

void CDeviceProxy::HoldDeviceAfterClientFrames(int frames) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nHoldAfter = frames;
}

void CDeviceProxy::DropAfterClientFrames(int frames) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nDropAfterClient = frames;
}

void CDeviceProxy::SetFirstAnswersDelay(int frames, int ms) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nSlowFrames = frames;
    m_nSlowMs = ms;
}

// Read live by Forward, so it affects links already open, unlike the settings Accept copies into
// each link.
void CDeviceProxy::SetAnswerDelay(int ms) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nDelayMs = ms;
}

void CDeviceProxy::SetRoughLink(double cutChance, int minMs, int maxMs, unsigned seed) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_rough.cutChance = cutChance;
    // Negative bounds clamp to 0 and a maximum below the minimum is raised to it: (-5, 3) gives
    // delays of 0 to 3 ms.
    m_rough.minMs = std::max(0, minMs);
    m_rough.maxMs = std::max(m_rough.minMs, maxMs);
    m_random.seed(seed);
}

// Splits the read at frame ends; client bytes go straight to the device, device bytes are queued
// with a due time. A cut after a completed frame ends a client link at once, but for a device link
// it queues an empty marker that PassDelayed treats as the end.
bool CDeviceProxy::ForwardRough(Link& link, bool fromClient, const char* buf, size_t n) {
    Frames& frames = fromClient ? link.fromClient : link.fromDevice;
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<int> delay(m_rough.minMs, m_rough.maxMs);
    for (size_t off = 0; off < n;) {
        const int before = frames.done;
        // With upTo one past the count, Take stops right after the current frame completes, or
        // uses all that is left if none does.
        const size_t used = frames.Take(buf + off, n - off, before + 1);
        const bool ends = frames.done > before;
        const bool cut = ends && chance(m_random) < m_rough.cutChance;
        if (fromClient) {
            if (!SendAll(link.device, buf + off, used)) return false;
        } else {
            const auto now = std::chrono::steady_clock::now();
            if (!link.inFrame) {
                link.frameDue =
                    std::max(now + std::chrono::milliseconds(delay(m_random)), link.lastDue);
                link.inFrame = true;
            }
            link.delayed.emplace_back(link.frameDue, std::string(buf + off, used));
            if (ends) {
                link.lastDue = link.frameDue;
                link.inFrame = false;
            }
            // The cut comes once the frame reached the client.
            if (cut) link.delayed.emplace_back(link.frameDue, std::string());
        }
        off += used;
        // Bytes of this read past the cut frame are never forwarded.
        if (cut) return !fromClient;
    }
    return true;
}

// Counts completed frames, keeping a partial header and the body still owed across calls; returns
// the bytes used up to the end of frame number upTo, or all n when that frame does not end here.
// With upTo 0 every byte is counted.
size_t CDeviceProxy::Frames::Take(const char* p, size_t n, int upTo) {
    // Frames: a 4-byte big-endian length, then the body.
    for (size_t i = 0; i < n;) {
        if (bodyLeft > 0) {
            const size_t take = std::min(bodyLeft, n - i);
            i += take;
            bodyLeft -= take;
            if (bodyLeft == 0 && ++done == upTo) return i;
            continue;
        }
        head.push_back(p[i++]);
        if (head.size() < 4) continue;
        const auto* h = reinterpret_cast<const unsigned char*>(head.data());
        // Header bytes 00 00 01 00 give a body of 256 bytes.
        bodyLeft = size_t{h[0]} << 24 | size_t{h[1]} << 16 | size_t{h[2]} << 8 | h[3];
        head.clear();
    }
    return n;
}

void CDeviceProxy::CloseLink(Link& link) {
    if (link.client >= 0) close(link.client);
    if (link.device >= 0) close(link.device);
    link.client = link.device = -1;
}

void CDeviceProxy::Accept() {
    const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return;
    ++m_nAccepted;
    Link link;
    link.client = c;
    // SO_LINGER with a zero timeout makes close send a reset instead of a normal close.
    if (m_mode == REFUSE) {
        // A reset, as a closed port answers.
        linger l{1, 0};
        setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(c);
        return;
    }
    // In any mode other than REFUSE and PASS, the client is kept with no device connection.
    if (m_mode == PASS) {
        link.device = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(m_nDevicePort);
        inet_pton(AF_INET, m_strDeviceIp.c_str(), &sa.sin_addr);
        if (link.device < 0 ||
            connect(link.device, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            CloseLink(link);
            return;
        }
        link.dropAfter = m_nDropAfter;
        link.holdAfter = m_nHoldAfter;
        link.dropAfterClient = m_nDropAfterClient;
        link.slowFrames = m_nSlowFrames;
        link.slowMs = m_nSlowMs;
        // Drop and hold counts apply to the next link only; the slow-answer setting stays for
        // every later link.
        m_nDropAfter = m_nHoldAfter = m_nDropAfterClient = 0;
    }
    m_links.push_back(link);
}

bool CDeviceProxy::Forward(Link& link, bool fromClient) {
    char buf[65536];
    const int from = fromClient ? link.client : link.device;
    const int to = fromClient ? link.device : link.client;
    const ssize_t n = recv(from, buf, sizeof buf, MSG_DONTWAIT);
    // The link is then ended by PassDelayed once the queue drains.
    if (n == 0 && !fromClient && !link.delayed.empty()) {
        // The device ended it: what it sent before still reaches the client.
        close(link.device);
        link.device = -1;
        link.deviceEnded = true;
        return true;
    }
    if (n == 0) return false;
    // Transient errors keep the link; any other error ends it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    // In rough mode the drop, hold and delay settings are bypassed.
    if (m_rough.On()) return ForwardRough(link, fromClient, buf, static_cast<size_t>(n));
    size_t pass = static_cast<size_t>(n);
    bool end = false;
    // Once holding, device answers are read and discarded.
    if (!fromClient && link.holding) return true;
    if (!fromClient && link.dropAfter > 0) {
        const int before = link.fromDevice.done;
        pass = link.fromDevice.Take(buf, pass, link.dropAfter);
        // End is set only by the read that completes frame dropAfter; that frame is still sent and
        // the rest of the read is dropped. With dropAfter 2 and a read holding frames 2 and 3,
        // only frame 2 passes.
        end = before < link.dropAfter && link.fromDevice.done >= link.dropAfter;
    }
    if (fromClient && link.holdAfter > 0 && !link.holding) {
        // Client bytes still reach the device; holding starts once holdAfter frames have gone
        // through.
        link.fromClient.Take(buf, pass, 0);
        link.holding = link.fromClient.done >= link.holdAfter;
        if (link.holding) ++m_nClientCuts;
    }
    if (fromClient && link.dropAfterClient > 0) {
        const int before = link.fromClient.done;
        pass = link.fromClient.Take(buf, pass, link.dropAfterClient);
        end = before < link.dropAfterClient && link.fromClient.done >= link.dropAfterClient;
        if (end) ++m_nClientCuts;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!fromClient && link.early.done < link.slowFrames) {
        // The first frames' bytes wait their own delay; what follows them
        // in this read queues behind.
        const size_t slow = link.early.Take(buf, pass, link.slowFrames);
        link.delayed.emplace_back(now + std::chrono::milliseconds(link.slowMs),
                                  std::string(buf, slow));
        if (slow < pass)
            link.delayed.emplace_back(now + std::chrono::milliseconds(m_nDelayMs),
                                      std::string(buf + slow, pass - slow));
        return !end;
    }
    // Once anything is queued, later bytes queue too even with no delay, so they cannot overtake.
    if (!fromClient && (m_nDelayMs > 0 || !link.delayed.empty())) {
        link.delayed.emplace_back(now + std::chrono::milliseconds(m_nDelayMs),
                                  std::string(buf, pass));
        return !end;
    }
    return SendAll(to, buf, pass) && !end;
}

// Sends every due entry in order and returns false to end the link on an empty marker, a failed
// send, or a device that ended with nothing left queued.
bool CDeviceProxy::PassDelayed(Link& link) {
    const auto now = std::chrono::steady_clock::now();
    while (!link.delayed.empty() && link.delayed.front().first <= now) {
        const std::string& bytes = link.delayed.front().second;
        // Nothing held: the rough link ends here.
        if (bytes.empty() || !SendAll(link.client, bytes.data(), bytes.size())) return false;
        link.delayed.pop_front();
    }
    return !(link.deviceEnded && link.delayed.empty());
}

void CDeviceProxy::Run() {
    std::vector<pollfd> fds;
    while (!m_bStop) {
        {
            // The descriptor list is built under the lock but poll runs without it, so setters
            // never wait on a poll.
            std::lock_guard<std::mutex> lk(m_lock);
            fds.assign(1, pollfd{m_listen, POLLIN, 0});
            for (const Link& l : m_links) {
                // A hung link is only watched for the client's hang-up.
                const bool silent = m_mode == HANG || l.device < 0;
                fds.push_back({l.client, static_cast<short>(silent ? POLLRDHUP : POLLIN), 0});
                fds.push_back({silent ? -1 : l.device, POLLIN, 0});
            }
        }
        // A poll failure other than EINTR stops the thread.
        if (poll(fds.data(), fds.size(), ROUND_MS) < 0 && errno != EINTR) break;
        std::lock_guard<std::mutex> lk(m_lock);
        // A pending drop closes every link and skips forwarding for this round.
        if (m_nDropDone < m_nDropAsked) {
            for (Link& l : m_links) CloseLink(l);
            m_links.clear();
            m_nDropDone = m_nDropAsked;
            m_dropped.notify_all();
            continue;
        }
        // Links taken in this round come after those polled.
        const size_t polled = (fds.size() - 1) / 2;
        for (size_t i = 0; i < polled; ++i) {
            Link& l = m_links[i];
            // Link i uses entry 1+2i for its client and 2+2i for its device.
            const short ce = fds[1 + 2 * i].revents, de = fds[2 + 2 * i].revents;
            const bool silent = m_mode == HANG || l.device < 0;
            bool ends = (ce & (POLLRDHUP | POLLHUP | POLLERR)) != 0 && silent;
            if (!silent) {
                if ((ce & (POLLIN | POLLHUP | POLLERR)) && !Forward(l, true)) ends = true;
                if (!ends && (de & (POLLIN | POLLHUP | POLLERR)) && !Forward(l, false)) ends = true;
            }
            // Flushed every round even without socket events, since due times pass silently; the
            // short round keeps the delays accurate.
            if (!ends && !PassDelayed(l)) ends = true;
            if (ends) CloseLink(l);
        }
        // Closed links are removed only after the loop so the indices stay aligned with the
        // entries.
        m_links.erase(std::remove_if(m_links.begin(), m_links.end(),
                                     [](const Link& l) { return l.client < 0; }),
                      m_links.end());
        // Accepting last keeps the new link out of this round's indexing.
        if (fds[0].revents & POLLIN) Accept();
    }
    std::lock_guard<std::mutex> lk(m_lock);
    // Releases any caller still waiting in Drop once the thread stops.
    m_nDropDone = m_nDropAsked;
    m_dropped.notify_all();
}

}  // namespace zantest
