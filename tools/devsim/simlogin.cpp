#include "simlogin.h"

#include <cstring>

using namespace sondel;

namespace devsim {

CSimLogin::~CSimLogin() {
    EndAttempt(false);
    if (m_bAdmitted) m_dev.RemoveSession(m_fd);
}

void CSimLogin::EndAttempt(bool right) {
    if (m_bAttempt && m_bCounted)
        m_dev.EndAttempt(m_strUser, right);
    else if (m_bAttempt)
        m_dev.DropAttempt(m_strUser);
    m_bAttempt = false;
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
        // A device of an older version knows no newer Hello.
        if (!ParseHello(p, n, hello) || hello.version > m_dev.ProtoVersion() || !kx.Ok() ||
            !RandomBytes(ch.nonce.data(), NONCE_SIZE))
            return FAIL;
        ch.pub = kx.Public();
        // Each client is answered in its own version.
        ch.version = hello.version;
        m_nVersion = hello.version;
        if (!kx.Derive(hello.pub, shared) || !DeriveHandshake(hello, ch, shared, m_hs)) return FAIL;
        m_chan.SetKeys(m_hs.hsS2C, m_hs.hsC2S);
        reply = EncodeChallenge(ch);
        m_state = AWAIT_START;
        return REPLY;
    }
    std::vector<uint8_t> plain;
    if (state == ENDED || !m_chan.Open(p, n, plain)) return FAIL;
    if (state == AWAIT_START) {
        LoginStart start;
        if (!ParseLoginStart(plain.data(), plain.size(), start)) return FAIL;
        m_strUser = start.user;
        LoginParams params;
        params.error = m_dev.LoginParamsFor(m_strUser, params);
        if (m_nVersion == PROTO_VERSION_TIMED && m_nHandshakeMs > 0)
            params.handshakeMs = static_cast<uint32_t>(m_nHandshakeMs);
        if (params.error != LOGIN_OK) return Sealed(EncodeLoginParams(params), LAST, reply);
        m_state = AWAIT_SHARE;
        return Sealed(EncodeLoginParams(params), REPLY, reply);
    }
    if (state == AWAIT_SHARE) {
        LoginShare share;
        if (!ParseLoginShare(plain.data(), plain.size(), share)) return FAIL;
        LoginAnswer answer;
        SpakeRecord rec;
        // Locked, or too many counted attempts of the account in flight:
        // refused before it begins, so it counts for nothing. The latter is
        // said as LOGIN_TRY_LATER, never as locked: the client waits and
        // comes back.
        const bool counted = !ClientProvesFirst(m_nVersion);
        answer.error = m_dev.BeginAttempt(m_strUser, rec, counted);
        if (answer.error != LOGIN_OK)
            return Sealed(EncodeLoginAnswer(answer, m_nVersion), LAST, reply);
        // From here a counted attempt is wrong unless the client confirms.
        m_bAttempt = true;
        m_bCounted = counted;
        if (!SpakeRespond(rec, LoginContext(m_hs, m_strUser), share.shareP, answer.shareV,
                          m_keys)) {
            answer.error = LOGIN_OTHER;
            return Sealed(EncodeLoginAnswer(answer, m_nVersion), LAST, reply);
        }
        // A client that proves first gets the device's confirmation only
        // after a right proof: until then it holds nothing to test a guess
        // against.
        if (counted) answer.confirmV = m_keys.confirmV;
        m_state = AWAIT_CONFIRM;
        return Sealed(EncodeLoginAnswer(answer, m_nVersion), REPLY, reply);
    }
    LoginConfirm confirm;
    if (!ParseLoginConfirm(plain.data(), plain.size(), confirm)) return FAIL;
    const bool right = MacEqual(confirm.confirmP, m_keys.confirmP);
    LoginResult result;
    if (m_bCounted) {
        EndAttempt(right);
        result.error = right ? LOGIN_OK : LOGIN_WRONG_PASSWORD;
    } else {
        m_bAttempt = false;
        result.error = m_dev.CheckProof(m_strUser, right);
    }
    if (result.error == LOGIN_OK) {
        result.error = m_dev.AdmitSession(m_strUser);
        // The proof was right: the device proves itself in turn.
        result.confirmV = m_keys.confirmV;
    }
    if (result.error == LOGIN_OK && !m_dev.AddSession(m_fd, m_strUser)) result.error = LOGIN_BUSY;
    m_bAdmitted = result.error == LOGIN_OK;
    if (m_bAdmitted) {
        uint8_t entry[ENTRY_SIZE];
        m_dev.BuildEntry(entry);
        memcpy(result.info.data(), entry + ENTRY_MODEL.off, ENTRY_MODEL.len);
    }
    return Sealed(EncodeLoginResult(result, m_nVersion), DONE, reply);
}

void CSimLogin::SessionKeys(std::array<uint8_t, KEY_SIZE>& c2s,
                            std::array<uint8_t, KEY_SIZE>& s2c) const {
    DeriveSession(m_hs, m_keys.shared, c2s, s2c);
}

}  // namespace devsim
