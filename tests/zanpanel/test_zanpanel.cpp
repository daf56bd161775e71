// The video panel: its address grammar, its harmless calls on views never
// opened, and a live stream from a simulated device (MJPEG over HTTP), which
// moves, fits the size it is given and ends at the device when stopped.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "sondel.h"
#include "zanpanel.h"
#include "zansocket.h"
#include "zantest/devsimproc.h"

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

// What the panel draws: counts pictures and keeps the last ones.
struct Screen {
    static void Present(void* user, const unsigned char* rgb, int w, int h) {
        auto* s = static_cast<Screen*>(user);
        std::lock_guard lock(s->lock);
        s->frames.emplace_back(rgb, rgb + static_cast<size_t>(w) * h * 3);
        if (s->frames.size() > 3) s->frames.erase(s->frames.begin());
        s->width = w;
        s->height = h;
        ++s->count;
        s->wake.notify_all();
    }
    // Waits for n more pictures (bounded); true when they came.
    bool WaitFor(int n) {
        std::unique_lock lock(this->lock);
        const int target = count + n;
        return wake.wait_for(lock, std::chrono::seconds(10), [&] { return count >= target; });
    }
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::vector<unsigned char>> frames;
    int width = 0, height = 0, count = 0;
    ZANPANEL_WINDOW window{&Screen::Present, this};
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

}  // namespace
