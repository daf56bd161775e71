// The gallery's page of labels, bars, toggles, tabs and the toolbar, run as
// its own process on the displays of tiers 1 and 0: it comes up with its
// active toolbar entry and first tab page, and is saved for a person to look
// at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/wait.h>

#include "kivtest.h"

namespace {

constexpr unsigned ACTIVE = 0xFF2080E0, FIRST_TAB_PAGE = 0xFF503020;
// The gallery's page and a margin around it.
constexpr int SHOT_W = 1040, SHOT_H = 660;

}  // namespace

TEST(KivMiscGalleryPage, ComesUpOnBothTiers) {
    ZAN_REQUIRE_DISPLAY();
    const char* tier0 = std::getenv("ZAN_DISPLAY_TIER0");
    ZAN_REQUIRE(tier0 && *tier0, "the tier-0 display (ZAN_DISPLAY_TIER0)");
    const std::string shared = std::getenv("DISPLAY");
    const struct {
        const char* shot;
        std::string display;
    } tiers[] = {{"gallery-misc-tier1", shared}, {"gallery-misc-tier0", tier0}};
    for (const auto& t : tiers) {
        SCOPED_TRACE(t.shot);
        setenv("DISPLAY", t.display.c_str(), 1);
        CKivScreenshot shot;
        ASSERT_TRUE(shot.Ok());
        KivXdotool("mousemove 1 1");
        FILE* gallery = popen("exec '" KIV_GALLERY_PATH "' --page misc", "r");
        ASSERT_NE(nullptr, gallery);
        std::string printed;
        char line[256];
        while (printed.find("page misc") == std::string::npos &&
               std::fgets(line, sizeof line, gallery))
            printed += line;
        EXPECT_NE(std::string::npos, printed.find("page misc")) << printed;
        auto has = [&](unsigned colour) {
            return CKivScreenshot::WaitFor(
                [&] {
                    std::vector<unsigned> px = shot.Area(0, 0, SHOT_W, SHOT_H);
                    return std::find(px.begin(), px.end(), colour) != px.end();
                },
                20000);
        };
        EXPECT_TRUE(has(ACTIVE)) << "the active toolbar entry and toggle buttons";
        EXPECT_TRUE(has(FIRST_TAB_PAGE)) << "the tab view's first page";
        EXPECT_TRUE(shot.Save(t.shot, 0, 0, SHOT_W, SHOT_H));
        KivXdotool("key Escape");
        while (std::fgets(line, sizeof line, gallery)) {
        }
        int status = pclose(gallery);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    setenv("DISPLAY", shared.c_str(), 1);
}
