// The real Ostrel program under the virtual display: what the screen shows,
// the second start, and start-up with damaged files. Each test runs its own
// copy of the program folder with its own lock folder, so tests may run in
// parallel. Needs a display (scripts/test.sh always provides one).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "ostreltest.h"
#include "zantest/require.h"
#include "ostrelwindow.h"

extern char** environ;

using namespace ostreltest;

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    pclose(pipe);
    return out;
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One program folder (a link to the built program and its Config File), a
// private lock folder and the program's standard error.
class ProgramTest : public ::testing::Test {
protected:
    // The virtual display resets itself whenever its last client leaves, and
    // refuses connections meanwhile; one connection held for the whole run
    // keeps it up between the programs the tests start.
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") != nullptr) {
            s_keepAlive = ConnectWithRetry([] { return XOpenDisplay(nullptr); });
        }
    }
    static void TearDownTestSuite() {
        if (s_keepAlive != nullptr) XCloseDisplay(s_keepAlive);
        s_keepAlive = nullptr;
    }
    static inline Display* s_keepAlive = nullptr;

    void SetUp() override {
        ZAN_REQUIRE_DISPLAY();
        std::error_code ec;
        fs::create_hard_link(OSTREL_BIN, dir / "Ostrel", ec);
        if (ec) fs::copy_file(OSTREL_BIN, dir / "Ostrel");
        CopyShippedConfig(dir.Path());
        fs::create_directories(dir / "run");
        chmod((dir / "run").c_str(), 0700);
    }
    void TearDown() override {
        for (pid_t pid : started) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    pid_t Start(const std::string& errFile, bool autoClose = true) {
        std::map<std::string, std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            env[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        }
        env["XDG_RUNTIME_DIR"] = dir / "run";
        env["XDG_DATA_HOME"] = dir / "data";
        if (autoClose) {
            env["ZAN_OSTREL_AUTOCLOSE_MS"] = "100";
        } else {
            env.erase("ZAN_OSTREL_AUTOCLOSE_MS");
        }
        std::vector<std::string> flat;
        for (const auto& [k, v] : env) flat.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& s : flat) envp.push_back(s.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string program = dir / "Ostrel";
        char* argv[] = {program.data(), nullptr};
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        started.push_back(pid);
        return pid;
    }

    // The program's visible top-level window (of that name), waiting for it
    // to appear.
    std::string WaitForWindow(pid_t pid, const std::string& name = {}) {
        for (int i = 0; i < 600; ++i) {
            std::string id =
                Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                      (name.empty() ? std::string() : " --name '^" + name + "$'") +
                      " 2>/dev/null | head -n 1");
            while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
            if (!id.empty()) return id;
            if (waitpid(pid, nullptr, WNOHANG) == pid) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }

    // Rests the pointer inside the window and waits until the server has it
    // there: with no window manager nothing takes the focus, and a key goes
    // to the window under the pointer.
    bool PointInto(const std::string& window) {
        auto geo = Geometry(window);
        Shell("xdotool mousemove " + std::to_string(geo["X"] + 10) + " " +
              std::to_string(geo["Y"] + 10));
        const Window want = std::strtoul(window.c_str(), nullptr, 10);
        for (int i = 0; i < 100 && s_keepAlive != nullptr; ++i) {
            Window root = 0, child = 0;
            int rx, ry, wx, wy;
            unsigned mask;
            if (XQueryPointer(s_keepAlive, DefaultRootWindow(s_keepAlive), &root, &child, &rx, &ry,
                              &wx, &wy, &mask) &&
                child == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::map<std::string, int> Geometry(const std::string& window) {
        std::map<std::string, int> values;
        std::string out = Shell("xdotool getwindowgeometry --shell " + window);
        size_t pos = 0;
        while (pos < out.size()) {
            const size_t nl = out.find('\n', pos);
            const std::string line = out.substr(pos, nl - pos);
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        return values;
    }

    // Waits for the process to end by itself; its exit status, or -1.
    int WaitForExit(pid_t pid) {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    TempDir dir;
    std::vector<pid_t> started;
};

// A screen area as rows of pixels.
class Shot {
public:
    Shot(const std::string& file, int x, int y, int w, int h) : m_w(w) {
        const std::string raw =
            Shell("convert '" + file + "' -crop " + std::to_string(w) + "x" + std::to_string(h) +
                  "+" + std::to_string(x) + "+" + std::to_string(y) + " +repage -depth 8 rgb:-");
        m_ok = raw.size() == static_cast<size_t>(w) * h * 3;
        m_raw = raw;
    }
    bool Ok() const { return m_ok; }
    Rgb At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * m_w + x) * 3;
        return {static_cast<unsigned char>(m_raw[i]), static_cast<unsigned char>(m_raw[i + 1]),
                static_cast<unsigned char>(m_raw[i + 2])};
    }

private:
    std::string m_raw;
    int m_w;
    bool m_ok = false;
};

const Rgb BAND{0x31, 0x31, 0x31};
const Rgb BUTTON_GROUND{0x47, 0x47, 0x47};
const Rgb BORDER{0x60, 0x60, 0x60};

TEST_F(ProgramTest, ShowsTheWindowWithItsBandAndButtons) {
    const pid_t pid = Start(dir / "err.txt");
    ASSERT_GT(pid, 0);
    const std::string window = WaitForWindow(pid);
    ASSERT_FALSE(window.empty()) << ReadFile(dir / "err.txt");
    auto geo = Geometry(window);
    EXPECT_EQ(geo["WIDTH"], MAIN_WIDTH);
    EXPECT_EQ(geo["HEIGHT"], MAIN_HEIGHT);
    EXPECT_EQ(Shell("xdotool getwindowname " + window), "Fleetdesk Device Tool\n");

    // Wait until the band and the menu column are painted, then look at them.
    const Rgb MENU_GROUND{0xE4, 0xEA, 0xF4};
    const std::string file = dir / "shot.png";
    Shot band(file, 0, 0, 1, 1);
    for (int i = 0; i < 100; ++i) {
        Shell("xdotool windowraise " + window);  // over any other test's window
        Shell("import -window root '" + file + "'");
        band = Shot(file, geo["X"], geo["Y"], MAIN_WIDTH, TITLE_BAND_HEIGHT);
        const Shot whole(file, geo["X"], geo["Y"], MAIN_WIDTH, MAIN_HEIGHT);
        if (band.Ok() && band.At(600, 5) == BAND && band.At(MAIN_WIDTH - 24, 6) == BUTTON_GROUND &&
            whole.Ok() && whole.At(1, 350) == MENU_GROUND)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(band.Ok());
    for (int x : {1, 400, 600, 900, MAIN_WIDTH - 100, MAIN_WIDTH - 2}) {
        for (int y : {1, 3, 30, 59}) EXPECT_EQ(band.At(x, y), BAND) << x << "," << y;
    }
    // The thin border around the whole window.
    const Shot frame(file, geo["X"], geo["Y"], MAIN_WIDTH, MAIN_HEIGHT);
    ASSERT_TRUE(frame.Ok());
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 0},
                                                               {600, 0},
                                                               {0, 350},
                                                               {MAIN_WIDTH - 1, 350},
                                                               {600, MAIN_HEIGHT - 1},
                                                               {MAIN_WIDTH - 1, MAIN_HEIGHT - 1}}) {
        EXPECT_EQ(frame.At(x, y), BORDER) << x << "," << y;
    }
    // Inside the frame, left, the main menu's column.
    EXPECT_EQ(frame.At(1, 350), MENU_GROUND);
    const tag_TitleBarLayout l =
        LayoutTitleBar({geo["X"], geo["Y"], geo["X"] + MAIN_WIDTH, geo["Y"] + MAIN_HEIGHT}, 40, 40);
    for (const tag_OstrelRect& r : {l.quit, l.maximize, l.minimize, l.help}) {
        SCOPED_TRACE(r.left);
        // The button's ground fills its corners; the band surrounds it.
        EXPECT_EQ(band.At(r.left, r.top), BUTTON_GROUND);
        EXPECT_EQ(band.At(r.right - 1, r.bottom - 1), BUTTON_GROUND);
        EXPECT_EQ(band.At(r.left - 1, r.top + 10), BAND);
        EXPECT_EQ(band.At(r.right, r.top + 10), BAND);
        EXPECT_EQ(band.At(r.left + 10, r.top - 1), BAND);
        EXPECT_EQ(band.At(r.left + 10, r.bottom), BAND);
        int white = 0;  // the glyph
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) white += band.At(x, y).r > 0xC0;
        EXPECT_GT(white, 8);
    }
    int text = 0;
    for (int y = l.title.top; y < l.title.bottom; ++y)
        for (int x = l.title.left; x < l.title.right; ++x) text += band.At(x, y).r > 0x90;
    EXPECT_GT(text, 50);  // the program name is drawn
    EXPECT_EQ(band.At(l.logo.left + 3, l.logo.top + 20), (Rgb{0x1E, 0x78, 0xC8}));
}

// The quit button asks before the program ends: Escape keeps the program,
// Enter ends it.
TEST_F(ProgramTest, QuitButtonAsksAndEnterEndsTheProgram) {
    const pid_t pid = Start(dir / "err.txt", false);
    const std::string window = WaitForWindow(pid);
    ASSERT_FALSE(window.empty()) << ReadFile(dir / "err.txt");
    // While the start-up search runs, quit only says to wait; ask after it.
    for (int i = 0;
         i < 300 && ReadFile(dir / "err.txt").find("device search:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(ReadFile(dir / "err.txt").find("device search:"), std::string::npos);
    auto geo = Geometry(window);
    const tag_TitleBarLayout l =
        LayoutTitleBar({geo["X"], geo["Y"], geo["X"] + MAIN_WIDTH, geo["Y"] + MAIN_HEIGHT}, 40, 40);
    const std::string click = "xdotool mousemove " + std::to_string(geo["X"] + l.quit.left + 10) +
                              " " + std::to_string(geo["Y"] + l.quit.top + 10) + " click 1";
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        Shell(click);
        const std::string box = WaitForWindow(pid, "Message");
        ASSERT_FALSE(box.empty());
        auto boxGeo = Geometry(box);
        EXPECT_EQ(boxGeo["WIDTH"], 340);
        EXPECT_EQ(boxGeo["HEIGHT"], 200);
        ASSERT_TRUE(PointInto(box));
        // The key goes where the keyboard focus is, which an earlier
        // window on this display (an SDL window sets it itself) may have
        // left anywhere: give it to the box first.
        Shell("xdotool windowfocus --sync " + box);
        Shell(std::string("xdotool key ") + key);
        if (std::string(key) == "Escape") {
            // The box goes, and the next click must not find it still there.
            bool gone = false;
            for (int i = 0; i < 100 && !gone; ++i) {
                gone = Shell("xdotool search --all --onlyvisible --pid " + std::to_string(pid) +
                             " --name '^Message$'")
                           .empty();
                if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ASSERT_TRUE(gone);
            EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
        } else {
            EXPECT_EQ(WaitForExit(pid), 0);
        }
    }
}

// A double click on the band fills the screen (no window manager: the work
// area is the whole screen) and the next one brings back the rectangle.
TEST_F(ProgramTest, DoubleClickOnTheBandMaximisesAndRestores) {
    const pid_t pid = Start(dir / "err.txt");
    const std::string window = WaitForWindow(pid);
    ASSERT_FALSE(window.empty()) << ReadFile(dir / "err.txt");
    auto first = Geometry(window);
    const auto doubleClick = [&](int x, int y) {
        // Apart from the last click by more than the double-click time, so
        // the toolkit does not count a triple click.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        Shell("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
              " click --repeat 2 --delay 80 1");
    };
    const auto waitFor = [&](int w, int h) {
        for (int i = 0; i < 100; ++i) {
            auto geo = Geometry(window);
            if (geo["WIDTH"] == w && geo["HEIGHT"] == h) return geo;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return Geometry(window);
    };
    int screenW = 0, screenH = 0;
    ASSERT_EQ(std::sscanf(Shell("xdotool getdisplaygeometry").c_str(), "%d %d", &screenW, &screenH),
              2);
    // A press below the band does nothing.
    doubleClick(first["X"] + 600, first["Y"] + 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Geometry(window)["WIDTH"], MAIN_WIDTH);
    doubleClick(first["X"] + 600, first["Y"] + 30);
    auto max = waitFor(screenW, screenH);
    EXPECT_EQ(max["WIDTH"], screenW);
    EXPECT_EQ(max["HEIGHT"], screenH);
    EXPECT_EQ(max["X"], 0);
    EXPECT_EQ(max["Y"], 0);
    doubleClick(600, 30);
    auto back = waitFor(MAIN_WIDTH, MAIN_HEIGHT);
    EXPECT_EQ(back["X"], first["X"]);
    EXPECT_EQ(back["Y"], first["Y"]);
    EXPECT_EQ(back["WIDTH"], MAIN_WIDTH);
    EXPECT_EQ(back["HEIGHT"], MAIN_HEIGHT);
}

TEST_F(ProgramTest, SecondStartShowsRunningAndLeavesTheFirst) {
    const struct {
        const char* appName;
        const char* line;
    } cases[] = {
        {"Fleetdesk Device Tool",
         "ostrel-box: Fleetdesk Device Tool: Fleetdesk Device Tool is running!\n"},
        {"", "ostrel-box: :  is running!\n"},
        {"Gerätewerk 設備", "ostrel-box: Gerätewerk 設備: Gerätewerk 設備 is running!\n"},
    };
    const std::string ini = dir / "Config File/Config/Config.ini";
    const std::string shipped = ReadFile(ini);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appName);
        std::string text = shipped;
        text.replace(text.find("App_Name=Fleetdesk Device Tool"), 30,
                     std::string("App_Name=") + c.appName);
        WriteFile(ini, text);
        const pid_t first = Start(dir / "first.txt");
        ASSERT_FALSE(WaitForWindow(first).empty()) << ReadFile(dir / "first.txt");

        const pid_t second = Start(dir / "second.txt");
        EXPECT_NE(WaitForExit(second), -1);
        EXPECT_NE(ReadFile(dir / "second.txt").find(c.line), std::string::npos)
            << ReadFile(dir / "second.txt");

        EXPECT_EQ(waitpid(first, nullptr, WNOHANG), 0);  // the first runs on
        EXPECT_FALSE(WaitForWindow(first).empty());
        kill(first, SIGKILL);
        waitpid(first, nullptr, 0);
        std::erase(started, first);
    }
}

TEST_F(ProgramTest, DamagedFilesStillStartTheWindow) {
    const std::string config = dir / "Config File/Config/Config.ini";
    const std::string lang = dir / "Config File/Lang/eng.lang";
    const std::string shippedConfig = ReadFile(config);
    const std::string shippedLang = ReadFile(lang);
    const struct {
        const char* name;
        std::string config;
        std::string lang;
        bool removeSkin;
    } cases[] = {
        {"cut", shippedConfig.substr(0, shippedConfig.find("Lang=") + 20),
         shippedLang.substr(0, shippedLang.size() / 2 + 1), false},
        {"garbage", std::string("\xFF\xFE\x00[\x00\x01\xD8", 7), std::string("\0\0\0=\n[", 6),
         true},
        {"FIFOs", "", "", false},  // last: replaces the files
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(config, c.config);
        WriteFile(lang, c.lang);
        if (c.removeSkin) {
            WriteFile(dir / "Config File/Skin/Pagelogo.png", "not a png");
            WriteFile(dir / "Config File/Skin/Help.bmp", "BM");
            fs::remove(dir / "Config File/Skin/Logo.ico");
        }
        if (std::string(c.name) == "FIFOs") {
            // Every file the program reads at start-up is a FIFO no one
            // writes to: none of them may hold the window back.
            for (const char* f : {"Config/Config.ini", "Config/Encode.ini", "Lang/eng.lang",
                                  "Skin/Pagelogo.png", "Skin/Help.bmp", "Skin/Logo.ico"}) {
                const std::string path = dir / (std::string("Config File/") + f);
                fs::remove(path);
                ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << f;
            }
        }
        const pid_t pid = Start(dir / "err.txt");
        const std::string window = WaitForWindow(pid);
        ASSERT_FALSE(window.empty()) << ReadFile(dir / "err.txt");
        auto geo = Geometry(window);
        EXPECT_EQ(geo["WIDTH"], MAIN_WIDTH);
        EXPECT_EQ(geo["HEIGHT"], MAIN_HEIGHT);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::erase(started, pid);
    }
}

}  // namespace
