// Start-up, event loop and shutdown of the library on a real display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <csignal>
#include <cstdlib>

#include "kiv.h"
#include "kivtest.h"
#include "kivparam.h"

namespace {

class EntryTest : public ::testing::Test {
protected:
    void SetUp() override { ZAN_REQUIRE_DISPLAY(); }
    void TearDown() override { KivTestShutdown(); }
    static int Init() { return KivTestInitialize(); }
    static void PushKeyUp(SDL_Keycode sym, Uint32 windowId = 0) {
        SDL_Event e{};
        e.type = SDL_KEYUP;
        e.key.windowID = windowId;
        e.key.state = SDL_RELEASED;
        e.key.keysym.sym = sym;
        ASSERT_EQ(1, SDL_PushEvent(&e));
    }
};

}  // namespace

TEST_F(EntryTest, RunBeforeInitializeIsRefused) {
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
}

// The image step needs its record; a refused one leaves nothing started, so
// a corrected start-up follows.
TEST_F(EntryTest, MissingImageRecordIsRefusedAndUndone) {
    tag_KivLANGUAGE_INITPARAM lang{0, KIV_TEST_STRINGS_DIR};
    EXPECT_EQ(ZAN_ERR_ARG, KivInitialize(0, nullptr, &lang));
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
    ASSERT_EQ(0, Init());
    EXPECT_EQ(0, KivInvalidate());
}

TEST_F(EntryTest, InitializeRunInvalidate) {
    ASSERT_EQ(0, Init());
    EXPECT_GE(SDL_GetNumVideoDisplays(), 1);
    EXPECT_STREQ("January", IKivLanguage::KivGetParseString("&S0001_January"));

    // A second start-up stops at the layout parameters and counts nothing.
    EXPECT_EQ(ZAN_ERR_STATE, Init());

    // Other keys, key-downs and unclaimed user events do not end the loop;
    // the release of Escape does, whatever window it names.
    PushKeyUp(SDLK_a);
    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(1, SDL_PushEvent(&down));
    SDL_Event user{};
    user.type = SDL_RegisterEvents(1);
    ASSERT_EQ(1, SDL_PushEvent(&user));
    PushKeyUp(SDLK_ESCAPE, 4242);
    EXPECT_EQ(0, KivRun(nullptr));
    EXPECT_EQ(0, SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP));

    EXPECT_EQ(0, KivInvalidate());  // one release shut everything down
    EXPECT_EQ(0, SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(ZAN_ERR_STATE, KivRun(nullptr));
    EXPECT_STREQ("S0001_January", IKivLanguage::KivGetParseString("&S0001_January"));
}

// The host keeps its own Ctrl-C and SIGTERM behaviour.
TEST_F(EntryTest, LeavesSignalHandlersAlone) {
    struct sigaction before[2], after[2];
    const int sigs[2] = {SIGINT, SIGTERM};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(0, sigaction(sigs[i], nullptr, &before[i]));
    ASSERT_EQ(0, Init());
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, sigaction(sigs[i], nullptr, &after[i]));
        EXPECT_EQ(before[i].sa_handler, after[i].sa_handler) << sigs[i];
    }
}

TEST_F(EntryTest, RestartsAfterFullShutdown) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(0, Init());
        PushKeyUp(SDLK_ESCAPE);
        EXPECT_EQ(0, KivRun(nullptr));
        EXPECT_EQ(0, KivInvalidate());
    }
}

TEST_F(EntryTest, EscapeFromAnotherThreadEndsTheLoop) {
    ASSERT_EQ(0, Init());
    // SDL_PushEvent is thread safe; the loop must see the key from its wait.
    SDL_Thread* t = SDL_CreateThread(
        [](void*) -> int {
            SDL_Delay(50);
            SDL_Event e{};
            e.type = SDL_KEYUP;
            e.key.keysym.sym = SDLK_ESCAPE;
            return SDL_PushEvent(&e);
        },
        "escape", nullptr);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, KivRun(nullptr));
    int pushed = 0;
    SDL_WaitThread(t, &pushed);
    EXPECT_EQ(1, pushed);
}

TEST_F(EntryTest, InvalidateCountsOutstandingStartups) {
    ASSERT_EQ(0, Init());
    // With the layout and image registries gone, a second start-up gets through and
    // counts; the SDL layer stays up until the last release.
    ASSERT_EQ(0, IKivParam::KivParamInvalidate());
    ASSERT_EQ(0, IKivImage::KivImageInvalidate());
    ASSERT_EQ(0, Init());
    EXPECT_EQ(1, KivInvalidate());
    EXPECT_NE(0u, SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(0, KivInvalidate());
    EXPECT_EQ(0u, SDL_WasInit(SDL_INIT_VIDEO));
    EXPECT_EQ(0, KivInvalidate());  // nothing outstanding: still 0
}
