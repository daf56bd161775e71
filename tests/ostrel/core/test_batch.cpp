// The batch page's runs against the device simulator: every operation over
// a fleet with devices that refuse the login, are offline or reject the
// change; the per-device results, one credentials prompt, one completion,
// and the devices' own state afterwards. The user-interface thread is a
// queue thread of the test's own.
#include <dirent.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "batchforms.h"
#include "batchtest.h"
#include "devicesearch.h"
#include "language.h"
#include "languagetest.h"
#include "sondel.h"
#include "sondelproto.h"
#include "tool.h"
#include "zantest/devsimproc.h"
#include "zantest/process.h"
#include "zantest/tempdir.h"
#include "zantest/waitfor.h"

namespace {

const char* const USER = "admin";
const char* const PASSWORD = "Adm1n!pw";
constexpr int SDK_PORT = 34567;

// What a device of the fleet does wrong.
enum class Fault { NONE, REFUSES_LOGIN, OFFLINE, REJECTS_CHANGE };

Fault FaultOf(int i) {
    switch (i % 10) {
        case 3:
            return Fault::REFUSES_LOGIN;
        case 7:
            return Fault::OFFLINE;
        case 5:
            return Fault::REJECTS_CHANGE;
        default:
            return Fault::NONE;
    }
}

const char* FaultLines(Fault f) {
    switch (f) {
        case Fault::REFUSES_LOGIN:
            return "refuse_login=1\n";
        case Fault::OFFLINE:
            return "offline=1\n";
        case Fault::REJECTS_CHANGE:
            return "reject_config=1\n";
        case Fault::NONE:
            break;
    }
    return "";
}

long Login(const std::string& ip, const char* pw = PASSWORD, int port = SDK_PORT) {
    unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
    int err = 0;
    return SondelLogin(ip.c_str(), port, USER, pw, info, &err, 0, nullptr);
}

// A rebooting device comes back after a moment: log in until it answers.
long LoginWhenBack(const std::string& ip, const char* pw = PASSWORD, int port = SDK_PORT) {
    for (int i = 0; i < 100; ++i) {
        if (long h = Login(ip, pw, port)) return h;
        usleep(50 * 1000);
    }
    return 0;
}

std::vector<uint8_t> ReadBlock(long h, int command, size_t size) {
    std::vector<uint8_t> b(size, 0);
    unsigned long got = 0;
    if (SondelGetConfig(h, command, -1, reinterpret_cast<char*>(b.data()), size, &got, 2000, 0,
                        nullptr) != 1)
        b.clear();
    return b;
}

class BatchRun : public ::testing::Test {
protected:
    void SetUp() override {
        SondelInit(0, nullptr);
        model = std::make_unique<COperateModel>(login, view);
        view.Attach(model.get());
    }
    void TearDown() override {
        model->WaitIdle();
        ui.Run([&] { view.Attach(nullptr); });
        model.reset();
    }

    // n devices; devices with faultOf(i) set misbehave.
    void StartFleet(int n, const std::function<std::string(int)>& extra) {
        std::string fleet = "[defaults]\naccount=admin:" + std::string(PASSWORD) +
                            "\nscrypt_log_n=10\nreboot_ms=50\nupgrade_ms=300\n";
        for (int i = 1; i <= n; ++i) {
            char mac[32];
            snprintf(mac, sizeof mac, "02:22:33:44:%02X:%02X", i / 256, i % 256);
            fleet +=
                "[device]\nmac=" + std::string(mac) + "\nip=" + sim.Block().Ip(i) + "\n" + extra(i);
        }
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        m_strFleet = fleet;
        // The map as a search leaves it, offline devices included (they
        // went away after the search).
        for (int i = 1; i <= n; ++i) {
            char mac[32];
            snprintf(mac, sizeof mac, "02:22:33:44:%02X:%02X", i / 256, i % 256);
            DeviceRecord& rec = map[mac];
            rec.m_strMac = mac;
            rec.m_strIp = sim.Block().Ip(i);
            rec.m_nTcpPort = SDK_PORT;
            rec.m_nHttpPort = 8080;
            rec.m_nOnvifPort = i % 2 ? 8080 : 0;
        }
        ui.Run([&] {
            model->Tree().Refill(map);
            model->ClickCheck(CBatchTree::ROOT_ITEM);
        });
    }

    int Start(BatchOp op, const tag_BatchParams& params) {
        int r = 0;
        ui.Run([&] { r = model->Start(op, params); });
        return r;
    }
    // Starts and waits until the run has cleared its flag.
    int RunToEnd(BatchOp op, const tag_BatchParams& params) {
        const int r = Start(op, params);
        if (r == COperateModel::START_OK) view.WaitIdle(++m_nRuns);
        model->WaitIdle();
        return r;
    }
    std::u16string Text(size_t item) {
        std::u16string t;
        ui.Run([&] { t = model->Tree().Item(item).text; });
        return t;
    }
    static std::u16string Result(const std::string& ip, const char* key) {
        return Tool::ToWide(ip) + u"  " + CLanguage::GetText(key);
    }

    zantest::CDevsimProcess sim;
    CBatchTree::DeviceMap map;
    batchtest::CUiThread ui;
    batchtest::CTestView view{ui};
    std::atomic<int> prompts{0};
    bool cancelPrompt = false;
    std::string typedPassword = PASSWORD;
    std::function<void()> onPrompt;
    std::mutex stateLock;
    std::map<std::string, std::vector<int>> loginStates;
    batchtest::CFnAsker asker{[this](std::string& user, std::string& pw) {
        ++prompts;
        if (onPrompt) onPrompt();
        if (cancelPrompt) return false;
        user = USER;
        pw = typedPassword;
        return true;
    }};
    CDeviceLogin login{asker, LoginSdk::Real(), [this](const std::string& mac, int state) {
                           std::lock_guard<std::mutex> lk(stateLock);
                           loginStates[mac].push_back(state);
                           return 1;
                       }};
    std::unique_ptr<COperateModel> model;
    int m_nRuns = 0;
    std::string m_strFleet;  // as StartFleet started the simulator
};

// The result key of a device in a run of op.
const char* ExpectedKey(BatchOp op, Fault f) {
    if (f == Fault::REFUSES_LOGIN) return "info.login_password_err";
    // Not a refused login: the device could not be reached.
    if (f == Fault::OFFLINE) return "info.login_con_lost";
    if (f == Fault::REJECTS_CHANGE && op != BATCH_REBOOT) return "tx.fail";
    return "tx.success";
}

class BatchOperation : public BatchRun, public ::testing::WithParamInterface<BatchOp> {};

TEST_P(BatchOperation, GivesEveryDeviceItsResultAndChangesTheDevices) {
    const BatchOp op = GetParam();
    constexpr int N = 50;
    zantest::TempDir dir;
    StartFleet(N, [](int i) {
        // Device 1 is the source of the imported configuration.
        std::string s = FaultLines(FaultOf(i));
        if (i == 1) s += "model=IMPORTED-MODEL\nrtsp_port=1554\nhttp_port=8181\n";
        return s;
    });
    const std::string ip1 = sim.Block().Ip(1), ip2 = sim.Block().Ip(2);

    tag_BatchParams params;
    params.currentPassword = PASSWORD;
    params.newPassword = "N3w-pass!";
    params.ports = PortSettings{8088, 34600, 2554};
    params.path = dir / "source.coi";
    // The state each operation changes, set up beforehand.
    long before = Login(ip2);
    ASSERT_NE(0, before);
    if (op == BATCH_IMPORT) {
        long h = Login(ip1);
        ASSERT_NE(0, SondelExportConfig(h, 0, params.path.c_str(), nullptr, nullptr));
        SondelLogout(h);
    }
    if (op == BATCH_RESTORE) {
        std::vector<uint8_t> rtsp = ReadBlock(before, sondel::CFG_RTSP, sondel::CFG_RTSP_SIZE);
        ASSERT_FALSE(rtsp.empty());
        sondel::PutLE16(rtsp.data(), 4554);
        ASSERT_EQ(1, SondelSetConfig(before, sondel::CFG_RTSP, -1,
                                     reinterpret_cast<char*>(rtsp.data()), rtsp.size(), 2000));
    }

    ASSERT_EQ(COperateModel::START_OK, RunToEnd(op, params));
    EXPECT_EQ(1, prompts.load()) << "one credentials prompt per run";
    EXPECT_EQ(1, view.m_nCompleted.load()) << "one completion message";
    EXPECT_EQ(FORM_ICON_WARNING, view.m_nCompletedIcon.load()) << "some devices failed";
    EXPECT_EQ(op == BATCH_PORT ? 1 : 0, view.m_nPortsChanged.load());
    EXPECT_FALSE(model->IsOperating());

    int i = 0;
    for (auto& [mac, rec] : map) {
        ++i;
        const Fault f = FaultOf(i);
        const char* key = ExpectedKey(op, f);
        EXPECT_EQ(Result(rec.m_strIp, key), Text(static_cast<size_t>(i - 1))) << rec.m_strIp;
        EXPECT_EQ(1, rec.m_bProcessed);
        const bool success = std::string(key) == "tx.success";
        // Password changes keep the login; the others end it on success.
        const bool loggedIn =
            f != Fault::REFUSES_LOGIN && f != Fault::OFFLINE && (op == BATCH_PASSWORD || !success);
        EXPECT_EQ(loggedIn ? 1 : 0, rec.m_bLoggedIn) << rec.m_strIp;
        if (op == BATCH_PASSWORD && loggedIn) {
            EXPECT_EQ(success ? "N3w-pass!" : PASSWORD, rec.m_strPassword) << rec.m_strIp;
        }
        if (op == BATCH_PORT && success) {
            EXPECT_EQ(8088, rec.m_nHttpPort);
            EXPECT_EQ(34600, rec.m_nTcpPort);
            EXPECT_EQ(i % 2 ? 8088 : 0, rec.m_nOnvifPort) << "only a shown ONVIF port follows";
        }
    }

    // The devices themselves.
    switch (op) {
        case BATCH_REBOOT: {
            // The reboot ended the other session: the SDK logs it in again,
            // with the password another session of its account set since.
            DeviceRecord other;
            other.m_strIp = ip2;
            other.m_nTcpPort = SDK_PORT;
            other.m_strUser = USER;
            other.m_hLogin = LoginWhenBack(ip2);
            ASSERT_NE(0, other.m_hLogin);
            EXPECT_EQ(PASSWORD_CHANGED, ChangeDevicePassword(other, PASSWORD, "Other-pw1"));
            SondelLogout(other.m_hLogin);
            const int logins = zantest::CDevsimProcess::Logins(ip2);
            char ver[64];
            int len = 0;
            EXPECT_EQ(1, SondelQueryInfo(before, 50, ver, 64, &len, 1000));
            EXPECT_EQ(logins + 1, zantest::CDevsimProcess::Logins(ip2))
                << "the reboot ended the other session";
            EXPECT_EQ(1, SondelSessionCheck(before));
            break;
        }
        case BATCH_RESTORE: {
            long h = LoginWhenBack(ip2);
            ASSERT_NE(0, h);
            auto rtsp = ReadBlock(h, sondel::CFG_RTSP, sondel::CFG_RTSP_SIZE);
            ASSERT_FALSE(rtsp.empty());
            EXPECT_EQ(554, sondel::GetLE16(rtsp.data()));
            SondelLogout(h);
            break;
        }
        case BATCH_PORT: {
            EXPECT_EQ(0, Login(ip2)) << "the old port is closed after the reboot";
            long h = LoginWhenBack(ip2, PASSWORD, 34600);
            ASSERT_NE(0, h);
            auto a = ReadBlock(h, sondel::CFG_NETPORTS, sondel::CFG_NETPORTS_SIZE);
            auto b = ReadBlock(h, sondel::CFG_RTSP, sondel::CFG_RTSP_SIZE);
            ASSERT_FALSE(a.empty() || b.empty());
            EXPECT_EQ(8088u, sondel::GetLE32(a.data() + sondel::CFG_NETPORTS_HTTP));
            EXPECT_EQ(34600u, sondel::GetLE32(a.data() + sondel::CFG_NETPORTS_TCP));
            EXPECT_EQ(2554, sondel::GetLE16(b.data()));
            SondelLogout(h);
            break;
        }
        case BATCH_PASSWORD: {
            EXPECT_EQ(0, Login(ip2)) << "the old password no longer works";
            long h = Login(ip2, "N3w-pass!");
            EXPECT_NE(0, h);
            SondelLogout(h);
            const std::string rejecting = sim.Block().Ip(5);
            h = Login(rejecting);
            EXPECT_NE(0, h) << "a device that refused keeps its password";
            SondelLogout(h);
            break;
        }
        case BATCH_IMPORT: {
            long h = LoginWhenBack(ip2);
            ASSERT_NE(0, h);
            std::string out = dir / "after.coi";
            ASSERT_NE(0, SondelExportConfig(h, 0, out.c_str(), nullptr, nullptr));
            SondelLogout(h);
            auto blocks = [](const std::string& path) {
                std::ifstream f(path);
                std::string line, all;
                while (std::getline(f, line))
                    if (line.rfind("cfg", 0) == 0) all += line + "\n";
                return all;
            };
            EXPECT_FALSE(blocks(params.path).empty());
            EXPECT_EQ(blocks(params.path), blocks(out));
            break;
        }
        default:
            break;
    }
    SondelLogout(before);
}

std::string OpName(const ::testing::TestParamInfo<BatchOp>& info) {
    static const char* const names[BATCH_OP_COUNT] = {"Reboot", "Restore", "Password",
                                                      "Port",   "Upgrade", "Import"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Operations, BatchOperation,
                         ::testing::Values(BATCH_REBOOT, BATCH_RESTORE, BATCH_PORT, BATCH_PASSWORD,
                                           BATCH_IMPORT),
                         OpName);

// A password change the device answers late, or not within the SDK's
// time-out: the result says what the device now takes.
TEST_F(BatchRun, PasswordResultSaysWhatTheDeviceTakes) {
    struct Case {
        const char* lines;
        const char* key;
        const char* takes;  // the password the device takes afterwards, or null
    };
    const Case cases[] = {
        {"", "tx.success", "N3w-pass!"},
        // Slower than the old 1000 ms wait, within the SDK's 5000 ms.
        {"userinfo_ms=1800\n", "tx.success", "N3w-pass!"},
        {"userinfo_ms=1800\nreject_config=1\n", "tx.fail", PASSWORD},
        // No answer within the SDK's time-out.
        {"userinfo_ms=8000\n", "tx.pwd_changed", "N3w-pass!"},
        {"userinfo_ms=8000\nreject_config=1\n", "tx.pwd_unchanged", PASSWORD},
        // A device that admits one session per user refuses the check's
        // login while the run's is held, but only once the new password
        // was proven.
        {"userinfo_ms=8000\nsingle_session=1\n", "tx.pwd_changed", "N3w-pass!"},
        // Neither password logs in while the one session the device
        // allows is held.
        {"userinfo_ms=8000\nmax_sessions=1\n", "tx.pwd_unknown", nullptr},
    };
    const int n = static_cast<int>(std::size(cases));
    StartFleet(n, [&](int i) { return std::string(cases[i - 1].lines); });
    tag_BatchParams params;
    params.currentPassword = PASSWORD;
    params.newPassword = "N3w-pass!";
    ASSERT_EQ(COperateModel::START_OK, Start(BATCH_PASSWORD, params));
    // The device that answers late shows it is being worked on meanwhile.
    const std::u16string working = Result(sim.Block().Ip(4), "tx.in_progress");
    EXPECT_TRUE(zantest::WaitFor([&] { return Text(3) == working; }, std::chrono::seconds(20)))
        << Tool::ToUtf8(Text(3));
    view.WaitIdle(++m_nRuns);
    model->WaitIdle();
    EXPECT_EQ(FORM_ICON_WARNING, view.m_nCompletedIcon.load());
    int i = 0;
    for (auto& [mac, rec] : map) {
        const Case& c = cases[i];
        EXPECT_EQ(Result(rec.m_strIp, c.key), Text(static_cast<size_t>(i))) << c.lines;
        if (c.takes != nullptr) {
            EXPECT_EQ(c.takes, rec.m_strPassword) << c.lines;
            SondelLogout(rec.m_hLogin);
            const long h = LoginWhenBack(rec.m_strIp, c.takes);
            EXPECT_NE(0, h) << c.lines;
            SondelLogout(h);
        }
        ++i;
    }
    int success = 0, fail = 0;
    model->Counts(success, fail);
    EXPECT_EQ(4, success);
    EXPECT_EQ(3, fail);
}

// Logins kept from a password run, then ended by the devices' restarts:
// the SDK renews the one whose password it knows, the other (changed
// meanwhile) is forgotten and asked for; both devices take the reboot.
TEST_F(BatchRun, KeptLoginsTheDevicesEndedStillTakeTheCommand) {
    StartFleet(2, [](int) { return std::string(); });
    tag_BatchParams params;
    params.currentPassword = PASSWORD;
    params.newPassword = "N3w-pass!";
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_PASSWORD, params));
    DeviceRecord& renewed = map.begin()->second;
    DeviceRecord& lost = std::next(map.begin())->second;
    ASSERT_EQ(1, renewed.m_bLoggedIn) << "a password run keeps its logins";
    ASSERT_EQ(1, lost.m_bLoggedIn);
    ASSERT_TRUE(batchtest::RestartFleet(
        sim, m_strFleet, {{renewed.m_strIp, "N3w-pass!"}, {lost.m_strIp, "Fresh-5678"}}));
    prompts = 0;
    loginStates.clear();
    typedPassword = "Fresh-5678";
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(1, prompts.load()) << "asked for the lost login only";
    EXPECT_EQ(Result(renewed.m_strIp, "tx.success"), Text(0));
    EXPECT_EQ(Result(lost.m_strIp, "tx.success"), Text(1));
    EXPECT_EQ(std::vector<int>{0}, loginStates[renewed.m_strMac]);
    EXPECT_EQ((std::vector<int>{0, 1, 0}), loginStates[lost.m_strMac])
        << "forgotten, logged in again, logged out by the reboot";
}

// A batch reboot of a logged-in device that is down: no prompt, the
// device says it is unreachable, as one not logged in would, and keeps its
// login; once it is back
// the next run reboots it on that login.
TEST_F(BatchRun, KeptLoginOfADeviceThatIsDownFailsWithoutAPrompt) {
    StartFleet(1, [](int) { return std::string(); });
    DeviceRecord& rec = map.begin()->second;
    rec.m_hLogin = Login(rec.m_strIp);
    ASSERT_NE(0, rec.m_hLogin);
    rec.m_bLoggedIn = 1;
    const long handle = rec.m_hLogin;
    sim.Stop();
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(0, prompts.load());
    EXPECT_EQ(Result(rec.m_strIp, "info.login_con_lost"), Text(0));
    EXPECT_EQ(FORM_ICON_ERROR, view.m_nCompletedIcon.load());
    EXPECT_EQ(1, rec.m_bLoggedIn);
    EXPECT_EQ(handle, rec.m_hLogin);
    EXPECT_TRUE(loginStates.empty()) << "the list keeps the login";

    ASSERT_TRUE(sim.Start(DEVSIM_PATH, m_strFleet));
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(0, prompts.load());
    EXPECT_EQ(Result(rec.m_strIp, "tx.success"), Text(0));
}

// Devices that fall silent (the simulator held with SIGSTOP), one logged in
// before the run and one not: the same cause, the same words. Neither says
// "Failed" nor that a login was refused.
TEST_F(BatchRun, SilentDevicesSayTheSameLoggedInOrNot) {
    StartFleet(2, [](int) { return std::string(); });
    DeviceRecord& kept = map.begin()->second;
    DeviceRecord& fresh = std::next(map.begin())->second;
    kept.m_strUser = USER;
    kept.m_strPassword = PASSWORD;
    kept.m_hLogin = Login(kept.m_strIp);
    ASSERT_NE(0, kept.m_hLogin);
    kept.m_bLoggedIn = 1;
    // The fresh device's login gives up sooner than the kept one's reboot
    // (the SDK's command wait).
    SondelSetLoginWait(1000);
    ASSERT_TRUE(zantest::HoldProcess(sim.Pid()));
    struct Resume {
        pid_t pid;
        ~Resume() {
            kill(pid, SIGCONT);
            SondelSetLoginWait(0);
        }
    } resume{sim.Pid()};
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(1, prompts.load());
    EXPECT_EQ(Result(kept.m_strIp, "info.login_timeout"), Text(0)) << "logged in before";
    EXPECT_EQ(Result(fresh.m_strIp, "info.login_timeout"), Text(1)) << "not logged in";
    EXPECT_EQ(FORM_ICON_ERROR, view.m_nCompletedIcon.load());
    EXPECT_EQ(1, kept.m_bLoggedIn) << "silence ends no login";
}

// A device whose account is locked says so in its row, in the words the
// login box uses, in every language: a plain "Login failed" reads as a
// wrong password, and an installer types it again.
TEST_F(BatchRun, LockedAccountSaysSoInEveryLanguage) {
    StartFleet(1, [](int) { return std::string("lock_after=1\n"); });
    const DeviceRecord& rec = map.begin()->second;
    int error = 0;
    EXPECT_EQ(0, SondelLogin(rec.m_strIp.c_str(), SDK_PORT, USER, "Wr0ng-pw", nullptr, &error, 0,
                             nullptr));
    ASSERT_EQ(1, zantest::CDevsimProcess::Count(rec.m_strIp, "locks"));
    ostreltest::CEnglishAfter english;
    // English, Russian, Arabic (right to left), Hebrew (right to left).
    for (int row : {0, 6, 20, 23}) {
        SCOPED_TRACE(row);
        Tool::LoadLanguageFile(row, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
        for (BatchOp op : {BATCH_REBOOT, BATCH_PASSWORD, BATCH_UPGRADE}) {
            tag_BatchParams params;
            params.currentPassword = PASSWORD;
            params.newPassword = "Fresh-pw1";
            params.path = "/dev/null";
            ASSERT_EQ(COperateModel::START_OK, RunToEnd(op, params)) << op;
            EXPECT_EQ(Result(rec.m_strIp, "info.login_user_lock"), Text(0)) << op;
            EXPECT_NE(CLanguage::GetText("info.login_user_lock"),
                      CLanguage::GetText("info.Login_fail"));
        }
    }
    Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    EXPECT_EQ(u"This account is locked. Please try again later.",
              CLanguage::GetText("info.login_user_lock"));
    EXPECT_EQ(1, zantest::CDevsimProcess::Count(rec.m_strIp, "wrong_tries")) << "no run tried one";
}

TEST_F(BatchRun, CancelledLoginStopsTheRunWithoutCompletion) {
    StartFleet(5, [](int) { return std::string(); });
    // The first two are logged in already: the third asks, and is cancelled.
    int i = 0;
    for (auto& [mac, rec] : map) {
        if (++i > 2) break;
        rec.m_hLogin = Login(rec.m_strIp);
        ASSERT_NE(0, rec.m_hLogin);
        rec.m_bLoggedIn = 1;
    }
    cancelPrompt = true;
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(1, prompts.load());
    EXPECT_EQ(0, view.m_nCompleted.load());
    EXPECT_FALSE(model->IsOperating());
    i = 0;
    for (auto& [mac, rec] : map) {
        EXPECT_EQ(i < 2 ? Result(rec.m_strIp, "tx.success") : Tool::ToWide(rec.m_strIp),
                  Text(static_cast<size_t>(i)))
            << "the device whose prompt was cancelled shows its address alone";
        ++i;
    }

    // The next run first puts the bare IP texts back.
    cancelPrompt = false;
    prompts = 0;
    view.ClearHistory();
    for (int k = 1; k <= 2; ++k) SondelLogout(LoginWhenBack(sim.Block().Ip(k)));
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_RESTORE, {}));
    const auto first = view.History(0);
    ASSERT_EQ(3u, first.size());
    EXPECT_EQ(Tool::ToWide(map.begin()->second.m_strIp), first[0]);
    EXPECT_EQ(Result(map.begin()->second.m_strIp, "tx.in_progress"), first[1]);
    EXPECT_EQ(Result(map.begin()->second.m_strIp, "tx.success"), first[2]);
    const auto third = view.History(2);
    ASSERT_EQ(2u, third.size());
    EXPECT_EQ(Result(sim.Block().Ip(3), "tx.in_progress"), third[0])
        << "a device the cancelled run never reached keeps its text";
    EXPECT_EQ(1, prompts.load());
    EXPECT_EQ(1, view.m_nCompleted.load());
}

// The completion box's picture: information when every device succeeded,
// an error when every one failed, a warning for a mixed run.
TEST_F(BatchRun, CompletionIconTellsHowTheRunWent) {
    StartFleet(3, [](int i) { return std::string(i == 1 ? "" : "refuse_login=1\n"); });
    tag_BatchParams params;
    params.currentPassword = PASSWORD;
    params.newPassword = PASSWORD;
    const struct {
        std::vector<bool> ticks;
        int icon;
    } runs[] = {
        {{true, false, false}, FORM_ICON_INFO},
        {{false, true, true}, FORM_ICON_ERROR},
        {{true, true, true}, FORM_ICON_WARNING},
    };
    for (const auto& r : runs) {
        ui.Run([&] {
            for (size_t i = 0; i < r.ticks.size(); ++i)
                if (model->Tree().Item(i).checked != r.ticks[i]) model->ClickCheck(i);
        });
        ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_PASSWORD, params));
        EXPECT_EQ(r.icon, view.m_nCompletedIcon.load()) << r.ticks[0] << r.ticks[1];
    }
    EXPECT_EQ(3, view.m_nCompleted.load());
}

TEST_F(BatchRun, TicksSearchesAndOtherRunsAreRefusedWhileItRuns) {
    StartFleet(3, [](int) { return std::string(); });
    // Checked: the first two only.
    ui.Run([&] { model->ClickCheck(2); });
    // The prompt comes in the middle of the run: try everything there.
    onPrompt = [&] {
        ui.Run([&] {
            EXPECT_TRUE(model->IsOperating());
            EXPECT_FALSE(model->ClickCheck(2));
            EXPECT_FALSE(model->ClickCheck(CBatchTree::ROOT_ITEM));
            EXPECT_EQ(COperateModel::START_REFUSED, model->Start(BATCH_RESTORE, {}));
        });
    };
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_REBOOT, {}));
    EXPECT_EQ(1, view.m_nCompleted.load());
    EXPECT_EQ(FORM_ICON_INFO, view.m_nCompletedIcon.load()) << "every device succeeded";
    EXPECT_EQ(Tool::ToWide(sim.Block().Ip(3)), Text(2)) << "the unticked device was left alone";
    ui.Run([&] {
        EXPECT_FALSE(model->Tree().Item(2).checked);
        EXPECT_TRUE(model->ClickCheck(2)) << "usable again at the end";
    });
}

TEST_F(BatchRun, RefusesRunsNoDeviceMayTake) {
    StartFleet(1, [](int) { return std::string(); });
    struct Case {
        const char* what;
        BatchOp op;
        tag_BatchParams params;
    };
    tag_BatchParams emptyPassword;
    emptyPassword.currentPassword = PASSWORD;
    tag_BatchParams samePorts;
    samePorts.ports = PortSettings{80, 80, 554};
    tag_BatchParams zeroRtsp;
    zeroRtsp.ports = PortSettings{80, 34567, 0};
    const Case cases[] = {
        {"empty new password", BATCH_PASSWORD, emptyPassword},
        {"equal ports", BATCH_PORT, samePorts},
        {"no RTSP port", BATCH_PORT, zeroRtsp},
        {"no configuration file", BATCH_IMPORT, {}},
        {"no firmware file", BATCH_UPGRADE, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COperateModel::START_REFUSED, Start(c.op, c.params)) << c.what;
        EXPECT_FALSE(model->IsOperating()) << c.what;
    }
    EXPECT_EQ(0, prompts.load());
    ui.Run([&] { model->ClickCheck(CBatchTree::ROOT_ITEM); });
    EXPECT_EQ(COperateModel::START_NO_DEVICE, Start(BATCH_REBOOT, {}));
    EXPECT_FALSE(model->IsOperating());
}

TEST_F(BatchRun, DeviceStepsWriteOnlyWhatTheyMay) {
    StartFleet(3, [](int i) {
        if (i == 1) return std::string("short_config=100\n");
        if (i == 2) return std::string("account=admin2:Other-pw\naccount=admin:Adm1n!pw\n");
        return std::string("account=administrator:Adm1n!pw\naccount=operator:0per\n");
    });
    auto rec = [&](int i) -> DeviceRecord& { return std::next(map.begin(), i - 1)->second; };
    for (int i = 1; i <= 2; ++i) {
        rec(i).m_strUser = USER;
        rec(i).m_hLogin = Login(rec(i).m_strIp);
    }
    // A device that answers part of a block gets nothing written back.
    ASSERT_NE(0, rec(1).m_hLogin);
    EXPECT_EQ(-1, SetDevicePorts(rec(1), PortSettings{8088, 34600, 2554}));
    EXPECT_EQ(8080, rec(1).m_nHttpPort);
    EXPECT_NE(0, Login(rec(1).m_strIp)) << "not rebooted, still on its port";

    // The account is found by its whole name, next to a longer one.
    ASSERT_NE(0, rec(2).m_hLogin);
    EXPECT_EQ(-1, ChangeDevicePassword(rec(2), PASSWORD, std::string(96, 'a')))
        << "too long for the field";
    EXPECT_EQ(1, ChangeDevicePassword(rec(2), PASSWORD, "Fresh-1"));
    EXPECT_NE(0, Login(rec(2).m_strIp, "Fresh-1"));
    // Only "administrator" exists: "admin" must not match its first bytes.
    rec(3).m_strUser = USER;
    long h3 = 0;
    {
        unsigned char info[SONDEL_DEVINFO_SIZE] = {0};
        int err = 0;
        h3 = SondelLogin(rec(3).m_strIp.c_str(), SDK_PORT, "administrator", PASSWORD, info, &err, 0,
                         nullptr);
    }
    ASSERT_NE(0, h3);
    rec(3).m_hLogin = h3;
    EXPECT_EQ(-1, ChangeDevicePassword(rec(3), PASSWORD, "Fresh-1"));
}

}  // namespace

namespace {

// A firmware image the simulator reads its new version from.
std::string WriteFirmware(const zantest::TempDir& dir, const std::string& version) {
    const std::string path = dir / "fw.upf";
    std::ofstream f(path, std::ios::binary);
    f << "SNDLFW1\nversion=" << version << "\n" << std::string(150000, 'F');
    return path;
}

// What a device of the upgrade fleet does.
enum class Upgrade { DONE, FAILS, REFUSES_LOGIN, SILENT };
Upgrade UpgradeOf(int i) {
    switch (i % 8) {
        case 2:
            return Upgrade::FAILS;
        case 5:
            return Upgrade::REFUSES_LOGIN;
        case 7:
            return Upgrade::SILENT;
        default:
            return Upgrade::DONE;
    }
}

// The fleet lines of device i; `done` for a device whose upgrade succeeds.
std::string UpgradeLines(int i, const std::string& done) {
    switch (UpgradeOf(i)) {
        case Upgrade::FAILS:
            return "upgrade=fail\n";
        case Upgrade::REFUSES_LOGIN:
            return "refuse_login=1\n";
        case Upgrade::SILENT:
            return "upgrade=stall\nupgrade_ms=100\n";
        case Upgrade::DONE:
            break;
    }
    return done;
}

// A device in each state, in every operation: one that does not answer
// says the login timed out, one that cannot be reached that it is
// unreachable or its connection lost, whether the run logs it in or finds
// it logged in before (a kept login whose keep-alive went unanswered, or
// whose connection ended with the device); none says "Failed" or "Login
// failed", and a kept login stays kept. In an upgrade a kept login whose
// device fell silent just before the run, which still holds when the run
// looks, fails the upgrade's start in the same words.
class BatchDeviceStates : public BatchRun, public ::testing::WithParamInterface<BatchOp> {};

TEST_P(BatchDeviceStates, SameStateSaysTheSameLoggedInBeforeOrNotInEveryStep) {
    const BatchOp op = GetParam();
    enum Peer { SILENT, DOWN, SILENT_AT_STEP };
    const struct Row {
        const char* what;
        Peer peer;
        bool kept;
        const char* key;
    } all[] = {
        {"silent, logged in before, its keep-alive unanswered", SILENT, true, "info.login_timeout"},
        {"silent, not logged in", SILENT, false, "info.login_timeout"},
        {"down, logged in before", DOWN, true, "info.login_con_lost"},
        {"down, not logged in", DOWN, false, "info.login_con_lost"},
        {"silent since just now, logged in before", SILENT_AT_STEP, true, "info.login_timeout"},
    };
    std::vector<Row> rows(all, all + 4);
    // Only an upgrade's start waits for a silent device as briefly as a
    // login does (the other steps' waits are covered for a reboot above).
    if (op == BATCH_UPGRADE) rows.push_back(all[4]);

    zantest::CDevsimProcess peers[3];
    const std::string account =
        "[defaults]\naccount=admin:" + std::string(PASSWORD) + "\nscrypt_log_n=10\nreboot_ms=50\n";
    std::string fleets[3] = {account, account, account};
    std::vector<std::string> ips;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Tree order (by MAC) is row order.
        const std::string mac = "02:33:44:55:66:0" + std::to_string(i);
        ips.push_back(peers[rows[i].peer].Block().Ip(static_cast<unsigned>(i + 1)));
        fleets[rows[i].peer] += "[device]\nmac=" + mac + "\nip=" + ips[i] + "\n";
        DeviceRecord& rec = map[mac];
        rec.m_strMac = mac;
        rec.m_strIp = ips[i];
        rec.m_nTcpPort = SDK_PORT;
    }
    for (int p = SILENT; p <= SILENT_AT_STEP; ++p) {
        if (p != SILENT_AT_STEP || op == BATCH_UPGRADE) {
            ASSERT_TRUE(peers[p].Start(DEVSIM_PATH, fleets[p]));
        }
    }
    struct Restore {
        zantest::CDevsimProcess* peers;
        ~Restore() {
            for (int p = 0; p < 3; ++p)
                if (peers[p].Pid() > 0) kill(peers[p].Pid(), SIGCONT);
            SondelSetLoginWait(0);
            SondelSetKeepAlive(0);
        }
    } restore{peers};
    SondelSetLoginWait(1000);
    SondelSetKeepAlive(100);
    std::vector<long> kept(rows.size(), 0);
    size_t r = 0;
    for (auto& [mac, rec] : map) {
        if (rows[r].kept) {
            kept[r] = Login(rec.m_strIp);
            ASSERT_NE(0, kept[r]) << rows[r].what;
            rec.m_hLogin = kept[r];
            rec.m_bLoggedIn = 1;
            rec.m_strUser = USER;
            rec.m_strPassword = PASSWORD;
        }
        ++r;
    }
    ASSERT_TRUE(zantest::HoldProcess(peers[SILENT].Pid()));
    peers[DOWN].Stop();
    // The silent device's kept login has a keep-alive out, unanswered a
    // whole login wait.
    ASSERT_TRUE(
        zantest::WaitFor([&] { return SondelSessionCheck(kept[0]) == SONDEL_SESSION_UNREACHABLE; },
                         std::chrono::seconds(20)));
    SondelSetKeepAlive(0);
    if (op == BATCH_UPGRADE) {
        // Its keep-alives answered, the device falls silent with nothing
        // owed: the run finds its login holding.
        char version[64] = {0};
        int got = 0;
        ASSERT_EQ(1, SondelQueryInfo(kept[4], 50, version, sizeof version, &got, 5000));
        ASSERT_TRUE(zantest::HoldProcess(peers[SILENT_AT_STEP].Pid()));
    }
    zantest::TempDir dir;
    tag_BatchParams params;
    params.currentPassword = PASSWORD;
    params.newPassword = "N3w-pass!";
    params.ports = PortSettings{8088, 34600, 2554};
    params.path = WriteFirmware(dir, "V5.0.0 Build:2026-12-01");
    ui.Run([&] {
        model->Tree().Refill(map);
        model->ClickCheck(CBatchTree::ROOT_ITEM);
    });
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(op, params));
    EXPECT_EQ(1, prompts.load()) << "asked once, for the first device not logged in";
    EXPECT_EQ(FORM_ICON_ERROR, view.m_nCompletedIcon.load());
    r = 0;
    for (auto& [mac, rec] : map) {
        EXPECT_EQ(Result(rec.m_strIp, rows[r].key), Text(r)) << rows[r].what;
        EXPECT_EQ(rows[r].kept ? 1 : 0, rec.m_bLoggedIn) << rows[r].what;
        ++r;
    }
    for (int p = 0; p < 3; ++p)
        if (peers[p].Pid() > 0) kill(peers[p].Pid(), SIGCONT);
    for (long h : kept)
        if (h != 0) SondelLogout(h);
}

INSTANTIATE_TEST_SUITE_P(Operations, BatchDeviceStates,
                         ::testing::Values(BATCH_REBOOT, BATCH_RESTORE, BATCH_PASSWORD, BATCH_PORT,
                                           BATCH_UPGRADE, BATCH_IMPORT),
                         OpName);

class BatchUpgrade : public BatchRun {
protected:
    // Waits until the counters reach n (reports arrive on their own time).
    void WaitCounted(int n) {
        for (int i = 0; i < 2000; ++i) {
            int ok = 0, bad = 0;
            model->Counts(ok, bad);
            if (ok + bad >= n) return;
            usleep(10 * 1000);
        }
        FAIL() << "results stopped at fewer than " << n;
    }
    void WaitText(size_t item, const std::u16string& tail) {
        for (int i = 0; i < 2000; ++i) {
            const std::u16string t = Text(item);
            if (t.size() >= tail.size() &&
                t.compare(t.size() - tail.size(), tail.size(), tail) == 0)
                return;
            usleep(10 * 1000);
        }
        FAIL() << "item " << item << " never showed its text";
    }
};

TEST_F(BatchUpgrade, EveryDeviceEndsWithItsResultWithinTwoWatchdogTicks) {
    constexpr int N = 100;
    zantest::TempDir dir;
    StartFleet(N, [](int i) { return UpgradeLines(i, ""); });
    tag_BatchParams params;
    params.path = WriteFirmware(dir, "V5.0.0 Build:2026-12-01");
    ASSERT_EQ(COperateModel::START_OK, Start(BATCH_UPGRADE, params));

    int silent = 0;
    for (int i = 1; i <= N; ++i) silent += UpgradeOf(i) == Upgrade::SILENT ? 1 : 0;
    WaitCounted(N - silent);
    // The silent devices stop reporting at 40 % of writing: 70 % shown.
    for (int i = 1; i <= N; ++i)
        if (UpgradeOf(i) == Upgrade::SILENT) WaitText(static_cast<size_t>(i - 1), u"70%");
    EXPECT_TRUE(model->IsOperating()) << "started upgrades keep the run busy";
    EXPECT_EQ(0, view.m_nCompleted.load());
    ui.Run([&] { model->OnTimer(); });
    EXPECT_TRUE(model->IsOperating()) << "one quiet tick is not enough";
    ui.Run([&] { model->OnTimer(); });
    view.WaitIdle(1);
    model->WaitIdle();
    EXPECT_EQ(1, view.m_nCompleted.load());
    EXPECT_EQ(1, prompts.load());

    for (int i = 1; i <= N; ++i) {
        const DeviceRecord& rec = std::next(map.begin(), i - 1)->second;
        const Upgrade u = UpgradeOf(i);
        const char* key = u == Upgrade::DONE            ? "tx.success"
                          : u == Upgrade::REFUSES_LOGIN ? "info.login_password_err"
                                                        : "tx.fail";
        const auto history = view.History(static_cast<size_t>(i - 1));
        ASSERT_FALSE(history.empty()) << rec.m_strIp;
        EXPECT_EQ(Result(rec.m_strIp, key), history.back()) << rec.m_strIp;
        if (u == Upgrade::DONE || u == Upgrade::SILENT) {
            EXPECT_GE(history.size(), 3u) << "progress shows live before the result";
            EXPECT_EQ(u'%', history[history.size() - 2].back()) << rec.m_strIp;
        }
        EXPECT_EQ(0, rec.m_bLoggedIn) << rec.m_strIp;
    }

    // The upgraded devices come back with the new version; the next search shows it.
    std::set<std::string> upgraded;
    for (int round = 0; round < 50; ++round) {
        sim.ExportDiscovery();
        std::vector<char> buf(128 * SONDEL_SEARCH_ENTRY_SIZE);
        int count = 0;
        SDK_SearchDevices_v1_v3_MultiEth(buf.data(), static_cast<int>(buf.size()), &count, 1, 300);
        CBatchTree::DeviceMap found;
        CDeviceSearch::FillMap(reinterpret_cast<uint8_t*>(buf.data()), buf.size(), count, found);
        upgraded.clear();
        for (auto& [mac, rec] : found)
            if (rec.m_strVersion == "V5.0.0 Build:2026-12-01") upgraded.insert(rec.m_strIp);
        int done = 0;
        for (int i = 1; i <= N; ++i) done += UpgradeOf(i) == Upgrade::DONE ? 1 : 0;
        if (static_cast<int>(upgraded.size()) == done) break;
    }
    for (int i = 1; i <= N; ++i)
        EXPECT_EQ(UpgradeOf(i) == Upgrade::DONE, upgraded.count(sim.Block().Ip(i)) == 1) << i;
}

TEST_F(BatchUpgrade, CancelledLoginWaitsForTheStartedUpgrades) {
    zantest::TempDir dir;
    StartFleet(4, [](int i) { return i == 2 ? std::string("upgrade=stall\n") : std::string(); });
    // Two devices logged in already start at once; the third asks and is
    // cancelled.
    for (int i = 1; i <= 2; ++i) {
        DeviceRecord& rec = std::next(map.begin(), i - 1)->second;
        rec.m_hLogin = Login(rec.m_strIp);
        ASSERT_NE(0, rec.m_hLogin);
        rec.m_bLoggedIn = 1;
    }
    cancelPrompt = true;
    tag_BatchParams params;
    params.path = WriteFirmware(dir, "V6");
    ASSERT_EQ(COperateModel::START_OK, Start(BATCH_UPGRADE, params));
    WaitCounted(1);
    WaitText(1, u"70%");
    EXPECT_TRUE(model->IsOperating()) << "the stalled upgrade still runs";
    // A report of another run is dropped.
    ui.Run([&] { model->OnUpgradeProgress(model->RunNumber() + 1, 1, -1); });
    int ok = 0, bad = 0;
    model->Counts(ok, bad);
    EXPECT_EQ(1, ok + bad);
    ui.Run([&] {
        model->OnTimer();
        model->OnTimer();
    });
    view.WaitIdle(1);
    model->WaitIdle();
    EXPECT_EQ(0, view.m_nCompleted.load()) << "a cancelled run shows no completion";
    EXPECT_EQ(Result(sim.Block().Ip(2), "tx.fail"), Text(1));
    EXPECT_EQ(Tool::ToWide(sim.Block().Ip(3)), Text(2));
}

TEST_F(BatchUpgrade, TwentyRunsBackToBackLoseAndDoubleNothing) {
    constexpr int N = 5;
    zantest::TempDir dir;
    StartFleet(N, [](int i) {
        return std::string(i == 3 ? "upgrade=fail\n" : "") + "upgrade_ms=20\nreboot_ms=10\n";
    });
    tag_BatchParams params;
    params.path = WriteFirmware(dir, "V7");
    for (int run = 1; run <= 20; ++run) {
        view.ClearHistory();
        ASSERT_EQ(COperateModel::START_OK, Start(BATCH_UPGRADE, params)) << run;
        // A late report of the run before must not count in this one.
        if (run > 1) ui.Run([&] { model->OnUpgradeProgress(model->RunNumber() - 1, 0, -1); });
        view.WaitIdle(run);
        model->WaitIdle();
        EXPECT_EQ(run, view.m_nCompleted.load()) << run;
        int ok = 0, bad = 0;
        model->Counts(ok, bad);
        EXPECT_EQ(N, ok + bad) << run;
        for (size_t item = 0; item < N; ++item) {
            int results = 0;
            const std::u16string working = CLanguage::GetText("tx.in_progress");
            for (const auto& t : view.History(item))
                results += t.back() != u'%' && t.find(u"  ") != std::u16string::npos &&
                                   !t.ends_with(working)
                               ? 1
                               : 0;
            EXPECT_EQ(1, results) << "run " << run << " item " << item;
        }
        // The devices reboot after an upgrade: wait until they answer again.
        for (int i = 1; i <= N; ++i) SondelLogout(LoginWhenBack(sim.Block().Ip(i)));
    }
}

// The sockets this process holds open.
int OpenSockets() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d)) {
        char link[64] = {0};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(path.c_str(), link, sizeof link - 1) > 0 && strncmp(link, "socket:", 7) == 0)
            ++n;
    }
    closedir(d);
    return n;
}

// Lowers this process's file limit for one scope.
class CFileLimit {
public:
    explicit CFileLimit(rlim_t limit) {
        getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit tight = m_old;
        tight.rlim_cur = std::min(limit, m_old.rlim_max);
        m_bSet = setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~CFileLimit() {
        if (m_bSet) setrlimit(RLIMIT_NOFILE, &m_old);
    }
    bool Set() const { return m_bSet; }

private:
    rlimit m_old{};
    bool m_bSet = false;
};

// Every session a run ends is freed: upgrades that end done or silent and
// default settings forget their logins, and the sockets must go with them.
// Under a file limit of 80 the sessions of 40 devices fit once, not twice.
TEST_F(BatchUpgrade, SessionsEndWithTheRunSoTwoRunsEachFitUnderAFileLimit) {
    constexpr int N = 40;
    zantest::TempDir dir;
    StartFleet(N, [](int i) { return UpgradeLines(i, "upgrade_ms=100\n"); });
    // The tree holds the records of a real search, which the next search
    // logs out and replaces.
    sim.ExportDiscovery();
    CDeviceSearch search;
    search.SetSearchWaitMs(500);
    ASSERT_TRUE(search.StartSearch());
    search.WaitSearch();
    ASSERT_EQ(static_cast<size_t>(N), search.Devices().size());
    ui.Run([&] {
        // The devices ticked on the fleet's map stay ticked.
        model->Tree().Refill(search.Devices());
        ASSERT_TRUE(model->Tree().RootChecked());
    });
    const int socketsBefore = OpenSockets();
    ASSERT_GE(socketsBefore, 0);

    CFileLimit limit(80);
    ASSERT_TRUE(limit.Set());
    tag_BatchParams params;
    params.path = WriteFirmware(dir, "V8");
    auto item = [](int i) { return static_cast<size_t>(i - 1); };
    // The rebooted devices answer again before the next run.
    auto waitForDevices = [&] {
        for (int i = 1; i <= N; ++i)
            if (UpgradeOf(i) != Upgrade::REFUSES_LOGIN)
                SondelLogout(LoginWhenBack(sim.Block().Ip(i)));
    };
    auto expectResults = [&](BatchOp op, int run) {
        for (int i = 1; i <= N; ++i) {
            const Upgrade u = UpgradeOf(i);
            const char* key = u == Upgrade::REFUSES_LOGIN ? "info.login_password_err"
                              : op == BATCH_RESTORE || u == Upgrade::DONE ? "tx.success"
                                                                          : "tx.fail";
            EXPECT_EQ(Result(sim.Block().Ip(i), key), Text(item(i))) << "run " << run << " " << i;
        }
    };

    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(COperateModel::START_OK, Start(BATCH_UPGRADE, params)) << run;
        for (int i = 1; i <= N; ++i) {
            const Upgrade u = UpgradeOf(i);
            const std::string ip = sim.Block().Ip(i);
            if (u == Upgrade::SILENT) continue;
            WaitText(item(i), u == Upgrade::DONE ? CLanguage::GetText("tx.success")
                              : u == Upgrade::REFUSES_LOGIN
                                  ? CLanguage::GetText("info.login_password_err")
                                  : CLanguage::GetText("tx.fail"));
        }
        // A silent device stops at 70 % (or, still writing, refuses the
        // next start); two quiet watchdog ticks end it.
        for (int i = 1; i <= N; ++i) {
            if (UpgradeOf(i) != Upgrade::SILENT) continue;
            for (int k = 0; k < 2000; ++k) {
                const std::u16string t = Text(item(i));
                if (t.back() == u'%' || t == Result(sim.Block().Ip(i), "tx.fail")) break;
                usleep(10 * 1000);
            }
        }
        ui.Run([&] {
            model->OnTimer();
            model->OnTimer();
        });
        view.WaitIdle(++m_nRuns);
        model->WaitIdle();
        expectResults(BATCH_UPGRADE, run);
        waitForDevices();
    }
    for (int run = 3; run <= 4; ++run) {
        ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_RESTORE, {})) << run;
        expectResults(BATCH_RESTORE, run);
        waitForDevices();
    }
    EXPECT_EQ(4, view.m_nCompleted.load());
    EXPECT_EQ(4, prompts.load()) << "one credentials prompt per run";

    // The next search logs out whatever is still logged in: no socket of a
    // session is left.
    ui.Run([&] { model->Tree().Reset(); });
    ASSERT_TRUE(search.StartSearch());
    search.WaitSearch();
    search.WaitLogouts();
    EXPECT_EQ(socketsBefore, OpenSockets());
}

}  // namespace

// GCC says a sanitizer build by its macros, clang by __has_feature.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define OSTREL_TEST_CLANG_SANITIZER 1
#endif
#endif
#ifndef OSTREL_TEST_CLANG_SANITIZER
#define OSTREL_TEST_CLANG_SANITIZER 0
#endif

namespace {

// A figure of /proc/self/status in kB (or a count), -1 when missing.
long StatusField(const char* name) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(name) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// A firmware upgrade of 32 devices at the devices' own password cost with a
// 2 MB image: the image is read once, logins stretch their passwords a few
// at a time, the threads do not grow with the devices, and what the run
// took goes back to the system when it ends.
TEST_F(BatchUpgrade, MemoryAndThreadsStayBoundedAndReturnAfterTheRun) {
    constexpr int N = 32;
    zantest::TempDir dir;
    StartFleet(N, [](int) { return std::string("scrypt_log_n=14\nupgrade_ms=1500\n"); });
    tag_BatchParams params;
    params.path = dir / "fw.upf";
    {
        std::ofstream f(params.path, std::ios::binary);
        f << "SNDLFW1\nversion=V7 Build:2026-12-15\n" << std::string(2u << 20, 'F');
    }
    // The run of a first device leaves the process as a program has it.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusField("VmRSS");
    std::atomic<bool> stop{false};
    std::atomic<long> threads{0};
    std::thread sampler([&] {
        while (!stop) {
            threads = std::max(threads.load(), StatusField("Threads"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    ASSERT_EQ(COperateModel::START_OK, RunToEnd(BATCH_UPGRADE, params));
    stop = true;
    sampler.join();
    int ok = 0, bad = 0;
    model->Counts(ok, bad);
    EXPECT_EQ(N, ok);
    for (int i = 0; i < N && ok != N; ++i)
        ADD_FAILURE() << Tool::ToUtf8(Text(static_cast<size_t>(i)));
    const long peak = StatusField("VmHWM");
    const long after = StatusField("VmRSS");
    RecordProperty("rss_before_kb", static_cast<int>(before));
    RecordProperty("rss_peak_kb", static_cast<int>(peak));
    RecordProperty("rss_after_kb", static_cast<int>(after));
    RecordProperty("threads_peak", static_cast<int>(threads.load()));
    printf("rss before %ld kB, peak %ld kB, after %ld kB; threads at most %ld\n", before, peak,
           after, threads.load());
    // The run's own threads, the SDK's senders and this test's: not one
    // per device.
    EXPECT_LT(threads.load(), 40);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !OSTREL_TEST_CLANG_SANITIZER
    // (The sanitizers keep freed memory in quarantine.) Parallel logins
    // each stretching 16 MiB and a copy of the image per device took
    // hundreds of MB, and kept them.
    EXPECT_LT(peak - before, 120 * 1024) << "kB";
    EXPECT_LT(after - before, 30 * 1024) << "kB";
#endif
}

}  // namespace
