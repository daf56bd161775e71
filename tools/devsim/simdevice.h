// One simulated recorder or camera: its settings, accounts, login rules and
// the answers to every request of the device protocol.
#pragma once

#include "fleet.h"
#include "sondelproto.h"

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace devsim {

// Where a device should be listening right now.
struct Binding {
    bool up = false;
    in_addr ip{};
    uint16_t tcpPort = 0;
    uint16_t httpPort = 0;
    bool operator==(const Binding& o) const {
        return up == o.up && ip.s_addr == o.ip.s_addr && tcpPort == o.tcpPort &&
               httpPort == o.httpPort;
    }
};

// Threads: the farm's event loop (search entries, LAN packets, bindings) and
// one thread per login session; m_lock guards every member below it. The
// password work (a key derivation at the device's cost) runs outside the
// lock, on a copy of the account, so that searches, logins and requests of
// other sessions never wait for it; a change lands only if the account was
// not changed meanwhile.
class CSimDevice {
public:
    explicit CSimDevice(const DeviceSpec& spec);

    bool Online() const;
    Binding DesiredBinding() const;
    void BuildEntry(uint8_t out[sondel::ENTRY_SIZE]) const;
    std::string Mac() const;
    int SlowMs() const { return m_spec.slowMs; }
    // The newest login version the device speaks.
    uint8_t ProtoVersion() const {
        return static_cast<uint8_t>(m_spec.protoVersion ? m_spec.protoVersion
                                                        : sondel::PROTO_VERSION);
    }
    // How long the reply to a request of kind op is held back.
    int ReplyDelayMs(uint16_t op) const {
        return m_spec.slowMs + (op == sondel::OP_SET_USERINFO ? m_spec.userinfoMs : 0);
    }
    std::string WebPage() const;

    // Login, step by step; each gives a login code. The salt and costs of
    // an account (refused when it is unknown or locked).
    int32_t LoginParamsFor(const std::string& user, sondel::LoginParams& out);
    // One attempt: the account's verifier, unless it is locked
    // (LOGIN_LOCKED). An attempt whose client reads the device's
    // confirmation before it proves (`counted`: versions 2 and 3) counts as
    // wrong unless confirmed, so the account takes no more of them in
    // flight than its lock-out allows wrong ones (LOGIN_TRY_LATER: not
    // begun, not counted; the client tries again shortly). One whose client
    // proves first counts only by its proof (CheckProof).
    int32_t BeginAttempt(const std::string& user, sondel::SpakeRecord& rec, bool counted);
    // The end of a counted attempt: a wrong or abandoned one counts toward
    // the lock-out.
    void EndAttempt(const std::string& user, bool right);
    // The proof of an attempt whose client proves first, checked (right
    // tells whether it matched): LOGIN_LOCKED or LOGIN_TRY_LATER (counted
    // attempts in flight fill the lock-out) unchecked and uncounted, else
    // counted, LOGIN_OK or LOGIN_WRONG_PASSWORD. Ends the attempt.
    int32_t CheckProof(const std::string& user, bool right);
    // An attempt whose client proves first ended without its proof: it
    // counts for nothing.
    void DropAttempt(const std::string& user);
    // After the right password: BUSY or REPEAT, else LOGIN_OK.
    int32_t AdmitSession(const std::string& user);
    // Session bookkeeping so that a reboot can end every session.
    bool AddSession(int fd, const std::string& user);
    void RemoveSession(int fd);
    // Sessions admitted since the simulator started: a test counts the
    // logins a client made.
    int Logins() const;
    // "logins=", "wrong_tries=", "locks=" and "peak_attempts=" lines: what
    // a test counts of the device's lock-out (see CDevsimProcess::Count).
    std::string LoginCounts() const;
    // Whether anyone is logged in: the live stream is served only then.
    bool HasSession() const;

    // Answers one request. `reboot` asks the caller to reboot the device
    // as it sends the reply.
    sondel::Message Handle(const sondel::Message& req, bool& reboot);
    // Every session ends but the one on socket `answering` (the one that
    // asked for the reboot, which ends once it has sent its reply).
    void Reboot(int answering = -1);

    // LAN configuration packets; give the reply to send, or empty.
    std::vector<uint8_t> LanProbeReply() const;
    void LanConfigV2(const uint8_t* p, size_t n);
    std::vector<uint8_t> LanConfigV3(const uint8_t* p, size_t n);

private:
    // The device keeps the SPAKE2+ verifier of each account, never its
    // password.
    struct Account {
        std::string name;
        std::array<uint8_t, sondel::PASSWORD_SALT> salt{};
        sondel::SpakeRecord record;
        bool valid = false;
        int failures = 0;
        int pending = 0;   // counted attempts in flight (see BeginAttempt)
        int inFlight = 0;  // attempts in flight of any kind
        int64_t lockedUntil = 0;
        uint64_t changes = 0;  // password changes so far
    };
    Account* FindAccount(const std::string& name);
    // A fresh salt and the verifier of `password`.
    bool SetPassword(Account& a, const std::string& password) const;
    bool PasswordMatches(const Account& a, const std::string& password) const;
    // Locked out for a while after lockAfter wrong attempts.
    bool Locked(const Account& a) const;
    // Wrong attempts and counted ones in flight together at the limit.
    bool Crowded(const Account& a) const;
    void CountAttempt(Account& a, bool right);
    void ResetConfig();
    void RebootLocked(int answering = -1);
    sondel::Message Upgrade(const sondel::Message& req, bool& reboot);
    // A password change (m_lock not held: it takes it around the work).
    sondel::Message ChangePassword(const sondel::Message& req);
    std::vector<uint8_t> ExportText() const;
    bool ImportText(const std::vector<uint8_t>& data);
    std::string ModelText() const;

    DeviceSpec m_spec;  // account passwords wiped once the verifiers exist
    sondel::ScryptCost m_cost;
    mutable std::mutex m_lock;
    std::string m_strIp, m_strMask, m_strGateway, m_strDns1, m_strDns2;
    uint8_t m_nDhcp;
    std::string m_strVersion;
    std::vector<Account> m_accounts;
    std::map<int, std::vector<uint8_t>> m_cfg;
    uint16_t m_nTcpPort, m_nHttpPort;  // in use since the last boot
    int64_t m_nBootUntil = 0;
    std::map<int, std::string> m_sessions;  // socket -> user
    int m_nLogins = 0;
    int m_nWrongTries = 0;   // counted toward a lock-out
    int m_nLocks = 0;        // accounts locked
    int m_nPeakPending = 0;  // the most attempts of one account in flight, of any kind
    // Upgrade in progress.
    int32_t m_nUpgState = sondel::UPG_IDLE;
    size_t m_nUpgSize = 0, m_nUpgGot = 0;
    std::string m_strUpgHead;
    int64_t m_nUpgWriteStart = 0;
};

}  // namespace devsim
