// One simulated recorder or camera: its settings, accounts, login rules and
// the answers to every request of the device protocol.
#pragma once

#include "fleet.h"
#include "simresume.h"
#include "sondelproto.h"

#include <netinet/in.h>

#include <array>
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
    // How long the reply to a request of kind op is held back.
    int ReplyDelayMs(uint16_t op) const {
        return m_spec.slowMs + (op == sondel::OP_SET_USERINFO ? m_spec.userinfoMs : 0);
    }
    std::string WebPage() const;

    // Login, step by step; each gives a login code. The salt and costs of
    // an account; a name the device does not know gets a salt and costs
    // as a known one would, the same each time, and fails only at its
    // proof, as a wrong password does, and locks out as a known one, at
    // the same cost, so that no client learns which users exist.
    int32_t LoginParamsFor(const std::string& user, sondel::LoginParams& out);
    // One attempt, begun at the client's share: the account's verifier,
    // unless the account is locked (LOGIN_LOCKED) or the device takes no
    // more sessions or keeps no more names' lock-out states (LOGIN_BUSY),
    // which the device says before any proof.
    int32_t BeginAttempt(const std::string& user, sondel::SpakeRecord& rec);
    // The attempt's proof, checked (right tells whether it matched) and
    // counted: LOGIN_OK or LOGIN_WRONG_PASSWORD; LOGIN_LOCKED, unchecked,
    // when other clients' wrong proofs locked the account since its share
    // (the login then ends without an answer).
    int32_t CheckProof(const std::string& user, bool right);
    // An attempt ended without its proof: it counts for nothing.
    void DropAttempt(const std::string& user);
    // After the right password: the session added under the connection's
    // socket (LOGIN_OK), LOGIN_REPEAT for a second one of a user on a
    // device that admits one, LOGIN_BUSY when full or restarting.
    int32_t AdmitSession(int fd, const std::string& user);
    void RemoveSession(int fd);
    // Renewals without the password. A session just admitted after the
    // right proof gets a ticket for its resumption secret, tied to its
    // account's password as it is now; the result tells the client the
    // device's lock-out policy with it.
    bool IssueTicket(const std::string& user, const CResumeTable::Secret& secret,
                     CResumeTable::Ticket& ticket);
    sondel::LockoutPolicy Policy() const;
    // A renewal's secret: LOGIN_OK with it, LOGIN_LOCKED (said before any
    // proof, as to a login), or sondel::RESUME_UNKNOWN when the device
    // keeps no such ticket of the user's (restarted since, expired, or the
    // password changed).
    int32_t ResumeSecret(const std::string& user, const CResumeTable::Ticket& ticket,
                         CResumeTable::Secret& secret);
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
        uint64_t changes = 0;  // password changes so far
    };
    // What the lock-out counts of one name, known to the device or not.
    // Wrong tries count until a lock window has passed since the last one,
    // as lock-out policies reset their counters: a name tried once and left
    // goes back to a fresh name's state, so the table empties by itself.
    struct Lockout {
        int failures = 0;
        int64_t failuresUntil = 0;  // when the wrong tries stop counting
        int pending = 0;            // LAN packets being checked (see LanConfigV3)
        int inFlight = 0;           // login attempts between share and proof
        int64_t lockedUntil = 0;
        int Failures(int64_t now) const { return failuresUntil > now ? failures : 0; }
        // As a name never tried: such a state need not be kept.
        bool Fresh(int64_t now) const {
            return Failures(now) == 0 && pending == 0 && inFlight == 0 && lockedUntil <= now;
        }
    };
    Account* FindAccount(const std::string& name);
    // The account a login under `name` proves against: a known one with a
    // usable verifier, else null, and the login is answered by the stand-in
    // (StandInSalt, m_standIn).
    const Account* LoginAccount(const std::string& name);
    // A name's stand-in salt: a keyed hash of the name, the same for the
    // name whenever it comes back and unlike anything another name gets.
    void StandInSalt(const std::string& name,
                     std::array<uint8_t, sondel::PASSWORD_SALT>& salt) const;
    // The lock-out state of `name`, made when `make` (null when there is
    // none, or no room for it).
    Lockout* LockoutOf(const std::string& name, bool make);
    // Forgets the state of `name` once it is a fresh name's again.
    void Tidy(const std::string& name);
    // A fresh salt and the verifier of `password`.
    bool SetPassword(Account& a, const std::string& password) const;
    bool PasswordMatches(const Account& a, const std::string& password) const;
    // Locked out for a while after lockAfter wrong attempts.
    bool Locked(const std::string& name);
    // Wrong attempts and LAN packets in flight together at the limit.
    bool Crowded(const std::string& name);
    void CountAttempt(const std::string& name, bool right);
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
    // Every name whose lock-out state is not a fresh name's, known or not,
    // up to m_spec.lockoutNames: no state is dropped while it counts, and
    // none counts longer than a lock window past its last wrong try (or a
    // reboot), so a full table turns new names away ("busy", before any
    // proof) no longer than that.
    std::map<std::string, Lockout> m_lockouts;
    std::array<uint8_t, 32> m_secret{};  // keys the stand-ins' salts
    // The verifier every name the device does not know is answered with:
    // made ahead from random scalars, so it matches no password and costs
    // a login nothing that a known name's does not.
    sondel::SpakeRecord m_standIn;
    std::map<int, std::vector<uint8_t>> m_cfg;
    uint16_t m_nTcpPort, m_nHttpPort;  // in use since the last boot
    int64_t m_nBootUntil = 0;
    std::map<int, std::string> m_sessions;  // socket -> user
    CResumeTable m_resumes;                 // forgotten at a restart
    int m_nLogins = 0;
    int m_nWrongTries = 0;   // counted toward a lock-out
    int m_nLocks = 0;        // accounts locked
    int m_nPeakPending = 0;  // the most login attempts of one account between share and proof
    // Upgrade in progress.
    int32_t m_nUpgState = sondel::UPG_IDLE;
    size_t m_nUpgSize = 0, m_nUpgGot = 0;
    std::string m_strUpgHead;
    int64_t m_nUpgWriteStart = 0;
};

}  // namespace devsim
