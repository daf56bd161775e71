// Gallery pages in the languages that read right to left, as their own
// processes on the displays of tiers 1 and 0, saved for a person to look at:
// the date page in Persian (its calendar's month and weekday names shaped)
// and the misc page in Arabic, whose texts without an alignment of their
// own start at the right.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivlanguage.h"
#include "kivtest.h"

namespace {

constexpr unsigned KIV_LANGUAGE_ARABIC = 20;
constexpr unsigned PICKED_DAY = 0xFFEAD999, ACTIVE = 0xFF2080E0, FIELD = 0xFF422929;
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

// The edit page in Arabic: the plain and password fields (default
// alignment) start their text at the right, the number field keeps its
// digits at the left.
TEST(KivRtlGallery, EditFieldsInArabicStartTheirTextAtTheRight) {
    KivForBothTiers([&](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
        CKivGalleryProcess gallery("edit", display, KIV_LANGUAGE_ARABIC);
        ASSERT_TRUE(gallery.Started());
        std::map<std::string, tag_KivRect> fields;
        EXPECT_TRUE(gallery.ReadLayout([&](const std::string& line) {
            std::istringstream in(line);
            std::string word, name;
            tag_KivRect r{};
            if (in >> word >> name >> r.x >> r.y >> r.w >> r.h && word == "field") fields[name] = r;
        }));
        for (const char* name : {"plain", "password", "number"}) {
            SCOPED_TRACE(name);
            ASSERT_EQ(1u, fields.count(name));
            const tag_KivRect& f = fields[name];
            // The ink inside the border: its leftmost and rightmost column.
            int left = f.w, right = -1;
            EXPECT_TRUE(CKivScreenshot::WaitFor(
                [&] {
                    std::vector<unsigned> px = shot.Area(f.x + 4, f.y + 4, f.w - 8, f.h - 8);
                    left = f.w;
                    right = -1;
                    for (size_t i = 0; i < px.size(); ++i) {
                        if (px[i] == FIELD) continue;
                        int x = static_cast<int>(i % static_cast<size_t>(f.w - 8)) + 4;
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                    return right >= 0 && px[0] == FIELD;
                },
                20000));
            if (std::string(name) == "number")
                EXPECT_LT(right, f.w / 4) << left;
            else
                EXPECT_GT(left, f.w / 2) << right;
        }
        const tag_KivRect& last = fields["number"];
        EXPECT_TRUE(shot.Save("gallery-edit-arabic-" + tier, 0, 0, last.x + last.w + 40,
                              last.y + 3 * last.h));
        EXPECT_EQ(0, gallery.Focus());
        KivXdotool("key Escape");
        gallery.Rest();
        EXPECT_EQ(0, gallery.Wait());
    });
}
