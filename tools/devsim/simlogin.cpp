#include "simlogin.h"

#include <openssl/crypto.h>

#include <cstring>

using namespace sondel;

namespace devsim {

CSimLogin::~CSimLogin() {
    if (m_bAttempt) m_dev.DropAttempt(m_strUser);
    if (m_bAdmitted) m_dev.RemoveSession(m_fd);
}

CSimLogin::Step CSimLogin::Sealed(const std::vector<uint8_t>& msg, Step step,
                                  std::vector<uint8_t>& reply) {
    return m_chan.Seal(msg.data(), msg.size(), reply) ? step : FAIL;
}

CSimLogin::Step CSimLogin::OnFrame(const uint8_t* p, size_t n, std::vector<uint8_t>& reply) {
    const State state = m_state;
    m_state = ENDED;  // unless the step below goes on
    if (state == AWAIT_HELLO) {
        Hello hello;
        CKeyExchange kx;
        Challenge ch;
        std::array<uint8_t, 32> shared{};
        if (!ParseHello(p, n, hello) || !kx.Ok() || !RandomBytes(ch.nonce.data(), NONCE_SIZE))
            return FAIL;
        ch.pub = kx.Public();
        // A client of another version is told the device's, and nothing more.
        if (hello.version != PROTO_VERSION) {
            reply = EncodeChallenge(ch);
            return LAST;
        }
        if (!kx.Derive(hello.pub, shared) || !DeriveHandshake(hello, ch, shared, m_hs)) return FAIL;
        m_chan.SetKeys(m_hs.hsS2C, m_hs.hsC2S);
        reply = EncodeChallenge(ch);
        m_state = AWAIT_START;
        return REPLY;
    }
    std::vector<uint8_t> plain;
    if (state == ENDED || !m_chan.Open(p, n, plain)) return FAIL;
    if (state == AWAIT_START && !m_bResumeTried && !plain.empty() && plain[0] == MSG_RESUME)
        return OnResume(plain, reply);
    if (state == AWAIT_START) {
        LoginStart start;
        if (!ParseLoginStart(plain.data(), plain.size(), start)) return FAIL;
        m_strUser = start.user;
        LoginParams params;
        params.error = m_dev.LoginParamsFor(m_strUser, params);
        if (params.error != LOGIN_OK) return Sealed(EncodeLoginParams(params), LAST, reply);
        m_state = AWAIT_SHARE;
        return Sealed(EncodeLoginParams(params), REPLY, reply);
    }
    if (state == AWAIT_SHARE) {
        LoginShare share;
        if (!ParseLoginShare(plain.data(), plain.size(), share)) return FAIL;
        LoginAnswer answer;
        SpakeRecord rec;
        // What the device can say without the proof it says here, so that
        // the client sends none.
        answer.error = m_dev.BeginAttempt(m_strUser, rec);
        if (answer.error != LOGIN_OK) return Sealed(EncodeLoginAnswer(answer), LAST, reply);
        m_bAttempt = true;
        if (!SpakeRespond(rec, LoginContext(m_hs, m_strUser), share.shareP, answer.shareV,
                          m_keys)) {
            answer.error = LOGIN_OTHER;
            return Sealed(EncodeLoginAnswer(answer), LAST, reply);
        }
        m_state = AWAIT_CONFIRM;
        return Sealed(EncodeLoginAnswer(answer), REPLY, reply);
    }
    LoginConfirm confirm;
    if (!ParseLoginConfirm(plain.data(), plain.size(), confirm)) return FAIL;
    m_bAttempt = false;
    LoginResult result;
    result.error = m_dev.CheckProof(m_strUser, MacEqual(confirm.confirmP, m_keys.confirmP));
    // Other clients' wrong proofs locked the account since this one's
    // share: its proof goes unchecked, and the client is told so.
    if (result.error == LOGIN_LOCKED) return Sealed(EncodeLoginResult(result), LAST, reply);
    if (result.error == LOGIN_OK) {
        result.error = m_dev.AdmitSession(m_fd, m_strUser);
        // A device that cannot take the session it proved (restarting, or
        // filled since the share) goes as a device going down would.
        if (result.error != LOGIN_OK && result.error != LOGIN_REPEAT) return FAIL;
        // The proof was right: the device proves itself in turn.
        result.confirmV = m_keys.confirmV;
    }
    m_bAdmitted = result.error == LOGIN_OK;
    if (m_bAdmitted) {
        DevInfo(result.info);
        // The session's renewals prove the secret of this login, not the
        // password; its ticket and the lock-out policy go under the tag.
        CResumeTable::Secret secret{};
        DeriveResumption(m_hs, m_keys.shared, secret);
        if (!m_dev.IssueTicket(m_strUser, secret, result.ticket)) result.ticket.fill(0);
        OPENSSL_cleanse(secret.data(), secret.size());
        result.policy = m_dev.Policy();
        result.tag = ResultTag(m_hs, m_keys.shared, result);
    }
    return Sealed(EncodeLoginResult(result), DONE, reply);
}

void CSimLogin::DevInfo(std::array<uint8_t, DEVINFO_SIZE>& info) const {
    uint8_t entry[ENTRY_SIZE];
    m_dev.BuildEntry(entry);
    memcpy(info.data(), entry + ENTRY_MODEL.off, ENTRY_MODEL.len);
}

CSimLogin::Step CSimLogin::OnResume(const std::vector<uint8_t>& plain,
                                    std::vector<uint8_t>& reply) {
    Resume msg;
    if (!ParseResume(plain.data(), plain.size(), msg)) return FAIL;
    m_bResumeTried = true;
    m_strUser = msg.user;
    ResumeAnswer answer;
    CResumeTable::Secret secret{};
    answer.error = m_dev.ResumeSecret(m_strUser, msg.ticket, secret);
    // A proof that does not match is a ticket the device does not know:
    // nothing of a password is in it, and nothing is counted.
    if (answer.error == LOGIN_OK &&
        !MacEqual(msg.proof, ResumeProof(secret, m_hs, m_strUser, false)))
        answer.error = RESUME_UNKNOWN;
    if (answer.error == LOGIN_OK) answer.error = m_dev.AdmitSession(m_fd, m_strUser);
    if (answer.error != LOGIN_OK) {
        OPENSSL_cleanse(secret.data(), secret.size());
        if (answer.error != RESUME_UNKNOWN) return Sealed(EncodeResumeAnswer(answer), LAST, reply);
        // The client may log in with the password on this connection.
        m_state = AWAIT_START;
        return Sealed(EncodeResumeAnswer(answer), REPLY, reply);
    }
    m_bAdmitted = true;
    answer.proof = ResumeProof(secret, m_hs, m_strUser, true);
    DevInfo(answer.info);
    // The session's keys come from this exchange and the secret.
    ResumeKey(secret, m_hs, m_keys.shared);
    OPENSSL_cleanse(secret.data(), secret.size());
    return Sealed(EncodeResumeAnswer(answer), DONE, reply);
}

void CSimLogin::SessionKeys(std::array<uint8_t, KEY_SIZE>& c2s,
                            std::array<uint8_t, KEY_SIZE>& s2c) const {
    DeriveSession(m_hs, m_keys.shared, c2s, s2c);
}

}  // namespace devsim
