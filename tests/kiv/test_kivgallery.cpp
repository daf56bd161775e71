// The gallery program end to end: started as its own process on the real
// display, driven with xdotool, checked through screenshots and its output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kivgallery_process.h"
#include "kivtest.h"

namespace {

// The gallery's button colours by state, and its switcher's colour of the
// page on top.
constexpr unsigned NORMAL = 0xFF806020, SELECTED = 0xFFC09040, PRESSED = 0xFF2080E0;
constexpr unsigned TAB_CURRENT = 0xFF808000;
// Where the gallery's pages lie on the screen.
constexpr int PAGE_X = 20, PAGE_Y = 20, PAGE_W = 1000, PAGE_H = 620;

// The families that have a page (the build lists them), and a map's keys.
std::set<std::string> Families() {
    std::set<std::string> families;
    std::istringstream in(KIV_GALLERY_FAMILIES);
    for (std::string f; std::getline(in, f, ',');) families.insert(f);
    return families;
}
template <class Map>
std::set<std::string> Keys(const Map& map) {
    std::set<std::string> keys;
    for (const auto& kv : map) keys.insert(kv.first);
    return keys;
}

// The "tab <family> <x> <y>" lines of the start, then the first "page".
std::map<std::string, std::pair<int, int>> Tabs(CKivGalleryProcess& gallery,
                                                std::string& firstPage) {
    std::map<std::string, std::pair<int, int>> tabs;
    for (std::string l = gallery.Line(); !l.empty(); l = gallery.Line()) {
        std::istringstream in(l);
        std::string word, name;
        int x = 0, y = 0;
        in >> word >> name >> x >> y;
        if (word == "page") {
            firstPage = name;
            break;
        }
        if (word == "tab") tabs[name] = {x, y};
    }
    return tabs;
}

// The first pixel of a colour inside the page area, row by row; false when
// there is none.
bool Find(CKivScreenshot& shot, unsigned colour, int& x, int& y) {
    std::vector<unsigned> px = shot.Area(PAGE_X, PAGE_Y, PAGE_W, PAGE_H);
    for (size_t i = 0; i < px.size(); ++i)
        if (px[i] == colour) {
            x = PAGE_X + static_cast<int>(i % PAGE_W);
            y = PAGE_Y + static_cast<int>(i / PAGE_W);
            return true;
        }
    return false;
}

}  // namespace

// Hover, press and release on button 1 show its state colours and print
// one click; Escape ends the program cleanly.
TEST(KivGalleryTest, ButtonClickAndEscapeOnTheRunningGallery) {
    ZAN_REQUIRE_DISPLAY();
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CKivGalleryProcess gallery(std::vector<std::string>{});
    ASSERT_TRUE(gallery.Started());
    std::string first;
    auto tabs = Tabs(gallery, first);
    EXPECT_EQ("button", first);

    // Button 1 is the first of the row: the first pixel of its colour is
    // just inside its top left corner. Waiting also covers the window coming up.
    int bx = 0, by = 0;
    bool shown = CKivScreenshot::WaitFor([&] { return Find(shot, NORMAL, bx, by); }, 20000);
    bx += 6;
    by += 6;
    std::string at = std::to_string(bx) + " " + std::to_string(by);
    bool hovered = false, pressed = false, released = false;
    if (shown) {
        EXPECT_TRUE(shot.Save("gallery-button", 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        KivXdotool("mousemove " + at);
        hovered = shot.WaitPixel(bx, by, SELECTED);
        KivXdotool("mousedown 1");
        pressed = shot.WaitPixel(bx, by, PRESSED);
        KivXdotool("mouseup 1");
        released = shot.WaitPixel(bx, by, SELECTED);
    }
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hovered) << std::hex << shot.Pixel(bx, by);
    EXPECT_TRUE(pressed) << std::hex << shot.Pixel(bx, by);
    EXPECT_TRUE(released) << std::hex << shot.Pixel(bx, by);

    // Escape ends the program whichever way the checks went; the output is
    // then read to its end, so no read waits on a live process.
    EXPECT_EQ(0, gallery.Focus());
    KivXdotool("key Escape");
    std::string printed = gallery.Rest();
    EXPECT_EQ(0, gallery.Wait());
    EXPECT_EQ("clicked 1\n", printed);
}

// The switcher: --page opens the video page; its button of the buttons page
// brings that page on top (and the video page's widgets go), and back.
TEST(KivGalleryTest, SwitcherBringsAnotherPageOnTop) {
    ZAN_REQUIRE_DISPLAY();
    CKivScreenshot shot;
    ASSERT_TRUE(shot.Ok());
    ASSERT_EQ(0, KivXdotool("mousemove 5 5"));
    CKivGalleryProcess gallery(std::vector<std::string>{"--page", "video"});
    ASSERT_TRUE(gallery.Started());
    std::string first;
    auto tabs = Tabs(gallery, first);
    EXPECT_EQ("video", first);
    ASSERT_EQ(Families(), Keys(tabs));  // the families without a page are not listed
    auto [vx, vy] = tabs["video"];
    auto [bx, by] = tabs["button"];

    int x = 0, y = 0;
    bool videoOnTop = shot.WaitPixel(vx, vy, TAB_CURRENT, 20000) && !Find(shot, NORMAL, x, y);
    EXPECT_TRUE(videoOnTop) << std::hex << shot.Pixel(vx, vy);
    if (videoOnTop) {
        EXPECT_TRUE(shot.Save("gallery-video", 0, 0, PAGE_X + PAGE_W + 20, PAGE_Y + PAGE_H + 20));
        KivXdotool("mousemove " + std::to_string(bx) + " " + std::to_string(by) + " click 1");
        EXPECT_EQ("page button", gallery.Line());
        EXPECT_TRUE(shot.WaitPixel(bx, by, TAB_CURRENT) ||
                    shot.WaitPixel(bx, by, 0xFF707070))  // hovered
            << std::hex << shot.Pixel(bx, by);
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Find(shot, NORMAL, x, y); }));
        KivXdotool("mousemove " + std::to_string(vx) + " " + std::to_string(vy) + " click 1");
        EXPECT_EQ("page video", gallery.Line());
        EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return !Find(shot, NORMAL, x, y); }));
    }
    EXPECT_EQ(0, gallery.Focus());
    KivXdotool("key Escape");
    gallery.Rest();
    EXPECT_EQ(0, gallery.Wait());
}

// --list names the families that have a page; an unknown page
// is refused before any window opens.
TEST(KivGalleryTest, ListsOnlyTheFamiliesWithAPage) {
    CKivGalleryProcess list(std::vector<std::string>{"--list"});
    ASSERT_TRUE(list.Started());
    std::set<std::string> listed;
    std::istringstream lines(list.Rest());
    for (std::string line; std::getline(lines, line);) listed.insert(line);
    EXPECT_EQ(Families(), listed);
    EXPECT_EQ(0, list.Wait());
    CKivGalleryProcess unknown(std::vector<std::string>{"--page", "nosuchfamily"});
    ASSERT_TRUE(unknown.Started());
    EXPECT_EQ("", unknown.Rest());
    EXPECT_EQ(2, unknown.Wait());
}
