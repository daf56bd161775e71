// The gallery's edit page at tiers 1 and 0: the program on the real
// display, clicked and typed into with xdotool, its screens saved.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivtest.h"

namespace {

constexpr unsigned FIELD_COLOUR = 0xFF422929, KEY_COLOUR = 0xFFCEC6C6;

// The "field <name> <x> <y> <w> <h>" lines of the gallery's start-up.
std::map<std::string, tag_KivRect> Fields(CKivGalleryProcess& gallery) {
    std::map<std::string, tag_KivRect> fields;
    gallery.ReadLayout([&](const std::string& line) {
        std::istringstream in(line);
        std::string word, name;
        in >> word;
        tag_KivRect r{};
        if (word == "field" && in >> name >> r.x >> r.y >> r.w >> r.h) fields[name] = r;
    });
    return fields;
}

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

bool HasColour(CKivScreenshot& shot, const tag_KivRect& r, unsigned colour) {
    for (unsigned p : shot.Area(r.x, r.y, r.w, r.h))
        if (p == colour) return true;
    return false;
}

// The rows of a field's inside (two pixels in from its edges) that hold
// ink: the first and the last, {-1, -1} for none.
std::pair<int, int> InkRows(CKivScreenshot& shot, const tag_KivRect& f) {
    const int w = f.w - 4, h = f.h - 4;
    std::vector<unsigned> px = shot.Area(f.x + 2, f.y + 2, w, h);
    int first = -1, last = -1;
    for (int y = 0; y < h && !px.empty(); ++y)
        for (int x = 0; x < w; ++x)
            if (px[static_cast<size_t>(y * w + x)] != FIELD_COLOUR) {
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

// The page as it opens, then the plain field being edited (keyboard below,
// pop-up above) after typing, then the field given a larger font size after
// its text, edited at its end.
void ShootEditPage(const std::string& tier) {
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CKivGalleryProcess gallery("edit");
    ASSERT_TRUE(gallery.Started());
    auto fields = Fields(gallery);
    ASSERT_EQ(5u, fields.size());
    const tag_KivRect &plain = fields["plain"], &larger = fields["larger"];
    ASSERT_TRUE(shot.WaitPixel(plain.x + 3, plain.y + 3, FIELD_COLOUR, 20000))
        << std::hex << shot.Pixel(plain.x + 3, plain.y + 3);
    int right = plain.x + plain.w + 40, bottom = larger.y + larger.h + 20;
    EXPECT_TRUE(shot.Save("gallery-edit-" + tier, 0, 0, right, bottom));
    // The larger field's row has the height its size needs: its text, at
    // 1.5 times the plain field's size, is inked 1.5 times as tall
    // (ascenders to the descenders of "g" and ","), where a row of the
    // tier's height cut the descenders off.
    std::pair<int, int> small, large;
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        small = InkRows(shot, plain);
        large = InkRows(shot, larger);
        return small.first >= 0 && large.first >= 0 &&
               (large.second - large.first + 1) * 10 >= (small.second - small.first + 1) * 15;
    })) << "ink rows of the plain field "
        << small.first << ".." << small.second << ", of the larger " << large.first << ".."
        << large.second << " (field height " << larger.h << ")";

    // The pointer over the password field shows its show and clear buttons,
    // each with its picture.
    const tag_KivRect& pw = fields["password"];
    KivXdotool("mousemove " + At(pw.x + 20, pw.y + pw.h / 2));
    const tag_KivRect buttons{pw.x + pw.w - 2 * pw.h, pw.y + 4, 2 * pw.h - 4, pw.h - 8};
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        unsigned ink = 0;
        for (unsigned p : shot.Area(buttons.x, buttons.y, buttons.w, buttons.h))
            ink += p != FIELD_COLOUR;
        return ink >= 40;
    }));
    EXPECT_TRUE(shot.Save("gallery-edit-buttons-" + tier, 0, 0, right, bottom));

    // Typed keys go to the gallery's window.
    ASSERT_EQ(0, gallery.Focus());
    KivXdotool("mousemove " + At(plain.x + plain.w - 60, plain.y + plain.h / 2) + " click 1");
    tag_KivRect below{plain.x, plain.y + plain.h, 60, 30};
    ASSERT_TRUE(CKivScreenshot::WaitFor([&] { return HasColour(shot, below, KEY_COLOUR); }));
    // The typed text shows as more ink in the field.
    tag_KivRect end{plain.x + 2, plain.y + 2, plain.w * 3 / 4, plain.h - 4};
    unsigned before = 0;
    for (unsigned p : shot.Area(end.x, end.y, end.w, end.h)) before += p != FIELD_COLOUR;
    KivXdotool("type ' again'");
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        unsigned ink = 0;
        for (unsigned p : shot.Area(end.x, end.y, end.w, end.h)) ink += p != FIELD_COLOUR;
        return ink > before + 20;
    }));
    EXPECT_TRUE(
        shot.Save("gallery-edit-typing-" + tier, 0, 0, right + 200, plain.y + plain.h + 300));

    // The larger field: its end shown and typed at, where the caret and the
    // new letters stand right after the last glyph.
    KivXdotool("key Return");  // ends editing the plain field
    KivXdotool("mousemove " + At(larger.x + 20, larger.y + larger.h / 2) + " click 1");
    tag_KivRect text{larger.x + 2, larger.y + 2, larger.w - larger.h - 4, larger.h - 4};
    std::vector<unsigned> start = shot.Area(text.x, text.y, text.w, text.h);
    KivXdotool("key End");
    // The text's end at the field's right edge: a field that kept the
    // widths of the tier's size scrolled as if its text were shorter and
    // left a gap after it.
    auto lastInk = [&] {
        std::vector<unsigned> px = shot.Area(text.x, text.y, text.w, text.h);
        int last = -1;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != FIELD_COLOUR) last = std::max(last, static_cast<int>(i) % text.w);
        return last;
    };
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] {
        return shot.Area(text.x, text.y, text.w, text.h) != start && lastInk() >= text.w - 24;
    })) << "the end scrolled to the right edge; last ink at "
        << lastInk() << " of " << text.w;
    EXPECT_TRUE(shot.Save("gallery-edit-larger-end-" + tier, 0, 0, right + 200, bottom + 300));
    std::vector<unsigned> atEnd = shot.Area(text.x, text.y, text.w, text.h);
    KivXdotool("type 'X'");
    EXPECT_TRUE(CKivScreenshot::WaitFor(
        [&] { return shot.Area(text.x, text.y, text.w, text.h) != atEnd; }));
    EXPECT_TRUE(shot.Save("gallery-edit-larger-typed-" + tier, 0, 0, right + 200, bottom + 300));
}

class KivEditGalleryTier0 : public KivTier0DisplayTest {
protected:
    // The gallery starts Kiv itself: only the display is borrowed.
    void SetUp() override {
        KivTier0DisplayTest::SetUp();
        if (Started()) KivTestShutdown();
    }
};

}  // namespace

TEST(KivEditGallery, EditsAtTier1) {
    ZAN_REQUIRE_DISPLAY();
    ShootEditPage("tier1");
}

TEST_F(KivEditGalleryTier0, EditsAtTier0) {
    ShootEditPage("tier0");
}
