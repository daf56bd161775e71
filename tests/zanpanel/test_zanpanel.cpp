// The video panel: its address grammar, its harmless calls on views never
// opened, and a live stream from a simulated device (MJPEG over HTTP), which
// moves, fits the size it is given and ends at the device when stopped;
// and hostile HTTP servers in the device's place.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// libjpeg needs stdio's FILE declared first.
#include <jpeglib.h>

#include "sondel.h"
#include "zanpanel.h"
#include "zansocket.h"
#include "zantest/devsimproc.h"
#include "zantest/process.h"
#include "zantest/waitfor.h"

namespace {

// The SDK's logouts as they begin and end, counted: the panel makes them
// on threads of its own. The panel reaches the SDK through the dynamic
// linker, which finds the definition below in the program first; it hands
// every call on to the SDK's.
struct tag_Logouts {
    std::mutex lock;
    std::condition_variable wake;
    int underWay = 0;
    int done = 0;
    // The most other logouts under way when one ended.
    int mostBesideAnEnd = 0;
    // Waits (bounded) until no logout is under way and forgets the counts.
    bool Settle() {
        std::unique_lock l(lock);
        const bool settled =
            wake.wait_for(l, std::chrono::seconds(10), [this] { return underWay == 0; });
        done = mostBesideAnEnd = 0;
        return settled;
    }
    // Waits (bounded) until n logouts in all have ended.
    bool WaitDone(int n) {
        std::unique_lock l(lock);
        return wake.wait_for(l, std::chrono::seconds(20), [&] { return done >= n; });
    }
} s_logouts;

}  // namespace

extern "C" __attribute__((visibility("default"))) int SondelLogout(long lLogin) {
    using Logout = int (*)(long);
    static const auto real = reinterpret_cast<Logout>(dlsym(RTLD_NEXT, "SondelLogout"));
    {
        std::lock_guard l(s_logouts.lock);
        ++s_logouts.underWay;
    }
    const int r = real(lLogin);
    {
        std::lock_guard l(s_logouts.lock);
        --s_logouts.underWay;
        ++s_logouts.done;
        s_logouts.mostBesideAnEnd = std::max(s_logouts.mostBesideAnEnd, s_logouts.underWay);
    }
    s_logouts.wake.notify_all();
    return r;
}

namespace {

TEST(ZanPanelAddress, ParsesTheLiveViewAddressAndUndoesTheDoubling) {
    const struct {
        const char* address;
        int result;
        const char *user, *password, *host;
        int port, stream;
    } cases[] = {
        {"kivi://admin@192.168.1.10:34567/mode=real&idc=1&ids=1", 0, "admin", "", "192.168.1.10",
         34567, 1},
        {"kivi://admin:pw@10.0.0.2:80/mode=real&idc=1&ids=2", 0, "admin", "pw", "10.0.0.2", 80, 2},
        {"kivi://admin:p@@ss:w/d@10.0.0.2:80/mode=real&idc=1&ids=1", 0, "admin", "p@ss:w/d",
         "10.0.0.2", 80, 1},
        {"kivi://us::er@@x:pw@10.0.0.2:80/mode=real&idc=1&ids=1", 0, "us:er@x", "pw", "10.0.0.2",
         80, 1},
        {"kivi://admin:pw@evil@10.0.0.2:80/mode=real&idc=1&ids=1", -4, nullptr, nullptr, nullptr, 0,
         0},  // an undoubled "@"
        {"http://admin@10.0.0.2:80/mode=real&idc=1&ids=1", -4, nullptr, nullptr, nullptr, 0, 0},
        {"kivi://admin@10.0.0.2:0/mode=real&idc=1&ids=1", -4, nullptr, nullptr, nullptr, 0, 0},
        {"kivi://admin@10.0.0.2:70000/mode=real&idc=1&ids=1", -4, nullptr, nullptr, nullptr, 0, 0},
        {"kivi://admin@10.0.0.2:80/mode=real&idc=1&ids=1&x=y", -4, nullptr, nullptr, nullptr, 0, 0},
        {"kivi://admin@host.example:80/mode=real&idc=1&ids=1", -4, nullptr, nullptr, nullptr, 0, 0},
        {"kivi://admin:pw", -4, nullptr, nullptr, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ZANPANEL_ADDRESS a{};
        ASSERT_EQ(ZanPanelParseAddress(c.address, &a), c.result);
        if (c.result != 0) continue;
        EXPECT_STREQ(a.user, c.user);
        EXPECT_STREQ(a.password, c.password);
        EXPECT_STREQ(a.host, c.host);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.stream, c.stream);
    }
    EXPECT_EQ(ZanPanelParseAddress(nullptr, nullptr), -4);
}

// What the panel draws: counts pictures and keeps the last ones; counts
// the views that stopped by themselves. A held screen is a window that
// takes as long as the test likes to draw: each picture waits in Present
// until Let.
struct Screen {
    static void Present(void* user, const unsigned char* rgb, int w, int h) {
        auto* s = static_cast<Screen*>(user);
        std::unique_lock lock(s->lock);
        ++s->entered;
        s->wake.notify_all();
        s->wake.wait(lock, [s] { return !s->held; });
        s->frames.emplace_back(rgb, rgb + static_cast<size_t>(w) * h * 3);
        if (s->frames.size() > 3) s->frames.erase(s->frames.begin());
        s->width = w;
        s->height = h;
        ++s->count;
        s->lastPictureAt = std::chrono::steady_clock::now();
        s->wake.notify_all();
    }
    int Count() {
        std::lock_guard lock(this->lock);
        return count;
    }
    // Waits until target pictures in all have come (bounded); true when they
    // did.
    bool WaitUntil(int target) {
        std::unique_lock lock(this->lock);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return count >= target; });
    }
    // Waits for n more pictures than have come so far.
    bool WaitFor(int n) { return WaitUntil(Count() + n); }
    static void Stopped(void* user, int view) {
        auto* s = static_cast<Screen*>(user);
        std::lock_guard lock(s->lock);
        s->stoppedViews.push_back(view);
        s->stoppedAt = std::chrono::steady_clock::now();
        s->wake.notify_all();
    }
    // Waits (bounded) until a view has stopped by itself; true when one did.
    bool WaitStopped(std::chrono::seconds limit) {
        std::unique_lock lock(this->lock);
        return wake.wait_for(lock, limit, [&] { return !stoppedViews.empty(); });
    }
    // Holds the pictures to come in Present, or lets them through.
    void Hold() {
        std::lock_guard lock(this->lock);
        held = true;
    }
    void Let() {
        std::lock_guard lock(this->lock);
        held = false;
        wake.notify_all();
    }
    // Waits (bounded) until n pictures have entered Present.
    bool WaitEntered(int n) {
        std::unique_lock lock(this->lock);
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return entered >= n; });
    }
    std::vector<int> StoppedViews() {
        std::lock_guard lock(this->lock);
        return stoppedViews;
    }
    void ForgetStops() {
        std::lock_guard lock(this->lock);
        stoppedViews.clear();
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::vector<unsigned char>> frames;
    int width = 0, height = 0, count = 0, entered = 0;
    bool held = false;
    std::vector<int> stoppedViews;
    std::chrono::steady_clock::time_point lastPictureAt, stoppedAt;
    ZANPANEL_WINDOW window{&Screen::Present, this, &Screen::Stopped};
};

class ZanPanelView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ZanPanelInitialize("FDConfig.xml"), 0);
        ASSERT_EQ(ZanPanelCreate(&panel, &screen.window, 1, 1, 1), 0);
    }
    void TearDown() override {
        ZanPanelDestroy(panel);
        EXPECT_EQ(ZanPanelInvalidate(), 0);
    }
    void StartSim() {
        const std::string fleet =
            "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n"
            "[device]\nmac=02:79:00:00:00:01\nip=" +
            sim.Block().Ip(1) + "\nhttp_port=8081\n";
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        SondelInit(0, nullptr);
    }
    std::string Address(const char* password, int stream) {
        return std::string("kivi://admin:") + password + "@" + sim.Block().Ip(1) +
               ":34567/mode=real&idc=1&ids=" + std::to_string(stream);
    }
    // The simulator's count of streams that ended.
    int EndedStreams() {
        CZanSocketTCP s;
        if (s.OpenEx(sim.Block().Ip(1).c_str(), 8081, 2000) != 0) return -1;
        const std::string req = "GET /streams HTTP/1.0\r\n\r\n";
        s.Send(req.data(), static_cast<int>(req.size()), 2000);
        std::string answer;
        char buf[512];
        for (int n; (n = s.Recv(buf, sizeof buf, 2000)) > 0;) answer.append(buf, n);
        const size_t at = answer.find("ended=");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 6);
    }
    zantest::CDevsimProcess sim;
    Screen screen;
    int panel = 0;
};

TEST_F(ZanPanelView, StopAndCloseAreHarmlessOnAViewNeverOpened) {
    EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
    EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
    EXPECT_EQ(ZanPanelViewStart(panel, 0), -7);
    EXPECT_EQ(ZanPanelViewOpen(panel, 0, "kivi://nonsense"), -4);
    EXPECT_EQ(ZanPanelViewStop(panel + 100, 0), -7);
    EXPECT_EQ(ZanPanelViewOpen(panel, 9, "kivi://a@127.0.0.1:1/mode=real&idc=1&ids=1"), -4);
}

TEST_F(ZanPanelView, PlaysTheDeviceStreamUntilStopped) {
    StartSim();
    EXPECT_EQ(ZanPanelViewOpen(panel, 0, Address("wrong", 1).c_str()), -1);
    ASSERT_EQ(ZanPanelViewOpen(panel, 0, Address("Te@@st-1234", 2).c_str()), 0);
    ASSERT_EQ(ZanPanelViewStart(panel, 0), 0);
    ASSERT_TRUE(screen.WaitFor(3));
    {
        std::lock_guard lock(screen.lock);
        EXPECT_EQ(screen.width, 320) << "the sub stream's own size";
        EXPECT_EQ(screen.height, 180);
        // Moving, and not one colour.
        EXPECT_NE(screen.frames.front(), screen.frames.back());
        const auto& f = screen.frames.back();
        EXPECT_NE(std::memcmp(f.data(), f.data() + f.size() / 2, 3), 0);
    }
    // A new size: the pictures follow.
    ASSERT_EQ(ZanPanelSetSize(panel, 200, 100), 0);
    ASSERT_TRUE(screen.WaitFor(2));
    {
        std::lock_guard lock(screen.lock);
        EXPECT_EQ(screen.width, 200);
        EXPECT_EQ(screen.height, 100);
    }
    ZANPANEL_STATS stats{};
    ASSERT_EQ(ZanPanelViewStats(panel, 0, &stats), 0);
    EXPECT_GT(stats.framesShown, 0u);
    EXPECT_EQ(stats.framesBad, 0u);

    const int ended = EndedStreams();
    ASSERT_GE(ended, 0);
    EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
    EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
    // The device notices the viewer has gone.
    int now = ended;
    for (int i = 0; i < 100 && now == ended; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        now = EndedStreams();
    }
    EXPECT_EQ(now, ended + 1);
    EXPECT_EQ(ZanPanelViewStop(panel, 0), 0) << "twice is harmless";
}

// A device that goes away while its view plays (its simulator ends, its
// ports refuse): the view stops by itself and says why, once; the view
// opens and plays again once the device is back.
TEST_F(ZanPanelView, ViewWhoseDeviceGoesAwayStopsAndSaysWhy) {
    StartSim();
    ASSERT_EQ(ZanPanelViewOpen(panel, 0, Address("Te@@st-1234", 2).c_str()), 0);
    ASSERT_EQ(ZanPanelViewStart(panel, 0), 0);
    ASSERT_TRUE(screen.WaitFor(3));
    ZANPANEL_FAILURE why{-1, -1};
    ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
    EXPECT_EQ(why.step, ZANPANEL_FAIL_NONE) << "playing";

    sim.Stop();
    ASSERT_TRUE(screen.WaitStopped(std::chrono::seconds(10))) << "the view never said it stopped";
    ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
    EXPECT_EQ(why.step, ZANPANEL_FAIL_ENDED);
    EXPECT_EQ(why.loginError, 0);
    EXPECT_EQ(screen.StoppedViews(), std::vector<int>{0});
    EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
    EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);

    StartSim();
    ASSERT_EQ(ZanPanelViewOpen(panel, 0, Address("Te@@st-1234", 2).c_str()), 0);
    ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
    EXPECT_EQ(why.step, ZANPANEL_FAIL_NONE) << "a new opening forgets the stop";
    ASSERT_EQ(ZanPanelViewStart(panel, 0), 0);
    EXPECT_TRUE(screen.WaitFor(3));
    // Stopped by the caller: nothing is said.
    EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
    EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
    EXPECT_EQ(screen.StoppedViews(), std::vector<int>{0});
}

// A failed opening tells which step failed: the login (with the SDK's
// code, no connection included), or the stream the device refused; a
// later opening that works clears it.
TEST_F(ZanPanelView, FailedOpeningTellsWhichStepFailed) {
    // The second device's HTTP port is held without taking connections.
    const int refusing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(8088);
    inet_pton(AF_INET, sim.Block().Ip(2).c_str(), &sa.sin_addr);
    ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    const std::string fleet =
        "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n"
        "[device]\nmac=02:79:00:00:00:03\nip=" +
        sim.Block().Ip(1) +
        "\nhttp_port=8081\n"
        "[device]\nmac=02:79:00:00:00:04\nip=" +
        sim.Block().Ip(2) + "\nhttp_port=8088\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    SondelInit(0, nullptr);
    const auto address = [&](unsigned host, const char* password, int stream) {
        return std::string("kivi://admin:") + password + "@" + sim.Block().Ip(host) +
               ":34567/mode=real&idc=1&ids=" + std::to_string(stream);
    };
    const struct {
        const char* what;
        std::string address;
        int step, loginError;
    } cases[] = {
        {"wrong password", address(1, "wrong", 1), ZANPANEL_FAIL_LOGIN,
         SONDEL_LOGIN_WRONG_PASSWORD},
        {"nothing listens", address(3, "Te@@st-1234", 1), ZANPANEL_FAIL_LOGIN,
         SONDEL_LOGIN_CONNECT},
        {"HTTP port refuses", address(2, "Te@@st-1234", 1), ZANPANEL_FAIL_STREAM, 0},
        {"no such stream", address(1, "Te@@st-1234", 9), ZANPANEL_FAIL_STREAM, 0},
        {"plays", address(1, "Te@@st-1234", 1), ZANPANEL_FAIL_NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int r = ZanPanelViewOpen(panel, 0, c.address.c_str());
        EXPECT_EQ(r, c.step == ZANPANEL_FAIL_NONE ? 0 : -1);
        ZANPANEL_FAILURE why{-1, -1};
        ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
        EXPECT_EQ(why.step, c.step);
        EXPECT_EQ(why.loginError, c.loginError);
        EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
    }
    EXPECT_EQ(ZanPanelViewFailure(panel, 9, nullptr), -4);
    close(refusing);
}

// The live-view address of the simulators' account on a device's sub
// stream.
std::string ViewAddress(const std::string& ip) {
    return "kivi://admin:Te@@st-1234@" + ip + ":34567/mode=real&idc=1&ids=2";
}

// Opens and starts a view; says why when it does not open.
::testing::AssertionResult OpenAndStart(int panel, int view, const std::string& address) {
    if (ZanPanelViewOpen(panel, view, address.c_str()) != 0) {
        ZANPANEL_FAILURE why{};
        ZanPanelViewFailure(panel, view, &why);
        return ::testing::AssertionFailure()
               << "the view did not open: step " << why.step << ", login error " << why.loginError;
    }
    if (ZanPanelViewStart(panel, view) != 0) return ::testing::AssertionFailure() << "no start";
    return ::testing::AssertionSuccess();
}

// The device's version, read through a login handle.
bool ReadsVersion(long login) {
    char version[128];
    int got = 0;
    return SondelQueryInfo(login, 50, version, sizeof version, &got, 5000) == 1;
}

// A program holds a login of a user and opens the view of that device and
// user by its address: the view plays, and the held login stays valid while
// it plays and after it closes. A device that admits one session per user
// keeps the one session it admitted, never ended; a device without the rule
// gives the view a session of its own, as before.
TEST_F(ZanPanelView, ViewPlaysBesideALoginTheProgramHolds) {
    const std::string fleet =
        "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n"
        "[device]\nmac=02:79:00:00:00:05\nip=" +
        sim.Block().Ip(1) +
        "\nhttp_port=8081\nsingle_session=1\n"
        "[device]\nmac=02:79:00:00:00:06\nip=" +
        sim.Block().Ip(2) + "\nhttp_port=8081\n";
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    SondelInit(0, nullptr);
    const struct {
        const char* what;
        unsigned host;
        int sessions;  // the device admitted in all
    } rows[] = {{"one session per user", 1, 1}, {"no such rule", 2, 2}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(s_logouts.Settle());
        const std::string ip = sim.Block().Ip(row.host);
        int error = -1;
        const long held =
            SondelLogin(ip.c_str(), 34567, "admin", "Te@st-1234", nullptr, &error, 0, nullptr);
        ASSERT_NE(held, 0) << "login error " << error;
        const int before = screen.Count();
        EXPECT_TRUE(OpenAndStart(panel, 0, ViewAddress(ip)));
        EXPECT_TRUE(screen.WaitUntil(before + 3)) << "no picture";
        EXPECT_TRUE(ReadsVersion(held)) << "while the view plays";
        EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
        EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
        ASSERT_TRUE(s_logouts.WaitDone(1)) << "the view's logout never ended";
        EXPECT_TRUE(ReadsVersion(held)) << "after the view closed";
        EXPECT_EQ(SondelSessionCheck(held), 1);
        // A session the view's logout had ended would have been logged in
        // again by the calls above.
        EXPECT_EQ(zantest::CDevsimProcess::Logins(ip, 8081), row.sessions);
        EXPECT_EQ(SondelLogout(held), 1);
    }
}

// Views on four devices that fall silent (their simulator stopped) and on a
// fifth that admits one session per user, all closed: the logouts go out
// side by side, the fifth's ends while the silent devices' are still under
// way, and the fifth device's view opens again at once and plays.
TEST_F(ZanPanelView, SilentDevicesLogoutsHoldUpNoOtherDevice) {
    zantest::CDevsimProcess silent;
    std::string fleet = "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n";
    for (unsigned i = 1; i <= 4; ++i)
        fleet += "[device]\nmac=02:79:00:00:01:0" + std::to_string(i) +
                 "\nip=" + silent.Block().Ip(i) + "\nhttp_port=8081\n";
    ASSERT_TRUE(silent.Start(DEVSIM_PATH, fleet));
    ASSERT_TRUE(sim.Start(DEVSIM_PATH,
                          "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n"
                          "[device]\nmac=02:79:00:00:01:05\nip=" +
                              sim.Block().Ip(1) + "\nhttp_port=8081\nsingle_session=1\n"));
    SondelInit(0, nullptr);
    ASSERT_TRUE(s_logouts.Settle());
    Screen fifthScreen;
    int fifth = 0;
    ASSERT_EQ(ZanPanelCreate(&fifth, &fifthScreen.window, 1, 1, 1), 0);
    const std::string fifthAddress = ViewAddress(sim.Block().Ip(1));
    for (int v = 0; v < 4; ++v)
        ASSERT_TRUE(OpenAndStart(panel, v, ViewAddress(silent.Block().Ip(v + 1))));
    ASSERT_TRUE(OpenAndStart(fifth, 0, fifthAddress));
    ASSERT_TRUE(screen.WaitFor(4));
    ASSERT_TRUE(fifthScreen.WaitFor(2));

    ASSERT_TRUE(zantest::HoldProcess(silent.Pid()));
    // Resumed whatever happens, so that it can be ended.
    struct Resume {
        pid_t pid;
        ~Resume() { kill(pid, SIGCONT); }
    } resume{silent.Pid()};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(ZanPanelViewClose(panel, v), 0);
    EXPECT_TRUE(zantest::WaitFor(
        [] {
            std::lock_guard l(s_logouts.lock);
            return s_logouts.underWay >= 4;
        },
        std::chrono::seconds(10)))
        << "the silent devices' logouts were not under way side by side";
    EXPECT_EQ(ZanPanelViewClose(fifth, 0), 0);
    const int before = fifthScreen.Count();
    EXPECT_TRUE(OpenAndStart(fifth, 0, fifthAddress)) << "opened again at once";
    EXPECT_TRUE(fifthScreen.WaitUntil(before + 3)) << "no picture after the reopening";
    ASSERT_TRUE(s_logouts.WaitDone(5));
    {
        std::lock_guard l(s_logouts.lock);
        EXPECT_GE(s_logouts.mostBesideAnEnd, 4)
            << "the fifth device's logout waited for the silent devices' logouts";
    }
    EXPECT_EQ(ZanPanelDestroy(fifth), 0);
}

// A program that quits with the logouts of four silent devices under way
// waits for them side by side, not one after another: its exit waits no
// longer than the SDK's wait for one logout's answer. The case runs in a
// child process with a simulator of its own, which it stops itself; the
// child measures from the closing of the views to the end of the panel's
// part of the exit (an exit handler registered before the first logout
// runs after the panel's).
TEST_F(ZanPanelView, ExitWaitsForSilentDevicesLogoutsSideBySide) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static pid_t s_stopped = -1;
            static std::chrono::steady_clock::time_point s_closed;
            std::string fleet = "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n";
            for (unsigned i = 1; i <= 4; ++i)
                fleet += "[device]\nmac=02:79:00:00:02:0" + std::to_string(i) +
                         "\nip=" + sim.Block().Ip(i) + "\nhttp_port=8081\n";
            if (!sim.Start(DEVSIM_PATH, fleet)) _exit(2);
            SondelInit(0, nullptr);
            for (int v = 0; v < 4; ++v)
                if (!OpenAndStart(panel, v, ViewAddress(sim.Block().Ip(v + 1)))) _exit(3);
            if (!screen.WaitFor(4)) _exit(4);
            s_stopped = sim.Pid();
            if (!zantest::HoldProcess(s_stopped)) _exit(6);
            atexit(+[] {
                const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - s_closed)
                                        .count();
                kill(s_stopped, SIGCONT);
                fprintf(stderr, "closed views and exited in %lld ms\n",
                        static_cast<long long>(waited));
                // Twice the SDK's wait for a logout's answer: the logouts
                // were not made one after another.
                if (waited >= 2000) _exit(5);
            });
            s_closed = std::chrono::steady_clock::now();
            ZanPanelDestroy(panel);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A JPEG of w x h pixels whose rows row(y, pixels) fills; progressive on
// request.
template <class Row>
std::string EncodeJpeg(int w, int h, bool progressive, Row row) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        row(cinfo.next_scanline, pixels);
        JSAMPROW r = pixels.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string jpeg(reinterpret_cast<char*>(out), size);
    free(out);
    return jpeg;
}

// A JPEG of a busy picture; progressive on request.
std::string Jpeg(int w, int h, bool progressive) {
    return EncodeJpeg(w, h, progressive, [](unsigned y, std::vector<unsigned char>& row) {
        // Busy enough that most of the file is picture data.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<unsigned char>(i * 37 + y * 91);
    });
}

// A progressive JPEG of a few hundred bytes whose header claims 8192 x 8192.
std::string HugeProgressiveJpeg() {
    std::string j = Jpeg(16, 16, true);
    const size_t sof = j.find("\xFF\xC2");
    if (sof == std::string::npos) return {};
    for (size_t at : {sof + 5, sof + 7}) {  // height, then width
        j[at] = '\x20';
        j[at + 1] = '\x00';
    }
    return j;
}

std::string Part(const std::string& jpeg) {
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
           "\r\n\r\n" + jpeg + "\r\n";
}

const char* const STREAM_HEAD =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

bool SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Sends chunk again and again until the viewer hangs up.
void Flood(int fd, const std::string& chunk) {
    for (;;) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char sink[256];
        if ((p.revents & POLLIN) && recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
        if ((p.revents & (POLLERR | POLLHUP)) ||
            ((p.revents & POLLOUT) && send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) < 0))
            return;
    }
}

// Sends chunk every interval until the viewer hangs up.
void Trickle(int fd, const std::string& chunk, std::chrono::milliseconds interval) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(interval.count())) != 0) {
            char sink[256];
            if (recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0) return;
        }
        if (!SendAll(fd, chunk)) return;
    }
}

// The device's HTTP port taken by a hostile server: bound before the
// simulator starts, whose own web server then cannot take it. Without
// Serve it accepts nothing, so a client's connection is made (the system
// completes it) and never answered.
// Threads: Serve's thread accepts one connection and runs the script on
// it; m_lock guards m_bGone.
class CHostileHttp {
public:
    CHostileHttp(const std::string& ip, uint16_t port) {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, ip.c_str(), &sa.sin_addr);
        m_bOk = bind(m_listen, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
                listen(m_listen, 4) == 0;
    }
    ~CHostileHttp() {
        Close();
        if (m_thread.joinable()) m_thread.join();
        close(m_listen);
        for (const int fd : m_silent) close(fd);
    }
    bool Ok() const { return m_bOk; }
    // Ends every connection not yet accepted.
    void Close() {
        m_bStop = true;
        if (m_listen >= 0) shutdown(m_listen, SHUT_RDWR);
    }
    // Runs script on the first connection, then waits until the viewer
    // closes it.
    void Serve(std::function<void(int)> script) {
        m_thread = std::thread([this, script] {
            pollfd p{m_listen, POLLIN, 0};
            while (!m_bStop && poll(&p, 1, 50) == 0) {
            }
            const int fd = m_bStop ? -1 : accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            char req[4096];
            recv(fd, req, sizeof req, 0);
            script(fd);
            char sink[256];
            pollfd q{fd, POLLIN, 0};
            while (!m_bStop) {
                if (poll(&q, 1, 50) > 0 && recv(fd, sink, sizeof sink, 0) <= 0) break;
            }
            close(fd);
            std::lock_guard lock(m_lock);
            m_bGone = true;
            m_wake.notify_all();
        });
    }
    // Takes a connection that came, if any, and keeps it open without a
    // word: a device that took the connection and fell silent.
    bool Accepted() {
        pollfd p{m_listen, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return false;
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0) return false;
        m_silent.push_back(fd);
        return true;
    }
    // Whether the viewer closed the connection (bounded wait).
    bool WaitViewerGone() {
        std::unique_lock lock(m_lock);
        return m_wake.wait_for(lock, std::chrono::seconds(10), [&] { return m_bGone; });
    }

private:
    int m_listen = -1;
    std::vector<int> m_silent;  // connections taken by Accepted
    bool m_bOk = false;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bGone = false;
};

// A flat picture that carries its number n (1 to 30) in its red.
std::string NumberedJpeg(int n) {
    return EncodeJpeg(64, 48, false, [n](unsigned, std::vector<unsigned char>& row) {
        for (size_t i = 0; i < row.size(); i += 3) {
            row[i] = static_cast<unsigned char>(n * 8);
            row[i + 1] = 100;
            row[i + 2] = 50;
        }
    });
}

// The number a picture of NumberedJpeg carries.
int NumberOf(const std::vector<unsigned char>& rgb) {
    return rgb.empty() ? -1 : (rgb[rgb.size() / 2 / 3 * 3] + 4) / 8;
}

// The process's peak resident size in KiB since the last reset.
long PeakRssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

constexpr uint16_t HOSTILE_HTTP_PORT = 8082;

class ZanPanelHostile : public ZanPanelView {
protected:
    // A device whose HTTP port is the hostile server's.
    void StartDevice() {
        const std::string fleet =
            "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n"
            "[device]\nmac=02:79:00:00:00:02\nip=" +
            sim.Block().Ip(1) + "\nhttp_port=" + std::to_string(HOSTILE_HTTP_PORT) + "\n";
        ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
        SondelInit(0, nullptr);
    }
};

// A device that takes the connection and never answers: the view gives up
// within the SDK's time-out instead of waiting for ever.
TEST_F(ZanPanelHostile, ServerThatNeverAnswersFailsTheOpenWithinTheTimeOut) {
    CHostileHttp http(sim.Block().Ip(1), HOSTILE_HTTP_PORT);
    ASSERT_TRUE(http.Ok());
    StartDevice();
    // Past any sane time-out the server goes, so a broken client fails
    // here instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool returned = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(15), [&] { return returned; })) http.Close();
    });
    const auto start = std::chrono::steady_clock::now();
    const int r = ZanPanelViewOpen(panel, 0, Address("Te@@st-1234", 1).c_str());
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard lock(m);
        returned = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_EQ(r, -1);
    ZANPANEL_FAILURE why{};
    ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
    EXPECT_EQ(why.step, ZANPANEL_FAIL_NO_ANSWER);
    EXPECT_LT(took, std::chrono::milliseconds(5000 + 2000))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

// A view closed, or its panel destroyed, while its opening waits on a
// silent device (at its login, or at the HTTP exchange after the device
// answered the SDK) ends that opening: the opening gives -7 and the close
// returns without waiting out the device's waits (a login wait of 15 s).
TEST_F(ZanPanelHostile, CloseWhileOpeningEndsTheOpening) {
    CHostileHttp silentDevice(sim.Block().Ip(2), 34567);
    CHostileHttp silentHttp(sim.Block().Ip(1), HOSTILE_HTTP_PORT);
    ASSERT_TRUE(silentDevice.Ok());
    ASSERT_TRUE(silentHttp.Ok());
    StartDevice();
    SondelSetLoginWait(15000);
    struct RestoreWait {
        ~RestoreWait() { SondelSetLoginWait(0); }
    } restore;
    const struct {
        const char* what;
        CHostileHttp& waitsOn;
        unsigned host;
        bool destroy;
    } cases[] = {
        {"closed at the login", silentDevice, 2, false},
        {"destroyed at the login", silentDevice, 2, true},
        {"closed at the HTTP exchange", silentHttp, 1, false},
        {"destroyed at the HTTP exchange", silentHttp, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string address = ViewAddress(sim.Block().Ip(c.host));
        std::atomic<int> result{1};
        std::thread opener([&, id = panel] { result = ZanPanelViewOpen(id, 0, address.c_str()); });
        EXPECT_TRUE(
            zantest::WaitFor([&] { return c.waitsOn.Accepted(); }, std::chrono::seconds(10)))
            << "the opening never reached the device";
        const auto closing = std::chrono::steady_clock::now();
        if (c.destroy) {
            EXPECT_EQ(ZanPanelDestroy(panel), 0);
            EXPECT_EQ(ZanPanelCreate(&panel, &screen.window, 1, 1, 1), 0);
        } else {
            EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
        }
        const auto took = std::chrono::steady_clock::now() - closing;
        opener.join();
        EXPECT_EQ(result, -7) << "the opening was not ended by the close";
        // Far less than the device's waits: 15 s at the login, 5 s at the
        // HTTP exchange.
        EXPECT_LT(took, std::chrono::seconds(4))
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    }
}

// Hostile streams: each bad frame is dropped or ends the view, and the
// process never grows by what a header claims.
TEST_F(ZanPanelHostile, HostileFramesAreDroppedOrEndTheViewInBoundedMemory) {
    const std::string good = Jpeg(64, 48, false);
    const std::string huge = HugeProgressiveJpeg();
    ASSERT_FALSE(huge.empty());
    ASSERT_LT(huge.size(), 1000u);
    const std::string cut = good.substr(0, good.size() / 2);
    // The good frame follows the bad one once the view has dropped it, so
    // the bad one is decoded, not passed over for the newer.
    std::shared_future<void> badDropped;
    const auto badThenGood = [&](const std::string& bad) {
        return [&, bad](int fd) {
            SendAll(fd, STREAM_HEAD + Part(bad));
            badDropped.wait_for(std::chrono::seconds(20));
            SendAll(fd, Part(good));
        };
    };
    struct {
        const char* what;
        std::function<void(int)> script;
        bool endsView;  // else: the bad frame is dropped and the good one shown
    } rows[] = {
        {"progressive JPEG claiming 8192 x 8192", badThenGood(huge), false},
        {"truncated JPEG", badThenGood(cut), false},
        {"part header without end",
         [&](int fd) {
             SendAll(fd, std::string(STREAM_HEAD) + "--frame\r\nX-Pad: ");
             Flood(fd, std::string(4096, 'a'));
         },
         true},
        {"no boundary, no length",
         [&](int fd) {
             SendAll(fd, STREAM_HEAD);
             Flood(fd, good);
         },
         true},
    };
    bool started = false;
    for (auto& row : rows) {
        SCOPED_TRACE(row.what);
        CHostileHttp http(sim.Block().Ip(1), HOSTILE_HTTP_PORT);
        ASSERT_TRUE(http.Ok());
        if (!started) StartDevice();
        started = true;
        std::promise<void> dropped;
        badDropped = dropped.get_future().share();
        http.Serve(row.script);
        screen.ForgetStops();
        ResetPeakRss();
        const long before = PeakRssKiB();
        ASSERT_EQ(ZanPanelViewOpen(panel, 0, Address("Te@@st-1234", 1).c_str()), 0);
        // Counted before the start: the whole stream is sent already, and
        // the good frame may be shown before the start returns.
        const int shown = screen.Count();
        ASSERT_EQ(ZanPanelViewStart(panel, 0), 0);
        if (row.endsView) {
            EXPECT_TRUE(http.WaitViewerGone());
            // And says so.
            EXPECT_TRUE(screen.WaitStopped(std::chrono::seconds(10)));
            ZANPANEL_FAILURE why{};
            ASSERT_EQ(ZanPanelViewFailure(panel, 0, &why), 0);
            EXPECT_EQ(why.step, ZANPANEL_FAIL_ENDED);
        } else {
            ZANPANEL_STATS seen{};
            EXPECT_TRUE(zantest::WaitFor(
                [&] { return ZanPanelViewStats(panel, 0, &seen) == 0 && seen.framesBad == 1; },
                std::chrono::seconds(10)));
            dropped.set_value();
            EXPECT_TRUE(screen.WaitUntil(shown + 1));
            // Stopped first: the counts are final once the view's thread ends.
            EXPECT_EQ(ZanPanelViewStop(panel, 0), 0);
            ZANPANEL_STATS stats{};
            ASSERT_EQ(ZanPanelViewStats(panel, 0, &stats), 0);
            EXPECT_EQ(stats.framesBad, 1u);
            EXPECT_EQ(stats.framesShown, 1u);
        }
        const long grown = PeakRssKiB() - before;
        EXPECT_LT(grown, 32l << 10) << grown << " KiB";
        EXPECT_EQ(ZanPanelViewClose(panel, 0), 0);
    }
}

// Streams that bring no picture: one that falls silent (the connection
// open, nothing sent) and one that sends only pictures that do not decode;
// each view stops by itself once no picture has come for 5 s and says so.
// A stream that pauses for less keeps playing. The three play side by
// side, each from a device of its own, on a panel of its own.
TEST_F(ZanPanelHostile, ViewWithoutAPictureForFiveSecondsStopsAndAShorterPauseDoesNot) {
    const std::string good = Jpeg(64, 48, false);
    const std::string cut = good.substr(0, good.size() / 2);
    struct Row {
        const char* what;
        std::function<void(int)> script;
        int step;      // ZANPANEL_FAIL_NONE: keeps playing
        int pictures;  // shown before the view stops, or in all
    } rows[] = {
        {"falls silent", [&](int fd) { SendAll(fd, STREAM_HEAD + Part(good)); },
         ZANPANEL_FAIL_NO_PICTURE, 1},
        {"only pictures that do not decode",
         [&](int fd) {
             SendAll(fd, STREAM_HEAD + Part(good));
             Trickle(fd, Part(cut), std::chrono::milliseconds(100));
         },
         ZANPANEL_FAIL_NO_PICTURE, 1},
        {"pauses for 2 s",
         [&](int fd) {
             SendAll(fd, STREAM_HEAD + Part(good));
             std::this_thread::sleep_for(std::chrono::seconds(2));  // the peer's pause
             SendAll(fd, Part(good));
         },
         ZANPANEL_FAIL_NONE, 2},
    };
    std::string fleet = "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n";
    std::vector<std::unique_ptr<CHostileHttp>> servers;
    for (unsigned i = 1; i <= std::size(rows); ++i) {
        servers.push_back(std::make_unique<CHostileHttp>(sim.Block().Ip(i), HOSTILE_HTTP_PORT));
        ASSERT_TRUE(servers.back()->Ok());
        fleet += "[device]\nmac=02:79:00:00:01:0" + std::to_string(i) +
                 "\nip=" + sim.Block().Ip(i) + "\nhttp_port=" + std::to_string(HOSTILE_HTTP_PORT) +
                 "\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    SondelInit(0, nullptr);
    std::vector<std::unique_ptr<Screen>> screens;
    std::vector<int> panels;
    for (unsigned i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        screens.push_back(std::make_unique<Screen>());
        int p = 0;
        ASSERT_EQ(ZanPanelCreate(&p, &screens[i]->window, 1, 1, 1), 0);
        panels.push_back(p);
        servers[i]->Serve(rows[i].script);
        const std::string address =
            "kivi://admin:Te@@st-1234@" + sim.Block().Ip(i + 1) + ":34567/mode=real&idc=1&ids=1";
        ASSERT_EQ(ZanPanelViewOpen(p, 0, address.c_str()), 0);
        ASSERT_EQ(ZanPanelViewStart(p, 0), 0);
    }
    for (unsigned i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        Screen& screen = *screens[i];
        ZANPANEL_FAILURE why{-1, -1};
        if (rows[i].step == ZANPANEL_FAIL_NONE) {
            EXPECT_TRUE(screen.WaitUntil(rows[i].pictures)) << "pictures after the pause";
            ASSERT_EQ(ZanPanelViewFailure(panels[i], 0, &why), 0);
            EXPECT_EQ(why.step, ZANPANEL_FAIL_NONE);
            EXPECT_TRUE(screen.StoppedViews().empty()) << "stopped by a pause";
        } else {
            EXPECT_TRUE(screen.WaitStopped(std::chrono::seconds(15)))
                << "the view never said it stopped";
            ASSERT_EQ(ZanPanelViewFailure(panels[i], 0, &why), 0);
            EXPECT_EQ(why.step, rows[i].step);
            EXPECT_EQ(screen.StoppedViews(), std::vector<int>{0});
            std::lock_guard lock(screen.lock);
            EXPECT_EQ(screen.count, rows[i].pictures);
            // Not before 5 s without a picture (counted in whole
            // milliseconds, so a little less may show here).
            EXPECT_GE(screen.stoppedAt - screen.lastPictureAt, std::chrono::milliseconds(4900));
        }
        EXPECT_EQ(ZanPanelViewStop(panels[i], 0), 0);
        EXPECT_EQ(ZanPanelViewClose(panels[i], 0), 0);
        EXPECT_TRUE(servers[i]->WaitViewerGone());
    }
    for (int p : panels) EXPECT_EQ(ZanPanelDestroy(p), 0);
}

// A window that is slow to draw (held in Present) while pictures come:
// the view reads on, so the device never waits for it, and what it draws
// next is the newest picture, those between dropped undecoded; and a
// device that falls silent meanwhile is said to have stopped 5 s after its
// last picture came, whether or not the window has drawn it. Two devices,
// side by side.
TEST_F(ZanPanelHostile, BusyWindowGetsTheNewestPictureAndTheSilenceCountsFromArrival) {
    constexpr int LAST = 20;
    std::promise<void> more;
    std::shared_future<void> moreSent = more.get_future().share();
    struct Row {
        const char* what;
        std::function<void(int)> script;
    } rows[] = {
        {"pictures come while the window draws",
         [&](int fd) {
             SendAll(fd, STREAM_HEAD + Part(NumberedJpeg(1)));
             moreSent.wait_for(std::chrono::seconds(20));
             std::string rest;
             for (int n = 2; n <= LAST; ++n) rest += Part(NumberedJpeg(n));
             SendAll(fd, rest);
         }},
        {"falls silent while the window draws",
         [&](int fd) { SendAll(fd, STREAM_HEAD + Part(NumberedJpeg(1)) + Part(NumberedJpeg(2))); }},
    };
    std::string fleet = "[defaults]\naccount=admin:Te@st-1234\nscrypt_log_n=10\n";
    std::vector<std::unique_ptr<CHostileHttp>> servers;
    for (unsigned i = 1; i <= std::size(rows); ++i) {
        servers.push_back(std::make_unique<CHostileHttp>(sim.Block().Ip(i), HOSTILE_HTTP_PORT));
        ASSERT_TRUE(servers.back()->Ok());
        fleet += "[device]\nmac=02:79:00:00:02:0" + std::to_string(i) +
                 "\nip=" + sim.Block().Ip(i) + "\nhttp_port=" + std::to_string(HOSTILE_HTTP_PORT) +
                 "\n";
    }
    ASSERT_TRUE(sim.Start(DEVSIM_PATH, fleet));
    SondelInit(0, nullptr);
    Screen screens[2];
    int panels[2] = {0, 0};
    // However the test ends: the screens let go, the views closed before
    // the screens go.
    struct Cleanup {
        Screen* screens;
        int* panels;
        ~Cleanup() {
            for (int i = 0; i < 2; ++i) {
                screens[i].Let();
                if (panels[i] != 0) ZanPanelDestroy(panels[i]);
            }
        }
    } cleanup{screens, panels};
    for (unsigned i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].what);
        screens[i].Hold();
        ASSERT_EQ(ZanPanelCreate(&panels[i], &screens[i].window, 1, 1, 1), 0);
        servers[i]->Serve(rows[i].script);
        const std::string address =
            "kivi://admin:Te@@st-1234@" + sim.Block().Ip(i + 1) + ":34567/mode=real&idc=1&ids=1";
        ASSERT_EQ(ZanPanelViewOpen(panels[i], 0, address.c_str()), 0);
        ASSERT_EQ(ZanPanelViewStart(panels[i], 0), 0);
    }
    {
        SCOPED_TRACE(rows[0].what);
        Screen& screen = screens[0];
        ASSERT_TRUE(screen.WaitEntered(1));
        more.set_value();
        ZANPANEL_STATS stats{};
        EXPECT_TRUE(zantest::WaitFor(
            [&] {
                ZanPanelViewStats(panels[0], 0, &stats);
                return stats.framesReceived == static_cast<unsigned long long>(LAST);
            },
            std::chrono::seconds(10)))
            << "the view stopped reading while the window drew: " << stats.framesReceived;
        screen.Let();
        ASSERT_TRUE(screen.WaitUntil(2));
        EXPECT_EQ(ZanPanelViewStop(panels[0], 0), 0);
        ASSERT_EQ(ZanPanelViewStats(panels[0], 0, &stats), 0);
        std::lock_guard lock(screen.lock);
        EXPECT_EQ(screen.count, 2) << "each picture drawn in turn";
        EXPECT_EQ(NumberOf(screen.frames.back()), LAST) << "not the newest picture";
        EXPECT_EQ(stats.framesSkipped, static_cast<unsigned long long>(LAST - 2));
        EXPECT_EQ(stats.framesBad, 0u);
    }
    {
        SCOPED_TRACE(rows[1].what);
        Screen& screen = screens[1];
        ASSERT_TRUE(screen.WaitEntered(1));
        // Still drawing the first picture.
        EXPECT_TRUE(screen.WaitStopped(std::chrono::seconds(15)))
            << "the view never said it stopped while the window drew";
        ZANPANEL_FAILURE why{};
        ASSERT_EQ(ZanPanelViewFailure(panels[1], 0, &why), 0);
        EXPECT_EQ(why.step, ZANPANEL_FAIL_NO_PICTURE);
        screen.Let();
    }
    for (unsigned i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(ZanPanelViewStop(panels[i], 0), 0);
        EXPECT_EQ(ZanPanelViewClose(panels[i], 0), 0);
        EXPECT_TRUE(servers[i]->WaitViewerGone());
        EXPECT_EQ(ZanPanelDestroy(panels[i]), 0);
        panels[i] = 0;
    }
}

}  // namespace
