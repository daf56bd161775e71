// The account book: what the sessions of one user on one device share (the
// password known to hold, the stretch made from it, whether the device
// refused it) and the one renewal of the account at a time that the others
// wait on.
// Threads: any session's thread (a caller renewing its session, the
// upgrade senders); SondelLogin and SondelSetUserInfo callers teach it
// passwords. Each account's own lock guards it; the book's lock guards the
// table alone.
#include "sondelaccount.h"

#include "sondelnet.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace sondel {

namespace {

// What a device that says nothing of its lock-out (or has none) is taken
// to allow: two wrong passwords in ten minutes, less than most lock-outs.
constexpr uint16_t DEFAULT_PROOFS = 2;
constexpr uint32_t DEFAULT_WINDOW_MS = 600000;
// A device's own word is kept within these: a window of a second at least,
// and no more tries in it than this.
constexpr uint16_t MOST_PROOFS = 16;
constexpr uint32_t SHORTEST_WINDOW_MS = 1000;

LockoutPolicy Allowance(const LockoutPolicy& said) {
    if (said.tries == 0 || said.windowMs == 0) return {DEFAULT_PROOFS, DEFAULT_WINDOW_MS};
    return {std::min(said.tries, MOST_PROOFS), std::max(said.windowMs, SHORTEST_WINDOW_MS)};
}

}  // namespace

CAccount::~CAccount() {
    OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
    m_kept.Wipe();
    m_resume.Wipe();
}

void CAccount::Learn(const std::string& password, const tag_Stretch* made,
                     const tag_Resumption* issued) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_bKnown || password != m_strPassword) {
        m_kept.Wipe();
        // The device forgets its tickets with the old password.
        m_resume.Wipe();
    }
    if (issued && issued->known) m_resume = *issued;
    OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
    m_strPassword = password;
    m_bKnown = true;
    m_bRefused = false;
    ++m_nVersion;
    if (made && made->done) m_kept = *made;
}

void CAccount::Forget() {
    std::lock_guard<std::mutex> lk(m_lock);
    OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
    m_strPassword.clear();
    m_kept.Wipe();
    m_resume.Wipe();
    m_bKnown = false;
    ++m_nVersion;
}

bool CAccount::Usable(std::string& password, uint64_t& version, tag_Stretch& stretch) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_bKnown || m_bRefused) return false;
    password = m_strPassword;
    version = m_nVersion;
    stretch = m_kept;
    return true;
}

bool CAccount::Matches(const std::string& password) {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_bKnown && !m_bRefused && password.size() == m_strPassword.size() &&
           CRYPTO_memcmp(password.data(), m_strPassword.data(), password.size()) == 0;
}

void CAccount::Keep(uint64_t version, const tag_Stretch& made) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (version == m_nVersion && !m_bRefused && made.done) m_kept = made;
}

void CAccount::Refused(uint64_t version) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (version != m_nVersion) return;
    m_bRefused = true;
    m_kept.Wipe();
    m_resume.Wipe();
}

tag_Resumption CAccount::Resumption() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_bKnown && !m_bRefused ? m_resume : tag_Resumption{};
}

void CAccount::Issued(uint64_t version, const tag_Resumption& issued) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (version == m_nVersion && !m_bRefused && issued.known) m_resume = issued;
}

bool CAccount::RoomForProof() {
    const LockoutPolicy allowed = Allowance(m_resume.policy);
    const int64_t now = NowMs();
    while (!m_proofs.empty() && now - m_proofs.front() >= allowed.windowMs) m_proofs.pop_front();
    return m_proofs.size() < allowed.tries;
}

bool CAccount::ProofAllowed() {
    std::lock_guard<std::mutex> lk(m_lock);
    return RoomForProof();
}

bool CAccount::TakeProof() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!RoomForProof()) return false;
    m_proofs.push_back(NowMs());
    return true;
}

void CAccount::ProofConfirmed() {
    // Only the account's one renewal proves the password: the last place
    // taken is its own.
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_proofs.empty()) m_proofs.pop_back();
}

void CAccount::Refused(const std::string& password) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (!m_bKnown || password.size() != m_strPassword.size() ||
        CRYPTO_memcmp(password.data(), m_strPassword.data(), password.size()) != 0)
        return;
    m_bRefused = true;
    m_kept.Wipe();
    m_resume.Wipe();
}

CAccount::Renewal CAccount::BeginRenewal(int64_t deadline, bool mayJoin, bool& ran, bool& joined) {
    std::unique_lock<std::mutex> lk(m_lock);
    ran = joined = false;
    for (;;) {
        // The device took a renewal of this account a moment ago: it is
        // there and the stretch it asks for is kept, so a session that
        // comes now renews at once, as those waiting then did; one renewal
        // at a time would hold each session for the ones before it.
        if (mayJoin && !m_bRenewing && m_eLastRenewal == LOGGED_IN && m_nLoggedInAt != 0 &&
            NowMs() - m_nLoggedInAt < LoginWaitMs()) {
            joined = true;
            return RENEW;
        }
        if (!m_bRenewing) {
            m_bRenewing = true;
            ran = true;
            return RENEW;
        }
        const uint64_t seen = m_nRenewals;
        while (m_nRenewals == seen) {
            const int64_t left = deadline - NowMs();
            if (left <= 0) return UNREACHABLE;
            m_renewed.wait_for(lk, std::chrono::milliseconds(left));
        }
        if (m_eLastRenewal == AWAY) return UNREACHABLE;
        if (m_eLastRenewal == LOCKED_OUT) return LOCKED;
        if (m_eLastRenewal == LOGGED_IN) {
            ran = false;
            return RENEW;
        }
        // Refused: the next tries only what the refusal left usable.
        // Cut short: the next runs it.
    }
}

void CAccount::EndRenewal(Outcome outcome) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        m_bRenewing = false;
        ++m_nRenewals;
        m_eLastRenewal = outcome;
        if (outcome == LOGGED_IN) m_nLoggedInAt = NowMs();
    }
    m_renewed.notify_all();
}

void CAccount::Renewed() {
    std::lock_guard<std::mutex> lk(m_lock);
    if (m_eLastRenewal == LOGGED_IN) m_nLoggedInAt = NowMs();
}

CAccountBook& CAccountBook::Get() {
    static CAccountBook book;
    return book;
}

std::shared_ptr<CAccount> CAccountBook::Find(const in_addr& ip, int port, const std::string& user,
                                             bool create) {
    std::lock_guard<std::mutex> lk(m_lock);
    const Key key{ip.s_addr, port, user};
    auto it = m_accounts.find(key);
    if (it != m_accounts.end())
        if (auto a = it->second.lock()) return a;
    if (!create) return nullptr;
    for (auto e = m_accounts.begin(); e != m_accounts.end();)
        e = e->second.expired() ? m_accounts.erase(e) : std::next(e);
    auto a = std::make_shared<CAccount>();
    m_accounts[key] = a;
    return a;
}

}  // namespace sondel
