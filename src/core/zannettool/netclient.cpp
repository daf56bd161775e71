// Client core: job queue, worker loop and the shared reply reader.
#include "zannetclient.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zantime.h"

namespace {

// Waits are cut into slices of this length so a stop request ends them.
constexpr uint32_t STOP_SLICE_MS = 50;
// Bytes handed to one socket send once the socket can take more.
constexpr unsigned SEND_PIECE = 0x10000;
// A reply longer than this is not a reply of any server we talk to.
constexpr size_t REPLY_MAX = 65536;
constexpr unsigned DEFAULT_CHUNK = 0x4000;
constexpr unsigned DEFAULT_MAX_CONNS = 128;
// A kept connection no job has asked for in this time is closed: servers
// count idle sessions against their limits.
constexpr uint32_t KEEP_IDLE_MS = 2000;

// Replaces *field with a copy of value unless they are equal already.
void ReplaceText(char*& field, const char* value) {
    if (CZanString::IsEqual(field, value)) return;
    free(field);
    field = CZanString::Clone(value);
}

bool IsReplyStart(const std::string& s, size_t at) {
    return s.size() >= at + 4 && isdigit((unsigned char)s[at]) &&
           isdigit((unsigned char)s[at + 1]) && isdigit((unsigned char)s[at + 2]) &&
           (s[at + 3] == ' ' || s[at + 3] == '-');
}

// Time left until deadline (a GetTimeMS value), at most one stop slice.
uint32_t SliceUntil(uint64_t deadline) {
    uint64_t now = CZanTime::GetTimeMS();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left < STOP_SLICE_MS ? (uint32_t)left : STOP_SLICE_MS;
}

// 0 when code (a reply's number) is one of codes, else -1.
int MatchCode(unsigned code, std::initializer_list<const char*> codes) {
    char got[8];
    snprintf(got, sizeof(got), "%03u", code);
    for (const char* c : codes)
        if (CZanString::IsEqual(got, c)) return ZAN_OK;
    return ZAN_ERR_FAIL;
}

// Whether a peer that takes nothing new is still there, judged by what it
// shows (the rule of ZANNET_STANDSTILL_MS). The one rule for every wait on
// a peer's acknowledgements: a send that finds no room, and the wait for
// the end of a file or message.
// - While the system asks the peer something (bytes in flight, or a probe
//   of its closed window), the peer's system must answer: silent for
//   silenceMs fails, counted beyond the system's own wait before it asks
//   again (over a slow link with a deep queue the system waits many seconds
//   before it resends, a peer cannot answer what it never got, and a peer
//   answers probes that come close together only twice a second). A dead
//   link or machine is found so.
// - A peer whose system answers every question but takes nothing is alive
//   and reads at its own pace: a server with a rate limit reads in bursts
//   minutes apart. Only no progress for programMs (the job's final reply
//   wait) fails: its program has stopped.
// Progress is room for more bytes, bytes acknowledged or a wider window.
class CPeerWatch {
public:
    CPeerWatch(uint32_t silenceMs, uint32_t programMs)
        : m_uSilence(silenceMs), m_uProgram(programMs) {}

    // Bytes went in: the next look counts a new stand-still.
    void Moved() { m_bMoved = true; }
    // Looks at socket while nothing moves: 0 to wait on, with the bytes
    // still unacknowledged in unacked; ZAN_SOCKET_ERR_TIMEOUT when the peer
    // is judged gone; or the socket's error.
    int Look(const CZanSocketTCP* socket, int& unacked) {
        tag_ZanTcpPeer peer;
        const int r = socket->GetPeerState(peer);
        if (r < 0) return r;
        unacked = peer.unacked;
        const uint64_t now = CZanTime::GetTimeMS();
        // Real time, as the system counts its silence; the tick clock may
        // run apart from it.
        const uint64_t steady = CZanTime::GetSteadyMS();
        if (m_bMoved || peer.unacked < m_nUnacked || peer.window > m_llWindow) {
            m_ullStill = now;
            m_ullHeard = now;
        } else if (steady - peer.silentMs > m_ullLookedSteady) {
            m_ullHeard = now;  // the peer's system spoke since the last look
        }
        m_bMoved = false;
        m_nUnacked = peer.unacked;
        m_llWindow = peer.window;
        m_ullLookedSteady = steady;
        if (peer.inFlight == 0 && peer.probes == 0) {
            m_ullAsked = 0;
        } else {
            // The silence counts from the question, not from the answer
            // before it: a probe goes out long after the last one.
            if (m_ullAsked == 0) m_ullAsked = now;
            const uint64_t since = m_ullAsked > m_ullHeard ? m_ullAsked : m_ullHeard;
            const uint64_t allowed = (uint64_t)m_uSilence + peer.retryWaitMs;
            if (now - since >= allowed) return ZAN_SOCKET_ERR_TIMEOUT;
        }
        return now - m_ullStill >= m_uProgram ? (int)ZAN_SOCKET_ERR_TIMEOUT : (int)ZAN_OK;
    }

private:
    const uint32_t m_uSilence, m_uProgram;
    bool m_bMoved = true;
    int m_nUnacked = 0;
    long long m_llWindow = -1;
    uint64_t m_ullStill = 0;         // tick time of the last progress
    uint64_t m_ullHeard = 0;         // tick time the peer's system last spoke
    uint64_t m_ullAsked = 0;         // tick time a question was first seen open; 0: none
    uint64_t m_ullLookedSteady = 0;  // steady time of the last look
};

}  // namespace

// ---------------------------------------------------------------- session

IZanNetSession::~IZanNetSession() {
    if (m_pSocket && !m_strQuit.empty())
        m_pSocket->Send(m_strQuit.data(), (int)m_strQuit.size(), 100);
    delete m_pSocket;
    if (!m_strPassword.empty()) {
        // The password does not linger in freed memory.
        volatile char* p = m_strPassword.data();
        for (size_t i = 0; i < m_strPassword.size(); ++i) p[i] = 0;
    }
}

bool IZanNetSession::IsQuiet() const {
    if (!m_pSocket || !m_strPending.empty()) return false;
    // Readable means bytes, an end of file or an error: none of them may
    // meet the next job's first command.
    pollfd p{m_pSocket->GetHandle(), POLLIN | POLLRDHUP, 0};
    int n;
    while ((n = poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n == 0;
}

// ---------------------------------------------------------------- job

IZanNetClientConn::IZanNetClientConn(unsigned chunkSize, bool isTest)
    : m_bTest(isTest), m_uChunkSize(chunkSize ? chunkSize : DEFAULT_CHUNK) {}

IZanNetClientConn::~IZanNetClientConn() {
    Stop();
    delete m_pSession;
    delete m_pSocket;
    free(m_pHost);
    free(m_pUser);
    if (m_pPassword) {
        // The password does not linger in freed memory.
        volatile char* p = m_pPassword;
        while (*p) *p++ = 0;
    }
    free(m_pPassword);
}

bool IZanNetClientConn::HasLineBreak(const char* text) {
    return text && strpbrk(text, "\r\n") != nullptr;
}

bool IZanNetClientConn::WaitEnded() const {
    // The stop flag is set from construction until Start; only a running
    // job's waits answer to it.
    if (m_bHoldStop) return false;
    return m_uState == ZANNET_JOB_RUNNING ? IsStopped() : m_bCancel.load();
}

bool IZanNetClientConn::IsConnectionError(int result) {
    switch (result) {
        case ZAN_SOCKET_ERR_RESOLVE:
        case ZAN_SOCKET_ERR_CONNECT:
        case ZAN_SOCKET_ERR_TIMEOUT:
        case ZAN_SOCKET_ERR_IO:
        case ZAN_SOCKET_ERR_TLS:
        case ZAN_SOCKET_ERR_SYSTEM:
            return true;
        default:
            return false;
    }
}

int IZanNetClientConn::SetServer(const char* host, unsigned short port) {
    if (CZanString::IsEmpty(host) || HasLineBreak(host)) return ZAN_ERR_ARG;
    ReplaceText(m_pHost, host);
    m_uPort = port;
    return ZAN_OK;
}

int IZanNetClientConn::SetUserPasswd(const char* user, const char* password) {
    if (CZanString::IsEmpty(user) || CZanString::IsEmpty(password)) return ZAN_ERR_ARG;
    if (HasLineBreak(user) || HasLineBreak(password)) return ZAN_ERR_ARG;
    ReplaceUserPasswd(user, password);
    return ZAN_OK;
}

void IZanNetClientConn::ReplaceUserPasswd(const char* user, const char* password) {
    ReplaceText(m_pUser, user);
    ReplaceText(m_pPassword, password);
}

bool IZanNetClientConn::IsSessionFor(const IZanNetSession* session) const {
    return session && m_pHost && m_pUser && m_pPassword && session->m_strHost == m_pHost &&
           session->m_uPort == m_uPort && session->m_strUser == m_pUser &&
           session->m_strPassword == m_pPassword;
}

void IZanNetClientConn::AdoptSession(IZanNetSession* session) {
    delete m_pSocket;
    m_pSocket = session->m_pSocket;
    session->m_pSocket = nullptr;
    m_strPending.swap(session->m_strPending);
    session->m_strPending.clear();
}

void IZanNetClientConn::DropConnection() {
    delete m_pSocket;
    m_pSocket = nullptr;
    m_strPending.clear();
}

void IZanNetClientConn::ReleaseSession(IZanNetSession* session) {
    delete session->m_pSocket;
    session->m_pSocket = m_pSocket;
    m_pSocket = nullptr;
    session->m_strPending.swap(m_strPending);
    m_strPending.clear();
    session->m_strHost = m_pHost ? m_pHost : "";
    session->m_uPort = m_uPort;
    session->m_strUser = m_pUser ? m_pUser : "";
    session->m_strPassword = m_pPassword ? m_pPassword : "";
}

bool IZanNetClientConn::CheckParam() {
    return !CZanString::IsEmpty(m_pHost) && !CZanString::IsEmpty(m_pUser) &&
           !CZanString::IsEmpty(m_pPassword);
}

int IZanNetClientConn::SendRequest(const char* data, unsigned length) {
    return SendAll(m_pSocket, data, length, ZANNET_STANDSTILL_MS);
}

int IZanNetClientConn::SendAll(CZanSocketTCP* socket, const char* data, unsigned length,
                               uint32_t ms) {
    // The socket's room is no measure of the peer's life: once its buffer
    // is full the system reports room only after a good part of it has been
    // acknowledged, which on a slow uplink takes longer than ms while the
    // peer acknowledges bytes all along. Waits are cut into slices so a stop
    // request ends them. The socket is asked about its peer only while the
    // send waits: room for a piece is itself progress, since the system
    // frees room (and grows the buffer) only as bytes are acknowledged.
    // A protocol's own data connection is sent on while the control
    // connection is watched: a reply there (a refusal, a full disk) means
    // the server has given up on the data, whether or not it still reads.
    CPeerWatch watch(ms, m_uFinalReplyMs);
    const int control = m_pSocket && m_pSocket != socket ? m_pSocket->GetHandle() : -1;
    if (control >= 0 && HasReply(control)) return ZANNET_REPLY_CAME;
    while (length > 0) {
        if (WaitEnded()) return ZAN_ERR_FAIL;
        const int r = socket->SendNow(data, (int)(length < SEND_PIECE ? length : SEND_PIECE));
        if (r < 0) return r;
        if (r > 0) {
            data += r;
            length -= (unsigned)r;
            watch.Moved();
            continue;
        }
        int unacked = 0;
        const int look = watch.Look(socket, unacked);
        if (look != ZAN_OK) return look;
        pollfd p[2] = {{socket->GetHandle(), POLLOUT, 0}, {control, POLLIN, 0}};
        const int n = poll(p, 2, (int)STOP_SLICE_MS);
        if (n < 0 && errno != EINTR) return ZAN_SOCKET_ERR_IO;
        if (n > 0 && p[1].revents) return ZANNET_REPLY_CAME;
    }
    return ZAN_OK;
}

bool IZanNetClientConn::HasReply(int control) const {
    if (!m_strPending.empty()) return true;
    pollfd p{control, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

int IZanNetClientConn::WaitDelivered(CZanSocketTCP* socket, uint32_t ms) {
    CPeerWatch watch(ms, m_uFinalReplyMs);
    int left = 0;
    int look = watch.Look(socket, left);
    uint32_t pause = 1;
    while (look == ZAN_OK && left > 0) {
        if (WaitEnded()) return ZAN_ERR_FAIL;
        // A reply before the data is through: the server has given up on
        // it, and the reply says why.
        if (!m_strPending.empty()) return ZAN_OK;
        // Short pauses first: on a fast link the last bytes are acknowledged
        // within a millisecond. A reply ends a pause at once.
        const uint32_t slice = pause;
        pause = pause * 2 < STOP_SLICE_MS ? pause * 2 : STOP_SLICE_MS;
        if (m_pSocket) {
            pollfd p{m_pSocket->GetHandle(), POLLIN, 0};
            int n = poll(&p, 1, (int)slice);
            if (n > 0) return ZAN_OK;
            if (n < 0 && errno != EINTR) return ZAN_SOCKET_ERR_IO;
        } else {
            ZanSleepMS(slice);
        }
        look = watch.Look(socket, left);
    }
    return look;
}

int IZanNetClientConn::WaitRead(CZanSocketTCP* socket) {
    // The server's system may have taken far more than its program has
    // read (a rate-limited server with a wide buffer acknowledges a whole
    // file at once and reads it for minutes). Its program shows that it has
    // read the end by ending the data connection; its reading before that
    // shows only where its system sends a wider window, which Linux does
    // not once it got the end of the data. So the server is given the final
    // reply wait from the last thing it showed: the acknowledgement of the
    // whole file, or a widening.
    uint64_t progress = CZanTime::GetTimeMS();
    long long window = -1;
    for (;;) {
        if (WaitEnded()) return ZAN_ERR_FAIL;
        if (!m_strPending.empty()) return ZAN_OK;
        // A reply, or the control connection's end: the reply reader tells.
        pollfd p[2] = {{socket->GetHandle(), POLLIN | POLLRDHUP, 0},
                       {m_pSocket ? m_pSocket->GetHandle() : -1, POLLIN, 0}};
        const int n = poll(p, 2, (int)STOP_SLICE_MS);
        if (n < 0 && errno != EINTR) return ZAN_SOCKET_ERR_IO;
        if (n > 0 && p[1].revents) return ZAN_OK;
        if (n > 0 && p[0].revents) {
            char stray[512];
            const int r = socket->Recv(stray, sizeof(stray), 0);
            if (r == 0) return ZAN_OK;  // read to the end and closed
            // A reset: whatever its system acknowledged, the server dropped
            // the file.
            if (r < 0 && r != ZAN_SOCKET_ERR_TIMEOUT) return ZAN_SOCKET_ERR_IO;
            continue;  // bytes no upload asks for
        }
        const uint64_t now = CZanTime::GetTimeMS();
        tag_ZanTcpPeer peer;
        if (socket->GetPeerState(peer) == ZAN_OK && peer.window > window) {
            if (window >= 0) progress = now;
            window = peer.window;
        }
        if (now - progress >= m_uFinalReplyMs) return ZAN_SOCKET_ERR_TIMEOUT;
    }
}

bool IZanNetClientConn::AwaitReply(uint32_t ms) {
    const uint64_t deadline = CZanTime::GetTimeMS() + ms;
    while (m_strPending.empty()) {
        if (WaitEnded()) return false;
        const uint32_t slice = SliceUntil(deadline);
        if (slice == 0) return false;
        pollfd p{m_pSocket->GetHandle(), POLLIN, 0};
        const int n = poll(&p, 1, (int)slice);
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
    return true;
}

int IZanNetClientConn::SendCommand(const char* command, const char* argument) {
    std::string line = command;
    if (argument) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    return SendRequest(line.data(), (unsigned)line.size());
}

int IZanNetClientConn::RecvResponse(unsigned& code, CZanString* text) {
    return ReadReply(code, text, ZANNET_REPLY_TIMEOUT_MS);
}

int IZanNetClientConn::ReadReply(unsigned& code, CZanString* text, uint32_t ms) {
    // One reader for every protocol: a reply is one line "ddd text" or the
    // lines from "ddd-text" to the line that starts "ddd " with the same
    // code. Replies may arrive split or several in one read; what follows
    // the reply stays in m_strPending.
    std::string& buf = m_strPending;
    size_t end = 0;      // one past the reply's final line end
    size_t scanned = 0;  // lines before this offset hold no closing line
    uint64_t deadline = CZanTime::GetTimeMS() + ms;
    int unacked = -1;  // looked at only once the reply is late
    for (;;) {
        size_t eol = buf.find('\n');
        if (eol != std::string::npos) {
            if (!IsReplyStart(buf, 0)) {
                // A first line that does not begin with a code: not a reply.
                buf.clear();
                return ZAN_ERR_FAIL;
            }
            if (buf[3] == ' ') {
                end = eol + 1;
                break;
            }
            size_t line = scanned > eol ? scanned : eol + 1;
            while ((eol = buf.find('\n', line)) != std::string::npos) {
                if (eol - line >= 4 && buf.compare(line, 3, buf, 0, 3) == 0 &&
                    buf[line + 3] == ' ') {
                    end = eol + 1;
                    break;
                }
                line = eol + 1;
            }
            if (end) break;
            scanned = line;
        }
        if (buf.size() > REPLY_MAX) {
            buf.clear();
            return ZAN_ERR_FAIL;
        }
        if (WaitEnded()) return ZAN_ERR_FAIL;
        uint32_t slice = SliceUntil(deadline);
        if (slice == 0) return ZAN_SOCKET_ERR_TIMEOUT;  // a reply that never ends
        char chunk[4096];
        int r = m_pSocket->Recv(chunk, sizeof(chunk), slice);
        if (r == ZAN_SOCKET_ERR_TIMEOUT) {
            // The peer's silence counts from when it holds the request: while
            // a large one (a mail) still crosses a slow link, the wait starts
            // over.
            const int left = m_pSocket->GetUnacked();
            if (left >= 0 && left < unacked) deadline = CZanTime::GetTimeMS() + ms;
            unacked = left;
            continue;
        }
        if (r < 0) return r;
        if (r == 0) return ZAN_SOCKET_ERR_IO;  // closed before a whole reply
        buf.append(chunk, (size_t)r);
    }
    code = (unsigned)((buf[0] - '0') * 100 + (buf[1] - '0') * 10 + (buf[2] - '0'));
    if (text) {
        // The text after "ddd " or "ddd-", without the final line end.
        size_t stop = end;
        while (stop > 4 && (buf[stop - 1] == '\n' || buf[stop - 1] == '\r')) --stop;
        if (stop > 4) text->AppendDAT(buf.data() + 4, (unsigned)(stop - 4));
    }
    buf.erase(0, end);
    return ZAN_OK;
}

int IZanNetClientConn::RecvResponse(std::initializer_list<const char*> codes, CZanString* text) {
    unsigned code = 0;
    int r = RecvResponse(code, text);
    return r == ZAN_OK ? MatchCode(code, codes) : r;
}

int IZanNetClientConn::RecvFinalResponse(std::initializer_list<const char*> codes,
                                         CZanString* text) {
    unsigned code = 0;
    int r = RecvFinalResponse(code, text);
    return r == ZAN_OK ? MatchCode(code, codes) : r;
}

int IZanNetClientConn::RecvFinalResponse(unsigned& code, CZanString* text) {
    return ReadReply(code, text, m_uFinalReplyMs);
}

int IZanNetClientConn::OpenConnection(CZanSocketTCP* socket, const char* host,
                                      unsigned short port) {
    int r = socket->Open(host, port);
    if (r == ZAN_OK)
        socket->SetKeepAlive(ZANNET_KEEPALIVE_IDLE_S, ZANNET_KEEPALIVE_INTERVAL_S,
                             ZANNET_KEEPALIVE_PROBES);
    return r;
}

int IZanNetClientConn::RecvResponse(const char* code, CZanString* text) {
    return RecvResponse({code}, text);
}

int IZanNetClientConn::Start() {
    if (!CheckParam()) return ZAN_ERR_FAIL;
    m_uState = ZANNET_JOB_RUNNING;
    m_bStop = false;
    int r = SendHead();
    if (r == ZAN_OK) r = SendData();
    if (r == ZAN_OK) r = SendTail();
    m_uState = ZANNET_JOB_IDLE;
    return r;
}

int IZanNetClientConn::Stop() {
    m_bStop = true;
    return ZAN_OK;
}

// ---------------------------------------------------------------- client

IZanNetClient::IZanNetClient(const char* threadName, unsigned maxConns)
    : CZanThread(threadName, 0, 30), m_uMaxConns(maxConns ? maxConns : DEFAULT_MAX_CONNS) {
    m_pJobs = new CZanQueue(m_uMaxConns);
    m_pListeners = new IZanSignal(0);
}

IZanNetClient::~IZanNetClient() {
    // OnThread is ours; it must have ended before the members go.
    ThreadStop();
    delete m_pKept;
    CZanGuard guard(m_mutex);
    delete m_pListeners;
    m_pListeners = nullptr;
    void* item = nullptr;
    while (m_pJobs->Get(item, 0) == ZAN_OK) delete static_cast<IZanNetClientConn*>(item);
    delete m_pPendingTest.exchange(nullptr);
    delete m_pJobs;
    free(m_pHost);
    free(m_pUser);
    free(m_pPassword);
}

int IZanNetClient::SetServer(const char* host, unsigned short port) {
    if (CZanString::IsEmpty(host) || IZanNetClientConn::HasLineBreak(host)) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    ReplaceText(m_pHost, host);
    m_uPort = port;
    return ZAN_OK;
}

int IZanNetClient::SetUserPasswd(const char* user, const char* password) {
    if (CZanString::IsEmpty(user) || CZanString::IsEmpty(password)) return ZAN_ERR_ARG;
    if (IZanNetClientConn::HasLineBreak(user) || IZanNetClientConn::HasLineBreak(password))
        return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    ReplaceText(m_pUser, user);
    ReplaceText(m_pPassword, password);
    return ZAN_OK;
}

int IZanNetClient::Attach(CZanObject* listener, ZanSignalHandler handler) {
    return m_pListeners->Attach(listener, handler);
}

int IZanNetClient::Detach(CZanObject* listener, ZanSignalHandler handler) {
    // No client lock here: the signal waits for a running listener, which
    // may be inside Send or a setter.
    return m_pListeners->Detach(listener, handler);
}

int IZanNetClient::CreateConn(IZanNetClientConn*& conn, unsigned chunkSize) {
    conn = nullptr;
    if (m_pJobs->GetCount() >= m_uMaxConns) return ZAN_ERR_FULL;
    conn = NewConn(chunkSize, false);
    return ZAN_OK;
}

int IZanNetClient::CreateConnTest(IZanNetClientConn*& conn, unsigned chunkSize) {
    conn = nullptr;
    if (m_pPendingTest.load() != nullptr) return ZAN_ERR_BUSY;
    conn = NewConn(chunkSize, true);
    conn->SetUseDefault(false);
    return ZAN_OK;
}

int IZanNetClient::DestroyConn(IZanNetClientConn*& conn) {
    if (!conn) return ZAN_ERR_ARG;
    delete conn;
    conn = nullptr;
    return ZAN_OK;
}

int IZanNetClient::Send(IZanNetClientConn* conn) {
    if (!conn) return ZAN_ERR_ARG;
    CZanGuard guard(m_mutex);
    int r;
    if (conn->IsTest()) {
        IZanNetClientConn* none = nullptr;
        r = m_pPendingTest.compare_exchange_strong(none, conn) ? ZAN_OK : ZAN_ERR_BUSY;
    } else {
        r = m_pJobs->Put(conn);
    }
    if (r == ZAN_OK) m_wake.Set();
    return r;
}

int IZanNetClient::SetParam(IZanNetClientConn* conn) {
    CZanGuard guard(m_mutex);
    if (!conn->IsUseDefault()) return ZAN_OK;
    // Without a default server the job keeps all its own values; without
    // default credentials it keeps its own user and password but still gets
    // the protocol's defaults. CheckParam decides what is missing.
    int r = conn->SetServer(m_pHost, m_uPort);
    if (r != ZAN_OK) return r;
    r = conn->SetUserPasswd(m_pUser, m_pPassword);
    CopyDefaults(conn);
    return r;
}

int IZanNetClient::RunJob(IZanNetClientConn* conn, bool isTest) {
    {
        CZanGuard guard(m_runLock);
        m_pRunning = conn;
    }
    // A shutdown that began before the job was published still reaches it.
    if (!IsRunning()) conn->m_bCancel = true;
    m_uState = isTest ? ZANNET_CLIENT_TEST_JOB : ZANNET_CLIENT_QUEUED_JOB;
    int result = conn->Start();
    m_uState = ZANNET_CLIENT_IDLE;
    CZanGuard guard(m_runLock);
    m_pRunning = nullptr;
    return result;
}

int IZanNetClient::OnThreadStop() {
    {
        CZanGuard guard(m_runLock);
        if (m_pRunning) m_pRunning->m_bCancel = true;
    }
    m_wake.Set();
    return 0;
}

uint32_t IZanNetClient::CloseKept(bool always) {
    if (!m_pKept) return ZAN_INFINITE;
    const uint64_t idle = CZanTime::GetTimeMS() - m_pKept->m_ullIdleSince;
    if (always || idle >= KEEP_IDLE_MS) {
        delete m_pKept;
        m_pKept = nullptr;
        return ZAN_INFINITE;
    }
    return (uint32_t)(KEEP_IDLE_MS - idle);
}

void IZanNetClient::Notify(int result, bool isTest) {
    m_pListeners->Commit(this, 0, reinterpret_cast<void*>(static_cast<intptr_t>(result)),
                         reinterpret_cast<void*>(static_cast<intptr_t>(isTest ? 1 : 0)));
}

unsigned IZanNetClient::OnThread() {
    while (IsRunning()) {
        IZanNetClientConn* test = m_pPendingTest.load();
        if (test) {
            // A test job proves the login itself: it never uses a kept one.
            int result = RunJob(test, true);
            // Cleared only after the run, so no second test can slip in.
            m_pPendingTest.store(nullptr);
            delete test;
            Notify(result, true);
            continue;
        }
        void* item = nullptr;
        if (m_pJobs->Get(item, 0) != ZAN_OK) {
            // Asleep until a job, a test job or a stop request comes, or the
            // kept connection has been idle long enough to close.
            m_wake.Wait(CloseKept(false));
            continue;
        }
        auto* job = static_cast<IZanNetClientConn*>(item);
        SetParam(job);
        job->SettleAccount();
        CloseKept(false);
        // Looked at before it is handed on: a connection the server closed
        // or left a line on would fail the job's first command.
        if (m_pKept && (!job->IsSessionFor(m_pKept) || !m_pKept->IsQuiet())) CloseKept(true);
        job->m_pSession = m_pKept;
        m_pKept = nullptr;
        int result = RunJob(job, false);
        if (result == ZAN_OK && IsRunning()) {
            m_pKept = job->TakeSession();
            if (m_pKept) m_pKept->m_ullIdleSince = CZanTime::GetTimeMS();
        } else if (job->m_pSession && IsRunning()) {
            // The job failed before it touched the connection (its source
            // could not be read): the connection still serves the next job.
            m_pKept = job->m_pSession;
            job->m_pSession = nullptr;
        }
        // The job is gone before anyone hears of it; listeners may send again.
        delete job;
        Notify(result, false);
    }
    CloseKept(true);
    return 0;
}
