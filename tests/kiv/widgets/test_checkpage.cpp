// The gallery's check page at both layout tiers: the program on the shared
// display (1920 x 1080, tier 1) and on the tier-0 display (1280 x 720),
// each screen saved as an artifact.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kivtest.h"

extern char** environ;

namespace {

// The gallery's page area, and the check box class defaults of a checked
// and an unchecked box.
constexpr int PAGE_X = 20, PAGE_Y = 20, PAGE_W = 1000, PAGE_H = 620;
constexpr unsigned CHECKED = 0xFFFF8418, UNCHECKED = 0xFF422929;

// Runs the page on the display named by $DISPLAY until both looks show,
// saves the screen's top left and ends the program with Escape.
void ShootCheckPage(const char* artifact) {
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 1270 710"));  // away from every widget
    int out[2];
    ASSERT_EQ(0, pipe(out));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(KIV_GALLERY_PATH), const_cast<char*>("--page"),
                    const_cast<char*>("check"), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, KIV_GALLERY_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(0, spawned);
    FILE* output = fdopen(out[0], "r");
    std::string printed;
    char line[256];
    while (printed.find("page check") == std::string::npos && std::fgets(line, sizeof line, output))
        printed += line;
    auto has = [&](unsigned colour) {
        for (unsigned p : shot.Area(PAGE_X, PAGE_Y, PAGE_W, PAGE_H))
            if (p == colour) return true;
        return false;
    };
    bool shown = CKivScreenshot::WaitFor([&] { return has(CHECKED) && has(UNCHECKED); }, 20000);
    EXPECT_TRUE(shown) << printed;
    if (shown) {
        EXPECT_TRUE(shot.Save(artifact, 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        KivXdotool("key Escape");
    } else {
        kill(pid, SIGTERM);
    }
    while (std::fgets(line, sizeof line, output)) {
    }
    std::fclose(output);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(shown && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace

TEST(KivCheckPage, Tier1OnTheSharedDisplay) {
    ZAN_REQUIRE_DISPLAY();
    ShootCheckPage("check-tier1");
}

TEST(KivCheckPage, Tier0OnTheSmallDisplay) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0,
                "the tier-0 display (ZAN_DISPLAY_TIER0; scripts/services.d/"
                "00-xvfb.sh starts it)");
    std::string shared = std::getenv("DISPLAY");
    setenv("DISPLAY", tier0, 1);
    ShootCheckPage("check-tier0");
    setenv("DISPLAY", shared.c_str(), 1);
}
