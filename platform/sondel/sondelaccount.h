// Inside the device SDK: the accounts of the sessions held, each with the
// password its sessions renew with and the stretch made from it.
// Threads: any session's thread; each class says which lock guards what.
#pragma once

#include "sondellogin.h"

#include <netinet/in.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

namespace sondel {

// What the sessions of one user on one device know of that user's
// password, shared so that what one learns holds for all: a login or a
// password change made through any of them gives all the new password,
// and a renewal the device refused for a wrong password refuses that
// password for all, so that none tries it again and runs the account into
// its lock-out. The password's stretch is the client's work for the
// account, not for one call: the one a login or a renewal made is kept
// with the password, so a renewal whose caller's wait ran out after its
// stretch leaves it to the next, and the sessions renew from one stretch
// (until the device asks for another salt or cost). After a drop one
// renewal of the account runs first; the sessions that wait on it take
// its outcome: unreachable fails them at once, a renewal that logged in
// lets them all renew side by side on its ticket (and those that come
// within a login wait of it), and one whose caller's wait ran out first
// tells nothing of the device: the next takes it over within its own
// wait. The device counts only a wrong proof of the password, so the
// application's logins run side by side. A renewal proves the resumption secret of the last
// confirmed login, kept here for all the sessions, never the password; only the account's one
// renewal may fall back to the password (the device knew no ticket), and
// its proofs are the allowance's: the device's lock-out allows a guesser at
// the device `tries` wrong passwords within its window, and the renewals'
// proofs that the device did not confirm are held to that many within that
// window, across all the account's sessions in this process.
// Threads: any session's; m_lock guards every member; m_renewed signals
// the end of a renewal.
class CAccount final : public IProofAllowance {
public:
    ~CAccount();

    // The device took this password (a login, with the stretch it made and
    // the ticket it issued) or holds it now (a change).
    void Learn(const std::string& password, const tag_Stretch* made = nullptr,
               const tag_Resumption* issued = nullptr);
    // The ticket a renewal tries first (not known when there is none).
    tag_Resumption Resumption();
    // A renewal with that version's password logged in with it and got a
    // new ticket; kept unless the password changed meanwhile.
    void Issued(uint64_t version, const tag_Resumption& issued);
    // Whether a renewal's proof of the password would find a place now.
    bool ProofAllowed();
    bool TakeProof() override;
    void ProofConfirmed() override;
    // A change went unanswered: neither password is known to hold.
    void Forget();
    // The password a renewal may try, its version and its kept stretch
    // (not done when there is none); false when there is no password to
    // try (unknown, or refused once already).
    bool Usable(std::string& password, uint64_t& version, tag_Stretch& stretch);
    // Whether password is the one known to hold (and not refused since):
    // the only password that may take a share of the account's sessions.
    bool Matches(const std::string& password);
    // A renewal with that version's password stretched it anew; kept
    // unless the password changed meanwhile.
    void Keep(uint64_t version, const tag_Stretch& made);
    // The device refused that version's password as wrong; a password
    // learned since is kept.
    void Refused(uint64_t version);
    // The device refused password to a login: when it is the one the
    // sessions hold, none of them tries it again.
    void Refused(const std::string& password);
    enum Renewal {
        RENEW,        // renew now; one that ran gives its outcome to EndRenewal
        UNREACHABLE,  // the renewal waited on found the device away, or this
                      // caller's deadline passed
        LOCKED,       // the renewal waited on found the account locked
    };
    // Whether the caller renews its session now or fails as the account's
    // renewal under way did. ran tells whether the caller runs the
    // account's renewal (and must end it) or renews beside others after
    // one logged in. Within a login wait of the last that did, a caller
    // that may join renews at once, without waiting on another (joined).
    // Only the one that runs it may log in with the password; any other
    // whose ticket the device does not know (it restarted, and one renewal
    // logs in for all) begins again without joining.
    Renewal BeginRenewal(int64_t deadline, bool mayJoin, bool& ran, bool& joined);
    // A renewal beside others logged in.
    void Renewed();
    // How the account's renewal ended.
    enum Outcome {
        LOGGED_IN,
        AWAY,        // the device could not be reached
        REFUSED,     // the device refused the account
        CUT_SHORT,   // its caller's wait ran out first
        LOCKED_OUT,  // the device said the account is locked, for now
    };
    void EndRenewal(Outcome outcome);

private:
    // Drops the proofs past the window; whether another fits (m_lock held).
    bool RoomForProof();

    std::mutex m_lock;
    std::string m_strPassword;
    tag_Stretch m_kept;  // made from m_strPassword, when done
    tag_Resumption m_resume;
    // When each proof of the allowance still counted went out.
    std::deque<int64_t> m_proofs;
    bool m_bKnown = false;
    bool m_bRefused = false;
    uint64_t m_nVersion = 0;
    std::condition_variable m_renewed;
    bool m_bRenewing = false;
    uint64_t m_nRenewals = 0;  // renewals ended
    Outcome m_eLastRenewal = LOGGED_IN;
    int64_t m_nLoggedInAt = 0;  // when a renewal last logged in (0: none yet)
};

// The accounts of the sessions held, by device address, port and user;
// an account lives as long as a session holds it.
// Threads: any caller; m_lock guards m_accounts.
class CAccountBook {
public:
    static CAccountBook& Get();
    // The account of (ip, port, user); created when create is set.
    std::shared_ptr<CAccount> Find(const in_addr& ip, int port, const std::string& user,
                                   bool create);

private:
    using Key = std::tuple<uint32_t, int, std::string>;
    std::mutex m_lock;
    std::map<Key, std::weak_ptr<CAccount>> m_accounts;
};

}  // namespace sondel
