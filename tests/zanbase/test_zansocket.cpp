// TCP and UDP sockets against real loopback peers, and TLS with
// certificates made for the run: the right name connects, a wrong name or
// an unknown CA is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "zansocket.h"
#include "zantest/waitfor.h"

namespace {

constexpr uint32_t kLong = 5000;  // generous: only reached when something is broken

// A blocking listener on 127.0.0.1 with an ephemeral port.
struct Listener {
    int fd = -1;
    unsigned short port = 0;
    explicit Listener(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        EXPECT_EQ(::listen(fd, backlog), 0);
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    int Accept() const { return ::accept(fd, nullptr, nullptr); }
};

// Runs a peer on its own thread; joined at scope end.
struct Peer {
    std::thread thread;
    explicit Peer(std::function<void()> fn) : thread(std::move(fn)) {}
    ~Peer() {
        if (thread.joinable()) thread.join();
    }
};

TEST(ZanSocketTCP, ArgumentsAndStates) {
    CZanSocketTCP s;
    char buf[4];
    EXPECT_EQ(s.Open(nullptr, 80), -4);
    EXPECT_EQ(s.Open("", 80), -4);
    EXPECT_EQ(s.Open("127.0.0.1", 0), -4);
    EXPECT_EQ(s.Send("x", 1, 10), -7);
    EXPECT_EQ(s.Recv(buf, 4, 10), -7);
    EXPECT_EQ(s.Close(), -7);
    EXPECT_EQ(s.StartSsl(), -7);
    Listener l;
    ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
    EXPECT_EQ(s.Open("127.0.0.1", l.port), -7);
    EXPECT_EQ(s.Recv(nullptr, 4, 10), -4);
    EXPECT_EQ(s.Recv(buf, 0, 10), -4);
    EXPECT_EQ(s.Send(nullptr, 4, 10), -4);
    EXPECT_EQ(s.Send(buf, -1, 10), -4);
    EXPECT_EQ(s.Send(buf, 0, 10), 0);
}

TEST(ZanSocketTCP, ConnectFailures) {
    // A port nobody listens on: refused at once.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    unsigned short closedPort = ntohs(a.sin_port);  // bound, never listening
    CZanSocketTCP s;
    EXPECT_EQ(s.Open("127.0.0.1", closedPort), ZAN_SOCKET_ERR_CONNECT);
    EXPECT_FALSE(s.IsOpen());
    ::close(probe);

    // A listener whose accept queue is full drops new handshakes: the
    // connect time-out ends the attempt.
    Listener full(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(full.port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        fillers.push_back(fd);
    }
    ::usleep(50000);  // let the fillers' handshakes settle into the queue
    s.SetConnectTimeout(300);
    EXPECT_EQ(s.GetConnectTimeout(), 300u);
    EXPECT_EQ(s.Open("127.0.0.1", full.port), ZAN_SOCKET_ERR_TIMEOUT);
    EXPECT_FALSE(s.IsOpen());
    for (int fd : fillers) ::close(fd);
    s.SetConnectTimeout(0);
    EXPECT_EQ(s.GetConnectTimeout(), ZAN_SOCKET_CONNECT_TIMEOUT);
}

TEST(ZanSocketTCP, RecvIsOneReadWithTimeOutAndZeroOnClose) {
    Listener l;
    std::atomic<int> step{0};
    Peer peer([&] {
        int fd = l.Accept();
        ::send(fd, "abc", 3, 0);
        while (step.load() < 1) std::this_thread::yield();
        ::send(fd, "defgh", 5, 0);
        while (step.load() < 2) std::this_thread::yield();
        ::close(fd);
    });
    CZanSocketTCP s;
    ASSERT_EQ(s.Open("localhost", l.port), 0);
    char buf[64] = {};
    EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 3);  // what is there, no more
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(s.Recv(buf, sizeof(buf), 0), ZAN_SOCKET_ERR_TIMEOUT);
    EXPECT_EQ(s.Recv(buf, sizeof(buf), 50), ZAN_SOCKET_ERR_TIMEOUT);
    step = 1;
    std::memset(buf, 0, sizeof(buf));
    EXPECT_EQ(s.Recv(buf, 2, kLong), 2);  // never more than asked
    EXPECT_EQ(s.Recv(buf + 2, 62, kLong), 3);
    EXPECT_STREQ(buf, "defgh");
    step = 2;
    EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 0);  // orderly close
}

TEST(ZanSocketTCP, SendDeliversEveryByteOrTimesOut) {
    Listener l;
    constexpr int kSize = 8 << 20;
    std::vector<char> data(kSize);
    for (int i = 0; i < kSize; ++i) data[static_cast<size_t>(i)] = static_cast<char>(i * 31 + 7);
    std::vector<char> got;
    {
        Peer peer([&] {
            int fd = l.Accept();
            char buf[65536];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) got.insert(got.end(), buf, buf + n);
            ::close(fd);
        });
        CZanSocketTCP s;
        ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
        EXPECT_EQ(s.Send(data.data(), kSize, 30000), kSize);
        EXPECT_EQ(s.Close(), 0);
    }
    EXPECT_TRUE(got == data);

    // A peer that never reads: the buffers fill and the time-out ends it.
    int fd = -1;
    Peer peer([&] { fd = l.Accept(); });
    CZanSocketTCP s;
    ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
    int r = 0;
    for (int i = 0; i < 64 && r >= 0; ++i) r = s.Send(data.data(), kSize, 100);
    EXPECT_EQ(r, ZAN_SOCKET_ERR_TIMEOUT);
    peer.thread.join();
    ::close(fd);
}

// What the peer has not acknowledged: nearly all of it while the peer reads
// nothing through a small window, none once it has read everything and
// acknowledged the end of the sending side, and an error once it has reset
// the connection with bytes unread (the system's count would never fall).
// The system's wait before it sends again is its floor of a fifth of a
// second on loopback, also while the peer's window is shut; while it is
// shut nothing is in flight and the peer's system answers the probes.
TEST(ZanSocketTCP, UnackedFallsAsThePeerReads) {
    CZanSocketTCP s;
    tag_ZanTcpPeer none;
    EXPECT_EQ(s.GetPeerState(none), -7);
    EXPECT_EQ(s.GetUnacked(), -7);
    EXPECT_EQ(s.GetRetryWait(), -7);
    EXPECT_EQ(s.ShutdownSend(), -7);
    Listener l;
    int small = 4096;
    setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    constexpr int kSize = 256 << 10;
    std::vector<char> data(kSize, 'x');
    for (bool reset : {false, true}) {
        ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
        const int fd = l.Accept();
        ASSERT_GE(fd, 0);
        EXPECT_EQ(s.GetUnacked(), 0);
        // The window the peer offers before any byte: never shut, -1 only
        // where the system does not tell it.
        tag_ZanTcpPeer fresh;
        ASSERT_EQ(s.GetPeerState(fresh), 0);
        EXPECT_TRUE(fresh.window == -1 || fresh.window > 0) << fresh.window;
        ASSERT_EQ(s.Send(data.data(), kSize, kLong), kSize);
        EXPECT_GT(s.GetUnacked(), kSize / 2);
        EXPECT_GE(s.GetRetryWait(), 200);
        EXPECT_LT(s.GetRetryWait(), 5000);
        if (reset) {
            ::close(fd);
            EXPECT_TRUE(zantest::WaitFor([&] { return s.GetUnacked() == ZAN_SOCKET_ERR_IO; },
                                         std::chrono::seconds(5)));
        } else {
            // The window closes: nothing in flight while bytes wait, and
            // the system's probes of the window are answered (the peer's
            // silence starts over).
            tag_ZanTcpPeer peer;
            EXPECT_TRUE(zantest::WaitFor(
                [&] { return s.GetPeerState(peer) == 0 && peer.inFlight == 0 && peer.unacked > 0; },
                std::chrono::seconds(5)));
            unsigned silent = peer.silentMs;
            EXPECT_TRUE(zantest::WaitFor(
                [&] {
                    const unsigned before = silent;
                    if (s.GetPeerState(peer) != 0) return false;
                    silent = peer.silentMs;
                    return silent < before && peer.inFlight == 0;
                },
                std::chrono::seconds(10)));
            EXPECT_GE(peer.retryWaitMs, 200u);
            EXPECT_EQ(s.ShutdownSend(), 0);
            std::vector<char> buf(kSize);
            size_t got = 0;
            ssize_t n;
            while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) got += (size_t)n;
            EXPECT_EQ(n, 0);  // the end after the last byte
            EXPECT_EQ(got, (size_t)kSize);
            EXPECT_TRUE(
                zantest::WaitFor([&] { return s.GetUnacked() == 0; }, std::chrono::seconds(5)));
            ::close(fd);
        }
        EXPECT_EQ(s.Close(), 0);
    }
}

// Close ends a connection in order: the peer reads every byte, then the
// end. Reset ends it as broken off: the peer reads the bytes its system
// holds, then an error, never the end.
TEST(ZanSocketTCP, ResetEndsTheConnectionAsBroken) {
    CZanSocketTCP s;
    EXPECT_EQ(s.Reset(), -7);
    Listener l;
    const std::string bytes(1000, 'r');
    for (bool reset : {false, true}) {
        ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
        const int fd = l.Accept();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(s.Send(bytes.data(), (int)bytes.size(), kLong), (int)bytes.size());
        EXPECT_TRUE(zantest::WaitFor([&] { return s.GetUnacked() == 0; }, std::chrono::seconds(5)));
        EXPECT_EQ(reset ? s.Reset() : s.Close(), 0);
        EXPECT_FALSE(s.IsOpen());
        char buf[4096];
        size_t got = 0;
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) got += (size_t)n;
        EXPECT_EQ(got, bytes.size()) << reset;
        if (reset) {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(errno, ECONNRESET);
        } else {
            EXPECT_EQ(n, 0);
        }
        ::close(fd);
    }
}

TEST(ZanSocketTCP, ReusableAfterClose) {
    Listener l;
    Peer peer([&] {
        for (int i = 0; i < 3; ++i) {
            int fd = l.Accept();
            char c = static_cast<char>('0' + i);
            ::send(fd, &c, 1, 0);
            ::close(fd);
        }
    });
    CZanSocketTCP s;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(s.Open("127.0.0.1", l.port), 0);
        char c = 0;
        EXPECT_EQ(s.Recv(&c, 1, kLong), 1);
        EXPECT_EQ(c, '0' + i);
        EXPECT_EQ(s.Close(), 0);
        EXPECT_EQ(s.Close(), -7);
    }
}

// A datagram read late still tells when it came: the wait is the time it
// lay in the system before the read, whenever the reader woke.
TEST(ZanSocketUDP, RecvWaitedTellsHowLongTheDatagramLay) {
    using Clock = std::chrono::steady_clock;
    CZanSocketUDP server, client;
    char buf[8] = {};
    int64_t waited = -1;
    EXPECT_EQ(server.RecvWaited(buf, sizeof(buf), 0, &waited), -7);
    ASSERT_EQ(server.Bind("127.0.0.1", 0), 0);
    EXPECT_EQ(server.RecvWaited(buf, sizeof(buf), 0, nullptr), -4);
    ASSERT_EQ(client.Open("127.0.0.1", server.GetLocalPort()), 0);
    // The system turns arrival stamps on a moment after the first socket asks
    // for them (deferred work), so a datagram of the first instants may be
    // stamped only as it is read: late readers are tried until the stamps run.
    const auto until = Clock::now() + std::chrono::seconds(20);
    Clock::time_point sent, read;
    do {
        sent = Clock::now();
        ASSERT_EQ(client.Send("x", 1, kLong), 1);
        pollfd p{server.GetHandle(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 10000), 1);
        const auto arrived = Clock::now();  // it came no later than this
        // The reader is late on purpose: that lateness is what is measured.
        while (Clock::now() - arrived < std::chrono::milliseconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(server.RecvWaited(buf, sizeof(buf), kLong, &waited), 1);
        read = Clock::now();
    } while (waited < 30000000 && Clock::now() < until);
    EXPECT_GE(waited, 30000000);
    EXPECT_LE(waited, std::chrono::duration_cast<std::chrono::nanoseconds>(read - sent).count());
}

// Open and OpenEx both connect to the peer; Bind is the listening form.
TEST(ZanSocketUDP, ConnectedSocketDropsOtherSenders) {
    CZanSocketUDP server, stranger, client;
    ASSERT_EQ(server.Bind("127.0.0.1", 0), 0);
    ASSERT_EQ(stranger.Bind("127.0.0.1", 0), 0);
    ASSERT_NE(server.GetLocalPort(), 0);
    EXPECT_EQ(server.Bind("127.0.0.1", 0), -7);
    for (int ex : {0, 1}) {
        SCOPED_TRACE(ex ? "OpenEx" : "Open");
        auto open = [&](const char* host, unsigned short port) {
            return ex ? client.OpenEx(host, port) : client.Open(host, port);
        };
        EXPECT_EQ(open(nullptr, server.GetLocalPort()), -4);
        EXPECT_EQ(open("", server.GetLocalPort()), -4);
        EXPECT_EQ(open("127.0.0.1", 0), -4);
        ASSERT_EQ(open("127.0.0.1", server.GetLocalPort()), 0);
        EXPECT_EQ(open("127.0.0.1", server.GetLocalPort()), -7);
        EXPECT_EQ(client.Send("hello", 5, kLong), 5);  // no address needed: connected
        char got[8] = {};
        ASSERT_EQ(server.RecvFrom(got, sizeof(got), kLong, nullptr, 0, nullptr), 5);
        EXPECT_STREQ(got, "hello");
        if (!ex) {
            EXPECT_EQ(client.Close(), 0);
        }
    }

    // The client's request reaches the server, which learns its address.
    EXPECT_EQ(client.Send("ping", 4, kLong), 4);
    char buf[64] = {};
    char host[64];
    unsigned short port = 0;
    ASSERT_EQ(server.RecvFrom(buf, sizeof(buf), kLong, host, sizeof(host), &port), 4);
    EXPECT_STREQ(buf, "ping");
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, client.GetLocalPort());

    // A stranger's datagram comes first but never reaches the client.
    EXPECT_EQ(stranger.SendTo("127.0.0.1", port, "spoof", 5), 5);
    EXPECT_EQ(server.SendTo("127.0.0.1", port, "pong!", 5), 5);
    std::memset(buf, 0, sizeof(buf));
    EXPECT_EQ(client.Recv(buf, sizeof(buf), kLong), 5);
    EXPECT_STREQ(buf, "pong!");
    EXPECT_EQ(client.Recv(buf, sizeof(buf), 50), ZAN_SOCKET_ERR_TIMEOUT);

    // One datagram per Recv, cut to the buffer.
    server.SendTo("127.0.0.1", port, "0123456789", 10);
    server.SendTo("127.0.0.1", port, "xy", 2);
    EXPECT_EQ(client.Recv(buf, 4, kLong), 4);
    EXPECT_EQ(client.Recv(buf, sizeof(buf), kLong), 2);

    // Reusable after Close, to the same peer.
    EXPECT_EQ(client.Close(), 0);
    EXPECT_EQ(client.Recv(buf, 4, 10), -7);
    ASSERT_EQ(client.OpenEx("127.0.0.1", server.GetLocalPort()), 0);
    EXPECT_EQ(client.Send("again", 5, kLong), 5);
    EXPECT_EQ(server.RecvFrom(buf, sizeof(buf), kLong, nullptr, 0, nullptr), 5);
}

// ---- TLS ----

EVP_PKEY* NewKey() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_EC, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_CTX_set_ec_paramgen_curve_nid(ctx, NID_X9_62_prime256v1);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    return key;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* NewCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, const char* san,
              long serial) {
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509* iss = issuer ? issuer : cert;
    if (san) {
        AddExt(cert, iss, NID_basic_constraints, "critical,CA:FALSE");
        AddExt(cert, iss, NID_subject_alt_name, san);
    } else {
        AddExt(cert, iss, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(cert, iss, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// A CA and leaf certificates made once for the test program.
struct Pki {
    EVP_PKEY* caKey = nullptr;
    X509* ca = nullptr;
    EVP_PKEY* otherCaKey = nullptr;
    X509* otherCa = nullptr;
    EVP_PKEY* key = nullptr;
    X509* local = nullptr;      // localhost and 127.0.0.1, from ca
    X509* elsewhere = nullptr;  // other.example only, from ca
    X509* stranger = nullptr;   // localhost, from otherCa
    std::string caFile;

    Pki() {
        caKey = NewKey();
        ca = NewCert(caKey, "Zan Test CA", nullptr, nullptr, nullptr, 1);
        otherCaKey = NewKey();
        otherCa = NewCert(otherCaKey, "Other CA", nullptr, nullptr, nullptr, 2);
        key = NewKey();
        local = NewCert(key, "localhost", ca, caKey, "DNS:localhost,IP:127.0.0.1", 3);
        elsewhere = NewCert(key, "other.example", ca, caKey, "DNS:other.example", 4);
        stranger = NewCert(key, "localhost", otherCa, otherCaKey, "DNS:localhost,IP:127.0.0.1", 5);
        char path[] = "/tmp/zanbase-ca-XXXXXX";
        int fd = ::mkstemp(path);
        FILE* f = ::fdopen(fd, "w");
        PEM_write_X509(f, ca);
        std::fclose(f);
        caFile = path;
    }
    ~Pki() {
        std::remove(caFile.c_str());
        for (X509* c : {ca, otherCa, local, elsewhere, stranger}) X509_free(c);
        for (EVP_PKEY* k : {caKey, otherCaKey, key}) EVP_PKEY_free(k);
    }
};

Pki& GetPki() {
    static Pki s_pki;
    return s_pki;
}

// The test servers write with plain OpenSSL; a client that has already
// gone must not end the test program through SIGPIPE on a server thread.
void BlockSigPipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Accepts one connection; with plainFirst it greets in clear and waits for
// "STARTTLS\n" before the handshake. Echoes one read back over TLS.
void TlsServe(const Listener& l, X509* cert, bool plainFirst, std::atomic<bool>* handshook) {
    BlockSigPipe();
    int fd = l.Accept();
    if (fd < 0) return;
    if (plainFirst) {
        ::send(fd, "220 go\n", 7, 0);
        char cmd[16] = {};
        ::recv(fd, cmd, sizeof(cmd) - 1, 0);
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, GetPki().key);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
        if (handshook) *handshook = true;
        char buf[256];
        int n = SSL_read(ssl, buf, sizeof(buf));
        if (n > 0) SSL_write(ssl, buf, n);
        SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    ERR_clear_error();
    ::close(fd);
}

struct TlsCase {
    const char* what;
    const char* host;
    int certIndex;  // 0 local, 1 elsewhere, 2 stranger
    bool useCaFile;
    int expect;
};

TEST(ZanSocketTLS, VerifiesChainAndHostName) {
    Pki& pki = GetPki();
    const TlsCase cases[] = {
        {"right name", "localhost", 0, true, 0},
        {"right address", "127.0.0.1", 0, true, 0},
        {"certificate names another host", "localhost", 1, true, ZAN_SOCKET_ERR_TLS},
        {"address not in the certificate", "127.0.0.1", 1, true, ZAN_SOCKET_ERR_TLS},
        {"unknown CA", "localhost", 2, true, ZAN_SOCKET_ERR_TLS},
        {"our CA not trusted", "localhost", 0, false, ZAN_SOCKET_ERR_TLS},
    };
    for (const TlsCase& c : cases) {
        SCOPED_TRACE(c.what);
        X509* cert = c.certIndex == 0 ? pki.local : c.certIndex == 1 ? pki.elsewhere : pki.stranger;
        Listener l;
        std::atomic<bool> handshook{false};
        Peer peer([&] { TlsServe(l, cert, false, &handshook); });
        CZanSocketTCP s;
        s.SetUseSsl(true);
        if (c.useCaFile) s.SetSslCaFile(pki.caFile.c_str());
        ASSERT_EQ(s.Open(c.host, l.port), c.expect);
        if (c.expect != 0) {
            EXPECT_FALSE(s.IsOpen());
            continue;
        }
        EXPECT_TRUE(s.IsSsl());
        EXPECT_EQ(s.Send("hello tls", 9, kLong), 9);
        char buf[32] = {};
        EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 9);
        EXPECT_STREQ(buf, "hello tls");
        EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 0);  // close_notify
        EXPECT_EQ(s.Close(), 0);
        EXPECT_TRUE(handshook.load());
    }
}

TEST(ZanSocketTLS, DefaultCaFileAndStartSsl) {
    Pki& pki = GetPki();
    CZanSocketTCP::SetDefaultSslCaFile(pki.caFile.c_str());
    {
        Listener l;
        Peer peer([&] { TlsServe(l, pki.local, false, nullptr); });
        CZanSocketTCP s;
        s.SetUseSsl(true);
        ASSERT_EQ(s.Open("localhost", l.port), 0);
        EXPECT_EQ(s.Send("x", 1, kLong), 1);
        char c = 0;
        EXPECT_EQ(s.Recv(&c, 1, kLong), 1);
    }
    {
        // Plain greeting first, then TLS on the same connection.
        Listener l;
        Peer peer([&] { TlsServe(l, pki.local, true, nullptr); });
        CZanSocketTCP s;
        ASSERT_EQ(s.Open("localhost", l.port), 0);
        char buf[32] = {};
        EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 7);
        EXPECT_EQ(s.Send("STARTTLS\n", 9, kLong), 9);
        ASSERT_EQ(s.StartSsl(), 0);
        EXPECT_EQ(s.StartSsl(), -7);
        EXPECT_EQ(s.Send("secret", 6, kLong), 6);
        std::memset(buf, 0, sizeof(buf));
        EXPECT_EQ(s.Recv(buf, sizeof(buf), kLong), 6);
        EXPECT_STREQ(buf, "secret");
    }
    CZanSocketTCP::SetDefaultSslCaFile(nullptr);
    {
        // Without any setting the environment names the extra CA file.
        ::setenv("ZAN_SSL_CA_FILE", pki.caFile.c_str(), 1);
        Listener l;
        Peer peer([&] { TlsServe(l, pki.local, false, nullptr); });
        CZanSocketTCP s;
        s.SetUseSsl(true);
        EXPECT_EQ(s.Open("localhost", l.port), 0);
        EXPECT_EQ(s.Send("x", 1, kLong), 1);
        char c = 0;
        EXPECT_EQ(s.Recv(&c, 1, kLong), 1);
        ::unsetenv("ZAN_SSL_CA_FILE");
    }
    {
        // A CA file that cannot be read refuses the connection.
        Listener l;
        Peer peer([&] { TlsServe(l, pki.local, false, nullptr); });
        CZanSocketTCP s;
        s.SetUseSsl(true);
        s.SetSslCaFile("/nonexistent/ca.pem");
        EXPECT_EQ(s.Open("localhost", l.port), ZAN_SOCKET_ERR_TLS);
    }
}

TEST(ZanSocketTLS, WritingToAVanishedPeerFailsWithoutSignal) {
    // The server completes the handshake and drops the connection; the
    // client's writes must fail with a code, not raise SIGPIPE.
    Listener l;
    Peer peer([&] {
        BlockSigPipe();
        int fd = l.Accept();
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(ctx, GetPki().local);
        SSL_CTX_use_PrivateKey(ctx, GetPki().key);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_accept(ssl);
        SSL_free(ssl);
        SSL_CTX_free(ctx);
        ::close(fd);
    });
    CZanSocketTCP s;
    s.SetUseSsl(true);
    s.SetSslCaFile(GetPki().caFile.c_str());
    ASSERT_EQ(s.Open("localhost", l.port), 0);
    peer.thread.join();
    std::vector<char> chunk(65536, 'x');
    int r = 0;
    for (int i = 0; i < 100 && r >= 0; ++i) r = s.Send(chunk.data(), 65536, kLong);
    EXPECT_EQ(r, ZAN_SOCKET_ERR_IO);
    char c;
    EXPECT_LT(s.Recv(&c, 1, kLong), 0);  // reset or cut without close_notify
}

TEST(ZanSocketTLS, PeerGoingSilentTimesOutInsteadOfHanging) {
    // A server that accepts TCP but never answers the handshake.
    Listener l;
    int fd = -1;
    Peer peer([&] { fd = l.Accept(); });
    CZanSocketTCP s;
    s.SetUseSsl(true);
    s.SetSslCaFile(GetPki().caFile.c_str());
    EXPECT_EQ(s.OpenEx("localhost", l.port, 200), ZAN_SOCKET_ERR_TIMEOUT);
    EXPECT_FALSE(s.IsOpen());
    peer.thread.join();
    ::close(fd);
}

// SendNow hands the system what fits and never waits: against a peer that
// reads nothing through a small window it soon takes no more (0); offered
// the same bytes again once the peer reads, it delivers every byte once
// and in order, plain and over TLS (where a record OpenSSL could not hand
// on whole waits inside it for the bytes to be offered again).
TEST(ZanSocketTLS, SendNowTakesWhatFitsWithoutWaiting) {
    CZanSocketTCP closed;
    EXPECT_EQ(closed.SendNow("x", 1), -7);
    constexpr size_t kSize = 8 << 20;  // more than the systems' buffers hold
    std::string data(kSize, 0);
    for (size_t i = 0; i < kSize; ++i) data[i] = (char)(i * 7 + i / 251);
    for (bool tls : {false, true}) {
        Listener l;
        int small = 4096;
        setsockopt(l.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        std::promise<void> full;
        std::string got;
        Peer peer([&] {
            BlockSigPipe();
            const int fd = l.Accept();
            SSL_CTX* ctx = nullptr;
            SSL* ssl = nullptr;
            if (tls) {
                ctx = SSL_CTX_new(TLS_server_method());
                SSL_CTX_use_certificate(ctx, GetPki().local);
                SSL_CTX_use_PrivateKey(ctx, GetPki().key);
                ssl = SSL_new(ctx);
                SSL_set_fd(ssl, fd);
                SSL_accept(ssl);
            }
            full.get_future().wait();
            std::vector<char> buf(1 << 16);
            for (;;) {
                const int n = tls ? SSL_read(ssl, buf.data(), (int)buf.size())
                                  : (int)::recv(fd, buf.data(), buf.size(), 0);
                if (n <= 0) break;
                got.append(buf.data(), (size_t)n);
            }
            if (ssl) SSL_free(ssl);
            if (ctx) SSL_CTX_free(ctx);
            ::close(fd);
        });
        CZanSocketTCP s;
        s.SetUseSsl(tls);
        s.SetSslCaFile(GetPki().caFile.c_str());
        ASSERT_EQ(s.Open(tls ? "localhost" : "127.0.0.1", l.port), 0) << tls;
        auto offer = [&](size_t at) {
            return s.SendNow(data.data() + at, (int)std::min<size_t>(1 << 16, kSize - at));
        };
        size_t sent = 0;
        int r;
        while ((r = offer(sent)) > 0) sent += (size_t)r;
        EXPECT_EQ(r, 0) << tls;
        EXPECT_GT(sent, 0u) << tls;
        EXPECT_LT(sent, kSize) << tls;
        full.set_value();
        while (sent < kSize) {
            r = offer(sent);
            ASSERT_GE(r, 0) << tls;
            if (r == 0) {
                pollfd p{s.GetHandle(), POLLOUT, 0};
                poll(&p, 1, 100);
            }
            sent += (size_t)r;
        }
        EXPECT_EQ(s.ShutdownSend(), 0) << tls;
        peer.thread.join();
        EXPECT_EQ(got.size(), kSize) << tls;
        EXPECT_TRUE(got == data) << tls;
    }
}

}  // namespace
