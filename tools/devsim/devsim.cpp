// devsim: runs a fleet of simulated recorders and cameras on loopback
// addresses. It answers the SDK's search probe, serves SDK login sessions
// and a small web page on each device's own address, and takes the LAN
// configuration packets. It never sends to an address outside 127.0.0.0/8.
//
// Usage: devsim [--fleet FILE | --generate N [--base IP]] [--disc-port P]
//               [--lan-port P] [--lan-reply-port P] [--write-fleet]
//               [--idle-ms MS] [--handshake-ms MS] [--die-with-parent]
// Ports default to ZAN_SONDEL_DISCOVERY_PORT (34569), ZAN_LAN_DEVICE_PORT
// (5000) and ZAN_LAN_REPLY_PORT (5001); 0 takes a free port. When ready it
// prints "READY disc=<port> lan=<port> devices=<n>" on standard output.
#include "fleet.h"
#include "lanproto.h"
#include "livestream.h"
#include "simdevice.h"
#include "simlogin.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "zansocket.h"
#include "zanutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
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

// Runs fn once on each of n threads whose stacks are unmapped when they end;
// gives how many ran. A thread that handles plain passwords leaves their
// bytes in registers, and its stack keeps what it saved of them (spills, the
// dynamic linker's saves of every register on a first call) where no wipe of
// a buffer reaches; the C library keeps a finished thread's stack for the
// next thread, and the main thread's stack lives as long as the process. A
// stack of one's own goes back to the system whole, and the registers end
// with the thread.
unsigned RunOnOwnStacks(unsigned n, const std::function<void()>& fn) {
    const size_t guard = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t stack = 8u << 20;
    struct Thread {
        void* mem = MAP_FAILED;
        pthread_t id{};
        bool started = false;
    };
    std::vector<Thread> ts(n);
    for (Thread& t : ts) {
        t.mem = mmap(nullptr, guard + stack, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (t.mem == MAP_FAILED || mprotect(t.mem, guard, PROT_NONE) != 0) break;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstack(&attr, static_cast<char*>(t.mem) + guard, stack);
        t.started = pthread_create(
                        &t.id, &attr,
                        [](void* f) -> void* {
                            (*static_cast<const std::function<void()>*>(f))();
                            return nullptr;
                        },
                        const_cast<std::function<void()>*>(&fn)) == 0;
        pthread_attr_destroy(&attr);
        if (!t.started) break;
    }
    unsigned ran = 0;
    for (Thread& t : ts) {
        if (t.started) {
            pthread_join(t.id, nullptr);
            ++ran;
        }
        if (t.mem != MAP_FAILED) munmap(t.mem, guard + stack);
    }
    return ran;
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
// connection stays in its device's event loop, holding no thread, until its
// login is done or its web request read (at most MAX_PENDING per loop; the
// one heard from least lately that has not begun a login, silent or stopped
// after its Hello, makes way for a new one, else the one heard from least
// lately; a newcomer keeps its place behind them while its Hello is read); a
// connection whose client goes is dropped at once. The loop
// reads each client frame as it comes and answers it there, so a client
// that stops anywhere in a login (inside a frame, after a step, or while it
// stretches its password) holds a socket, not a place a real login needs,
// until its time runs out. Each message a client owes is due within the
// handshake time (HANDSHAKE_MS unless --handshake-ms says otherwise) of
// what it answers, the device's last message to it (its connection, for
// the Hello), however long the client took before: a client that answers
// each message in time is never cut off mid-login, one that trickles a
// frame is cut at that frame's time. The whole connection, its wait for a
// place included, ends within LOGIN_LIMIT handshake times. A login that
// ends so, before its proof, counts for nothing (see CSimLogin). A frame
// longer than a login's ends the connection at once. At most
// MAX_UNAUTHENTICATED threads end logins (a slow device's pause, the
// result) or answer web requests at once, none of them waiting for its
// client; connections beyond wait in their loop in the order they were
// done. A logged-in session ends after its idle time; at most
// MAX_LIVE_STREAMS live streams run at once, each for a device someone is
// logged in to.
constexpr size_t MAX_UNAUTHENTICATED = 32;
constexpr size_t MAX_PENDING = 1024;
constexpr int ACCEPTS_WHEN_FULL = 4;
// Devices share event loops beyond this many.
constexpr size_t MAX_LOOPS = 64;
constexpr int MAX_LIVE_STREAMS = 32;
constexpr int HANDSHAKE_MS = 5000;
// Twice what a login's five client messages take (a renewal's ticket the
// device does not know, then the password's login), each sent at the last
// moment.
constexpr int LOGIN_LIMIT = 10;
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

enum FrameIn { IN_PART, IN_FRAME, IN_BAD };
// Reads what has come of a login frame into `buf` (its header, then its
// body) without waiting: IN_FRAME once it is whole, IN_BAD when the client
// went or announced a frame no login sends.
FrameIn ReadFrame(int fd, std::vector<uint8_t>& buf) {
    for (;;) {
        size_t want = 4;
        if (buf.size() >= 4) {
            const size_t len = (static_cast<size_t>(buf[0]) << 24) |
                               (static_cast<size_t>(buf[1]) << 16) |
                               (static_cast<size_t>(buf[2]) << 8) | buf[3];
            if (len == 0 || len > MAX_LOGIN_FRAME) return IN_BAD;
            want = 4 + len;
        }
        if (buf.size() == want && want > 4) return IN_FRAME;
        const size_t had = buf.size();
        buf.resize(want);
        const ssize_t n = recv(fd, buf.data() + had, want - had, MSG_DONTWAIT);
        buf.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return IN_BAD;
        if (n < 0) return IN_PART;
    }
}

// The whole simulator.
// Threads: the main thread serves the discovery and LAN sockets and reaps
// workers; each accept loop (one per device, devices sharing them beyond
// MAX_LOOPS) owns its devices' listeners and bindings and the connections
// that have not got a worker yet (in a login, or waiting for a place), on an
// epoll set of its own, with their logins; each connection that gets a place
// gets a worker thread. m_lock guards m_workers, m_unauth and every Worker's
// fd while it is listed there; a Worker's flag is atomic (its thread sets
// it, the main thread reads it); the devices guard themselves.
class CFarm {
public:
    CFarm(std::vector<DeviceSpec> fleet, uint16_t lanReplyPort, int idleMs, int handshakeMs)
        : m_nLanReplyPort(lanReplyPort), m_nIdleMs(idleMs), m_nHandshakeMs(handshakeMs) {
        // Each device stretches its account passwords once; spread the work
        // over threads that take the passwords' traces with them. Should none
        // start, the calling thread (main runs this on a stack of its own
        // too) does it.
        m_devices.resize(fleet.size());
        std::atomic<size_t> next{0};
        const std::function<void()> work = [&] {
            for (size_t i; (i = next++) < fleet.size();)
                m_devices[i] = std::make_unique<CSimDevice>(fleet[i]);
        };
        if (RunOnOwnStacks(std::max(1u, std::min(8u, std::thread::hardware_concurrency())), work) ==
            0)
            work();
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
    // that has no worker yet.
    struct Watched {
        bool listener = false;
        bool http = false;
        size_t device = 0;
        int fd = -1;
        int64_t deadlineMs = 0;  // dropped if still here then
        int64_t endMs = 0;       // the latest deadlineMs may be
        bool queued = false;     // done in the loop, waits for a place
        bool dead = false;       // closed while events for it may still be in hand
        std::list<std::unique_ptr<Watched>>::iterator self;
        std::vector<uint8_t> in;  // the client frame being read, header first
        std::unique_ptr<CSimLogin> login;
        std::vector<uint8_t> result;  // of a login done, to send
        std::string request;          // a web request's head
    };
    struct Bound {
        Binding b;
        std::unique_ptr<Watched> tcp, http;
    };
    struct AcceptLoop {
        int ep = -1;
        std::vector<size_t> devices;
        std::vector<Bound> bound;  // beside devices
        // In the order they were last heard from (accepted, a whole login
        // frame, or done).
        std::list<std::unique_ptr<Watched>> pending;
        size_t queued = 0;  // of pending
        std::vector<std::unique_ptr<Watched>> graveyard;
        std::thread thread;
    };
    struct Worker {
        std::thread t;
        int fd = -1;
        std::atomic<bool> done{false};
    };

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
        // Its login ends while the socket is still its own.
        w->login.reset();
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
            // Connections waiting for a place are looked at often.
            const int n = epoll_wait(loop.ep, events, 256, loop.queued > 0 ? 10 : 50);
            for (int k = 0; k < n; ++k) {
                auto* w = static_cast<Watched*>(events[k].data.ptr);
                if (w->dead) continue;
                if (w->listener)
                    OnAccept(loop, *w);
                else if (events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))
                    DropPending(loop, w);  // the client went before its login ended
                else if (events[k].events & EPOLLIN)
                    OnReadable(loop, w);
            }
            AdmitQueued(loop);
            // Connections whose time ran out go.
            const int64_t now = NowMs();
            for (auto it = loop.pending.begin(); it != loop.pending.end();) {
                Watched* w = (it++)->get();
                if (now > w->deadlineMs) DropPending(loop, w);
            }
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
        // Everything that waits, up to a bound per wake-up. With the list
        // full each connection taken drops another, which a flood makes
        // again at once: only a few a turn then, so that the frames of
        // logins under way are answered between them, not after hundreds.
        for (int k = 0; k < (loop.pending.size() >= MAX_PENDING ? ACCEPTS_WHEN_FULL : 256); ++k) {
            const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) return;
            if (loop.pending.size() >= MAX_PENDING) DropPending(loop, MakesRoom(loop));
            auto w = std::make_unique<Watched>();
            w->http = listener.http;
            w->device = listener.device;
            w->fd = fd;
            w->endMs = NowMs() + int64_t{LOGIN_LIMIT} * m_nHandshakeMs;
            w->deadlineMs = NowMs() + m_nHandshakeMs;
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

    // The connection that goes when a loop is full: the one heard from
    // least lately that has not begun a login, so that silent ones (also
    // those that said Hello and nothing more) make room before a newcomer
    // whose Hello is not read yet and before a login under way; else the
    // one heard from least lately.
    static Watched* MakesRoom(AcceptLoop& loop) {
        for (auto& w : loop.pending)
            if (!w->queued && !(w->login && w->login->Begun())) return w.get();
        return loop.pending.front().get();
    }

    // A connection's client was heard from: it goes behind the others.
    static void Heard(AcceptLoop& loop, Watched* w) {
        loop.pending.splice(loop.pending.end(), loop.pending, w->self);
    }

    // A connection's client sent something: the next piece of its web
    // request's head, or of its next login frame, which is answered here.
    void OnReadable(AcceptLoop& loop, Watched* w) {
        if (w->http) {
            char buf[1024];
            const ssize_t n = recv(w->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return DropPending(loop, w);
            if (n > 0) w->request.append(buf, static_cast<size_t>(n));
            if (w->request.find("\r\n\r\n") != std::string::npos || w->request.size() >= 8192)
                Queue(loop, w);
            return;
        }
        const FrameIn got = ReadFrame(w->fd, w->in);
        if (got == IN_PART) return;
        if (got == IN_BAD) return DropPending(loop, w);
        if (!w->login) w->login = std::make_unique<CSimLogin>(*m_devices[w->device], w->fd);
        Heard(loop, w);
        std::vector<uint8_t> reply;
        const CSimLogin::Step step = w->login->OnFrame(w->in.data() + 4, w->in.size() - 4, reply);
        w->in.clear();
        if (step == CSimLogin::DONE) {
            w->result = std::move(reply);
            return Queue(loop, w);
        }
        // A frame of a login fits the socket's buffer at once: a client that
        // does not read its answers is dropped, never waited for.
        const bool sent = step != CSimLogin::FAIL && SendFrame(w->fd, reply, NowMs());
        if (!sent || step == CSimLogin::LAST) return DropPending(loop, w);
        // The client owes the next message from now.
        w->deadlineMs = std::min(NowMs() + m_nHandshakeMs, w->endMs);
    }

    // A connection done in the loop waits for a place behind those done
    // before it, watched only for its client going.
    void Queue(AcceptLoop& loop, Watched* w) {
        Heard(loop, w);
        // Its client owes nothing now.
        w->deadlineMs = w->endMs;
        epoll_event ev{};
        ev.events = EPOLLRDHUP;
        ev.data.ptr = w;
        epoll_ctl(loop.ep, EPOLL_CTL_MOD, w->fd, &ev);
        w->queued = true;
        ++loop.queued;
    }

    // Gives the connections that wait for a place their workers, in the
    // order they were done, while places can be found.
    void AdmitQueued(AcceptLoop& loop) {
        for (auto it = loop.pending.begin(); loop.queued > 0 && it != loop.pending.end();) {
            Watched* w = (it++)->get();
            if (w->queued && !StartWorker(loop, w)) return;
        }
    }

    // A worker for a connection that waits for a place; false, leaving it
    // waiting, when every place is taken.
    bool StartWorker(AcceptLoop& loop, Watched* w) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_unauth.size() >= MAX_UNAUTHENTICATED) return false;
        epoll_ctl(loop.ep, EPOLL_CTL_DEL, w->fd, nullptr);
        const int fd = w->fd;
        const bool http = w->http;
        CSimDevice* dev = m_devices[w->device].get();
        std::unique_ptr<CSimLogin> login = std::move(w->login);
        std::vector<uint8_t> result = std::move(w->result);
        std::string request = std::move(w->request);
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
        wp->t = std::thread([this, dev, wp, http, login = std::move(login),
                             result = std::move(result), request = std::move(request)]() mutable {
            if (http)
                ServeHttp(dev, wp, request);
            else
                ServeSession(dev, wp, std::move(login), result);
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

    // Answers a web request whose head the loop has read.
    void ServeHttp(CSimDevice* dev, Worker* wp, const std::string& req) {
        const int fd = wp->fd;
        // GET /live?ids=N: the live stream; GET /streams: how many run;
        // GET /logins: how many sessions this device admitted, and what its
        // lock-out counted.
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
        const bool logins = req.rfind("GET /logins ", 0) == 0;
        if (logins || req.rfind("GET /streams ", 0) == 0) {
            const std::string body =
                logins ? dev->LoginCounts()
                       : "open=" + std::to_string(s_openStreams.load()) +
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

    // One SDK connection whose login the loop has taken to its result:
    // the result, then requests until logout, error or the idle time.
    void ServeSession(CSimDevice* dev, Worker* wp, std::unique_ptr<CSimLogin> login,
                      const std::vector<uint8_t>& result) {
        const int fd = wp->fd;
        std::vector<uint8_t> frame, plain;
        PauseUnlessClosed(fd, dev->SlowMs());
        if (!SendFrame(fd, result, NowMs() + m_nHandshakeMs) || !login->Admitted()) return;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            Authenticated(wp);
        }
        std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
        login->SessionKeys(c2s, s2c);
        CSecureChannel chan;
        chan.SetKeys(s2c, c2s);
        for (;;) {
            Message req;
            if (RecvFrame(fd, frame, NowMs() + m_nIdleMs) != FRAME_OK ||
                !chan.Open(frame.data(), frame.size(), plain) ||
                !ParseMessage(plain.data(), plain.size(), req))
                break;
            if (req.op == OP_LOGOUT) {
                // Ended before the goodbye: a client told the session is
                // over may log in again at once.
                dev->RemoveSession(fd);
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
            // A request may carry passwords (a password change): nothing
            // opened of it outlives its handling.
            OPENSSL_cleanse(plain.data(), plain.size());
            OPENSSL_cleanse(req.data.data(), req.data.size());
            PauseUnlessClosed(fd, dev->ReplyDelayMs(req.op));
            // The device goes down as it answers, whether or not the answer
            // arrives: no login made after the answer finds it still up.
            if (reboot) dev->Reboot(fd);
            plain = EncodeMessage(out);
            if (!chan.Seal(plain.data(), plain.size(), frame) ||
                !SendFrame(fd, frame, NowMs() + 10000) || reboot)
                break;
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
    int m_nIdleMs;
    int m_nHandshakeMs;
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
            "              [--handshake-ms MS] [--die-with-parent]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fleetPath, base = "127.0.1.1";
    long generate = -1;
    bool writeFleet = false;
    int idleMs = DEFAULT_IDLE_MS;
    int handshakeMs = HANDSHAKE_MS;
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
        else if (a == "--handshake-ms" && v)
            handshakeMs = std::max(1, ZanStrToInt32(argv[++i]));
        else if (a == "--die-with-parent")
            prctl(PR_SET_PDEATHSIG, SIGTERM);
        else
            return Usage();
    }
    // The fleet file holds plain passwords: it is read, and the devices are
    // made from it, on a thread of their own (RunOnOwnStacks says why).
    std::unique_ptr<CFarm> farm;
    int failed = -1;  // the exit status when the fleet is not served
    const std::function<void()> load = [&] {
        std::vector<DeviceSpec> fleet;
        if (!fleetPath.empty()) {
            std::string err;
            if (!LoadFleet(fleetPath, fleet, err)) {
                fprintf(stderr, "devsim: %s\n", err.c_str());
                failed = 1;
                return;
            }
        } else if (generate > 0 && generate <= 65536) {
            fleet = GenerateFleet(static_cast<size_t>(generate), base);
        } else {
            failed = Usage();
            return;
        }
        if (writeFleet) {
            fputs(FleetText(fleet).c_str(), stdout);
            failed = 0;
            return;
        }
        for (const auto& d : fleet) {
            in_addr a{};
            if (!ParseIPv4(d.ip, a) || !IsLoopback(a)) {
                fprintf(stderr, "devsim: %s: %s is not a loopback address\n", d.mac.c_str(),
                        d.ip.c_str());
                failed = 1;
                return;
            }
        }
        farm = std::make_unique<CFarm>(std::move(fleet), lanReplyPort, idleMs, handshakeMs);
    };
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

    if (RunOnOwnStacks(1, load) == 0) {
        fputs("devsim: cannot start a thread\n", stderr);
        return 1;
    }
    if (!farm) return failed;
    if (!farm->Open(discPort, lanPort)) {
        fprintf(stderr, "devsim: cannot open the discovery or LAN port: %s\n", strerror(errno));
        return 1;
    }
    printf("READY disc=%u lan=%u devices=%zu\n", farm->DiscPort(), farm->LanPort(),
           farm->Devices());
    fflush(stdout);
    farm->Run();
    return 0;
}
