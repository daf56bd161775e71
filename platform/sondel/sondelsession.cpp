// The session: each call's turn, the answer still owed to an earlier call,
// the exchange of one request, the keep-alive, and the renewal of a session
// whose connection ended (through the account's one renewal at a time).
// Threads: Call and Check run on the caller's thread (an application
// thread, or an upgrade sender) holding the session's turn; KeepAlive runs
// on the keep-alive thread and only when the turn is free.
#include "sondelsession.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace sondel {

namespace {

// A keep-alive is a small frame: a device whose socket takes none within
// this time is not reading at all.
constexpr int KEEPALIVE_SEND_MS = 200;
// A device answers a session's requests in order, each in its turn; one
// that has left a request unanswered this long will not answer it, and the
// session logs in again on a fresh connection.
constexpr int OWED_ANSWER_MS = 60000;
constexpr int DRAIN_WAIT_MS = 200;
// An answer time learned this long ago, and twice its own length, is
// tried again: one call sends, so a device that sped up is seen although
// every call's wait was shorter than what it learned.
constexpr int STALE_AFTER_MS = 1000;
// A renewal that waited on others and found its ticket unknown each time
// begins again at most this often within its caller's wait.
constexpr int MOST_RENEWAL_ROUNDS = 3;

thread_local int t_nLastError = 0;

}  // namespace

int LastError() {
    return t_nLastError;
}

void SetLastError(int code) {
    t_nLastError = code;
}

CSession::CallResult CSession::Call(Message& req, Message& rep, int waitMs) {
    const int64_t deadline = DeadlineMs(waitMs);
    // The latest moment the request may go out: its answer, as late as the
    // device's to this kind of request have been coming, still finds its
    // caller waiting.
    auto sendBy = [&] { return deadline - AnswerMs(req.op); };
    auto refuse = [&] {
        SetLastError(LOGIN_TIMEOUT);
        return NOT_SENT;
    };
    // The turn is waited for only while a request could still go out after
    // it; without that time the turn is taken only when free at once: a
    // connection that ended is renewed (a new connection learns the
    // answer time again), and answers that came are read.
    CTimedLock lk(m_io, std::max(sendBy(), NowMs()));
    if (!lk) return refuse();
    // A connection that ends while the owed answer is awaited is
    // renewed once.
    for (int round = 0; round < 2; ++round) {
        switch (Ready(deadline)) {
            case READY:
                break;
            case LOCKED:
                SetLastError(LOGIN_LOCKED);
                return NOT_SENT;
            case UNREACHABLE:
                SetLastError(NowMs() >= deadline ? LOGIN_TIMEOUT : LOGIN_CONNECT);
                return NOT_SENT;
            case LOST:
                SetLastError(m_nError ? m_nError : LOGIN_OTHER);
                return NOT_SENT;
        }
        switch (AwaitOwed(sendBy())) {
            case CLEAR: {
                // Sent with too little time left, it would only be owed in
                // turn.
                if (NowMs() >= sendBy()) return refuse();
                Tried(req.op);
                const CallResult r = Exchange(req, rep, deadline);
                SetLastError(r == ANSWERED ? 0 : LOGIN_TIMEOUT);
                return r;
            }
            case OWED:
                return refuse();
            case ENDED:
                break;
        }
    }
    SetLastError(LOGIN_CONNECT);
    return NOT_SENT;
}

int CSession::Check() {
    const int64_t deadline = DeadlineMs(LoginWaitMs());
    // Why it cannot be reached, for SondelGetLastError, as a call would say.
    auto unreachable = [](int why) {
        SetLastError(why);
        return SONDEL_SESSION_UNREACHABLE;
    };
    CTimedLock lk(m_io, deadline);
    if (!lk) return unreachable(LOGIN_TIMEOUT);
    // An open connection says nothing of a device that stopped
    // answering: the answer owed does. A slow device's comes within the
    // wait; one given up on ends the connection, renewed below. A request
    // sent less than a login wait ago tells only that the device is busy
    // with it (a call before the check left it owed).
    if (!m_bLost && Holds() && AwaitOwed(deadline) == OWED &&
        NowMs() - m_nLastSendMs.load() >= LoginWaitMs())
        return unreachable(LOGIN_TIMEOUT);
    switch (Ready(deadline)) {
        case READY:
            SetLastError(0);
            return 1;
        case UNREACHABLE:
            return unreachable(NowMs() >= deadline ? LOGIN_TIMEOUT : LOGIN_CONNECT);
        case LOCKED:
            return unreachable(LOGIN_LOCKED);
        case LOST:
            break;
    }
    SetLastError(m_nError ? m_nError : LOGIN_OTHER);
    return SONDEL_SESSION_LOST;
}

CSession::AnswerTime& CSession::TimeOf(uint16_t op) {
    return m_answerTimes[op < m_answerTimes.size() ? op : 0];
}

int64_t CSession::AnswerMs(uint16_t op) {
    const AnswerTime& t = TimeOf(op);
    const int64_t ms = t.ms.load();
    if (ms > 0 && NowMs() - t.at.load() >= std::max<int64_t>(STALE_AFTER_MS, 2 * ms)) return 0;
    return ms;
}

void CSession::Tried(uint16_t op) {
    // A stale time lets one call through, not every caller at once.
    TimeOf(op).at = NowMs();
}

void CSession::Answered(uint16_t op, bool awaited) {
    AnswerTime& t = TimeOf(op);
    const int64_t took = NowMs() - m_nLastSendMs.load();
    if (awaited || took < t.ms.load()) t.ms = took;
    t.at = NowMs();
}

void CSession::KeepAlive(int intervalMs) {
    if (NowMs() - m_nLastSendMs.load() < intervalMs) return;
    std::unique_lock<CTimedMutex> lk(m_io, std::try_to_lock);
    if (!lk.owns_lock() || m_bLost || !Holds() || !DrainAnswers()) return;
    if (m_nAnsweredId < m_nNextId) return;
    Message req;
    req.op = OP_KEEPALIVE;
    Send(req, DeadlineMs(KEEPALIVE_SEND_MS));
}

void CSession::Close() {
    std::lock_guard<CTimedMutex> lk(m_io);
    CloseLocked();
    m_account.reset();
}

void CSession::Logout() {
    std::lock_guard<CTimedMutex> lk(m_io);
    if (!m_bLost && Holds()) {
        Message req, rep;
        req.op = OP_LOGOUT;
        Exchange(req, rep, DeadlineMs(1000));
    }
    CloseLocked();
    m_account.reset();
}

CSession::Readiness CSession::Ready(int64_t deadline) {
    if (m_bLost) return LOST;
    if (Holds()) return READY;
    const Readiness r = Relogin(deadline);
    // A new connection: the answer time is learned again.
    if (r == READY)
        for (AnswerTime& t : m_answerTimes) t.ms = 0;
    if (r == LOST) {
        m_bLost = true;
        m_account.reset();
    }
    if (r != READY) CloseLocked();
    return r;
}

CSession::Readiness CSession::Relogin(int64_t deadline) {
    if (!m_account) return LOST;
    bool ran = false, joined = false, wantsPassword = false;
    Readiness r = UNREACHABLE;
    // Once more without joining when a renewal that may not prove the
    // password found its ticket unknown.
    for (int round = 0; round < MOST_RENEWAL_ROUNDS; ++round) {
        const bool mayJoin = round == 0;
        switch (m_account->BeginRenewal(deadline, mayJoin, ran, joined)) {
            case CAccount::RENEW:
                break;
            case CAccount::UNREACHABLE:
                m_nError = LOGIN_CONNECT;
                return UNREACHABLE;
            case CAccount::LOCKED:
                m_nError = LOGIN_LOCKED;
                return LOCKED;
        }
        wantsPassword = false;
        r = Renew(deadline, ran, wantsPassword);
        if (!wantsPassword || ran) break;
    }
    if (ran) {
        // A device that did not answer within a wait that has run out may
        // only have been slower than this caller could wait.
        CAccount::Outcome outcome = CAccount::LOGGED_IN;
        if (r == LOST)
            outcome = CAccount::REFUSED;
        else if (r == LOCKED)
            outcome = CAccount::LOCKED_OUT;
        else if (r == UNREACHABLE)
            outcome = NowMs() >= deadline ? CAccount::CUT_SHORT : CAccount::AWAY;
        m_account->EndRenewal(outcome);
    } else if (r == READY) {
        m_account->Renewed();
    }
    return r;
}

CSession::Readiness CSession::Renew(int64_t deadline, bool password, bool& wantsPassword) {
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
    const tag_Resumption resume = m_account->Resumption();
    tag_LoginWay way;
    way.resume = &resume;
    // Only the account's one renewal falls back to the password, and only
    // while the allowance has a place: without one the device is
    // unreachable for now, and the ticket is tried again by later calls.
    way.password = password && m_account->ProofAllowed();
    way.allowance = m_account.get();
    int error = 0;
    tag_SessionKeys keys;
    const int fd = LogIn(who, nullptr, error, keys, deadline, stretch, way);
    who.Wipe();
    if (way.wantsPassword || way.noAllowance) {
        stretch.Wipe();
        wantsPassword = way.wantsPassword;
        m_nError = LOGIN_CONNECT;
        return UNREACHABLE;
    }
    if (way.issued.known) m_account->Issued(version, way.issued);
    m_nError = error;
    if (error == LOGIN_WRONG_PASSWORD)
        m_account->Refused(version);
    else
        // Also when this caller's wait ran out after the stretch: the
        // next renewal goes on from it.
        m_account->Keep(version, stretch);
    stretch.Wipe();
    // Locked while its password is known right: the lock is the device's
    // for now (someone else's wrong tries), not a refusal of the session.
    if (fd < 0 && error == LOGIN_LOCKED) return LOCKED;
    if (fd < 0) return DeviceRefusedAccount(error) ? LOST : UNREACHABLE;
    CloseLocked();
    m_fd = fd;
    m_chan.SetKeys(keys.c2s, keys.s2c);
    m_nAnsweredId = m_nNextId;
    return READY;
}

bool CSession::Send(Message& req, int64_t deadline, bool* partly) {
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

FrameResult CSession::Receive(Message& rep, int64_t deadline) {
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

bool CSession::DrainAnswers() {
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return true;
        Message rep;
        // A frame begun is whole at once from any working device; one
        // that stalls midway cannot be read in step any more.
        if (Receive(rep, DeadlineMs(DRAIN_WAIT_MS)) != FRAME_OK) return Fail();
        if (rep.id == m_nNextId) Answered(rep.op, false);
    }
}

CSession::Owed CSession::AwaitOwed(int64_t deadline) {
    while (m_nAnsweredId < m_nNextId) {
        // With one request owed, the last one sent is the one owed.
        const int64_t giveUp = m_nLastSendMs.load() + OWED_ANSWER_MS;
        if (NowMs() >= giveUp) {
            Fail();
            return ENDED;
        }
        Message late;
        pollfd p{m_fd, POLLIN, 0};
        const bool come = poll(&p, 1, 0) > 0;
        if (!come && NowMs() >= deadline) return OWED;
        // An answer begun is read whole, as DrainAnswers reads it, even by
        // a call whose time to send has passed.
        const int64_t until = come ? std::max(std::min(deadline, giveUp), DeadlineMs(DRAIN_WAIT_MS))
                                   : std::min(deadline, giveUp);
        const FrameResult r = Receive(late, until);
        if (r == FRAME_ERROR) return ENDED;
        if (r == FRAME_OK && late.id == m_nNextId) Answered(late.op, !come);
        if (r == FRAME_TIMEOUT && NowMs() >= deadline) return OWED;
    }
    return CLEAR;
}

CSession::CallResult CSession::Exchange(Message& req, Message& rep, int64_t deadline) {
    bool partly = false;
    if (!Send(req, deadline, &partly)) return partly ? NO_ANSWER : NOT_SENT;
    for (;;) {
        FrameResult r = Receive(rep, deadline);
        if (r != FRAME_OK) return NO_ANSWER;
        if (rep.id == req.id) {
            Answered(rep.op, true);
            if (rep.op == req.op) return ANSWERED;
            Fail();
            return NO_ANSWER;
        }
    }
}

bool CSession::Fail() {
    CloseLocked();
    return false;
}

void CSession::CloseLocked() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace sondel
