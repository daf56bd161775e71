// What a device keeps to renew sessions without the password: for each
// confirmed login, the resumption secret both sides derived, under the
// ticket the client names it by, tied to the account and the password it
// proved.
#pragma once

#include "sondelproto.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace devsim {

// Threads: the owner's lock guards it (CSimDevice::m_lock).
class CResumeTable {
public:
    using Ticket = std::array<uint8_t, sondel::RESUME_TICKET>;
    using Secret = std::array<uint8_t, sondel::RESUME_SECRET>;

    CResumeTable() = default;
    ~CResumeTable() { Clear(); }
    CResumeTable(const CResumeTable&) = delete;
    CResumeTable& operator=(const CResumeTable&) = delete;

    // Keeps secret for user at that password generation under a new
    // ticket; the entry used least lately makes way once the table is full,
    // and entries past their life go. False when no ticket could be made.
    bool Issue(const std::string& user, uint64_t generation, const Secret& secret, Ticket& ticket);
    // The secret of ticket, when it was issued to user at that generation
    // and has not expired.
    bool Find(const std::string& user, uint64_t generation, const Ticket& ticket, Secret& secret);
    // Forgets every secret (a restart).
    void Clear();

private:
    struct Entry {
        std::string user;
        uint64_t generation = 0;
        Secret secret{};
        int64_t expiresMs = 0;
        int64_t usedMs = 0;
    };
    static void Wipe(Entry& e);
    void Expire(int64_t now);

    std::map<Ticket, Entry> m_entries;
};

}  // namespace devsim
