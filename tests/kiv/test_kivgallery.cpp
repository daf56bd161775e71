// The gallery program end to end: started as its own process on the real
// display, driven with xdotool, checked through screenshots and its output.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kivtest.h"

extern char** environ;

namespace {

// The gallery's button colours by state, and its switcher's colour of the
// page on top.
constexpr unsigned NORMAL = 0xFF806020, SELECTED = 0xFFC09040, PRESSED = 0xFF2080E0;
constexpr unsigned TAB_CURRENT = 0xFF808000;
// Where the gallery's pages lie on the screen.
constexpr int PAGE_X = 20, PAGE_Y = 20, PAGE_W = 1000, PAGE_H = 620;

// The gallery as a child process whose output is read line by line.
class CGallery {
public:
    explicit CGallery(std::vector<std::string> args) {
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        args.insert(args.begin(), KIV_GALLERY_PATH);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, KIV_GALLERY_PATH, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_pOut = fdopen(out[0], "r");
    }
    ~CGallery() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            Wait();
        }
        if (m_pOut) std::fclose(m_pOut);
    }
    bool Started() const { return m_pid > 0 && m_pOut; }
    // The next line without its end; empty at the end of the output.
    std::string Line() {
        char line[256];
        if (!std::fgets(line, sizeof line, m_pOut)) return "";
        std::string s(line);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
    // The "tab <family> <x> <y>" lines of the start, then the first "page".
    std::map<std::string, std::pair<int, int>> Tabs(std::string& firstPage) {
        std::map<std::string, std::pair<int, int>> tabs;
        for (std::string l = Line(); !l.empty(); l = Line()) {
            std::istringstream in(l);
            std::string word, name;
            int x = 0, y = 0;
            in >> word >> name >> x >> y;
            if (word == "page") {
                firstPage = name;
                break;
            }
            if (word == "tab") tabs[name] = {x, y};
        }
        return tabs;
    }
    // The rest of the output, once the program has ended.
    std::string Rest() {
        std::string all;
        for (std::string l = Line(); !l.empty(); l = Line()) all += l + "\n";
        return all;
    }
    // The exit status (-1 when it did not exit normally).
    int Wait() {
        int status = 0;
        pid_t pid = m_pid;
        m_pid = -1;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

private:
    pid_t m_pid = -1;
    FILE* m_pOut = nullptr;
};

// The first pixel of a colour inside the page area, row by row; false when
// there is none.
bool Find(CKivScreenshot& shot, unsigned colour, int& x, int& y) {
    std::vector<unsigned> px = shot.Area(PAGE_X, PAGE_Y, PAGE_W, PAGE_H);
    for (size_t i = 0; i < px.size(); ++i)
        if (px[i] == colour) {
            x = PAGE_X + static_cast<int>(i % PAGE_W);
            y = PAGE_Y + static_cast<int>(i / PAGE_W);
            return true;
        }
    return false;
}

}  // namespace

// Hover, press and release on button 1 show its state colours and print
// one click; Escape ends the program cleanly.
TEST(KivGalleryTest, ButtonClickAndEscapeOnTheRunningGallery) {
    ZAN_REQUIRE_DISPLAY();
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CGallery gallery({});
    ASSERT_TRUE(gallery.Started());
    std::string first;
    auto tabs = gallery.Tabs(first);
    EXPECT_EQ("button", first);

    // Button 1 is the first of the row: the first pixel of its colour is
    // just inside its top left corner. Waiting also covers the window coming up.
    int bx = 0, by = 0;
    bool shown = CKivScreenshot::WaitFor([&] { return Find(shot, NORMAL, bx, by); }, 20000);
    bx += 6;
    by += 6;
    std::string at = std::to_string(bx) + " " + std::to_string(by);
    bool hovered = false, pressed = false, released = false;
    if (shown) {
        EXPECT_TRUE(shot.Save("gallery-button", 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        KivXdotool("mousemove " + at);
        hovered = shot.WaitPixel(bx, by, SELECTED);
        KivXdotool("mousedown 1");
        pressed = shot.WaitPixel(bx, by, PRESSED);
        KivXdotool("mouseup 1");
        released = shot.WaitPixel(bx, by, SELECTED);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hovered) << std::hex << shot.Pixel(bx, by);
    EXPECT_TRUE(pressed) << std::hex << shot.Pixel(bx, by);
    EXPECT_TRUE(released) << std::hex << shot.Pixel(bx, by);

    // Escape ends the program whichever way the checks went; the output is
    // then read to its end, so no read waits on a live process.
    KivXdotool("key Escape");
    std::string printed = gallery.Rest();
    EXPECT_EQ(0, gallery.Wait());
    EXPECT_EQ("clicked 1\n", printed);
}

// The switcher: --page opens the video page; its button of the buttons page
// brings that page on top (and the video page's widgets go), and back.
TEST(KivGalleryTest, SwitcherBringsAnotherPageOnTop) {
    ZAN_REQUIRE_DISPLAY();
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CGallery gallery({"--page", "video"});
    ASSERT_TRUE(gallery.Started());
    std::string first;
    auto tabs = gallery.Tabs(first);
    EXPECT_EQ("video", first);
    ASSERT_EQ(4u, tabs.size());  // the families without a page are not listed
    ASSERT_TRUE(tabs.count("button") && tabs.count("video"));
    auto [vx, vy] = tabs["video"];
    auto [bx, by] = tabs["button"];

    int x = 0, y = 0;
    bool videoOnTop = shot.WaitPixel(vx, vy, TAB_CURRENT, 20000) && !Find(shot, NORMAL, x, y);
    EXPECT_TRUE(videoOnTop) << std::hex << shot.Pixel(vx, vy);
    if (videoOnTop) {
        EXPECT_TRUE(shot.Save("gallery-video", 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        KivXdotool("mousemove " + std::to_string(bx) + " " + std::to_string(by) + " click 1");
        EXPECT_EQ("page button", gallery.Line());
        EXPECT_TRUE(shot.WaitPixel(bx, by, TAB_CURRENT) ||
                    shot.WaitPixel(bx, by, 0xFF707070))  // hovered
            << std::hex << shot.Pixel(bx, by);
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Find(shot, NORMAL, x, y); }));
        KivXdotool("mousemove " + std::to_string(vx) + " " + std::to_string(vy) + " click 1");
        EXPECT_EQ("page video", gallery.Line());
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return !Find(shot, NORMAL, x, y); }));
    }
    KivXdotool("key Escape");
    gallery.Rest();
    EXPECT_EQ(0, gallery.Wait());
}

// --list names the families that have a page, in order; an unknown page
// is refused before any window opens.
TEST(KivGalleryTest, ListsOnlyTheFamiliesWithAPage) {
    CGallery list({"--list"});
    ASSERT_TRUE(list.Started());
    EXPECT_EQ("button\ncheck\nkeyboard\nvideo\n", list.Rest());
    EXPECT_EQ(0, list.Wait());
    CGallery unknown({"--page", "chart"});
    ASSERT_TRUE(unknown.Started());
    EXPECT_EQ("", unknown.Rest());
    EXPECT_EQ(2, unknown.Wait());
}
