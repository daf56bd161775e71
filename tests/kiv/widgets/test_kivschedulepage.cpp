// The gallery's schedule page at both layout tiers: the program on the
// shared display (tier 1) and on the tier-0 display, each screen saved as
// an artifact once the preset slices show. Ended with SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kivtest.h"

extern char** environ;

namespace {

constexpr unsigned GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, GRID_BACK = 0xFF34FFFF;
constexpr unsigned SLOT_BACK = 0xFFCEC6C6, SLOT_BAR = 0xFFFF8418;

// Runs the gallery's schedule page on a display; reads where the editor lies.
class CScheduleGallery {
public:
    explicit CScheduleGallery(const std::string& display) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.emplace_back(*e);
        env.push_back("DISPLAY=" + display);
        std::vector<char*> envp, argv;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string args[] = {KIV_GALLERY_PATH, "--page", "schedule"};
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
    ~CScheduleGallery() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_pOut) std::fclose(m_pOut);
    }
    CScheduleGallery(const CScheduleGallery&) = delete;
    CScheduleGallery& operator=(const CScheduleGallery&) = delete;
    // Reads the start-up lines up to "page schedule"; false when they end first.
    bool ReadLayout() {
        char line[256];
        while (m_pOut && std::fgets(line, sizeof line, m_pOut)) {
            std::istringstream in(line);
            std::string word;
            in >> word;
            if (word == "page") return std::string(line).find("schedule") != std::string::npos;
            if (word == "timeslot") {
                int n = 0;
                in >> n;
                if (n >= 0 && n < 2)
                    in >> m_slots[n].x >> m_slots[n].y >> m_slots[n].w >> m_slots[n].h;
            }
            if (word == "period")
                in >> m_period.x >> m_period.y >> m_period.w >> m_period.h >> m_grid.x >>
                    m_grid.y >> m_grid.w >> m_grid.h;
        }
        return false;
    }

    tag_KivRect m_period{}, m_grid{}, m_slots[2]{};

private:
    pid_t m_pid = -1;
    FILE* m_pOut = nullptr;
};

}  // namespace

// Each tier shows Monday's office hours in green at 10:00 and the whole
// Saturday in blue at 03:00, on the grid's background at 03:00 on Monday,
// and the time-slot fields, the second one's bar opened below it.
TEST(KivScheduleGallery, SchedulePageAtBothTiers) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    for (const auto& [tier, display] :
         {std::pair{"tier1", shared}, std::pair{"tier0", std::string(tier0)}}) {
        SCOPED_TRACE(tier);
        setenv("DISPLAY", display.c_str(), 1);
        CKivScreenshot shot;
        ASSERT_TRUE(shot.Ok());
        KivXdotool("mousemove 5 5");
        CScheduleGallery gallery(display);
        ASSERT_TRUE(gallery.ReadLayout());
        const tag_KivRect& p = gallery.m_period;
        ASSERT_GT(p.w, 0);
        // Rows of the three-type grid: 27 units, the first (h mod 27) a pixel higher.
        const tag_KivRect& g = gallery.m_grid;
        const int unit = g.h / 27, extra = g.h % 27;
        auto at = [&](int row, double hour) {
            return std::pair{g.x + static_cast<int>(hour * g.w / 24),
                             g.y + row * unit + std::min(row, extra) + unit / 2};
        };
        const auto [mx, my] = at(0, 10.5);
        const auto [sx, sy] = at(22, 3.5);
        const auto [ex, ey] = at(0, 3.5);
        EXPECT_TRUE(shot.WaitPixel(mx, my, GREEN, 20000)) << std::hex << shot.Pixel(mx, my);
        EXPECT_TRUE(shot.WaitPixel(sx, sy, BLUE)) << std::hex << shot.Pixel(sx, sy);
        EXPECT_EQ(GRID_BACK, shot.Pixel(ex, ey));
        const tag_KivRect& slot = gallery.m_slots[1];
        ASSERT_GT(slot.w, 0);
        EXPECT_TRUE(shot.WaitPixel(slot.x + slot.w - 4, slot.y + slot.h / 2, SLOT_BACK));
        EXPECT_TRUE(shot.Save(std::string("gallery-schedule-") + tier, 0, 0, p.x + p.w + 20,
                              p.y + p.h + 20));
        // The second field's bar, opened by the real pointer, below it.
        KivXdotool("mousemove " + std::to_string(slot.x + slot.w / 2) + " " +
                   std::to_string(slot.y + slot.h / 2) + " click 1");
        EXPECT_TRUE(shot.WaitPixel(slot.x, slot.y + slot.h, SLOT_BAR))
            << std::hex << shot.Pixel(slot.x, slot.y + slot.h);
        EXPECT_TRUE(shot.Save(std::string("gallery-schedule-open-") + tier, 0, 0, p.x + p.w + 20,
                              p.y + p.h + 20));
        KivXdotool("mousemove 5 5");
    }
    setenv("DISPLAY", shared.c_str(), 1);
}
