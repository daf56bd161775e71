// Client core of the upload clients: a singleton per protocol with one
// worker thread and a bounded job queue, and the job base class that owns
// the control connection and reads the protocol's replies.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "zanmutex.h"
#include "zanobject.h"
#include "zanqueue.h"
#include "zansignal.h"
#include "zansocket.h"
#include "zanstring.h"
#include "zanthread.h"

class IZanNetClient;

// One job. Configured on the host's thread, then handed to the client with
// Send; from then on only the client's worker touches it.
class ZAN_EXPORT IZanNetClientConn : public CZanObject {
    friend class IZanNetClient;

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
    bool IsTest() const { return m_bTest; }
    bool IsUseDefault() const { return m_bUseDefault; }
    unsigned GetState() const { return m_uState; }

    // True when text holds a CR or LF; such a text must never reach a
    // command line.
    static bool HasLineBreak(const char* text);

protected:
    virtual bool CheckParam();
    // Sends every byte of data on the control connection (10000 ms). 0 or a
    // negative socket code.
    virtual int SendRequest(const char* data, unsigned length);
    // Reads one whole reply (a single line "ddd text", or the lines from
    // "ddd-" to the closing "ddd "); bytes after it are kept for the next
    // reply. text, when given, gets the reply text after the code.
    // 0 with the code; -1 for a malformed or overlong reply; a negative
    // socket code on a failed or timed-out read (the peer closing counts as
    // a failed read).
    virtual int RecvResponse(unsigned& code, CZanString* text);
    // As above; 0 when the code is one of codes, else -1.
    virtual int RecvResponse(const char** codes, unsigned count, CZanString* text);
    virtual int RecvResponse(const char* code, CZanString* text);

    // Sends a command line (the line end is added). Convenience over
    // SendRequest for the protocol steps.
    int SendCommand(const char* command, const char* argument = nullptr);

    bool IsStopped() const { return m_bStop || m_bCancel; }
    const char* GetHost() const { return m_pHost; }
    unsigned short GetPort() const { return m_uPort; }
    const char* GetUser() const { return m_pUser; }
    const char* GetPassword() const { return m_pPassword; }
    // Replaces the credentials without the checks of SetUserPasswd.
    void ReplaceUserPasswd(const char* user, const char* password);
    unsigned GetChunkSize() const { return m_uChunkSize; }

    CZanSocketTCP* m_pSocket = nullptr;  // control connection, owned

private:
    virtual int Start();
    virtual int Stop();
    virtual int SendHead() = 0;
    virtual int SendTail() = 0;
    virtual int SendData() = 0;

    bool m_bTest;
    std::atomic<bool> m_bStop{true};
    std::atomic<bool> m_bCancel{false};  // the client is shutting down
    unsigned m_uChunkSize;
    char* m_pHost = nullptr;
    unsigned short m_uPort = 0;
    char* m_pUser = nullptr;
    char* m_pPassword = nullptr;
    bool m_bUseDefault = true;
    std::atomic<unsigned> m_uState{0};
    std::string m_strPending;  // received bytes after the last whole reply
};

// The client singleton core. Threads: host threads call the setters,
// Attach/Detach, CreateConn*, DestroyConn and Send; the worker thread runs
// OnThread, every job and every listener call. m_mutex guards the defaults,
// listener changes and Send; m_pPendingTest is filled by Send under m_mutex
// and emptied only by the worker; m_uState is atomic; m_runLock guards
// m_pRunning, the job the worker runs, so ThreadStop can ask it to stop.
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

    unsigned OnThread() override;
    // Asks the running job to stop, so ThreadStop does not wait for a job
    // that waits on a live stream or a slow server.
    int OnThreadStop() override;
    // Copies the client defaults into a job that uses them. Protocol clients
    // may extend it (calling this first) or replace it.
    virtual int SetParam(IZanNetClientConn* conn);

    CZanMutex m_mutex;
    char* m_pHost = nullptr;
    unsigned short m_uPort = 0;
    char* m_pUser = nullptr;
    char* m_pPassword = nullptr;

private:
    virtual IZanNetClientConn* NewConn(unsigned chunkSize, bool isTest) = 0;
    int RunJob(IZanNetClientConn* conn, bool isTest);
    void Notify(int result, bool isTest);

    CZanQueue* m_pJobs;
    unsigned m_uMaxConns;
    IZanSignal* m_pListeners;
    std::atomic<unsigned> m_uState{0};
    std::atomic<IZanNetClientConn*> m_pPendingTest{nullptr};
    CZanMutex m_runLock;
    IZanNetClientConn* m_pRunning = nullptr;
};
