/*
 * Keeps resumption secrets in a map keyed by ticket. Issue and Find each first drop entries past
 * their expiry, so only live entries compete for room or can be found. Issue evicts the entry with
 * the oldest last use once MAX_RESUMPTIONS live entries remain, and Find refreshes that last use,
 * so tickets still in use outlast idle ones. Every entry's secret is cleansed before the entry
 * leaves the map.
 */
#include "simresume.h"

#include "sondelnet.h"

#include <openssl/crypto.h>

#include <algorithm>

using namespace sondel;

namespace devsim {

namespace {

// A device keeps this many secrets at most, each for a day: a client that
// finds its ticket gone logs in with the password again.
constexpr size_t MAX_RESUMPTIONS = 256;
constexpr int64_t RESUMPTION_LIFE_MS = 24 * 3600 * 1000;

}  // namespace

void CResumeTable::Wipe(Entry& e) {
    OPENSSL_cleanse(e.secret.data(), e.secret.size());
}

// An entry whose expiresMs equals now counts as expired; erase returns the next iterator, so the
// loop advances only past entries it keeps.
void CResumeTable::Expire(int64_t now) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second.expiresMs > now) {
            ++it;
            continue;
        }
        Wipe(it->second);
        it = m_entries.erase(it);
    }
}

bool CResumeTable::Issue(const std::string& user, uint64_t generation, const Secret& secret,
                         Ticket& ticket) {
    const int64_t now = NowMs();
    Expire(now);
    // Runs after Expire, so a full table of live entries loses exactly one, leaving at most 255
    // before the insert.
    if (m_entries.size() >= MAX_RESUMPTIONS) {
        auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) {
            return a.second.usedMs < b.second.usedMs;
        });
        Wipe(oldest->second);
        m_entries.erase(oldest);
    }
    // A new ticket that matches a live entry is refused rather than replacing that entry's secret.
    if (!RandomBytes(ticket.data(), ticket.size()) || m_entries.count(ticket)) return false;
    Entry& e = m_entries[ticket];
    e.user = user;
    e.generation = generation;
    e.secret = secret;
    e.expiresMs = now + RESUMPTION_LIFE_MS;
    e.usedMs = now;
    return true;
}

bool CResumeTable::Find(const std::string& user, uint64_t generation, const Ticket& ticket,
                        Secret& secret) {
    const int64_t now = NowMs();
    Expire(now);
    auto it = m_entries.find(ticket);
    // The ticket alone is not enough: the user and the generation stored at Issue must both match,
    // so a ticket presented under another account or another generation is not found.
    if (it == m_entries.end() || it->second.user != user || it->second.generation != generation)
        return false;
    it->second.usedMs = now;
    secret = it->second.secret;
    return true;
}

void CResumeTable::Clear() {
    for (auto& [ticket, e] : m_entries) Wipe(e);
    m_entries.clear();
}

}  // namespace devsim
