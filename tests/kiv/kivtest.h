// Shared by the Kiv tests: the display requirement of the window tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// A window test without a display skips on a developer machine and fails
// under CI, where the virtual display is part of the run.
#define KIV_REQUIRE_DISPLAY()                                               \
    do {                                                                    \
        if (!std::getenv("DISPLAY")) {                                      \
            const char* ci = std::getenv("CI");                             \
            if (ci && std::strcmp(ci, "true") == 0)                         \
                FAIL() << "needs a display (DISPLAY unset) and CI is true"; \
            GTEST_SKIP() << "needs a display (DISPLAY unset)";              \
        }                                                                   \
    } while (0)
