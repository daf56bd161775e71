// The gallery program end to end: started as its own process on the real
// display, driven with xdotool, checked through screenshots and its output.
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

// Button 1's background by state, as the gallery sets them, and a point of
// it clear of its icon and caption.
constexpr unsigned NORMAL = 0xFF806020, SELECTED = 0xFFC09040, PRESSED = 0xFF2080E0;
constexpr int BUTTON_X = 50, BUTTON_Y = 100;

int Xdotool(const std::string& args) {
    return std::system(("xdotool " + args).c_str());
}

}  // namespace

// Hover, press and release on button 1 show its state colours and print
// one click; Escape ends the program cleanly.
TEST(KivGalleryTest, ButtonClickAndEscapeOnTheRunningGallery) {
    ZAN_REQUIRE_DISPLAY();
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, Xdotool("mousemove 5 5"));

    int out[2];
    ASSERT_EQ(0, pipe(out));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* argv[] = {const_cast<char*>(KIV_GALLERY_PATH), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, KIV_GALLERY_PATH, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    ASSERT_EQ(0, spawned);
    FILE* output = fdopen(out[0], "r");
    ASSERT_NE(nullptr, output);

    // Waiting up to the deadline also covers the window coming up.
    bool shown = shot.WaitPixel(BUTTON_X, BUTTON_Y, NORMAL, 20000);
    std::string at = std::to_string(BUTTON_X) + " " + std::to_string(BUTTON_Y);
    bool hovered = false, pressed = false, released = false;
    if (shown) {
        ASSERT_EQ(0, std::system(("import -window root " + std::string(::testing::TempDir()) +
                                  "kivgallery.png")
                                     .c_str()));
        Xdotool("mousemove " + at);
        hovered = shot.WaitPixel(BUTTON_X, BUTTON_Y, SELECTED);
        Xdotool("mousedown 1");
        pressed = shot.WaitPixel(BUTTON_X, BUTTON_Y, PRESSED);
        Xdotool("mouseup 1");
        released = shot.WaitPixel(BUTTON_X, BUTTON_Y, SELECTED);
    }
    EXPECT_TRUE(shown) << std::hex << shot.Pixel(BUTTON_X, BUTTON_Y);
    EXPECT_TRUE(hovered) << std::hex << shot.Pixel(BUTTON_X, BUTTON_Y);
    EXPECT_TRUE(pressed) << std::hex << shot.Pixel(BUTTON_X, BUTTON_Y);
    EXPECT_TRUE(released) << std::hex << shot.Pixel(BUTTON_X, BUTTON_Y);

    // Escape ends the program whichever way the checks went; the output is
    // then read to its end, so no read waits on a live process.
    Xdotool("key Escape");
    if (!shown) kill(pid, SIGTERM);  // a window that never came up hears no key
    std::string printed;
    char line[256];
    while (std::fgets(line, sizeof line, output)) printed += line;
    std::fclose(output);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_EQ("clicked 1\n", printed);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(0, WEXITSTATUS(status));
}
