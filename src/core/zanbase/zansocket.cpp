// TCP and UDP sockets on POSIX, TLS through OpenSSL.
//
// Sockets stay non-blocking once made; every wait is a poll() bounded by
// the caller's time-out, so a stalled peer never blocks a thread for
// longer than it asked.
#include "zansocket.h"

#include "zantime.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/sockios.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

// Where the system's TCP_INFO record holds the window the peer last
// offered (tcpi_snd_wnd, after its window scaling).
constexpr size_t SND_WND_AT = 228;

// Guards s_defaultCaFile, which SetDefaultSslCaFile writes and Handshake reads from any thread.
std::mutex s_caLock;
std::string s_defaultCaFile;  // guarded by s_caLock

// Looks up host and port (a number) for sockets of the given type. 0 with
// list set, to be freed with freeaddrinfo; else a socket error code.
int Resolve(const char* host, unsigned short port, int type, int flags, addrinfo** list) {
    addrinfo hints{};
    // AF_UNSPEC lets getaddrinfo return IPv4 and IPv6 addresses, which Connect and Bind try in the
    // order given.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = type;
    // AI_NUMERICSERV marks the service as a port number, so no service name lookup takes place.
    hints.ai_flags = AI_NUMERICSERV | flags;
    char service[8];
    // The largest port, 65535, is five digits plus the zero, which fits the eight bytes.
    std::snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    *list = nullptr;
    int gai = getaddrinfo(host, service, &hints, list);
    if (gai == 0) return ZAN_OK;
    // EAI_SYSTEM means errno holds the cause; every other getaddrinfo failure is reported as a
    // resolve error.
    return gai == EAI_SYSTEM ? ZAN_SOCKET_ERR_SYSTEM : ZAN_SOCKET_ERR_RESOLVE;
}

bool IsIpLiteral(const char* host) {
    // Sized for an IPv6 address, the larger of the two, so either inet_pton call fits.
    unsigned char buf[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Keeps a write on a connection the peer has closed from raising SIGPIPE
// in the host process: the signal is blocked for this thread around the
// write and a SIGPIPE it caused is taken off again.
class CSigPipeGuard {
public:
    // Whether SIGPIPE was pending is read before blocking, so the destructor takes away only a
    // SIGPIPE raised while the guard lived and leaves one that was already pending.
    CSigPipeGuard() {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
        // The previous mask is kept so the destructor gives back exactly what the thread had, even
        // if SIGPIPE was already blocked.
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~CSigPipeGuard() {
        if (!m_bWasPending) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                timespec zero{0, 0};
                // With a zero time-out sigtimedwait takes the pending signal at once or returns;
                // only an interruption makes it try again.
                while (sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
        }
        // The old mask comes back only after the pending signal is taken, since unblocking first
        // would deliver it.
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

private:
    sigset_t m_old;
    bool m_bWasPending = false;
};

}  // namespace

// ---- CZanSocket ----

CZanSocket::CZanSocket(int type) : m_type(type) {}

// The base only closes the descriptor; TLS teardown is left to the derived class.
CZanSocket::~CZanSocket() {
    if (m_fd >= 0) ::close(m_fd);
}

int CZanSocket::Close() {
    // After the first Close m_fd is -1, so a second call returns ZAN_ERR_STATE and closes nothing.
    if (m_fd < 0) return ZAN_ERR_STATE;
    ::close(m_fd);
    m_fd = -1;
    return ZAN_OK;
}

// Returns 0 when no socket is open, when getsockname fails, or for a family that is neither IPv4
// nor IPv6.
unsigned short CZanSocket::GetLocalPort() const {
    if (m_fd < 0) return 0;
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
    return 0;
}

// Turns a relative time-out into one absolute steady-clock time, or -1 for no limit. Each Send,
// Recv or handshake takes it once, so all the waits inside one call share a single budget.
int64_t CZanSocket::Deadline(uint32_t ms) {
    return ms == ZAN_INFINITE ? -1 : static_cast<int64_t>(CZanTime::GetSteadyDeadlineMS(ms));
}

// Polls m_fd for reading (in) or writing until deadline; after EINTR the time left is worked out
// again, so interruptions do not stretch the wait.
int CZanSocket::WaitFd(bool in, int64_t deadline) const {
    pollfd pfd{m_fd, static_cast<short>(in ? POLLIN : POLLOUT), 0};
    for (;;) {
        int timeout = -1;
        if (deadline >= 0) {
            int64_t left = deadline - static_cast<int64_t>(CZanTime::GetSteadyMS());
            if (left < 0) left = 0;
            // A deadline already past gives a zero-time poll; the time left is clamped to the
            // largest int, which is what poll takes.
            timeout = left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left);
        }
        int r = ::poll(&pfd, 1, timeout);
        if (r < 0) {
            if (errno == EINTR) continue;
            return ZAN_SOCKET_ERR_IO;
        }
        if (r == 0) return ZAN_SOCKET_ERR_TIMEOUT;
        // POLLNVAL means m_fd is not an open descriptor.
        if (pfd.revents & POLLNVAL) return ZAN_SOCKET_ERR_IO;
        // Errors and hang-ups are left to the next read or write to report.
        return ZAN_OK;
    }
}

// Each resolved address gets a fresh non-blocking socket in turn, and the first that connects
// becomes m_fd; all addresses share one deadline. On failure m_fd stays -1.
int CZanSocket::Connect(const char* host, unsigned short port, uint32_t ms) {
    addrinfo* list = nullptr;
    int resolved = Resolve(host, port, m_type, 0, &list);
    if (resolved != ZAN_OK) return resolved;

    int64_t deadline = Deadline(ms);
    int result = ZAN_SOCKET_ERR_CONNECT;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          ai->ai_protocol);
        if (fd < 0) {
            result = ZAN_SOCKET_ERR_SYSTEM;
            continue;
        }
        // A non-blocking TCP connect usually fails with EINPROGRESS and finishes later; a UDP
        // connect sends nothing and returns 0 at once.
        int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            // WaitFd polls m_fd, so the new socket is lent to it just for the wait and taken back,
            // leaving the object closed if this address fails.
            m_fd = fd;
            r = WaitFd(false, deadline);
            m_fd = -1;
            if (r == ZAN_OK) {
                int err = 0;
                socklen_t len = sizeof(err);
                // After the socket turns writable, SO_ERROR says whether the connect worked; an
                // error, or a failed getsockopt, sets r to -1 so this address is closed and the
                // next is tried.
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) r = -1;
            }
            if (r == ZAN_SOCKET_ERR_TIMEOUT) {
                ::close(fd);
                result = r;
                break;  // the time is spent; other addresses get none
            }
        }
        if (r == 0) {
            if (m_type == SOCK_STREAM) {
                int one = 1;
                // TCP_NODELAY sends small writes at once instead of holding them to merge; a
                // failure to set it is ignored.
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            }
            m_fd = fd;
            result = ZAN_OK;
            break;
        }
        ::close(fd);
        // Any failure other than a time-out, on the last address tried, gives
        // ZAN_SOCKET_ERR_CONNECT, even where an earlier address failed to make a socket.
        result = ZAN_SOCKET_ERR_CONNECT;
    }
    freeaddrinfo(list);
    return result;
}

// Either all len bytes go or the call fails: partial sends loop, waiting for writability between
// them. Bytes already sent before an error or time-out are not reported.
int CZanSocket::Send(const void* buf, int len, uint32_t ms) {
    if (len < 0 || (!buf && len > 0)) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    if (len == 0) return 0;
    const char* p = static_cast<const char*>(buf);
    int64_t deadline = Deadline(ms);
    int sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL keeps a send on a closed connection from raising SIGPIPE, so the plain path
        // needs no guard.
        ssize_t r = ::send(m_fd, p + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (r >= 0) {
            sent += static_cast<int>(r);
            continue;
        }
        if (errno == EINTR) continue;
        // Any error other than would-block ends the call; ECONNREFUSED, which a connected UDP
        // socket can report after its peer refused a datagram, maps to a connect error.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNREFUSED ? ZAN_SOCKET_ERR_CONNECT : ZAN_SOCKET_ERR_IO;
        int w = WaitFd(false, deadline);
        if (w != ZAN_OK) return w;
    }
    return sent;
}

// Returns after the first recv that succeeds, with however many bytes came, up to len; 0 means an
// orderly close on TCP or an empty datagram on UDP.
int CZanSocket::Recv(void* buf, int len, uint32_t ms) {
    if (!buf || len <= 0) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    int64_t deadline = Deadline(ms);
    for (;;) {
        ssize_t r = ::recv(m_fd, buf, static_cast<size_t>(len), 0);
        if (r >= 0) return static_cast<int>(r);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNREFUSED ? ZAN_SOCKET_ERR_CONNECT : ZAN_SOCKET_ERR_IO;
        // Only a would-block result waits, and recv is then tried again.
        int w = WaitFd(true, deadline);
        if (w != ZAN_OK) return w;
    }
}

// ---- CZanSocketTCP ----

CZanSocketTCP::CZanSocketTCP() : CZanSocket(SOCK_STREAM) {}

CZanSocketTCP::~CZanSocketTCP() {
    // Ends any TLS session first; the base destructor then finds m_fd at -1 and does nothing.
    CZanSocketTCP::Close();
}

int CZanSocketTCP::Open(const char* host, unsigned short port) {
    // A time-out of 0 means m_nConnectTimeout.
    return OpenEx(host, port, 0);
}

int CZanSocketTCP::OpenEx(const char* host, unsigned short port, uint32_t ms) {
    if (!host || !*host || port == 0) return ZAN_ERR_ARG;
    if (m_fd >= 0) return ZAN_ERR_STATE;
    if (ms == 0) ms = m_nConnectTimeout;
    // Kept for Handshake, which checks the certificate against this exact text.
    m_host = host;
    int r = Connect(host, port, ms);
    if (r != ZAN_OK) return r;
    if (m_bUseSsl) {
        // The handshake gets a deadline of its own from ms, so connecting and the handshake may
        // each use up to ms.
        r = Handshake(Deadline(ms));
        if (r != ZAN_OK) {
            Close();
            return r;
        }
    }
    return ZAN_OK;
}

int CZanSocketTCP::Close() {
    // TLS objects are freed even when no socket is open, so no TLS state outlives the connection.
    if (m_fd < 0) {
        FreeSsl();
        return ZAN_ERR_STATE;
    }
    if (m_pSsl) {
        ERR_clear_error();
        // OpenSSL sends the alert with plain socket writes, which on a closed connection can raise
        // SIGPIPE.
        CSigPipeGuard guard;
        SSL_shutdown(m_pSsl);  // one try at close_notify; the peer may be gone
    }
    FreeSsl();
    return CZanSocket::Close();
}

int CZanSocketTCP::Reset() {
    if (m_fd < 0) {
        FreeSsl();
        return ZAN_ERR_STATE;
    }
    // The session is dropped without close_notify, since a reset abandons the connection anyway.
    FreeSsl();
    // A zero linger time makes close send a reset and drop what is queued.
    const linger now{1, 0};
    // If setsockopt fails, the close that follows is an ordinary one.
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof(now));
    return CZanSocket::Close();
}

// Half-closes: the peer reads end of stream while this side can still Recv. Under TLS,
// close_notify goes out before the TCP shutdown so the peer sees an orderly TLS end.
int CZanSocketTCP::ShutdownSend() {
    if (m_fd < 0) return ZAN_ERR_STATE;
    if (m_pSsl) {
        ERR_clear_error();
        CSigPipeGuard guard;
        SSL_shutdown(m_pSsl);  // one try at close_notify; the peer may be gone
    }
    if (::shutdown(m_fd, SHUT_WR) != 0) return ZAN_SOCKET_ERR_IO;
    return ZAN_OK;
}

// Returns the bytes sent but not yet acknowledged, or GetPeerState's negative error.
int CZanSocketTCP::GetUnacked() const {
    tag_ZanTcpPeer peer;
    const int r = GetPeerState(peer);
    return r < 0 ? r : peer.unacked;
}

// Fills peer from the TCP_INFO record and the send-queue count; a connection still being set up,
// or a listening one, gives ZAN_SOCKET_ERR_IO.
int CZanSocketTCP::GetPeerState(tag_ZanTcpPeer& peer) const {
    if (m_fd < 0) return ZAN_ERR_STATE;
    // The system's record is longer than the C library's copy of it: the
    // peer's offered window follows at SND_WND_AT, on systems new enough
    // to fill it (the record only ever grows at its end).
    static_assert(sizeof(tcp_info) <= SND_WND_AT);
    unsigned char raw[SND_WND_AT + sizeof(uint32_t)] = {};
    // On return len says how much of raw the system filled, which decides below whether the window
    // was supplied.
    socklen_t len = sizeof(raw);
    if (getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, raw, &len) != 0) return ZAN_SOCKET_ERR_SYSTEM;
    tcp_info info;
    // Copied out because raw, a byte array, lacks tcp_info's alignment.
    memcpy(&info, raw, sizeof(info));
    if (info.tcpi_state == TCP_SYN_SENT || info.tcpi_state == TCP_SYN_RECV ||
        info.tcpi_state == TCP_LISTEN)
        return ZAN_SOCKET_ERR_IO;
    // -1 marks the window as unknown when the record stops short of it.
    peer.window = -1;
    if (len >= SND_WND_AT + sizeof(uint32_t)) {
        uint32_t window = 0;
        memcpy(&window, raw + SND_WND_AT, sizeof(window));
        peer.window = window;
    }
    int unacked = 0;
    // SIOCOUTQ gives the bytes still in the send queue, those the peer has not acknowledged.
    if (ioctl(m_fd, SIOCOUTQ, &unacked) != 0) return ZAN_SOCKET_ERR_SYSTEM;
    // An ended connection keeps its count: after a reset it never falls.
    if (unacked > 0 && (info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_TIME_WAIT))
        return ZAN_SOCKET_ERR_IO;
    peer.unacked = unacked;
    // inFlight counts segments, while unacked counts bytes.
    peer.inFlight = info.tcpi_unacked;
    peer.probes = info.tcpi_probes;
    // Window probes go out at the retransmission time-out doubled for every
    // probe sent since the window closed, up to the system's most (120 s).
    uint64_t wait = info.tcpi_rto / 1000;
    // The doubling is applied only when no segment is in flight, as when only window probes are
    // going out; the shift stops at 16. Example: rto 200000 us and backoff 3 give 200 << 3 = 1600
    // ms, while backoff 12 gives 819200, cut to 120000.
    if (info.tcpi_unacked == 0) wait <<= info.tcpi_backoff < 16 ? info.tcpi_backoff : 16;
    peer.retryWaitMs = (unsigned)(wait < 120000 ? wait : 120000);
    // tcpi_last_ack_recv is the milliseconds since the last ACK came in.
    peer.silentMs = info.tcpi_last_ack_recv;
    return ZAN_OK;
}

// The current retransmission time-out in milliseconds, with no backoff added.
int CZanSocketTCP::GetRetryWait() const {
    if (m_fd < 0) return ZAN_ERR_STATE;
    tcp_info info{};
    socklen_t len = sizeof(info);
    if (getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return ZAN_SOCKET_ERR_SYSTEM;
    return static_cast<int>(info.tcpi_rto / 1000);
}

// All three must be nonzero. Keep-alive is switched on first, then tuned; the first option that
// fails stops the chain and leaves the earlier ones set.
int CZanSocketTCP::SetKeepAlive(unsigned idleSeconds, unsigned intervalSeconds, unsigned probes) {
    if (idleSeconds == 0 || intervalSeconds == 0 || probes == 0) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    // Values beyond what the system takes (a negative int among them) are
    // refused by it.
    const int on = 1, idle = (int)idleSeconds, interval = (int)intervalSeconds, count = (int)probes;
    if (setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on)) != 0 ||
        setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle)) != 0 ||
        setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval)) != 0 ||
        setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count)) != 0)
        return ZAN_SOCKET_ERR_SYSTEM;
    return ZAN_OK;
}

void CZanSocketTCP::FreeSsl() {
    // The SSL object is freed before the context it was made from. Both pointers are reset, so a
    // second call does nothing, and the thread's error queue is emptied so no old entry misleads a
    // later SSL_get_error.
    if (m_pSsl) SSL_free(m_pSsl);
    if (m_pCtx) SSL_CTX_free(m_pCtx);
    m_pSsl = nullptr;
    m_pCtx = nullptr;
    ERR_clear_error();
}

void CZanSocketTCP::SetSslCaFile(const char* path) {
    // Null stores an empty path, which makes Handshake fall back to the process default.
    m_caFile = path ? path : "";
}

void CZanSocketTCP::SetDefaultSslCaFile(const char* path) {
    std::lock_guard<std::mutex> lock(s_caLock);
    s_defaultCaFile = path ? path : "";
}

// Turns an already connected plain socket to TLS; on any failure the socket is closed too, so the
// caller is never left with a half-made session.
int CZanSocketTCP::StartSsl(uint32_t ms) {
    if (m_fd < 0 || m_pSsl) return ZAN_ERR_STATE;
    if (ms == 0) ms = m_nConnectTimeout;
    int r = Handshake(Deadline(ms));
    if (r != ZAN_OK) Close();
    return r;
}

int CZanSocketTCP::Handshake(int64_t deadline) {
    // The CA file is taken from this object, else from the process default, else from
    // ZAN_SSL_CA_FILE; an empty value at each step passes on to the next.
    std::string ca = m_caFile;
    if (ca.empty()) {
        std::lock_guard<std::mutex> lock(s_caLock);
        ca = s_defaultCaFile;
    }
    if (ca.empty()) {
        const char* env = std::getenv("ZAN_SSL_CA_FILE");
        if (env) ca = env;
    }

    ERR_clear_error();
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (!m_pCtx) return ZAN_SOCKET_ERR_TLS;
    // TLS 1.2 at least; SSL_VERIFY_PEER without a callback makes a failed certificate check end
    // the handshake.
    SSL_CTX_set_min_proto_version(m_pCtx, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
    // Partial writes let SSL_write_ex report each record it took, which Send adds up; a moving
    // buffer lets a retry after WANT_WRITE offer the same bytes from another address.
    SSL_CTX_set_mode(m_pCtx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // The system's trust store is always loaded; a CA file is loaded on top of it.
    SSL_CTX_set_default_verify_paths(m_pCtx);
    if (!ca.empty() && SSL_CTX_load_verify_locations(m_pCtx, ca.c_str(), nullptr) != 1) {
        ZanPrintf("CZanSocketTCP: cannot load CA file %s\n", ca.c_str());
        FreeSsl();
        return ZAN_SOCKET_ERR_TLS;
    }
    m_pSsl = SSL_new(m_pCtx);
    // Tying OpenSSL to the non-blocking socket makes its calls return WANT_READ or WANT_WRITE
    // instead of blocking.
    if (!m_pSsl || SSL_set_fd(m_pSsl, m_fd) != 1) {
        FreeSsl();
        return ZAN_SOCKET_ERR_TLS;
    }
    // The peer must prove the name we connected to: an address literal is
    // matched against the certificate's IP entries, a name is sent as SNI
    // and matched against its DNS names.
    bool ok;
    if (IsIpLiteral(m_host.c_str())) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_pSsl), m_host.c_str()) == 1;
    } else {
        // A wildcard in the certificate must stand for a whole label, not part of one.
        SSL_set_hostflags(m_pSsl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set_tlsext_host_name(m_pSsl, m_host.c_str()) == 1 &&
             SSL_set1_host(m_pSsl, m_host.c_str()) == 1;
    }
    if (!ok) {
        FreeSsl();
        return ZAN_SOCKET_ERR_TLS;
    }

    for (;;) {
        ERR_clear_error();
        int r;
        {
            CSigPipeGuard guard;
            // The guard is needed because SSL_connect writes handshake records to the socket.
            r = SSL_connect(m_pSsl);
        }
        if (r == 1) break;
        int err = SSL_get_error(m_pSsl, r);
        int w = ZAN_SOCKET_ERR_TLS;
        // Only WANT_READ and WANT_WRITE wait; any other error leaves w at ZAN_SOCKET_ERR_TLS and
        // ends the handshake.
        if (err == SSL_ERROR_WANT_READ)
            w = WaitFd(true, deadline);
        else if (err == SSL_ERROR_WANT_WRITE)
            w = WaitFd(false, deadline);
        if (w == ZAN_OK) continue;
        // Logged so that a refusal due to the certificate can be told apart from other TLS
        // failures.
        long verify = SSL_get_verify_result(m_pSsl);
        if (verify != X509_V_OK)
            ZanPrintf("CZanSocketTCP: certificate of %s refused: %s\n", m_host.c_str(),
                      X509_verify_cert_error_string(verify));
        FreeSsl();
        // A time-out keeps its own code; any other failure is reported as a TLS error.
        return w == ZAN_SOCKET_ERR_TIMEOUT ? w : ZAN_SOCKET_ERR_TLS;
    }
    // Tested once more after success, so this method never returns ZAN_OK with an unverified
    // certificate.
    if (SSL_get_verify_result(m_pSsl) != X509_V_OK) {
        FreeSsl();
        return ZAN_SOCKET_ERR_TLS;
    }
    return ZAN_OK;
}

// Without TLS this is the base Send. With TLS it loops SSL_write_ex until every byte is taken,
// waiting in whichever direction OpenSSL asks for, since a write may first need to read.
int CZanSocketTCP::Send(const void* buf, int len, uint32_t ms) {
    if (!m_pSsl) return CZanSocket::Send(buf, len, ms);
    if (len < 0 || (!buf && len > 0)) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    if (len == 0) return 0;
    const char* p = static_cast<const char*>(buf);
    int64_t deadline = Deadline(ms);
    int sent = 0;
    // One guard covers the whole loop, including the waits.
    CSigPipeGuard guard;
    while (sent < len) {
        ERR_clear_error();
        size_t n = 0;
        int r = SSL_write_ex(m_pSsl, p + sent, static_cast<size_t>(len - sent), &n);
        if (r == 1) {
            // With partial writes on, n may be less than was offered; the loop offers the rest.
            sent += static_cast<int>(n);
            continue;
        }
        int err = SSL_get_error(m_pSsl, r);
        int w;
        if (err == SSL_ERROR_WANT_WRITE)
            w = WaitFd(false, deadline);
        else if (err == SSL_ERROR_WANT_READ)
            w = WaitFd(true, deadline);
        else
            return ZAN_SOCKET_ERR_IO;
        if (w != ZAN_OK) return w;
    }
    return sent;
}

// One non-blocking try: returns the bytes taken now, 0 if none could be, or an error. Without TLS
// a len of 0 reaches send and gives 0.
int CZanSocketTCP::SendNow(const void* buf, int len) {
    if (len < 0 || (!buf && len > 0)) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    if (!m_pSsl) {
        for (;;) {
            // MSG_DONTWAIT keeps this call from blocking, whatever mode the socket is in.
            ssize_t r = ::send(m_fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (r >= 0) return static_cast<int>(r);
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
            return errno == ECONNREFUSED ? ZAN_SOCKET_ERR_CONNECT : ZAN_SOCKET_ERR_IO;
        }
    }
    if (len == 0) return 0;
    ERR_clear_error();
    CSigPipeGuard guard;
    size_t n = 0;
    int r = SSL_write_ex(m_pSsl, buf, static_cast<size_t>(len), &n);
    if (r == 1) return static_cast<int>(n);
    // A record OpenSSL could not hand on whole waits inside it; the caller
    // offers the same bytes again, as OpenSSL requires.
    int err = SSL_get_error(m_pSsl, r);
    if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) return 0;
    return ZAN_SOCKET_ERR_IO;
}

// Returns the decrypted bytes one SSL_read_ex gives, up to len; 0 after the peer's close_notify.
int CZanSocketTCP::Recv(void* buf, int len, uint32_t ms) {
    if (!m_pSsl) return CZanSocket::Recv(buf, len, ms);
    if (!buf || len <= 0) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    int64_t deadline = Deadline(ms);
    for (;;) {
        ERR_clear_error();
        size_t n = 0;
        int r;
        {
            CSigPipeGuard guard;  // a read may have to write (key update)
            r = SSL_read_ex(m_pSsl, buf, static_cast<size_t>(len), &n);
        }
        if (r == 1) return static_cast<int>(n);
        int err = SSL_get_error(m_pSsl, r);
        // close_notify maps to 0, like an orderly end of stream on the plain path.
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        int w;
        if (err == SSL_ERROR_WANT_READ)
            w = WaitFd(true, deadline);
        else if (err == SSL_ERROR_WANT_WRITE)
            w = WaitFd(false, deadline);
        else
            return ZAN_SOCKET_ERR_IO;  // includes a close without close_notify
        if (w != ZAN_OK) return w;
    }
}

// ---- CZanSocketUDP ----

CZanSocketUDP::CZanSocketUDP() : CZanSocket(SOCK_DGRAM) {}

// The base destructor closes the descriptor; UDP has no session to end.
CZanSocketUDP::~CZanSocketUDP() = default;

int CZanSocketUDP::Open(const char* host, unsigned short port) {
    return OpenEx(host, port, 0);
}

// Binds for receiving; a null or empty host with AI_PASSIVE binds the wildcard address, and port 0
// lets the system pick one, read back with GetLocalPort.
int CZanSocketUDP::Bind(const char* host, unsigned short port) {
    if (m_fd >= 0) return ZAN_ERR_STATE;
    addrinfo* list = nullptr;
    int resolved = Resolve(host && *host ? host : nullptr, port, SOCK_DGRAM, AI_PASSIVE, &list);
    if (resolved != ZAN_OK) return resolved;
    int result = ZAN_SOCKET_ERR_CONNECT;
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          ai->ai_protocol);
        if (fd < 0) {
            result = ZAN_SOCKET_ERR_SYSTEM;
            continue;
        }
        int on = 1;
        // SO_REUSEADDR must be set before bind to take effect; it is set only when m_bReuseAddress
        // is.
        if (m_bReuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            ::close(fd);
            result = ZAN_SOCKET_ERR_SYSTEM;
            continue;
        }
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
            m_fd = fd;
            // Stamping starts as soon as the socket exists, for the reason given at StampArrivals.
            StampArrivals();
            result = ZAN_OK;
            break;
        }
        ::close(fd);
    }
    freeaddrinfo(list);
    return result;
}

int CZanSocketUDP::OpenEx(const char* host, unsigned short port, uint32_t ms) {
    if (!host || !*host || port == 0) return ZAN_ERR_ARG;
    if (m_fd >= 0) return ZAN_ERR_STATE;
    // A connected UDP socket sends to and receives from this peer only, through Send and Recv.
    int r = Connect(host, port, ms ? ms : m_nConnectTimeout);
    if (r == ZAN_OK) StampArrivals();
    return r;
}

// The system stamps a datagram as it arrives only while some socket asks for
// stamps: asked first in RecvWaited, a datagram that came before would be
// stamped at the read and its wait lost.
void CZanSocketUDP::StampArrivals() {
    // A failure is ignored here: RecvWaited asks again and, if that fails, reads with no stamp.
    int on = 1;
    (void)::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on));
}

int CZanSocketUDP::SetBroadcast(bool on) {
    if (m_fd < 0) return ZAN_ERR_STATE;
    int v = on ? 1 : 0;
    if (::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &v, sizeof(v)) != 0)
        return ZAN_SOCKET_ERR_SYSTEM;
    return ZAN_OK;
}

int CZanSocketUDP::Recv(void* buf, int len, uint32_t ms) {
    return CZanSocket::Recv(buf, len, ms);
}

// Like Recv, but also reports in waitedNs how long the datagram sat in the socket before this
// read; it stays 0 with no stamp or with a gap outside (0, 1 s).
int CZanSocketUDP::RecvWaited(void* buf, int len, uint32_t ms, int64_t* waitedNs) {
    if (!buf || len <= 0 || !waitedNs) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    *waitedNs = 0;
    int on = 1;
    // When stamping cannot be turned on, the datagram is read through Recv and waitedNs stays 0.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) != 0)
        return Recv(buf, len, ms);
    int64_t deadline = Deadline(ms);
    for (;;) {
        iovec io{buf, static_cast<size_t>(len)};
        // Room for one timestamp message, aligned for cmsghdr as the CMSG macros require.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        ssize_t r = ::recvmsg(m_fd, &msg, 0);
        if (r >= 0) {
            // The stamp and "now" both from the system's own real-time
            // clock, by a direct call: a clock a process fakes or a test
            // injects must not meet the system's stamp.
            timespec now{};
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_TIMESTAMPNS) continue;
                timespec stamp{};
                std::memcpy(&stamp, CMSG_DATA(c), sizeof(stamp));
                // If the clock cannot be read the scan ends and waitedNs stays 0.
                if (::syscall(SYS_clock_gettime, CLOCK_REALTIME, &now) != 0) break;
                // Example: stamp 5.999000000 s and now 6.000250000 s give 1 * 1000000000 + (250000
                // - 999000000) = 1250000 ns.
                int64_t waited = (static_cast<int64_t>(now.tv_sec) - stamp.tv_sec) * 1000000000 +
                                 (now.tv_nsec - stamp.tv_nsec);
                // Anything outside a second is a clock step, not a wait.
                if (waited > 0 && waited < 1000000000) *waitedNs = waited;
            }
            return static_cast<int>(r);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno == ECONNREFUSED ? ZAN_SOCKET_ERR_CONNECT : ZAN_SOCKET_ERR_IO;
        int w = WaitFd(true, deadline);
        if (w != ZAN_OK) return w;
    }
}

// Sends one datagram to host:port; only addresses of the socket's own family are used, and only
// the first of them is tried. Returns len if the whole datagram went, else ZAN_SOCKET_ERR_IO.
int CZanSocketUDP::SendTo(const char* host, unsigned short port, const void* buf, int len) {
    if (!host || !*host || port == 0 || len < 0 || (!buf && len > 0)) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    addrinfo* list = nullptr;
    int resolved = Resolve(host, port, SOCK_DGRAM, 0, &list);
    if (resolved != ZAN_OK) return resolved;
    int result = ZAN_SOCKET_ERR_IO;
    sockaddr_storage local{};
    socklen_t localLen = sizeof(local);
    // The socket's family decides which resolved address fits, since an IPv4 socket cannot send to
    // an IPv6 address.
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &localLen);
    for (addrinfo* ai = list; ai; ai = ai->ai_next) {
        if (ai->ai_family != local.ss_family) continue;
        ssize_t r;
        do {
            r = ::sendto(m_fd, buf, static_cast<size_t>(len), MSG_NOSIGNAL, ai->ai_addr,
                         ai->ai_addrlen);
        } while (r < 0 && errno == EINTR);
        if (r == len) result = len;
        break;
    }
    freeaddrinfo(list);
    return result;
}

// Reads one datagram and reports the sender's numeric address and port; host is cut to hostLen
// bytes with the zero, so hostLen 8 keeps 7 characters.
int CZanSocketUDP::RecvFrom(void* buf, int len, uint32_t ms, char* host, int hostLen,
                            unsigned short* port) {
    if (!buf || len <= 0 || (host && hostLen <= 0)) return ZAN_ERR_ARG;
    if (m_fd < 0) return ZAN_ERR_STATE;
    int64_t deadline = Deadline(ms);
    for (;;) {
        sockaddr_storage from{};
        socklen_t fromLen = sizeof(from);
        ssize_t r = ::recvfrom(m_fd, buf, static_cast<size_t>(len), 0,
                               reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (r >= 0) {
            char h[NI_MAXHOST] = "", s[NI_MAXSERV] = "";
            // Numeric flags avoid a name lookup; if getnameinfo fails h and s stay empty, giving
            // host "" and port 0.
            getnameinfo(reinterpret_cast<sockaddr*>(&from), fromLen, h, sizeof(h), s, sizeof(s),
                        NI_NUMERICHOST | NI_NUMERICSERV);
            if (host) std::snprintf(host, static_cast<size_t>(hostLen), "%s", h);
            if (port) *port = static_cast<unsigned short>(std::atoi(s));
            return static_cast<int>(r);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return ZAN_SOCKET_ERR_IO;
        int w = WaitFd(true, deadline);
        if (w != ZAN_OK) return w;
    }
}
