// Client core of the upload clients: a singleton per protocol with one
// worker thread and a bounded job queue, and the job base class that owns
// the control connection and reads the protocol's replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "zanmutex.h"
#include "zanobject.h"
#include "zanqueue.h"
#include "zansignal.h"
#include "zansocket.h"
#include "zanstring.h"
#include "zanthread.h"

class IZanNetClient;

// However it trickles in, a whole reply must arrive within this time of the
// moment the server holds the request (and, for an upload, the data).
constexpr uint32_t ZANNET_REPLY_TIMEOUT_MS = 10000;
// Every wait on a peer during a job has two bounds, one for its system and
// one for its program, and judges the peer by what it shows
// (CZanSocketTCP::GetPeerState), never by a fixed time since its last
// acknowledgement:
// - Its system: while the client's system asks the peer something (bytes
//   on their way, or a probe of its closed window), the peer's system must
//   answer within ZANNET_STANDSTILL_MS, counted beyond the system's own
//   wait before it asks again (CZanSocketTCP::GetRetryWait). A slow link
//   that keeps acknowledging is never cut, and one that loses packets
//   behind a deep queue, where the system waits many seconds before it
//   tries again, is given that time. A peer whose system goes silent (a
//   dead link, a machine gone) fails the job with ZAN_SOCKET_ERR_TIMEOUT:
//   in mid-file 10 s plus the system's wait after its last
//   acknowledgement, a wait that grows with how full the link's queue was
//   at the cut (a link cut in mid-file, from the cut: 15.7 to 17.5 s over
//   1 Mbit/s and 64 kbit/s with queues of up to 2.4 s; over 64 kbit/s
//   behind a tc queue of 300 KB, about 37 s of the link: 25 to 35 s with
//   512 KiB and with 4 MiB alike, as the cut found the queue;
//   docs/zannettool.md); while
//   its window is closed, 10 s plus the probe interval after the first
//   window probe it leaves unanswered.
// - Its program: a peer whose system answers but that shows no progress
//   (no byte acknowledged, no wider window, no end of the data connection,
//   no reply) is alive and works at its own pace: a server with an upload
//   rate limit holds its window closed between reads that come minutes
//   apart (vsftpd at 2 KB/s reads 64 KiB every 32 s), and may read for
//   minutes a file its system took at once. It fails the job with
//   ZAN_SOCKET_ERR_TIMEOUT when it has shown no progress for the job's
//   final reply wait (SetFinalReplyWait; the protocol's own by default, 10
//   minutes for FTP and SMTP), wherever the job waits: a program that has
//   stopped (a stopped process, a server that hangs), and also one that
//   still reads but shows nothing for that long. For a Linux peer's system
//   opens a closed window only once its program has read a good part of
//   its buffer, and sends no wider window once it holds the end of the
//   data: a slow reader shows nothing for what its system holds beyond
//   what it has read, over its read rate (measured: 64 s to 513 s for 1
//   MiB at 2 KB/s; docs/zannettool.md), and the client has no other sign
//   of its reading. The wait must cover that; it counts from the last
//   progress the client saw.
// The replies to the commands of a dialogue have their own bound,
// ZANNET_REPLY_TIMEOUT_MS.
constexpr uint32_t ZANNET_STANDSTILL_MS = 10000;
// Every control and data connection keeps TCP keep-alive on: after this
// long without a word from the peer the system asks it, every
// ZANNET_KEEPALIVE_INTERVAL_S, and ends the connection after
// ZANNET_KEEPALIVE_PROBES questions unanswered. A peer that vanished
// without a word while the job waits for a reply (the final one may be
// awaited for minutes) thus fails the job about a minute after its last
// word, not at the end of the wait.
constexpr unsigned ZANNET_KEEPALIVE_IDLE_S = 20;
constexpr unsigned ZANNET_KEEPALIVE_INTERVAL_S = 10;
constexpr unsigned ZANNET_KEEPALIVE_PROBES = 4;

// What a client's worker is doing (IZanNetClient::GetState).
enum : unsigned {
    ZANNET_CLIENT_IDLE = 0,
    ZANNET_CLIENT_QUEUED_JOB = 1,  // running a job taken from the queue
    ZANNET_CLIENT_TEST_JOB = 2,    // running the test job
};

// Where one job is (IZanNetClientConn::GetState).
enum : unsigned {
    ZANNET_JOB_IDLE = 0,
    ZANNET_JOB_RUNNING = 1,  // inside Start
};

// A logged-in control connection that a finished job leaves to the next
// queued job for the same server and account, so a run of small uploads
// pays for one connection and one login. Protocols keep their own notes on
// it in a derived class. Only the client's worker touches a session.
class ZAN_EXPORT IZanNetSession {
public:
    IZanNetSession() = default;
    IZanNetSession(const IZanNetSession&) = delete;
    IZanNetSession& operator=(const IZanNetSession&) = delete;
    // Says goodbye (the protocol's closing line, no reply awaited) and
    // closes the connection.
    virtual ~IZanNetSession();

    // True when nothing waits to be read and the server has not closed the
    // connection, looked at without blocking. A kept connection that is not
    // quiet is closed or out of step: the server dropped it, said it is
    // closing, or sent a reply nobody asked for.
    bool IsQuiet() const;

    CZanSocketTCP* m_pSocket = nullptr;  // owned
    std::string m_strPending;            // received bytes after the last whole reply
    std::string m_strHost, m_strUser, m_strPassword;
    unsigned short m_uPort = 0;
    std::string m_strQuit;        // closing line, with its line end
    uint64_t m_ullIdleSince = 0;  // CZanTime::GetTimeMS when the last job ended
};

// One job. Configured on the host's thread, then handed to the client with
// Send; from then on only the client's worker touches it.
class ZAN_EXPORT IZanNetClientConn : public CZanObject {
    friend class IZanNetClient;

    // What a client's worker is doing (IZanNetClient::GetState).
    enum : unsigned {
        ZANNET_CLIENT_IDLE = 0,
        ZANNET_CLIENT_QUEUED_JOB = 1,  // running a job taken from the queue
        ZANNET_CLIENT_TEST_JOB = 2,    // running the test job
    };

    // Where one job is (IZanNetClientConn::GetState).
    enum : unsigned {
        ZANNET_JOB_IDLE = 0,
        ZANNET_JOB_RUNNING = 1,  // inside Start
    };

public:
    explicit IZanNetClientConn(unsigned chunkSize = 0, bool isTest = false);
    // A job owns sockets and heap texts; copies would free them twice.
    IZanNetClientConn(const IZanNetClientConn&) = delete;
    IZanNetClientConn& operator=(const IZanNetClientConn&) = delete;
    ~IZanNetClientConn() override;

    // -4 for a null or empty host, or one holding CR, LF; 0 otherwise.
    int SetServer(const char* host, unsigned short port);
    // -4 for a null or empty value, or one holding CR or LF (they would
    // end the command early and start another); 0 otherwise.
    int SetUserPasswd(const char* user, const char* password);
    int SetUseDefault(bool use) {
        m_bUseDefault = use;
        return ZAN_OK;
    }
    // How long a server's program may show no progress (see
    // ZANNET_STANDSTILL_MS) before the job is let go with
    // ZAN_SOCKET_ERR_TIMEOUT: a window held closed with nothing taken, a
    // file its system took whole that its program does not end, the final
    // reply (SMTP's to the end of the message, FTP's after the file). Each
    // protocol starts from its own (ZANSMTP_FINAL_REPLY_MS,
    // ZANFTP_FINAL_REPLY_MS). -4 for 0; 0 otherwise.
    int SetFinalReplyWait(uint32_t ms) {
        if (ms == 0) return ZAN_ERR_ARG;
        m_uFinalReplyMs = ms;
        return ZAN_OK;
    }
    bool IsTest() const { return m_bTest; }
    bool IsUseDefault() const { return m_bUseDefault; }
    unsigned GetState() const { return m_uState; }

    // True when text holds a CR or LF; such a text must never reach a
    // command line.
    static bool HasLineBreak(const char* text);
    // True for the codes of a connection that failed (could not be opened,
    // broke, timed out) as opposed to a reply the protocol did not expect.
    static bool IsConnectionError(int result);

protected:
    virtual bool CheckParam();
    // Sends every byte of data on the control connection (SendAll with
    // ZANNET_STANDSTILL_MS). 0, -1 when a stop request ended the wait, or a
    // negative socket code.
    virtual int SendRequest(const char* data, unsigned length);
    // Reads one whole reply (a single line "ddd text", or the lines from
    // "ddd-" to the closing "ddd "); bytes after it are kept for the next
    // reply. text, when given, gets the reply text after the code. The whole
    // reply must arrive within ZANNET_REPLY_TIMEOUT_MS, counted again
    // whenever the peer has acknowledged more of what was sent before it.
    // 0 with the code; -1 for a malformed or overlong reply or a stop
    // request; a negative socket code on a failed or timed-out read (the
    // peer closing counts as a failed read).
    virtual int RecvResponse(unsigned& code, CZanString* text);
    // As above; 0 when the code is one of codes, else -1.
    virtual int RecvResponse(std::initializer_list<const char*> codes, CZanString* text);
    virtual int RecvResponse(const char* code, CZanString* text);
    // Reads the reply to finished work (the server holds the whole message
    // or file) as RecvResponse does, but grants it the final reply wait
    // (SetFinalReplyWait): the server may scan or store for minutes before
    // it answers. A stop request, a closed, reset or dead connection still
    // end the wait at once. 0 when the code is one of codes, else as
    // RecvResponse.
    int RecvFinalResponse(std::initializer_list<const char*> codes, CZanString* text);
    // As above, giving the code of whatever reply came: 0 when a whole
    // reply was read, so a caller can tell an answer from none.
    int RecvFinalResponse(unsigned& code, CZanString* text);
    // Opens socket to host and port (CZanSocketTCP::Open) and turns on the
    // connection's keep-alive (ZANNET_KEEPALIVE_*). 0 or Open's result.
    static int OpenConnection(CZanSocketTCP* socket, const char* host, unsigned short port);

    // Sends every byte of data on socket, waiting in short slices so a stop
    // request ends the wait. ms bounds the peer's silence while the system
    // asks it something; a window closed with no byte taken is waited for
    // the final reply wait from the last progress (ZANNET_STANDSTILL_MS
    // tells both). 0, -1 on
    // a stop request, or a negative socket code (ZAN_SOCKET_ERR_TIMEOUT for
    // a peer judged gone); a failed send may have put part of data on the
    // wire. For the control connection and the protocols' own data
    // connections alike. On a data connection (socket is not the control
    // connection) the send ends with ZANNET_REPLY_CAME as soon as the
    // server has something to say on the control connection: a reply while
    // the data still goes out means the server gave up on it.
    int SendAll(CZanSocketTCP* socket, const char* data, unsigned length, uint32_t ms);
    // SendAll's result for a reply that came while it sent on a data
    // connection; the reply waits to be read.
    static constexpr int ZANNET_REPLY_CAME = 1;
    // Waits until the peer has acknowledged every byte written on socket,
    // judging the peer as SendAll does (ms bounds its silence). Ends early
    // when the peer speaks on the control connection: its reply then tells
    // why the data did not go through. 0, -1 on a stop request, or a
    // negative socket code (ZAN_SOCKET_ERR_IO for a connection that ended
    // with bytes unacknowledged, ZAN_SOCKET_ERR_TIMEOUT for a peer judged
    // gone).
    int WaitDelivered(CZanSocketTCP* socket, uint32_t ms);
    // After WaitDelivered on a data connection: waits until the server's
    // program has read what its system acknowledged, which it shows by
    // ending the connection in order, or until it speaks on the control
    // connection (0 either way). Its reading before that shows only where
    // its system sends a wider window, which Linux does not once it got the
    // end of the data: a rate-limited server behind a wide buffer reads a
    // whole file for minutes showing nothing, and one still reading when the
    // wait ends is let go as a hung one is. So the wait lasts the final
    // reply wait (SetFinalReplyWait), counted from the acknowledgement and
    // again from every widening: ZAN_SOCKET_ERR_TIMEOUT after that,
    // ZAN_SOCKET_ERR_IO at once for a reset connection (whatever its system
    // acknowledged, the server dropped the data), -1 on a stop request.
    int WaitRead(CZanSocketTCP* socket);
    // Waits up to ms, in stop slices, for the control connection to hold
    // something to read (a reply, its end or an error); true when it does.
    // For replies that may or may not come.
    bool AwaitReply(uint32_t ms);
    // While held, a stop request no longer ends the job's waits, so a job
    // that ends short can still tell the server, within the short bounds
    // of its own closing exchange (an FTP upload's abort), that the work is
    // not whole. Only the worker holds it.
    void HoldStop(bool hold) { m_bHoldStop = hold; }

    // Sends a command line: the command, then a blank and the argument when
    // one is given (an empty one leaves the blank), then the line end.
    // Convenience over SendRequest for the protocol steps.
    int SendCommand(const char* command, const char* argument = nullptr);

    bool IsStopped() const { return m_bStop || m_bCancel; }
    const char* GetHost() const { return m_pHost; }
    unsigned short GetPort() const { return m_uPort; }
    const char* GetUser() const { return m_pUser; }
    const char* GetPassword() const { return m_pPassword; }
    // Replaces the credentials without the checks of SetUserPasswd.
    void ReplaceUserPasswd(const char* user, const char* password);
    unsigned GetChunkSize() const { return m_uChunkSize; }
    // True when session was opened to this job's server and account.
    bool IsSessionFor(const IZanNetSession* session) const;
    // Moves the control connection and its unread bytes from session into
    // this job, or back from the job into session (which keeps the rest).
    void AdoptSession(IZanNetSession* session);
    void ReleaseSession(IZanNetSession* session);
    // Closes the control connection and forgets its unread bytes.
    void DropConnection();
    // True when bytes past the last whole reply wait unread.
    bool HasUnread() const { return !m_strPending.empty(); }
    // True when a reply (or the end) waits on the control connection,
    // whose handle is control, looked at without blocking.
    bool HasReply(int control) const;

    CZanSocketTCP* m_pSocket = nullptr;  // control connection, owned
    // A kept session the client handed to this job before its run, owned
    // until the job takes its connection; null for a fresh connection. One
    // still here after a failed run was never touched, and the client keeps
    // it for the next job.
    IZanNetSession* m_pSession = nullptr;

private:
    virtual int Start();
    virtual int Stop();
    // True when a wait should end for a stop request.
    bool WaitEnded() const;
    // After a run with result 0: the connection to keep for the next job,
    // or null to close it with the job. The default keeps nothing.
    virtual IZanNetSession* TakeSession() { return nullptr; }
    // Gives the job the account it will log in with, where the protocol has
    // the last word on it (FTP's anonymous login). Called after the client's
    // defaults are copied and before the job is matched against the kept
    // connection, so the match and the connection kept after the run see
    // the same account. The default changes nothing.
    virtual void SettleAccount() {}
    virtual int SendHead() = 0;
    virtual int SendTail() = 0;
    virtual int SendData() = 0;
    // The reply reader behind RecvResponse and RecvFinalResponse: the whole
    // reply within ms of the moment the peer holds what was sent.
    int ReadReply(unsigned& code, CZanString* text, uint32_t ms);

    bool m_bTest;
    std::atomic<bool> m_bStop{true};
    std::atomic<bool> m_bCancel{false};  // the client is shutting down
    bool m_bHoldStop = false;            // worker only: HoldStop
    unsigned m_uChunkSize;
    char* m_pHost = nullptr;
    unsigned short m_uPort = 0;
    char* m_pUser = nullptr;
    char* m_pPassword = nullptr;
    bool m_bUseDefault = true;
    std::atomic<unsigned> m_uState{ZANNET_JOB_IDLE};
    std::string m_strPending;  // received bytes after the last whole reply
    uint32_t m_uFinalReplyMs = ZANNET_REPLY_TIMEOUT_MS;
};

// The client singleton core. The worker sleeps on m_wake between jobs, so a
// job, a test job or a stop request wakes it at once; it holds at most one
// kept session (m_pKept, worker only), closed after two seconds without a
// job for it, when a job for another server or account comes, when it is no
// longer quiet (IZanNetSession::IsQuiet) as the next job comes, or on stop.
// Threads: host threads call the setters,
// Attach/Detach, CreateConn*, DestroyConn and Send; the worker thread runs
// OnThread, every job and every listener call. m_mutex guards the defaults
// and Send; m_pPendingTest is filled by Send under m_mutex and emptied only
// by the worker; m_uState is atomic; m_runLock guards m_pRunning, the job
// the worker runs, so ThreadStop can ask it to stop. The listener list
// locks itself: Attach and Detach take no client lock, because Detach waits
// for a running listener and listeners may call Send and the setters.
class ZAN_EXPORT IZanNetClient : public CZanThread {
public:
    IZanNetClient(const IZanNetClient&) = delete;
    IZanNetClient& operator=(const IZanNetClient&) = delete;

    int SetServer(const char* host, unsigned short port);
    int SetUserPasswd(const char* user, const char* password);
    int Attach(CZanObject* listener, ZanSignalHandler handler);
    int Detach(CZanObject* listener, ZanSignalHandler handler);
    // The job belongs to the caller until Send accepts it.
    int CreateConn(IZanNetClientConn*& conn, unsigned chunkSize);
    int CreateConnTest(IZanNetClientConn*& conn, unsigned chunkSize);
    int DestroyConn(IZanNetClientConn*& conn);
    // 0: the client owns the job. Any other result: the caller still does.
    int Send(IZanNetClientConn* conn);
    unsigned GetState() const { return m_uState; }

protected:
    IZanNetClient(const char* threadName, unsigned maxConns);
    ~IZanNetClient() override;

    // The static trio of every protocol client, over that class's own
    // instance pointer: Initialize gives -7 when it is set, else makes the
    // client with maxConns and starts its worker; Invalidate stops and
    // deletes it (0 in every case). T's constructor takes maxConns and may
    // be private when T befriends IZanNetClient.
    template <class T>
    static int InitializeInstance(T*& instance, unsigned maxConns) {
        CZanGuard guard(InstanceLock<T>());
        if (instance) return ZAN_ERR_STATE;
        instance = new T(maxConns);
        return instance->ThreadStart();
    }
    template <class T>
    static int InvalidateInstance(T*& instance) {
        CZanGuard guard(InstanceLock<T>());
        if (instance) {
            instance->ThreadStop();
            delete instance;
            instance = nullptr;
        }
        return ZAN_OK;
    }

    unsigned OnThread() override;
    // Asks the running job to stop, so ThreadStop does not wait for a job
    // that waits on a live stream or a slow server.
    int OnThreadStop() override;
    // Copies the client defaults (server, port, user, password; each only
    // when set) into a job that uses them, then calls CopyDefaults, all
    // under m_mutex. 0, or the first failing setter's result.
    virtual int SetParam(IZanNetClientConn* conn);
    // A protocol client's own defaults, copied into a job that uses them;
    // called with m_mutex held.
    virtual void CopyDefaults(IZanNetClientConn* /*conn*/) {}

    CZanMutex m_mutex;
    char* m_pHost = nullptr;
    unsigned short m_uPort = 0;
    char* m_pUser = nullptr;
    char* m_pPassword = nullptr;

private:
    virtual IZanNetClientConn* NewConn(unsigned chunkSize, bool isTest) = 0;
    int RunJob(IZanNetClientConn* conn, bool isTest);
    void Notify(int result, bool isTest);

    // One lock per protocol client class, so stopping one client never
    // waits on a listener that starts or stops another.
    template <class T>
    static CZanMutex& InstanceLock() {
        static CZanMutex s_lock;
        return s_lock;
    }

    // Closes the kept session when its idle time has run out (or always);
    // gives how long the worker may sleep before it must look again.
    uint32_t CloseKept(bool always);

    CZanQueue* m_pJobs;
    CZanEvent m_wake;  // set by Send and by a stop request
    IZanNetSession* m_pKept = nullptr;
    unsigned m_uMaxConns;
    IZanSignal* m_pListeners;
    std::atomic<unsigned> m_uState{ZANNET_CLIENT_IDLE};
    std::atomic<IZanNetClientConn*> m_pPendingTest{nullptr};
    CZanMutex m_runLock;
    IZanNetClientConn* m_pRunning = nullptr;
};
