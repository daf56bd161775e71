// Invalidation without a start-up, and a start-up whose SDL part fails.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kiv.h"
#include "kivtest.h"

TEST(Invalidate, WithoutStartupIsHarmless) {
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
    EXPECT_EQ(ZAN_ERR_STATE, KivSetFont("DejaVuSans.ttf"));
}

// SDL that cannot start leaves the library initialised without screens.
TEST(Invalidate, FailedSdlStartStillInitialises) {
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", ":4321", 1);  // no such display
    ASSERT_EQ(0, KivTestInitialize());
    EXPECT_EQ(ZAN_ERR_STATE, KivSetFont("DejaVuSans.ttf"));  // no font cache
    EXPECT_STREQ("January", IKivLanguage::KivGetParseString("&S0001_January"));
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
}
