// devsim: runs a fleet of simulated recorders and cameras on loopback
// addresses. It answers the SDK's search probe, serves SDK login sessions
// and a small web page on each device's own address, and takes the LAN
// configuration packets. It never sends to an address outside 127.0.0.0/8.
//
// Usage: devsim [--fleet FILE | --generate N [--base IP]] [--disc-port P]
//               [--lan-port P] [--lan-reply-port P] [--write-fleet]
//               [--die-with-parent]
// Ports default to ZAN_SONDEL_DISCOVERY_PORT (34569), ZAN_LAN_DEVICE_PORT
// (5000) and ZAN_LAN_REPLY_PORT (5001); 0 takes a free port. When ready it
// prints "READY disc=<port> lan=<port> devices=<n>" on standard output.
#include "fleet.h"
#include "simdevice.h"
#include "sondelnet.h"
#include "sondelproto.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

int UdpSocket(uint16_t port) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    int snd = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &snd, sizeof snd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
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
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends a datagram only back to a loopback sender.
void ReplyTo(int fd, const sockaddr_in& to, const std::vector<uint8_t>& data) {
    if (data.empty() || !IsLoopback(to.sin_addr)) return;
    sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The whole simulator.
// Threads: the main thread runs the event loop (sockets, listeners, bindings);
// each accepted connection gets a worker thread. m_lock guards m_workers and
// m_liveFds; the devices guard themselves.
class CFarm {
public:
    CFarm(std::vector<DeviceSpec> fleet, uint16_t lanReplyPort) : m_nLanReplyPort(lanReplyPort) {
        for (const auto& s : fleet) {
            m_devices.push_back(std::make_unique<CSimDevice>(s));
            m_bound.emplace_back();
        }
    }

    bool Open(uint16_t discPort, uint16_t lanPort) {
        m_discFd = UdpSocket(discPort);
        m_lanFd = UdpSocket(lanPort);
        if (m_discFd < 0 || m_lanFd < 0) return false;
        UpdateBindings();
        return true;
    }
    uint16_t DiscPort() const { return LocalPort(m_discFd); }
    uint16_t LanPort() const { return LocalPort(m_lanFd); }

    void Run() {
        while (!g_bQuit) {
            std::vector<pollfd> fds;
            std::vector<std::pair<size_t, int>> owners;  // device, 0 tcp / 1 http
            fds.push_back({m_discFd, POLLIN, 0});
            fds.push_back({m_lanFd, POLLIN, 0});
            for (size_t i = 0; i < m_bound.size(); ++i) {
                if (m_bound[i].tcpFd >= 0) {
                    fds.push_back({m_bound[i].tcpFd, POLLIN, 0});
                    owners.emplace_back(i, 0);
                }
                if (m_bound[i].httpFd >= 0) {
                    fds.push_back({m_bound[i].httpFd, POLLIN, 0});
                    owners.emplace_back(i, 1);
                }
            }
            int r = poll(fds.data(), fds.size(), 50);
            if (r > 0) {
                if (fds[0].revents & POLLIN) OnDiscovery();
                if (fds[1].revents & POLLIN) OnLan();
                for (size_t k = 2; k < fds.size(); ++k)
                    if (fds[k].revents & POLLIN) OnAccept(fds[k].fd, owners[k - 2]);
            }
            UpdateBindings();
            ReapWorkers();
        }
        Shutdown();
    }

private:
    struct Bound {
        Binding b;
        int tcpFd = -1;
        int httpFd = -1;
    };
    struct Worker {
        std::thread t;
        std::atomic<bool> done{false};
    };

    void UpdateBindings() {
        for (size_t i = 0; i < m_devices.size(); ++i) {
            Binding want = m_devices[i]->DesiredBinding();
            Bound& cur = m_bound[i];
            if (want == cur.b) continue;
            if (cur.tcpFd >= 0) close(cur.tcpFd);
            if (cur.httpFd >= 0) close(cur.httpFd);
            cur = Bound{};
            cur.b = want;
            if (!want.up) continue;
            cur.tcpFd = TcpListener(want.ip, want.tcpPort);
            cur.httpFd = TcpListener(want.ip, want.httpPort);
            if (cur.tcpFd < 0)
                fprintf(stderr, "devsim: %s cannot listen on %s:%u\n", m_devices[i]->Mac().c_str(),
                        IPv4Text(want.ip).c_str(), want.tcpPort);
        }
    }

    void OnDiscovery() {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n =
            recvfrom(m_discFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        uint64_t nonce = 0;
        if (n <= 0 || !IsLoopback(from.sin_addr) || !ParseProbe(buf, static_cast<size_t>(n), nonce))
            return;
        // Answers in fleet order, paced a little so a burst of a thousand
        // replies does not overrun the searcher's socket.
        size_t sent = 0;
        for (auto& d : m_devices) {
            if (!d->Online()) continue;
            uint8_t entry[ENTRY_SIZE];
            d->BuildEntry(entry);
            ReplyTo(m_discFd, from, MakeProbeReply(nonce, entry));
            if (++sent % 64 == 0) usleep(1000);
        }
    }

    void OnLan() {
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(m_lanFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0 || !IsLoopback(from.sin_addr)) return;
        sockaddr_in to = from;
        to.sin_port = htons(m_nLanReplyPort);
        size_t len2 = static_cast<size_t>(n);
        bool probe =
            len2 == 16 && strncasecmp(reinterpret_cast<char*>(buf), "MERVON.SEARCH.V1", 16) == 0;
        for (auto& d : m_devices) {
            if (!d->Online()) continue;
            if (probe) {
                ReplyTo(m_lanFd, to, d->LanProbeReply());
            } else {
                d->LanConfigV2(buf, len2);
                ReplyTo(m_lanFd, to, d->LanConfigV3(buf, len2));
            }
        }
    }

    void OnAccept(int listenFd, std::pair<size_t, int> owner) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        CSimDevice* dev = m_devices[owner.first].get();
        std::lock_guard<std::mutex> lk(m_lock);
        m_liveFds.insert(fd);
        auto w = std::make_unique<Worker>();
        Worker* wp = w.get();
        bool http = owner.second == 1;
        w->t = std::thread([this, dev, fd, wp, http] {
            if (http)
                ServeHttp(dev, fd);
            else
                ServeSession(dev, fd);
            {
                std::lock_guard<std::mutex> lk2(m_lock);
                m_liveFds.erase(fd);
            }
            close(fd);
            wp->done = true;
        });
        m_workers.push_back(std::move(w));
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
        {
            std::lock_guard<std::mutex> lk(m_lock);
            for (int fd : m_liveFds) shutdown(fd, SHUT_RDWR);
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
        for (Bound& b : m_bound) {
            if (b.tcpFd >= 0) close(b.tcpFd);
            if (b.httpFd >= 0) close(b.httpFd);
        }
        close(m_discFd);
        close(m_lanFd);
    }

    static void ServeHttp(CSimDevice* dev, int fd) {
        std::string req;
        int64_t deadline = NowMs() + 3000;
        char buf[1024];
        while (req.find("\r\n\r\n") == std::string::npos && req.size() < 8192) {
            pollfd p{fd, POLLIN, 0};
            int64_t left = deadline - NowMs();
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return;
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            req.append(buf, static_cast<size_t>(n));
        }
        std::string body = dev->WebPage();
        std::string head =
            "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
            "Content-Length: " +
            std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
        std::string all = head + body;
        SendAll(fd, reinterpret_cast<const uint8_t*>(all.data()), all.size(), NowMs() + 3000);
    }

    static void ServeSession(CSimDevice* dev, int fd) {
        int64_t deadline = NowMs() + 5000;
        std::vector<uint8_t> frame, plain;
        Hello hello;
        if (RecvFrame(fd, frame, deadline) != FRAME_OK ||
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
        LoginRequest login;
        if (RecvFrame(fd, frame, deadline) != FRAME_OK ||
            !hsChan.Open(frame.data(), frame.size(), plain) ||
            !ParseLogin(plain.data(), plain.size(), login))
            return;
        std::array<uint8_t, KEY_SIZE> pwKey{};
        LoginReply rep;
        rep.error = dev->CheckLogin(login, hs, pwKey);
        if (rep.error == LOGIN_OK && !dev->AddSession(fd, login.user)) rep.error = LOGIN_BUSY;
        if (rep.error == LOGIN_OK) {
            rep.proof = LoginProof(pwKey, hs, true);
            uint8_t entry[ENTRY_SIZE];
            dev->BuildEntry(entry);
            memcpy(rep.info.data(), entry + ENTRY_MODEL.off, ENTRY_MODEL.len);
        }
        if (dev->SlowMs()) usleep(static_cast<useconds_t>(dev->SlowMs()) * 1000);
        plain = EncodeLoginReply(rep);
        if (!hsChan.Seal(plain.data(), plain.size(), frame) || !SendFrame(fd, frame, deadline) ||
            rep.error != LOGIN_OK) {
            if (rep.error == LOGIN_OK) dev->RemoveSession(fd);
            return;
        }
        std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
        DeriveSession(hs, pwKey, c2s, s2c);
        CSecureChannel chan;
        chan.SetKeys(s2c, c2s);
        for (;;) {
            Message req;
            if (RecvFrame(fd, frame, 0) != FRAME_OK ||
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
            if (dev->SlowMs()) usleep(static_cast<useconds_t>(dev->SlowMs()) * 1000);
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
    std::vector<Bound> m_bound;
    uint16_t m_nLanReplyPort;
    int m_discFd = -1;
    int m_lanFd = -1;
    std::mutex m_lock;
    std::list<std::unique_ptr<Worker>> m_workers;
    std::set<int> m_liveFds;
};

bool PortArg(const char* v, uint16_t& out) {
    char* end = nullptr;
    long n = strtol(v, &end, 10);
    if (*end || n < 0 || n > 65535) return false;
    out = static_cast<uint16_t>(n);
    return true;
}

int Usage() {
    fprintf(
        stderr,
        "usage: devsim [--fleet FILE | --generate N [--base IP]] [--disc-port P]\n"
        "              [--lan-port P] [--lan-reply-port P] [--write-fleet] [--die-with-parent]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fleetPath, base = "127.0.1.1";
    long generate = -1;
    bool writeFleet = false;
    uint16_t discPort = EnvPort("ZAN_SONDEL_DISCOVERY_PORT", DEFAULT_DISCOVERY_PORT);
    uint16_t lanPort = EnvPort("ZAN_LAN_DEVICE_PORT", 5000);
    uint16_t lanReplyPort = EnvPort("ZAN_LAN_REPLY_PORT", 5001);
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--fleet" && v)
            fleetPath = argv[++i];
        else if (a == "--generate" && v)
            generate = strtol(argv[++i], nullptr, 10);
        else if (a == "--base" && v)
            base = argv[++i];
        else if (a == "--disc-port" && v && PortArg(argv[++i], discPort)) {
        } else if (a == "--lan-port" && v && PortArg(argv[++i], lanPort)) {
        } else if (a == "--lan-reply-port" && v && PortArg(argv[++i], lanReplyPort) &&
                   lanReplyPort) {
        } else if (a == "--write-fleet")
            writeFleet = true;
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

    CFarm farm(fleet, lanReplyPort);
    if (!farm.Open(discPort, lanPort)) {
        fprintf(stderr, "devsim: cannot open the discovery or LAN port: %s\n", strerror(errno));
        return 1;
    }
    printf("READY disc=%u lan=%u devices=%zu\n", farm.DiscPort(), farm.LanPort(), fleet.size());
    fflush(stdout);
    farm.Run();
    return 0;
}
