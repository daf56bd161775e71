// Invalidation without a start-up, and a start-up whose SDL part fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kiv.h"
#include "kivlanguage.h"
#include "kivteardown.h"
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

namespace {
std::vector<std::string> s_seen;
std::string s_languageAtPeriod;
void Seen(const char* pName, bool) {
    s_seen.push_back(pName);
    if (std::string(pName) == "KivPeriodInvalidate")
        s_languageAtPeriod = IKivLanguage::KivGetParseString("&S0001_January");
}
}  // namespace

// The last invalidation releases the class-wide data, each slot once, in
// its order: the widgets' first, the period's after the language table's
// (which is gone by then).
TEST(Invalidate, TeardownSlotsRunOnceInOrderOnTheLastInvalidate) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    s_seen.clear();
    KivTeardownObserve(&Seen);
    ASSERT_EQ(0, KivTestInitialize());
    EXPECT_TRUE(s_seen.empty());
    EXPECT_EQ(0, KivInvalidate());
    KivTeardownObserve(nullptr);
    const std::vector<std::string> order = {"KivListCtrlInvalidate", "KivCheckBoxInvalidate",
                                            "KivEditInvalidate",     "KivImageInvalidate",
                                            "KivParamInvalidate",    "KivLanguageInvalidate",
                                            "KivPeriodInvalidate"};
    EXPECT_EQ(order, s_seen);
    EXPECT_NE("January", s_languageAtPeriod);
}
