/*
 * Simulates one device's state and its answers to clients. CSimDevice copies its DeviceSpec and
 * keeps, under m_lock, the live network settings, configuration blocks in m_cfg, accounts holding
 * only salted SPAKE verifiers, per-name lock-out states, open sessions and any upgrade. A login
 * runs LoginParamsFor, then BeginAttempt, then CheckProof or DropAttempt, then AdmitSession, with
 * RemoveSession when the connection closes. Handle answers session requests, and the LAN handlers
 * answer probe and address packets. ChangePassword and LanConfigV3 hash passwords on a copied
 * account outside the lock and apply the result once they retake it.
 */
#include "simdevice.h"

#include "sondel.h"
#include "lanproto.h"
#include "sondelnet.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

using namespace sondel;

namespace devsim {

namespace {

// First line of an exported configuration; ImportText refuses text without it.
const char EXPORT_MAGIC[] = "SNDLCFG1";
// An upgrade image starting with these bytes may carry version= lines, read when the write
// completes.
const char FIRMWARE_MAGIC[] = "SNDLFW1\n";

// Lowercase, two digits per byte: {0x1F, 0xA0} gives "1fa0", which Unhex reads back.
std::string Hex(const std::vector<uint8_t>& v) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(v.size() * 2);
    for (uint8_t b : v) {
        s.push_back(d[b >> 4]);
        s.push_back(d[b & 15]);
    }
    return s;
}

// What a configuration write accepts of a block of the right size; an
// import takes its blocks under the same rules.
bool BlockValid(int cmd, const std::vector<uint8_t>& data) {
    // Callers check the block size first, since the fixed offsets here are read without bounds.
    // The two ports must each be in 1..65535 and differ, so 8080 for both is refused.
    if (cmd == CFG_NETPORTS) {
        uint32_t http = GetLE32(data.data() + CFG_NETPORTS_HTTP);
        uint32_t tcp = GetLE32(data.data() + CFG_NETPORTS_TCP);
        if (http == 0 || http > 65535 || tcp == 0 || tcp > 65535 || http == tcp) return false;
    }
    if (cmd == CFG_RTSP && GetLE16(data.data()) == 0) return false;
    // The model text after the 4-byte flag must end with a zero inside the block.
    if (cmd == CFG_MODEL && !memchr(data.data() + 4, 0, CFG_MODEL_SIZE - 4)) return false;
    return true;
}

bool Unhex(const std::string& s, std::vector<uint8_t>& out) {
    // Odd lengths and non-hex digits fail; either case is accepted, so "0A" and "0a" both give 10.
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nib(s[i]), lo = nib(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return true;
}

// A zero-terminated text inside a fixed field; false when unterminated.
bool FieldText(const uint8_t* p, size_t len, std::string& out) {
    // Example: bytes 'a','b',0,'x' with len 4 give "ab"; no zero within len fails.
    const void* z = memchr(p, 0, len);
    if (!z) return false;
    out.assign(reinterpret_cast<const char*>(p), static_cast<const uint8_t*>(z) - p);
    return true;
}

// Echoes op and id so the client can pair the answer with its request; the status goes in a, and
// there is no data.
Message Reply(const Message& req, int32_t status) {
    Message r;
    r.op = req.op;
    r.id = req.id;
    r.a = status;
    return r;
}

}  // namespace

CSimDevice::CSimDevice(const DeviceSpec& spec)
    : m_spec(spec),
      m_strIp(spec.ip),
      m_strMask(spec.mask),
      m_strGateway(spec.gateway),
      m_strDns1(spec.dns1),
      m_strDns2(spec.dns2),
      m_nDhcp(spec.dhcp),
      m_strVersion(spec.version),
      m_nTcpPort(spec.tcpPort),
      m_nHttpPort(spec.httpPort) {
    // The cost of every verifier this device makes or checks.
    m_cost.logN = spec.scryptLogN;
    uint8_t standIn[SPAKE_PBKDF_OUT];
    SpakeSecrets secrets;
    // m_secret keys the per-name salts of StandInSalt. m_standIn is a record built from random
    // bytes, matching no password, and is used for names without a usable account. A failure is
    // only reported; the device still starts.
    if (!RandomBytes(m_secret.data(), m_secret.size()) || !RandomBytes(standIn, sizeof standIn) ||
        !SpakeSecretsFromHash(standIn, sizeof standIn, secrets) ||
        !SpakeRecordOf(secrets, m_standIn))
        fprintf(stderr, "devsim: %s: no random secret\n", spec.mac.c_str());
    OPENSSL_cleanse(standIn, sizeof standIn);
    // Only the verifier is kept: the passwords go with the fleet record.
    for (const auto& [name, password] : spec.accounts) {
        Account a;
        a.name = name;
        // An account whose verifier fails is kept by name but stays invalid, so LoginAccount
        // treats it as unknown.
        if (!SetPassword(a, password))
            fprintf(stderr, "devsim: %s: account %s has no usable verifier\n", spec.mac.c_str(),
                    name.c_str());
        m_accounts.push_back(a);
    }
    // The device's own copy of the passwords in m_spec is wiped once the verifiers exist; the
    // caller's spec is untouched.
    for (auto& [name, password] : m_spec.accounts)
        OPENSSL_cleanse(password.data(), password.size());
    // Runs after m_spec is set, since it reads the model and ports from it.
    ResetConfig();
}

void CSimDevice::ResetConfig() {
    // Flag 1 in the first four bytes makes ModelText take the text from this block. The model is
    // capped at 319 bytes, and the rest of the block stays zero.
    std::vector<uint8_t> model(CFG_MODEL_SIZE, 0);
    PutLE32(model.data(), 1);
    memcpy(model.data() + 4, m_spec.model.data(), std::min<size_t>(m_spec.model.size(), 319));
    m_cfg[CFG_MODEL] = model;
    std::vector<uint8_t> ports(CFG_NETPORTS_SIZE, 0);
    // Ports are stored as 32-bit values; RebootLocked reads them back into the live ports.
    PutLE32(ports.data() + CFG_NETPORTS_HTTP, m_spec.httpPort);
    PutLE32(ports.data() + CFG_NETPORTS_TCP, m_spec.tcpPort);
    m_cfg[CFG_NETPORTS] = ports;
    std::vector<uint8_t> rtsp(CFG_RTSP_SIZE, 0);
    PutLE16(rtsp.data(), m_spec.rtspPort);
    m_cfg[CFG_RTSP] = rtsp;
}

bool CSimDevice::Online() const {
    std::lock_guard<std::mutex> lk(m_lock);
    // An offline device stays down; otherwise it is down until m_nBootUntil has passed.
    return !m_spec.offline && NowMs() >= m_nBootUntil;
}

Binding CSimDevice::DesiredBinding() const {
    std::lock_guard<std::mutex> lk(m_lock);
    Binding b;
    // Up only on a parsed loopback address; any other case returns a default Binding with up
    // false.
    b.up =
        !m_spec.offline && NowMs() >= m_nBootUntil && ParseIPv4(m_strIp, b.ip) && IsLoopback(b.ip);
    if (!b.up) return Binding{};
    // Live ports, which change only at a reboot, not when the block is written.
    b.tcpPort = m_nTcpPort;
    b.httpPort = m_nHttpPort;
    return b;
}

std::string CSimDevice::ModelText() const {
    // Needs m_lock held by the caller. The block always exists because ResetConfig creates it and
    // writes only replace blocks.
    const auto& blk = m_cfg.at(CFG_MODEL);
    // With bit 0 of the flag clear, the model from the spec is shown.
    if (!(GetLE32(blk.data()) & 1)) return m_spec.model;
    return EntryText(blk.data(), EntryField{4, CFG_MODEL_SIZE - 4});
}

void CSimDevice::BuildEntry(uint8_t out[ENTRY_SIZE]) const {
    std::lock_guard<std::mutex> lk(m_lock);
    SearchEntry e;
    e.ip = m_strIp;
    e.mask = m_strMask;
    e.gateway = m_strGateway;
    e.mac = m_spec.mac;
    e.type = m_spec.type;
    e.customer = m_spec.customer;
    e.caps = m_spec.caps;
    e.dns1 = m_strDns1;
    e.dns2 = m_strDns2;
    e.model = ModelText();
    e.cloud = m_spec.cloud;
    e.version = m_strVersion;
    e.onvif = m_spec.onvif;
    // "now" formats the host's local time at each call; any other text is sent as given.
    if (m_spec.deviceTime == "now") {
        char buf[32];
        time_t t = time(nullptr);
        tm lt{};
        localtime_r(&t, &lt);
        strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &lt);
        e.devTime = buf;
    } else {
        e.devTime = m_spec.deviceTime;
    }
    e.releaseTime = m_spec.releaseTime;
    e.startTime = m_spec.startTime;
    e.dhcp = m_nDhcp;
    e.tcpPort = m_nTcpPort;
    e.httpPort = m_nHttpPort;
    EncodeEntry(e, out);
}

std::string CSimDevice::Mac() const {
    return m_spec.mac;
}

std::string CSimDevice::WebPage() const {
    std::lock_guard<std::mutex> lk(m_lock);
    // Escapes markup characters, so a model written by a client shows as text.
    auto esc = [](const std::string& s) {
        std::string o;
        for (char c : s) {
            switch (c) {
                case '<':
                    o += "&lt;";
                    break;
                case '>':
                    o += "&gt;";
                    break;
                case '&':
                    o += "&amp;";
                    break;
                case '"':
                    o += "&quot;";
                    break;
                default:
                    o += c;
            }
        }
        return o;
    };
    std::string model = esc(ModelText());
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + model +
           "</title></head><body><h1>" + esc(m_spec.type) + " " + model + "</h1><p>MAC " +
           esc(m_spec.mac) + "</p><p>IP " + esc(m_strIp) + "</p><p>" + esc(m_strVersion) +
           "</p></body></html>\n";
}

// Linear search by exact name; the first match wins.
CSimDevice::Account* CSimDevice::FindAccount(const std::string& name) {
    for (Account& a : m_accounts)
        if (a.name == name) return &a;
    return nullptr;
}

const CSimDevice::Account* CSimDevice::LoginAccount(const std::string& name) {
    // A known account without a usable verifier is answered as a stranger.
    const Account* a = FindAccount(name);
    return a && a->valid ? a : nullptr;
}

void CSimDevice::StandInSalt(const std::string& name,
                             std::array<uint8_t, PASSWORD_SALT>& salt) const {
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    // HMAC-SHA256 of the name under m_secret, so a given name gets the same salt on every call to
    // this device, as a real account's salt stays fixed. Because m_secret is random, the salt
    // differs between runs.
    HMAC(EVP_sha256(), m_secret.data(), static_cast<int>(m_secret.size()),
         reinterpret_cast<const uint8_t*>(name.data()), name.size(), mac, &len);
    static_assert(PASSWORD_SALT <= 32);
    // Copies the first PASSWORD_SALT bytes; the assert keeps that within the 32-byte SHA-256
    // output.
    memcpy(salt.data(), mac, salt.size());
}

// Needs m_lock held. With make false it only looks up; with make true it may add a state for the
// name.
CSimDevice::Lockout* CSimDevice::LockoutOf(const std::string& name, bool make) {
    auto it = m_lockouts.find(name);
    if (it != m_lockouts.end()) return &it->second;
    if (!make) return nullptr;
    // Beyond the table's room a name that would need one more state is
    // refused (busy) before any proof, known or not.
    const size_t room = static_cast<size_t>(m_spec.lockoutNames);
    if (m_lockouts.size() >= room) {
        // Locks and counts that ran out leave states that need no keeping.
        const int64_t now = NowMs();
        std::erase_if(m_lockouts, [now](const auto& kv) { return kv.second.Fresh(now); });
        // Still full after pruning: nullptr, which callers answer as busy.
        if (m_lockouts.size() >= room) return nullptr;
    }
    return &m_lockouts[name];
}

void CSimDevice::Tidy(const std::string& name) {
    auto it = m_lockouts.find(name);
    // Removes the name's state once Fresh holds, so the table keeps only names with live counts,
    // locks or attempts.
    if (it != m_lockouts.end() && it->second.Fresh(NowMs())) m_lockouts.erase(it);
}

bool CSimDevice::SetPassword(Account& a, const std::string& password) const {
    SpakeSecrets secrets;
    // Draws a fresh random salt each time, so setting one password twice gives different
    // verifiers. a.valid records whether all three steps succeeded.
    a.valid = RandomBytes(a.salt.data(), a.salt.size()) &&
              PasswordSecrets(password, a.name, "", a.salt.data(), m_cost, secrets) &&
              SpakeRecordOf(secrets, a.record);
    return a.valid;
}

bool CSimDevice::PasswordMatches(const Account& a, const std::string& password) const {
    SpakeSecrets secrets;
    // Recomputes w0 with the account's own salt and m_cost, then compares in constant time. An
    // invalid account never matches.
    return a.valid && PasswordSecrets(password, a.name, "", a.salt.data(), m_cost, secrets) &&
           CRYPTO_memcmp(secrets.w0.data(), a.record.w0.data(), secrets.w0.size()) == 0;
}

int32_t CSimDevice::LoginParamsFor(const std::string& user, LoginParams& out) {
    std::lock_guard<std::mutex> lk(m_lock);
    // A configured refusal comes first, then the lock, so a locked name gets no salt.
    if (m_spec.refuseLogin) return m_spec.refuseLogin;
    if (Locked(user)) return LOGIN_LOCKED;
    // The stand-in's salt is made for every name, so that a known one
    // takes as long.
    StandInSalt(user, out.salt);
    if (const Account* a = LoginAccount(user)) out.salt = a->salt;
    out.cost = m_cost;
    return LOGIN_OK;
}

bool CSimDevice::Locked(const std::string& name) {
    const Lockout* l = LockoutOf(name, false);
    // No state means not locked; a lock ends once lockedUntil has passed.
    return l && l->lockedUntil > NowMs();
}

bool CSimDevice::Crowded(const std::string& name) {
    // LAN packets in flight count as if wrong, so parallel guesses cannot
    // pass the limit.
    const Lockout* l = LockoutOf(name, false);
    // Example: with lockAfter 5, three counted failures plus two pending packets make 5, so the
    // name is crowded. With lockAfter 0 it never is.
    return l && m_spec.lockAfter > 0 && l->Failures(NowMs()) + l->pending >= m_spec.lockAfter;
}

int32_t CSimDevice::BeginAttempt(const std::string& user, SpakeRecord& rec) {
    std::lock_guard<std::mutex> lk(m_lock);
    // Locked and busy answers come before any state is made, so refused attempts take no room.
    if (Locked(user)) return LOGIN_LOCKED;
    if (static_cast<int>(m_sessions.size()) >= m_spec.maxSessions) return LOGIN_BUSY;
    Lockout* l = LockoutOf(user, true);
    if (!l) return LOGIN_BUSY;
    // CheckProof or DropAttempt undoes this count, so each LOGIN_OK here needs exactly one of
    // them.
    ++l->inFlight;
    m_nPeakPending = std::max(m_nPeakPending, l->inFlight);
    const Account* a = LoginAccount(user);
    // A name without a usable account gets m_standIn, so the exchange runs as for a real account
    // and fails only at the proof.
    rec = a ? a->record : m_standIn;
    return LOGIN_OK;
}

int32_t CSimDevice::CheckProof(const std::string& user, bool right) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (Lockout* l = LockoutOf(user, false); l && l->inFlight > 0) --l->inFlight;
    // Checked and counted in one step under the lock: of proofs that come
    // at once, no more are checked than the lock-out allows wrong ones.
    if (Locked(user)) return LOGIN_LOCKED;
    // right comes from the caller's proof check; a name without a usable account never logs in.
    right = right && LoginAccount(user);
    CountAttempt(user, right);
    return right ? LOGIN_OK : LOGIN_WRONG_PASSWORD;
}

void CSimDevice::DropAttempt(const std::string& user) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (Lockout* l = LockoutOf(user, false); l && l->inFlight > 0) --l->inFlight;
    // Once the count drops, the name's state may no longer need keeping.
    Tidy(user);
}

// Needs m_lock held. m_nWrongTries counts wrong tries for every name, known or not.
void CSimDevice::CountAttempt(const std::string& name, bool right) {
    if (!right) ++m_nWrongTries;
    // Only a lock-out counts; the name's state was made with its attempt.
    Lockout* l = LockoutOf(name, false);
    const int64_t now = NowMs();
    // A right answer clears the failure count but leaves a running lock in place.
    if (l && right) l->failures = 0;
    if (l && !right && m_spec.lockAfter > 0) {
        // Each wrong try pushes the counting window out to now + lockMs. Example: with lockAfter
        // 3, the try that brings Failures to 3 sets lockedUntil to now + lockMs and restarts the
        // count at 0.
        l->failures = l->Failures(now) + 1;
        l->failuresUntil = now + m_spec.lockMs;
        if (l->failures >= m_spec.lockAfter) {
            l->failures = 0;
            l->lockedUntil = now + m_spec.lockMs;
            ++m_nLocks;
        }
    }
    Tidy(name);
}

int32_t CSimDevice::AdmitSession(int fd, const std::string& user) {
    std::lock_guard<std::mutex> lk(m_lock);
    // Busy while rebooting or when maxSessions sessions are open.
    if (NowMs() < m_nBootUntil || static_cast<int>(m_sessions.size()) >= m_spec.maxSessions)
        return LOGIN_BUSY;
    // With singleSession, a user already holding a session on any connection gets LOGIN_REPEAT.
    if (m_spec.singleSession)
        for (const auto& [other, u] : m_sessions)
            if (u == user) return LOGIN_REPEAT;
    // Keyed by connection, which is why RemoveSession takes the fd.
    m_sessions[fd] = user;
    ++m_nLogins;
    return LOGIN_OK;
}

int CSimDevice::Logins() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_nLogins;
}

std::string CSimDevice::LoginCounts() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return "logins=" + std::to_string(m_nLogins) +
           "\nwrong_tries=" + std::to_string(m_nWrongTries) +
           "\nlocks=" + std::to_string(m_nLocks) +
           "\npeak_attempts=" + std::to_string(m_nPeakPending) + "\n";
}

bool CSimDevice::IssueTicket(const std::string& user, const CResumeTable::Secret& secret,
                             CResumeTable::Ticket& ticket) {
    std::lock_guard<std::mutex> lk(m_lock);
    const Account* a = LoginAccount(user);
    // Only a usable account gets a ticket; it is bound to the account's change count, which
    // ChangePassword raises.
    return a && m_resumes.Issue(user, a->changes, secret, ticket);
}

LockoutPolicy CSimDevice::Policy() const {
    LockoutPolicy p;
    if (m_spec.lockAfter > 0 && m_spec.lockMs > 0) {
        // Left at LockoutPolicy's defaults when lock-out is off. The try count is clamped to 16
        // bits.
        p.tries = static_cast<uint16_t>(std::min(m_spec.lockAfter, 0xFFFF));
        p.windowMs = static_cast<uint32_t>(m_spec.lockMs);
    }
    return p;
}

int32_t CSimDevice::ResumeSecret(const std::string& user, const CResumeTable::Ticket& ticket,
                                 CResumeTable::Secret& secret) {
    std::lock_guard<std::mutex> lk(m_lock);
    // The same refusals as a full login, so a ticket cannot get past a configured refusal or a
    // lock.
    if (m_spec.refuseLogin) return m_spec.refuseLogin;
    if (Locked(user)) return LOGIN_LOCKED;
    const Account* a = LoginAccount(user);
    return a && m_resumes.Find(user, a->changes, ticket, secret) ? LOGIN_OK : RESUME_UNKNOWN;
}

void CSimDevice::RemoveSession(int fd) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_sessions.erase(fd);
}

bool CSimDevice::HasSession() const {
    std::lock_guard<std::mutex> lk(m_lock);
    return !m_sessions.empty();
}

void CSimDevice::Reboot(int answering) {
    std::lock_guard<std::mutex> lk(m_lock);
    // For callers not holding m_lock; RebootLocked needs it held.
    RebootLocked(answering);
}

void CSimDevice::RebootLocked(int answering) {
    // Sessions end; the ports written to block 81 take effect now.
    for (const auto& [fd, user] : m_sessions)
        if (fd != answering) shutdown(fd, SHUT_RDWR);
    // Counts and locks start afresh, as a device's memory does; attempts
    // still under way keep their places, so that their proofs are counted.
    for (auto it = m_lockouts.begin(); it != m_lockouts.end();) {
        it->second.failures = 0;
        it->second.lockedUntil = 0;
        it = it->second.Fresh(NowMs()) ? m_lockouts.erase(it) : std::next(it);
    }
    // Until this time, Online and DesiredBinding report down and AdmitSession answers busy.
    m_nBootUntil = NowMs() + m_spec.rebootMs;
    // Resume tickets do not survive a reboot.
    m_resumes.Clear();
    const auto& ports = m_cfg[CFG_NETPORTS];
    // BlockValid keeps both ports within 1..65535, so the 16-bit casts lose nothing.
    m_nHttpPort = static_cast<uint16_t>(GetLE32(ports.data() + CFG_NETPORTS_HTTP));
    m_nTcpPort = static_cast<uint16_t>(GetLE32(ports.data() + CFG_NETPORTS_TCP));
    // A write still under way when the reboot comes is dropped to idle.
    if (m_nUpgState != UPG_DONE) m_nUpgState = UPG_IDLE;
}

Message CSimDevice::Handle(const Message& req, bool& reboot) {
    reboot = false;
    // ChangePassword takes m_lock itself around its hashing, so it is dispatched before the lock
    // is taken here.
    if (req.op == OP_SET_USERINFO) return ChangePassword(req);
    std::lock_guard<std::mutex> lk(m_lock);
    Message rep = Reply(req, ST_OK);
    switch (req.op) {
        case OP_GET_CONFIG: {
            auto it = m_cfg.find(req.a);
            if (it == m_cfg.end()) return Reply(req, ST_UNSUPPORTED);
            rep.data = it->second;
            // Example: with shortConfig 100, a block longer than 100 bytes is cut to its first
            // 100; 0 sends whole blocks.
            if (m_spec.shortConfig > 0 && static_cast<size_t>(m_spec.shortConfig) < rep.data.size())
                rep.data.resize(static_cast<size_t>(m_spec.shortConfig));
            return rep;
        }
        case OP_SET_CONFIG: {
            // The checks run in order: unknown block, size, refusal, then content. The size check
            // must come before BlockValid, which reads fixed offsets.
            size_t size = ConfigSize(req.a);
            if (size == 0) return Reply(req, ST_UNSUPPORTED);
            if (req.data.size() != size) return Reply(req, ST_BAD_ARG);
            if (m_spec.rejectConfig) return Reply(req, ST_REJECTED);
            if (!BlockValid(req.a, req.data)) return Reply(req, ST_BAD_ARG);
            // Port changes written here take effect only at the next reboot.
            m_cfg[req.a] = req.data;
            return rep;
        }
        case OP_REBOOT:
            reboot = true;
            return rep;
        case OP_RESTORE:
            if (m_spec.rejectConfig) return Reply(req, ST_REJECTED);
            // The blocks are reset at once; Handle only sets reboot, and the reboot itself is left
            // to the caller.
            ResetConfig();
            reboot = true;
            return rep;
        case OP_GET_USERINFO: {
            // Passwords never leave the device; their fields stay zero.
            rep.data.assign(USERINFO_SIZE, 0);
            // The count covers all accounts, while at most USERINFO_COUNT names are written.
            PutLE32(rep.data.data(), static_cast<uint32_t>(m_accounts.size()));
            for (size_t i = 0; i < m_accounts.size() && i < USERINFO_COUNT; ++i)
                PutUserInfoAccount(rep.data.data(), i, m_accounts[i].name);
            return rep;
        }
        case OP_KEEPALIVE:
            return rep;
        case OP_QUERY_INFO:
            // Only info type 50 is answered, with the version text and no terminator.
            if (req.a != 50) return Reply(req, ST_UNSUPPORTED);
            rep.data.assign(m_strVersion.begin(), m_strVersion.end());
            return rep;
        case OP_EXPORT:
            rep.data = ExportText();
            return rep;
        case OP_IMPORT:
            // A refused import leaves m_cfg unchanged.
            if (m_spec.rejectConfig || !ImportText(req.data)) return Reply(req, ST_REJECTED);
            reboot = true;
            return rep;
        case OP_UPG_BEGIN:
        case OP_UPG_DATA:
        case OP_UPG_END:
        case OP_UPG_STATUS:
            return Upgrade(req, reboot);
        default:
            return Reply(req, ST_UNSUPPORTED);
    }
}

Message CSimDevice::ChangePassword(const Message& req) {
    // Only request type 6 with two entries: the new one first, then the old one.
    if (req.a != 6 || req.data.size() != 2 * USERINFO_ENTRY) return Reply(req, ST_BAD_ARG);
    const uint8_t* nw = req.data.data();
    const uint8_t* old = nw + USERINFO_ENTRY;
    std::string nameNew, nameOld, pwNew, pwOld;
    // Every field must be zero-terminated, and both entries must name the same user, so renames
    // are refused.
    if (!FieldText(nw + USERINFO_NAME, USERINFO_FIELD, nameNew) ||
        !FieldText(old + USERINFO_NAME, USERINFO_FIELD, nameOld) ||
        !FieldText(nw + USERINFO_PASSWORD, USERINFO_FIELD, pwNew) ||
        !FieldText(old + USERINFO_PASSWORD, USERINFO_FIELD, pwOld) || nameNew != nameOld)
        return Reply(req, ST_BAD_ARG);
    bool ok = false;
    for (bool again = true; again;) {
        Account copy;
        {
            std::lock_guard<std::mutex> lk(m_lock);
            const Account* a = FindAccount(nameOld);
            if (!a || m_spec.rejectConfig) break;
            copy = *a;
        }
        // The old password is checked against the verifier it was copied
        // with; when another change landed meanwhile, both are done again.
        ok = PasswordMatches(copy, pwOld) && SetPassword(copy, pwNew);
        std::lock_guard<std::mutex> lk(m_lock);
        Account* a = FindAccount(nameOld);
        if (!a) {
            ok = false;
            break;
        }
        // changes counts stored password changes. A different value means another change landed
        // after the copy, so the loop starts over from the new verifier.
        again = a->changes != copy.changes;
        if (again || !ok) continue;
        // Only the verifier fields are written back. Raising changes makes any other change still
        // hashing start over.
        a->salt = copy.salt;
        a->record = copy.record;
        a->valid = copy.valid;
        ++a->changes;
    }
    OPENSSL_cleanse(pwOld.data(), pwOld.size());
    OPENSSL_cleanse(pwNew.data(), pwNew.size());
    // An unknown user, a refusal, a wrong old password and a hashing failure all answer
    // ST_REJECTED.
    return ok ? Reply(req, ST_OK) : Reply(req, ST_REJECTED);
}

// Called from Handle with m_lock held.
Message CSimDevice::Upgrade(const Message& req, bool& reboot) {
    Message rep = Reply(req, ST_OK);
    switch (req.op) {
        case OP_UPG_BEGIN:
            if (m_nUpgState == UPG_WRITING) return Reply(req, ST_BUSY);
            // Sizes from 1 byte to 256 MiB. A new BEGIN discards any transfer in progress.
            if (req.a <= 0 || req.a > (256 << 20)) return Reply(req, ST_BAD_ARG);
            m_nUpgState = UPG_IDLE;
            m_nUpgSize = static_cast<size_t>(req.a);
            m_nUpgGot = 0;
            m_strUpgHead.clear();
            return rep;
        case OP_UPG_DATA:
            // Data before a BEGIN, or past the announced size, is refused.
            if (m_nUpgSize == 0 || m_nUpgGot + req.data.size() > m_nUpgSize)
                return Reply(req, ST_BAD_ARG);
            // Only the first 256 bytes are kept, for the image's head. Example: two 200-byte
            // chunks store 200 and then 56 bytes, while m_nUpgGot reaches 400.
            if (m_strUpgHead.size() < 256)
                m_strUpgHead.append(
                    req.data.begin(),
                    req.data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(
                                           req.data.size(), 256 - m_strUpgHead.size())));
            m_nUpgGot += req.data.size();
            return rep;
        case OP_UPG_END:
            if (m_nUpgSize == 0 || m_nUpgGot != m_nUpgSize) return Reply(req, ST_BAD_ARG);
            m_nUpgState = UPG_WRITING;
            m_nUpgWriteStart = NowMs();
            // Setting the size to 0 refuses further data and END until the next BEGIN.
            m_nUpgSize = 0;
            return rep;
        case OP_UPG_STATUS: {
            if (m_nUpgState != UPG_WRITING) {
                rep.a = m_nUpgState;
                return rep;
            }
            int64_t span = std::max(1, m_spec.upgradeMs);
            int pct =
                static_cast<int>(std::min<int64_t>(100, (NowMs() - m_nUpgWriteStart) * 100 / span));
            // A stalled write never reaches 100, so it reports writing indefinitely.
            if (m_spec.upgrade == "stall") pct = std::min(pct, 40);
            // The failure is reported once, at 60 percent or later; the state returns to idle, so
            // later status requests show idle.
            if (m_spec.upgrade == "fail" && pct >= 60) {
                m_nUpgState = UPG_IDLE;
                rep.a = UPG_FAILED;
                rep.b = 60;
                return rep;
            }
            if (pct >= 100) {
                // An image that names its version changes the version text.
                if (m_strUpgHead.rfind(FIRMWARE_MAGIC, 0) == 0) {
                    std::istringstream in(m_strUpgHead.substr(strlen(FIRMWARE_MAGIC)));
                    std::string line;
                    while (std::getline(in, line))
                        if (line.rfind("version=", 0) == 0) m_strVersion = line.substr(8, 31);
                }
                m_nUpgState = UPG_IDLE;
                rep.a = UPG_DONE;
                rep.b = 100;
                // UPG_DONE appears only in this reply; the state is idle afterwards.
                reboot = true;
                return rep;
            }
            rep.a = UPG_WRITING;
            rep.b = pct;
            return rep;
        }
    }
    return Reply(req, ST_UNSUPPORTED);
}

std::vector<uint8_t> CSimDevice::ExportText() const {
    std::ostringstream o;
    o << EXPORT_MAGIC << "\nmac=" << m_spec.mac << "\nversion=" << m_strVersion << "\n";
    // Each block is written as cfg<number>=<hex>. The mac and version lines are skipped by
    // ImportText.
    for (const auto& [cmd, blk] : m_cfg) o << "cfg" << cmd << "=" << Hex(blk) << "\n";
    std::string s = o.str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool CSimDevice::ImportText(const std::vector<uint8_t>& data) {
    std::istringstream in(std::string(data.begin(), data.end()));
    std::string line;
    if (!std::getline(in, line) || line != EXPORT_MAGIC) return false;
    std::map<int, std::vector<uint8_t>> blocks;
    while (std::getline(in, line)) {
        // Lines not starting with "cfg" are skipped.
        if (line.rfind("cfg", 0) != 0) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) return false;
        // atoi reads the text between "cfg" and "="; a block ConfigSize does not know rejects the
        // whole import.
        int cmd = atoi(line.substr(3, eq - 3).c_str());
        std::vector<uint8_t> blk;
        if (ConfigSize(cmd) == 0 || !Unhex(line.substr(eq + 1), blk) ||
            blk.size() != ConfigSize(cmd) || !BlockValid(cmd, blk))
            return false;
        blocks[cmd] = blk;
    }
    if (blocks.empty()) return false;
    // Blocks are applied only after every line has passed, so a bad line leaves m_cfg as it was.
    // Blocks absent from the text keep their values.
    for (auto& [cmd, blk] : blocks) m_cfg[cmd] = blk;
    return true;
}

std::vector<uint8_t> CSimDevice::LanProbeReply() const {
    std::lock_guard<std::mutex> lk(m_lock);
    lanproto::ProbeReply r;
    r.mac = lanproto::MacFromText(m_spec.mac);
    lanproto::AddrFromText(m_strIp, r.ip);
    lanproto::AddrFromText(m_strMask, r.mask);
    lanproto::AddrFromText(m_strGateway, r.gateway);
    return lanproto::EncodeProbeReply(r);
}

void CSimDevice::LanConfigV2(const uint8_t* p, size_t n) {
    lanproto::V2Packet v;
    // Packets for another MAC are ignored without an answer.
    if (!lanproto::ParseV2(p, n, v) || v.mac != lanproto::MacFromText(m_spec.mac)) return;
    // The device is only ever reachable on loopback: it never points a
    // client off the machine.
    if (!lanproto::IsLoopback(v.ip)) return;
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_spec.rejectConfig) return;
    m_strIp = lanproto::AddrText(v.ip);
    m_strGateway = lanproto::AddrText(v.gateway);
    m_strMask = lanproto::AddrText(v.mask);
    // A new address ends the sessions on the old one.
    for (const auto& [fd, user] : m_sessions) shutdown(fd, SHUT_RDWR);
}

std::vector<uint8_t> CSimDevice::LanConfigV3(const uint8_t* p, size_t n) {
    lanproto::V3Packet v;
    if (!lanproto::ParseV3(p, n, v) || v.reply || v.mac != lanproto::MacFromText(m_spec.mac))
        return {};
    std::string password;
    // The swap moves the password out of v, so the echo built from v carries none and only this
    // copy needs wiping.
    password.swap(v.password);
    // A wrong password counts toward the same lock-out as a wrong login;
    // a locked account does not even compare. The comparison runs outside
    // the lock, counted meanwhile as an attempt in flight.
    Account copy;
    bool attempt = false;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        const Account* a = FindAccount(v.user);
        // The LAN reply cannot say why: a crowded account (or one whose
        // state finds no room) refuses the packet without counting it.
        Lockout* l = a && !Locked(v.user) && !Crowded(v.user) ? LockoutOf(v.user, true) : nullptr;
        if (l) {
            ++l->pending;
            copy = *a;
            attempt = true;
        }
    }
    // Without a counted attempt, right stays false and the change is refused.
    const bool right = attempt && PasswordMatches(copy, password);
    OPENSSL_cleanse(password.data(), password.size());
    std::lock_guard<std::mutex> lk(m_lock);
    if (attempt) {
        // pending drops before the result is counted, so the wrong try takes its place in the
        // failure count.
        if (Lockout* l = LockoutOf(v.user, false); l && l->pending > 0) --l->pending;
        CountAttempt(v.user, right);
    }
    v.reply = true;
    // Accepting needs the right password, a device that takes configuration and a loopback
    // address.
    v.accepted = right && !m_spec.rejectConfig && lanproto::IsLoopback(v.ip);
    if (v.accepted) {
        m_strIp = lanproto::AddrText(v.ip);
        m_strGateway = lanproto::AddrText(v.gateway);
        m_strMask = lanproto::AddrText(v.mask);
        m_strDns1 = lanproto::AddrText(v.dns1);
        m_strDns2 = lanproto::AddrText(v.dns2);
        m_nDhcp = v.dhcp;
        for (const auto& [fd, u] : m_sessions) shutdown(fd, SHUT_RDWR);
    }
    // The echo never carries the password back.
    return lanproto::EncodeV3(v);
}

}  // namespace devsim
