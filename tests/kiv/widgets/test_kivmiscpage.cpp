// The gallery's page of labels, bars, toggles, tabs and the toolbar, run as
// its own process on the displays of tiers 1 and 0: it comes up with its
// active toolbar entry and first tab page, and is saved for a person to look
// at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivtest.h"

namespace {

constexpr unsigned ACTIVE = 0xFF2080E0, FIRST_TAB_PAGE = 0xFF503020;
// The gallery's page and a margin around it.
constexpr int SHOT_W = 1040, SHOT_H = 660;

}  // namespace

TEST(KivMiscGalleryPage, ComesUpOnBothTiers) {
    KivForBothTiers([](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
        CKivGalleryProcess gallery("misc", display);
        ASSERT_TRUE(gallery.Started());
        std::string printed;
        EXPECT_TRUE(gallery.ReadLayout([&](const std::string& l) { printed += l + "\n"; }))
            << printed;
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
        EXPECT_TRUE(shot.Save("gallery-misc-" + tier, 0, 0, SHOT_W, SHOT_H));
        EXPECT_EQ(0, gallery.Focus());
        KivXdotool("key Escape");
        gallery.Rest();
        EXPECT_EQ(0, gallery.Wait());
    });
}
