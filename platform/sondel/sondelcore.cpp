// The core's loops: the keep-alive thread, which sends every held session
// its keep-alive when it has sent nothing for a while, and the upgrade
// senders, which take every running upgrade one step at a time; also the
// firmware files shared by the upgrades.
// Threads: KeepLoop runs on the keep-alive thread (started with the first
// login), SenderLoop and CUpgrade::Step on the senders (started with the
// first upgrade); the rest on any caller's thread. The destructor, at the
// process's exit, joins them all.
#include "sondelcore.h"

#include "zanutil.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

namespace sondel {

namespace {

constexpr size_t UPGRADE_CHUNK = 64 * 1024;
constexpr size_t MAX_FIRMWARE = 256u << 20;
// Threads that send every running upgrade its next step.
constexpr size_t UPGRADE_SENDERS = 8;
constexpr int UPGRADE_POLL_MS = 100;
// A quarter of the 120 s a device usually gives an idle session.
constexpr int KEEPALIVE_MS = 30000;
std::atomic<int> s_nKeepAliveMs{KEEPALIVE_MS};

}  // namespace

int KeepAliveMs() {
    return s_nKeepAliveMs.load();
}

void SetKeepAliveMs(int ms) {
    s_nKeepAliveMs = ms > 0 ? ms : KEEPALIVE_MS;
}

// Runs once: the exchange makes any later call return false without sending. The device gets
// OP_UPG_BEGIN with the image size as an int32, and only its ST_OK queues the first step, due at
// once. shared_from_this needs the upgrade to be owned by a shared_ptr.
bool CUpgrade::Start() {
    if (m_bStarted.exchange(true)) return false;
    Message req, rep;
    req.op = OP_UPG_BEGIN;
    req.a = static_cast<int32_t>(m_image->size());
    if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
        return false;
    CSondelCore::Get().Schedule(shared_from_this(), NowMs());
    return true;
}

// Taking and dropping m_stepLock makes Stop wait until a running step has finished. A callback
// that closes its own upgrade runs on that step's thread and would block on the lock, so the
// thread id lets it return instead.
void CUpgrade::Stop() {
    m_bStop = true;
    // Closing from inside the callback: the step ends by itself.
    if (m_stepThread.load() == std::this_thread::get_id()) return;
    std::lock_guard<std::mutex> lk(m_stepLock);
}

// The thread id is recorded only while StepLocked runs, which is the only time the callback can
// call Stop. A Stop made during the step turns its due time into -1, so the sender drops the
// upgrade.
int64_t CUpgrade::Step() {
    std::lock_guard<std::mutex> lk(m_stepLock);
    if (m_bStop) return -1;
    m_stepThread = std::this_thread::get_id();
    const int64_t next = StepLocked();
    m_stepThread = std::thread::id();
    return m_bStop ? -1 : next;
}

// Repeated (total, pos) pairs are dropped: a device that reports 40% on two polls gives one
// callback. After Stop nothing is reported.
void CUpgrade::Report(long total, long pos) {
    if (m_bStop) return;
    if (total == m_nLastTotal && pos == m_nLastPos) return;
    m_nLastTotal = total;
    m_nLastPos = pos;
    if (m_cb) m_cb(m_login, m_handle, total, pos, m_pUser);
}

// pos carries the result: -1 when the device finished, -2 on any failure. Both go out with total
// 0, and the -1 return tells the sender to drop the upgrade.
int64_t CUpgrade::End(long pos) {
    Report(0, pos);
    return -1;
}

// m_nSent and m_bEnded pick the phase: data chunks, then OP_UPG_END, then status polls. For a 150
// KiB image the chunks are 64, 64 and 22 KiB, each reported as (size, sent) and due at once.
int64_t CUpgrade::StepLocked() {
    Message req, rep;
    const std::vector<uint8_t>& image = *m_image;
    if (m_nSent < image.size()) {
        const size_t n = std::min(UPGRADE_CHUNK, image.size() - m_nSent);
        req.op = OP_UPG_DATA;
        req.data.assign(image.begin() + static_cast<std::ptrdiff_t>(m_nSent),
                        image.begin() + static_cast<std::ptrdiff_t>(m_nSent + n));
        if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
            return End(-2);
        m_nSent += n;
        Report(static_cast<long>(image.size()), static_cast<long>(m_nSent));
        return NowMs();
    }
    if (!m_bEnded) {
        req.op = OP_UPG_END;
        if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED || rep.a != ST_OK)
            return End(-2);
        m_bEnded = true;
        return NowMs();
    }
    // The device writes the image now; its progress is polled.
    req.op = OP_UPG_STATUS;
    if (m_session->Call(req, rep, DEFAULT_WAIT_MS) != CSession::ANSWERED) return End(-2);
    if (rep.a == UPG_DONE) return End(-1);
    if (rep.a == UPG_FAILED || rep.a < 0) return End(-2);
    // Any other state reports the device's percentage, clamped to 0..100, with total -1, and polls
    // again UPGRADE_POLL_MS later.
    Report(-1, std::clamp<long>(rep.b, 0, 100));
    return NowMs() + UPGRADE_POLL_MS;
}

// The stat key holds device, inode, size and mtime in ns: mtime 5 s and 7 ns gives 5000000007. A
// cached copy is reused only if the key still matches and some upgrade still holds it. m_imageLock
// is held through the read, so callers for the same file wait and then share one copy. An empty or
// unreadable file gives null.
std::shared_ptr<const std::vector<uint8_t>> CSondelCore::Image(const char* path) {
    if (path == nullptr) return nullptr;
    struct stat st {};
    if (stat(path, &st) != 0) return nullptr;
    const ImageKey key{st.st_dev, st.st_ino, st.st_size,
                       static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    std::lock_guard<std::mutex> lk(m_imageLock);
    auto it = m_images.find(path);
    if (it != m_images.end() && it->second.key == key) {
        if (auto image = it->second.image.lock()) return image;
    }
    // Entries of files no upgrade holds any more go with the next read.
    for (auto e = m_images.begin(); e != m_images.end();)
        e = e->second.image.expired() ? m_images.erase(e) : std::next(e);
    auto image = std::make_shared<std::vector<uint8_t>>();
    if (ZanReadRegularFile(path, *image, MAX_FIRMWARE) != ZAN_OK || image->empty()) return nullptr;
    m_images[path] = CachedImage{key, image};
    return image;
}

// The senders start with the first scheduled step, and nothing is queued after quit. m_nOrder
// breaks ties, so steps due at the same time run in the order they were queued.
void CSondelCore::Schedule(std::shared_ptr<CUpgrade> u, int64_t due) {
    {
        std::lock_guard<std::mutex> lk(m_stepLock);
        if (m_bQuit) return;
        if (m_senders.empty())
            for (size_t i = 0; i < UPGRADE_SENDERS; ++i)
                m_senders.emplace_back([this] { SenderLoop(); });
        m_steps.push(Step{due, m_nOrder++, std::move(u)});
    }
    m_stepCv.notify_one();
}

// A sender sleeps until the earliest due time and then checks again, because an earlier step may
// have been pushed meanwhile. The step runs without m_stepLock, so the other senders keep serving
// other upgrades.
void CSondelCore::SenderLoop() {
    std::unique_lock<std::mutex> lk(m_stepLock);
    while (!m_bQuit) {
        if (m_steps.empty()) {
            m_stepCv.wait(lk);
            continue;
        }
        const int64_t wait = m_steps.top().due - NowMs();
        if (wait > 0) {
            m_stepCv.wait_for(lk, std::chrono::milliseconds(wait));
            continue;
        }
        std::shared_ptr<CUpgrade> u = m_steps.top().upgrade;
        m_steps.pop();
        lk.unlock();
        const int64_t next = u->Step();
        lk.lock();
        if (next >= 0 && !m_bQuit) {
            m_steps.push(Step{next, m_nOrder++, std::move(u)});
            // The pushed step may be due before the one the other senders wait on.
            m_stepCv.notify_one();
        }
    }
}

// Without refused, a new handle is given only for accounts already known to admit one session. The
// handle points at the same CSession object. pDevInfo must hold DevInfo().size() bytes. When
// refused is set but no live session is found, the account is not recorded.
long CSondelCore::ShareSession(const in_addr& ip, int port, const std::string& user,
                               unsigned char* pDevInfo, bool refused) {
    const AccountKey key{ip.s_addr, port, user};
    std::lock_guard<std::mutex> lk(m_lock);
    if (!refused && !m_oneSession.count(key)) return 0;
    for (const auto& [h, s] : m_sessions) {
        if (s->Lost() || KeyOf(*s) != key) continue;
        // Known from now on, until the user's last session goes.
        m_oneSession.insert(key);
        if (pDevInfo) memcpy(pDevInfo, s->DevInfo().data(), s->DevInfo().size());
        const long shared = ++m_nNextHandle;
        m_sessions[shared] = s;
        return shared;
    }
    return 0;
}

// last is true when no other handle maps to the same session object. Its logout then counts as
// under way in m_leaving, and the one-session mark is dropped once no handle of the account is
// left.
std::shared_ptr<CSession> CSondelCore::TakeSession(long h, bool& last) {
    std::lock_guard<std::mutex> lk(m_lock);
    last = false;
    auto it = m_sessions.find(h);
    if (it == m_sessions.end()) return nullptr;
    auto s = std::move(it->second);
    m_sessions.erase(it);
    last = std::none_of(m_sessions.begin(), m_sessions.end(),
                        [&](const auto& e) { return e.second == s; });
    if (last) {
        const AccountKey key = KeyOf(*s);
        ++m_leaving[key];
        if (std::none_of(m_sessions.begin(), m_sessions.end(),
                         [&](const auto& e) { return KeyOf(*e.second) == key; }))
            m_oneSession.erase(key);
    }
    return s;
}

void CSondelCore::LoggedOut(const CSession& s) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = m_leaving.find(KeyOf(s));
        if (it != m_leaving.end() && --it->second == 0) m_leaving.erase(it);
        ++m_nLoggedOut;
    }
    m_loggedOut.notify_all();
}

uint64_t CSondelCore::LogoutsDone() {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_nLoggedOut;
}

// With no logout of the account under way, only the global counter can tell that some logout
// happened since `since`. Otherwise the wait ends when the account's logouts finish or the
// deadline passes, and it returns true either way.
bool CSondelCore::AwaitLogouts(const in_addr& ip, int port, const std::string& user, uint64_t since,
                               int64_t deadline) {
    const AccountKey key{ip.s_addr, port, user};
    std::unique_lock<std::mutex> lk(m_lock);
    if (!m_leaving.count(key)) return m_nLoggedOut != since;
    for (int64_t left; m_leaving.count(key) && (left = deadline - NowMs()) > 0;)
        m_loggedOut.wait_for(lk, std::chrono::milliseconds(left));
    return true;
}

void CSondelCore::LoginBegins(const in_addr& ip, int port, const std::string& user) {
    std::lock_guard<std::mutex> lk(m_lock);
    ++m_arriving[AccountKey{ip.s_addr, port, user}];
}

void CSondelCore::LoginEnds(const in_addr& ip, int port, const std::string& user) {
    {
        std::lock_guard<std::mutex> lk(m_lock);
        auto it = m_arriving.find(AccountKey{ip.s_addr, port, user});
        if (it != m_arriving.end() && --it->second == 0) m_arriving.erase(it);
    }
    m_arrived.notify_all();
}

void CSondelCore::AwaitLogins(const in_addr& ip, int port, const std::string& user,
                              int64_t deadline) {
    const AccountKey key{ip.s_addr, port, user};
    std::unique_lock<std::mutex> lk(m_lock);
    for (int64_t left; m_arriving.count(key) && (left = deadline - NowMs()) > 0;)
        m_arrived.wait_for(lk, std::chrono::milliseconds(left));
}

// Sessions and upgrades draw on one counter, so a handle is never found in both tables.
long CSondelCore::AddUpgrade(std::shared_ptr<CUpgrade> u) {
    std::lock_guard<std::mutex> lk(m_lock);
    long h = ++m_nNextHandle;
    u->SetHandle(h);
    m_upgrades[h] = std::move(u);
    return h;
}

// The check period is the interval divided by 4, clamped to 10..1000 ms: 30000 gives 1000, and 20
// gives 10. Sessions are copied under m_lock and served outside it, so slow keep-alives do not
// hold up the handle table.
void CSondelCore::KeepLoop() {
    std::unique_lock<std::mutex> lk(m_keepLock);
    while (!m_bKeepQuit) {
        const int interval = KeepAliveMs();
        // A session idle for the interval is served within a quarter more.
        m_keepCv.wait_for(lk, std::chrono::milliseconds(std::clamp(interval / 4, 10, 1000)));
        if (m_bKeepQuit) break;
        lk.unlock();
        std::vector<std::shared_ptr<CSession>> held;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (auto& [h, s] : m_sessions) held.push_back(s);
        }
        for (auto& s : held) s->KeepAlive(interval);
        // The copies are released before the lock is taken again, so a session taken meanwhile is
        // not kept alive by this loop until the next round.
        held.clear();
        lk.lock();
    }
}

// The keep-alive thread is joined first. The tables are then emptied under m_lock and the upgrades
// stopped and sessions closed outside it. Stop waits for running steps, and only then are the
// senders told to quit and joined.
CSondelCore::~CSondelCore() {
    {
        std::lock_guard<std::mutex> lk(m_keepLock);
        m_bKeepQuit = true;
    }
    m_keepCv.notify_all();
    if (m_keeper.joinable()) m_keeper.join();
    std::map<long, std::shared_ptr<CUpgrade>> ups;
    std::map<long, std::shared_ptr<CSession>> sessions;
    {
        std::lock_guard<std::mutex> lk(m_lock);
        ups.swap(m_upgrades);
        sessions.swap(m_sessions);
    }
    for (auto& [h, u] : ups) u->Stop();
    for (auto& [h, s] : sessions) s->Close();
    std::vector<std::thread> senders;
    {
        std::lock_guard<std::mutex> lk(m_stepLock);
        m_bQuit = true;
        senders.swap(m_senders);
    }
    m_stepCv.notify_all();
    for (std::thread& t : senders) t.join();
}
}  // namespace sondel
