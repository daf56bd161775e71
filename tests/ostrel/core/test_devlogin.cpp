// Device login against simulated devices on loopback: the single-device
// login and its failure kinds, and the batch login that asks once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batchtest.h"
#include "devcommands.h"
#include "devicesearch.h"
#include "devlogin.h"
#include "language.h"
#include "languagetest.h"
#include "skinlook.h"
#include "sondel.h"
#include "sondelnet.h"
#include "sondelproto.h"
#include "tool.h"
#include "zantest/deviceproxy.h"
#include "zantest/devsimproc.h"
#include "zantest/loopback.h"

namespace {

constexpr const char* PASSWORD = "Test-1234";

// A device of another login version at ip: it answers the Hello of one
// connection with a Challenge of the next version (the simulator speaks
// only the current one).
class COtherVersionDevice {
public:
    explicit COtherVersionDevice(const std::string& ip) {
        m_listen = zantest::ListenLoopback(m_nPort, 1, ip.c_str());
        m_thread = std::thread([this] { Serve(); });
    }
    ~COtherVersionDevice() {
        m_bStop = true;
        m_thread.join();
        close(m_listen);
    }
    int Port() const { return m_nPort; }

private:
    void Serve() {
        using namespace sondel;
        int fd = -1;
        while (!m_bStop && fd < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 50) > 0) fd = accept(m_listen, nullptr, nullptr);
        }
        if (fd < 0) return;
        const int64_t deadline = DeadlineMs(10000);
        std::vector<uint8_t> frame;
        Hello hello;
        if (RecvFrame(fd, frame, deadline) == FRAME_OK &&
            ParseHello(frame.data(), frame.size(), hello)) {
            Challenge challenge;
            challenge.version = PROTO_VERSION + 1;
            SendFrame(fd, EncodeChallenge(challenge), deadline);
            // Until the client ends the connection.
            while (!m_bStop && RecvFrame(fd, frame, DeadlineMs(50)) != FRAME_ERROR) {
            }
        }
        close(fd);
    }

    int m_listen = -1;
    unsigned short m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The credentials dialog as a script: what it was asked, what it answers.
class ScriptedAsker : public ILoginAsker {
public:
    bool Ask(const tag_LoginRequest& request, std::string& user, std::string& password) override {
        requests.push_back(request);
        shownUser.push_back(user);
        if (cancel) return false;
        user = answerUser;
        password = answerPassword;
        return true;
    }
    std::vector<tag_LoginRequest> requests;
    std::vector<std::string> shownUser;
    std::string answerUser = "admin";
    std::string answerPassword = PASSWORD;
    bool cancel = false;
};

class DeviceLogin : public ::testing::Test {
protected:
    void SetUp() override {
        SondelSetLoginWait(2000);
        // The shipped English texts, so failure kinds read differently.
        Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    }
    void TearDown() override {
        for (auto& [mac, rec] : devices) {
            if (rec.m_hLogin != 0) SondelLogout(rec.m_hLogin);
        }
    }
    // Devices 1..n of the simulator's block, each with its own faults.
    void Start(const std::vector<std::string>& extras) {
        std::string fleet =
            "[defaults]\naccount=admin:" + std::string(PASSWORD) + "\nscrypt_log_n=10\n";
        for (size_t i = 0; i < extras.size(); ++i) {
            const std::string mac = "02:77:00:00:00:0" + std::to_string(i + 1);
            fleet +=
                "[device]\nmac=" + mac + "\nip=" + sim.Block().Ip(i + 1) + "\n" + extras[i] + "\n";
            DeviceRecord rec;
            rec.m_strMac = mac;
            rec.m_strIp = sim.Block().Ip(i + 1);
            rec.m_nTcpPort = 34567;
            devices.emplace(mac, rec);
        }
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        m_strFleet = fleet;
        SondelInit(0, nullptr);
    }
    DeviceRecord& Dev(int n) { return devices["02:77:00:00:00:0" + std::to_string(n)]; }

    zantest::CDevsimProcess sim;
    std::string m_strFleet;  // as Start started the simulator
    CDeviceSearch::DeviceMap devices;
    ScriptedAsker asker;
};

TEST_F(DeviceLogin, SingleDeviceLoginReportsEachFailureKind) {
    Start({"", "lock_after=1", "offline=1", ""});
    const struct {
        const char* name;
        int device;
        std::string user, password;
        int result;
        unsigned error;
    } cases[] = {
        {"wrong password", 1, "admin", "nope", LOGIN_REFUSED, SONDEL_LOGIN_WRONG_PASSWORD},
        {"unknown user, answered as a wrong password", 1, "ghost", PASSWORD, LOGIN_REFUSED,
         SONDEL_LOGIN_WRONG_PASSWORD},
        {"empty password is sent as it is", 1, "admin", "", LOGIN_REFUSED,
         SONDEL_LOGIN_WRONG_PASSWORD},
        {"a wrong password locks", 2, "admin", "bad", LOGIN_REFUSED, SONDEL_LOGIN_WRONG_PASSWORD},
        {"locked account", 2, "admin", PASSWORD, LOGIN_REFUSED, SONDEL_LOGIN_LOCKED},
        {"offline device", 3, "admin", PASSWORD, LOGIN_REFUSED, SONDEL_LOGIN_CONNECT},
        {"right password", 1, "admin", PASSWORD, LOGIN_DONE, 0},
        {"already logged in", 1, "admin", "unused", LOGIN_DONE, LOGIN_ALREADY},
    };
    std::vector<std::u16string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asker.requests.clear();
        asker.answerUser = c.user;
        asker.answerPassword = c.password;
        DeviceRecord& rec = Dev(c.device);
        unsigned error = 12345;
        EXPECT_EQ(LoginRecord(&rec, &error, asker, LoginSdk::Real()), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rec.m_bLoggedIn, c.result == LOGIN_DONE ? 1 : 0);
        if (c.error == LOGIN_ALREADY) {
            EXPECT_TRUE(asker.requests.empty()) << "no dialog for a device already in";
            continue;
        }
        ASSERT_EQ(asker.requests.size(), 1u);
        EXPECT_TRUE(asker.requests[0].showIp);
        EXPECT_EQ(asker.requests[0].ip, Tool::ToWide(rec.m_strIp));
        EXPECT_EQ(asker.requests[0].caption, CLanguage::GetText("msg.Login"));
        EXPECT_EQ(asker.shownUser[0], "admin");
        if (c.result == LOGIN_REFUSED) {
            EXPECT_EQ(rec.m_hLogin, 0);
            texts.push_back(LoginResultText(LOGIN_REFUSED, error));
        } else {
            EXPECT_NE(rec.m_hLogin, 0);
            EXPECT_EQ(rec.m_strUser, c.user);
            EXPECT_EQ(rec.m_strPassword, c.password);
        }
    }
    // Wrong password, locked and offline read differently; an unknown user
    // reads as a wrong password (the device does not say which users exist).
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_NE(texts[0], texts[4]);
    EXPECT_NE(texts[4], texts[5]);

    // Cancelled: nothing asked of the device, nothing changed.
    asker.cancel = true;
    unsigned error = 7;
    EXPECT_EQ(LoginRecord(&Dev(4), &error, asker, LoginSdk::Real()), LOGIN_CANCELLED);
    EXPECT_EQ(error, 7u);
    EXPECT_EQ(Dev(4).m_bLoggedIn, 0);
    EXPECT_EQ(LoginRecord(nullptr, &error, asker, LoginSdk::Real()), LOGIN_REFUSED);
}

// A login the device did not refuse (it could not be reached, the link
// ended its connection midway, its wait ran out, or the device speaks
// another login version) never says "Login failed": an installer reads
// that as a wrong password and retypes a right one. Only a password the
// device refused says so.
TEST_F(DeviceLogin, LoginSaysLoginFailedOnlyForWhatTheDeviceRefused) {
    Start({"", "offline=1"});
    zantest::CDeviceProxy proxy(sim.Block().Ip(9), Dev(1).m_strIp, 34567);
    ASSERT_TRUE(proxy.Ok());
    DeviceRecord behindProxy;
    behindProxy.m_strMac = "02:77:00:00:00:09";
    behindProxy.m_strIp = proxy.Ip();
    behindProxy.m_nTcpPort = proxy.Port();
    COtherVersionDevice otherVersion(sim.Block().Ip(8));
    ASSERT_NE(otherVersion.Port(), 0);
    DeviceRecord ofOtherVersion;
    ofOtherVersion.m_strMac = "02:77:00:00:00:08";
    ofOtherVersion.m_strIp = sim.Block().Ip(8);
    ofOtherVersion.m_nTcpPort = otherVersion.Port();
    // The client's frames: Hello, the account's name, the password's share.
    constexpr int SHARE = 3;
    const struct {
        const char* name;
        DeviceRecord* record;
        std::string password;
        std::function<void()> arm;
        unsigned error;
        std::u16string text;
    } cases[] = {
        {"wrong password", &Dev(1), "nope", [] {}, SONDEL_LOGIN_WRONG_PASSWORD,
         u"Incorrect user name or password."},
        {"offline device", &Dev(2), PASSWORD, [] {}, SONDEL_LOGIN_CONNECT,
         u"Device unreachable or connection lost."},
        {"connection ended midway", &behindProxy, PASSWORD, [&] { proxy.DropAfterDeviceFrames(1); },
         SONDEL_LOGIN_CONNECT, u"Device unreachable or connection lost."},
        {"no answer to the share", &behindProxy, PASSWORD,
         [&] { proxy.HoldDeviceAfterClientFrames(SHARE); }, SONDEL_LOGIN_TIMEOUT,
         u"The login timed out."},
        {"device of another login version", &ofOtherVersion, PASSWORD, [] {}, SONDEL_LOGIN_VERSION,
         u"Device uses another login version."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        asker.answerPassword = c.password;
        c.arm();
        unsigned error = 12345;
        EXPECT_EQ(LoginRecord(c.record, &error, asker, LoginSdk::Real()), LOGIN_REFUSED);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(LoginResultText(LOGIN_REFUSED, error), c.text);
    }
}

// A kept login the device ended (its password changed while the device was
// away, and the renewal was refused) opens the login box again, which says
// why, in the device's own words; a batch's box says the same. In English,
// Russian and Arabic (right to left).
TEST_F(DeviceLogin, BoxOpenedAgainForALostLoginSaysWhy) {
    Start({"", ""});
    ostreltest::CEnglishAfter english;
    for (int row : {0, 6, 20}) {
        SCOPED_TRACE(row);
        Tool::LoadLanguageFile(row, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
        asker.answerPassword = PASSWORD;
        for (int n : {1, 2}) {
            unsigned error = 0;
            asker.requests.clear();
            ASSERT_EQ(LoginRecord(&Dev(n), &error, asker, LoginSdk::Real()), LOGIN_DONE);
            EXPECT_TRUE(asker.requests.at(0).reason.empty()) << "a first login has no reason";
        }
        // The devices come back with another password: each renewal is
        // refused, and the SDK loses the session.
        sim.Stop();
        std::string changed = m_strFleet;
        changed.replace(changed.find(PASSWORD), std::string(PASSWORD).size(), "Other-pw1");
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, changed));
        const std::u16string why = FormatText(CLanguage::GetText("info.login_lost_s"),
                                              {CLanguage::GetText("info.login_password_err")});
        asker.requests.clear();
        asker.answerPassword = "Other-pw1";
        unsigned error = 0;
        EXPECT_EQ(LoginRecord(&Dev(1), &error, asker, LoginSdk::Real()), LOGIN_DONE);
        ASSERT_EQ(asker.requests.size(), 1u);
        EXPECT_EQ(asker.requests[0].reason, why);
        bool ask = true;
        std::string user, password;
        asker.requests.clear();
        EXPECT_EQ(
            LoginBatchRecord(&ask, &Dev(2), &error, &user, &password, asker, LoginSdk::Real()),
            LOGIN_DONE);
        ASSERT_EQ(asker.requests.size(), 1u);
        EXPECT_EQ(asker.requests[0].reason, why);
        if (row == 0) {
            EXPECT_EQ(why, u"The device ended the login: Incorrect user name or password.");
        }
        EXPECT_NE(why.find(CLanguage::GetText("info.login_password_err")), std::u16string::npos);
        for (int n : {1, 2}) {
            SondelLogout(Dev(n).m_hLogin);
            Dev(n).m_hLogin = 0;
            Dev(n).m_bLoggedIn = 0;
        }
        sim.Stop();
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, m_strFleet));
    }
}

TEST_F(DeviceLogin, BatchAsksOnceAndTriesEveryDeviceWithTheSameCredentials) {
    Start({"refuse_login=1", "", "", ""});
    std::vector<std::string> marked;
    CDeviceLogin login(asker, LoginSdk::Real(), [&](const std::string& mac, int state) {
        marked.push_back(mac + "=" + std::to_string(state));
        return 1;
    });
    login.SetLoginPurpose(u"Upgrade: 3 devices");
    bool ask = true;
    std::string user, password;
    std::vector<int> results;
    for (int n = 1; n <= 3; ++n) {
        DeviceRecord* rec = &Dev(n);
        unsigned error = 0;
        results.push_back(login.LoginDevice(&ask, &rec, &error, &user, &password));
        if (n == 1) {
            EXPECT_EQ(error, SONDEL_LOGIN_WRONG_PASSWORD);
        }
    }
    EXPECT_EQ(results, (std::vector<int>{LOGIN_REFUSED, LOGIN_DONE, LOGIN_DONE}));
    ASSERT_EQ(asker.requests.size(), 1u) << "one dialog for the whole batch";
    EXPECT_FALSE(asker.requests[0].showIp);
    EXPECT_EQ(asker.requests[0].caption, CLanguage::GetText("msg.Login_first"));
    EXPECT_EQ(asker.requests[0].detail, u"Upgrade: 3 devices") << "what the credentials are for";
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, PASSWORD);
    EXPECT_EQ(marked, (std::vector<std::string>{"02:77:00:00:00:02=1", "02:77:00:00:00:03=1"}));
    EXPECT_EQ(Dev(3).m_strPassword, PASSWORD);

    // A device already in is left alone (no SDK call, error untouched).
    DeviceRecord* rec = &Dev(2);
    const long handle = rec->m_hLogin;
    unsigned error = 99;
    EXPECT_EQ(login.LoginDevice(&ask, &rec, &error, &user, &password), LOGIN_DONE);
    EXPECT_EQ(error, 99u);
    EXPECT_EQ(rec->m_hLogin, handle);
}

TEST_F(DeviceLogin, CancelledBatchDialogIsNotShownAgain) {
    Start({"", ""});
    asker.cancel = true;
    CDeviceLogin login(asker);
    bool ask = true;
    std::string user = "kept", password = "kept too";
    DeviceRecord* rec = &Dev(1);
    unsigned error = 0;
    EXPECT_EQ(login.LoginDevice(&ask, &rec, &error, &user, &password), LOGIN_CANCELLED);
    EXPECT_FALSE(ask);
    EXPECT_EQ(user, "kept");
    EXPECT_EQ(password, "kept too");
    rec = &Dev(2);
    EXPECT_EQ(login.LoginDevice(&ask, &rec, &error, &user, &password), LOGIN_REFUSED);
    EXPECT_EQ(asker.requests.size(), 1u);
    EXPECT_EQ(login.SetLoginState("02:77:00:00:00:01", 0), -1) << "no list: no row";
}

// A kept login the device has ended is renewed by the SDK when it can be;
// when it cannot (the password changed meanwhile) it is forgotten and asked
// for as on a device not logged in, by the single device's commands and by
// a batch alike.
TEST_F(DeviceLogin, KeptLoginTheDeviceEndedIsRenewedOrAskedForAgain) {
    Start({"reboot_ms=50", "reboot_ms=50"});
    // The SDK's own login wait: the logins here follow each other closely,
    // on a machine that may be loaded.
    SondelSetLoginWait(0);
    const std::string fresh = "Fresh-5678";
    DeviceRecord& one = Dev(1);
    unsigned error = 0;
    ASSERT_EQ(LoginRecord(&one, &error, asker, LoginSdk::Real()), LOGIN_DONE);
    ASSERT_TRUE(batchtest::RestartDevice(one, PASSWORD, PASSWORD));
    asker.requests.clear();
    EXPECT_EQ(LoginRecord(&one, &error, asker, LoginSdk::Real()), LOGIN_DONE);
    EXPECT_EQ(error, LOGIN_ALREADY);
    EXPECT_TRUE(asker.requests.empty()) << "the SDK logged in again by itself";
    EXPECT_FALSE(QueryVersionText(one.m_hLogin).empty());

    // The device restarts with a password changed where the SDK did not
    // see it.
    ASSERT_TRUE(batchtest::RestartFleet(sim, m_strFleet, {{one.m_strIp, fresh}}));
    asker.cancel = true;
    EXPECT_EQ(LoginRecord(&one, &error, asker, LoginSdk::Real()), LOGIN_CANCELLED);
    EXPECT_EQ(asker.requests.size(), 1u);
    EXPECT_EQ(one.m_bLoggedIn, 0) << "the lost login is forgotten, cancelled or not";
    EXPECT_EQ(one.m_hLogin, 0);
    asker.cancel = false;
    asker.answerPassword = fresh;
    EXPECT_EQ(LoginRecord(&one, &error, asker, LoginSdk::Real()), LOGIN_DONE);
    EXPECT_EQ(error, 0u);
    ASSERT_EQ(asker.requests.size(), 2u);
    EXPECT_TRUE(asker.requests[1].showIp);
    EXPECT_FALSE(QueryVersionText(one.m_hLogin).empty());

    std::vector<std::string> marked;
    CDeviceLogin login(asker, LoginSdk::Real(), [&](const std::string& mac, int state) {
        marked.push_back(mac + "=" + std::to_string(state));
        return 1;
    });
    asker.answerPassword = PASSWORD;
    bool ask = true;
    std::string user, password;
    DeviceRecord* two = &Dev(2);
    ASSERT_EQ(login.LoginDevice(&ask, &two, &error, &user, &password), LOGIN_DONE);
    ASSERT_TRUE(
        batchtest::RestartFleet(sim, m_strFleet, {{one.m_strIp, fresh}, {two->m_strIp, fresh}}));
    // The next batch: its one dialog comes for the lost login.
    ask = true;
    user.clear();
    password.clear();
    asker.requests.clear();
    marked.clear();
    asker.answerPassword = fresh;
    EXPECT_EQ(login.LoginDevice(&ask, &two, &error, &user, &password), LOGIN_DONE) << error;
    EXPECT_EQ(asker.requests.size(), 1u);
    EXPECT_EQ(marked, (std::vector<std::string>{"02:77:00:00:00:02=0", "02:77:00:00:00:02=1"}));
    EXPECT_FALSE(QueryVersionText(two->m_hLogin).empty());
}

// A kept login whose device cannot be reached for a moment: no dialog, the
// login kept, the device said unreachable as for a new login; once the
// device is back the same
// login works, for the single device's commands and a batch alike.
TEST_F(DeviceLogin, KeptLoginOfADeviceThatIsDownIsKeptWithoutAsking) {
    Start({""});
    DeviceRecord& rec = Dev(1);
    unsigned error = 0;
    ASSERT_EQ(LoginRecord(&rec, &error, asker, LoginSdk::Real()), LOGIN_DONE);
    const long handle = rec.m_hLogin;
    sim.Stop();
    asker.requests.clear();
    error = 0;
    EXPECT_EQ(LoginRecord(&rec, &error, asker, LoginSdk::Real()), LOGIN_UNREACHABLE);
    EXPECT_EQ(error, static_cast<unsigned>(SONDEL_LOGIN_CONNECT));
    EXPECT_EQ(LoginResultText(LOGIN_UNREACHABLE, error), u"Device unreachable or connection lost.");

    std::vector<std::string> marked;
    CDeviceLogin login(asker, LoginSdk::Real(), [&](const std::string& mac, int state) {
        marked.push_back(mac + "=" + std::to_string(state));
        return 1;
    });
    bool ask = true;
    std::string user, password;
    DeviceRecord* batch = &rec;
    EXPECT_EQ(login.LoginDevice(&ask, &batch, &error, &user, &password), LOGIN_UNREACHABLE);
    EXPECT_TRUE(ask) << "the batch may still ask for a device that needs it";
    EXPECT_TRUE(asker.requests.empty()) << "no password would bring the device back";
    EXPECT_TRUE(marked.empty());
    EXPECT_EQ(rec.m_bLoggedIn, 1);
    EXPECT_EQ(rec.m_hLogin, handle);

    ASSERT_TRUE(sim.Start(DEVSIM_PATH, m_strFleet));
    EXPECT_EQ(LoginRecord(&rec, &error, asker, LoginSdk::Real()), LOGIN_DONE);
    EXPECT_EQ(error, LOGIN_ALREADY);
    EXPECT_EQ(login.LoginDevice(&ask, &batch, &error, &user, &password), LOGIN_DONE);
    EXPECT_TRUE(asker.requests.empty());
    EXPECT_EQ(rec.m_hLogin, handle);
    EXPECT_FALSE(QueryVersionText(rec.m_hLogin).empty());
}

// The list was refilled while the login box was open: the record asked
// about may be gone, so nothing reaches the device and the page says to log
// in again; while the list is the one the box opened on, the login goes on.
TEST_F(DeviceLogin, LoginThatNoLongerAppliesSendsNothingAndSaysToLogInAgain) {
    Start({""});
    DeviceRecord& rec = Dev(1);
    std::vector<std::string> order;
    LoginSdk sdk = LoginSdk::Real();
    const auto real = sdk.login;
    sdk.login = [&](const char* ip, int port, const char* user, const char* pw, int* error) {
        order.push_back("login");
        return real(ip, port, user, pw, error);
    };
    bool applies = false;
    const std::function<bool()> stillApplies = [&] {
        order.push_back(asker.requests.empty() ? "checked before the box" : "checked");
        return applies;
    };
    unsigned error = 12345;
    EXPECT_EQ(LoginRecord(&rec, &error, asker, sdk, stillApplies), LOGIN_OUTDATED);
    EXPECT_EQ(order, std::vector<std::string>{"checked"}) << "asked, then nothing sent";
    EXPECT_EQ(rec.m_bLoggedIn, 0);
    EXPECT_EQ(rec.m_hLogin, 0);
    EXPECT_EQ(LoginResultText(LOGIN_OUTDATED, error),
              u"The device list changed while you were logging in. Log in again.");

    order.clear();
    applies = true;
    EXPECT_EQ(LoginRecord(&rec, &error, asker, sdk, stillApplies), LOGIN_DONE);
    EXPECT_EQ(order, (std::vector<std::string>{"checked", "login"}));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(rec.m_bLoggedIn, 1);
    EXPECT_NE(rec.m_hLogin, 0);
}

}  // namespace
