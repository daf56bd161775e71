// The gallery's keyboard page end to end, at tiers 1 and 0: the program on
// the real display, typed on and drawn on with xdotool, followed through its
// output and screenshots.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kivgallery_process.h"
#include "kivkeyboard.h"
#include "kivtest.h"
#include "widgets/keyboard/kivkeyboardpage.h"

namespace {

constexpr unsigned KEY_COLOUR = 0xFFCEC6C6, LOCK_COLOUR = 0xFF422929, RED = 0xFF0000FF;

// What follows the word on the gallery's next line that starts with it;
// empty at the end of its output.
std::string Next(CKivGalleryProcess& gallery, const std::string& word) {
    for (std::string s = gallery.Line(); !s.empty(); s = gallery.Line())
        if (s.compare(0, word.size() + 1, word + " ") == 0) return s.substr(word.size() + 1);
    return "";
}

std::vector<int> Numbers(const std::string& s) {
    std::istringstream in(s);
    std::vector<int> v;
    for (int n; in >> n;) v.push_back(n);
    return v;
}

std::string At(int x, int y) {
    return std::to_string(x) + " " + std::to_string(y);
}

// The keyboard page on the display in DISPLAY (tier 1, or tier 0 swapped in).
void TypeAndDraw(const char* tier) {
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CKivGalleryProcess gallery("keyboard");
    ASSERT_TRUE(gallery.Started());
    std::vector<int> kb = Numbers(Next(gallery, "keyboard"));
    std::vector<int> lock = Numbers(Next(gallery, "lock"));
    std::vector<int> reset = Numbers(Next(gallery, "reset"));
    ASSERT_EQ(4u, kb.size());
    ASSERT_EQ(5u, lock.size());
    ASSERT_EQ(2u, reset.size());

    // Keys where the grid puts them on the first letter page (gap 1 below
    // tier 2).
    std::map<std::pair<int, int>, tag_KivRect> keys;
    for (const tag_KivKEYSLOT& k : KivKeyboardLayout(2, kb[2], kb[3], 1, 1))
        keys[{k.nKind, k.nIndex}] = {kb[0] + k.rect.x, kb[1] + k.rect.y, k.rect.w, k.rect.h};
    auto centre = [&](int kind, int index) {
        const tag_KivRect& r = keys.at({kind, index});
        return At(r.x + r.w / 2, r.y + r.h / 2);
    };
    const tag_KivRect& q = keys.at({KIVKEY_LETTER, 0});
    ASSERT_TRUE(shot.WaitPixel(q.x + 2, q.y + 2, KEY_COLOUR, 20000))
        << std::hex << shot.Pixel(q.x + 2, q.y + 2);

    KivXdotool("mousemove " + centre(KIVKEY_LETTER, 0) + " click 1");
    EXPECT_EQ("q", Next(gallery, "typed"));
    KivXdotool("mousemove " + centre(KIVKEY_SPACE, KIVKEYBOARD_KEY_SPACE) + " click 1");
    EXPECT_EQ(" ", Next(gallery, "typed"));
    KivXdotool("mousemove " + centre(KIVKEY_LETTER, 1) + " click 1");
    EXPECT_EQ("w", Next(gallery, "typed"));
    // Off the keys: the last one drops its hover look before the screenshot.
    KivXdotool("mousemove " + At(kb[0] - 5 > 0 ? kb[0] - 5 : 1, kb[1] + kb[3] + 5));
    const tag_KivRect& w = keys.at({KIVKEY_LETTER, 1});
    EXPECT_TRUE(shot.WaitPixel(w.x + 2, w.y + 2, KEY_COLOUR))
        << std::hex << shot.Pixel(w.x + 2, w.y + 2);
    EXPECT_TRUE(shot.Save(std::string("gallery-keyboard-") + tier, 0, 0, kb[0] + 1000,
                          kb[1] + kb[3] + 120));

    // Node centres of the 3 x 3 lock: a radius in from the border, the rest
    // shared out with the remainder to the first gaps (border width 1).
    auto node = [&](int n) {
        int r = lock[4], inner = lock[2] - 2 - 2 * r, step = inner / 2, rem = inner % 2;
        auto pos = [&](int i) { return 1 + r + i * step + (i > 0 && rem > 0 ? 1 : 0); };
        return std::pair<int, int>{lock[0] + pos(n % 3), lock[1] + pos(n / 3)};
    };
    // A press joins nothing by itself: a move inside the first node does.
    auto draw = [&](std::vector<int> nodes) {
        auto [x0, y0] = node(nodes[0]);
        KivXdotool("mousemove " + At(x0, y0) + " mousedown 1 mousemove " + At(x0 + 1, y0 + 1));
        for (int n : nodes) KivXdotool("mousemove " + At(node(n).first, node(n).second));
        KivXdotool("mouseup 1");
    };
    draw({0, 3, 6, 7, 8});
    EXPECT_EQ("right", Next(gallery, "pattern"));
    draw({0, 1, 2});
    EXPECT_EQ("wrong", Next(gallery, "pattern"));
    int midX = (node(0).first + node(1).first) / 2, midY = node(0).second;
    EXPECT_TRUE(shot.WaitPixel(midX, midY, RED)) << std::hex << shot.Pixel(midX, midY);
    EXPECT_TRUE(shot.Save(std::string("gallery-pattern-wrong-") + tier, lock[0], lock[1], lock[2],
                          lock[3]));
    KivXdotool("mousemove " + At(reset[0], reset[1]) + " click 1");
    EXPECT_EQ("reset", Next(gallery, "pattern"));
    EXPECT_TRUE(shot.WaitPixel(midX, midY, LOCK_COLOUR)) << std::hex << shot.Pixel(midX, midY);
}

class KivKeyboardGalleryTier0 : public KivTier0DisplayTest {
protected:
    // The gallery starts Kiv itself: only the display is borrowed.
    void SetUp() override {
        KivTier0DisplayTest::SetUp();
        if (Started()) KivTestShutdown();
    }
};

}  // namespace

TEST(KivKeyboardGallery, TypesAndDrawsAtTier1) {
    ZAN_REQUIRE_DISPLAY();
    TypeAndDraw("tier1");
}

TEST_F(KivKeyboardGalleryTier0, TypesAndDrawsAtTier0) {
    TypeAndDraw("tier0");
}
