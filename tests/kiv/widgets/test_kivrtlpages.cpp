// Gallery pages in the languages that read right to left, as their own
// processes on the displays of tiers 1 and 0, saved for a person to look at:
// the date page in Persian (its calendar's month and weekday names shaped)
// and the misc page in Arabic, whose texts without an alignment of their
// own start at the right.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivlanguage.h"
#include "kivtest.h"

namespace {

constexpr unsigned KIV_LANGUAGE_ARABIC = 20;
constexpr unsigned PICKED_DAY = 0xFFEAD999, ACTIVE = 0xFF2080E0;
// The gallery's page and a margin around it.
constexpr int SHOT_W = 1040, SHOT_H = 660;

}  // namespace

TEST(KivRtlGallery, DatePageInPersianAndMiscPageInArabicAtBothTiers) {
    struct tag_Case {
        const char* page;
        unsigned language;
        unsigned shown;  // a colour the page shows once it is drawn
        const char* shot;
    } cases[] = {
        {"date", KIV_LANGUAGE_PERSIAN, PICKED_DAY, "gallery-date-persian-"},
        {"misc", KIV_LANGUAGE_ARABIC, ACTIVE, "gallery-misc-arabic-"},
    };
    for (const tag_Case& c : cases) {
        SCOPED_TRACE(c.page);
        KivForBothTiers(
            [&](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
                CKivGalleryProcess gallery(c.page, display, c.language);
                ASSERT_TRUE(gallery.Started());
                EXPECT_TRUE(gallery.ReadLayout());
                EXPECT_TRUE(CKivScreenshot::WaitFor(
                    [&] {
                        std::vector<unsigned> px = shot.Area(0, 0, SHOT_W, SHOT_H);
                        return std::find(px.begin(), px.end(), c.shown) != px.end();
                    },
                    20000));
                EXPECT_TRUE(shot.Save(c.shot + tier, 0, 0, SHOT_W, SHOT_H));
                EXPECT_EQ(0, gallery.Focus());
                KivXdotool("key Escape");
                gallery.Rest();
                EXPECT_EQ(0, gallery.Wait());
            });
    }
}
