// TCP and UDP client sockets with time-outs, and TLS over TCP through
// OpenSSL.
//
// Results: 0 or a byte count on success; the shared codes -4 (argument)
// and -7 (state: not open, already open, TLS not possible); and the socket
// codes below, which callers pass through unchanged.
//
// A socket is used by one thread at a time; it can be opened again after
// Close. Nothing is sent or received on a socket that is not open.
#pragma once

#include <cstdint>
#include <string>

#include "zandef.h"
#include "zanobject.h"

enum : int {
    ZAN_SOCKET_ERR_RESOLVE = -101,  // host name unknown
    ZAN_SOCKET_ERR_CONNECT = -102,  // refused or unreachable
    ZAN_SOCKET_ERR_TIMEOUT = -103,  // connect, send or receive time-out
    ZAN_SOCKET_ERR_IO = -104,       // send or receive failed, connection reset
    ZAN_SOCKET_ERR_TLS = -105,      // TLS handshake or certificate check failed
    ZAN_SOCKET_ERR_SYSTEM = -106,   // no socket could be made
};

// Time-out of Open when none is given.
constexpr uint32_t ZAN_SOCKET_CONNECT_TIMEOUT = 10000;

struct ssl_st;
struct ssl_ctx_st;

// What a connection's system knows of its peer, from one look
// (CZanSocketTCP::GetPeerState).
struct tag_ZanTcpPeer {
    int unacked = 0;  // as CZanSocketTCP::GetUnacked
    // Segments sent and not yet acknowledged. None while bytes wait means
    // the peer's receive window is closed: the system then only asks the
    // peer, with window probes, whether it has room again.
    unsigned inFlight = 0;
    unsigned probes = 0;  // probes sent since the peer's system last answered
    // How long the system waits before it asks the peer again: its
    // retransmission time-out (as GetRetryWait) while bytes are in flight,
    // the interval of its window probes (doubling while the window stays
    // closed) otherwise.
    unsigned retryWaitMs = 0;
    // Since the peer's system last acknowledged anything, the answer to a
    // window probe included.
    unsigned silentMs = 0;
    // The window the peer's system last offered (bytes beyond the last
    // acknowledged one); -1 where the running system does not tell it. It
    // widens as the peer's program reads, as far as the peer says so: a
    // peer whose buffer is far wider than what it holds offers the same
    // window whatever its program does.
    long long window = -1;
};

class ZAN_EXPORT CZanSocket : public CZanObject {
public:
    CZanSocket(const CZanSocket&) = delete;
    CZanSocket& operator=(const CZanSocket&) = delete;
    ~CZanSocket() override;

    // Closes the socket; -7 when it was not open.
    virtual int Close();
    bool IsOpen() const { return m_fd >= 0; }
    int GetHandle() const { return m_fd; }
    // Port of the local end (e.g. after Open with port 0); 0 when closed.
    unsigned short GetLocalPort() const;

    // Time-out for Open and OpenEx without an explicit one (ms; 0 gives the
    // default ZAN_SOCKET_CONNECT_TIMEOUT).
    void SetConnectTimeout(uint32_t ms) {
        m_nConnectTimeout = ms ? ms : ZAN_SOCKET_CONNECT_TIMEOUT;
    }
    uint32_t GetConnectTimeout() const { return m_nConnectTimeout; }

    // Sends all len bytes within ms (ZAN_INFINITE: no limit): len, or a
    // negative code (the peer may have received part of the bytes).
    virtual int Send(const void* buf, int len, uint32_t ms);
    // One read within ms: the bytes read (1..len); 0 when the peer closed
    // the connection in order (TCP); a negative code on time-out or error.
    // ms 0 only looks at what has already arrived.
    virtual int Recv(void* buf, int len, uint32_t ms);

protected:
    explicit CZanSocket(int type);
    // Waits for the socket to become readable (in) or writable (!in);
    // 0, ZAN_SOCKET_ERR_TIMEOUT or ZAN_SOCKET_ERR_IO.
    int WaitFd(bool in, int64_t deadline) const;
    static int64_t Deadline(uint32_t ms);
    int Connect(const char* host, unsigned short port, uint32_t ms);

    int m_type;
    int m_fd = -1;
    uint32_t m_nConnectTimeout = ZAN_SOCKET_CONNECT_TIMEOUT;
};

class ZAN_EXPORT CZanSocketTCP : public CZanSocket {
public:
    CZanSocketTCP();
    ~CZanSocketTCP() override;

    // Connects to host (name or address) and port within the connect
    // time-out; with TLS on, the handshake follows (server certificate
    // chain and host name verified). 0 when connected; -4 for an empty host
    // or port 0; -7 when already open; a socket code otherwise.
    int Open(const char* host, unsigned short port);
    int OpenEx(const char* host, unsigned short port, uint32_t ms = 0);
    int Close() override;

    // TLS from the first byte of the next Open (implicit TLS).
    void SetUseSsl(bool on) { m_bUseSsl = on; }
    bool GetUseSsl() const { return m_bUseSsl; }
    // Starts TLS on an open plain connection (STARTTLS-style protocols);
    // the host given to Open is the name checked. 0 or a socket code; -7
    // when not open or TLS already runs.
    int StartSsl(uint32_t ms = 0);
    bool IsSsl() const { return m_pSsl != nullptr; }
    // Extra CA certificates (PEM file) trusted beside the system store.
    // Null uses the process default (SetDefaultSslCaFile, else the
    // environment variable ZAN_SSL_CA_FILE when set).
    void SetSslCaFile(const char* path);
    static void SetDefaultSslCaFile(const char* path);

    int Send(const void* buf, int len, uint32_t ms) override;
    // Hands the system what it takes of buf at once, without waiting: the
    // bytes taken (0 when it has no room now), or a negative code. A sender
    // that measures its own waits (by the peer's acknowledgements, say)
    // builds on this; after 0 it offers the same bytes again (with TLS,
    // OpenSSL may hold part of a record until then).
    int SendNow(const void* buf, int len);
    int Recv(void* buf, int len, uint32_t ms) override;

    // Ends the sending side (the peer reads an end of file after the bytes
    // already sent; with TLS, close_notify goes first) and keeps the socket
    // open for reading and for GetUnacked. 0, -7 when not open, or
    // ZAN_SOCKET_ERR_IO.
    int ShutdownSend();
    // Ends the connection with a reset instead of an orderly end, and
    // closes the socket: bytes not yet sent are dropped (with TLS, no
    // close_notify goes out) and the peer's reads fail rather than end, so
    // a peer that reads a stream to its end takes it for broken off. 0, or
    // -7 when not open.
    int Reset();
    // Bytes sent (and the end of a shut sending side) that the peer's
    // system has not acknowledged yet: 0 once it holds everything written
    // (with TLS, everything OpenSSL handed on). A sender that must know its
    // bytes arrived before it counts the peer's silence watches this fall.
    // -7 when not open; ZAN_SOCKET_ERR_IO when the connection ended with
    // bytes unacknowledged (reset) or was never made: they never will be.
    int GetUnacked() const;
    // How long (ms) the system waits for an acknowledgement before it sends
    // unacknowledged bytes again: its retransmission time-out, a fifth of a
    // second on a quick link, doubled by every try that went unanswered (up
    // to 120 s). Over a slow link with a deep queue it is many seconds: a
    // peer cannot answer bytes that were lost before the system tries
    // again. -7 when not open.
    int GetRetryWait() const;
    // Fills peer from one look at the connection. 0, or what GetUnacked
    // gives for a connection that is not open, was never made or ended
    // with bytes unacknowledged.
    int GetPeerState(tag_ZanTcpPeer& peer) const;
    // Turns on TCP keep-alive: after idleSeconds without a word from the
    // peer the system asks it every intervalSeconds and ends the connection
    // (reads and writes then fail) after probes questions unanswered. A peer
    // that vanished without a word is noticed in bounded time even while
    // nothing is sent. 0, -4 for a zero value, -7 when not open, or
    // ZAN_SOCKET_ERR_SYSTEM.
    int SetKeepAlive(unsigned idleSeconds, unsigned intervalSeconds, unsigned probes);

private:
    int Handshake(int64_t deadline);
    void FreeSsl();

    bool m_bUseSsl = false;
    std::string m_host;
    std::string m_caFile;
    ssl_ctx_st* m_pCtx = nullptr;
    ssl_st* m_pSsl = nullptr;
};

class ZAN_EXPORT CZanSocketUDP : public CZanSocket {
public:
    CZanSocketUDP();
    ~CZanSocketUDP() override;

    // Connects to host and port: Send goes there and Recv only gives
    // datagrams from there (others are dropped by the system). 0 when
    // connected, -4 for an empty host or port 0, -7 when already open, or a
    // socket code. OpenEx bounds the name lookup by ms (0: the connect
    // time-out).
    int Open(const char* host, unsigned short port);
    int OpenEx(const char* host, unsigned short port, uint32_t ms = 0);
    // Binds to a local host address (null or "": every address) and port
    // (0: any free port, see GetLocalPort). Datagrams from anyone arrive;
    // answer with SendTo. 0, -4, -7 or a socket code.
    int Bind(const char* host, unsigned short port);

    // Address reuse for the sockets the next Bind makes (several sockets
    // may then share one port).
    void SetReuseAddress(bool on) { m_bReuseAddress = on; }
    // Lets SendTo reach broadcast addresses. 0, -7 when not open, or
    // ZAN_SOCKET_ERR_SYSTEM.
    int SetBroadcast(bool on);

    // One datagram; a datagram longer than len is cut to len.
    int Recv(void* buf, int len, uint32_t ms) override;
    // As Recv, and *waitedNs gets how long the datagram lay in the system
    // before this read (the system's own arrival stamp; 0 when it gives
    // none), so a reader woken late can still tell when it came.
    int RecvWaited(void* buf, int len, uint32_t ms, int64_t* waitedNs);
    // One datagram to host and port; len or a negative code.
    int SendTo(const char* host, unsigned short port, const void* buf, int len);
    // One datagram and the sender's IPv4/IPv6 address text and port.
    int RecvFrom(void* buf, int len, uint32_t ms, char* host, int hostLen, unsigned short* port);

private:
    void StampArrivals();

    bool m_bReuseAddress = false;
};
