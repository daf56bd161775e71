// The gallery's schedule page at both layout tiers: the program on the
// shared display (tier 1) and on the tier-0 display, each screen saved as
// an artifact once the preset slices show. Ended with SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "kivgallery_process.h"
#include "kivtest.h"

namespace {

constexpr unsigned GREEN = 0xFF00FF00, BLUE = 0xFFFF0000, GRID_BACK = 0xFF34FFFF;
constexpr unsigned SLOT_BACK = 0xFFCEC6C6, SLOT_BAR = 0xFFFF8418;

// Where the schedule page's editor and fields lie, from the gallery's
// start-up lines.
struct ScheduleLayout {
    tag_KivRect period{}, grid{}, slots[2]{}, large{};

    void Read(const std::string& line) {
        const auto [word, v] = KivGalleryLine(line);
        if (word == "timeslot" && v.size() >= 5 && v[0] >= 0 && v[0] < 2)
            slots[v[0]] = {v[1], v[2], v[3], v[4]};
        if (word == "period-large" && v.size() >= 4) large = {v[0], v[1], v[2], v[3]};
        if (word == "period" && v.size() >= 8) {
            period = {v[0], v[1], v[2], v[3]};
            grid = {v[4], v[5], v[6], v[7]};
        }
    }
};

}  // namespace

// Each tier shows Monday's office hours in green at 10:00 and the whole
// Saturday in blue at 03:00, on the grid's background at 03:00 on Monday,
// and the time-slot fields, the second one's bar opened below it.
TEST(KivScheduleGallery, SchedulePageAtBothTiers) {
    KivForBothTiers([](const std::string& tier, const std::string& display, CKivScreenshot& shot) {
        CKivGalleryProcess gallery("schedule", display);
        ScheduleLayout layout;
        ASSERT_TRUE(gallery.ReadLayout([&](const std::string& l) { layout.Read(l); }));
        const tag_KivRect& p = layout.period;
        ASSERT_GT(p.w, 0);
        // Rows of the three-type grid: 27 units, the first (h mod 27) a pixel higher.
        const tag_KivRect& g = layout.grid;
        const int unit = g.h / 27, extra = g.h % 27;
        auto at = [&](int row, double hour) {
            return std::pair{g.x + static_cast<int>(hour * g.w / 24),
                             g.y + row * unit + std::min(row, extra) + unit / 2};
        };
        const auto [mx, my] = at(0, 10.5);
        const auto [sx, sy] = at(22, 3.5);
        const auto [ex, ey] = at(0, 3.5);
        EXPECT_TRUE(shot.WaitPixel(mx, my, GREEN, 20000)) << std::hex << shot.Pixel(mx, my);
        EXPECT_TRUE(shot.WaitPixel(sx, sy, BLUE)) << std::hex << shot.Pixel(sx, sy);
        EXPECT_EQ(GRID_BACK, shot.Pixel(ex, ey));
        const tag_KivRect& slot = layout.slots[1];
        ASSERT_GT(slot.w, 0);
        EXPECT_TRUE(shot.WaitPixel(slot.x + slot.w - 4, slot.y + slot.h / 2, SLOT_BACK));
        // The whole page: the editor at the larger size stands beside.
        ASSERT_GT(layout.large.w, 0);
        const int shotW = std::max(p.x + p.w, layout.large.x + layout.large.w) + 20;
        const int shotH = std::max(p.y + p.h, layout.large.y + layout.large.h) + 20;
        EXPECT_TRUE(shot.Save("gallery-schedule-" + tier, 0, 0, shotW, shotH));
        // The second field's bar, opened by the real pointer, below it.
        KivXdotool("mousemove " + std::to_string(slot.x + slot.w / 2) + " " +
                   std::to_string(slot.y + slot.h / 2) + " click 1");
        EXPECT_TRUE(shot.WaitPixel(slot.x, slot.y + slot.h, SLOT_BAR))
            << std::hex << shot.Pixel(slot.x, slot.y + slot.h);
        EXPECT_TRUE(shot.Save("gallery-schedule-open-" + tier, 0, 0, shotW, shotH));
        KivXdotool("mousemove 5 5");
    });
}
