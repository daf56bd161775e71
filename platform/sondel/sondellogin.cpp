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
#include <cstring>

namespace sondel {

namespace {

constexpr int CONNECT_WAIT_MS = 3000;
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
    int soerr = 0;
    socklen_t len = sizeof soerr;
    if (!WaitFd(fd, POLLOUT, Within(CONNECT_WAIT_MS, deadline)) ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0 || soerr != 0) {
        ::close(fd);
        error = LOGIN_CONNECT;
        return -1;
    }
    return fd;
}

// Runs the login on a connected socket: the key exchange, then in the
// sealed channel the ticket's renewal, when the caller gives one, and
// SPAKE2+ with the password when the device knows no such ticket (or none
// was given), the client proving first. A renewal proves the resumption
// secret, never the password: a device that cannot prove it back is not
// the device, and was sent nothing of the password. What the device says
// without the proof (no such account, locked, busy, ...) comes with its
// costs or its answer to the share and ends the login with nothing of the
// password's proof sent. After the proof the client takes only the
// device's confirmation, with the session accepted or, on a device that
// admits one session of a user, "already logged in", a wrong password, or
// "locked" (others' wrong proofs locked the account since this share, and
// the device checked nothing): a device that says anything else, or cannot
// prove it holds this password's record, is taken for a wrong password, so
// that neither this login nor a renewal gives it a second proof to test
// another guess against. A renewal's proof of the password takes a place
// of way.allowance first, and gives it back once the device confirmed it.
// Each wait on the device ends at the login wait or at deadline
// (0: none), the earlier; the stretch waits its turn in the gate until
// deadline. retry tells that the device ended the connection after this
// attempt's stretch and before its proof went out (the device may have
// given up on a client that took long stretching): nothing was counted,
// and a second connection takes the stretch made.
bool Handshake(int fd, const std::string& user, const std::string& password,
               unsigned char* pDevInfo, int& error, tag_SessionKeys& keys, int64_t callerDeadline,
               tag_Stretch& stretch, bool& retry, tag_LoginWay& way, bool tryResume) {
    const int waitMs = s_nLoginWaitMs.load();
    int64_t deadline = Within(waitMs, callerDeadline);
    retry = false;
    bool stretching = false;  // this attempt stretched the password
    bool ended = false;       // the connection broke: ended, or a send failed
    bool proved = false;      // the proof may have reached the device
    auto fail = [&](int code) {
        error = code;
        retry = stretching && ended && !proved;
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
    // A device of another version says so in its first two bytes, whatever
    // the rest of its layout.
    if (frame.size() >= 2 && frame[0] == MSG_CHALLENGE && frame[1] != PROTO_VERSION)
        return fail(LOGIN_VERSION);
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
    // The codes a device may give before the proof, passed on; "already
    // logged in" means something only once the password is proven.
    auto known = [](int32_t code) {
        return code > 0 && code <= LOGIN_OTHER && code != LOGIN_REPEAT ? code : LOGIN_OTHER;
    };

    const tag_Resumption* resume =
        tryResume && way.resume && way.resume->known ? way.resume : nullptr;
    if (resume) {
        Resume msg;
        msg.user = user;
        msg.ticket = resume->ticket;
        msg.proof = ResumeProof(resume->secret, hs, user, false);
        if (!send(EncodeResume(msg))) return fail(LOGIN_CONNECT);
        ResumeAnswer answer;
        if (int e = recv()) return fail(e);
        if (!ParseResumeAnswer(plain.data(), plain.size(), answer)) return fail(LOGIN_OTHER);
        if (answer.error == LOGIN_OK) {
            // Only the device of the confirmed login holds the secret.
            if (!MacEqual(answer.proof, ResumeProof(resume->secret, hs, user, true)))
                return fail(LOGIN_OTHER);
            std::array<uint8_t, SPAKE_KEY> key{};
            ResumeKey(resume->secret, hs, key);
            DeriveSession(hs, key, keys.c2s, keys.s2c);
            OPENSSL_cleanse(key.data(), key.size());
            if (pDevInfo) memcpy(pDevInfo, answer.info.data(), DEVINFO_SIZE);
            way.resumed = true;
            return true;
        }
        // What the device says before any proof, passed on; anything else
        // is a ticket it does not know (or so says whoever answered).
        if (answer.error == LOGIN_LOCKED || answer.error == LOGIN_BUSY ||
            answer.error == LOGIN_REPEAT)
            return fail(answer.error);
    }
    if (!way.password) {
        way.wantsPassword = true;
        return fail(LOGIN_OTHER);
    }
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
    // No share goes out once the caller stopped waiting.
    if (callerDeadline != 0 && NowMs() >= callerDeadline) return fail(LOGIN_TIMEOUT);
    // The stretch is the client's own time, not the device's.
    deadline = Within(waitMs, callerDeadline);
    const SpakeContext ctx = LoginContext(hs, user);
    CSpakeProver prover;
    LoginShare share;
    if (!prover.Start(stretch.secrets, ctx, share.shareP)) return fail(LOGIN_OTHER);
    if (!send(EncodeLoginShare(share))) return fail(LOGIN_CONNECT);
    // The login, once its share went out, is finished within the login
    // wait even when the caller's wait runs out first: the renewed session
    // serves the next call.
    deadline = DeadlineMs(waitMs);
    LoginAnswer answer;
    if (int e = recv()) return fail(e);
    if (!ParseLoginAnswer(plain.data(), plain.size(), answer)) return fail(LOGIN_OTHER);
    if (answer.error != LOGIN_OK) return fail(known(answer.error));
    SpakeResult spake;
    if (!prover.Finish(answer.shareV, spake)) return fail(LOGIN_OTHER);
    // A connection already ended takes no proof: this attempt counted
    // nothing, and may be made again.
    ended = HungUp(fd);
    if (ended) return fail(LOGIN_CONNECT);
    // A renewal proves the password only within the allowance; without a
    // place it ends here, its proof unsent, and the device counts nothing.
    if (way.allowance && !way.allowance->TakeProof()) {
        way.noAllowance = true;
        return fail(LOGIN_CONNECT);
    }
    // From its first byte the proof may reach the device and count.
    proved = true;
    if (!send(EncodeLoginConfirm(LoginConfirm{spake.confirmP}))) return fail(LOGIN_CONNECT);
    LoginResult result;
    // A link that ends or a device that falls silent is no answer; a frame
    // that is none of the device's answers is taken for the refusal.
    if (int e = recv()) return fail(e == LOGIN_OTHER ? LOGIN_WRONG_PASSWORD : e);
    if (!ParseLoginResult(plain.data(), plain.size(), result)) return fail(LOGIN_WRONG_PASSWORD);
    // Locked since the share: the proof was not checked, and says nothing
    // of the password; like a proof left unanswered, it keeps its place.
    if (result.error == LOGIN_LOCKED) return fail(LOGIN_LOCKED);
    if ((result.error != LOGIN_OK && result.error != LOGIN_REPEAT) ||
        !MacEqual(spake.confirmV, result.confirmV))
        return fail(LOGIN_WRONG_PASSWORD);
    if (way.allowance) way.allowance->ProofConfirmed();
    // The device holds this password and has one session of the user.
    if (result.error == LOGIN_REPEAT) return fail(LOGIN_REPEAT);
    DeriveSession(hs, spake.shared, keys.c2s, keys.s2c);
    // The ticket and the policy count only as the device tagged them.
    static const std::array<uint8_t, RESUME_TICKET> none{};
    if (MacEqual(result.tag, ResultTag(hs, spake.shared, result)) && result.ticket != none) {
        way.issued.known = true;
        way.issued.ticket = result.ticket;
        way.issued.policy = result.policy;
        DeriveResumption(hs, spake.shared, way.issued.secret);
    }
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
          int64_t deadline, tag_Stretch& stretch, tag_LoginWay& way) {
    // A second connection only as Handshake's retry rule allows; it takes
    // the stretch made for the first, and goes straight to the password
    // (the device knew no ticket on the first).
    for (int round = 0; round < 2; ++round) {
        const int fd = ConnectTo(who.ip, who.port, error, deadline);
        if (fd < 0) return -1;
        bool retry = false;
        if (Handshake(fd, who.user, who.password, pDevInfo, error, keys, deadline, stretch, retry,
                      way, round == 0))
            return fd;
        ::close(fd);
        if (!retry) break;
    }
    return -1;
}

bool DeviceRefusedAccount(int error) {
    return error == LOGIN_WRONG_PASSWORD || error == LOGIN_NO_USER || error == LOGIN_LOCKED ||
           error == LOGIN_BLACKLIST;
}

}  // namespace sondel
