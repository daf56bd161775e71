// The device SDK against the device simulator on loopback. Every case runs
// its own simulator on its own 127.0.x.0/24 range so cases run in parallel.
#include "zantest/devsimproc.h"
#include "zantest/deviceproxy.h"
#include "zantest/loopback.h"
#include "zantest/tempdir.h"
#include "zantest/waitfor.h"
#include "sondel.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "sondelspake.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Password stretches a test holds back or counts. The SDK reaches
// OpenSSL's scrypt through the dynamic linker, which finds the definition
// below in the program first; it hands every call on to OpenSSL's.
std::mutex s_stretchLock;
std::condition_variable s_stretchCv;
bool s_bHoldStretches = false;
int s_nStretchesHeld = 0;
std::atomic<int> s_nStretches{0};  // begun in this process

}  // namespace

extern "C" int EVP_PBE_scrypt(const char* pass, size_t passlen, const unsigned char* salt,
                              size_t saltlen, uint64_t N, uint64_t r, uint64_t p, uint64_t maxmem,
                              unsigned char* key, size_t keylen) {
    using Scrypt = int (*)(const char*, size_t, const unsigned char*, size_t, uint64_t, uint64_t,
                           uint64_t, uint64_t, unsigned char*, size_t);
    static const auto real = reinterpret_cast<Scrypt>(dlsym(RTLD_NEXT, "EVP_PBE_scrypt"));
    ++s_nStretches;
    {
        std::unique_lock<std::mutex> lk(s_stretchLock);
        if (s_bHoldStretches) {
            ++s_nStretchesHeld;
            s_stretchCv.notify_all();
            s_stretchCv.wait(lk, [] { return !s_bHoldStretches; });
            --s_nStretchesHeld;
        }
    }
    return real(pass, passlen, salt, saltlen, N, r, p, maxmem, key, keylen);
}

namespace {

const int SDK_PORT = 34567;

struct Device {
    std::string ip;
    std::string extra;  // more fleet lines
};

std::string FleetOf(const std::vector<Device>& devices, const std::string& defaults = "") {
    std::string s =
        "[defaults]\naccount=admin:Adm1n!pw\naccount=operator:0per-pw\ndevice_time=2026-12-14 "
        "10:00:00\nscrypt_log_n=10\n" +
        defaults;
    int i = 0;
    for (const auto& d : devices) {
        char mac[32];
        snprintf(mac, sizeof mac, "02:11:22:33:44:%02X", ++i);
        s += "[device]\nmac=" + std::string(mac) + "\nip=" + d.ip + "\n" + d.extra + "\n";
    }
    return s;
}

class SondelTest : public ::testing::Test {
protected:
    bool StartSim(const std::vector<Device>& devices, const std::string& defaults = "",
                  const std::vector<std::string>& args = {}) {
        if (!m_sim.Start(DEVSIM_PATH, FleetOf(devices, defaults), args)) return false;
        m_sim.ExportDiscovery();
        SondelInit(0, nullptr);
        return true;
    }
    // An address of this case's own block, for its simulator's devices.
    std::string Ip(unsigned host) const { return m_sim.Block().Ip(host); }
    long Login(const std::string& ip, const char* user = "admin", const char* pw = "Adm1n!pw",
               int* error = nullptr, int port = SDK_PORT) {
        unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
        int err = -100;
        long h = SondelLogin(ip.c_str(), port, user, pw, info, &err, 0, nullptr);
        if (error) *error = err;
        return h;
    }
    // Entries of one search, decoded. The search ends once maxEntries have
    // answered: a loop waiting for a change asks for the fleet's online
    // devices and is not held for the rest of the wait; a test that must
    // hear everything the wait brings keeps the default.
    std::vector<sondel::SearchEntry> Search(int maxEntries = 64) {
        std::vector<char> buf(static_cast<size_t>(maxEntries) * SONDEL_SEARCH_ENTRY_SIZE);
        int count = -1;
        EXPECT_NE(0, SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()),
                                                      &count, 2, 600));
        std::vector<sondel::SearchEntry> out(static_cast<size_t>(std::max(count, 0)));
        for (size_t i = 0; i < out.size(); ++i)
            sondel::DecodeEntry(reinterpret_cast<uint8_t*>(buf.data()) + i * sondel::ENTRY_SIZE,
                                out[i]);
        return out;
    }
    zantest::CDevsimProcess m_sim;
};

TEST(SecureChannel, RefusesReplayReorderAndTampering) {
    std::array<uint8_t, sondel::KEY_SIZE> k1{}, k2{};
    k1.fill(1);
    k2.fill(2);
    sondel::CSecureChannel a, b;
    a.SetKeys(k1, k2);
    b.SetKeys(k2, k1);
    std::vector<std::vector<uint8_t>> frames(3);
    const uint8_t msg[] = "config block";
    for (auto& f : frames) ASSERT_TRUE(a.Seal(msg, sizeof msg, f));
    std::vector<uint8_t> plain;
    EXPECT_FALSE(b.Open(frames[1].data(), frames[1].size(), plain)) << "out of order";
    ASSERT_TRUE(b.Open(frames[0].data(), frames[0].size(), plain));
    EXPECT_EQ(0, memcmp(plain.data(), msg, sizeof msg));
    EXPECT_FALSE(b.Open(frames[0].data(), frames[0].size(), plain)) << "replayed";
    auto bad = frames[1];
    bad[12] ^= 0x40;
    EXPECT_FALSE(b.Open(bad.data(), bad.size(), plain)) << "tampered";
    EXPECT_TRUE(b.Open(frames[1].data(), frames[1].size(), plain))
        << "the genuine frame still opens";
    // A frame sealed for the other direction does not open here.
    std::vector<uint8_t> back;
    ASSERT_TRUE(b.Seal(msg, sizeof msg, back));
    EXPECT_FALSE(b.Open(back.data(), back.size(), plain));
    EXPECT_FALSE(b.Open(back.data(), 5, plain));
}

// The device's handshake time travels only to clients that read it: a
// client of the older version gets the login costs it always got.
// Each login message has one layout; a Hello or Challenge of any version
// is read, so that a peer of another version can be told so.
TEST(SondelProto, LoginMessagesHaveOneLayout) {
    using namespace sondel;
    LoginParams params;
    params.salt.fill(7);
    std::vector<uint8_t> frame = EncodeLoginParams(params);
    EXPECT_EQ(size_t{1 + 4 + PASSWORD_SALT + 3}, frame.size());
    LoginParams gotParams;
    ASSERT_TRUE(ParseLoginParams(frame.data(), frame.size(), gotParams));
    EXPECT_EQ(params.salt, gotParams.salt);
    frame.resize(frame.size() + 4);
    EXPECT_FALSE(ParseLoginParams(frame.data(), frame.size(), gotParams)) << "a longer one";

    LoginResult result;
    result.error = LOGIN_REPEAT;
    result.info.fill(3);
    result.confirmV.fill(9);
    frame = EncodeLoginResult(result);
    LoginResult gotResult;
    ASSERT_TRUE(ParseLoginResult(frame.data(), frame.size(), gotResult));
    EXPECT_EQ(LOGIN_REPEAT, gotResult.error);
    EXPECT_EQ(result.info, gotResult.info);
    EXPECT_EQ(result.confirmV, gotResult.confirmV);
    EXPECT_FALSE(ParseLoginResult(frame.data(), frame.size() - SPAKE_CONFIRM, gotResult));
    // The ticket and the policy count only under the tag of the login's key.
    HandshakeKeys hs;
    hs.transcript.assign(2 * NONCE_SIZE + 2 * PUBKEY_SIZE, 1);
    std::array<uint8_t, SPAKE_KEY> key{};
    key.fill(2);
    result.ticket.fill(4);
    result.policy = {3, 60000};
    const SpakeMac tag = ResultTag(hs, key, result);
    for (auto change : std::vector<std::function<void(LoginResult&)>>{
             [](LoginResult& r) { r.ticket[0] ^= 1; }, [](LoginResult& r) { r.policy.tries = 300; },
             [](LoginResult& r) { r.policy.windowMs = 1; },
             [](LoginResult& r) { r.info[0] ^= 1; }}) {
        LoginResult changed = result;
        change(changed);
        frame = EncodeLoginResult(changed);
        ASSERT_TRUE(ParseLoginResult(frame.data(), frame.size(), gotResult));
        EXPECT_FALSE(MacEqual(tag, ResultTag(hs, key, gotResult)));
    }

    // A renewal carries the account, the ticket and a proof of the secret.
    Resume resume;
    resume.user = "admin";
    resume.ticket.fill(6);
    resume.proof.fill(8);
    frame = EncodeResume(resume);
    EXPECT_EQ(size_t{1 + 1 + 5 + RESUME_TICKET + SPAKE_CONFIRM}, frame.size());
    Resume gotResume;
    ASSERT_TRUE(ParseResume(frame.data(), frame.size(), gotResume));
    EXPECT_EQ(resume.user, gotResume.user);
    EXPECT_EQ(resume.ticket, gotResume.ticket);
    EXPECT_EQ(resume.proof, gotResume.proof);
    EXPECT_FALSE(ParseResume(frame.data(), frame.size() - 1, gotResume)) << "a shorter one";

    LoginAnswer answer;
    answer.error = LOGIN_LOCKED;
    answer.shareV.fill(5);
    frame = EncodeLoginAnswer(answer);
    LoginAnswer gotAnswer;
    ASSERT_TRUE(ParseLoginAnswer(frame.data(), frame.size(), gotAnswer));
    EXPECT_EQ(LOGIN_LOCKED, gotAnswer.error);
    EXPECT_EQ(answer.shareV, gotAnswer.shareV);
    frame.resize(frame.size() + SPAKE_CONFIRM);
    EXPECT_FALSE(ParseLoginAnswer(frame.data(), frame.size(), gotAnswer)) << "a longer one";

    for (const uint8_t version : {PROTO_VERSION - 1, +PROTO_VERSION, PROTO_VERSION + 1}) {
        Hello hello;
        hello.version = version;
        frame = EncodeChallenge(hello);
        Hello back;
        ASSERT_TRUE(ParseChallenge(frame.data(), frame.size(), back)) << int{version};
        EXPECT_EQ(version, back.version);
        EXPECT_FALSE(ParseHello(frame.data(), frame.size(), back)) << "a Challenge is no Hello";
    }
}

TEST_F(SondelTest, LoginErrorsHaveTheirOwnCodes) {
    ASSERT_TRUE(StartSim({{Ip(1), ""},
                          {Ip(2), "lock_after=2\n"},
                          {Ip(3), "offline=1\n"},
                          {Ip(4), "refuse_login=7\n"},
                          {Ip(5), "single_session=1\n"},
                          {Ip(6), "refuse_login=6\n"}}));
    struct Case {
        const char* what;
        std::string ip;
        const char* user;
        const char* pw;
        int code;  // 0: success
        // Through a proxy: another client of the device to this process,
        // which shares no session with the logins here.
        bool otherClient = false;
    };
    zantest::CDeviceProxy proxy(Ip(7), Ip(5), SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const Case cases[] = {
        {"right password", Ip(1), "admin", "Adm1n!pw", 0},
        {"second account", Ip(1), "operator", "0per-pw", 0},
        {"wrong password", Ip(1), "admin", "nope", SONDEL_LOGIN_WRONG_PASSWORD},
        {"empty password", Ip(1), "admin", "", SONDEL_LOGIN_WRONG_PASSWORD},
        {"unknown user, answered as a wrong password", Ip(1), "ghost", "Adm1n!pw",
         SONDEL_LOGIN_WRONG_PASSWORD},
        {"password of another user", Ip(1), "operator", "Adm1n!pw", SONDEL_LOGIN_WRONG_PASSWORD},
        {"first wrong before lock", Ip(2), "admin", "bad", SONDEL_LOGIN_WRONG_PASSWORD},
        {"second wrong locks", Ip(2), "admin", "bad", SONDEL_LOGIN_WRONG_PASSWORD},
        {"locked refuses the right one", Ip(2), "admin", "Adm1n!pw", SONDEL_LOGIN_LOCKED},
        {"other account not locked", Ip(2), "operator", "0per-pw", 0},
        {"offline device", Ip(3), "admin", "Adm1n!pw", SONDEL_LOGIN_CONNECT},
        {"busy device", Ip(4), "admin", "Adm1n!pw", SONDEL_LOGIN_BUSY},
        {"first session", Ip(5), "admin", "Adm1n!pw", 0},
        {"second session of one user, another client", Ip(5), "admin", "Adm1n!pw",
         SONDEL_LOGIN_REPEAT, true},
        {"blacklisted", Ip(6), "admin", "Adm1n!pw", SONDEL_LOGIN_BLACKLIST},
        {"not an address", m_sim.Block().Prefix(), "admin", "Adm1n!pw", SONDEL_LOGIN_OTHER},
    };
    std::vector<long> handles;
    for (const Case& c : cases) {
        int err = -100;
        long h = c.otherClient ? Login(proxy.Ip(), c.user, c.pw, &err, proxy.Port())
                               : Login(c.ip, c.user, c.pw, &err);
        if (c.code == 0) {
            EXPECT_NE(0, h) << c.what;
            EXPECT_EQ(0, err) << c.what;
            handles.push_back(h);
        } else {
            EXPECT_EQ(0, h) << c.what;
            EXPECT_EQ(c.code, err) << c.what;
        }
    }
    // Codes plus one stay within the login error table.
    for (long h : handles) EXPECT_EQ(1, SondelLogout(h));
    EXPECT_EQ(0, SondelLogout(handles.front())) << "a handle is gone after its logout";
}

TEST_F(SondelTest, SlowDeviceTimesOutAndBadHandlesFail) {
    ASSERT_TRUE(StartSim({{Ip(1), "slow_ms=1200\n"}, {Ip(2), ""}}));
    int err = 0;
    SondelSetLoginWait(300);
    EXPECT_EQ(0, Login(Ip(1), "admin", "Adm1n!pw", &err));
    SondelSetLoginWait(0);
    EXPECT_EQ(SONDEL_LOGIN_TIMEOUT, err);
    char buf[324];
    unsigned long got = 0;
    EXPECT_EQ(0, SondelGetConfig(12345, 191, -1, buf, sizeof buf, &got, -1, 0, nullptr));
    EXPECT_EQ(0, SondelReboot(0));
    EXPECT_EQ(0, SondelUpgradeStart(777));
    EXPECT_EQ(0, SondelUpgradeClose(777));
    // A null out-argument or buffer is refused, not written through.
    long h = Login(Ip(2));
    ASSERT_NE(0, h);
    EXPECT_EQ(0, SondelGetConfig(h, 191, -1, nullptr, 324, &got, -1, 0, nullptr));
    EXPECT_EQ(0, SondelGetConfig(h, 191, -1, buf, 100, &got, -1, 0, nullptr)) << "buffer too small";
    EXPECT_EQ(0, SondelGetUserInfo(h, nullptr, 1000));
    EXPECT_EQ(1, SondelGetConfig(h, 191, -1, buf, sizeof buf, &got, -1, 0, nullptr));
    EXPECT_EQ(324u, got);
    SondelLogout(h);
}

// Forwards one TCP connection at a time to the device and records both ways.
class CRecordingProxy {
public:
    CRecordingProxy(const std::string& listenIp, const std::string& targetIp, int targetPort)
        : m_listenIp(listenIp), m_target(targetIp), m_nTargetPort(targetPort) {
        m_listen = zantest::ListenLoopback(m_nPort, 8, listenIp.c_str());
        m_thread = std::thread([this] { Run(); });
    }
    ~CRecordingProxy() {
        m_bStop = true;
        m_thread.join();
        close(m_listen);
    }
    int Port() const { return m_nPort; }
    const std::string& Ip() const { return m_listenIp; }
    std::string Captured() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_captured;
    }
    std::vector<std::string> ClientChunks() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_clientChunks;
    }
    // Requests the client sent after its logins, on every connection.
    int Requests() const { return m_nRequests.load(); }
    // The next request reaches the device, which answers it, but the
    // connection ends before the reply comes back.
    void CutAfterNextRequest() { m_bCut = true; }

private:
    void Run() {
        while (!m_bStop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int c = accept(m_listen, nullptr, nullptr);
            if (c < 0) continue;
            int d = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(static_cast<uint16_t>(m_nTargetPort));
            inet_pton(AF_INET, m_target.c_str(), &sa.sin_addr);
            if (connect(d, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
                close(c);
                close(d);
                continue;
            }
            Pump(c, d);
            close(c);
            close(d);
        }
    }
    // The client frames of one connection, counted as they pass; true when
    // the chunk ends a request the connection is to be cut after.
    bool CountFrames(std::string& pending, int& frames, bool& session, const char* p, size_t n) {
        pending.append(p, n);
        bool cut = false;
        while (pending.size() >= 4) {
            const auto* b = reinterpret_cast<const uint8_t*>(pending.data());
            const size_t len = size_t{b[0]} << 24 | size_t{b[1]} << 16 | size_t{b[2]} << 8 | b[3];
            if (pending.size() < 4 + len) break;
            // After the Hello, the login's sealed frames count up from 0;
            // the session's channel starts again at 0 with its first
            // request (a frame's counter follows its type in the clear).
            uint64_t counter = ~uint64_t{0};
            if (len >= 9 && b[4] == sondel::MSG_SEALED)
                for (int i = 0; i < 8; ++i) counter = (counter << 8) | b[5 + i];
            pending.erase(0, 4 + len);
            if (++frames <= 2) continue;  // the Hello and the login's first
            if (!session && counter != 0) continue;
            session = true;
            ++m_nRequests;
            if (m_bCut.exchange(false)) cut = true;
        }
        return cut;
    }
    void Pump(int c, int d) {
        char buf[65536];
        std::string pending;
        int frames = 0;
        bool session = false;
        while (!m_bStop) {
            pollfd p[2] = {{c, POLLIN, 0}, {d, POLLIN, 0}};
            if (poll(p, 2, 50) <= 0) continue;
            for (int k = 0; k < 2; ++k) {
                if (!(p[k].revents & (POLLIN | POLLHUP))) continue;
                ssize_t n = recv(p[k].fd, buf, sizeof buf, 0);
                if (n <= 0) return;
                {
                    std::lock_guard<std::mutex> lk(m_lock);
                    m_captured.append(buf, static_cast<size_t>(n));
                    if (k == 0) m_clientChunks.emplace_back(buf, static_cast<size_t>(n));
                }
                const bool cut =
                    k == 0 && CountFrames(pending, frames, session, buf, static_cast<size_t>(n));
                send(k == 0 ? d : c, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
                if (cut) return SwallowReply(d);
            }
        }
    }
    // Reads the device's reply to the request just passed on and drops it:
    // once the client sees the connection end, the device has done what the
    // request asked, whatever the machine's load.
    void SwallowReply(int d) {
        std::vector<uint8_t> frame;
        sondel::RecvFrame(d, frame, sondel::NowMs() + 30000);
    }
    std::string m_listenIp;
    std::string m_target;
    int m_nTargetPort;
    int m_listen = -1;
    unsigned short m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::string m_captured;
    std::vector<std::string> m_clientChunks;
    std::atomic<int> m_nRequests{0};
    std::atomic<bool> m_bCut{false};
};

// A scripted device: it answers logins as its script says, each connection
// on a thread of its own, and keeps what each client sends it (message type and
// length). With a password it holds that password's record and admits a
// right proof with its own confirmation, then answers the session's
// requests; without one it is a rogue that holds no record (a random
// share) and claims whatever its script says after a proof.
class CFakeDevice {
public:
    enum OnProof {
        RESULT,   // answers the proof with a result
        CUT,      // ends the connection
        SILENCE,  // says nothing more, until the client hangs up
    };
    struct Script {
        uint8_t version = sondel::PROTO_VERSION;  // of its Challenge
        std::string password;                     // the record it holds; empty: none
        OnProof onProof = RESULT;
        int32_t afterProof = sondel::LOGIN_OK;  // its result's code after a proof
        sondel::ScryptCost cost{10, 8, 1};      // what it asks the client to spend
        sondel::LockoutPolicy policy;           // what an accepted login says of its lock-out
        // Answers every ticket "resumed", with a proof made from the
        // password's record in place of the session's secret.
        bool forgeResume = false;
    };
    CFakeDevice() {
        m_listen = zantest::ListenLoopback(m_nPort, 8, Ip().c_str());
        m_thread = std::thread([this] { Run(); });
    }
    ~CFakeDevice() {
        m_bStop = true;
        Drop();
        m_thread.join();
        close(m_listen);
    }
    std::string Ip() const { return m_block.Ip(1); }
    int Port() const { return m_nPort; }
    // For the connections accepted from now on.
    void SetScript(const Script& script) {
        std::lock_guard<std::mutex> lk(m_lock);
        m_script = script;
    }
    // Ends the connections being served.
    void Drop() {
        std::lock_guard<std::mutex> lk(m_lock);
        for (int fd : m_fds) shutdown(fd, SHUT_RDWR);
    }
    // What the client sent on each connection that ended.
    std::vector<std::vector<std::pair<uint8_t, size_t>>> Transcripts() {
        std::lock_guard<std::mutex> lk(m_lock);
        return m_transcripts;
    }
    // The proofs of the password received on every connection.
    int Proofs() const { return m_nProofs.load(); }
    // The renewals that named a ticket, and those it resumed (with a
    // password, it keeps the tickets of the logins it accepted).
    int Renewals() const { return m_nRenewals.load(); }
    int Resumed() const { return m_nResumed.load(); }
    // Forgets the tickets, as a device that restarted.
    void Forget() {
        std::lock_guard<std::mutex> lk(m_lock);
        m_tickets.clear();
    }

private:
    void Run() {
        std::vector<std::thread> served;
        while (!m_bStop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0) continue;
            Script script;
            {
                std::lock_guard<std::mutex> lk(m_lock);
                m_fds.insert(fd);
                script = m_script;
            }
            served.emplace_back([this, fd, script] {
                std::vector<std::pair<uint8_t, size_t>> seen;
                Serve(fd, script, seen);
                std::lock_guard<std::mutex> lk(m_lock);
                m_transcripts.push_back(std::move(seen));
                m_fds.erase(fd);
                close(fd);
            });
        }
        for (auto& t : served) t.join();
    }
    void Serve(int fd, const Script& script, std::vector<std::pair<uint8_t, size_t>>& seen) {
        using namespace sondel;
        // A safety net, not a speed check: the client's 64 MiB scrypt alone
        // took more than 5 s on a loaded machine.
        const int64_t deadline = NowMs() + 60000;
        std::vector<uint8_t> frame, plain;
        Hello hello;
        if (RecvFrame(fd, frame, deadline) != FRAME_OK ||
            !ParseHello(frame.data(), frame.size(), hello))
            return;
        CKeyExchange kx;
        Challenge ch;
        ch.version = script.version;
        ch.pub = kx.Public();
        std::array<uint8_t, 32> shared{};
        HandshakeKeys hs;
        if (!SendFrame(fd, EncodeChallenge(ch), deadline) || !kx.Derive(hello.pub, shared) ||
            !DeriveHandshake(hello, ch, shared, hs))
            return;
        CSecureChannel chan;
        chan.SetKeys(hs.hsS2C, hs.hsC2S);
        auto reply = [&](const std::vector<uint8_t>& m) {
            std::vector<uint8_t> sealed;
            return chan.Seal(m.data(), m.size(), sealed) && SendFrame(fd, sealed, deadline);
        };
        const std::array<uint8_t, PASSWORD_SALT> salt{};
        SpakeRecord record;
        if (!script.password.empty()) {
            SpakeSecrets secrets;
            EXPECT_TRUE(
                PasswordSecrets(script.password, "admin", "", salt.data(), script.cost, secrets) &&
                SpakeRecordOf(secrets, record));
        }
        SpakeResult keys;
        std::string user;
        // Whatever the client sends until it hangs up.
        while (RecvFrame(fd, frame, deadline) == FRAME_OK &&
               chan.Open(frame.data(), frame.size(), plain) && !plain.empty()) {
            seen.emplace_back(plain[0], plain.size());
            if (plain[0] == MSG_RESUME) {
                ++m_nRenewals;
                Resume resume;
                ASSERT_TRUE(ParseResume(plain.data(), plain.size(), resume));
                ResumeAnswer answer;
                answer.error = RESUME_UNKNOWN;
                std::array<uint8_t, RESUME_SECRET> secret{};
                bool known = false;
                {
                    std::lock_guard<std::mutex> lk(m_lock);
                    auto it = m_tickets.find(resume.ticket);
                    known = !script.password.empty() && it != m_tickets.end();
                    if (known) secret = it->second;
                }
                if (script.forgeResume && !script.password.empty()) {
                    std::copy(record.w0.begin(), record.w0.end(), secret.begin());
                    answer.error = LOGIN_OK;
                    answer.proof = ResumeProof(secret, hs, resume.user, true);
                    reply(EncodeResumeAnswer(answer));
                    continue;
                }
                if (known && MacEqual(resume.proof, ResumeProof(secret, hs, resume.user, false))) {
                    ++m_nResumed;
                    answer.error = LOGIN_OK;
                    answer.proof = ResumeProof(secret, hs, resume.user, true);
                    reply(EncodeResumeAnswer(answer));
                    ResumeKey(secret, hs, keys.shared);
                    return ServeSession(fd, hs, keys);
                }
                reply(EncodeResumeAnswer(answer));
            } else if (plain[0] == MSG_LOGIN_START) {
                LoginStart start;
                ParseLoginStart(plain.data(), plain.size(), start);
                user = start.user;
                LoginParams params;
                params.salt = salt;
                params.cost = script.cost;
                reply(EncodeLoginParams(params));
            } else if (plain[0] == MSG_LOGIN_SHARE) {
                LoginShare share;
                LoginAnswer answer;
                if (!script.password.empty()) {
                    ASSERT_TRUE(ParseLoginShare(plain.data(), plain.size(), share));
                    ASSERT_TRUE(SpakeRespond(record, LoginContext(hs, user), share.shareP,
                                             answer.shareV, keys));
                } else {
                    // Any point of the group will do: the rogue knows no w0.
                    SpakeSecrets any;
                    RandomBytes(any.w1.data(), 31);
                    any.w0 = any.w1;
                    SpakeRecord r;
                    ASSERT_TRUE(SpakeRecordOf(any, r));
                    answer.shareV = r.L;
                }
                reply(EncodeLoginAnswer(answer));
            } else if (plain[0] == MSG_LOGIN_CONFIRM) {
                ++m_nProofs;
                if (script.onProof == CUT) return;
                if (script.onProof == SILENCE) continue;
                LoginConfirm confirm;
                ASSERT_TRUE(ParseLoginConfirm(plain.data(), plain.size(), confirm));
                LoginResult result;
                result.error = script.afterProof;
                const bool right =
                    !script.password.empty() && MacEqual(confirm.confirmP, keys.confirmP);
                // A device that cannot prove itself claims a confirmation.
                if (right)
                    result.confirmV = keys.confirmV;
                else
                    RandomBytes(result.confirmV.data(), result.confirmV.size());
                if (right && result.error == LOGIN_OK) {
                    std::array<uint8_t, RESUME_SECRET> secret{};
                    DeriveResumption(hs, keys.shared, secret);
                    RandomBytes(result.ticket.data(), result.ticket.size());
                    result.policy = script.policy;
                    result.tag = ResultTag(hs, keys.shared, result);
                    std::lock_guard<std::mutex> lk(m_lock);
                    m_tickets[result.ticket] = secret;
                }
                reply(EncodeLoginResult(result));
                if (right && result.error == LOGIN_OK) return ServeSession(fd, hs, keys);
            }
        }
    }
    // Answers every request with the version text until the client goes.
    static void ServeSession(int fd, const sondel::HandshakeKeys& hs,
                             const sondel::SpakeResult& keys) {
        using namespace sondel;
        std::array<uint8_t, KEY_SIZE> c2s{}, s2c{};
        DeriveSession(hs, keys.shared, c2s, s2c);
        CSecureChannel chan;
        chan.SetKeys(s2c, c2s);
        std::vector<uint8_t> frame, plain;
        Message req;
        while (RecvFrame(fd, frame, NowMs() + 60000) == FRAME_OK &&
               chan.Open(frame.data(), frame.size(), plain) &&
               ParseMessage(plain.data(), plain.size(), req)) {
            Message rep;
            rep.op = req.op;
            rep.id = req.id;
            rep.data = {'V', '1'};
            plain = EncodeMessage(rep);
            if (!chan.Seal(plain.data(), plain.size(), frame) ||
                !SendFrame(fd, frame, NowMs() + 5000))
                return;
        }
    }

    zantest::CAddressBlock m_block;
    int m_listen = -1;
    unsigned short m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::mutex m_lock;  // guards m_script, m_fds, m_transcripts, m_tickets
    Script m_script;
    std::map<std::array<uint8_t, sondel::RESUME_TICKET>, std::array<uint8_t, sondel::RESUME_SECRET>>
        m_tickets;
    std::atomic<int> m_nRenewals{0}, m_nResumed{0};
    std::set<int> m_fds;  // the connections being served
    std::vector<std::vector<std::pair<uint8_t, size_t>>> m_transcripts;
    std::atomic<int> m_nProofs{0};
    std::thread m_thread;
};

TEST_F(SondelTest, RogueDeviceLearnsNothingToTestAGuessWith) {
    CFakeDevice fake;
    CFakeDevice::Script rogue;
    fake.SetScript(rogue);
    for (const char* pw : {"Secret-42", "another password entirely"}) {
        int err = 0;
        EXPECT_EQ(0, Login(fake.Ip(), "admin", pw, &err, fake.Port()));
        EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err) << "a device that cannot prove the password";
    }
    ASSERT_TRUE(
        zantest::WaitFor([&] { return fake.Transcripts().size() == 2; }, std::chrono::seconds(10)));
    const auto transcripts = fake.Transcripts();
    // The account name, the share (a random point for any password) and
    // the proof, which lets a device test only the one guess its own share
    // was made for, and none when its share was made for no password; the
    // session is not trusted, and the device's claim is taken for a wrong
    // password.
    const std::vector<std::pair<uint8_t, size_t>> expected = {
        {sondel::MSG_LOGIN_START, 2 + 5},
        {sondel::MSG_LOGIN_SHARE, 1 + sondel::SPAKE_POINT},
        {sondel::MSG_LOGIN_CONFIRM, 1 + sondel::SPAKE_CONFIRM}};
    EXPECT_EQ(expected, transcripts[0]);
    EXPECT_EQ(transcripts[0], transcripts[1]) << "the same whatever the password";
}

// A device that answers in another login version (an older one, or one
// this client does not know) gets a clear refusal, and nothing of the
// password: not even the account's name goes out.
TEST_F(SondelTest, DeviceOfAnotherVersionIsSentNothingOfThePassword) {
    CFakeDevice fake;
    using sondel::PROTO_VERSION;
    for (const uint8_t version : {PROTO_VERSION - 2, PROTO_VERSION - 1, PROTO_VERSION + 1}) {
        SCOPED_TRACE(int{version});
        CFakeDevice::Script script;
        script.version = version;
        script.password = "Adm1n!pw";
        fake.SetScript(script);
        const size_t before = fake.Transcripts().size();
        int err = -100;
        EXPECT_EQ(0, Login(fake.Ip(), "admin", "Adm1n!pw", &err, fake.Port()));
        EXPECT_EQ(SONDEL_LOGIN_VERSION, err);
        ASSERT_TRUE(zantest::WaitFor([&] { return fake.Transcripts().size() == before + 1; },
                                     std::chrono::seconds(10)))
            << "one connection, and no second one in another version";
        EXPECT_TRUE(fake.Transcripts().back().empty());
    }
    EXPECT_EQ(0, fake.Proofs());
}

// After its proof a login takes only the device's confirmation, a wrong
// password, or "locked" (a proof overtaken by a lock-out; see
// RenewalsProveThePasswordOnlyAsOftenAsTheLockOutAllows). A device that says
// anything else after a proof ("try later", busy, or a confirmation that
// does not match) is taken for a wrong password: one proof per login, and
// the sessions of that account send it no other, whether they renew after
// a drop or a later login of the application failed so.
TEST_F(SondelTest, DeviceThatAnswersAProofWithAnythingButItsConfirmationGetsNoOther) {
    CFakeDevice fake;
    const struct Case {
        const char* name;
        int32_t afterProof;
    } cases[] = {
        {"try later", 12},
        {"busy", sondel::LOGIN_BUSY},
        {"already logged in, unconfirmed", sondel::LOGIN_REPEAT},
        {"accepted, unconfirmed", sondel::LOGIN_OK},
    };
    CFakeDevice::Script honest;
    honest.password = "Adm1n!pw";
    char ver[64];
    int len = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeDevice::Script rogue;
        rogue.afterProof = c.afterProof;
        // A session whose device no longer holds the password when its
        // connection ends: its first renewal sends the one proof, and the
        // calls after it none.
        fake.SetScript(honest);
        const long renewing = Login(fake.Ip(), "admin", "Adm1n!pw", nullptr, fake.Port());
        ASSERT_NE(0, renewing);
        fake.SetScript(rogue);
        fake.Drop();
        int before = fake.Proofs();
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(0, SondelQueryInfo(renewing, 50, ver, sizeof ver, &len, 1000));
        EXPECT_EQ(SONDEL_SESSION_LOST, SondelSessionCheck(renewing));
        EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, SondelGetLastError());
        EXPECT_EQ(1, fake.Proofs() - before) << "one proof for the session's renewals";
        SondelLogout(renewing);

        // The application logs in again to the rogue while a session holds
        // the password: one proof, a wrong password, and the session's
        // renewals send none.
        fake.SetScript(honest);
        const long held = Login(fake.Ip(), "admin", "Adm1n!pw", nullptr, fake.Port());
        ASSERT_NE(0, held);
        fake.SetScript(rogue);
        before = fake.Proofs();
        int err = -100;
        EXPECT_EQ(0, Login(fake.Ip(), "admin", "Adm1n!pw", &err, fake.Port()));
        EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err);
        EXPECT_EQ(1, fake.Proofs() - before) << "one proof for the application's login";
        fake.Drop();
        for (int call = 0; call < 3; ++call)
            EXPECT_EQ(0, SondelQueryInfo(held, 50, ver, sizeof ver, &len, 1000));
        EXPECT_EQ(SONDEL_SESSION_LOST, SondelSessionCheck(held));
        EXPECT_EQ(1, fake.Proofs() - before) << "none for the session's renewals";
        SondelLogout(held);
    }
}

// The key exchange authenticates neither side, so anything on the link can
// play the device. A renewal proves the secret of the last confirmed
// login, which gives it nothing; it can claim to have forgotten the ticket,
// and each renewal that then logs in with the password lets it test one
// guess against the proof it gets. Those proofs, when the device does not
// confirm them (the connection cut, silence, or "locked"), are held to the
// device's own lock-out as the confirmed login told it (here 2 within
// 5 s), across all the account's sessions: the session is never lost for
// them, its calls fail as the device unreachable for now, and once the
// link holds again it comes back on its ticket. The application's own
// login sends one proof and says what happened.
TEST_F(SondelTest, RenewalsProveThePasswordOnlyAsOftenAsTheLockOutAllows) {
    constexpr int TRIES = 2, WINDOW_MS = 5000;
    using F = CFakeDevice;
    const struct Case {
        const char* name;
        F::OnProof onProof;
        int32_t afterProof;
        int error;  // what the application's login is told
    } cases[] = {
        {"cut after the proof", F::CUT, sondel::LOGIN_OK, SONDEL_LOGIN_CONNECT},
        {"silent after the proof", F::SILENCE, sondel::LOGIN_OK, SONDEL_LOGIN_TIMEOUT},
        {"locked after the proof", F::RESULT, sondel::LOGIN_LOCKED, SONDEL_LOGIN_LOCKED},
    };
    // Silence costs a login wait a proof.
    SondelSetLoginWait(700);
    F::Script honest;
    honest.password = "Adm1n!pw";
    honest.policy = {TRIES, WINDOW_MS};
    auto play = [&](const Case& c) {
        SCOPED_TRACE(c.name);
        F fake;
        F::Script rogue;
        rogue.onProof = c.onProof;
        rogue.afterProof = c.afterProof;
        char ver[64];
        int len = 0;
        fake.SetScript(honest);
        // Two sessions of the account: the allowance is the account's.
        const long h = Login(fake.Ip(), "admin", "Adm1n!pw", nullptr, fake.Port());
        const long other = Login(fake.Ip(), "admin", "Adm1n!pw", nullptr, fake.Port());
        ASSERT_NE(0, h);
        ASSERT_NE(0, other);
        fake.SetScript(rogue);
        fake.Drop();
        const int before = fake.Proofs();
        const int64_t start = sondel::NowMs();
        int lost = 0;
        // As an application polls its device, a query after another.
        auto poll = [&] {
            for (long s : {h, other}) {
                SondelQueryInfo(s, 50, ver, sizeof ver, &len, 300);
                lost += SondelSessionCheck(s) == SONDEL_SESSION_LOST;
            }
        };
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                poll();
                return fake.Proofs() - before >= TRIES;
            },
            std::chrono::seconds(20)))
            << "the renewals fall back to the password";
        // The allowance is spent: calls still try the ticket, prove no
        // password, and say the device is unreachable for now.
        const int spent = fake.Proofs(), renewals = fake.Renewals();
        EXPECT_EQ(TRIES, spent - before);
        for (int call = 0; call < 3; ++call) {
            EXPECT_EQ(0, SondelQueryInfo(other, 50, ver, sizeof ver, &len, 300));
            EXPECT_EQ(SONDEL_LOGIN_CONNECT, SondelGetLastError());
        }
        EXPECT_EQ(SONDEL_SESSION_UNREACHABLE, SondelSessionCheck(h));
        EXPECT_EQ(SONDEL_LOGIN_CONNECT, SondelGetLastError());
        EXPECT_EQ(spent, fake.Proofs()) << "no place, no proof";
        EXPECT_LT(renewals, fake.Renewals()) << "the ticket is still tried";
        // The places come back a window after they were taken, not sooner.
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                poll();
                return fake.Proofs() - before >= 2 * TRIES;
            },
            std::chrono::seconds(20)));
        const int64_t took = sondel::NowMs() - start;
        EXPECT_GE(took, WINDOW_MS);
        EXPECT_LE(fake.Proofs() - before, TRIES * (took / WINDOW_MS + 1))
            << "over " << took << " ms";
        EXPECT_EQ(0, lost) << "never lost for proofs left unanswered";

        // The application's own login: one proof, and what it was told.
        const int own = fake.Proofs();
        int err = -100;
        EXPECT_EQ(0, Login(fake.Ip(), "admin", "Adm1n!pw", &err, fake.Port()));
        EXPECT_EQ(c.error, err);
        EXPECT_EQ(1, fake.Proofs() - own) << "one proof for the application's login";

        // The device again: both sessions come back on their ticket.
        fake.SetScript(honest);
        fake.Drop();
        const int back = fake.Proofs();
        for (long s : {h, other})
            EXPECT_TRUE(zantest::WaitFor(
                [&] { return SondelQueryInfo(s, 50, ver, sizeof ver, &len, 1000) == 1; },
                std::chrono::seconds(10)));
        EXPECT_EQ(back, fake.Proofs()) << "renewed without the password";
        EXPECT_GE(fake.Resumed(), 1);
        SondelLogout(h);
        SondelLogout(other);
    };
    std::vector<std::thread> devices;
    for (const Case& c : cases) devices.emplace_back(play, std::cref(c));
    for (std::thread& t : devices) t.join();
    SondelSetLoginWait(0);
}

// A renewal proves the secret of the session's confirmed login, which no
// password gives: a device that holds the password's record but not that
// secret, and claims to resume, is not trusted (the call fails as the
// device unreachable, the session is not lost), and is sent no proof of
// the password either. The device of the session then renews it.
TEST_F(SondelTest, DeviceWithThePasswordButNotTheSessionsSecretCannotResumeIt) {
    CFakeDevice fake;
    CFakeDevice::Script honest;
    honest.password = "Adm1n!pw";
    fake.SetScript(honest);
    const long h = Login(fake.Ip(), "admin", "Adm1n!pw", nullptr, fake.Port());
    ASSERT_NE(0, h);
    CFakeDevice::Script forger = honest;
    forger.forgeResume = true;
    fake.SetScript(forger);
    fake.Drop();
    const int proofs = fake.Proofs();
    char ver[64];
    int len = 0;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000));
        EXPECT_EQ(SONDEL_LOGIN_CONNECT, SondelGetLastError());
    }
    EXPECT_EQ(SONDEL_SESSION_UNREACHABLE, SondelSessionCheck(h));
    EXPECT_EQ(proofs, fake.Proofs()) << "no proof of the password for a forged renewal";
    EXPECT_LE(4, fake.Renewals());
    fake.SetScript(honest);
    fake.Drop();
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000) == 1; },
                         std::chrono::seconds(10)));
    EXPECT_EQ(proofs, fake.Proofs());
    SondelLogout(h);
}

// A link that drops between a renewal's proof and the device's answer, many
// times in a row: each proof went unanswered, and a later call brings the
// session back, never lost. Then the device restarts (it forgets its
// tickets) and the link drops right after each password proof: the session
// is not lost either, and comes back once the link holds. No try is
// counted.
TEST_F(SondelTest, SessionWhoseLinkDropsBetweenProofAndResultComesBack) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=1000\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    char ver[64];
    int len = 0;
    // Hello and the renewal's proof reach the device; its answer does not
    // reach the client.
    // Each cut meets a renewal: the calls go on until one made a connection.
    auto cutEach = [&](int frames) {
        const int before = proxy.Accepted();
        proxy.DropAfterClientFrames(frames);
        proxy.Drop();
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000));
                return proxy.Accepted() > before;
            },
            std::chrono::seconds(15)));
        EXPECT_NE(SONDEL_SESSION_LOST, SondelSessionCheck(h));
    };
    for (int drop = 0; drop < 6; ++drop) {
        SCOPED_TRACE(drop);
        cutEach(2);
    }
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000) == 1; },
                         std::chrono::seconds(15)));
    // Hello, the ticket the restarted device does not know, the account,
    // the share and the password's proof; its result does not come back.
    ASSERT_EQ(1, SondelReboot(h));
    for (int drop = 0; drop < 5; ++drop) {
        SCOPED_TRACE(drop);
        cutEach(5);
    }
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelQueryInfo(h, 50, ver, sizeof ver, &len, 1000) == 1; },
                         std::chrono::seconds(15)));
    EXPECT_EQ(1, SondelSessionCheck(h));
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "locks"));
    SondelLogout(h);
}

// A client scripted message by message against the simulator: what the
// device sends it, and its costs.
class CScriptedClient {
public:
    enum Stop {
        AFTER_ANSWER,  // hangs up holding the device's answer to the share
        PROOF,         // sends its proof and reads the result
        TRICKLE,       // sends its proof a byte every 100 ms
    };
    struct Seen {
        uint8_t version = 0;           // of the device's Challenge
        bool answered = false;         // the answer came and opened
        int32_t paramsError = -1;      // the costs' code
        sondel::LoginParams params;    // salt and costs
        int32_t result = -1;           // the result's code (PROOF)
        bool confirmInResult = false;  // the result held the device's confirmation
        int64_t cutMs = -1;            // TRICKLE: from the answer until the device hung up
    };
    // `lateMs`: how long the client waits before each message it sends
    // after its Hello, on top of its work; beforeProof runs between the
    // device's answer and the proof.
    static Seen Run(const std::string& ip, const std::string& password, Stop stop,
                    const std::string& user = "admin", uint8_t version = sondel::PROTO_VERSION,
                    int lateMs = 0, const std::function<void()>& beforeProof = nullptr) {
        using namespace sondel;
        Seen seen;
        in_addr addr{};
        ParseIPv4(ip, addr);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(SDK_PORT);
        sa.sin_addr = addr;
        if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            close(fd);
            return seen;
        }
        const int64_t deadline = NowMs() + 30000;
        std::vector<uint8_t> frame, plain;
        CKeyExchange kx;
        Hello hello;
        hello.version = version;
        hello.pub = kx.Public();
        RandomBytes(hello.nonce.data(), NONCE_SIZE);
        Challenge ch;
        std::array<uint8_t, 32> shared{};
        HandshakeKeys hs;
        CSecureChannel chan;
        auto send = [&](const std::vector<uint8_t>& m) {
            std::vector<uint8_t> sealed;
            std::this_thread::sleep_for(std::chrono::milliseconds(lateMs));
            return chan.Seal(m.data(), m.size(), sealed) && SendFrame(fd, sealed, deadline);
        };
        auto recv = [&] {
            return RecvFrame(fd, frame, deadline) == FRAME_OK &&
                   chan.Open(frame.data(), frame.size(), plain);
        };
        SpakeSecrets secrets;
        CSpakeProver prover;
        LoginShare share;
        LoginAnswer answer;
        SpakeResult keys;
        if (!SendFrame(fd, EncodeHello(hello), deadline) ||
            RecvFrame(fd, frame, deadline) != FRAME_OK ||
            !ParseChallenge(frame.data(), frame.size(), ch)) {
            close(fd);
            return seen;
        }
        seen.version = ch.version;
        const bool begun = kx.Derive(ch.pub, shared) && DeriveHandshake(hello, ch, shared, hs) &&
                           (chan.SetKeys(hs.hsC2S, hs.hsS2C), true) &&
                           send(EncodeLoginStart(LoginStart{user})) && recv() &&
                           ParseLoginParams(plain.data(), plain.size(), seen.params) &&
                           (seen.paramsError = seen.params.error) == LOGIN_OK &&
                           PasswordSecrets(password, user, "", seen.params.salt.data(),
                                           seen.params.cost, secrets) &&
                           prover.Start(secrets, LoginContext(hs, user), share.shareP) &&
                           send(EncodeLoginShare(share)) && recv() &&
                           ParseLoginAnswer(plain.data(), plain.size(), answer) &&
                           prover.Finish(answer.shareV, keys);
        seen.answered = begun;
        const int64_t answeredAt = NowMs();
        std::vector<uint8_t> proof;
        if (begun && stop == TRICKLE &&
            chan.Seal(EncodeLoginConfirm(LoginConfirm{keys.confirmP}).data(),
                      EncodeLoginConfirm(LoginConfirm{keys.confirmP}).size(), proof)) {
            const uint32_t n = static_cast<uint32_t>(proof.size());
            proof.insert(proof.begin(),
                         {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                          static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
            // Each byte keeps the connection busy; the device hangs up
            // when the proof's time is up.
            for (size_t i = 0; i < proof.size() && NowMs() < deadline; ++i) {
                pollfd p{fd, POLLIN, 0};
                if (::send(fd, &proof[i], 1, MSG_NOSIGNAL) != 1 || poll(&p, 1, 100) != 0) {
                    seen.cutMs = NowMs() - answeredAt;
                    break;
                }
            }
        }
        LoginResult result;
        if (begun && stop == PROOF && beforeProof) beforeProof();
        if (begun && stop == PROOF && send(EncodeLoginConfirm(LoginConfirm{keys.confirmP})) &&
            recv() && ParseLoginResult(plain.data(), plain.size(), result)) {
            seen.result = result.error;
            seen.confirmInResult = MacEqual(result.confirmV, keys.confirmV);
        }
        close(fd);
        return seen;
    }
};

// The device gives a client nothing to test a guess against before its
// proof, so only a wrong proof counts, and its confirmation comes after a
// right one alone. A client of another version is told the device's, and
// its login goes no further.
TEST_F(SondelTest, DeviceCountsAWrongProofAlone) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}));
    using C = CScriptedClient;
    const struct Case {
        const char* password;
        C::Stop stop;
        int32_t result;
        bool confirmInResult;
        int counted;  // wrong tries
    } cases[] = {
        {"Adm1n!pw", C::AFTER_ANSWER, -1, false, 0},
        {"Wr0ng-pw", C::AFTER_ANSWER, -1, false, 0},
        {"Wr0ng-pw", C::PROOF, sondel::LOGIN_WRONG_PASSWORD, false, 1},
        {"Adm1n!pw", C::PROOF, sondel::LOGIN_OK, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.password) +
                     (c.stop == C::PROOF ? ", proof" : ", gone after the answer"));
        const int before = zantest::CDevsimProcess::Count(ip, "wrong_tries");
        const C::Seen seen = C::Run(ip, c.password, c.stop);
        EXPECT_TRUE(seen.answered);
        EXPECT_EQ(c.result, seen.result);
        EXPECT_EQ(c.confirmInResult, seen.confirmInResult);
        // A whole login after it: the device has seen the first one end.
        EXPECT_EQ(sondel::LOGIN_OK, C::Run(ip, "Adm1n!pw", C::PROOF).result);
        EXPECT_EQ(c.counted, zantest::CDevsimProcess::Count(ip, "wrong_tries") - before);
    }
    for (const uint8_t version : {sondel::PROTO_VERSION - 1, sondel::PROTO_VERSION + 1}) {
        const C::Seen seen = C::Run(ip, "Adm1n!pw", C::PROOF, "admin", version);
        EXPECT_EQ(sondel::PROTO_VERSION, seen.version) << "the device says its own";
        EXPECT_FALSE(seen.answered) << "and ends the connection";
    }
}

// A proof that comes after other clients' wrong proofs locked the account
// since its share is not checked: the device answers it "locked", without
// its confirmation, and counts nothing for it.
TEST_F(SondelTest, ProofOvertakenByALockOutIsAnsweredLocked) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\n"}}));
    using C = CScriptedClient;
    const C::Seen seen = C::Run(ip, "Adm1n!pw", C::PROOF, "admin", sondel::PROTO_VERSION, 0, [&] {
        for (int i = 0; i < 2; ++i) EXPECT_EQ(0, Login(ip, "admin", "Wr0ng-pw"));
    });
    EXPECT_TRUE(seen.answered);
    EXPECT_EQ(sondel::LOGIN_LOCKED, seen.result);
    EXPECT_FALSE(seen.confirmInResult);
    EXPECT_EQ(2, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_EQ(1, zantest::CDevsimProcess::Count(ip, "locks"));
}

// A client that answers each of the device's messages within the device's
// wait logs in, however long its whole login takes; a client that trickles
// its proof is still cut off once that message's wait is up.
TEST_F(SondelTest, ClientThatAnswersEachMessageInTimeIsNotCutOffMidLogin) {
    const std::string ip = Ip(1);
    constexpr int WAIT_MS = 2000;
    ASSERT_TRUE(StartSim({{ip, ""}}, "", {"--handshake-ms", std::to_string(WAIT_MS)}));
    using C = CScriptedClient;
    // Each answer two thirds of the wait late: its proof comes well after
    // the wait counted from the costs.
    const C::Seen slow =
        C::Run(ip, "Adm1n!pw", C::PROOF, "admin", sondel::PROTO_VERSION, WAIT_MS * 2 / 3);
    EXPECT_EQ(sondel::LOGIN_OK, slow.result);
    EXPECT_TRUE(slow.confirmInResult);
    const C::Seen loris = C::Run(ip, "Adm1n!pw", C::TRICKLE);
    EXPECT_TRUE(loris.answered);
    EXPECT_GE(loris.cutMs, 0) << "the device hangs up on a proof that never ends";
    EXPECT_LT(loris.cutMs, 2 * WAIT_MS) << "ms after its answer";
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
}

// A name the device does not know is answered as a known one would be: a
// salt and costs that stay the same for that name (and differ from
// another's), a share, and a wrong password only after the proof, counted
// toward the name's lock-out as a wrong password is.
TEST_F(SondelTest, UnknownUserIsAnsweredAsAKnownOne) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\n"}}));
    using C = CScriptedClient;
    const C::Seen admin = C::Run(ip, "Adm1n!pw", C::AFTER_ANSWER);
    const C::Seen ghost = C::Run(ip, "Adm1n!pw", C::AFTER_ANSWER, "ghost");
    const C::Seen again = C::Run(ip, "Adm1n!pw", C::AFTER_ANSWER, "ghost");
    const C::Seen other = C::Run(ip, "Adm1n!pw", C::AFTER_ANSWER, "phantom");
    for (const C::Seen* s : {&admin, &ghost, &again, &other}) {
        EXPECT_EQ(sondel::LOGIN_OK, s->paramsError);
        EXPECT_TRUE(s->answered) << "a share answered";
    }
    EXPECT_EQ(ghost.params.salt, again.params.salt) << "the same each time";
    EXPECT_NE(ghost.params.salt, other.params.salt);
    EXPECT_NE(ghost.params.salt, admin.params.salt);
    EXPECT_EQ(admin.params.cost.logN, ghost.params.cost.logN);
    EXPECT_EQ(admin.params.cost.r, ghost.params.cost.r);
    EXPECT_EQ(admin.params.cost.p, ghost.params.cost.p);
    EXPECT_EQ(sondel::LOGIN_WRONG_PASSWORD, C::Run(ip, "Adm1n!pw", C::PROOF, "ghost").result);
    int err = -100;
    EXPECT_EQ(0, Login(ip, "ghost", "Adm1n!pw", &err));
    EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err);
    EXPECT_EQ(0, Login(ip, "ghost", "Adm1n!pw", &err));
    EXPECT_EQ(SONDEL_LOGIN_LOCKED, err) << "locked after two wrong tries, as a known name";
    EXPECT_EQ(2, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_NE(0, Login(ip)) << "the known account is not locked";
}

// An unknown name keeps its lock-out as a known one does, however many
// other names are tried meanwhile: what the device says of the two stays
// alike.
TEST_F(SondelTest, UnknownNameStaysLockedAsAKnownOneWhileOthersAreTried) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\nmax_sessions=64\n"}}));
    const char* const locked[] = {"admin", "ghost"};
    int err = -100;
    for (const char* user : locked)
        for (int i = 0; i < 2; ++i) EXPECT_EQ(0, Login(ip, user, "Wr0ng-pw", &err)) << user;
    // More names than a device once kept stand-ins for, a wrong try each.
    constexpr int OTHERS = 300, THREADS = 6;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < OTHERS; i += THREADS) {
                int e = -100;
                const std::string user = "stranger" + std::to_string(i);
                if (Login(ip, user.c_str(), "Wr0ng-pw", &e) == 0 &&
                    e == SONDEL_LOGIN_WRONG_PASSWORD)
                    ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(OTHERS, wrong.load()) << "each other name told a wrong password";
    for (const char* user : locked) {
        EXPECT_EQ(0, Login(ip, user, "Adm1n!pw", &err)) << user;
        EXPECT_EQ(SONDEL_LOGIN_LOCKED, err) << user;
    }
    EXPECT_EQ(2 * 2 + OTHERS, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
}

// A device picks the password-hash costs; the client spends at most one
// scrypt of 64 MiB on a device it has not authenticated, whether the
// device asks for memory (N, r) or for repetitions (p).
TEST_F(SondelTest, DeviceChosenHashCostsAreBoundedInMemoryAndTime) {
    struct {
        sondel::ScryptCost cost;
        bool computed;  // the client hashed the password and sent its share
    } rows[] = {
        {{16, 8, 1}, true},  {{14, 8, 4}, true},   {{14, 8, 5}, false},
        {{16, 8, 2}, false}, {{16, 8, 16}, false}, {{17, 8, 1}, false},
    };
    for (auto& row : rows) {
        CFakeDevice fake;
        CFakeDevice::Script script;
        script.cost = row.cost;
        fake.SetScript(script);
        int err = 0;
        Login(fake.Ip(), "admin", "Secret-42", &err, fake.Port());
        ASSERT_TRUE(zantest::WaitFor([&] { return fake.Transcripts().size() == 1; },
                                     std::chrono::seconds(10)));
        const auto seen = fake.Transcripts()[0];
        const int lanes = row.cost.p;
        ASSERT_FALSE(seen.empty());
        const bool shared = std::any_of(seen.begin(), seen.end(), [](const auto& m) {
            return m.first == sondel::MSG_LOGIN_SHARE;
        });
        EXPECT_EQ(shared, row.computed)
            << "logN " << (int)row.cost.logN << " r " << (int)row.cost.r << " p " << lanes;
    }
}

TEST_F(SondelTest, CaptureOfLoginAndConfigShowsNoSecrets) {
    ASSERT_TRUE(StartSim({{Ip(1), "model=CAPTURE-MODEL\n"}}));
    std::string captured;
    std::vector<std::string> clientChunks;
    {
        CRecordingProxy proxy(Ip(100), Ip(1), SDK_PORT);
        int err = 0;
        long h = Login(Ip(100), "admin", "Adm1n!pw", &err, proxy.Port());
        ASSERT_NE(0, h) << err;
        std::vector<char> cfg(324);
        unsigned long got = 0;
        ASSERT_EQ(1, SondelGetConfig(h, 191, -1, cfg.data(), 324, &got, -1, 0, nullptr));
        EXPECT_STREQ("CAPTURE-MODEL", cfg.data() + 4);
        std::vector<char> block(SONDEL_USERINFO_SIZE);
        ASSERT_EQ(1, SondelGetUserInfo(h, block.data(), 30000));
        SondelLogout(h);
        // Let the proxy see the logout before it stops.
        usleep(100 * 1000);
        captured = proxy.Captured();
        clientChunks = proxy.ClientChunks();
    }
    ASSERT_GT(captured.size(), 1000u) << "the proxy saw the session";
    for (const char* secret : {"Adm1n!pw", "admin", "operator", "0per-pw", "CAPTURE-MODEL"})
        EXPECT_EQ(std::string::npos, captured.find(secret)) << secret << " crossed in the clear";

    // Replaying the client's side of the capture does not log in: the device
    // picks a fresh challenge, so the old login frame no longer opens.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(SDK_PORT);
    inet_pton(AF_INET, Ip(1).c_str(), &sa.sin_addr);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    std::string all;
    for (const auto& c : clientChunks) all += c;
    send(fd, all.data(), all.size(), MSG_NOSIGNAL);
    std::string answer;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0) break;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // Only the challenge comes back (4-byte length and 66 bytes), then the
    // device hangs up.
    EXPECT_EQ(70u, answer.size());
}

TEST_F(SondelTest, ConfigurationBlocksAndPortsAfterReboot) {
    ASSERT_TRUE(
        StartSim({{Ip(1), "model=OLD-NAME\nreboot_ms=100\n"}, {Ip(2), "reject_config=1\n"}}));
    long h = Login(Ip(1));
    ASSERT_NE(0, h);
    // Model name block: write, read back, and the search shows it.
    std::vector<char> blk(324, 0);
    sondel::PutLE32(reinterpret_cast<uint8_t*>(blk.data()), 1);
    strcpy(blk.data() + 4, "NEW-NAME");
    EXPECT_EQ(1, SondelSetConfig(h, 191, -1, blk.data(), 324, -1));
    std::vector<char> back(324, 0);
    unsigned long got = 0;
    ASSERT_EQ(1, SondelGetConfig(h, 191, -1, back.data(), 324, &got, -1, 0, nullptr));
    EXPECT_EQ(blk, back);
    // Wrong sizes, unknown commands and a device that rejects all fail.
    EXPECT_EQ(0, SondelSetConfig(h, 191, -1, blk.data(), 100, -1));
    EXPECT_EQ(0, SondelSetConfig(h, 4242, -1, blk.data(), 324, -1));
    EXPECT_EQ(0, SondelGetConfig(h, 4242, -1, back.data(), 324, &got, -1, 0, nullptr));
    long r = Login(Ip(2));
    ASSERT_NE(0, r);
    EXPECT_EQ(0, SondelSetConfig(r, 191, -1, blk.data(), 324, -1));
    SondelLogout(r);

    // Ports: HTTP at 68 and TCP at 72 of block 81, RTSP at 0 of block 155.
    std::vector<char> a(772, 0), b(260, 0);
    ASSERT_EQ(1, SondelGetConfig(h, 81, -1, a.data(), 772, &got, -1, 0, nullptr));
    ASSERT_EQ(1, SondelGetConfig(h, 155, -1, b.data(), 260, &got, -1, 0, nullptr));
    EXPECT_EQ(34567u, sondel::GetLE32(reinterpret_cast<uint8_t*>(a.data()) + 72));
    EXPECT_EQ(554u, sondel::GetLE16(reinterpret_cast<uint8_t*>(b.data())));
    sondel::PutLE32(reinterpret_cast<uint8_t*>(a.data()) + 68, 8181);
    sondel::PutLE32(reinterpret_cast<uint8_t*>(a.data()) + 72, 34600);
    sondel::PutLE16(reinterpret_cast<uint8_t*>(b.data()), 1554);
    EXPECT_EQ(1, SondelSetConfig(h, 81, -1, a.data(), 772, -1));
    EXPECT_EQ(1, SondelSetConfig(h, 155, -1, b.data(), 260, -1));
    EXPECT_EQ(1, SondelReboot(h));
    SondelLogout(h);

    // After the reboot the device answers on the new port only.
    long h2 = 0;
    for (int i = 0; i < 100 && !h2; ++i) {
        h2 = Login(Ip(1), "admin", "Adm1n!pw", nullptr, 34600);
        if (!h2) usleep(50 * 1000);
    }
    ASSERT_NE(0, h2);
    int err = 0;
    EXPECT_EQ(0, Login(Ip(1), "admin", "Adm1n!pw", &err, SDK_PORT));
    EXPECT_EQ(SONDEL_LOGIN_CONNECT, err);
    ASSERT_EQ(1, SondelGetConfig(h2, 155, -1, b.data(), 260, &got, -1, 0, nullptr));
    EXPECT_EQ(1554u, sondel::GetLE16(reinterpret_cast<uint8_t*>(b.data())));
    bool seen = false;
    for (const auto& e : Search(2))
        if (e.ip == Ip(1)) {
            seen = true;
            EXPECT_EQ("NEW-NAME", e.model);
            EXPECT_EQ(34600, e.tcpPort);
            EXPECT_EQ(8181, e.httpPort);
        }
    EXPECT_TRUE(seen);
    // Restoring defaults brings the fleet's name back after the reboot.
    SondelRestoreDefault(h2, 0x80000000);
    SondelLogout(h2);
    // As long as the 100 searches of 600 ms this waited before they ended early.
    const bool restored = zantest::WaitFor(
        [&] {
            auto es = Search(2);
            auto it = std::find_if(es.begin(), es.end(), [&](auto& e) { return e.ip == Ip(1); });
            if (it == es.end() || it->model != "OLD-NAME") return false;
            EXPECT_EQ(SDK_PORT, it->tcpPort);
            return true;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(restored) << "defaults not restored";
}

TEST_F(SondelTest, ShortConfigurationAnswerIsAnError) {
    ASSERT_TRUE(StartSim({{Ip(1), "short_config=10\n"}}));
    long h = Login(Ip(1));
    ASSERT_NE(0, h);
    struct Case {
        const char* what;
        unsigned long command;
        unsigned long size;
    };
    const Case cases[] = {{"model name", 191, 324}, {"ports", 81, 772}, {"RTSP port", 155, 260}};
    for (const Case& c : cases) {
        std::vector<char> buf(c.size + 16, 0x5A);
        unsigned long got = 99;
        EXPECT_EQ(0, SondelGetConfig(h, c.command, -1, buf.data(), c.size, &got, -1, 0, nullptr))
            << c.what;
        EXPECT_EQ(0u, got) << c.what;
        EXPECT_EQ(std::vector<char>(c.size + 16, 0x5A), buf) << c.what << ": buffer untouched";
    }
    SondelLogout(h);
}

TEST_F(SondelTest, AccountBlockAndPasswordChange) {
    ASSERT_TRUE(StartSim({{Ip(1), "version=V9.1.2 Build:2026-11-30\n"}}));
    long h = Login(Ip(1));
    ASSERT_NE(0, h);
    char ver[64] = {0};
    int len = 0;
    EXPECT_EQ(1, SondelQueryInfo(h, 50, ver, 64, &len, 1000));
    EXPECT_STREQ("V9.1.2 Build:2026-11-30", ver);
    EXPECT_EQ(static_cast<int>(strlen(ver)), len);
    char tiny[4];
    EXPECT_EQ(1, SondelQueryInfo(h, 50, tiny, 4, &len, 1000));
    EXPECT_STREQ("V9.", tiny) << "a short buffer gets a terminated prefix";

    std::vector<char> block(SONDEL_USERINFO_SIZE, 'x');
    ASSERT_EQ(1, SondelGetUserInfo(h, block.data(), 30000));
    auto entry = [&](int i) { return block.data() + 114796 + i * 3344; };
    EXPECT_STREQ("admin", entry(0) + 8);
    EXPECT_STREQ("operator", entry(1) + 8);
    EXPECT_EQ('\0', entry(2)[8]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::string(96, '\0'), std::string(entry(i) + 104, 96))
            << "passwords stay on the device";

    // Change the operator's password as the batch page does.
    std::vector<char> nw(entry(1), entry(1) + 3344), old = nw;
    strncpy(nw.data() + 104, "N3w-pass", 96);
    strncpy(old.data() + 104, "wrong", 96);
    EXPECT_EQ(0, SondelSetUserInfo(h, 6, nw.data(), old.data(), 1000)) << "old password must match";
    strncpy(old.data() + 104, "0per-pw", 96);
    EXPECT_EQ(1, SondelSetUserInfo(h, 6, nw.data(), old.data(), 1000));
    int err = 0;
    EXPECT_EQ(0, Login(Ip(1), "operator", "0per-pw", &err));
    EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err);
    long o = Login(Ip(1), "operator", "N3w-pass");
    EXPECT_NE(0, o);
    SondelLogout(o);
    SondelLogout(h);
}

// Account entry helpers: the entry of `user` in a fresh account block, and
// a password change of it as the batch page sends one.
std::vector<char> AccountEntry(long h, const char* user) {
    std::vector<char> block(SONDEL_USERINFO_SIZE, 0);
    if (SondelGetUserInfo(h, block.data(), 30000) != 1) return {};
    const auto* e = sondel::FindUserInfoAccount(reinterpret_cast<uint8_t*>(block.data()), user);
    if (e == nullptr) return {};
    return std::vector<char>(reinterpret_cast<const char*>(e),
                             reinterpret_cast<const char*>(e) + SONDEL_USERINFO_ENTRY_SIZE);
}
int ChangePassword(long h, const char* user, const char* from, const char* to, int waitMs,
                   const std::function<void()>& beforeChange = {}) {
    std::vector<char> nw = AccountEntry(h, user);
    if (nw.empty()) return -100;
    std::vector<char> old = nw;
    strncpy(nw.data() + sondel::USERINFO_PASSWORD, to, sondel::USERINFO_FIELD - 1);
    strncpy(old.data() + sondel::USERINFO_PASSWORD, from, sondel::USERINFO_FIELD - 1);
    if (beforeChange) beforeChange();
    return SondelSetUserInfo(h, 6, nw.data(), old.data(), waitMs);
}
bool ReadsModel(long h) {
    char buf[324];
    unsigned long got = 0;
    return SondelGetConfig(h, 191, -1, buf, sizeof buf, &got, 10000, 0, nullptr) == 1;
}
// A login held well past the device's idle time still works, on the
// connection it was made on: the device counts no login after the first two.
TEST_F(SondelTest, HeldLoginOutlivesTheDeviceIdleTime) {
    constexpr int IDLE_MS = 1500;
    const std::string ip = m_sim.Block().Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}, "", {"--idle-ms", std::to_string(IDLE_MS)}));
    SondelSetKeepAlive(IDLE_MS / 5);
    const long held = Login(ip);
    ASSERT_NE(0, held);
    const long other = Login(ip);
    ASSERT_NE(0, other);
    ASSERT_EQ(1, ChangePassword(other, "admin", "Adm1n!pw", "Chang3d!", 2000));
    SondelLogout(other);
    // The hold itself is the test: three idle times without a request.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * IDLE_MS));
    EXPECT_EQ(1, SondelSessionCheck(held));
    EXPECT_TRUE(ReadsModel(held));
    EXPECT_EQ(2, zantest::CDevsimProcess::Logins(ip)) << "held on its first connection";
    SondelLogout(held);
    SondelSetKeepAlive(0);
}

// One device slow to answer (3 s, longer than the idle time) beside
// healthy ones, with short keep-alive and idle times: the healthy devices'
// sessions keep their first connections however many sessions the slow
// device holds.
TEST_F(SondelTest, SlowDeviceHoldsUpNoOtherDevicesKeepAlive) {
    constexpr int IDLE_MS = 1500;
    constexpr int HEALTHY = 4, PER_HEALTHY = 2, SLOW_SESSIONS = 8;
    std::vector<Device> fleet;
    for (unsigned n = 1; n <= HEALTHY; ++n) fleet.push_back({m_sim.Block().Ip(n), ""});
    const std::string slowIp = m_sim.Block().Ip(HEALTHY + 1);
    fleet.push_back({slowIp, "slow_ms=3000\n"});
    ASSERT_TRUE(StartSim(fleet, "", {"--idle-ms", std::to_string(IDLE_MS)}));
    SondelSetKeepAlive(400);
    std::vector<long> healthy;
    for (int n = 0; n < HEALTHY; ++n)
        for (int k = 0; k < PER_HEALTHY; ++k) {
            healthy.push_back(Login(fleet[static_cast<size_t>(n)].ip));
            ASSERT_NE(0, healthy.back());
        }
    // The slow logins side by side, as a batch would make them.
    std::vector<long> slow(SLOW_SESSIONS, 0);
    {
        std::vector<std::thread> logins;
        for (auto& h : slow) logins.emplace_back([&] { h = Login(slowIp); });
        for (auto& t : logins) t.join();
    }
    for (long h : slow) ASSERT_NE(0, h);
    // The hold itself is the test: three idle times of the healthy devices.
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * IDLE_MS));
    for (int n = 0; n < HEALTHY; ++n)
        EXPECT_EQ(PER_HEALTHY, zantest::CDevsimProcess::Logins(fleet[static_cast<size_t>(n)].ip))
            << fleet[n].ip;
    for (long h : healthy) EXPECT_TRUE(ReadsModel(h));
    for (int n = 0; n < HEALTHY; ++n)
        EXPECT_EQ(PER_HEALTHY, zantest::CDevsimProcess::Logins(fleet[static_cast<size_t>(n)].ip))
            << fleet[n].ip << ": no session was logged in again";
    SondelSetKeepAlive(0);
    for (long h : healthy) SondelLogout(h);
    for (long h : slow) SondelLogout(h);
}

// A session whose device cannot be reached for a moment (nothing listens,
// the connection is reset, or nothing answers) fails the call at hand and
// is kept: once the device is back, later calls on the same handle work.
TEST_F(SondelTest, SessionOfADeviceAwayForAMomentIsRenewedLater) {
    const std::string ip = m_sim.Block().Ip(1);
    const std::vector<Device> fleet = {{ip, ""}};
    ASSERT_TRUE(StartSim(fleet));
    // What stands at the device's address while it is away: a listener
    // that resets every connection, or one that never answers.
    enum Away { NOTHING, RESET, SILENT };
    struct Stand {
        int fd = -1;
        std::atomic<bool> stop{false};
        std::thread resetter;
        Stand(const std::string& ip, Away how) {
            if (how == NOTHING) return;
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int on = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_port = htons(SDK_PORT);
            inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
            EXPECT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa)) << strerror(errno);
            EXPECT_EQ(0, listen(fd, 8));
            if (how != RESET) return;
            resetter = std::thread([this] {
                while (!stop) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 50) <= 0) continue;
                    const int c = accept(fd, nullptr, nullptr);
                    if (c < 0) continue;
                    linger l{1, 0};
                    setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                    close(c);
                }
            });
        }
        ~Stand() {
            stop = true;
            if (resetter.joinable()) resetter.join();
            if (fd >= 0) close(fd);
        }
    };
    const struct Case {
        const char* name;
        Away how;
    } cases[] = {{"nothing listens", NOTHING}, {"reset", RESET}, {"no answer", SILENT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long held = Login(ip);
        ASSERT_NE(0, held);
        ASSERT_TRUE(ReadsModel(held));
        m_sim.Stop();
        {
            Stand away(ip, c.how);
            // A device that never answers is given up on soon.
            SondelSetLoginWait(500);
            EXPECT_FALSE(ReadsModel(held)) << "the call fails";
            EXPECT_EQ(SONDEL_SESSION_UNREACHABLE, SondelSessionCheck(held));
            EXPECT_FALSE(ReadsModel(held)) << "and fails again while the device is away";
            SondelSetLoginWait(0);
        }
        ASSERT_TRUE(StartSim(fleet));
        EXPECT_TRUE(ReadsModel(held)) << "renewed on the same handle";
        EXPECT_EQ(1, SondelSessionCheck(held));
        EXPECT_TRUE(ReadsModel(held));
        EXPECT_EQ(1, SondelLogout(held));
    }
}

// Sessions of one user on one device share what one of them learns, on a
// device that locks an account after two wrong passwords: a password
// change through one gives all the new one, and a password the device
// refused to one is tried by no other, so the account never locks.
TEST_F(SondelTest, SessionsOfOneAccountShareWhatOneLearns) {
    const std::string changed = m_sim.Block().Ip(1), restarted = m_sim.Block().Ip(2);
    const std::string rules = "lock_after=2\nreboot_ms=50\n";
    std::vector<Device> fleet = {{changed, rules}, {restarted, rules}};
    ASSERT_TRUE(StartSim(fleet));
    auto sessions = [&](const std::string& ip) {
        std::vector<long> out;
        for (int i = 0; i < 3; ++i) out.push_back(Login(ip));
        return out;
    };
    // Back after its reboot, seen by a search: a login would teach the SDK.
    auto online = [&](const std::string& ip) {
        return zantest::WaitFor(
            [&] {
                for (const auto& e : Search())
                    if (e.ip == ip) return true;
                return false;
            },
            std::chrono::seconds(10));
    };

    // B changes the password and reboots the device; then a call on A, C
    // and B (two tries of the old password would lock the account first).
    const std::vector<long> abc = sessions(changed);
    for (long h : abc) ASSERT_NE(0, h);
    ASSERT_EQ(1, ChangePassword(abc[1], "admin", "Adm1n!pw", "N3w-pass", 2000));
    ASSERT_EQ(1, SondelReboot(abc[1]));
    ASSERT_TRUE(online(changed));
    for (long h : {abc[0], abc[2], abc[1]})
        EXPECT_TRUE(ReadsModel(h)) << "every session took the new password";
    for (long h : abc) EXPECT_EQ(1, SondelSessionCheck(h));
    int err = -100;
    const long fresh = Login(changed, "admin", "N3w-pass", &err);
    EXPECT_NE(0, fresh) << "the account is not locked: " << err;
    SondelLogout(fresh);
    for (long h : abc) SondelLogout(h);

    // The device's password changed where this process did not see it (the
    // device restarted with another one): the first renewal is refused,
    // and the other sessions holding that password are lost untried.
    const std::vector<long> def = sessions(restarted);
    for (long h : def) ASSERT_NE(0, h);
    m_sim.Stop();
    fleet[1].extra += "account=admin:0ther-pw\n";
    ASSERT_TRUE(StartSim(fleet));
    for (long h : def) EXPECT_FALSE(ReadsModel(h));
    for (long h : def) EXPECT_EQ(SONDEL_SESSION_LOST, SondelSessionCheck(h));
    err = -100;
    const long other = Login(restarted, "admin", "0ther-pw", &err);
    EXPECT_NE(0, other) << "the account is not locked: " << err;
    SondelLogout(other);
    for (long h : def) SondelLogout(h);
}

// A device that admits one session per user refuses a second login of a
// user who is logged in. Within one process that login shares the session
// held, with the same password only: the device keeps one session, calls
// on either handle are answered, and only the last logout ends it. Another
// client (here one that reaches the device through a proxy, at another
// address) is refused while it lasts. A device without the rule admits a
// session for each login, as before.
TEST_F(SondelTest, SecondLoginOfAUserOnAOneSessionDeviceSharesTheHeldSession) {
    ASSERT_TRUE(StartSim({{Ip(1), "single_session=1\nreboot_ms=50\n"}, {Ip(2), ""}}));
    zantest::CDeviceProxy proxy(Ip(3), Ip(1), SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    int err = -100;
    auto otherClient = [&] { return Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port()); };
    unsigned char firstInfo[SONDEL_DEVINFO_SIZE] = {0}, secondInfo[SONDEL_DEVINFO_SIZE] = {0};
    const long first =
        SondelLogin(Ip(1).c_str(), SDK_PORT, "admin", "Adm1n!pw", firstInfo, &err, 0, nullptr);
    ASSERT_NE(0, first) << err;
    EXPECT_EQ(0, Login(Ip(1), "admin", "nope", &err));
    EXPECT_EQ(SONDEL_LOGIN_WRONG_PASSWORD, err) << "a wrong password shares nothing";
    const long second =
        SondelLogin(Ip(1).c_str(), SDK_PORT, "admin", "Adm1n!pw", secondInfo, &err, 0, nullptr);
    ASSERT_NE(0, second) << err;
    EXPECT_EQ(0, err);
    EXPECT_NE(first, second);
    EXPECT_EQ(0, memcmp(firstInfo, secondInfo, sizeof firstInfo)) << "the device's information";
    EXPECT_TRUE(ReadsModel(first));
    EXPECT_TRUE(ReadsModel(second));
    EXPECT_EQ(0, otherClient());
    EXPECT_EQ(SONDEL_LOGIN_REPEAT, err) << "another client is refused";

    EXPECT_EQ(1, SondelLogout(first));
    EXPECT_EQ(0, SondelSessionCheck(first)) << "the handle is gone";
    EXPECT_TRUE(ReadsModel(second));
    EXPECT_EQ(1, SondelSessionCheck(second));
    EXPECT_EQ(0, otherClient()) << "the session stays for its other handle";
    EXPECT_EQ(SONDEL_LOGIN_REPEAT, err);
    EXPECT_EQ(1, zantest::CDevsimProcess::Logins(Ip(1))) << "one session, never ended";
    EXPECT_EQ(1, SondelLogout(second));
    const long after = otherClient();
    EXPECT_NE(0, after) << "the last logout ended the session: " << err;
    SondelLogout(after);

    // The device restarts while the user's session is held: a login of the
    // user shares it again without asking the device, where a session of
    // its own would take the device's one place, and the held session
    // could not log in again until that one ended.
    const long held = Login(Ip(1)), view = Login(Ip(1));
    ASSERT_NE(0, held);
    ASSERT_NE(0, view);
    EXPECT_EQ(1, SondelLogout(view));
    ASSERT_EQ(1, SondelReboot(held));
    ASSERT_TRUE(zantest::WaitFor(
        [&] {
            for (const auto& e : Search())
                if (e.ip == Ip(1)) return true;
            return false;
        },
        std::chrono::seconds(10)));
    const long again = Login(Ip(1), "admin", "Adm1n!pw", &err);
    EXPECT_NE(0, again) << err;
    EXPECT_TRUE(ReadsModel(held)) << "the held session logged in again";
    EXPECT_TRUE(ReadsModel(again));
    SondelLogout(again);
    SondelLogout(held);

    const long a = Login(Ip(2)), b = Login(Ip(2));
    EXPECT_NE(0, a);
    EXPECT_NE(0, b);
    EXPECT_EQ(2, zantest::CDevsimProcess::Logins(Ip(2))) << "a session for each login";
    SondelLogout(a);
    SondelLogout(b);
}

// A login made while this process is logging the same user out of a device
// that admits one session per user: the device still holds the session
// (busy with an earlier request, it has not read the logout yet) and
// refuses the login; once the logout is done the login gets in.
TEST_F(SondelTest, LoginWhileTheUserIsBeingLoggedOutGetsInOnceTheLogoutIsDone) {
    // The device answers each request, and the login's result, after 1 s.
    ASSERT_TRUE(StartSim({{Ip(1), "single_session=1\nslow_ms=1000\n"}}));
    const long old = Login(Ip(1));
    ASSERT_NE(0, old);
    // A request the device will be busy with for a second: its answer is
    // still owed when the logout goes out behind it.
    char buf[324];
    unsigned long got = 0;
    EXPECT_EQ(0, SondelGetConfig(old, 191, -1, buf, sizeof buf, &got, 300, 0, nullptr));
    // The login's password is proven, and the device decides, long before
    // it answers that request and reads the logout.
    int err = -100;
    long fresh = 0;
    std::thread login([&] { fresh = Login(Ip(1), "admin", "Adm1n!pw", &err); });
    EXPECT_EQ(1, SondelLogout(old));
    login.join();
    EXPECT_NE(0, fresh) << "login error " << err;
    EXPECT_TRUE(ReadsModel(fresh));
    SondelLogout(fresh);
}

// A session the device ended (restart, reboot) is logged in again with its
// own credentials before the next request, the new password after a change
// this or another session of the account made; when the device refuses
// that login the session is lost, and says so, and sends nothing more.
TEST_F(SondelTest, SessionTheDeviceEndedIsLoggedInAgainOrLost) {
    const std::vector<Device> fleet = {{m_sim.Block().Ip(1), "reboot_ms=50\n"},
                                       {m_sim.Block().Ip(2), "reboot_ms=50\n"},
                                       {m_sim.Block().Ip(3), "reboot_ms=50\n"},
                                       {m_sim.Block().Ip(4), "reboot_ms=50\n"}};
    ASSERT_TRUE(StartSim(fleet));
    auto rebootAndWait = [&](long h, const std::string& ip, const char* pw) {
        EXPECT_EQ(1, SondelReboot(h));
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                const long probe = Login(ip, "admin", pw);
                if (probe != 0) SondelLogout(probe);
                return probe != 0;
            },
            std::chrono::seconds(10)));
    };
    const struct Case {
        const char* name;
        size_t device;
        std::function<void(long held, const std::string& ip)> end;
        bool holds;
    } cases[] = {
        {"the device restarted", 0,
         [&](long, const std::string&) {
             m_sim.Stop();
             ASSERT_TRUE(StartSim(fleet));
         },
         true},
        {"rebooted after this session changed the password", 1,
         [&](long held, const std::string& ip) {
             ASSERT_EQ(1, ChangePassword(held, "admin", "Adm1n!pw", "N3w-one!", 2000));
             rebootAndWait(held, ip, "N3w-one!");
         },
         true},
        {"rebooted after another session changed the password", 2,
         [&](long, const std::string& ip) {
             const long other = Login(ip);
             ASSERT_NE(0, other);
             ASSERT_EQ(1, ChangePassword(other, "admin", "Adm1n!pw", "N3w-two!", 2000));
             rebootAndWait(other, ip, "N3w-two!");
         },
         true},
        {"restarted with a password no session knows", 3,
         [&](long, const std::string&) {
             m_sim.Stop();
             std::vector<Device> changed = fleet;
             changed[3].extra += "account=admin:Unkn0wn!\n";
             ASSERT_TRUE(StartSim(changed));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ip = fleet[c.device].ip;
        const long held = Login(ip);
        ASSERT_NE(0, held);
        ASSERT_TRUE(ReadsModel(held));
        c.end(held, ip);
        EXPECT_EQ(c.holds, ReadsModel(held));
        EXPECT_EQ(c.holds ? 1 : SONDEL_SESSION_LOST, SondelSessionCheck(held));
        EXPECT_EQ(c.holds, ReadsModel(held)) << "a lost session stays lost";
        EXPECT_EQ(1, SondelLogout(held));
        EXPECT_EQ(0, SondelSessionCheck(held)) << "no such handle after the logout";
    }
}

// A request that reached the device but whose reply was lost with the
// connection fails and is never sent again; the next request goes out once
// on a new login, unless the lost reply leaves the password unknown.
TEST_F(SondelTest, RequestWhoseReplyWasLostIsNotSentAgain) {
    const std::string ip = m_sim.Block().Ip(1);
    ASSERT_TRUE(StartSim({{ip, "reboot_ms=50\n"}}));
    CRecordingProxy proxy(m_sim.Block().Ip(2), ip, SDK_PORT);
    zantest::TempDir dir("sondelcut");
    const std::string file = dir / "blob.bin";
    ASSERT_TRUE(zantest::WriteFile(file, std::string(4096, 'z')));
    const struct Case {
        const char* name;
        // Arms the cut right before its request goes out.
        std::function<int(long, const std::function<void()>& cut)> call;
        int result;
        bool holds;  // the next request gets through
    } cases[] = {
        {"reboot",
         [](long h, auto& cut) {
             cut();
             return SondelReboot(h);
         },
         0, true},
        {"defaults",
         [](long h, auto& cut) {
             cut();
             return SondelRestoreDefault(h, 0x80000000UL);
         },
         0, true},
        {"import",
         [&](long h, auto& cut) {
             cut();
             return SondelImportConfig(h, file.c_str(), nullptr, nullptr, nullptr, nullptr, 1);
         },
         0, true},
        {"upgrade",
         [&](long h, auto& cut) {
             const long u = SondelUpgradeOpen(h, file.c_str(), nullptr, nullptr, 0);
             cut();
             const int r = SondelUpgradeStart(u);
             SondelUpgradeClose(u);
             return r;
         },
         0, true},
        {"password",
         [](long h, auto& cut) {
             return ChangePassword(h, "admin", "Adm1n!pw", "Cut-0ff!", 2000, cut);
         },
         -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
        ASSERT_NE(0, h);
        int before = 0;
        EXPECT_EQ(c.result, c.call(h, [&] {
            before = proxy.Requests();
            proxy.CutAfterNextRequest();
        }));
        EXPECT_EQ(before + 1, proxy.Requests());
        // The device is back from whatever the request made it do.
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                const long probe = Login(ip, "admin", c.holds ? "Adm1n!pw" : "Cut-0ff!");
                if (probe != 0) SondelLogout(probe);
                return probe != 0;
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(c.holds, ReadsModel(h));
        EXPECT_EQ(before + (c.holds ? 2 : 1), proxy.Requests()) << "sent once, never again";
        SondelLogout(h);
    }
}

// Hung devices (they take a connection and answer nothing) whose sessions
// are polled, each by a thread of its own, renewing them as they go: fresh
// logins to a healthy device beside them all finish while every hung
// renewal still waits on its device.
TEST_F(SondelTest, HungDevicesHoldUpNoLoginToAHealthyOne) {
    constexpr unsigned HUNG = 4;
    const std::string healthy = Ip(1);
    ASSERT_TRUE(StartSim({{healthy, ""}}));
    std::vector<std::unique_ptr<zantest::CDeviceProxy>> hung;
    std::vector<long> sessions;
    for (unsigned i = 0; i < HUNG; ++i) {
        hung.push_back(std::make_unique<zantest::CDeviceProxy>(Ip(10 + i), healthy, SDK_PORT));
        ASSERT_TRUE(hung.back()->Ok());
        sessions.push_back(
            Login(hung.back()->Ip(), "admin", "Adm1n!pw", nullptr, hung.back()->Port()));
        ASSERT_NE(0, sessions.back());
    }
    // A renewal waits on a hung device as long as it may: far longer than
    // the healthy logins take, even under a sanitizer.
    SondelSetLoginWait(20000);
    for (auto& p : hung) {
        p->SetMode(zantest::CDeviceProxy::HANG);
        p->Drop();
    }
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> ended(HUNG);
    std::vector<std::thread> pollers;
    for (unsigned i = 0; i < HUNG; ++i)
        pollers.emplace_back([&, i] {
            while (!stop) {
                char ver[64];
                int len = 0;
                SondelQueryInfo(sessions[i], 50, ver, sizeof ver, &len, 30000);
                ++ended[i];
            }
        });
    // Every hung device holds a renewal that waits on it.
    EXPECT_TRUE(zantest::WaitFor(
        [&] {
            for (auto& p : hung)
                if (p->Accepted() < 2) return false;
            return true;
        },
        std::chrono::seconds(30)));
    for (int k = 0; k < 3; ++k) {
        int err = -100;
        const long h = Login(healthy, "admin", "Adm1n!pw", &err);
        EXPECT_NE(0, h) << err;
        SondelLogout(h);
    }
    for (unsigned i = 0; i < HUNG; ++i)
        EXPECT_EQ(0, ended[i].load()) << "hung device " << i << ": its call ended first";
    stop = true;
    for (auto& p : hung) {
        p->SetMode(zantest::CDeviceProxy::REFUSE);
        p->Drop();
    }
    for (auto& t : pollers) t.join();
    SondelSetLoginWait(0);
    for (long h : sessions) SondelLogout(h);
}

// A device that ends the connection while the client stretches the
// password (it gave up waiting) is connected to once more, and the login
// goes on with the stretch made; one that ends it before gets no second
// connection.
TEST_F(SondelTest, LoginTheDeviceGaveUpOnDuringTheStretchTriesAgainWithIt) {
    const std::string ip = Ip(1);
    // A stretch long enough that the device's end is seen before it is over.
    ASSERT_TRUE(StartSim({{ip, "scrypt_log_n=16\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    // The device's frames: the challenge, the login's costs; the client's:
    // Hello, the account's name, the share.
    constexpr int COSTS = 2, SHARE = 3;
    const struct Case {
        const char* name;
        std::function<void()> end;
        bool loggedIn;
        int connections;
    } cases[] = {
        {"ended while the client stretched", [&] { proxy.DropAfterDeviceFrames(COSTS); }, true, 2},
        {"ended once the stretched share went out, before the proof",
         [&] { proxy.DropAfterClientFrames(SHARE); }, true, 2},
        {"ended before the login began", [&] { proxy.DropAfterDeviceFrames(1); }, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = proxy.Accepted();
        c.end();
        int err = -100;
        const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port());
        EXPECT_EQ(c.loggedIn, h != 0) << err;
        EXPECT_EQ(c.connections, proxy.Accepted() - before);
        if (h != 0) {
            EXPECT_TRUE(ReadsModel(h));
            SondelLogout(h);
        }
    }
}

// A wrong password whose answer never came (a link that stops passing the
// device's answers, until the device gives up on the connection) spends
// one try, not two: held after the share, the attempt told nothing and
// counted nothing, so the login connects again and spends its one try
// there; held after the proof, which the device may have counted, the
// login is not tried again.
TEST_F(SondelTest, LoginWhoseAnswerWasLostSpendsOneTry) {
    const std::string ip = Ip(1);
    // The device gives a login one second per step, so the test is quick.
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\n"}}, "", {"--handshake-ms", "1000"}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    // The client's frames: Hello, the account's name, the password's share,
    // the proof.
    constexpr int SHARE = 3, PROOF = 4;
    const struct Case {
        const char* name;
        int heldAfter;
        int connections;
    } cases[] = {{"held after the share", SHARE, 2}, {"held after the proof", PROOF, 1}};
    int err = -100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = proxy.Accepted();
        const int triesBefore = zantest::CDevsimProcess::Count(ip, "wrong_tries");
        proxy.HoldDeviceAfterClientFrames(c.heldAfter);
        EXPECT_EQ(0, Login(proxy.Ip(), "admin", "Wr0ng-pw", &err, proxy.Port()));
        EXPECT_EQ(c.connections, proxy.Accepted() - before);
        EXPECT_EQ(1, zantest::CDevsimProcess::Count(ip, "wrong_tries") - triesBefore) << "one try";
        // One try, so the account is not locked (its limit is two wrong ones
        // in a row), and the right password starts the count again.
        const long h = Login(ip, "admin", "Adm1n!pw", &err);
        EXPECT_NE(0, h) << "error " << err;
        SondelLogout(h);
    }
    // A wrong password lost on the way and then tried again on its own
    // counts twice, so that the lock-out itself still holds.
    proxy.HoldDeviceAfterClientFrames(PROOF);
    EXPECT_EQ(0, Login(proxy.Ip(), "admin", "Wr0ng-pw", &err, proxy.Port()));
    EXPECT_EQ(0, Login(ip, "admin", "Wr0ng-pw", &err));
    EXPECT_EQ(0, Login(ip, "admin", "Adm1n!pw", &err));
    EXPECT_EQ(SONDEL_LOGIN_LOCKED, err);
}

// A link that stops passing anything while the connection stays open: once
// the device has left a request unanswered longer than the login wait, a
// session check says the device cannot be reached; once the link passes
// the answer, the check says the session holds, on the same connection.
TEST_F(SondelTest, SessionCheckSaysUnreachableWhileARequestGoesUnanswered) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    SondelSetLoginWait(500);
    EXPECT_EQ(1, SondelSessionCheck(h));
    proxy.SetMode(zantest::CDeviceProxy::HANG);
    char ver[64];
    int len = 0;
    EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 300)) << "the link passes nothing";
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelSessionCheck(h) == SONDEL_SESSION_UNREACHABLE; },
                         std::chrono::seconds(10)))
        << "the check saw the request go unanswered";
    proxy.SetMode(zantest::CDeviceProxy::PASS);
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelSessionCheck(h) == 1; }, std::chrono::seconds(10)))
        << "the check saw the answer come";
    EXPECT_TRUE(ReadsModel(h));
    EXPECT_EQ(1, proxy.Accepted()) << "held on its first connection";
    SondelSetLoginWait(0);
    SondelLogout(h);
}

// A login whose connection the link or the device ends before the login's
// result came says the device could not be reached, not "other", and the
// login's time-out when its wait ran out first; no such login connects
// again once the password's proof went out.
TEST_F(SondelTest, LoginWhoseConnectionBreaksSaysTheDeviceCouldNotBeReached) {
    const std::string ip = Ip(1);
    // The device gives a login one second per step.
    ASSERT_TRUE(StartSim({{ip, ""}}, "", {"--handshake-ms", "1000"}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    // The client's frames: Hello, the account's name, the password's share,
    // the proof.
    constexpr int SHARE = 3, PROOF = 4;
    const struct Case {
        const char* name;
        std::function<void()> arm;
        int loginWaitMs;  // 0: the SDK's own
        int error;
    } cases[] = {
        {"the link ended it after the device's first frame",
         [&] { proxy.DropAfterDeviceFrames(1); }, 0, SONDEL_LOGIN_CONNECT},
        {"the link ended it once the proof went out", [&] { proxy.DropAfterClientFrames(PROOF); },
         0, SONDEL_LOGIN_CONNECT},
        {"the login's wait ran out before the device gave up",
         [&] { proxy.HoldDeviceAfterClientFrames(SHARE); }, 300, SONDEL_LOGIN_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SondelSetLoginWait(c.loginWaitMs);
        const int before = proxy.Accepted();
        c.arm();
        int err = -100;
        EXPECT_EQ(0, Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port()));
        EXPECT_EQ(c.error, err);
        EXPECT_EQ(1, proxy.Accepted() - before) << "one connection";
        SondelSetLoginWait(0);
        // The device let the broken login go: the right password still works.
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                const long h = Login(ip);
                SondelLogout(h);
                return h != 0;
            },
            std::chrono::seconds(10)));
    }
}

// One session, a device that answers every request after a while: calls
// whose wait is too short fail, and each call after them whose wait covers
// the device's answer time and one answer still owed gets its own answer.
TEST_F(SondelTest, SlowDeviceAnswersEveryCallWithEnoughWaitAfterTimedOutOnes) {
    constexpr int ANSWER_MS = 800, SHORT_MS = 200, AMPLE_MS = 3 * ANSWER_MS;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "slow_ms=" + std::to_string(ANSWER_MS) + "\nmodel=SLOWPOKE\n"}}));
    // The login's result comes after the device's answer time too.
    const long h = Login(ip);
    ASSERT_NE(0, h);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        char ver[64];
        int len = 0;
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, SHORT_MS)) << "call " << k;
        // Late answers are never taken for these calls' own.
        char block[324] = {0};
        unsigned long got = 0;
        EXPECT_EQ(1, SondelGetConfig(h, 191, -1, block, sizeof block, &got, AMPLE_MS, 0, nullptr));
        EXPECT_EQ(sizeof block, got);
        EXPECT_EQ(1, SondelQueryInfo(h, 50, ver, sizeof ver, &len, AMPLE_MS));
        EXPECT_EQ(1, SondelSessionCheck(h));
    }
    SondelLogout(h);
}

// Sessions of one account on a device at the highest password cost, all
// ended by the device, which asks for a new stretch: one whose call has far
// less wait than a stretch takes runs the account's renewal and runs out of
// time; that tells the others nothing of the device, and they renew within
// their own waits.
TEST_F(SondelTest, RenewalCutShortByItsCallersWaitTellsOthersNothing) {
    constexpr int OTHERS = 3;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "scrypt_log_n=16\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    std::vector<long> sessions;
    for (int i = 0; i < 1 + OTHERS; ++i) {
        sessions.push_back(Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port()));
        ASSERT_NE(0, sessions.back());
    }
    // Room for every renewal of the others on a loaded machine.
    SondelSetLoginWait(30000);
    // Restarted, the device asks for a stretch with a new salt: the one the
    // logins made does not serve.
    m_sim.Stop();
    const int before = proxy.Accepted();
    ASSERT_TRUE(StartSim({{ip, "scrypt_log_n=16\n"}}));
    std::thread hasty([&] {
        char ver[64];
        int len = 0;
        EXPECT_EQ(0, SondelQueryInfo(sessions[0], 50, ver, sizeof ver, &len, 100));
    });
    // The hasty call's renewal has connected: the others wait on it.
    EXPECT_TRUE(
        zantest::WaitFor([&] { return proxy.Accepted() > before; }, std::chrono::seconds(10)));
    std::vector<int> checks(OTHERS, -100);
    std::vector<std::thread> others;
    for (int i = 0; i < OTHERS; ++i)
        others.emplace_back([&, i] { checks[i] = SondelSessionCheck(sessions[1 + i]); });
    for (auto& t : others) t.join();
    hasty.join();
    EXPECT_EQ(std::vector<int>(OTHERS, 1), checks) << "the device is up";
    SondelSetLoginWait(0);
    for (long h : sessions) SondelLogout(h);
}

// Sessions of one account on a device at the highest password cost, all
// ended by the device, polled back to back with waits far shorter than a
// stretch (50 to 200 ms, as a live status view polls), a session check
// going round them: all answer again, from the stretch their logins made
// while the device keeps its salt, or from one more when it asks for a new
// one; a stretch whose caller's wait ran out serves the next call. No
// check says the device is away while it answers: a check may only have
// run out of its wait (the renewal it waited on stretching on a loaded
// machine), and then says so; once the sessions answer, each check says
// the session holds.
TEST_F(SondelTest, SessionsPolledWithWaitsShorterThanAStretchComeBackAfterADrop) {
    constexpr int SESSIONS = 8, SHORTEST_MS = 50, LONGEST_MS = 200;
    // Only bounds a failure: far more than the few stretches it takes on a
    // loaded machine.
    constexpr int64_t BACK_WITHIN_MS = 120000;
    constexpr int LOGIN_WAIT_MS = 5000;  // a check's wait
    SondelSetLoginWait(LOGIN_WAIT_MS);
    const std::string ip = Ip(1);
    const std::vector<Device> fleet = {{ip, "scrypt_log_n=16\n"}};
    ASSERT_TRUE(StartSim(fleet));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const struct Case {
        const char* name;
        std::function<void()> drop;
        int stretches;  // the most the renewals of all sessions may make
    } cases[] = {
        {"the link dropped every connection", [&] { proxy.Drop(); }, 0},
        {"the device restarted and asks for a new salt",
         [&] {
             m_sim.Stop();
             ASSERT_TRUE(StartSim(fleet));
         },
         1},
    };
    // What one check said, why, and whether its whole wait had run out.
    struct Check {
        int state = 0;
        int why = 0;
        bool waitedOut = false;
    };
    // The same sessions through both cases: logins at this cost are the
    // test's longest part.
    std::vector<long> sessions;
    for (int i = 0; i < SESSIONS; ++i) {
        sessions.push_back(Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port()));
        ASSERT_NE(0, sessions.back());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.drop();
        const int before = s_nStretches.load();
        std::atomic<int> back{0}, ended{0};
        std::vector<std::thread> pollers;
        for (int i = 0; i < SESSIONS; ++i)
            pollers.emplace_back([&, i] {
                const int waitMs = SHORTEST_MS + (LONGEST_MS - SHORTEST_MS) * i / (SESSIONS - 1);
                const int64_t giveUp = sondel::NowMs() + BACK_WITHIN_MS;
                char ver[64];
                int len = 0;
                bool answered = false;
                while (!answered && sondel::NowMs() < giveUp)
                    answered = SondelQueryInfo(sessions[i], 50, ver, sizeof ver, &len, waitMs) == 1;
                if (answered) ++back;
                ++ended;
            });
        std::vector<Check> checks;
        std::thread checker([&] {
            for (size_t k = 0; ended.load() < SESSIONS; ++k) {
                // The SDK's own clock, whose deadlines a check's wait keeps.
                const int64_t from = sondel::NowMs();
                Check one;
                one.state = SondelSessionCheck(sessions[k % sessions.size()]);
                one.why = SondelGetLastError();
                one.waitedOut = sondel::NowMs() - from >= LOGIN_WAIT_MS;
                checks.push_back(one);
            }
        });
        for (auto& t : pollers) t.join();
        checker.join();
        EXPECT_EQ(SESSIONS, back.load()) << "sessions that answered again";
        EXPECT_LE(s_nStretches.load() - before, c.stretches) << "stretches the renewals made";
        size_t timedOut = 0;
        for (const Check& one : checks) {
            if (one.state == 1) continue;
            EXPECT_EQ(SONDEL_SESSION_UNREACHABLE, one.state) << "no session is lost";
            EXPECT_EQ(SONDEL_LOGIN_TIMEOUT, one.why) << "said the device was away";
            EXPECT_TRUE(one.waitedOut) << "gave up before its wait ran out";
            ++timedOut;
        }
        printf("%s: %zu checks, %zu ran out of their wait\n", c.name, checks.size(), timedOut);
        for (long h : sessions)
            EXPECT_TRUE(zantest::WaitFor([h] { return SondelSessionCheck(h) == 1; },
                                         std::chrono::milliseconds(BACK_WITHIN_MS)))
                << "a session's check never said it holds";
    }
    for (long h : sessions) SondelLogout(h);
}

// One session through a slow link (every answer of the device comes 200 ms
// late) to a device that locks an account after three wrong tries; the
// link ends every connection, and the session is polled with 500 ms waits:
// a renewal sends the password's share within a call's wait and hears the
// answer only after it. Renewals with the right password count no wrong
// try: the session answers again and the account is not locked. (The
// link and waits are twice those a status display met, for room on a
// loaded machine.)
TEST_F(SondelTest, RenewalsOverASlowLinkNeverLockTheAccount) {
    constexpr int DELAY_MS = 200, WAIT_MS = 500;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=3\nlock_ms=600000\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    proxy.SetAnswerDelay(DELAY_MS);
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    proxy.Drop();
    const int before = proxy.Accepted();
    const int64_t start = sondel::NowMs();
    int calls = 0;
    const bool back = zantest::WaitFor(
        [&] {
            char ver[64];
            int len = 0;
            ++calls;
            return SondelQueryInfo(h, 50, ver, sizeof ver, &len, WAIT_MS) == 1;
        },
        std::chrono::seconds(15));
    EXPECT_TRUE(back) << "no answer in " << calls << " calls";
    RecordProperty("back_ms", static_cast<int>(sondel::NowMs() - start));
    RecordProperty("renewals", proxy.Accepted() - before);
    EXPECT_EQ(1, SondelSessionCheck(h));
    int err = -100;
    const long direct = Login(ip, "admin", "Adm1n!pw", &err);
    EXPECT_NE(0, direct) << "the right password, straight to the device: " << err;
    SondelLogout(direct);
    SondelLogout(h);
}

// Sessions of one or four accounts on a device that locks an account after
// two or three wrong tries; the link ends every connection, or the device
// restarts (a new salt). Each session is polled with 1 s waits. Once one
// renewal of an account gets in the others renew side by side, more at
// once than the device lets attempts be in flight: it tells them to try
// later, and they do. Every session comes back, none is lost, and the
// account is not locked.
TEST_F(SondelTest, SessionsRenewingSideBySideOnADeviceWithALockOutAllComeBack) {
    constexpr int WAIT_MS = 1000;
    const std::string ip = Ip(1);
    const std::vector<std::string> users = {"admin", "operator", "viewer", "guest"};
    // A device's own accounts take the place of the fleet's.
    const std::string accounts =
        "account=admin:Adm1n!pw\naccount=operator:0per-pw\naccount=viewer:V1ew-pw\n"
        "account=guest:Gu3st-pw\n";
    auto password = [](const std::string& user) {
        return user == "admin"      ? "Adm1n!pw"
               : user == "operator" ? "0per-pw"
               : user == "viewer"   ? "V1ew-pw"
                                    : "Gu3st-pw";
    };
    std::unique_ptr<zantest::CDeviceProxy> proxy;
    std::vector<Device> fleet;
    const struct Case {
        const char* name;
        int lockAfter;
        int sessions;
        size_t accounts;
        bool restart;  // else the link drops every connection
    } cases[] = {
        {"8 sessions of one account, lock after 2, link dropped", 2, 8, 1, false},
        {"8 sessions of one account, lock after 2, device restarted", 2, 8, 1, true},
        {"8 sessions of one account, lock after 3, device restarted", 3, 8, 1, true},
        {"16 sessions of four accounts, lock after 2, device restarted", 2, 16, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.Stop();
        fleet = {{ip, "lock_after=" + std::to_string(c.lockAfter) +
                          "\nlock_ms=600000\nmax_sessions=64\n" + accounts}};
        ASSERT_TRUE(StartSim(fleet));
        proxy = std::make_unique<zantest::CDeviceProxy>(Ip(2), ip, SDK_PORT);
        ASSERT_TRUE(proxy->Ok());
        std::vector<long> sessions;
        for (int i = 0; i < c.sessions; ++i) {
            const std::string& user = users[static_cast<size_t>(i) % c.accounts];
            sessions.push_back(
                Login(proxy->Ip(), user.c_str(), password(user), nullptr, proxy->Port()));
            ASSERT_NE(0, sessions.back());
        }
        if (c.restart) {
            m_sim.Stop();
            ASSERT_TRUE(StartSim(fleet));
        } else {
            proxy->Drop();
        }
        std::atomic<int> back{0};
        std::vector<std::thread> pollers;
        for (int i = 0; i < c.sessions; ++i)
            pollers.emplace_back([&, i] {
                const int64_t giveUp = sondel::NowMs() + 15000;
                char ver[64];
                int len = 0;
                bool answered = false;
                while (!answered && sondel::NowMs() < giveUp &&
                       SondelSessionCheck(sessions[i]) != SONDEL_SESSION_LOST)
                    answered =
                        SondelQueryInfo(sessions[i], 50, ver, sizeof ver, &len, WAIT_MS) == 1;
                if (answered) ++back;
            });
        for (auto& t : pollers) t.join();
        EXPECT_EQ(c.sessions, back.load()) << "sessions that answered again";
        int lost = 0;
        for (long h : sessions) lost += SondelSessionCheck(h) == SONDEL_SESSION_LOST;
        EXPECT_EQ(0, lost) << "sessions lost";
        for (size_t a = 0; a < c.accounts; ++a) {
            int err = -100;
            const long direct = Login(ip, users[a].c_str(), password(users[a]), &err);
            EXPECT_NE(0, direct) << users[a] << ", straight to the device: " << err;
            SondelLogout(direct);
        }
        for (long h : sessions) SondelLogout(h);
        proxy.reset();
    }
}

// Sessions of one account through a link that adds a delay to every answer
// and drops every connection a few times, polled with waits shorter than a
// renewal, on a device that locks an account after two wrong tries: the
// renewals prove their ticket, not the password (the device had no attempt
// of the account but the application's logins, one at a time), no cut
// costs a try, and once the link is steady
// every session answers, the account is not locked and the application's
// own login gets in.
TEST_F(SondelTest, SessionsOverAFlappingLinkRenewTogetherAndCostNoTry) {
    constexpr int SESSIONS = 8, DROPS = 3, DELAY_MS = 100, FLAPPING_WAIT_MS = 300;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\nmax_sessions=64\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    std::vector<long> sessions;
    for (int i = 0; i < SESSIONS; ++i) {
        sessions.push_back(Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port()));
        ASSERT_NE(0, sessions.back());
    }
    proxy.SetAnswerDelay(DELAY_MS);
    std::atomic<bool> steady{false};
    std::atomic<int> back{0};
    std::vector<std::thread> pollers;
    for (long h : sessions)
        pollers.emplace_back([&, h] {
            const int64_t giveUp = sondel::NowMs() + 60000;
            char ver[64];
            int len = 0;
            while (sondel::NowMs() < giveUp) {
                const bool now = steady.load();
                if (SondelQueryInfo(h, 50, ver, sizeof ver, &len, now ? 2000 : FLAPPING_WAIT_MS) ==
                        1 &&
                    now) {
                    ++back;
                    return;
                }
            }
        });
    // Each drop after the first once renewals are under way again.
    for (int d = 0; d < DROPS; ++d) {
        const int before = proxy.Accepted();
        proxy.Drop();
        EXPECT_TRUE(zantest::WaitFor([&] { return proxy.Accepted() >= before + 2; },
                                     std::chrono::seconds(20)));
    }
    proxy.SetAnswerDelay(0);
    steady = true;
    for (auto& t : pollers) t.join();
    EXPECT_EQ(SESSIONS, back.load()) << "sessions that answered once the link was steady";
    EXPECT_EQ(1, zantest::CDevsimProcess::Count(ip, "peak_attempts"))
        << "attempts of the account in flight at once";
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "locks"));
    int err = -100;
    const long direct = Login(ip, "admin", "Adm1n!pw", &err);
    EXPECT_NE(0, direct) << "the application's own login: " << err;
    SondelLogout(direct);
    for (long h : sessions) SondelLogout(h);
}

// A session whose renewal the device answers "locked" (someone else's
// wrong tries) is not lost: its check says the device cannot be reached
// for now, its calls fail with the lock's code, no password is tried while
// the device says locked, and once the lock ends the session renews.
TEST_F(SondelTest, RenewalAnsweredLockedKeepsItsSessionUntilTheLockEnds) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=3000\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    int err = -100;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(0, Login(ip, "admin", "Wr0ng-pw", &err));
    ASSERT_EQ(1, zantest::CDevsimProcess::Count(ip, "locks"));
    proxy.Drop();
    char ver[64];
    int len = 0;
    EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 2000));
    EXPECT_EQ(SONDEL_LOGIN_LOCKED, SondelGetLastError());
    EXPECT_EQ(SONDEL_SESSION_UNREACHABLE, SondelSessionCheck(h));
    EXPECT_TRUE(
        zantest::WaitFor([&] { return SondelQueryInfo(h, 50, ver, sizeof ver, &len, 2000) == 1; },
                         std::chrono::seconds(20)))
        << "renewed once the lock ended";
    EXPECT_EQ(0, SondelGetLastError());
    EXPECT_EQ(1, SondelSessionCheck(h));
    EXPECT_EQ(2, zantest::CDevsimProcess::Count(ip, "wrong_tries")) << "the guesses alone";
    SondelLogout(h);
}

// Links whose answers come late, to a device that waits 1 s for each of a
// login's messages and locks the account after one wrong try: a link too
// slow for that time fails the login without spending a try (the proof
// came too late for the device, or never went out); a link slow for its
// first two exchanges alone, or slow throughout but quick enough for each
// step, gets in.
TEST_F(SondelTest, LoginsOverSlowLinksSpendNoTry) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=1\nlock_ms=600000\n"}}, "", {"--handshake-ms", "1000"}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const struct Case {
        const char* name;
        int delayMs;       // every answer but the first ones
        int firstFrames;   // the device's first frames (the challenge, the costs)...
        int firstDelayMs;  // ...this late
        bool loggedIn;
    } cases[] = {
        // Each step within the device's wait, the whole login well past it.
        {"every answer 600 ms late", 600, 0, 0, true},
        // The proof comes after the device's wait for it: it ended the login.
        {"the answers after the costs 1200 ms late", 1200, 2, 0, false},
        {"the first two answers 500 ms late, the rest at once", 0, 2, 500, true},
        {"every answer 150 ms late", 150, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.SetAnswerDelay(c.delayMs);
        proxy.SetFirstAnswersDelay(c.firstFrames, c.firstDelayMs);
        int err = -100;
        const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port());
        EXPECT_EQ(c.loggedIn, h != 0) << err;
        if (!c.loggedIn) {
            EXPECT_EQ(SONDEL_LOGIN_CONNECT, err) << "the device ended it";
        }
        SondelLogout(h);
        EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    }
    int err = -100;
    const long direct = Login(ip, "admin", "Adm1n!pw", &err);
    EXPECT_NE(0, direct) << err;
    SondelLogout(direct);
}

// Logins with the right password cut just after the share reached the
// device, twice, on a device that locks an account after two wrong tries
// and gives a login one second per step: the device's answer lost on the
// way until it gave up, or the link cut once the answer came (the proof,
// if sent, never reaches the device). The cuts cost nothing, and the next
// login gets in.
TEST_F(SondelTest, CutsJustAfterTheShareCostTheRightPasswordNoTry) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=2\nlock_ms=600000\n"}}, "", {"--handshake-ms", "1000"}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    // The client's frames: Hello, the account's name, the share; the
    // device's: the challenge, the login's costs, its answer.
    constexpr int SHARE = 3, ANSWER = 3;
    const struct Case {
        const char* name;
        std::function<void()> cut;
    } cases[] = {
        {"the answer lost until the device gave up",
         [&] { proxy.HoldDeviceAfterClientFrames(SHARE); }},
        {"the link cut once the answer came", [&] { proxy.DropAfterDeviceFrames(ANSWER); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int cut = 0; cut < 2; ++cut) {
            c.cut();
            int err = -100;
            SondelLogout(Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port()));
        }
        int err = -100;
        const long h = Login(ip, "admin", "Adm1n!pw", &err);
        EXPECT_NE(0, h);
        EXPECT_EQ(0, err);
        SondelLogout(h);
        EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
        EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "locks"));
    }
}

// A cut right after the Hello, before the device's first answer, is a cut
// and nothing more: the login says the device could not be reached and
// makes no second connection in another version; no try is counted, and
// the next login gets in.
TEST_F(SondelTest, CutRightAfterTheHelloCostsNoTryAndChangesNoVersion) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=1\nlock_ms=600000\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    for (int cut = 0; cut < 3; ++cut) {
        SCOPED_TRACE(cut);
        const int before = proxy.Accepted();
        proxy.DropAfterClientFrames(1);
        int err = -100;
        EXPECT_EQ(0, Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port()));
        EXPECT_EQ(SONDEL_LOGIN_CONNECT, err);
        EXPECT_EQ(before + 1, proxy.Accepted()) << "one connection";
    }
    int err = -100;
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port());
    EXPECT_NE(0, h) << err;
    SondelLogout(h);
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "locks"));
}

// Eight logins with the right password at once, over a link that adds
// 600 ms to each of the device's frames, to a device that locks an account
// after three wrong tries: all get in, and the device counts no try.
TEST_F(SondelTest, LoginsAtOnceOverASlowLinkAllGetInAndCostNoTry) {
    constexpr int LOGINS = 8;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "lock_after=3\nlock_ms=600000\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    proxy.SetAnswerDelay(600);
    std::vector<long> handles(LOGINS, 0);
    std::vector<int> errors(LOGINS, -100);
    std::vector<std::thread> logins;
    for (int i = 0; i < LOGINS; ++i)
        logins.emplace_back([&, i] {
            handles[i] = Login(proxy.Ip(), "admin", "Adm1n!pw", &errors[i], proxy.Port());
        });
    for (auto& t : logins) t.join();
    for (int i = 0; i < LOGINS; ++i) EXPECT_NE(0, handles[i]) << "login " << i << ": " << errors[i];
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "wrong_tries"));
    EXPECT_EQ(0, zantest::CDevsimProcess::Count(ip, "locks"));
    for (long h : handles) SondelLogout(h);
}

// Two logins of one user at once from this process to a device that admits
// one session of a user, the first's answers held on their way over a slow
// link: the device admits the first and tells the second "already logged
// in" while the first's result is still on its way; the second waits for
// the first and shares its session.
TEST_F(SondelTest, LoginsOfOneUserAtOnceOnAOneSessionDeviceShareOneSession) {
    ASSERT_TRUE(StartSim({{Ip(1), "single_session=1\n"}}));
    zantest::CDeviceProxy proxy(Ip(2), Ip(1), SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    for (const int heldMs : {300, 600, 1500}) {
        SCOPED_TRACE(heldMs);
        const int admitted = zantest::CDevsimProcess::Logins(Ip(1));
        const int accepted = proxy.Accepted();
        // The challenge, the costs, the answer and the result.
        proxy.SetFirstAnswersDelay(4, heldMs);
        long first = 0;
        int firstErr = -100;
        std::thread login(
            [&] { first = Login(proxy.Ip(), "admin", "Adm1n!pw", &firstErr, proxy.Port()); });
        ASSERT_TRUE(zantest::WaitFor([&] { return proxy.Accepted() > accepted; },
                                     std::chrono::seconds(10)));
        proxy.SetFirstAnswersDelay(0, 0);
        ASSERT_TRUE(
            zantest::WaitFor([&] { return zantest::CDevsimProcess::Logins(Ip(1)) > admitted; },
                             std::chrono::seconds(20)))
            << "the device admitted the first";
        int err = -100;
        const long second = Login(proxy.Ip(), "admin", "Adm1n!pw", &err, proxy.Port());
        login.join();
        EXPECT_NE(0, first) << firstErr;
        EXPECT_NE(0, second) << err;
        EXPECT_EQ(admitted + 1, zantest::CDevsimProcess::Logins(Ip(1))) << "one session";
        EXPECT_TRUE(ReadsModel(first));
        EXPECT_TRUE(ReadsModel(second));
        SondelLogout(first);
        SondelLogout(second);
    }
}

// One session on a device that takes 1 s to answer, four callers back to
// back with 1.5 s waits: a call sends only when its wait left covers the
// device's answer time, so every answer the device gives goes to a caller
// still waiting for it (but the first, which it has not learned yet), and
// each caller gets answers.
TEST_F(SondelTest, SlowDevicesAnswersGoToCallersStillWaiting) {
    constexpr int ANSWER_MS = 1000, WAIT_MS = 1500, CALLERS = 4, REQUESTS = 8;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "slow_ms=" + std::to_string(ANSWER_MS) + "\n"}}));
    CRecordingProxy proxy(Ip(2), ip, SDK_PORT);
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    std::atomic<bool> stop{false};
    std::vector<int> answered(CALLERS, 0);
    std::vector<std::thread> callers;
    for (int i = 0; i < CALLERS; ++i)
        callers.emplace_back([&, i] {
            char ver[64];
            int len = 0;
            while (!stop) {
                if (SondelQueryInfo(h, 50, ver, sizeof ver, &len, WAIT_MS) == 1)
                    ++answered[static_cast<size_t>(i)];
                else
                    EXPECT_EQ(SONDEL_LOGIN_TIMEOUT, SondelGetLastError());
            }
        });
    EXPECT_TRUE(
        zantest::WaitFor([&] { return proxy.Requests() >= REQUESTS; }, std::chrono::seconds(60)));
    stop = true;
    for (auto& t : callers) t.join();
    int total = 0;
    for (int a : answered) total += a;
    EXPECT_GE(total, proxy.Requests() - 1) << "answers that reached a caller, of the requests sent";
    for (int i = 0; i < CALLERS; ++i) EXPECT_GE(answered[static_cast<size_t>(i)], 1) << i;
    SondelLogout(h);
}

// Calls whose waits are shorter than the answers of a slow link are
// refused without sending; once the link is quick, such calls get answers
// again on the same connection or on a new one.
TEST_F(SondelTest, DeviceThatSpeedsUpIsSeenByCallsWithShortWaits) {
    constexpr int SLOW_MS = 400, SHORT_MS = 150;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    const long h = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
    ASSERT_NE(0, h);
    char ver[64];
    int len = 0;
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "the link dropped too" : "on the same connection");
        proxy.SetAnswerDelay(SLOW_MS);
        EXPECT_EQ(1, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 4 * SLOW_MS));
        EXPECT_EQ(0, SondelQueryInfo(h, 50, ver, sizeof ver, &len, SHORT_MS));
        EXPECT_EQ(SONDEL_LOGIN_TIMEOUT, SondelGetLastError());
        proxy.SetAnswerDelay(0);
        if (drop) proxy.Drop();
        EXPECT_TRUE(zantest::WaitFor(
            [&] { return SondelQueryInfo(h, 50, ver, sizeof ver, &len, SHORT_MS) == 1; },
            std::chrono::seconds(20)));
    }
    SondelLogout(h);
}

// A device slow at one kind of request (a password change answered 800 ms
// late) is not taken for slow at every kind: a query with a 300 ms wait
// after the change is sent and answered.
TEST_F(SondelTest, SlowAnswerOfOneKindRefusesNoCallOfAnother) {
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "userinfo_ms=800\n"}}));
    const long h = Login(ip);
    ASSERT_NE(0, h);
    ASSERT_EQ(1, ChangePassword(h, "admin", "Adm1n!pw", "Chang3d!", 4000));
    char ver[64];
    int len = 0;
    EXPECT_EQ(1, SondelQueryInfo(h, 50, ver, sizeof ver, &len, 300));
    SondelLogout(h);
}

// Logins with a wrong password all at once on a device that locks an
// account after two wrong tries: no more than two of them learn that the
// password is wrong, and the device counts no more than two proofs, before
// the account locks.
TEST_F(SondelTest, ParallelGuessesTestNoMorePasswordsThanTheLockOutAllows) {
    constexpr int GUESSES = 8, LOCK_AFTER = 2;
    const std::string ip = Ip(1);
    ASSERT_TRUE(
        StartSim({{ip, "lock_after=" + std::to_string(LOCK_AFTER) + "\nlock_ms=600000\n"}}));
    std::vector<int> errors(GUESSES, -100);
    std::vector<std::thread> guesses;
    for (int i = 0; i < GUESSES; ++i)
        guesses.emplace_back([&, i] {
            const long h = Login(ip, "admin", "Wr0ng-pw", &errors[i]);
            EXPECT_EQ(0, h);
            SondelLogout(h);
        });
    for (auto& t : guesses) t.join();
    EXPECT_LE(std::count(errors.begin(), errors.end(), SONDEL_LOGIN_WRONG_PASSWORD), LOCK_AFTER);
    EXPECT_LE(zantest::CDevsimProcess::Count(ip, "wrong_tries"), LOCK_AFTER)
        << "proofs the device checked and counted";
    EXPECT_EQ(1, zantest::CDevsimProcess::Count(ip, "locks"));
    // A proof that reached the device after the lock goes unchecked and is
    // answered "locked".
    for (int e : errors)
        EXPECT_TRUE(e == SONDEL_LOGIN_WRONG_PASSWORD || e == SONDEL_LOGIN_LOCKED) << e;
    int err = -100;
    EXPECT_EQ(0, Login(ip, "admin", "Adm1n!pw", &err));
    EXPECT_EQ(SONDEL_LOGIN_LOCKED, err) << "the guesses locked the account";
}

// A check on a session that two callers keep busy with calls back to back
// on a slow device (3 s per answer, 4 s waits) gets its turn within the
// login wait, after the calls that came before it, and says the session
// holds: no call outlasted the login wait.
TEST_F(SondelTest, SessionCheckGetsItsTurnBetweenBusyCallers) {
    constexpr int ANSWER_MS = 3000, CALL_WAIT_MS = 4000;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, "slow_ms=" + std::to_string(ANSWER_MS) + "\n"}}));
    const long h = Login(ip);
    ASSERT_NE(0, h);
    std::atomic<bool> stop{false};
    std::vector<std::thread> callers;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&] {
            char ver[64];
            int len = 0;
            while (!stop) SondelQueryInfo(h, 50, ver, sizeof ver, &len, CALL_WAIT_MS);
        });
    // The scenario: the check comes while both callers are at it.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
    const int64_t checkStart = sondel::NowMs();
    const int check = SondelSessionCheck(h);
    const int64_t checkMs = sondel::NowMs() - checkStart;
    stop = true;
    for (auto& t : callers) t.join();
    EXPECT_EQ(1, check) << "after " << checkMs << " ms";
    SondelLogout(h);
}

// Logins wait their turn to stretch the password as long as the logins
// before them stretch: a busy client's logins take longer, and none fails
// as if its device had not answered. The test holds the stretches of the
// logins that took every place, longer than a turn was once allowed to
// take and than the device gives a login (it gives up on the connections;
// each login connects again with its stretch made).
TEST_F(SondelTest, LoginWaitsItsTurnToStretchAsLongAsOthersStretch) {
    constexpr int PLACES = 4, WAITING = 2;
    constexpr auto HOLD = std::chrono::seconds(31);
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}, "", {"--handshake-ms", "1000"}));
    {
        std::lock_guard<std::mutex> lk(s_stretchLock);
        s_bHoldStretches = true;
    }
    auto release = [] {
        {
            std::lock_guard<std::mutex> lk(s_stretchLock);
            s_bHoldStretches = false;
        }
        s_stretchCv.notify_all();
    };
    std::atomic<int> ended{0};
    std::vector<int> errors(PLACES + WAITING, -100);
    std::vector<std::thread> logins;
    for (int i = 0; i < PLACES + WAITING; ++i)
        logins.emplace_back([&, i] {
            const long h = Login(ip, "admin", "Adm1n!pw", &errors[i]);
            ++ended;
            SondelLogout(h);
        });
    {
        std::unique_lock<std::mutex> lk(s_stretchLock);
        EXPECT_TRUE(s_stretchCv.wait_for(lk, std::chrono::seconds(30),
                                         [] { return s_nStretchesHeld == PLACES; }));
    }
    EXPECT_FALSE(zantest::WaitFor([&] { return ended.load() > 0; }, HOLD))
        << "a login ended while every place was held";
    release();
    for (auto& t : logins) t.join();
    EXPECT_EQ(std::vector<int>(PLACES + WAITING, 0), errors);
}

// Eight sessions of one account on a device that hangs, each polled by a
// thread of its own: every session check answers within the login wait
// and every query within its own 2 s wait, renewals included; once the
// device answers again, every session renews and answers.
TEST_F(SondelTest, CallsOnAHungDevicesSessionsKeepTheirWait) {
    constexpr int SESSIONS = 8, ROUNDS = 2, QUERY_WAIT_MS = 2000, LOGIN_WAIT_MS = 5000;
    // Far below what a renewal on a hung device waits on its own (the
    // login wait, one session after another); room for a loaded machine.
    constexpr int64_t SLACK_MS = 2000;
    const std::string ip = Ip(1);
    ASSERT_TRUE(StartSim({{ip, ""}}));
    zantest::CDeviceProxy proxy(Ip(2), ip, SDK_PORT);
    ASSERT_TRUE(proxy.Ok());
    std::vector<long> sessions;
    for (int i = 0; i < SESSIONS; ++i) {
        sessions.push_back(Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port()));
        ASSERT_NE(0, sessions.back());
    }
    proxy.SetMode(zantest::CDeviceProxy::HANG);
    proxy.Drop();
    std::mutex lock;
    int64_t slowestCheck = 0, slowestQuery = 0;
    std::vector<int> checks, queries;
    std::vector<std::thread> pollers;
    for (long h : sessions)
        pollers.emplace_back([&, h] {
            for (int round = 0; round < ROUNDS; ++round) {
                int64_t t0 = sondel::NowMs();
                const int check = SondelSessionCheck(h);
                const int64_t checkMs = sondel::NowMs() - t0;
                char ver[64];
                int len = 0;
                t0 = sondel::NowMs();
                const int query = SondelQueryInfo(h, 50, ver, sizeof ver, &len, QUERY_WAIT_MS);
                const int64_t queryMs = sondel::NowMs() - t0;
                std::lock_guard<std::mutex> lk(lock);
                checks.push_back(check);
                queries.push_back(query);
                slowestCheck = std::max(slowestCheck, checkMs);
                slowestQuery = std::max(slowestQuery, queryMs);
            }
        });
    for (auto& t : pollers) t.join();
    EXPECT_EQ(std::vector<int>(SESSIONS * ROUNDS, SONDEL_SESSION_UNREACHABLE), checks);
    EXPECT_EQ(std::vector<int>(SESSIONS * ROUNDS, 0), queries);
    EXPECT_LE(slowestCheck, LOGIN_WAIT_MS + SLACK_MS);
    EXPECT_LE(slowestQuery, QUERY_WAIT_MS + SLACK_MS);
    proxy.SetMode(zantest::CDeviceProxy::PASS);
    for (long h : sessions) {
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                char ver[64];
                int len = 0;
                return SondelQueryInfo(h, 50, ver, sizeof ver, &len, QUERY_WAIT_MS) == 1;
            },
            std::chrono::seconds(30)))
            << "session " << h << " renews";
        EXPECT_EQ(1, SondelSessionCheck(h));
    }
    for (long h : sessions) SondelLogout(h);
}

// A password change that never went out (the device refused the
// connection its renewal needed, or the session was lost already) is a
// plain failure: the account's password is kept, and its sessions renew
// with it.
TEST_F(SondelTest, PasswordChangeNeverSentLosesNothing) {
    const struct Case {
        const char* name;
        unsigned device;
        // Makes session a unable to send, given another session b, a session
        // direct to the device and the proxy.
        std::function<void(long a, long b, long direct, zantest::CDeviceProxy& proxy)> cut;
        bool aHolds;  // session a itself renews afterwards
    } cases[] = {
        {"the device refuses connections", 1,
         [](long, long, long, zantest::CDeviceProxy& proxy) {
             proxy.SetMode(zantest::CDeviceProxy::REFUSE);
             proxy.Drop();
         },
         true},
        {"the session was lost already", 3,
         [&](long a, long, long direct, zantest::CDeviceProxy& proxy) {
             // The device takes another password behind the proxy's
             // sessions' back: a's renewal is refused and a is lost. With
             // the password back, a fresh login teaches the account it.
             ASSERT_EQ(1, ChangePassword(direct, "admin", "Adm1n!pw", "0ther-pw", 2000));
             proxy.Drop();
             ASSERT_EQ(SONDEL_SESSION_LOST, SondelSessionCheck(a));
             ASSERT_EQ(1, ChangePassword(direct, "admin", "0ther-pw", "Adm1n!pw", 2000));
             const long fresh = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
             ASSERT_NE(0, fresh);
             SondelLogout(fresh);
         },
         false},
    };
    std::vector<Device> fleet;
    for (const Case& c : cases) fleet.push_back({Ip(c.device), ""});
    ASSERT_TRUE(StartSim(fleet));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ip = Ip(c.device);
        zantest::CDeviceProxy proxy(Ip(c.device + 1), ip, SDK_PORT);
        ASSERT_TRUE(proxy.Ok());
        const long a = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
        const long b = Login(proxy.Ip(), "admin", "Adm1n!pw", nullptr, proxy.Port());
        const long direct = Login(ip);
        ASSERT_TRUE(a != 0 && b != 0 && direct != 0);
        std::vector<char> nw = AccountEntry(b, "admin");
        ASSERT_FALSE(nw.empty());
        std::vector<char> old = nw;
        strncpy(nw.data() + sondel::USERINFO_PASSWORD, "N3w-pass", sondel::USERINFO_FIELD - 1);
        strncpy(old.data() + sondel::USERINFO_PASSWORD, "Adm1n!pw", sondel::USERINFO_FIELD - 1);
        c.cut(a, b, direct, proxy);
        EXPECT_EQ(0, SondelSetUserInfo(a, 6, nw.data(), old.data(), 2000)) << "a plain failure";
        // The device passes again; every session has to renew.
        proxy.SetMode(zantest::CDeviceProxy::PASS);
        proxy.Drop();
        EXPECT_TRUE(ReadsModel(b)) << "the account kept its password";
        EXPECT_EQ(c.aHolds, ReadsModel(a));
        const long check = Login(ip);
        EXPECT_NE(0, check) << "the device holds the password it had";
        for (long h : {check, a, b, direct}) SondelLogout(h);
    }
}

TEST_F(SondelTest, ExportAndImportConfiguration) {
    ASSERT_TRUE(StartSim({{Ip(1), "model=SOURCE\n"},
                          {Ip(2), "model=TARGET\nreboot_ms=50\n"},
                          {Ip(3), "reject_config=1\n"}}));
    char dir[] = "/tmp/sondel-export-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::string path = std::string(dir) + "/V4.0.1 .20261214100000.coi";
    long src = Login(Ip(1));
    ASSERT_NE(0, src);
    EXPECT_EQ(1, SondelExportConfig(src, 0, path.c_str(), nullptr, nullptr));
    EXPECT_EQ(0, SondelExportConfig(src, 0, (std::string(dir) + "/no/such/dir.coi").c_str(),
                                    nullptr, nullptr));
    EXPECT_EQ(0, SondelExportConfig(src, 0, "", nullptr, nullptr));
    SondelLogout(src);

    long bad = Login(Ip(3));
    EXPECT_EQ(0, SondelImportConfig(bad, path.c_str(), nullptr, nullptr, nullptr, nullptr, 1));
    SondelLogout(bad);
    std::string junk = std::string(dir) + "/junk.coi";
    std::ofstream(junk) << "not a configuration\n";
    long dst = Login(Ip(2));
    ASSERT_NE(0, dst);
    EXPECT_EQ(0, SondelImportConfig(dst, junk.c_str(), nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_EQ(0,
              SondelImportConfig(dst, "/nonexistent.coi", nullptr, nullptr, nullptr, nullptr, 1));
    // An import takes its ports under the rules of a configuration write:
    // port 0 would leave the device unreachable.
    std::string magic;
    std::getline(std::ifstream(path), magic);
    const std::string zeroPorts = std::string(dir) + "/ports0.coi";
    std::ofstream(zeroPorts) << magic << "\ncfg" << sondel::CFG_NETPORTS << "="
                             << std::string(2 * sondel::CFG_NETPORTS_SIZE, '0') << "\n";
    EXPECT_EQ(0, SondelImportConfig(dst, zeroPorts.c_str(), nullptr, nullptr, nullptr, nullptr, 1));
    EXPECT_NE(0, SondelImportConfig(dst, path.c_str(), nullptr, nullptr, nullptr, nullptr, 1));
    SondelLogout(dst);
    // As long as the 50 searches of 600 ms this waited before they ended early.
    const bool done = zantest::WaitFor(
        [&] {
            for (const auto& e : Search(3))
                if (e.ip == Ip(2) && e.model == "SOURCE") return true;
            return false;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(done) << "the imported model name shows after the reboot";
    unlink(junk.c_str());
    unlink(path.c_str());
    rmdir(dir);
}

struct Progress {
    std::mutex lock;
    std::vector<std::pair<long, long>> calls;  // total, position
    std::atomic<bool> end{false};
    std::thread::id thread;
};

void OnProgress(long, long, long total, long pos, void* user) {
    auto* p = static_cast<Progress*>(user);
    std::lock_guard<std::mutex> lk(p->lock);
    p->calls.emplace_back(total, pos);
    p->thread = std::this_thread::get_id();
    if (total == 0) p->end = true;
}

// Import and firmware files come from the user: one that names no regular
// file fails at once instead of blocking the caller or filling memory.
TEST_F(SondelTest, ImportAndFirmwareRefuseWhatIsNoRegularFileAtOnce) {
    ASSERT_TRUE(StartSim({{Ip(1), ""}}));
    const long h = Login(Ip(1));
    ASSERT_NE(0, h);
    zantest::TempDir dir("sondelfiles");
    for (const auto& [what, path] : zantest::OddFiles(dir)) {
        int imported = -1;
        long upgrade = -1;
        EXPECT_TRUE(zantest::ReturnsWithinASecond(dir, [&, p = path] {
            imported = SondelImportConfig(h, p.c_str(), nullptr, nullptr, nullptr, nullptr, 0);
            upgrade = SondelUpgradeOpen(h, p.c_str(), nullptr, nullptr, 0);
        })) << what;
        EXPECT_EQ(0, imported) << what;
        EXPECT_EQ(0, upgrade) << what;
    }
    SondelLogout(h);
}

TEST_F(SondelTest, FirmwareUpgradeReportsProgressOnItsOwnThread) {
    ASSERT_TRUE(StartSim({{Ip(1), "upgrade_ms=300\nreboot_ms=50\n"},
                          {Ip(2), "upgrade=fail\nupgrade_ms=200\n"},
                          {Ip(3), "upgrade=stall\nupgrade_ms=100\n"}}));
    char path[] = "/tmp/sondel-fw-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string image = "SNDLFW1\nversion=V5.0.0 Build:2026-12-01\n" + std::string(200000, 'F');
    ASSERT_EQ(static_cast<ssize_t>(image.size()), write(fd, image.data(), image.size()));
    close(fd);

    struct Case {
        std::string ip;
        long last;  // final position reported
    };
    for (const Case& c : {Case{Ip(1), -1}, Case{Ip(2), -2}}) {
        long h = Login(c.ip);
        ASSERT_NE(0, h);
        EXPECT_EQ(0, SondelUpgradeOpen(h, "/nonexistent.bin", OnProgress, nullptr, 0));
        Progress prog;
        long u = SondelUpgradeOpen(h, path, OnProgress, &prog, 0);
        ASSERT_NE(0, u);
        ASSERT_NE(0, SondelUpgradeStart(u));
        EXPECT_EQ(0, SondelUpgradeStart(u)) << "a second start is refused";
        for (int i = 0; i < 200 && !prog.end; ++i) usleep(50 * 1000);
        ASSERT_TRUE(prog.end) << c.ip;
        EXPECT_EQ(1, SondelUpgradeClose(u));
        std::lock_guard<std::mutex> lk(prog.lock);
        EXPECT_NE(std::this_thread::get_id(), prog.thread);
        EXPECT_EQ(std::make_pair(0L, c.last), prog.calls.back());
        // Sending first (total = size, rising), then writing (total -1, rising).
        long lastSent = 0, lastPct = -1;
        bool writing = false;
        for (size_t i = 0; i + 1 < prog.calls.size(); ++i) {
            auto [total, pos] = prog.calls[i];
            if (total == -1) {
                writing = true;
                EXPECT_GT(pos, lastPct);
                EXPECT_LE(pos, 100);
                lastPct = pos;
            } else {
                EXPECT_FALSE(writing) << "no sending after writing began";
                EXPECT_EQ(static_cast<long>(image.size()), total);
                EXPECT_GT(pos, lastSent);
                lastSent = pos;
            }
        }
        EXPECT_EQ(static_cast<long>(image.size()), lastSent);
        SondelLogout(h);
    }
    // The upgraded device comes back with the image's version.
    bool upgraded = false;
    for (int i = 0; i < 50 && !upgraded; ++i) {
        long h = Login(Ip(1));
        char ver[64] = {0};
        int len = 0;
        if (h && SondelQueryInfo(h, 50, ver, 64, &len, 1000))
            upgraded = strcmp(ver, "V5.0.0 Build:2026-12-01") == 0;
        if (h) SondelLogout(h);
        if (!upgraded) usleep(50 * 1000);
    }
    EXPECT_TRUE(upgraded);

    // A stalled upgrade keeps its last position and can be closed.
    long h = Login(Ip(3));
    Progress prog;
    long u = SondelUpgradeOpen(h, path, OnProgress, &prog, 0);
    ASSERT_NE(0, SondelUpgradeStart(u));
    // Once it shows 40 %, a device that did not stall would be done within
    // 60 ms (upgrade_ms=100) and be heard at the SDK's next poll of the
    // status (every 100 ms): three polls more show that none comes.
    EXPECT_TRUE(zantest::WaitFor(
        [&] {
            std::lock_guard<std::mutex> lk(prog.lock);
            return !prog.calls.empty() && prog.calls.back() == std::make_pair(-1L, 40L);
        },
        std::chrono::seconds(20)));
    usleep(300 * 1000);
    EXPECT_EQ(1, SondelUpgradeClose(u));
    {
        std::lock_guard<std::mutex> lk(prog.lock);
        EXPECT_FALSE(prog.end);
        ASSERT_FALSE(prog.calls.empty());
        EXPECT_EQ(std::make_pair(-1L, 40L), prog.calls.back());
    }
    SondelLogout(h);
    unlink(path);
}

TEST_F(SondelTest, SearchFillsEntriesWithinTheBuffer) {
    ASSERT_TRUE(
        StartSim({{Ip(1), "model=M1\ncloud=CLOUD1\nonvif=1\ncustomer=ACME\ncaps=9\ndhcp=1\n"},
                  {Ip(2), "model=\n"},
                  {Ip(3), ""},
                  {Ip(4), "offline=1\n"},
                  {Ip(5), ""}}));
    auto es = Search();
    ASSERT_EQ(4u, es.size()) << "the offline device does not answer";
    EXPECT_EQ(Ip(1), es[0].ip);
    EXPECT_EQ("02:11:22:33:44:01", es[0].mac);
    EXPECT_EQ("M1", es[0].model);
    EXPECT_EQ("CLOUD1", es[0].cloud);
    EXPECT_EQ(1, es[0].onvif);
    EXPECT_EQ("ACME", es[0].customer);
    EXPECT_EQ(9, es[0].caps);
    EXPECT_EQ(1, es[0].dhcp);
    EXPECT_EQ(34567, es[0].tcpPort);
    EXPECT_EQ(8080, es[0].httpPort);
    EXPECT_EQ("2026-12-14 10:00:00", es[0].devTime);
    EXPECT_EQ("", es[1].model);
    EXPECT_EQ(SONDEL_NEUTRAL_CUSTOMER, es[1].customer);

    // Never more entries than the buffer holds, however many answer.
    std::vector<char> buf(2 * 404 + 403, 0x55);
    int count = -1;
    EXPECT_NE(0, SDK_SearchDevices_v1_v3_MultiEth(buf.data(), 2 * 404, &count, 1, 400));
    EXPECT_EQ(2, count);
    EXPECT_EQ(std::string(403, 0x55), std::string(buf.data() + 808, 403));
    EXPECT_EQ(0, SDK_SearchDevices_v1_v3_MultiEth(buf.data(), 808, nullptr, 1, 10));
    count = -1;
    EXPECT_NE(0, SDK_SearchDevices_v1_v3_MultiEth(buf.data(), 100, &count, 1, 100));
    EXPECT_EQ(0, count) << "a buffer smaller than one entry gets none";
}

// Texts longer than their field end on a whole character: the simulator
// cuts before the character its cut would split, and the SDK, terminating
// a field that a device filled to its end, drops the character the zero
// falls into.
TEST_F(SondelTest, LongTextsEndOnAWholeCharacter) {
    const std::string han = "\u4e2d\u6587", smile = "\U0001f600", e = "\u00e9";
    std::string model, cloud, type;
    for (int i = 0; i < 4; ++i) model += han;     // 24 bytes, the field holds 19
    for (int i = 0; i < 16; ++i) cloud += smile;  // 64, it holds 63
    for (int i = 0; i < 16; ++i) type += e;       // 32, it holds 31
    ASSERT_TRUE(
        StartSim({{Ip(1), "model=" + model + "\ncloud=" + cloud + "\ntype=" + type + "\n"}}));
    auto es = Search(1);
    ASSERT_EQ(1u, es.size());
    EXPECT_EQ(han + han + han, es[0].model);
    EXPECT_EQ(cloud.substr(0, 15 * smile.size()), es[0].cloud);
    EXPECT_EQ(type.substr(0, 15 * e.size()), es[0].type);

    // What another device may send: the model field (20 bytes) filled to
    // its end, terminated or not.
    const struct {
        const char* what;
        std::string field;
        std::string kept;
    } cases[] = {
        {"a character split by the zero", han + han + han + "\xe4\xb8", han + han + han},
        {"a whole character under the zero", std::string(18, 'a') + e, std::string(18, 'a')},
        {"ASCII to the end", std::string(20, 'a'), std::string(19, 'a')},
        {"a four-byte character split", std::string(16, 'a') + smile, std::string(16, 'a')},
        {"bytes that are no UTF-8", std::string(20, '\xff'), std::string(19, '\xff')},
        {"continuation bytes alone", std::string(20, '\x80'), std::string(19, '\x80')},
        {"terminated: kept as sent", "abc\xe4", "abc\xe4"},
    };
    for (const auto& c : cases) {
        uint8_t entry[sondel::ENTRY_SIZE] = {};
        ASSERT_LE(c.field.size(), sondel::ENTRY_MODEL.len) << c.what;
        memcpy(entry + sondel::ENTRY_MODEL.off, c.field.data(), c.field.size());
        sondel::TerminateEntryTexts(entry);
        EXPECT_EQ(c.kept, sondel::EntryText(entry, sondel::ENTRY_MODEL)) << c.what;
    }
}

// A host that answers the search probe with 10,000 forged answers among a
// few real ones: the forged ones take no place, so the search keeps every
// real device and does not end when the buffer would have filled.
TEST(SondelSearch, ForgedAnswersTakeNoPlace) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    socklen_t len = sizeof sa;
    ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
    ASSERT_EQ(0, getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len));
    setenv("ZAN_DISCOVERY_ADDR", "127.255.255.255", 1);
    setenv("ZAN_SONDEL_DISCOVERY_PORT", std::to_string(ntohs(sa.sin_port)).c_str(), 1);

    // Kinds of forged answer, given a device-like answer whose address and
    // MAC carry a counter: each differs from the others, so each would take
    // a place of its own.
    using Forge = void (*)(sondel::SearchEntry&, const std::string& low);
    const Forge kinds[] = {
        [](sondel::SearchEntry& e, const std::string&) { e.ip = "0.0.0.0"; },
        [](sondel::SearchEntry& e, const std::string&) { e.ip = "255.255.255.255"; },
        [](sondel::SearchEntry& e, const std::string& low) { e.ip = "224.0." + low; },
        [](sondel::SearchEntry& e, const std::string& low) { e.ip = "240.0." + low; },
        [](sondel::SearchEntry& e, const std::string& low) { e.ip = "1.2." + low + "999"; },
        [](sondel::SearchEntry& e, const std::string&) { e.mac = "FF:FF:FF:FF:FF:FF"; },
        [](sondel::SearchEntry& e, const std::string&) { e.mac[1] = '1'; },  // multicast
        [](sondel::SearchEntry& e, const std::string&) { e.mac[2] = '-'; },
    };
    auto forgedEntry = [&](int i) {
        const std::string low = std::to_string((i >> 8) & 0xff) + "." + std::to_string(i & 0xff);
        char mac[32];
        snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", (i >> 8) & 0xff, i & 0xff);
        sondel::SearchEntry e;
        e.ip = "127.0." + low;
        e.mac = mac;
        e.model = "F" + std::to_string(i);
        kinds[static_cast<size_t>(i) % std::size(kinds)](e, low);
        return e;
    };
    std::vector<sondel::SearchEntry> real(3);
    for (size_t i = 0; i < real.size(); ++i) {
        real[i].ip = "127.0.19." + std::to_string(i + 1);
        real[i].mac = "02:19:00:00:00:0" + std::to_string(i + 1);
        real[i].tcpPort = SDK_PORT;
    }
    real[1].mask = "abc";  // no address, yet the device is kept
    std::thread forger([&] {
        uint8_t buf[64];
        uint64_t nonce = 0;
        for (int probe = 0; probe < 2; ++probe) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 5000) != 1) return;
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t n =
                recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (n <= 0 || !sondel::ParseProbe(buf, static_cast<size_t>(n), nonce)) continue;
            auto reply = [&](const sondel::SearchEntry& e) {
                uint8_t entry[sondel::ENTRY_SIZE];
                sondel::EncodeEntry(e, entry);
                const auto r = sondel::MakeProbeReply(nonce, entry);
                sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
            };
            // The real answers come between the forged ones and once more at
            // the end, so a full socket buffer cannot lose them all.
            for (int i = 0; probe == 0 && i < 10000; ++i) {
                reply(forgedEntry(i));
                if (i % 500 == 499)
                    for (const auto& r : real) reply(r);
            }
            for (const auto& r : real) reply(r);
        }
    });
    std::vector<char> buf(1024 * SONDEL_SEARCH_ENTRY_SIZE);
    int count = -1;
    EXPECT_NE(0, SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count,
                                                  2, 1500));
    forger.join();
    close(fd);
    ASSERT_EQ(3, count) << "forged answers took places";
    std::set<std::string> found;
    for (int i = 0; i < count; ++i) {
        sondel::SearchEntry e;
        sondel::DecodeEntry(reinterpret_cast<uint8_t*>(buf.data()) + i * sondel::ENTRY_SIZE, e);
        found.insert(e.ip + " " + e.mac + " " + e.mask);
    }
    EXPECT_EQ(
        (std::set<std::string>{"127.0.19.1 02:19:00:00:00:01 ", "127.0.19.2 02:19:00:00:00:02 abc",
                               "127.0.19.3 02:19:00:00:00:03 "}),
        found);
}

TEST_F(SondelTest, ManyThreadsShareTheSdk) {
    std::vector<Device> devs;
    for (int i = 1; i <= 4; ++i) devs.push_back({Ip(i), ""});
    ASSERT_TRUE(StartSim(devs));
    std::atomic<int> failures{0};
    long shared = Login(Ip(1));
    ASSERT_NE(0, shared);
    std::vector<std::thread> ts;
    for (int t = 0; t < 8; ++t) {
        ts.emplace_back([&, t] {
            std::string ip = Ip(t % 4 + 1);
            for (int k = 0; k < 3; ++k) {
                long h = Login(ip);
                char blk[324];
                unsigned long got = 0;
                if (!h || SondelGetConfig(h, 191, -1, blk, 324, &got, -1, 0, nullptr) != 1)
                    ++failures;
                // Calls on one shared handle from every thread at once.
                if (SondelGetConfig(shared, 81, -1, blk, 324, &got, -1, 0, nullptr) != 0)
                    ++failures;
                char big[772];
                if (SondelGetConfig(shared, 81, -1, big, 772, &got, -1, 0, nullptr) != 1)
                    ++failures;
                if (SondelLogout(h) != 1) ++failures;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(0, failures.load());
    SondelLogout(shared);
}

// At exit the SDK's threads (keep-alives, upgrade steps) stop before
// OpenSSL frees its tables, whatever OpenSSL call came first after the SDK
// was set up: a seal that met the freed tables would read freed memory as
// the program ends. A handler registered between the two runs between
// them at exit, so it sees OpenSSL still up only when its cleanup comes
// after the SDK's.
TEST(SondelExit, OpenSslOutlivesTheSdksThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SondelInit(0, nullptr);
            atexit(+[] {
                if (!OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr)) _exit(3);
            });
            // What a login asks of OpenSSL first.
            EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
            EVP_MD_free(md);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
