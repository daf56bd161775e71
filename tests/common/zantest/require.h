// Tests that need a peer (a server, the simulator) or a display say so with
// ZAN_REQUIRE. On a developer's machine a missing peer skips the test; under
// CI (CI=true) it fails it, so a broken service script can never turn the
// suite green by skipping.
#pragma once

#include <gtest/gtest.h>

namespace zantest {

// True when the CI environment variable is set to true (or 1, yes).
bool InCi();

// True when DISPLAY names a display (the variable is set and not empty).
bool HaveDisplay();

}  // namespace zantest

// Usable wherever GTEST_SKIP is: in a test body or in SetUp (a fatal
// failure in SetUp keeps the body from running). what is streamed, so it
// may hold several pieces: ZAN_REQUIRE(ok, "server " << n << " settings").
#define ZAN_REQUIRE(condition, what)                                            \
    switch (0)                                                                  \
    case 0:                                                                     \
    default:                                                                    \
        if (condition) {                                                        \
        } else if (::zantest::InCi())                                           \
            GTEST_FAIL() << "missing under CI=true: " << what                   \
                         << " (the test scripts start every peer and display)"; \
        else                                                                    \
            GTEST_SKIP() << "needs " << what

#define ZAN_REQUIRE_DISPLAY() \
    ZAN_REQUIRE(::zantest::HaveDisplay(), "a display (DISPLAY unset; scripts/test.sh starts one)")
