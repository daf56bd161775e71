// Inside the device SDK: one login session and the timed lock that gives
// its callers their turn.
// Threads: any caller thread, the upgrade senders and the keep-alive thread
// (see CSession).
#pragma once

#include "sondelaccount.h"
#include "sondelgate.h"
#include "sondellogin.h"
#include "sondelnet.h"
#include "sondelproto.h"

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace sondel {

// A lock that can be waited for until a deadline (NowMs; 0 for as long as
// it takes), handed to its callers in the order they came: a caller that
// comes back at once queues behind those already waiting, so a session
// check waits only for the calls before it. A caller whose deadline passes
// leaves the queue.
// Threads: any.
class CTimedMutex {
public:
    bool LockUntil(int64_t deadline) { return m_gate.Enter(deadline); }
    // For std::lock_guard and std::unique_lock.
    void lock() { m_gate.Enter(0); }
    // Only when free and nobody waits.
    bool try_lock() { return m_gate.TryEnter(); }
    void unlock() { m_gate.Leave(); }

private:
    CFairGate m_gate{1};
};

// CTimedMutex taken within a deadline, or not at all; test it before use.
class CTimedLock {
public:
    CTimedLock(CTimedMutex& m, int64_t deadline) : m_m(m), m_bOwns(m.LockUntil(deadline)) {}
    ~CTimedLock() {
        if (m_bOwns) m_m.unlock();
    }
    CTimedLock(const CTimedLock&) = delete;
    CTimedLock& operator=(const CTimedLock&) = delete;
    explicit operator bool() const { return m_bOwns; }

private:
    CTimedMutex& m_m;
    const bool m_bOwns;
};

// The login error code of the last call on this thread that failed (0
// after one that was answered): SondelGetLastError.
int LastError();
void SetLastError(int code);

// One login: its socket and sealed channel, where and as whom it logged in.
// Threads: any caller thread, the upgrade threads and the keep-alive
// thread; m_io serialises each request with its reply and guards m_fd,
// m_chan, m_nNextId, m_nAnsweredId, m_account, m_nError and the writing of
// m_bLost
// (atomic, so the handle tables can look whether a session is lost).
// m_io is taken within the caller's wait, which bounds the call's turn,
// its renewal and its request alike. m_nLastSendMs and m_answerTimes are
// atomic; m_ip, m_nPort, m_strUser and m_devInfo do not change.
class CSession {
public:
    CSession(int fd, const tag_SessionKeys& keys, const tag_Credentials& who,
             const unsigned char* devInfo, std::shared_ptr<CAccount> account)
        : m_fd(fd),
          m_ip(who.ip),
          m_nPort(who.port),
          m_strUser(who.user),
          m_account(std::move(account)) {
        m_chan.SetKeys(keys.c2s, keys.s2c);
        memcpy(m_devInfo.data(), devInfo, m_devInfo.size());
    }
    ~CSession() { Close(); }

    const in_addr& Ip() const { return m_ip; }
    int Port() const { return m_nPort; }
    const std::string& User() const { return m_strUser; }
    // What the device said of itself at the login.
    const std::array<uint8_t, DEVINFO_SIZE>& DevInfo() const { return m_devInfo; }
    // The device refused the account: no call on it sends anything again.
    bool Lost() const { return m_bLost.load(); }

    enum CallResult {
        ANSWERED,
        NOT_SENT,   // no byte of the request went out
        NO_ANSWER,  // it went out, in part or whole, and no reply came
    };
    // Sends one request and waits for its reply, all within waitMs: the
    // turn on the session, a renewal, the answer still owed to an earlier
    // call that timed out, and the exchange. The device answers in order,
    // so a request never goes out behind an unanswered one: it would wait
    // for that answer too, and each call that timed out would lengthen the
    // queue for all that follow. A call that runs out of time before the
    // owed answer came sends nothing, and so does one whose wait left no
    // longer covers the time the device has been taking to answer: its
    // answer would only be owed to the next caller. Anything broken ends
    // the connection. LastError tells why a call failed.
    CallResult Call(Message& req, Message& rep, int waitMs);

    // 1 when a request could go out now, SONDEL_SESSION_UNREACHABLE when
    // the device could not be reached to renew it, or left a request
    // unanswered through the login wait (or the session was busy past that
    // wait), else SONDEL_SESSION_LOST.
    int Check();

    // A keep-alive when nothing was sent for intervalMs, unless a call is
    // under way or an answer is still owed (the device is busy with that
    // request, which keeps the session alive as well). It goes out without
    // waiting for its answer: a device slow to answer must not hold up the
    // keep-alives of the others. The answers are read here as they come, or
    // awaited by the next call.
    void KeepAlive(int intervalMs);

    void Close();

    // Tells the device goodbye without waiting for long; an ended
    // connection is not logged in again only to log out.
    void Logout();

private:
    enum Readiness {
        READY,
        UNREACHABLE,
        LOCKED,  // the device says the account is locked: not lost, and
                 // renewed once the lock ends (the device says locked
                 // before any password is tried)
        LOST,
    };

    // Whether a request may go out now: the connection holds or the
    // session logged in again on a new one. Only the device's refusal of
    // the account loses the session for good; a device that could not be
    // reached leaves it to be renewed by a later call.
    Readiness Ready(int64_t deadline);

    // Looks without waiting: data alone is the late reply of a call that
    // timed out; an ended connection shows as a hang-up.
    bool Holds() const { return m_fd >= 0 && !HungUp(m_fd); }

    // Logs in again within deadline, as the account's one renewal or beside
    // the others once one logged in; fails at once when the renewal this
    // one waited on found the device away.
    Readiness Relogin(int64_t deadline);

    // Renews with the account's ticket; when the device knows none, logs
    // in with the password if `password` allows (the account's one renewal)
    // and the account's allowance has a place, else tells wantsPassword
    // when that was the reason it stopped.
    Readiness Renew(int64_t deadline, bool password, bool& wantsPassword);

    // Seals and sends one request under a new id; on failure, partly tells
    // whether any of it went out.
    bool Send(Message& req, int64_t deadline, bool* partly = nullptr);

    // One reply: FRAME_OK with rep filled, FRAME_TIMEOUT, or FRAME_ERROR
    // with the connection ended.
    FrameResult Receive(Message& rep, int64_t deadline);

    // Reads the answers that have come (of keep-alives, or of calls that
    // timed out) without waiting for more; false when the connection ended.
    bool DrainAnswers();

    enum Owed {
        CLEAR,  // every request sent is answered
        OWED,   // the deadline came first
        ENDED,  // the connection ended, or was given up on a device that
                // will not answer
    };
    // Reads and drops the answers still owed to earlier requests (at most
    // one: a request goes out only when none is owed), within deadline.
    Owed AwaitOwed(int64_t deadline);

    CallResult Exchange(Message& req, Message& rep, int64_t deadline);

    bool Fail();
    void CloseLocked();

    // The time the device took to answer a kind of request (a password
    // change takes it longer than a query): a request's own answer awaited
    // from its sending sets it; an answer found already come only lowers
    // it (it came no later). A time learned long ago (STALE_AFTER_MS, and
    // twice itself) counts as 0 until the next call of its kind is tried,
    // so a device that sped up is seen.
    struct AnswerTime {
        std::atomic<int64_t> ms{0};
        std::atomic<int64_t> at{0};
    };
    AnswerTime& TimeOf(uint16_t op);
    int64_t AnswerMs(uint16_t op);
    void Tried(uint16_t op);
    void Answered(uint16_t op, bool awaited);

    CTimedMutex m_io;
    int m_fd;
    const in_addr m_ip;
    const int m_nPort;
    const std::string m_strUser;
    std::array<uint8_t, DEVINFO_SIZE> m_devInfo{};
    CSecureChannel m_chan;
    uint32_t m_nNextId = 0;
    uint32_t m_nAnsweredId = 0;  // the highest id answered
    std::shared_ptr<CAccount> m_account;
    std::atomic<bool> m_bLost{false};
    int m_nError = 0;  // the login code of the renewal that failed last
    std::atomic<int64_t> m_nLastSendMs{NowMs()};
    std::array<AnswerTime, 16> m_answerTimes;  // by request kind; others share [0]
};

}  // namespace sondel
