// devsim: runs a fleet of simulated recorders and cameras on loopback
// addresses. It answers the SDK's search probe, serves SDK login sessions
// and a small web page on each device's own address, and takes the LAN
// configuration packets. It never sends to an address outside 127.0.0.0/8.
//
// Usage: devsim [--fleet FILE | --generate N [--base IP]] [--disc-port P]
//               [--lan-port P] [--lan-reply-port P] [--write-fleet]
//               [--idle-ms MS] [--die-with-parent]
// Ports default to ZAN_SONDEL_DISCOVERY_PORT (34569), ZAN_LAN_DEVICE_PORT
// (5000) and ZAN_LAN_REPLY_PORT (5001); 0 takes a free port. When ready it
// prints "READY disc=<port> lan=<port> devices=<n>" on standard output.
#include "fleet.h"
#include "lanproto.h"
#include "livestream.h"
#include "simdevice.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "zansocket.h"
#include "zanutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace sondel;
using namespace devsim;

namespace {

std::atomic<bool> g_bQuit{false};

void OnSignal(int) {
    g_bQuit = true;
}

// A bound datagram socket that may broadcast and share its port.
bool OpenUdp(CZanSocketUDP& sock, uint16_t port) {
    sock.SetReuseAddress(true);
    if (sock.Bind("0.0.0.0", port) != ZAN_OK || sock.SetBroadcast(true) != ZAN_OK) return false;
    // A thousand answers to one probe leave at once.
    int snd = 4 << 20;
    setsockopt(sock.GetHandle(), SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
    return true;
}

// One datagram from a loopback sender; false for anything else.
bool RecvLoopback(CZanSocketUDP& sock, std::vector<uint8_t>& buf, std::string& host,
                  uint16_t& port) {
    buf.resize(2048);
    char h[64] = {0};
    unsigned short p = 0;
    int n = sock.RecvFrom(buf.data(), static_cast<int>(buf.size()), 0, h, sizeof h, &p);
    in_addr a{};
    if (n <= 0 || !ParseIPv4(h, a) || !IsLoopback(a)) return false;
    buf.resize(static_cast<size_t>(n));
    host = h;
    port = p;
    return true;
}

int TcpListener(const in_addr& ip, uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr = ip;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a datagram only to a loopback address.
void ReplyTo(CZanSocketUDP& sock, const std::string& host, uint16_t port,
             const std::vector<uint8_t>& data) {
    in_addr a{};
    if (data.empty() || port == 0 || !ParseIPv4(host, a) || !IsLoopback(a)) return;
    sock.SendTo(host.c_str(), port, data.data(), static_cast<int>(data.size()));
}

// Limits that keep hostile clients from exhausting the simulator: a new
// connection waits in its device's event loop, holding no thread, until its
// client says something (at most MAX_PENDING per loop, the oldest making way
// for a new one, each for HANDSHAKE_MS); a connection whose client goes is
// dropped at once. At most MAX_UNAUTHENTICATED connections that have spoken
// (logins under way and web requests) hold a thread at once. When they are
// all taken, a connection that speaks waits in its loop, still holding no
// thread and in the order they came, until a place frees or one of them has
// stalled, waiting for its client at least STALL_MS: the one whose client
// has kept it waiting longest gives way, those that have not begun a login
// first. Logins under way give way one at a time, at most one every
// LOGIN_EVICT_MS: connections that begin a login and fall silent hold their
// places only until someone needs them, while a real login, among the
// newest, gives way only after the ones before it, about a second
// (MAX_UNAUTHENTICATED x LOGIN_EVICT_MS) into its client's longest step, the
// password stretch. A login must end within HANDSHAKE_MS; a logged-in
// session ends after its idle time; at most MAX_LIVE_STREAMS live streams
// run at once, each for a device someone is logged in to.
constexpr size_t MAX_UNAUTHENTICATED = 32;
constexpr size_t MAX_PENDING = 1024;
// Devices share event loops beyond this many.
constexpr size_t MAX_LOOPS = 64;
constexpr int MAX_LIVE_STREAMS = 32;
constexpr int HANDSHAKE_MS = 5000;
constexpr int STALL_MS = 100;
constexpr int LOGIN_EVICT_MS = 30;
constexpr int DEFAULT_IDLE_MS = 120000;

// Waits `ms` unless the peer hangs up or the connection is shut down.
void PauseUnlessClosed(int fd, int ms) {
    if (ms <= 0) return;
    pollfd p{fd, POLLRDHUP, 0};
    int64_t end = NowMs() + ms;
    for (int64_t left = ms; left > 0; left = end - NowMs()) {
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0 || (r < 0 && errno != EINTR)) return;
    }
}

// The whole simulator.
// Threads: the main thread serves the discovery and LAN sockets and reaps
// workers; each accept loop (one per device, devices sharing them beyond
// MAX_LOOPS) owns its devices' listeners and bindings and the connections
// that have not got a worker yet (silent, or waiting for a place), on an
// epoll set of its own; each connection that gets a place gets a worker
// thread. m_lock guards m_workers, m_unauth, m_nLastLoginEvictMs and every
// Worker's fd while it is listed there; a Worker's flags are atomic (its
// thread sets them, the loops read them); the devices guard themselves.
class CFarm {
public:
    CFarm(std::vector<DeviceSpec> fleet, uint16_t lanReplyPort, int idleMs)
        : m_nLanReplyPort(lanReplyPort), m_nIdleMs(idleMs) {
        // Each device stretches its account passwords once; spread the work.
        m_devices.resize(fleet.size());
        std::atomic<size_t> next{0};
        std::vector<std::thread> ts;
        unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        for (unsigned t = 0; t < n; ++t)
            ts.emplace_back([&] {
                for (size_t i; (i = next++) < fleet.size();)
                    m_devices[i] = std::make_unique<CSimDevice>(fleet[i]);
            });
        for (auto& t : ts) t.join();
        WipePasswords(fleet);
    }

    bool Open(uint16_t discPort, uint16_t lanPort) {
        if (!OpenUdp(m_disc, discPort) || !OpenUdp(m_lan, lanPort)) return false;
        const size_t loops = std::max<size_t>(1, std::min(MAX_LOOPS, m_devices.size()));
        for (size_t i = 0; i < loops; ++i) {
            auto loop = std::make_unique<AcceptLoop>();
            loop->ep = epoll_create1(EPOLL_CLOEXEC);
            if (loop->ep < 0) return false;
            for (size_t d = i; d < m_devices.size(); d += loops) {
                loop->devices.push_back(d);
                loop->bound.emplace_back();
            }
            m_loops.push_back(std::move(loop));
        }
        // Listening before READY is printed.
        for (auto& loop : m_loops) UpdateBindings(*loop);
        for (auto& loop : m_loops) {
            AcceptLoop* l = loop.get();
            l->thread = std::thread([this, l] { RunLoop(*l); });
        }
        return true;
    }
    size_t Devices() const { return m_devices.size(); }
    uint16_t DiscPort() const { return m_disc.GetLocalPort(); }
    uint16_t LanPort() const { return m_lan.GetLocalPort(); }

    void Run() {
        while (!g_bQuit) {
            pollfd fds[2] = {{m_disc.GetHandle(), POLLIN, 0}, {m_lan.GetHandle(), POLLIN, 0}};
            if (poll(fds, 2, 50) > 0) {
                if (fds[0].revents & POLLIN) OnDiscovery();
                if (fds[1].revents & POLLIN) OnLan();
            }
            ReapWorkers();
        }
        Shutdown();
    }

private:
    // What an epoll event of a loop points at: a listener or a connection
    // that has not spoken yet.
    struct Watched {
        bool listener = false;
        bool http = false;
        size_t device = 0;
        int fd = -1;
        int64_t acceptedMs = 0;
        bool queued = false;  // spoke, waits for a place
        bool dead = false;    // closed while events for it may still be in hand
        std::list<std::unique_ptr<Watched>>::iterator self;
    };
    struct Bound {
        Binding b;
        std::unique_ptr<Watched> tcp, http;
    };
    struct AcceptLoop {
        int ep = -1;
        std::vector<size_t> devices;
        std::vector<Bound> bound;                     // beside devices
        std::list<std::unique_ptr<Watched>> pending;  // in the order they came
        size_t queued = 0;                            // of pending
        std::vector<std::unique_ptr<Watched>> graveyard;
        std::thread thread;
    };
    struct Worker {
        std::thread t;
        int fd = -1;
        std::atomic<bool> done{false};
        std::atomic<bool> loggingIn{false};  // past the key exchange and the account name
        // Since when the worker waits for its client; 0 while it works.
        std::atomic<int64_t> waitingSince{0};
    };

    // Reads the client's next login frame, known meanwhile to be waiting
    // for it.
    static FrameResult Await(Worker* wp, int fd, std::vector<uint8_t>& frame, int64_t deadline) {
        wp->waitingSince = NowMs();
        const FrameResult r = RecvFrame(fd, frame, deadline, MAX_LOGIN_FRAME);
        wp->waitingSince = 0;
        return r;
    }

    std::unique_ptr<Watched> Listen(AcceptLoop& loop, size_t device, const in_addr& ip,
                                    uint16_t port, bool http) {
        const int fd = TcpListener(ip, port);
        if (fd < 0) return nullptr;
        auto w = std::make_unique<Watched>();
        w->listener = true;
        w->http = http;
        w->device = device;
        w->fd = fd;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = w.get();
        epoll_ctl(loop.ep, EPOLL_CTL_ADD, fd, &ev);
        return w;
    }
    // Closes a listener or connection; its memory goes after the events in
    // hand have been looked at.
    void Forget(AcceptLoop& loop, std::unique_ptr<Watched> w) {
        if (!w) return;
        epoll_ctl(loop.ep, EPOLL_CTL_DEL, w->fd, nullptr);
        close(w->fd);
        w->dead = true;
        loop.graveyard.push_back(std::move(w));
    }
    void DropPending(AcceptLoop& loop, Watched* w) {
        if (w->queued) --loop.queued;
        auto it = w->self;
        std::unique_ptr<Watched> owned = std::move(*it);
        loop.pending.erase(it);
        Forget(loop, std::move(owned));
    }

    void UpdateBindings(AcceptLoop& loop) {
        for (size_t k = 0; k < loop.devices.size(); ++k) {
            const size_t i = loop.devices[k];
            Binding want = m_devices[i]->DesiredBinding();
            Bound& cur = loop.bound[k];
            if (want == cur.b) continue;
            Forget(loop, std::move(cur.tcp));
            Forget(loop, std::move(cur.http));
            cur = Bound{};
            cur.b = want;
            if (!want.up) continue;
            cur.tcp = Listen(loop, i, want.ip, want.tcpPort, false);
            cur.http = Listen(loop, i, want.ip, want.httpPort, true);
            if (!cur.tcp)
                fprintf(stderr, "devsim: %s cannot listen on %s:%u\n", m_devices[i]->Mac().c_str(),
                        IPv4Text(want.ip).c_str(), want.tcpPort);
        }
    }

    void RunLoop(AcceptLoop& loop) {
        epoll_event events[256];
        while (!g_bQuit) {
            // Connections waiting for a place are looked at often: a place
            // may be taken every LOGIN_EVICT_MS.
            const int n = epoll_wait(loop.ep, events, 256, loop.queued > 0 ? 10 : 50);
            for (int k = 0; k < n; ++k) {
                auto* w = static_cast<Watched*>(events[k].data.ptr);
                if (w->dead) continue;
                if (w->listener)
                    OnAccept(loop, *w);
                else if (events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    DropPending(loop, w);  // the client went before saying anything
                else if (events[k].events & EPOLLIN)
                    OnSpoke(loop, w);
            }
            AdmitQueued(loop);
            // Connections that stayed silent too long go.
            const int64_t now = NowMs();
            while (!loop.pending.empty() && now - loop.pending.front()->acceptedMs > HANDSHAKE_MS)
                DropPending(loop, loop.pending.front().get());
            loop.graveyard.clear();
            UpdateBindings(loop);
        }
        while (!loop.pending.empty()) DropPending(loop, loop.pending.front().get());
        for (Bound& b : loop.bound) {
            Forget(loop, std::move(b.tcp));
            Forget(loop, std::move(b.http));
        }
        loop.graveyard.clear();
        close(loop.ep);
    }

    void OnDiscovery() {
        std::vector<uint8_t> buf;
        std::string host;
        uint16_t port = 0;
        uint64_t nonce = 0;
        if (!RecvLoopback(m_disc, buf, host, port) || !ParseProbe(buf.data(), buf.size(), nonce))
            return;
        // Answers in fleet order, paced a little so a burst of a thousand
        // replies does not overrun the searcher's socket.
        size_t sent = 0;
        for (auto& d : m_devices) {
            if (!d->Online()) continue;
            uint8_t entry[ENTRY_SIZE];
            d->BuildEntry(entry);
            ReplyTo(m_disc, host, port, MakeProbeReply(nonce, entry));
            if (++sent % 64 == 0) usleep(1000);
        }
    }

    void OnLan() {
        std::vector<uint8_t> buf;
        std::string host;
        uint16_t port = 0;
        if (!RecvLoopback(m_lan, buf, host, port)) return;
        // Replies go to the LAN reply port of the sender's address.
        const bool probe = lanproto::IsProbe(buf.data(), buf.size());
        for (auto& d : m_devices) {
            if (!d->Online()) continue;
            if (probe) {
                ReplyTo(m_lan, host, m_nLanReplyPort, d->LanProbeReply());
            } else {
                d->LanConfigV2(buf.data(), buf.size());
                ReplyTo(m_lan, host, m_nLanReplyPort, d->LanConfigV3(buf.data(), buf.size()));
            }
        }
    }

    void OnAccept(AcceptLoop& loop, const Watched& listener) {
        // Everything that waits, up to a bound per wake-up.
        for (int k = 0; k < 256; ++k) {
            const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (loop.pending.size() >= MAX_PENDING) DropPending(loop, loop.pending.front().get());
            auto w = std::make_unique<Watched>();
            w->http = listener.http;
            w->device = listener.device;
            w->fd = fd;
            w->acceptedMs = NowMs();
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            ev.data.ptr = w.get();
            if (epoll_ctl(loop.ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
                close(fd);
                continue;
            }
            loop.pending.push_back(std::move(w));
            loop.pending.back()->self = std::prev(loop.pending.end());
        }
    }

    // A waiting connection's client sent its first bytes: it waits for a
    // place behind those that spoke before it, its bytes unread, watched
    // only for its client going.
    void OnSpoke(AcceptLoop& loop, Watched* w) {
        epoll_event ev{};
        ev.events = EPOLLRDHUP;
        ev.data.ptr = w;
        epoll_ctl(loop.ep, EPOLL_CTL_MOD, w->fd, &ev);
        w->queued = true;
        ++loop.queued;
    }

    // Gives the connections that wait for a place their workers, in the
    // order they came, while places can be found.
    void AdmitQueued(AcceptLoop& loop) {
        for (auto it = loop.pending.begin(); loop.queued > 0 && it != loop.pending.end();) {
            Watched* w = (it++)->get();
            if (w->queued && !StartWorker(loop, w)) return;
        }
    }

    // The connection a waiting one may take the place of (m_lock held): the
    // one whose client has kept it waiting longest, those not yet in a login
    // first; null when none has stalled (or a login gave way too recently).
    Worker* StalledWorker(int64_t now) const {
        const bool loginMayGo = now - m_nLastLoginEvictMs >= LOGIN_EVICT_MS;
        Worker* best = nullptr;
        for (Worker* x : m_unauth) {
            const int64_t since = x->waitingSince;
            const bool login = x->loggingIn;
            if (since == 0 || now - since < STALL_MS || (login && !loginMayGo)) continue;
            if (!best || (best->loggingIn && !login) ||
                (best->loggingIn == login && since < best->waitingSince))
                best = x;
        }
        return best;
    }

    // A worker for a connection that waits for a place; false, leaving it
    // waiting, when every place is held by a connection that has not stalled.
    bool StartWorker(AcceptLoop& loop, Watched* w) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_unauth.size() >= MAX_UNAUTHENTICATED) {
            const int64_t now = NowMs();
            Worker* old = StalledWorker(now);
            if (!old) return false;
            if (old->loggingIn) m_nLastLoginEvictMs = now;
            shutdown(old->fd, SHUT_RDWR);
            m_unauth.erase(std::find(m_unauth.begin(), m_unauth.end(), old));
        }
        epoll_ctl(loop.ep, EPOLL_CTL_DEL, w->fd, nullptr);
        const int fd = w->fd;
        const bool http = w->http;
        CSimDevice* dev = m_devices[w->device].get();
        // The worker owns the socket from here.
        w->fd = -1;
        w->dead = true;
        w->queued = false;
        --loop.queued;
        auto it = w->self;
        loop.graveyard.push_back(std::move(*it));
        loop.pending.erase(it);

        auto worker = std::make_unique<Worker>();
        Worker* wp = worker.get();
        wp->fd = fd;
        m_unauth.push_back(wp);
        wp->t = std::thread([this, dev, wp, http] {
            if (http)
                ServeHttp(dev, wp);
            else
                ServeSession(dev, wp);
            {
                std::lock_guard<std::mutex> lk2(m_lock);
                Authenticated(wp);
                close(wp->fd);
                wp->fd = -1;
            }
            wp->done = true;
        });
        m_workers.push_back(std::move(worker));
        return true;
    }

    // Takes a worker off the unauthenticated list (m_lock held).
    void Authenticated(Worker* wp) {
        auto it = std::find(m_unauth.begin(), m_unauth.end(), wp);
        if (it != m_unauth.end()) m_unauth.erase(it);
    }

    void ReapWorkers() {
        std::lock_guard<std::mutex> lk(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if ((*it)->done) {
                (*it)->t.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }

    void Shutdown() {
        for (auto& loop : m_loops)
            if (loop->thread.joinable()) loop->thread.join();
        {
            std::lock_guard<std::mutex> lk(m_lock);
            for (auto& w : m_workers)
                if (w->fd >= 0) shutdown(w->fd, SHUT_RDWR);
        }
        for (;;) {
            std::unique_ptr<Worker> w;
            {
                std::lock_guard<std::mutex> lk(m_lock);
                if (m_workers.empty()) break;
                w = std::move(m_workers.front());
                m_workers.pop_front();
            }
            w->t.join();
        }
        m_disc.Close();
        m_lan.Close();
    }

    void ServeHttp(CSimDevice* dev, Worker* wp) {
        const int fd = wp->fd;
        std::string req;
        int64_t deadline = NowMs() + 3000;
        char buf[1024];
        wp->waitingSince = NowMs();
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 8192) {
            pollfd p{fd, POLLIN, 0};
            int64_t left = deadline - NowMs();
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            req.append(buf, static_cast<size_t>(n));
        }
        wp->waitingSince = 0;
        // GET /live?ids=N: the live stream; GET /streams: how many run.
        int stream = 0;
        if (std::sscanf(req.c_str(), "GET /live?ids=%d ", &stream) == 1) {
            // Only for a device someone is logged in to, and only so many.
            bool admitted = false;
            if (dev->HasSession()) {
                admitted = ++s_liveStreams <= MAX_LIVE_STREAMS;
                if (!admitted) --s_liveStreams;
            }
            if (!admitted) {
                const char* busy = "HTTP/1.0 503 Service Unavailable\r\nConnection: close\r\n\r\n";
                SendAll(fd, reinterpret_cast<const uint8_t*>(busy), std::strlen(busy),
                        NowMs() + 3000);
                return;
            }
            {
                // A stream may run for long; it holds no place among the
                // connections waiting to log in.
                std::lock_guard<std::mutex> lk(m_lock);
                Authenticated(wp);
            }
            ServeLive(fd, stream);
            --s_liveStreams;
            return;
        }
        if (req.rfind("GET /streams ", 0) == 0) {
            const std::string body = "open=" + std::to_string(s_openStreams.load()) +
                                     "\nended=" + std::to_string(s_endedStreams.load()) + "\n";
            const std::string all =
                "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            SendAll(fd, reinterpret_cast<const uint8_t*>(all.data()), all.size(), NowMs() + 3000);
            return;
        }
        std::string body = dev->WebPage();
        std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        SendAll(fd, reinterpret_cast<const uint8_t*>(all.data()), all.size(), NowMs() + 3000);
    }

    // The live stream as MJPEG over HTTP at the stream's frame rate, until
    // the viewer goes (or the simulator stops, which shuts the socket).
    static void ServeLive(int fd, int stream) {
        devsim::StreamFormat format{};
        if (!devsim::LiveStreamFormat(stream, format)) {
            const char* notFound = "HTTP/1.0 404 Not Found\r\nConnection: close\r\n\r\n";
            SendAll(fd, reinterpret_cast<const uint8_t*>(notFound), std::strlen(notFound),
                    NowMs() + 3000);
            return;
        }
        ++s_openStreams;
        const std::string head = devsim::MjpegResponseHead();
        bool ok =
            SendAll(fd, reinterpret_cast<const uint8_t*>(head.data()), head.size(), NowMs() + 3000);
        const int64_t start = NowMs();
        for (uint64_t frame = 0; ok; ++frame) {
            const int64_t due = start + static_cast<int64_t>(frame * 1000 / format.fps);
            // A viewer that hangs up is noticed while waiting for the next frame.
            pollfd p{fd, POLLIN, 0};
            const int64_t wait = due - NowMs();
            if (wait > 0 && poll(&p, 1, static_cast<int>(wait)) > 0) {
                char sink[256];
                if (recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            const std::vector<uint8_t> jpeg = devsim::EncodeJpeg(
                devsim::RenderTestFrame(format, frame, WallMs()), format.width, format.height);
            const std::string part = devsim::MjpegPart(jpeg);
            ok = !jpeg.empty() && SendAll(fd, reinterpret_cast<const uint8_t*>(part.data()),
                                          part.size(), NowMs() + 3000);
        }
        --s_openStreams;
        ++s_endedStreams;
    }

    static int64_t WallMs() {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    }

    static inline std::atomic<int> s_liveStreams{0};  // streams admitted and running
    static inline std::atomic<int> s_openStreams{0};
    static inline std::atomic<int> s_endedStreams{0};

    // One SDK connection: the login (bounded in time and frame size), then
    // requests until logout, error or the idle time.
    void ServeSession(CSimDevice* dev, Worker* wp) {
        const int fd = wp->fd;
        const int64_t deadline = NowMs() + HANDSHAKE_MS;
        std::vector<uint8_t> frame, plain;
        Hello hello;
        if (Await(wp, fd, frame, deadline) != FRAME_OK ||
            !ParseHello(frame.data(), frame.size(), hello))
            return;
        CKeyExchange kx;
        Challenge ch;
        if (!kx.Ok() || !RandomBytes(ch.nonce.data(), NONCE_SIZE)) return;
        ch.pub = kx.Public();
        if (!SendFrame(fd, EncodeChallenge(ch), deadline)) return;
        std::array<uint8_t, 32> shared{};
        HandshakeKeys hs;
        if (!kx.Derive(hello.pub, shared) || !DeriveHandshake(hello, ch, shared, hs)) return;
        CSecureChannel hsChan;
        hsChan.SetKeys(hs.hsS2C, hs.hsC2S);
        auto send = [&](const std::vector<uint8_t>& msg) {
            std::vector<uint8_t> sealed;
            return hsChan.Seal(msg.data(), msg.size(), sealed) && SendFrame(fd, sealed, deadline);
        };
        auto recv = [&] {
            return Await(wp, fd, frame, deadline) == FRAME_OK &&
                   hsChan.Open(frame.data(), frame.size(), plain);
        };

        LoginStart start;
        if (!recv() || !ParseLoginStart(plain.data(), plain.size(), start)) return;
        wp->loggingIn = true;
        LoginParams params;
        params.error = dev->LoginParamsFor(start.user, params);
        if (!send(EncodeLoginParams(params)) || params.error != LOGIN_OK) return;
        LoginShare share;
        if (!recv() || !ParseLoginShare(plain.data(), plain.size(), share)) return;
        LoginAnswer answer;
        SpakeRecord rec;
        answer.error = dev->BeginAttempt(start.user, rec);
        if (answer.error != LOGIN_OK) {
            send(EncodeLoginAnswer(answer));
            return;
        }
        // From here the attempt counts as wrong unless the client confirms.
        bool right = false, ended = false;
        auto end = [&] {
            if (!ended) dev->EndAttempt(start.user, right);
            ended = true;
        };
        struct Guard {
            std::function<void()> fn;
            ~Guard() { fn(); }
        } guard{end};
        SpakeResult keys;
        if (!SpakeRespond(rec, LoginContext(hs, start.user), share.shareP, answer.shareV, keys)) {
            answer.error = LOGIN_OTHER;
            send(EncodeLoginAnswer(answer));
            return;
        }
        answer.confirmV = keys.confirmV;
        LoginConfirm confirm;
        if (!send(EncodeLoginAnswer(answer)) || !recv() ||
            !ParseLoginConfirm(plain.data(), plain.size(), confirm))
            return;
        right = MacEqual(confirm.confirmP, keys.confirmP);
        end();
        LoginResult result;
        result.error = right ? dev->AdmitSession(start.user) : LOGIN_WRONG_PASSWORD;
        if (result.error == LOGIN_OK && !dev->AddSession(fd, start.user)) result.error = LOGIN_BUSY;
        if (result.error == LOGIN_OK) {
            uint8_t entry[ENTRY_SIZE];
            dev->BuildEntry(entry);
            memcpy(result.info.data(), entry + ENTRY_MODEL.off, ENTRY_MODEL.len);
        }
        PauseUnlessClosed(fd, dev->SlowMs());
        if (!send(EncodeLoginResult(result)) || result.error != LOGIN_OK) {
            if (result.error == LOGIN_OK) dev->RemoveSession(fd);
            return;
        }
        {
            std::lock_guard<std::mutex> lk(m_lock);
            Authenticated(wp);
        }
        std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
        DeriveSession(hs, keys.shared, c2s, s2c);
        CSecureChannel chan;
        chan.SetKeys(s2c, c2s);
        for (;;) {
            Message req;
            if (RecvFrame(fd, frame, NowMs() + m_nIdleMs) != FRAME_OK ||
                !chan.Open(frame.data(), frame.size(), plain) ||
                !ParseMessage(plain.data(), plain.size(), req))
                break;
            if (req.op == OP_LOGOUT) {
                Message bye;
                bye.op = req.op;
                bye.id = req.id;
                plain = EncodeMessage(bye);
                if (chan.Seal(plain.data(), plain.size(), frame))
                    SendFrame(fd, frame, NowMs() + 1000);
                break;
            }
            bool reboot = false;
            Message out = dev->Handle(req, reboot);
            PauseUnlessClosed(fd, dev->ReplyDelayMs(req.op));
            plain = EncodeMessage(out);
            if (!chan.Seal(plain.data(), plain.size(), frame) ||
                !SendFrame(fd, frame, NowMs() + 10000))
                break;
            if (reboot) {
                dev->Reboot();
                break;
            }
        }
        dev->RemoveSession(fd);
    }

    std::vector<std::unique_ptr<CSimDevice>> m_devices;
    std::vector<std::unique_ptr<AcceptLoop>> m_loops;
    uint16_t m_nLanReplyPort;
    CZanSocketUDP m_disc;
    CZanSocketUDP m_lan;
    std::mutex m_lock;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::deque<Worker*> m_unauth;  // in the order they came
    int64_t m_nLastLoginEvictMs = 0;
    int m_nIdleMs;
};

bool PortArg(const char* v, uint16_t& out) {
    long n = 0;
    if (ZanParseLong(v, 0, 65535, &n) != 0) return false;
    out = static_cast<uint16_t>(n);
    return true;
}

int Usage() {
    fprintf(stderr,
            "usage: devsim [--fleet FILE | --generate N [--base IP]] [--disc-port P]\n"
            "              [--lan-port P] [--lan-reply-port P] [--write-fleet] [--idle-ms MS]\n"
            "              [--die-with-parent]\n");
    return 2;
}

// Clears the stack below the caller. Reading the fleet leaves bytes of its
// lines there (spilled and saved vector registers) that no wipe of a buffer
// reaches; the event loop's frames would keep them for the process's life.
__attribute__((noinline)) void ScrubStack() {
    volatile unsigned char pad[64 * 1024];
    explicit_bzero(const_cast<unsigned char*>(pad), sizeof pad);
}

}  // namespace

int main(int argc, char** argv) {
    std::string fleetPath, base = "127.0.1.1";
    long generate = -1;
    bool writeFleet = false;
    int idleMs = DEFAULT_IDLE_MS;
    uint16_t discPort = ZanGetEnvPort("ZAN_SONDEL_DISCOVERY_PORT", DEFAULT_DISCOVERY_PORT);
    uint16_t lanPort = ZanGetEnvPort("ZAN_LAN_DEVICE_PORT", 5000);
    uint16_t lanReplyPort = ZanGetEnvPort("ZAN_LAN_REPLY_PORT", 5001);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--fleet" && v)
            fleetPath = argv[++i];
        else if (a == "--generate" && v) {
            if (ZanParseLong(argv[++i], 1, 65536, &generate) != 0) return Usage();
        } else if (a == "--base" && v)
            base = argv[++i];
        else if (a == "--disc-port" && v && PortArg(argv[++i], discPort)) {
        } else if (a == "--lan-port" && v && PortArg(argv[++i], lanPort)) {
        } else if (a == "--lan-reply-port" && v && PortArg(argv[++i], lanReplyPort) &&
                   lanReplyPort) {
        } else if (a == "--write-fleet")
            writeFleet = true;
        else if (a == "--idle-ms" && v)
            idleMs = std::max(1, ZanStrToInt32(argv[++i]));
        else if (a == "--die-with-parent")
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        else
            return Usage();
    }
    std::vector<DeviceSpec> fleet;
    if (!fleetPath.empty()) {
        std::string err;
        if (!LoadFleet(fleetPath, fleet, err)) {
            fprintf(stderr, "devsim: %s\n", err.c_str());
            return 1;
        }
    } else if (generate > 0 && generate <= 65536) {
        fleet = GenerateFleet(static_cast<size_t>(generate), base);
    } else {
        return Usage();
    }
    if (writeFleet) {
        fputs(FleetText(fleet).c_str(), stdout);
        return 0;
    }
    for (const auto& d : fleet) {
        in_addr a{};
        if (!ParseIPv4(d.ip, a) || !IsLoopback(a)) {
            fprintf(stderr, "devsim: %s: %s is not a loopback address\n", d.mac.c_str(),
                    d.ip.c_str());
            return 1;
        }
    }
    // Two listeners per device.
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    CFarm farm(std::move(fleet), lanReplyPort, idleMs);
    ScrubStack();
    if (!farm.Open(discPort, lanPort)) {
        fprintf(stderr, "devsim: cannot open the discovery or LAN port: %s\n", strerror(errno));
        return 1;
    }
    printf("READY disc=%u lan=%u devices=%zu\n", farm.DiscPort(), farm.LanPort(), farm.Devices());
    fflush(stdout);
    farm.Run();
    return 0;
}
