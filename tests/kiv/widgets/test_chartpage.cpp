// The gallery's chart page, run as its own process on the displays of tiers
// 1 and 0: the fed chart and the ticking waveform come up in their series'
// colours and are saved for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "kivtest.h"

extern char** environ;

namespace {

constexpr unsigned CYAN = 0xFFFFFF00, GREEN = 0xFF00FF00, ORANGE = 0xFF40A0FF;
// The gallery's page and a margin around it.
constexpr int SHOT_W = 1040, SHOT_H = 660;

// The gallery on the chart page on one display, ended with SIGTERM.
class CChartGallery {
public:
    explicit CChartGallery(const std::string& display) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string args[] = {KIV_GALLERY_PATH, "--page", "chart"};
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, out[1]);
        if (posix_spawn(&m_pid, KIV_GALLERY_PATH, &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        m_pOut = fdopen(out[0], "r");
    }
    ~CChartGallery() {
        if (m_pOut) std::fclose(m_pOut);
        if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    }
    CChartGallery(const CChartGallery&) = delete;
    CChartGallery& operator=(const CChartGallery&) = delete;
    // True once the gallery says the chart page is shown.
    bool Shown() {
        char line[256];
        while (m_pOut && std::fgets(line, sizeof line, m_pOut))
            if (std::string(line).rfind("page chart", 0) == 0) return true;
        return false;
    }
    void End() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_pOut = nullptr;
};

}  // namespace

TEST(KivChartGalleryPage, ComesUpOnBothTiers) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    const struct {
        const char* shot;
        std::string display;
    } tiers[] = {{"gallery-chart-tier1", shared}, {"gallery-chart-tier0", tier0}};
    for (const auto& t : tiers) {
        SCOPED_TRACE(t.shot);
        setenv("DISPLAY", t.display.c_str(), 1);
        CKivScreenshot shot;
        ASSERT_TRUE(shot.Ok());
        KivXdotool("mousemove 1 1");
        CChartGallery gallery(t.display);
        EXPECT_TRUE(gallery.Shown());
        auto has = [&](std::initializer_list<unsigned> colours) {
            return CKivScreenshot::WaitFor(
                [&] {
                    std::vector<unsigned> px = shot.Area(0, 0, SHOT_W, SHOT_H);
                    return std::all_of(colours.begin(), colours.end(), [&](unsigned c) {
                        return std::find(px.begin(), px.end(), c) != px.end();
                    });
                },
                20000);
        };
        EXPECT_TRUE(has({CYAN, GREEN, ORANGE})) << "the series and the legend";
        // The fourth wave's legend square is at most 28 x 28: beyond that
        // its line has run across part of the plot.
        EXPECT_TRUE(CKivScreenshot::WaitFor(
            [&] {
                std::vector<unsigned> px = shot.Area(0, 0, SHOT_W, SHOT_H);
                return std::count(px.begin(), px.end(), ORANGE) > 28 * 28 + 100;
            },
            20000));
        EXPECT_TRUE(shot.Save(t.shot, 0, 0, SHOT_W, SHOT_H));
        gallery.End();
    }
    setenv("DISPLAY", shared.c_str(), 1);
}
