// The SDK's C surface: each call checks what it was given, finds its
// session or upgrade in the core's tables and carries out one request
// there. The machinery behind it, file by file:
//   sondellogin    the login handshake and the password's stretch
//   sondelaccount  what the sessions of an account share: the password,
//                  its stretch, the one renewal
//   sondelsession  a session: each call's turn, the owed answer, the
//                  device's answer time, the renewal
//   sondelgate     the first-come gate behind the session's turn and the
//                  stretch places
//   sondelcore     the handle tables, the keep-alive and upgrade loops
//   sondelnet      framed socket reads and writes, the clock
//   sondelproto    the wire format shared with the device simulator
//   sondelspake    the password-authenticated key exchange
//   lanproto       the LAN configuration packets
// Threads: every call runs on its caller's thread, any thread.
#include "sondel.h"

#include "sondelaccount.h"
#include "sondelcore.h"
#include "sondellogin.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "sondelsession.h"
#include "zansocket.h"
#include "zanutil.h"

#include <netinet/in.h>
#include <openssl/crypto.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <tuple>

using namespace sondel;

namespace {

constexpr size_t MAX_CONFIG_FILE = 1u << 20;

int WaitOf(int ms) {
    return ms > 0 ? ms : DEFAULT_WAIT_MS;
}

// A regular file of 1 to limit bytes; a FIFO, a device or a folder is
// refused without blocking.
bool ReadFile(const char* path, size_t limit, std::vector<uint8_t>& out) {
    return ZanReadRegularFile(path, out, limit) == ZAN_OK && !out.empty();
}

// A text field of an account entry, up to its zero or the field's end.
std::string EntryFieldText(const char* field) {
    return std::string(field, strnlen(field, USERINFO_FIELD));
}

// A call on a login handle with a status-only reply.
bool SimpleCall(long lLogin, Message& req, Message& rep, int waitMs) {
    auto s = CSondelCore::Get().Session(lLogin);
    if (!s) {
        SetLastError(LOGIN_OTHER);
        return false;
    }
    return s->Call(req, rep, WaitOf(waitMs)) == CSession::ANSWERED;
}

// A login of this process under way, known to the core while it lasts.
class CLoginUnderWay {
public:
    explicit CLoginUnderWay(const tag_Credentials& who) : m_who(who) {
        CSondelCore::Get().LoginBegins(m_who.ip, m_who.port, m_who.user);
    }
    ~CLoginUnderWay() { End(); }
    CLoginUnderWay(const CLoginUnderWay&) = delete;
    CLoginUnderWay& operator=(const CLoginUnderWay&) = delete;
    void End() {
        if (m_bOn) CSondelCore::Get().LoginEnds(m_who.ip, m_who.port, m_who.user);
        m_bOn = false;
    }

private:
    const tag_Credentials& m_who;
    bool m_bOn = true;
};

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
    SetLoginWaitMs(nWaitMs);
}

void SDK_SetCustomer(const char* szCustomer) {
    CSondelCore::Get().SetCustomer(szCustomer);
}

struct SONDEL_STOP {
    CCallStop stop;
};

SONDEL_STOP* SondelStopCreate(void) {
    return new (std::nothrow) SONDEL_STOP;
}

void SondelStopUse(SONDEL_STOP* pStop) {
    UseStop(pStop ? &pStop->stop : nullptr);
}

void SondelStop(SONDEL_STOP* pStop) {
    if (pStop) pStop->stop.Stop();
}

void SondelStopFree(SONDEL_STOP* pStop) {
    delete pStop;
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
        unsigned char info[DEVINFO_SIZE] = {0};
        CSondelCore& core = CSondelCore::Get();
        auto account = CAccountBook::Get().Find(ip, nPort, user, true);
        // On a device known to admit one session of this user, the session
        // held is shared without asking: a login of its own would take the
        // device's one place while the held session is away (the device
        // restarted), and that session could not renew until it ended.
        if (account->Matches(password)) h = core.ShareSession(ip, nPort, user, info, false);
        for (int round = 0; h == 0; ++round) {
            const uint64_t logouts = core.LogoutsDone();
            CLoginUnderWay underWay(who);
            // Its one proof, answered or not, is the application's login's:
            // no allowance holds it.
            tag_LoginWay way;
            const int fd = LogIn(who, info, error, keys, 0, stretch, way);
            if (fd >= 0) {
                // The device took this password: every session of the
                // account renews with the ticket it issued, and falls back
                // to the password and its stretch.
                account->Learn(password, &stretch, &way.issued);
                way.issued.Wipe();
                h = core.AddSession(fd, keys, who, info, account);
                break;
            }
            // A device that admits one session per user refuses a second
            // one once both sides proved the password: the session this
            // process holds is shared, as long as it logged in with this
            // very password. It may be one whose login is still under way
            // here (its result on its way over a slow link): that login is
            // waited for within this one's wait.
            if (error != LOGIN_REPEAT) break;
            underWay.End();
            const int64_t until = DeadlineMs(LoginWaitMs());
            core.AwaitLogins(ip, nPort, user, until);
            if (account->Matches(password)) h = core.ShareSession(ip, nPort, user, info, true);
            // The session the device held may be one this process was
            // logging out meanwhile: once that logout is done the device
            // admits this login (the password is proven, so trying again
            // spends no try).
            if (h != 0 || round > 0 || !core.AwaitLogouts(ip, nPort, user, logouts, until)) break;
        }
        if (h == 0 && error == LOGIN_WRONG_PASSWORD) account->Refused(password);
        if (h != 0 && pDevInfo) memcpy(pDevInfo, info, DEVINFO_SIZE);
        stretch.Wipe();
        who.Wipe();
    }
    OPENSSL_cleanse(password.data(), password.size());
    if (pError) *pError = h ? 0 : error;
    SetLastError(h ? 0 : error);
    return h;
}

int SondelGetLastError(void) {
    return LastError();
}

void SondelSetKeepAlive(int nIntervalMs) {
    SetKeepAliveMs(nIntervalMs);
}

int SondelSessionCheck(long lLogin) {
    auto s = CSondelCore::Get().Session(lLogin);
    if (!s) SetLastError(LOGIN_OTHER);
    return s ? s->Check() : 0;
}

int SondelLogout(long lLogin) {
    bool last = false;
    auto s = CSondelCore::Get().TakeSession(lLogin, last);
    if (!s) return 0;
    // A session shared by other handles stays logged in for them.
    if (last) {
        s->Logout();
        CSondelCore::Get().LoggedOut(*s);
    }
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
    if (!s) {
        SetLastError(LOGIN_OTHER);
        return 0;
    }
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
    // Neither failure is the device's doing.
    SetLastError(LOGIN_OTHER);
    auto s = CSondelCore::Get().Session(lLogin);
    if (!s) return 0;
    auto image = CSondelCore::Get().Image(szPath);
    if (!image) return 0;
    SetLastError(0);
    return CSondelCore::Get().AddUpgrade(
        std::make_shared<CUpgrade>(lLogin, std::move(s), std::move(image), pCallback, pUser));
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
