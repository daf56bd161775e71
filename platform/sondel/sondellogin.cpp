// The login handshake: the connection to a device, the key exchange, the
// password's stretch (through a gate that lets only a few run at once) and
// SPAKE2+ in the sealed channel, with the rule for a second connection.
// Threads: runs on the thread that logs in: a SondelLogin caller, or a call
// renewing its session (which holds that session's turn); the stretch gate
// is shared by all of them.
#include "sondellogin.h"

#include "sondelgate.h"
#include "sondelnet.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace sondel {

namespace {

constexpr int CONNECT_WAIT_MS = 3000;
// The pause before a login told to try later comes back: an attempt in
// flight ends with one more round trip.
constexpr int TRY_LATER_FIRST_MS = 20;
constexpr int TRY_LATER_LONGEST_MS = 320;
std::atomic<int> s_nLoginWaitMs{LOGIN_WAIT_MS};
// A login stretches the password at the device's memory cost (16 MiB at
// its usual cost): only this many stretches run at once, so a batch of
// parallel logins does not multiply it. The gate is held around the
// stretch alone, never across a wait on a device, so devices that take a
// connection and answer nothing hold up no other device's login. Every
// stretch ends, so a login that no caller's wait bounds waits its turn
// as long as those before it stretch.
constexpr int MAX_STRETCHES = 4;

// The places for the password stretches, first come, first served.
CFairGate s_stretchGate{MAX_STRETCHES};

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
// the sealed channel. In version 4 the client proves first and checks the
// device's confirmation, which comes with the result, before it trusts the
// session: an attempt cut off anywhere before its proof reached the device
// told nothing and costs nothing, and a proof of the right password counts
// no wrong try. An older device (versions 2 and 3) proves first in its
// answer to the share; a device that cannot is taken for a wrong password,
// and nothing that would let it test a guess offline is sent. Each wait on
// the device ends at the login wait or at deadline (0: none), the earlier;
// the stretch waits its turn in the gate until deadline. retry tells that
// the device ended the connection after this attempt's stretch where the
// attempt cannot have counted against the account (before it sent what
// the device counts: the proof, to an older device the share) or where
// the password is known right (an older device's proof checked): a second
// connection may spend no try of a password that may be wrong.
bool Handshake(int fd, const std::string& user, const std::string& password,
               unsigned char* pDevInfo, int& error, tag_SessionKeys& keys, int64_t callerDeadline,
               tag_Stretch& stretch, CAttemptTurn& turn, uint8_t& version, bool& retry,
               bool* unstretched) {
    const int waitMs = s_nLoginWaitMs.load();
    int64_t deadline = Within(waitMs, callerDeadline);
    retry = false;
    bool stretching = false;  // this attempt stretched the password
    bool ended = false;       // the connection broke: ended, or a send failed
    bool counts = false;      // the device may count this attempt
    bool proven = false;      // the device proved it holds this password
    // A device that ends the connection after this attempt's stretch may
    // have given up on a client that took its handshake time stretching:
    // the caller connects once more with the stretch made, unless that
    // would be a second try of a password the device may have counted wrong.
    auto fail = [&](int code) {
        error = code;
        retry = stretching && ended && (!counts || proven);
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
    hello.version = version;
    std::vector<uint8_t> frame, plain;
    if (!SendFrame(fd, EncodeHello(hello), deadline)) return fail(LOGIN_CONNECT);
    FrameResult r = RecvFrame(fd, frame, deadline, MAX_LOGIN_FRAME);
    if (r == FRAME_TIMEOUT) return fail(LOGIN_TIMEOUT);
    if (r != FRAME_OK) {
        // A device of an older version ends the connection on a Hello it
        // does not know: the next connection speaks the oldest version,
        // which every device answers.
        if (HungUp(fd) && version > PROTO_VERSION_OLDEST) {
            version = PROTO_VERSION_OLDEST;
        }
        return fail(broken(r));
    }
    Challenge ch;
    if (!ParseChallenge(frame.data(), frame.size(), ch) || ch.version != hello.version)
        return fail(LOGIN_OTHER);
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
    // The codes a login passes on; LOGIN_TRY_LATER (not begun, not
    // counted) sends it back after a pause.
    auto known = [](int32_t code) {
        return code == LOGIN_TRY_LATER || (code > 0 && code <= LOGIN_OTHER) ? code : LOGIN_OTHER;
    };

    if (!send(EncodeLoginStart(LoginStart{user}))) return fail(LOGIN_CONNECT);
    LoginParams params;
    if (int e = recv()) return fail(e);
    if (!ParseLoginParams(plain.data(), plain.size(), params)) return fail(LOGIN_OTHER);
    if (params.error != LOGIN_OK) return fail(known(params.error));
    // A device may not make this client spend unbounded time or memory.
    if (!params.cost.Acceptable()) return fail(LOGIN_OTHER);
    if (unstretched && !stretch.Fits(params)) {
        *unstretched = true;
        return fail(LOGIN_OTHER);
    }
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
    const bool provesFirst = ClientProvesFirst(version);
    // An older device counts an attempt whose share it answered and never
    // saw confirmed, so a cut of the link ends every such attempt in
    // flight with a counted try: the account's attempts go one at a time.
    // A device that reads the client's proof first needs no such turn.
    if (!provesFirst && !turn.Take(callerDeadline)) return fail(LOGIN_TIMEOUT);
    // No share goes out once the caller stopped waiting.
    if (callerDeadline != 0 && NowMs() >= callerDeadline) return fail(LOGIN_TIMEOUT);
    // The turn and the stretch are the client's own time, not the device's.
    deadline = Within(waitMs, callerDeadline);
    const SpakeContext ctx = LoginContext(hs, user);
    CSpakeProver prover;
    LoginShare share;
    if (!prover.Start(stretch.secrets, ctx, share.shareP)) return fail(LOGIN_OTHER);
    // A share cut off midway is no share the device can count.
    if (!send(EncodeLoginShare(share))) return fail(LOGIN_CONNECT);
    counts = !provesFirst;
    // The login, once its share went out, is finished within the login
    // wait even when the caller's wait runs out first: the renewed session
    // serves the next call (and an older device counts a share never
    // confirmed as a wrong try).
    deadline = DeadlineMs(waitMs);
    LoginAnswer answer;
    if (int e = recv()) return fail(e);
    if (!ParseLoginAnswer(plain.data(), plain.size(), version, answer)) return fail(LOGIN_OTHER);
    if (answer.error != LOGIN_OK) return fail(known(answer.error));
    SpakeResult spake;
    if (!prover.Finish(answer.shareV, spake)) return fail(LOGIN_OTHER);
    if (!provesFirst) {
        // The older device shows it holds this password's record before
        // the client shows anything; a mismatch ends the login here.
        if (!MacEqual(spake.confirmV, answer.confirmV)) return fail(LOGIN_WRONG_PASSWORD);
        proven = true;
    }
    // A connection already ended takes no proof: this attempt counted
    // nothing, and may be made again.
    ended = HungUp(fd);
    if (ended) return fail(LOGIN_CONNECT);
    // From its first byte the proof may reach the device and count.
    counts = true;
    if (!send(EncodeLoginConfirm(LoginConfirm{spake.confirmP}))) return fail(LOGIN_CONNECT);
    LoginResult result;
    if (int e = recv()) return fail(e);
    if (!ParseLoginResult(plain.data(), plain.size(), version, result)) return fail(LOGIN_OTHER);
    if (result.error != LOGIN_OK) return fail(known(result.error));
    // The device took the proof; the session is trusted only once the
    // device has proved it holds this password's record too. One that
    // cannot is taken for a wrong password, as an older device that cannot
    // is: no renewal then gives it another proof to test a guess against.
    if (provesFirst && !MacEqual(spake.confirmV, result.confirmV))
        return fail(LOGIN_WRONG_PASSWORD);
    DeriveSession(hs, spake.shared, keys.c2s, keys.s2c);
    if (pDevInfo) memcpy(pDevInfo, result.info.data(), DEVINFO_SIZE);
    return true;
}

}  // namespace

int LoginWaitMs() {
    return s_nLoginWaitMs.load();
}

void SetLoginWaitMs(int ms) {
    s_nLoginWaitMs = ms > 0 ? ms : LOGIN_WAIT_MS;
}

// Whether the peer has ended the connection, looked at without waiting.
bool HungUp(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    int r;
    do r = poll(&p, 1, 0);
    while (r < 0 && errno == EINTR);
    return r != 0 && (r < 0 || (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0);
}

int64_t Within(int ms, int64_t deadline) {
    const int64_t own = DeadlineMs(ms);
    return deadline != 0 ? std::min(own, deadline) : own;
}

int LogIn(const tag_Credentials& who, unsigned char* pDevInfo, int& error, tag_SessionKeys& keys,
          int64_t deadline, tag_Stretch& stretch, CFairGate* attempts, bool* unstretched) {
    CAttemptTurn turn(attempts);
    uint8_t version = PROTO_VERSION;
    // Told to try later, the login comes back after a pause, as long as
    // the caller's wait (or, without one, a login wait from the first such
    // answer) leaves time; the pause grows, and differs from login to
    // login so that the sessions of one account do not come back in step.
    int64_t tryUntil = deadline;
    int pauseMs = TRY_LATER_FIRST_MS;
    // A second connection only as Handshake's retry rule allows; it takes
    // the stretch made for the first.
    bool retried = false;
    for (;;) {
        const int fd = ConnectTo(who.ip, who.port, error, deadline);
        if (fd < 0) return -1;
        const uint8_t spoke = version;
        bool retry = false;
        if (Handshake(fd, who.user, who.password, pDevInfo, error, keys, deadline, stretch, turn,
                      version, retry, unstretched))
            return fd;
        ::close(fd);
        // Once, and with nothing of the login sent: no try spent.
        if (version != spoke) continue;
        if (error == LOGIN_TRY_LATER) {
            if (tryUntil == 0) tryUntil = DeadlineMs(LoginWaitMs());
            uint8_t r = 0;
            RandomBytes(&r, 1);
            const int pause = pauseMs / 2 + pauseMs * r / 255;
            if (NowMs() + pause >= tryUntil) {
                // No turn came: the device is busy with this account's
                // logins, and refused nothing of it.
                error = LOGIN_BUSY;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            pauseMs = std::min(2 * pauseMs, TRY_LATER_LONGEST_MS);
            continue;
        }
        if (!retry || retried) break;
        retried = true;
    }
    return -1;
}

bool DeviceRefusedAccount(int error) {
    return error == LOGIN_WRONG_PASSWORD || error == LOGIN_NO_USER || error == LOGIN_LOCKED ||
           error == LOGIN_BLACKLIST;
}

}  // namespace sondel
