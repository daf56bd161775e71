// The window tests' own display helper: a display that is not yet taking
// connections (a server starting, or busy with other clients on a loaded
// machine) is tried again within the deadline rather than given up at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kivtest.h"

extern char** environ;

TEST(KivTestDisplay, ScreenshotWaitsForADisplayThatIsComingUp) {
    ZAN_REQUIRE(std::system("command -v Xvfb >/dev/null 2>&1") == 0, "Xvfb");
    // A display number nobody uses: no socket and no lock file.
    int n = 0;
    for (int i = 500; i < 600 && n == 0; ++i)
        if (access(("/tmp/.X11-unix/X" + std::to_string(i)).c_str(), F_OK) != 0 &&
            access(("/tmp/.X" + std::to_string(i) + "-lock").c_str(), F_OK) != 0)
            n = i;
    ASSERT_NE(0, n) << "no free display number";
    const std::string name = ":" + std::to_string(n);
    const char* saved = std::getenv("DISPLAY");
    const std::string shared = saved ? saved : "";

    // The server is started and the screenshot opened at once: the server
    // takes a while before it accepts a connection.
    std::string screen = "320x200x24";
    char* argv[] = {const_cast<char*>("Xvfb"),
                    const_cast<char*>(name.c_str()),
                    const_cast<char*>("-screen"),
                    const_cast<char*>("0"),
                    screen.data(),
                    const_cast<char*>("-br"),
                    const_cast<char*>("-nolisten"),
                    const_cast<char*>("tcp"),
                    nullptr};
    pid_t pid = 0;
    ASSERT_EQ(0, posix_spawnp(&pid, "Xvfb", nullptr, nullptr, argv, environ));
    setenv("DISPLAY", name.c_str(), 1);
    {
        CKivScreenshot shot;
        EXPECT_TRUE(shot.Ok()) << "no connection to " << name << " within the deadline";
        if (shot.Ok()) {
            EXPECT_EQ(0xFF000000u, shot.Pixel(10, 10)) << "the new server's black root";
        }
    }
    setenv("DISPLAY", shared.c_str(), 1);
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(pid, waitpid(pid, &status, 0));
}
