// The gallery's check page at both layout tiers: the program on the shared
// display (1920 x 1080, tier 1) and on the tier-0 display (1280 x 720),
// each screen saved as an artifact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kivgallery_process.h"
#include "kivtest.h"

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
    CKivGalleryProcess gallery("check");
    ASSERT_TRUE(gallery.Started());
    std::string printed;
    gallery.ReadLayout([&](const std::string& l) { printed += l + "\n"; });
    auto has = [&](unsigned colour) {
        for (unsigned p : shot.Area(PAGE_X, PAGE_Y, PAGE_W, PAGE_H))
            if (p == colour) return true;
        return false;
    };
    bool shown = CKivScreenshot::WaitFor([&] { return has(CHECKED) && has(UNCHECKED); }, 20000);
    EXPECT_TRUE(shown) << printed;
    if (shown) {
        EXPECT_TRUE(shot.Save(artifact, 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        EXPECT_EQ(0, gallery.Focus());
        KivXdotool("key Escape");
    } else {
        gallery.End();
    }
    gallery.Rest();
    const int code = gallery.Wait();
    EXPECT_TRUE(shown && code == 0) << code;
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
