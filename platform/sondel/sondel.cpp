#include "sondel.h"

#include "sondelnet.h"
#include "sondelproto.h"
#include "zansocket.h"
#include "zanutil.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <thread>
#include <tuple>

using namespace sondel;

namespace {

constexpr int DEFAULT_WAIT_MS = 5000;
constexpr int CONNECT_WAIT_MS = 3000;
constexpr int LOGIN_WAIT_MS = 5000;
std::atomic<int> s_nLoginWaitMs{LOGIN_WAIT_MS};
constexpr size_t UPGRADE_CHUNK = 64 * 1024;
constexpr size_t MAX_FIRMWARE = 256u << 20;
constexpr size_t MAX_CONFIG_FILE = 1u << 20;
// A login stretches the password at the device's memory cost (16 MiB at
// its usual cost): only this many stretches run at once, so a batch of
// parallel logins does not multiply it. The gate is held around the
// stretch alone, never across a wait on a device, so devices that take a
// connection and answer nothing hold up no other device's login. Every
// stretch ends, so a login that no caller's wait bounds waits its turn
// as long as those before it stretch.
constexpr int MAX_STRETCHES = 4;
// Threads that send every running upgrade its next step.
constexpr size_t UPGRADE_SENDERS = 8;
constexpr int UPGRADE_POLL_MS = 100;
// A quarter of the 120 s a device usually gives an idle session.
constexpr int KEEPALIVE_MS = 30000;
std::atomic<int> s_nKeepAliveMs{KEEPALIVE_MS};
// A keep-alive is a small frame: a device whose socket takes none within
// this time is not reading at all.
constexpr int KEEPALIVE_SEND_MS = 200;
// A device answers a session's requests in order, each in its turn; one
// that has left a request unanswered this long will not answer it, and the
// session logs in again on a fresh connection.
constexpr int OWED_ANSWER_MS = 60000;
constexpr int DRAIN_WAIT_MS = 200;

// A counting gate for the password stretches, first come, first served.
// Threads: any login thread; m_lock guards m_queue, m_nNextTicket and
// m_nFree.
class CStretchGate {
public:
    // Waits for a place until deadline (NowMs; 0 for as long as it takes);
    // false when none came.
    bool Enter(int64_t deadline) {
        std::unique_lock<std::mutex> lk(m_lock);
        const uint64_t ticket = m_nNextTicket++;
        m_queue.push_back(ticket);
        auto turn = [&] { return m_nFree > 0 && m_queue.front() == ticket; };
        while (!turn()) {
            if (deadline == 0) {
                m_cv.wait(lk);
                continue;
            }
            const int64_t left = deadline - NowMs();
            if (left <= 0) {
                m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
                lk.unlock();
                // The one behind may be first now.
                m_cv.notify_all();
                return false;
            }
            m_cv.wait_for(lk, std::chrono::milliseconds(left));
        }
        m_queue.pop_front();
        --m_nFree;
        lk.unlock();
        // The next in line may take another free place.
        m_cv.notify_all();
        return true;
    }
    void Leave() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            ++m_nFree;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<uint64_t> m_queue;  // the tickets waiting, oldest first
    uint64_t m_nNextTicket = 0;
    int m_nFree = MAX_STRETCHES;
};
CStretchGate s_stretchGate;

// A lock that can be waited for until a deadline (NowMs). Built on a
// plain mutex and condition variable: ThreadSanitizer does not follow the
// timed wait of std::timed_mutex. Waiting callers are not served in order,
// but none waits past its own deadline. Threads: any; m_lock guards
// m_bHeld.
class CTimedMutex {
public:
    bool LockUntil(int64_t deadline) {
        std::unique_lock<std::mutex> lk(m_lock);
        while (m_bHeld) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) return false;
            m_free.wait_for(lk, std::chrono::milliseconds(left));
        }
        m_bHeld = true;
        return true;
    }
    // For std::lock_guard and std::unique_lock.
    void lock() {
        std::unique_lock<std::mutex> lk(m_lock);
        m_free.wait(lk, [this] { return !m_bHeld; });
        m_bHeld = true;
    }
    bool try_lock() {
        std::lock_guard<std::mutex> lk(m_lock);
        if (m_bHeld) return false;
        m_bHeld = true;
        return true;
    }
    void unlock() {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_bHeld = false;
        }
        m_free.notify_one();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_free;
    bool m_bHeld = false;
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

// Whether the peer has ended the connection, looked at without waiting.
bool HungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r != 0 && (r < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0);
}

int WaitOf(int ms) {
    return ms > 0 ? ms : DEFAULT_WAIT_MS;
}

// The keys a login leaves for the sealed channel.
struct tag_SessionKeys {
    std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
    ~tag_SessionKeys() {
        OPENSSL_cleanse(c2s.data(), c2s.size());
        OPENSSL_cleanse(s2c.data(), s2c.size());
    }
};

// Where and as whom a session logged in: what logging in again takes.
struct tag_Credentials {
    in_addr ip{};
    int port = 0;
    std::string user, password;
    bool known = false;
    void Wipe() {
        OPENSSL_cleanse(user.data(), user.size());
        OPENSSL_cleanse(password.data(), password.size());
        user.clear();
        password.clear();
        known = false;
    }
};

// A password stretched for one salt and cost. It stands for the password
// (a device would take it as such): kept in memory only, never logged,
// wiped with the password it was made from.
struct tag_Stretch {
    bool done = false;
    std::array<uint8_t, PASSWORD_SALT> salt{};
    ScryptCost cost;
    SpakeSecrets secrets;
    bool Fits(const LoginParams& params) const {
        return done && salt == params.salt && cost.logN == params.cost.logN &&
               cost.r == params.cost.r && cost.p == params.cost.p;
    }
    void Wipe() {
        OPENSSL_cleanse(secrets.w0.data(), secrets.w0.size());
        OPENSSL_cleanse(secrets.w1.data(), secrets.w1.size());
        done = false;
    }
};

// A whole login: the connection, the handshake and the password's
// stretch, each wait on the device within deadline (NowMs; 0 for none
// beyond the SDK's own). Gives the socket, or -1 with a login error code.
// stretch is taken when it fits the device's salt and cost, and holds the
// stretch made otherwise, whatever the outcome.
int LogIn(const tag_Credentials& who, unsigned char* pDevInfo, int& error, tag_SessionKeys& keys,
          int64_t deadline, tag_Stretch& stretch);

// What the sessions of one user on one device know of that user's
// password, shared so that what one learns holds for all: a login or a
// password change made through any of them gives all the new password,
// and a renewal the device refused for a wrong password refuses that
// password for all, so that none tries it again and runs the account into
// its lock-out. The password's stretch is the client's work for the
// account, not for one call: the one a login or a renewal made is kept
// with the password, so a renewal whose caller's wait ran out after its
// stretch leaves it to the next, and the sessions renew from one stretch
// (until the device asks for another salt or cost). One renewal of the
// account runs at a time; the sessions
// that wait on it take its outcome: unreachable fails them at once, a
// renewal that logged in lets them all renew side by side, and one whose
// caller's wait ran out first tells nothing of the device: the next takes
// it over within its own wait.
// Threads: any session's; m_lock guards every member; m_renewed signals
// the end of a renewal.
class CAccount {
public:
    ~CAccount() {
        OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
        m_kept.Wipe();
    }

    // The device took this password (a login, with the stretch it made) or
    // holds it now (a change).
    void Learn(const std::string& password, const tag_Stretch* made = nullptr) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_bKnown || password != m_strPassword) m_kept.Wipe();
        OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
        m_strPassword = password;
        m_bKnown = true;
        m_bRefused = false;
        ++m_nVersion;
        if (made && made->done) m_kept = *made;
    }
    // A change went unanswered: neither password is known to hold.
    void Forget() {
        std::lock_guard<std::mutex> lk(m_lock);
        OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
        m_strPassword.clear();
        m_kept.Wipe();
        m_bKnown = false;
        ++m_nVersion;
    }
    // The password a renewal may try, its version and its kept stretch
    // (not done when there is none); false when there is no password to
    // try (unknown, or refused once already).
    bool Usable(std::string& password, uint64_t& version, tag_Stretch& stretch) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (!m_bKnown || m_bRefused) return false;
        password = m_strPassword;
        version = m_nVersion;
        stretch = m_kept;
        return true;
    }
    // A renewal with that version's password stretched it anew; kept
    // unless the password changed meanwhile.
    void Keep(uint64_t version, const tag_Stretch& made) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (version == m_nVersion && !m_bRefused && made.done) m_kept = made;
    }
    // The device refused that version's password as wrong; a password
    // learned since is kept.
    void Refused(uint64_t version) {
        std::lock_guard<std::mutex> lk(m_lock);
        if (version != m_nVersion) return;
        m_bRefused = true;
        m_kept.Wipe();
    }

    enum Renewal {
        RENEW,        // renew now; one that ran gives its outcome to EndRenewal
        UNREACHABLE,  // the renewal waited on found the device away, or this
                      // caller's deadline passed
    };
    // Whether the caller renews its session now or fails as the account's
    // renewal under way did. ran tells whether the caller runs the
    // account's renewal (and must end it) or renews beside others after
    // one logged in.
    Renewal BeginRenewal(int64_t deadline, bool& ran) {
        std::unique_lock<std::mutex> lk(m_lock);
        for (;;) {
            if (!m_bRenewing) {
                m_bRenewing = true;
                ran = true;
                return RENEW;
            }
            const uint64_t seen = m_nRenewals;
            while (m_nRenewals == seen) {
                const int64_t left = deadline - NowMs();
                if (left <= 0) return UNREACHABLE;
                m_renewed.wait_for(lk, std::chrono::milliseconds(left));
            }
            if (m_eLastRenewal == AWAY) return UNREACHABLE;
            if (m_eLastRenewal == LOGGED_IN) {
                ran = false;
                return RENEW;
            }
            // Refused: the next tries only what the refusal left usable.
            // Cut short: the next runs it.
        }
    }
    // How the account's renewal ended.
    enum Outcome {
        LOGGED_IN,
        AWAY,       // the device could not be reached
        REFUSED,    // the device refused the account
        CUT_SHORT,  // its caller's wait ran out first
    };
    void EndRenewal(Outcome outcome) {
        {
            std::lock_guard<std::mutex> lk(m_lock);
            m_bRenewing = false;
            ++m_nRenewals;
            m_eLastRenewal = outcome;
        }
        m_renewed.notify_all();
    }

private:
    std::mutex m_lock;
    std::string m_strPassword;
    tag_Stretch m_kept;  // made from m_strPassword, when done
    bool m_bKnown = false;
    bool m_bRefused = false;
    uint64_t m_nVersion = 0;
    std::condition_variable m_renewed;
    bool m_bRenewing = false;
    uint64_t m_nRenewals = 0;  // renewals ended
    Outcome m_eLastRenewal = LOGGED_IN;
};

// The accounts of the sessions held, by device address, port and user;
// an account lives as long as a session holds it.
// Threads: any caller; m_lock guards m_accounts.
class CAccountBook {
public:
    static CAccountBook& Get() {
        static CAccountBook book;
        return book;
    }
    // The account of (ip, port, user); created when create is set.
    std::shared_ptr<CAccount> Find(const in_addr& ip, int port, const std::string& user,
                                   bool create) {
        std::lock_guard<std::mutex> lk(m_lock);
        const Key key{ip.s_addr, port, user};
        auto it = m_accounts.find(key);
        if (it != m_accounts.end())
            if (auto a = it->second.lock()) return a;
        if (!create) return nullptr;
        for (auto e = m_accounts.begin(); e != m_accounts.end();)
            e = e->second.expired() ? m_accounts.erase(e) : std::next(e);
        auto a = std::make_shared<CAccount>();
        m_accounts[key] = a;
        return a;
    }

private:
    using Key = std::tuple<uint32_t, int, std::string>;
    std::mutex m_lock;
    std::map<Key, std::weak_ptr<CAccount>> m_accounts;
};

// Login codes by which the device refuses the account itself: a renewal
// refused so loses its session. Anything else (no connection, a reset, no
// answer, a busy device) fails only the call at hand.
bool DeviceRefusedAccount(int error) {
    return error == LOGIN_WRONG_PASSWORD || error == LOGIN_NO_USER || error == LOGIN_LOCKED ||
           error == LOGIN_BLACKLIST;
}

// One login: its socket and sealed channel, where and as whom it logged in.
// Threads: any caller thread, the upgrade threads and the keep-alive
// thread; m_io serialises each request with its reply and guards m_fd,
// m_chan, m_nNextId, m_nAnsweredId, m_account and m_bLost.
// m_io is taken within the caller's wait, which bounds the call's turn,
// its renewal and its request alike. m_nLastSendMs is atomic; m_ip,
// m_nPort and m_strUser do not change.
class CSession {
public:
    CSession(int fd, long handle, const tag_SessionKeys& keys, const tag_Credentials& who,
             std::shared_ptr<CAccount> account)
        : m_fd(fd),
          m_handle(handle),
          m_ip(who.ip),
          m_nPort(who.port),
          m_strUser(who.user),
          m_account(std::move(account)) {
        m_chan.SetKeys(keys.c2s, keys.s2c);
    }
    ~CSession() { Close(); }

    long Handle() const { return m_handle; }
    const in_addr& Ip() const { return m_ip; }
    int Port() const { return m_nPort; }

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
    // owed answer came sends nothing. Anything broken ends the connection.
    CallResult Call(Message& req, Message& rep, int waitMs) {
        const int64_t deadline = DeadlineMs(waitMs);
        CTimedLock lk(m_io, deadline);
        if (!lk) return NOT_SENT;
        // A connection that ends while the owed answer is awaited is
        // renewed once.
        for (int round = 0; round < 2; ++round) {
            if (Ready(deadline) != READY) return NOT_SENT;
            switch (AwaitOwed(deadline)) {
                case CLEAR:
                    // Sent with no time left, it would only be owed in turn.
                    if (NowMs() >= deadline) return NOT_SENT;
                    return Exchange(req, rep, deadline);
                case OWED:
                    return NOT_SENT;
                case ENDED:
                    break;
            }
        }
        return NOT_SENT;
    }

    // 1 when a request could go out now, SONDEL_SESSION_UNREACHABLE when
    // the device could not be reached to renew it, or left a request
    // unanswered through the login wait (or the session was busy past that
    // wait), else SONDEL_SESSION_LOST.
    int Check() {
        const int64_t deadline = DeadlineMs(s_nLoginWaitMs.load());
        CTimedLock lk(m_io, deadline);
        if (!lk) return SONDEL_SESSION_UNREACHABLE;
        // An open connection says nothing of a device that stopped
        // answering: the answer owed does. A slow device's comes within the
        // wait; one given up on ends the connection, renewed below.
        if (!m_bLost && Holds() && AwaitOwed(deadline) == OWED) return SONDEL_SESSION_UNREACHABLE;
        switch (Ready(deadline)) {
            case READY:
                return 1;
            case UNREACHABLE:
                return SONDEL_SESSION_UNREACHABLE;
            case LOST:
                break;
        }
        return SONDEL_SESSION_LOST;
    }

    // A keep-alive when nothing was sent for intervalMs, unless a call is
    // under way or an answer is still owed (the device is busy with that
    // request, which keeps the session alive as well). It goes out without
    // waiting for its answer: a device slow to answer must not hold up the
    // keep-alives of the others. The answers are read here as they come, or
    // awaited by the next call.
    void KeepAlive(int intervalMs) {
        if (NowMs() - m_nLastSendMs.load() < intervalMs) return;
        std::unique_lock<CTimedMutex> lk(m_io, std::try_to_lock);
        if (!lk.owns_lock() || m_bLost || !Holds() || !DrainAnswers()) return;
        if (m_nAnsweredId < m_nNextId) return;
        Message req;
        req.op = OP_KEEPALIVE;
        Send(req, DeadlineMs(KEEPALIVE_SEND_MS));
    }

    void Close() {
        std::lock_guard<CTimedMutex> lk(m_io);
        CloseLocked();
        m_account.reset();
    }

    // Tells the device goodbye without waiting for long; an ended
    // connection is not logged in again only to log out.
    void Logout() {
        std::lock_guard<CTimedMutex> lk(m_io);
        if (!m_bLost && Holds()) {
            Message req, rep;
            req.op = OP_LOGOUT;
            Exchange(req, rep, DeadlineMs(1000));
        }
        CloseLocked();
        m_account.reset();
    }

private:
    enum Readiness { READY, UNREACHABLE, LOST };

    // Whether a request may go out now: the connection holds or the
    // session logged in again on a new one. Only the device's refusal of
    // the account loses the session for good; a device that could not be
    // reached leaves it to be renewed by a later call.
    Readiness Ready(int64_t deadline) {
        if (m_bLost) return LOST;
        if (Holds()) return READY;
        const Readiness r = Relogin(deadline);
        if (r == LOST) {
            m_bLost = true;
            m_account.reset();
        }
        if (r != READY) CloseLocked();
        return r;
    }

    // Looks without waiting: data alone is the late reply of a call that
    // timed out; an ended connection shows as a hang-up.
    bool Holds() const { return m_fd >= 0 && !HungUp(m_fd); }

    // Logs in again within deadline, as the account's one renewal or beside
    // the others once one logged in; fails at once when the renewal this
    // one waited on found the device away.
    Readiness Relogin(int64_t deadline) {
        if (!m_account) return LOST;
        bool ran = false;
        if (m_account->BeginRenewal(deadline, ran) == CAccount::UNREACHABLE) return UNREACHABLE;
        const Readiness r = Renew(deadline);
        if (ran) {
            // A device that did not answer within a wait that has run out may
            // only have been slower than this caller could wait.
            CAccount::Outcome outcome = CAccount::LOGGED_IN;
            if (r == LOST)
                outcome = CAccount::REFUSED;
            else if (r == UNREACHABLE)
                outcome = NowMs() >= deadline ? CAccount::CUT_SHORT : CAccount::AWAY;
            m_account->EndRenewal(outcome);
        }
        return r;
    }

    Readiness Renew(int64_t deadline) {
        tag_Credentials who;
        who.ip = m_ip;
        who.port = m_nPort;
        who.user = m_strUser;
        uint64_t version = 0;
        tag_Stretch stretch;
        // No attempt with a password the device refused for another
        // session of this account, nor with one a change replaced.
        if (!m_account->Usable(who.password, version, stretch)) return LOST;
        who.known = true;
        int error = 0;
        tag_SessionKeys keys;
        const int fd = LogIn(who, nullptr, error, keys, deadline, stretch);
        who.Wipe();
        if (error == LOGIN_WRONG_PASSWORD)
            m_account->Refused(version);
        else
            // Also when this caller's wait ran out after the stretch: the
            // next renewal goes on from it.
            m_account->Keep(version, stretch);
        stretch.Wipe();
        if (fd < 0) return DeviceRefusedAccount(error) ? LOST : UNREACHABLE;
        CloseLocked();
        m_fd = fd;
        m_chan.SetKeys(keys.c2s, keys.s2c);
        m_nAnsweredId = m_nNextId;
        return READY;
    }

    // Seals and sends one request under a new id; on failure, partly tells
    // whether any of it went out.
    bool Send(Message& req, int64_t deadline, bool* partly = nullptr) {
        req.id = ++m_nNextId;
        std::vector<uint8_t> plain = EncodeMessage(req), frame;
        bool sealed = m_chan.Seal(plain.data(), plain.size(), frame);
        OPENSSL_cleanse(plain.data(), plain.size());
        size_t sent = 0;
        if (!sealed || !SendFrame(m_fd, frame, deadline, &sent)) {
            if (partly) *partly = sent > 0;
            return Fail();
        }
        m_nLastSendMs = NowMs();
        return true;
    }

    // One reply: FRAME_OK with rep filled, FRAME_TIMEOUT, or FRAME_ERROR
    // with the connection ended.
    FrameResult Receive(Message& rep, int64_t deadline) {
        std::vector<uint8_t> frame, plain;
        FrameResult r = RecvFrame(m_fd, frame, deadline);
        if (r == FRAME_TIMEOUT) return r;
        if (r != FRAME_OK || !m_chan.Open(frame.data(), frame.size(), plain) ||
            !ParseMessage(plain.data(), plain.size(), rep) || rep.id > m_nNextId) {
            Fail();
            return FRAME_ERROR;
        }
        m_nAnsweredId = std::max(m_nAnsweredId, rep.id);
        return FRAME_OK;
    }

    // Reads the answers that have come (of keep-alives, or of calls that
    // timed out) without waiting for more; false when the connection ended.
    bool DrainAnswers() {
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return true;
            Message rep;
            // A frame begun is whole at once from any working device; one
            // that stalls midway cannot be read in step any more.
            if (Receive(rep, DeadlineMs(DRAIN_WAIT_MS)) != FRAME_OK) return Fail();
        }
    }

    enum Owed {
        CLEAR,  // every request sent is answered
        OWED,   // the deadline came first
        ENDED,  // the connection ended, or was given up on a device that
                // will not answer
    };
    // Reads and drops the answers still owed to earlier requests (at most
    // one: a request goes out only when none is owed), within deadline.
    Owed AwaitOwed(int64_t deadline) {
        while (m_nAnsweredId < m_nNextId) {
            // With one request owed, the last one sent is the one owed.
            const int64_t giveUp = m_nLastSendMs.load() + OWED_ANSWER_MS;
            if (NowMs() >= giveUp) {
                Fail();
                return ENDED;
            }
            Message late;
            const FrameResult r = Receive(late, std::min(deadline, giveUp));
            if (r == FRAME_ERROR) return ENDED;
            if (r == FRAME_TIMEOUT && NowMs() >= deadline) return OWED;
        }
        return CLEAR;
    }

    CallResult Exchange(Message& req, Message& rep, int64_t deadline) {
        bool partly = false;
        if (!Send(req, deadline, &partly)) return partly ? NO_ANSWER : NOT_SENT;
        for (;;) {
            FrameResult r = Receive(rep, deadline);
            if (r != FRAME_OK) return NO_ANSWER;
            if (rep.id == req.id) {
                if (rep.op == req.op) return ANSWERED;
                Fail();
                return NO_ANSWER;
            }
        }
    }

    bool Fail() {
        CloseLocked();
        return false;
    }
    void CloseLocked() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    CTimedMutex m_io;
    int m_fd;
    long m_handle;
    const in_addr m_ip;
    const int m_nPort;
    const std::string m_strUser;
    CSecureChannel m_chan;
    uint32_t m_nNextId = 0;
    uint32_t m_nAnsweredId = 0;  // the highest id answered
    std::shared_ptr<CAccount> m_account;
    bool m_bLost = false;
    std::atomic<int64_t> m_nLastSendMs{NowMs()};
};

class CUpgrade;

// Process-wide handle tables.
// Threads: any caller; m_lock guards m_sessions, m_upgrades, m_nNextHandle
// and m_strCustomer. Objects are shared so a call in flight keeps its
// session alive while another thread logs it out.
class CSondelCore {
public:
    static CSondelCore& Get() {
        static CSondelCore core;
        return core;
    }
    // OpenSSL frees its tables at exit, in the reverse order of what was
    // registered: set up before this object, it goes only after the
    // destructor has joined the threads that seal keep-alives and upgrade
    // steps. A call that asks for nothing returns before it registers that
    // cleanup; the error texts are a harmless thing to ask for.
    CSondelCore() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }
    ~CSondelCore();

    long AddSession(int fd, const tag_SessionKeys& keys, const tag_Credentials& who,
                    std::shared_ptr<CAccount> account) {
        {
            std::lock_guard<std::mutex> lk(m_keepLock);
            if (!m_keeper.joinable() && !m_bKeepQuit)
                m_keeper = std::thread([this] { KeepLoop(); });
        }
        std::lock_guard<std::mutex> lk(m_lock);
        long h = ++m_nNextHandle;
        m_sessions[h] = std::make_shared<CSession>(fd, h, keys, who, std::move(account));
        return h;
    }
    std::shared_ptr<CSession> Session(long h) { return Find(m_sessions, h, false); }
    std::shared_ptr<CSession> TakeSession(long h) { return Find(m_sessions, h, true); }
    long AddUpgrade(std::shared_ptr<CUpgrade> u);
    std::shared_ptr<CUpgrade> Upgrade(long h) { return Find(m_upgrades, h, false); }
    std::shared_ptr<CUpgrade> TakeUpgrade(long h) { return Find(m_upgrades, h, true); }
    void SetCustomer(const char* s) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_strCustomer = s ? s : "";
    }
    // The firmware file, read once while any upgrade holds it: a batch
    // upgrade of many devices shares one copy. A file changed since (size,
    // time or inode) is read again.
    std::shared_ptr<const std::vector<uint8_t>> Image(const char* path);
    // Queues an upgrade's next step for the senders.
    void Schedule(std::shared_ptr<CUpgrade> u, int64_t due);

private:
    struct ImageKey {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const ImageKey&) const = default;
    };
    struct CachedImage {
        ImageKey key;
        std::weak_ptr<const std::vector<uint8_t>> image;
    };
    struct Step {
        int64_t due;
        uint64_t order;
        std::shared_ptr<CUpgrade> upgrade;
        bool operator>(const Step& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    void SenderLoop();
    // Sends the keep-alives of the held sessions.
    void KeepLoop();

    // The object under handle h, or null; take also removes it from the table.
    template <class T>
    std::shared_ptr<T> Find(std::map<long, std::shared_ptr<T>>& table, long h, bool take) {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = table.find(h);
        if (it == table.end()) return nullptr;
        auto found = it->second;
        if (take) table.erase(it);
        return found;
    }

    std::mutex m_lock;
    std::map<long, std::shared_ptr<CSession>> m_sessions;
    std::map<long, std::shared_ptr<CUpgrade>> m_upgrades;
    long m_nNextHandle = 0;
    std::string m_strCustomer;
    // m_imageLock guards m_images; m_stepLock guards m_steps, m_nOrder,
    // m_bQuit and m_senders (started with the first upgrade).
    std::mutex m_imageLock;
    std::map<std::string, CachedImage> m_images;
    std::mutex m_stepLock;
    std::condition_variable m_stepCv;
    std::priority_queue<Step, std::vector<Step>, std::greater<Step>> m_steps;
    uint64_t m_nOrder = 0;
    bool m_bQuit = false;
    std::vector<std::thread> m_senders;
    // m_keepLock guards m_keeper (started with the first login) and
    // m_bKeepQuit.
    std::mutex m_keepLock;
    std::condition_variable m_keepCv;
    std::thread m_keeper;
    bool m_bKeepQuit = false;
};

// One firmware upgrade: the shared file, the callback and where it stands.
// The senders of CSondelCore take it one step at a time (a chunk, the end,
// a status poll), so the number of threads does not grow with the number
// of upgrades.
// Threads: Start and Stop on any thread; Step on a sender thread, where the
// callback runs. m_stepLock is held through a step, so Stop returns only
// once no step runs; m_stepThread (atomic) lets a callback close its own
// upgrade.
class CUpgrade : public std::enable_shared_from_this<CUpgrade> {
public:
    CUpgrade(std::shared_ptr<CSession> s, std::shared_ptr<const std::vector<uint8_t>> image,
             SONDEL_UPGRADE_CALLBACK cb, void* user)
        : m_session(std::move(s)), m_image(std::move(image)), m_cb(cb), m_pUser(user) {}
    ~CUpgrade() { Stop(); }

    void SetHandle(long h) { m_handle = h; }

    bool Start() {
        if (m_bStarted.exchange(true)) return false;
        Message req, rep;
        req.op = OP_UPG_BEGIN;
        req.a = static_cast<int32_t>(m_image->size());
        if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
            return false;
        CSondelCore::Get().Schedule(shared_from_this(), NowMs());
        return true;
    }

    void Stop() {
        m_bStop = true;
        // Closing from inside the callback: the step ends by itself.
        if (m_stepThread.load() == std::this_thread::get_id()) return;
        std::lock_guard<std::mutex> lk(m_stepLock);
    }

    // One step; gives when the next is due, or -1 when the upgrade ended.
    int64_t Step() {
        std::lock_guard<std::mutex> lk(m_stepLock);
        if (m_bStop) return -1;
        m_stepThread = std::this_thread::get_id();
        const int64_t next = StepLocked();
        m_stepThread = std::thread::id();
        return m_bStop ? -1 : next;
    }

private:
    void Report(long total, long pos) {
        if (m_bStop) return;
        if (total == m_nLastTotal && pos == m_nLastPos) return;
        m_nLastTotal = total;
        m_nLastPos = pos;
        if (m_cb) m_cb(m_session->Handle(), m_handle, total, pos, m_pUser);
    }
    int64_t End(long pos) {
        Report(0, pos);
        return -1;
    }

    int64_t StepLocked() {
        Message req, rep;
        const std::vector<uint8_t>& image = *m_image;
        if (m_nSent < image.size()) {
            const size_t n = std::min(UPGRADE_CHUNK, image.size() - m_nSent);
            req.op = OP_UPG_DATA;
            req.data.assign(image.begin() + static_cast<std::ptrdiff_t>(m_nSent),
                            image.begin() + static_cast<std::ptrdiff_t>(m_nSent + n));
            if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
                return End(-2);
            m_nSent += n;
            Report(static_cast<long>(image.size()), static_cast<long>(m_nSent));
            return NowMs();
        }
        if (!m_bEnded) {
            req.op = OP_UPG_END;
            if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
                return End(-2);
            m_bEnded = true;
            return NowMs();
        }
        // The device writes the image now; its progress is polled.
        req.op = OP_UPG_STATUS;
        if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED) return End(-2);
        if (rep.a == UPG_DONE) return End(-1);
        if (rep.a == UPG_FAILED || rep.a < 0) return End(-2);
        Report(-1, std::clamp<long>(rep.b, 0, 100));
        return NowMs() + UPGRADE_POLL_MS;
    }

    std::shared_ptr<CSession> m_session;
    std::shared_ptr<const std::vector<uint8_t>> m_image;
    SONDEL_UPGRADE_CALLBACK m_cb;
    void* m_pUser;
    long m_handle = 0;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<std::thread::id> m_stepThread{};
    std::mutex m_stepLock;
    size_t m_nSent = 0;
    bool m_bEnded = false;
    long m_nLastTotal = 0, m_nLastPos = 0;
};

std::shared_ptr<const std::vector<uint8_t>> CSondelCore::Image(const char* path) {
    if (path == nullptr) return nullptr;
    struct stat st {};
    if (stat(path, &st) != 0) return nullptr;
    const ImageKey key{st.st_dev, st.st_ino, st.st_size,
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::lock_guard<std::mutex> lk(m_imageLock);
    auto it = m_images.find(path);
    if (it != m_images.end() && it->second.key == key) {
        if (auto image = it->second.image.lock()) return image;
    }
    // Entries of files no upgrade holds any more go with the next read.
    for (auto e = m_images.begin(); e != m_images.end();)
        e = e->second.image.expired() ? m_images.erase(e) : std::next(e);
    auto image = std::make_shared<std::vector<uint8_t>>();
    if (ZanReadRegularFile(path, *image, MAX_FIRMWARE) != ZAN_OK || image->empty()) return nullptr;
    m_images[path] = CachedImage{key, image};
    return image;
}

void CSondelCore::Schedule(std::shared_ptr<CUpgrade> u, int64_t due) {
    {
        std::lock_guard<std::mutex> lk(m_stepLock);
        if (m_bQuit) return;
        if (m_senders.empty())
            for (size_t i = 0; i < UPGRADE_SENDERS; ++i)
                m_senders.emplace_back([this] { SenderLoop(); });
        m_steps.push(Step{due, m_nOrder++, std::move(u)});
    }
    m_stepCv.notify_one();
}

void CSondelCore::SenderLoop() {
    std::unique_lock<std::mutex> lk(m_stepLock);
    while (!m_bQuit) {
        if (m_steps.empty()) {
            m_stepCv.wait(lk);
            continue;
        }
        const int64_t wait = m_steps.top().due - NowMs();
        if (wait > 0) {
            m_stepCv.wait_for(lk, std::chrono::milliseconds(wait));
            continue;
        }
        std::shared_ptr<CUpgrade> u = m_steps.top().upgrade;
        m_steps.pop();
        lk.unlock();
        const int64_t next = u->Step();
        lk.lock();
        if (next >= 0 && !m_bQuit) {
            m_steps.push(Step{next, m_nOrder++, std::move(u)});
            m_stepCv.notify_one();
        }
    }
}

long CSondelCore::AddUpgrade(std::shared_ptr<CUpgrade> u) {
    std::lock_guard<std::mutex> lk(m_lock);
    long h = ++m_nNextHandle;
    u->SetHandle(h);
    m_upgrades[h] = std::move(u);
    return h;
}

void CSondelCore::KeepLoop() {
    std::unique_lock<std::mutex> lk(m_keepLock);
    while (!m_bKeepQuit) {
        const int interval = s_nKeepAliveMs.load();
        // A session idle for the interval is served within a quarter more.
        m_keepCv.wait_for(lk, std::chrono::milliseconds(std::clamp(interval / 4, 10, 1000)));
        if (m_bKeepQuit) break;
        lk.unlock();
        std::vector<std::shared_ptr<CSession>> held;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (auto& [h, s] : m_sessions) held.push_back(s);
        }
        for (auto& s : held) s->KeepAlive(interval);
        held.clear();
        lk.lock();
    }
}

CSondelCore::~CSondelCore() {
    {
        std::lock_guard<std::mutex> lk(m_keepLock);
        m_bKeepQuit = true;
    }
    m_keepCv.notify_all();
    if (m_keeper.joinable()) m_keeper.join();
    std::map<long, std::shared_ptr<CUpgrade>> ups;
    std::map<long, std::shared_ptr<CSession>> sessions;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        ups.swap(m_upgrades);
        sessions.swap(m_sessions);
    }
    for (auto& [h, u] : ups) u->Stop();
    for (auto& [h, s] : sessions) s->Close();
    std::vector<std::thread> senders;
    {
        std::lock_guard<std::mutex> lk(m_stepLock);
        m_bQuit = true;
        senders.swap(m_senders);
    }
    m_stepCv.notify_all();
    for (std::thread& t : senders) t.join();
}

// A regular file of 1 to limit bytes; a FIFO, a device or a folder is
// refused without blocking.
bool ReadFile(const char* path, size_t limit, std::vector<uint8_t>& out) {
    return ZanReadRegularFile(path, out, limit) == ZAN_OK && !out.empty();
}

// The earlier of a wait of ms from now and deadline (0: none).
int64_t Within(int ms, int64_t deadline) {
    const int64_t own = DeadlineMs(ms);
    return deadline != 0 ? std::min(own, deadline) : own;
}

// Connects within the connect wait and deadline; gives the socket or -1
// with a login error code.
int ConnectTo(const in_addr& ip, int port, int& error, int64_t deadline) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = LOGIN_OTHER;
        return -1;
    }
    SetNonBlocking(fd);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = ip;
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        error = LOGIN_CONNECT;
        return -1;
    }
    const int64_t end = Within(CONNECT_WAIT_MS, deadline);
    pollfd p{fd, POLLOUT, 0};
    int r;
    do r = poll(&p, 1, static_cast<int>(std::max<int64_t>(0, end - NowMs())));
    while (r < 0 && errno == EINTR);
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (r <= 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
        ::close(fd);
        error = LOGIN_CONNECT;
        return -1;
    }
    return fd;
}

// Runs the login on a connected socket: the key exchange, then SPAKE2+ in
// the sealed channel. The device proves the password first; a device that
// cannot is taken for a wrong password, and nothing that would let it test
// a guess offline is sent. Each wait on the device ends at the login wait
// or at deadline (0: none), the earlier; the stretch waits its turn in the
// gate until deadline. retry tells that the device ended the connection
// after this attempt's stretch where the attempt cannot have counted
// against the account (before the share went out) or where the password is
// known right (the device's proof checked): a second connection may
// spend no try of a password that may be wrong.
bool Handshake(int fd, const std::string& user, const std::string& password,
               unsigned char* pDevInfo, int& error, tag_SessionKeys& keys, int64_t callerDeadline,
               tag_Stretch& stretch, bool& retry) {
    const int waitMs = s_nLoginWaitMs.load();
    int64_t deadline = Within(waitMs, callerDeadline);
    retry = false;
    bool stretching = false;  // this attempt stretched the password
    bool ended = false;       // the connection broke: ended, or a send failed
    bool shareSent = false;   // the device may count this attempt
    bool proven = false;      // the device proved it holds this password
    // A device that ends the connection after this attempt's stretch may
    // have given up on a client that took its handshake time stretching:
    // the caller connects once more with the stretch made, unless that
    // would be a second try of a password the device may have counted wrong.
    auto fail = [&](int code) {
        error = code;
        retry = stretching && ended && (!shareSent || proven);
        return false;
    };
    // A connection the link or the device ended is no answer of the
    // device's: the device could not be reached, unless the login's wait
    // ran out first. A frame the device cannot have meant is something
    // else.
    auto broken = [&](FrameResult fr) {
        ended = fr == FRAME_ERROR && HungUp(fd);
        if (!ended) return LOGIN_OTHER;
        return NowMs() >= deadline ? LOGIN_TIMEOUT : LOGIN_CONNECT;
    };
    CKeyExchange kx;
    Hello hello;
    if (!kx.Ok() || !RandomBytes(hello.nonce.data(), NONCE_SIZE)) return fail(LOGIN_OTHER);
    hello.pub = kx.Public();
    std::vector<uint8_t> frame, plain;
    if (!SendFrame(fd, EncodeHello(hello), deadline)) return fail(LOGIN_CONNECT);
    FrameResult r = RecvFrame(fd, frame, deadline, MAX_LOGIN_FRAME);
    if (r == FRAME_TIMEOUT) return fail(LOGIN_TIMEOUT);
    if (r != FRAME_OK) return fail(broken(r));
    Challenge ch;
    if (!ParseChallenge(frame.data(), frame.size(), ch)) return fail(LOGIN_OTHER);
    std::array<uint8_t, 32> shared{};
    HandshakeKeys hs;
    if (!kx.Derive(ch.pub, shared) || !DeriveHandshake(hello, ch, shared, hs))
        return fail(LOGIN_OTHER);
    OPENSSL_cleanse(shared.data(), shared.size());
    CSecureChannel hsChan;
    hsChan.SetKeys(hs.hsC2S, hs.hsS2C);
    auto send = [&](const std::vector<uint8_t>& msg) {
        std::vector<uint8_t> sealed;
        if (!hsChan.Seal(msg.data(), msg.size(), sealed)) return false;
        ended = !SendFrame(fd, sealed, deadline);
        return !ended;
    };
    // 0 with `plain` holding the next message, else a login error code.
    auto recv = [&]() -> int {
        FrameResult fr = RecvFrame(fd, frame, deadline, MAX_LOGIN_FRAME);
        if (fr == FRAME_TIMEOUT) return LOGIN_TIMEOUT;
        if (fr != FRAME_OK) return broken(fr);
        if (!hsChan.Open(frame.data(), frame.size(), plain)) return LOGIN_OTHER;
        return 0;
    };
    auto known = [](int32_t code) { return code > 0 && code <= LOGIN_OTHER ? code : LOGIN_OTHER; };

    if (!send(EncodeLoginStart(LoginStart{user}))) return fail(LOGIN_CONNECT);
    LoginParams params;
    if (int e = recv()) return fail(e);
    if (!ParseLoginParams(plain.data(), plain.size(), params)) return fail(LOGIN_OTHER);
    if (params.error != LOGIN_OK) return fail(known(params.error));
    // A device may not make this client spend unbounded time or memory.
    if (!params.cost.Acceptable()) return fail(LOGIN_OTHER);
    stretching = !stretch.Fits(params);
    if (stretching) {
        // Only the stretch holds a place in the gate: a wait on a device
        // there would hold up every other device's login.
        if (!s_stretchGate.Enter(callerDeadline)) return fail(LOGIN_TIMEOUT);
        stretch.done =
            PasswordSecrets(password, user, "", params.salt.data(), params.cost, stretch.secrets);
        s_stretchGate.Leave();
        if (!stretch.done) return fail(LOGIN_OTHER);
        stretch.salt = params.salt;
        stretch.cost = params.cost;
        // The device may have given up on this connection meanwhile.
        ended = HungUp(fd);
        if (ended) return fail(LOGIN_CONNECT);
    }
    // A share sent with no time left to hear the answer would only spend
    // one of the account's tries.
    if (callerDeadline != 0 && NowMs() >= callerDeadline) return fail(LOGIN_TIMEOUT);
    // The turn and the stretch are the client's own time, not the device's.
    deadline = Within(waitMs, callerDeadline);
    const SpakeContext ctx = LoginContext(hs, user);
    CSpakeProver prover;
    LoginShare share;
    if (!prover.Start(stretch.secrets, ctx, share.shareP)) return fail(LOGIN_OTHER);
    // A share cut off midway is no share the device can count.
    if (!send(EncodeLoginShare(share))) return fail(LOGIN_CONNECT);
    shareSent = true;
    LoginAnswer answer;
    if (int e = recv()) return fail(e);
    if (!ParseLoginAnswer(plain.data(), plain.size(), answer)) return fail(LOGIN_OTHER);
    if (answer.error != LOGIN_OK) return fail(known(answer.error));
    SpakeResult spake;
    if (!prover.Finish(answer.shareV, spake)) return fail(LOGIN_OTHER);
    // The device shows it holds this password's record before the client
    // shows anything; a mismatch ends the login here.
    if (!MacEqual(spake.confirmV, answer.confirmV)) return fail(LOGIN_WRONG_PASSWORD);
    proven = true;
    if (!send(EncodeLoginConfirm(LoginConfirm{spake.confirmP}))) return fail(LOGIN_CONNECT);
    LoginResult result;
    if (int e = recv()) return fail(e);
    if (!ParseLoginResult(plain.data(), plain.size(), result)) return fail(LOGIN_OTHER);
    if (result.error != LOGIN_OK) return fail(known(result.error));
    DeriveSession(hs, spake.shared, keys.c2s, keys.s2c);
    if (pDevInfo) memcpy(pDevInfo, result.info.data(), DEVINFO_SIZE);
    return true;
}

int LogIn(const tag_Credentials& who, unsigned char* pDevInfo, int& error, tag_SessionKeys& keys,
          int64_t deadline, tag_Stretch& stretch) {
    // A second connection only as Handshake's retry rule allows; it takes
    // the stretch made for the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ConnectTo(who.ip, who.port, error, deadline);
        if (fd < 0) return -1;
        bool retry = false;
        if (Handshake(fd, who.user, who.password, pDevInfo, error, keys, deadline, stretch, retry))
            return fd;
        ::close(fd);
        if (!retry) break;
    }
    return -1;
}

// A text field of an account entry, up to its zero or the field's end.
std::string EntryFieldText(const char* field) {
    return std::string(field, strnlen(field, USERINFO_FIELD));
}

// A call on a login handle with a status-only reply.
bool SimpleCall(long lLogin, Message& req, Message& rep, int waitMs) {
    auto s = CSondelCore::Get().Session(lLogin);
    return s && s->Call(req, rep, WaitOf(waitMs)) == CSession::ANSWERED;
}

}  // namespace

extern "C" {

int SDK_SearchDevices_v1_v3_MultiEth(char* pBuf, int nBufSize, int* pCount, int nProbes,
                                     int nWaitMs) {
    if (pCount) *pCount = 0;
    if (!pBuf || !pCount || nBufSize < 0) return 0;
    const size_t capacity = static_cast<size_t>(nBufSize) / ENTRY_SIZE;
    in_addr dest{};
    if (ZanGetDiscoveryAddr(&dest.s_addr) != ZAN_OK) return 0;
    const std::string destText = IPv4Text(dest);
    const uint16_t port = ZanGetEnvPort("ZAN_SONDEL_DISCOVERY_PORT", DEFAULT_DISCOVERY_PORT);

    CZanSocketUDP sock;
    if (sock.Bind("0.0.0.0", 0) != ZAN_OK || sock.SetBroadcast(true) != ZAN_OK) return 0;
    // Many devices answer at once; a roomy buffer keeps the burst.
    int rcv = 8 << 20;
    if (setsockopt(sock.GetHandle(), SOL_SOCKET, SO_RCVBUFFORCE, &rcv, sizeof rcv) != 0)
        setsockopt(sock.GetHandle(), SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    uint64_t nonce = 0;
    RandomBytes(reinterpret_cast<uint8_t*>(&nonce), sizeof nonce);
    const auto probe = MakeProbe(nonce);

    const int probes = std::max(1, nProbes);
    const int wait = std::max(0, nWaitMs);
    const int64_t start = NowMs();
    const int64_t end = DeadlineMs(wait);
    int sentProbes = 0;
    // A device that answers several probes is kept once.
    std::set<std::tuple<std::string, std::string, uint16_t>> seen;
    size_t count = 0;
    uint8_t buf[2048];
    bool ok = true;
    while (count < capacity) {
        int64_t now = NowMs();
        if (sentProbes < probes &&
            now >= start + static_cast<int64_t>(wait) * sentProbes / probes) {
            if (sock.SendTo(destText.c_str(), port, probe.data(), static_cast<int>(probe.size())) <
                    0 &&
                sentProbes == 0) {
                ok = false;
                break;
            }
            ++sentProbes;
        }
        if (now >= end) break;
        int64_t next = end;
        if (sentProbes < probes)
            next =
                std::min<int64_t>(next, start + static_cast<int64_t>(wait) * sentProbes / probes);
        int n = sock.Recv(buf, sizeof buf, static_cast<uint32_t>(std::max<int64_t>(0, next - now)));
        const uint8_t* entry = nullptr;
        if (n <= 0 || !ParseProbeReply(buf, static_cast<size_t>(n), nonce, entry)) continue;
        uint8_t clean[ENTRY_SIZE];
        memcpy(clean, entry, ENTRY_SIZE);
        TerminateEntryTexts(clean);
        auto key = std::make_tuple(EntryText(clean, ENTRY_IP), EntryText(clean, ENTRY_MAC),
                                   GetLE16(clean + ENTRY_TCP_PORT.off));
        // An answer that names no device takes no place: forged answers would
        // otherwise fill the buffer and end the search before devices answer.
        if (!IsDeviceAnswer(std::get<0>(key), std::get<1>(key))) continue;
        if (!seen.insert(key).second) continue;
        memcpy(pBuf + count * ENTRY_SIZE, clean, ENTRY_SIZE);
        ++count;
    }
    *pCount = static_cast<int>(count);
    return ok ? 1 : 0;
}

void SondelSetLoginWait(int nWaitMs) {
    s_nLoginWaitMs = nWaitMs > 0 ? nWaitMs : LOGIN_WAIT_MS;
}

void SDK_SetCustomer(const char* szCustomer) {
    CSondelCore::Get().SetCustomer(szCustomer);
}

int SondelInit(long, void*) {
    CSondelCore::Get();
    return 1;
}

long SondelLogin(const char* szIp, int nPort, const char* szUser, const char* szPassword,
                 unsigned char* pDevInfo, int* pError, int, void*) {
    int error = 0;
    long h = 0;
    in_addr ip{};
    std::string user = szUser ? szUser : "";
    std::string password = szPassword ? szPassword : "";
    if (!szIp || !ParseIPv4(szIp, ip) || nPort <= 0 || nPort > 65535 || user.size() > MAX_NAME ||
        password.size() > MAX_PASSWORD) {
        error = LOGIN_OTHER;
    } else {
        tag_Credentials who;
        who.ip = ip;
        who.port = nPort;
        who.user = user;
        who.password = password;
        who.known = true;
        tag_SessionKeys keys;
        tag_Stretch stretch;
        const int fd = LogIn(who, pDevInfo, error, keys, 0, stretch);
        if (fd >= 0) {
            // The device took this password: every session of the account
            // renews with it, and with its stretch, from now on.
            auto account = CAccountBook::Get().Find(ip, nPort, user, true);
            account->Learn(password, &stretch);
            h = CSondelCore::Get().AddSession(fd, keys, who, std::move(account));
        }
        stretch.Wipe();
        who.Wipe();
    }
    OPENSSL_cleanse(password.data(), password.size());
    if (pError) *pError = h ? 0 : error;
    return h;
}

void SondelSetKeepAlive(int nIntervalMs) {
    s_nKeepAliveMs = nIntervalMs > 0 ? nIntervalMs : KEEPALIVE_MS;
}

int SondelSessionCheck(long lLogin) {
    auto s = CSondelCore::Get().Session(lLogin);
    return s ? s->Check() : 0;
}

int SondelLogout(long lLogin) {
    auto s = CSondelCore::Get().TakeSession(lLogin);
    if (!s) return 0;
    s->Logout();
    return 1;
}

int SondelGetConfig(long lLogin, unsigned long dwCommand, int, char* pBuf, unsigned long dwBufSize,
                    unsigned long* pReturned, int nWaitMs, int, void*) {
    if (pReturned) *pReturned = 0;
    if (!pBuf || dwCommand > 0x7fffffff) return 0;
    Message req, rep;
    req.op = OP_GET_CONFIG;
    req.a = static_cast<int32_t>(dwCommand);
    if (!SimpleCall(lLogin, req, rep, nWaitMs) || rep.a != ST_OK) return 0;
    // Only a whole block is success: a short answer would leave the rest of
    // the caller's buffer as it was and pass for the device's settings.
    const size_t want = ConfigSize(static_cast<int>(dwCommand));
    if (rep.data.empty() || (want != 0 && rep.data.size() != want) || rep.data.size() > dwBufSize)
        return 0;
    memcpy(pBuf, rep.data.data(), rep.data.size());
    if (pReturned) *pReturned = rep.data.size();
    return 1;
}

int SondelSetConfig(long lLogin, unsigned long dwCommand, int, const char* pBuf,
                    unsigned long dwBufSize, int nWaitMs) {
    if (!pBuf || dwCommand > 0x7fffffff || dwBufSize > MAX_FRAME / 2) return 0;
    Message req, rep;
    req.op = OP_SET_CONFIG;
    req.a = static_cast<int32_t>(dwCommand);
    req.data.assign(pBuf, pBuf + dwBufSize);
    return SimpleCall(lLogin, req, rep, nWaitMs) && rep.a == ST_OK ? 1 : 0;
}

int SondelReboot(long lLogin) {
    Message req, rep;
    req.op = OP_REBOOT;
    return SimpleCall(lLogin, req, rep, 0) && rep.a == ST_OK ? 1 : 0;
}

int SondelRestoreDefault(long lLogin, unsigned long dwMask) {
    Message req, rep;
    req.op = OP_RESTORE;
    req.a = static_cast<int32_t>(dwMask);
    return SimpleCall(lLogin, req, rep, 0) && rep.a == ST_OK ? 1 : 0;
}

int SondelGetUserInfo(long lLogin, char* pBlock, int nWaitMs) {
    if (!pBlock) return 0;
    Message req, rep;
    req.op = OP_GET_USERINFO;
    if (!SimpleCall(lLogin, req, rep, nWaitMs) || rep.a != ST_OK ||
        rep.data.size() != USERINFO_SIZE)
        return 0;
    memcpy(pBlock, rep.data.data(), USERINFO_SIZE);
    return 1;
}

int SondelSetUserInfo(long lLogin, int nCommand, const char* pNewEntry, const char* pOldEntry,
                      int nWaitMs) {
    if (!pNewEntry || !pOldEntry) return 0;
    Message req, rep;
    req.op = OP_SET_USERINFO;
    req.a = nCommand;
    req.data.resize(2 * USERINFO_ENTRY);
    memcpy(req.data.data(), pNewEntry, USERINFO_ENTRY);
    memcpy(req.data.data() + USERINFO_ENTRY, pOldEntry, USERINFO_ENTRY);
    auto s = CSondelCore::Get().Session(lLogin);
    if (!s) return 0;
    const CSession::CallResult result = s->Call(req, rep, WaitOf(nWaitMs));
    OPENSSL_cleanse(req.data.data(), req.data.size());
    // A change that never went out (no turn, no renewal, nothing sent)
    // leaves the device's password as it was: a plain failure.
    if (result == CSession::NOT_SENT) return 0;
    const bool answered = result == CSession::ANSWERED;
    const bool changed = answered && rep.a == ST_OK;
    if (nCommand == 6 && (changed || !answered)) {
        // Every session of the changed account on this device logs in
        // again with the password the device now holds; without an answer
        // that is not known, and neither password is tried.
        std::string user = EntryFieldText(pNewEntry + USERINFO_NAME);
        if (auto account = CAccountBook::Get().Find(s->Ip(), s->Port(), user, false)) {
            std::string fresh = EntryFieldText(pNewEntry + USERINFO_PASSWORD);
            if (changed)
                account->Learn(fresh);
            else
                account->Forget();
            OPENSSL_cleanse(fresh.data(), fresh.size());
        }
    }
    // Without an answer the device may still have made the change.
    if (!answered) return -1;
    return changed ? 1 : 0;
}

int SondelQueryInfo(long lLogin, int nType, char* pBuf, int nBufSize, int* pReturned, int nWaitMs) {
    if (pReturned) *pReturned = 0;
    if (!pBuf || nBufSize <= 0) return 0;
    Message req, rep;
    req.op = OP_QUERY_INFO;
    req.a = nType;
    if (!SimpleCall(lLogin, req, rep, nWaitMs) || rep.a != ST_OK) return 0;
    // Always leave a terminated text.
    size_t n = std::min(rep.data.size(), static_cast<size_t>(nBufSize) - 1);
    memcpy(pBuf, rep.data.data(), n);
    pBuf[n] = 0;
    if (pReturned) *pReturned = static_cast<int>(n);
    return 1;
}

int SondelExportConfig(long lLogin, int, const char* szPath, void*, void*) {
    if (!szPath || !*szPath) return 0;
    Message req, rep;
    req.op = OP_EXPORT;
    if (!SimpleCall(lLogin, req, rep, 0) || rep.a != ST_OK || rep.data.empty()) return 0;
    // Write beside the target and rename, so a failure leaves no half file.
    std::string tmp = std::string(szPath) + ".part";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return 0;
        f.write(reinterpret_cast<const char*>(rep.data.data()),
                static_cast<std::streamsize>(rep.data.size()));
        if (!f.flush()) {
            std::remove(tmp.c_str());
            return 0;
        }
    }
    if (std::rename(tmp.c_str(), szPath) != 0) {
        std::remove(tmp.c_str());
        return 0;
    }
    return 1;
}

int SondelImportConfig(long lLogin, const char* szPath, void*, void*, void*, void*, int) {
    Message req, rep;
    req.op = OP_IMPORT;
    if (!ReadFile(szPath, MAX_CONFIG_FILE, req.data)) return 0;
    return SimpleCall(lLogin, req, rep, 0) && rep.a == ST_OK ? 1 : 0;
}

long SondelUpgradeOpen(long lLogin, const char* szPath, SONDEL_UPGRADE_CALLBACK pCallback,
                       void* pUser, int) {
    auto s = CSondelCore::Get().Session(lLogin);
    if (!s) return 0;
    auto image = CSondelCore::Get().Image(szPath);
    if (!image) return 0;
    return CSondelCore::Get().AddUpgrade(
        std::make_shared<CUpgrade>(std::move(s), std::move(image), pCallback, pUser));
}

int SondelUpgradeStart(long lUpgrade) {
    auto u = CSondelCore::Get().Upgrade(lUpgrade);
    return u && u->Start() ? 1 : 0;
}

int SondelUpgradeClose(long lUpgrade) {
    auto u = CSondelCore::Get().TakeUpgrade(lUpgrade);
    if (!u) return 0;
    u->Stop();
    return 1;
}

}  // extern "C"
