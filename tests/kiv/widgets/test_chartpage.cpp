// The gallery's chart page, run as its own process on the displays of tiers
// 1 and 0: the fed chart and the ticking waveform come up in their series'
// colours and are saved for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivtest.h"

namespace {

constexpr unsigned CYAN = 0xFFFFFF00, GREEN = 0xFF00FF00, ORANGE = 0xFF40A0FF;
// The gallery's page and a margin around it.
constexpr int SHOT_W = 1040, SHOT_H = 660;

// The page in a language on both tiers: the series and the legend in their
// colours, saved as <shot><tier>.
void ComesUp(unsigned language, const std::string& shot) {
    KivForBothTiers(
        [&](const std::string& tier, const std::string& display, CKivScreenshot& screen) {
            CKivGalleryProcess gallery("chart", display, language);
            EXPECT_TRUE(gallery.ReadLayout());
            auto has = [&](std::initializer_list<unsigned> colours) {
                return CKivScreenshot::WaitFor(
                    [&] {
                        std::vector<unsigned> px = screen.Area(0, 0, SHOT_W, SHOT_H);
                        return std::all_of(colours.begin(), colours.end(), [&](unsigned c) {
                            return std::find(px.begin(), px.end(), c) != px.end();
                        });
                    },
                    20000);
            };
            EXPECT_TRUE(has({CYAN, GREEN, ORANGE})) << "the series and the legend";
            // The fourth wave's legend square is at most 28 x 28: beyond that
            // its line has run across part of the plot.
            EXPECT_TRUE(CKivScreenshot::WaitFor(
                [&] {
                    std::vector<unsigned> px = screen.Area(0, 0, SHOT_W, SHOT_H);
                    return std::count(px.begin(), px.end(), ORANGE) > 28 * 28 + 100;
                },
                20000));
            EXPECT_TRUE(screen.Save(shot + tier, 0, 0, SHOT_W, SHOT_H));
        });
}

}  // namespace

TEST(KivChartGalleryPage, ComesUpOnBothTiers) {
    ComesUp(0, "gallery-chart-");
}

// The larger waveform's long caption and names in Arabic and Hebrew, for a
// person to look at beside the English ones.
TEST(KivChartGalleryPage, ComesUpInArabicAndHebrew) {
    const struct {
        unsigned language;
        const char* shot;
    } cases[] = {{20, "gallery-chart-arabic-"}, {21, "gallery-chart-hebrew-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        ComesUp(c.language, c.shot);
    }
}
