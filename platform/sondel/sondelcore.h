// Inside the device SDK: the process-wide handle tables, the keep-alive
// thread and the upgrade senders, and one firmware upgrade.
// Threads: see CSondelCore and CUpgrade.
#pragma once

#include "sondel.h"
#include "sondelsession.h"

#include <openssl/crypto.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace sondel {

// How long a held session may send nothing before a keep-alive
// (SondelSetKeepAlive).
int KeepAliveMs();
void SetKeepAliveMs(int ms);

class CUpgrade;

// Process-wide handle tables. A session may be held under several login
// handles (SondelLogin on a device that admits one session per user); it
// is logged out with its last handle.
// Threads: any caller; m_lock guards m_sessions, m_upgrades, m_nNextHandle,
// m_strCustomer, m_leaving, m_arriving, m_oneSession and m_nLoggedOut;
// m_loggedOut signals a logout done, m_arrived a login ended. Objects are shared so a call in
// flight keeps its session alive while another thread logs it out.
class CSondelCore {
public:
    static CSondelCore& Get() {
        static CSondelCore core;
        return core;
    }
    // OpenSSL frees its tables at exit, in the reverse order of what was
    // registered: set up before this object, it goes only after the
    // destructor has joined the threads that seal keep-alives and upgrade
    // steps. A call that asks for nothing returns before it registers that
    // cleanup; the error texts are a harmless thing to ask for.
    CSondelCore() { OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr); }
    ~CSondelCore();

    long AddSession(int fd, const tag_SessionKeys& keys, const tag_Credentials& who,
                    const unsigned char* devInfo, std::shared_ptr<CAccount> account) {
        {
            std::lock_guard<std::mutex> lk(m_keepLock);
            if (!m_keeper.joinable() && !m_bKeepQuit)
                m_keeper = std::thread([this] { KeepLoop(); });
        }
        std::lock_guard<std::mutex> lk(m_lock);
        long h = ++m_nNextHandle;
        m_sessions[h] = std::make_shared<CSession>(fd, keys, who, devInfo, std::move(account));
        return h;
    }
    // A new handle on a held session of user at ip:port that is not lost,
    // with the device information of its login; 0 when none is held, or
    // the device is not known to admit one session of the user. refused
    // tells that the device has just refused a second session of the user:
    // it is known so while the user's sessions last.
    long ShareSession(const in_addr& ip, int port, const std::string& user, unsigned char* pDevInfo,
                      bool refused);
    std::shared_ptr<CSession> Session(long h) { return Find(m_sessions, h, false); }
    // Removes handle h. last tells whether it was its session's last
    // handle: the caller then logs the session out and says so with
    // LoggedOut; until then a logout of its account counts as under way.
    std::shared_ptr<CSession> TakeSession(long h, bool& last);
    void LoggedOut(const CSession& s);
    // Logouts done so far, of any account.
    uint64_t LogoutsDone();
    // Waits until no logout of user at ip:port is under way, or until
    // deadline; true when one was under way, or any logout was done since
    // LogoutsDone gave `since`: the device may have ended its session.
    bool AwaitLogouts(const in_addr& ip, int port, const std::string& user, uint64_t since,
                      int64_t deadline);
    // The logins of user at ip:port under way in this process (each from
    // its start until its session is added, or it failed, or the device
    // said the user is logged in already).
    void LoginBegins(const in_addr& ip, int port, const std::string& user);
    void LoginEnds(const in_addr& ip, int port, const std::string& user);
    // Waits until no login of user at ip:port is under way, or until
    // deadline.
    void AwaitLogins(const in_addr& ip, int port, const std::string& user, int64_t deadline);
    long AddUpgrade(std::shared_ptr<CUpgrade> u);
    std::shared_ptr<CUpgrade> Upgrade(long h) { return Find(m_upgrades, h, false); }
    std::shared_ptr<CUpgrade> TakeUpgrade(long h) { return Find(m_upgrades, h, true); }
    void SetCustomer(const char* s) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_strCustomer = s ? s : "";
    }
    // The firmware file, read once while any upgrade holds it: a batch
    // upgrade of many devices shares one copy. A file changed since (size,
    // time or inode) is read again.
    std::shared_ptr<const std::vector<uint8_t>> Image(const char* path);
    // Queues an upgrade's next step for the senders.
    void Schedule(std::shared_ptr<CUpgrade> u, int64_t due);

private:
    struct ImageKey {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        int64_t mtimeNs = 0;
        bool operator==(const ImageKey&) const = default;
    };
    struct CachedImage {
        ImageKey key;
        std::weak_ptr<const std::vector<uint8_t>> image;
    };
    struct Step {
        int64_t due;
        uint64_t order;
        std::shared_ptr<CUpgrade> upgrade;
        bool operator>(const Step& o) const { return due != o.due ? due > o.due : order > o.order; }
    };
    void SenderLoop();
    // Sends the keep-alives of the held sessions.
    void KeepLoop();

    // The object under handle h, or null; take also removes it from the table.
    template <class T>
    std::shared_ptr<T> Find(std::map<long, std::shared_ptr<T>>& table, long h, bool take) {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = table.find(h);
        if (it == table.end()) return nullptr;
        auto found = it->second;
        if (take) table.erase(it);
        return found;
    }

    using AccountKey = std::tuple<uint32_t, int, std::string>;
    static AccountKey KeyOf(const CSession& s) { return {s.Ip().s_addr, s.Port(), s.User()}; }

    std::mutex m_lock;
    std::condition_variable m_loggedOut;
    std::condition_variable m_arrived;
    std::map<long, std::shared_ptr<CSession>> m_sessions;
    std::map<AccountKey, int> m_leaving;   // logouts under way, by account
    std::map<AccountKey, int> m_arriving;  // logins under way, by account
    std::set<AccountKey> m_oneSession;     // accounts that admit one session
    uint64_t m_nLoggedOut = 0;
    std::map<long, std::shared_ptr<CUpgrade>> m_upgrades;
    long m_nNextHandle = 0;
    std::string m_strCustomer;
    // m_imageLock guards m_images; m_stepLock guards m_steps, m_nOrder,
    // m_bQuit and m_senders (started with the first upgrade).
    std::mutex m_imageLock;
    std::map<std::string, CachedImage> m_images;
    std::mutex m_stepLock;
    std::condition_variable m_stepCv;
    std::priority_queue<Step, std::vector<Step>, std::greater<Step>> m_steps;
    uint64_t m_nOrder = 0;
    bool m_bQuit = false;
    std::vector<std::thread> m_senders;
    // m_keepLock guards m_keeper (started with the first login) and
    // m_bKeepQuit.
    std::mutex m_keepLock;
    std::condition_variable m_keepCv;
    std::thread m_keeper;
    bool m_bKeepQuit = false;
};

// One firmware upgrade: the shared file, the callback and where it stands.
// The senders of CSondelCore take it one step at a time (a chunk, the end,
// a status poll), so the number of threads does not grow with the number
// of upgrades.
// Threads: Start and Stop on any thread; Step on a sender thread, where the
// callback runs. m_stepLock is held through a step, so Stop returns only
// once no step runs; m_stepThread (atomic) lets a callback close its own
// upgrade.
class CUpgrade : public std::enable_shared_from_this<CUpgrade> {
public:
    CUpgrade(long login, std::shared_ptr<CSession> s,
             std::shared_ptr<const std::vector<uint8_t>> image, SONDEL_UPGRADE_CALLBACK cb,
             void* user)
        : m_login(login),
          m_session(std::move(s)),
          m_image(std::move(image)),
          m_cb(cb),
          m_pUser(user) {}
    ~CUpgrade() { Stop(); }

    void SetHandle(long h) { m_handle = h; }

    bool Start();

    void Stop();

    // One step; gives when the next is due, or -1 when the upgrade ended.
    int64_t Step();

private:
    void Report(long total, long pos);
    int64_t End(long pos);

    int64_t StepLocked();

    const long m_login;  // the handle it was opened on, told to the callback
    std::shared_ptr<CSession> m_session;
    std::shared_ptr<const std::vector<uint8_t>> m_image;
    SONDEL_UPGRADE_CALLBACK m_cb;
    void* m_pUser;
    long m_handle = 0;
    std::atomic<bool> m_bStarted{false};
    std::atomic<bool> m_bStop{false};
    std::atomic<std::thread::id> m_stepThread{};
    std::mutex m_stepLock;
    size_t m_nSent = 0;
    bool m_bEnded = false;
    long m_nLastTotal = 0, m_nLastPos = 0;
};

}  // namespace sondel
