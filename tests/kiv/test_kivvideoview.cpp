// Video tiles on a real display: frames handed over from a pump thread,
// pixels read back from the X server; zoom and geometry on real tiles.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>

#include "framepump.h"
#include "kiv.h"
#include "kivpage.h"
#include "kivscreenlink.h"
#include "kivtest.h"
#include "kivvideoview.h"

namespace {

// Colour words as the screenshot reads them back: red in the low byte, green in the second, blue
// in the third, with full alpha on top.
constexpr unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000;
constexpr unsigned GREY = 0xFF303030;
// Default tile style: a video-drawing child that is visible; cases add border or caption bits to
// it.
constexpr unsigned VIDEO = KIVSTYLE_VIDEODC | KIVSTYLE_CHILD | KIVSTYLE_VISIBLE;

// Compares the three low bytes one channel at a time and ignores alpha, allowing up to 16 either
// way, because video frames pass through YUV and scaling. For example, want 0xFF0000FF against got
// 0xFF0A05F0 differs by 15, 5 and 10, so it is near.
bool Near(unsigned want, unsigned got) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)) > 16) return false;
    return true;
}

// Builds a w by h picture of one colour, converted from RGB to YUV, wraps it in a frame and
// releases the reference the maker returned before the frame is returned by value.
CZanFrame Solid(unsigned w, unsigned h, uint8_t r, uint8_t g, uint8_t b) {
    CZanPacketPIC* pic = KivMakeSolidPicture(w, h, KivRgbToYuv(r, g, b));
    CZanFrame f(pic, nullptr);
    pic->Release();
    return f;
}

// Each test gets a grey 1000x500 page on display 0. Tiles made through Tile are remembered so
// TearDown can delete and release them before the page.
class KivVideoViewTest : public KivDisplayTest {
protected:
    void SetUp() override {
        KivDisplayTest::SetUp();
        // Without a display the page is never made; TearDown then skips it because m_pPage stays
        // null.
        if (!Started()) return;
        m_pPage = new IKivPage("videos");
        tag_KivRect pr{0, 0, 1000, 500};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        m_pPage->SetColorBackground(0, GREY, true);
    }
    void TearDown() override {
        // Tiles go first, while their parent page still exists.
        for (IKivVideoView* t : m_tiles) {
            t->Delete();
            t->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        KivDisplayTest::TearDown();
    }
    // A failed Create is only an EXPECT, so the tile is still recorded and cleaned up in TearDown.
    IKivVideoView* Tile(tag_KivRect r, unsigned style = VIDEO) {
        auto* t = new IKivVideoView("tile");
        EXPECT_EQ(0, t->Create(m_pPage, style, 0, &r));
        m_tiles.push_back(t);
        return t;
    }
    // Mouse input as the event loop delivers it: under the render lock.
    static void Wheel(IKivVideoView* t, int x, int y, int amount) {
        CKivRenderGuard guard(t);
        tag_KivPoint p{x, y};
        t->OnMouseWheel(0, p, amount);
    }
    // A press and a release with no motion between them. The tests below expect the zoom rectangle
    // to follow the distance from `from` to `to`, clamped.
    static void Drag(IKivVideoView* t, tag_KivPoint from, tag_KivPoint to) {
        CKivRenderGuard guard(t);
        t->OnLButtonDown(KIV_BUTTON_LEFT, 1, from);
        t->OnLButtonUp(KIV_BUTTON_LEFT, 1, to);
    }
    IKivPage* m_pPage = nullptr;
    std::vector<IKivVideoView*> m_tiles;
};

// Checks field by field so a failure names the field and the case.
void ExpectRect(tag_KivRect want, tag_KivRect got, const char* what) {
    EXPECT_EQ(want.x, got.x) << what;
    EXPECT_EQ(want.y, got.y) << what;
    EXPECT_EQ(want.w, got.w) << what;
    EXPECT_EQ(want.h, got.h) << what;
}

}  // namespace

// Frames from the host's thread show up; the border is drawn over the
// video; a null frame brings back the painted look.
TEST_F(KivVideoViewTest, PlaysFramesFromAPumpThreadAndStops) {
    IKivVideoView* tile = Tile({100, 100, 320, 180}, VIDEO | KIVSTYLE_BORDER | KIVSTYLE_CAPTION);
    tile->SetBorderWidth(3, false);
    tile->SetBorderColor(GREEN, false);
    tile->SetColorBK(BLUE, true);
    tile->SetCaptionColor(RED, true);
    // The tile's centre lies below the caption band; 10 pixels down from its top edge lies inside
    // the band.
    EXPECT_TRUE(m_shot.WaitPixel(100 + 160, 100 + 120, BLUE)) << "painted background";
    EXPECT_TRUE(m_shot.WaitPixel(100 + 160, 100 + 10, RED)) << "caption band at the top";

    // Each frame the pump thread makes is handed straight to the tile from that thread.
    CKivFramePump pump(160, 90, 50, true, [tile](CZanFrame* f) { tile->KivDraw(f); });
    ASSERT_EQ(0, pump.Start());
    // Colour bars: white on the left edge of the picture.
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Near(0xFFFFFFFF, m_shot.Pixel(110, 200)); }))
        << std::hex << m_shot.Pixel(110, 200);
    // x = 101 lies inside the 3-pixel left border, so green here means the border is drawn over
    // the video.
    EXPECT_TRUE(m_shot.WaitPixel(101, 150, GREEN)) << "border over the video";
    EXPECT_EQ(160, tile->GetVideoWidth());
    pump.Stop();  // ends with KivDraw(null)
    EXPECT_TRUE(m_shot.WaitPixel(100 + 160, 100 + 120, BLUE)) << "painted look again";
    EXPECT_TRUE(m_shot.WaitPixel(100 + 160, 100 + 10, RED));
    // After the null frame the tile reports no video width.
    EXPECT_EQ(0, tile->GetVideoWidth());
}

TEST_F(KivVideoViewTest, PortraitVideoKeepsItsAspectInTheMiddle) {
    IKivVideoView* tile = Tile({50, 60, 640, 360});
    tile->SetColorBK(BLUE, true);
    CZanFrame portrait = Solid(90, 160, 255, 0, 0);  // 0.5625 like 1080 x 1920
    tile->KivDraw(&portrait);
    // d = trunc(360 x 0.5625) = 202, bands of (640 - 202) / 2 = 219.
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Near(RED, m_shot.Pixel(50 + 219, 200)); }));
    // Column 420 is the last of the 202 red columns, and both bands are compared exactly because
    // they are painted, not video.
    EXPECT_TRUE(Near(RED, m_shot.Pixel(50 + 219 + 201, 200)));
    EXPECT_EQ(BLUE, m_shot.Pixel(50 + 218, 200)) << "left band";
    EXPECT_EQ(BLUE, m_shot.Pixel(50 + 219 + 202, 200)) << "right band";
    tag_KivRect view{50, 60, 640, 360}, out;
    {
        // The calculation is read under the render lock, as the renderer would read it. For
        // portrait video it yields the corridor in view coordinates.
        CKivRenderGuard guard(tile);
        EXPECT_TRUE(tile->CalcCorridorModeRect(view, out));
    }
    ExpectRect({50 + 219, 60, 202, 360}, out, "corridor");

    CZanFrame landscape = Solid(160, 90, 0, 255, 0);
    tile->KivDraw(&landscape);
    // A 16:9 frame in a 16:9 tile leaves no band, so even x = 52 is green and CalcCorridorModeRect
    // returns false with the view unchanged.
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Near(GREEN, m_shot.Pixel(52, 200)); }))
        << "landscape fills the tile";
    CKivRenderGuard guard(tile);
    EXPECT_FALSE(tile->CalcCorridorModeRect(view, out));
    ExpectRect(view, out, "no corridor");
}

TEST_F(KivVideoViewTest, WheelZoomStepsAndLimits) {
    IKivVideoView* tile = Tile({0, 0, 640, 360});
    // With zoom off the wheel leaves the zoom rectangle all zero.
    Wheel(tile, 320, 180, -1);
    ExpectRect({0, 0, 0, 0}, tile->GetZoomRect(), "zoom disabled");

    tile->EnableZoom(true);
    Wheel(tile, 320, 180, -1);
    // Steps 10 and 5; dx = 10 x 320 x 2 / 660, dy = 5 x 180 x 2 / 370, truncated.
    ExpectRect({-9, -4, 660, 370}, tile->GetZoomRect(), "one step in at the centre");
    // Two hundred steps in go far past the limit, which caps the size at four times the view in
    // each direction.
    for (int i = 0; i < 200; ++i) Wheel(tile, 320, 180, -1);
    EXPECT_EQ(4 * 640, tile->GetZoomRect().w) << "at most four times";
    EXPECT_EQ(4 * 360, tile->GetZoomRect().h);
    tag_KivRect z = tile->GetZoomRect();
    EXPECT_LE(z.x, 0);
    EXPECT_GE(z.x + z.w, 640) << "keeps covering the tile";

    // Dragging moves the magnified picture but it keeps covering the tile.
    Drag(tile, {100, 100}, {5000, 100});
    // Dragging right by 4900 clamps x to 0, and dragging left clamps it to 640 - 2560 = -1920, so
    // the picture always covers the tile.
    EXPECT_EQ(0, tile->GetZoomRect().x);
    Drag(tile, {300, 100}, {-5000, 100});
    EXPECT_EQ(640 - 4 * 640, tile->GetZoomRect().x);

    // Zooming out past the start lands exactly on the view rectangle, not below it.
    for (int i = 0; i < 200; ++i) Wheel(tile, 100, 100, 1);
    ExpectRect({0, 0, 640, 360}, tile->GetZoomRect(), "reduced back onto the view");
    tile->EnableZoom(true);
    ExpectRect({0, 0, 0, 0}, tile->GetZoomRect(), "EnableZoom resets");
    Drag(tile, {100, 100}, {200, 150});
    ExpectRect({0, 0, 0, 0}, tile->GetZoomRect(), "dragging an unmagnified tile");
}

// A magnified tile stays inside its own rectangle.
TEST_F(KivVideoViewTest, ZoomedVideoDoesNotCoverItsNeighbour) {
    IKivVideoView* left = Tile({0, 0, 300, 200});
    IKivVideoView* right = Tile({300, 0, 300, 200});
    right->SetColorBK(BLUE, true);
    left->EnableZoom(true);
    // One hundred steps in on the left tile only; the right tile keeps zoom off and a blue
    // background.
    for (int i = 0; i < 100; ++i) Wheel(left, 150, 100, -1);
    CZanFrame red = Solid(160, 90, 255, 0, 0);
    left->KivDraw(&red);
    // Column 299 is the left tile's last column.
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Near(RED, m_shot.Pixel(299, 100)); }));
    // A later frame proves a present happened with the zoom in force.
    CZanFrame green = Solid(160, 90, 0, 255, 0);
    left->KivDraw(&green);
    EXPECT_TRUE(CKivScreenshot::WaitFor([&] { return Near(GREEN, m_shot.Pixel(150, 100)); }));
    // Columns 301 and 450 belong to the right tile and must stay blue, not magnified video.
    EXPECT_EQ(BLUE, m_shot.Pixel(301, 100));
    EXPECT_EQ(BLUE, m_shot.Pixel(450, 100));
}

TEST_F(KivVideoViewTest, ClientAndCaptionRectangles) {
    struct Case {
        const char* what;
        unsigned style;
        unsigned align;
        tag_KivRect client, caption;
    } cases[] = {
        {"plain", 0, 0, {0, 0, 200, 100}, {0, 0, 0, 0}},
        {"border", KIVSTYLE_BORDER, 0, {2, 2, 196, 96}, {0, 0, 0, 0}},
        {"caption top", KIVSTYLE_CAPTION, 0, {0, 28, 200, 72}, {0, 0, 200, 28}},
        {"caption bottom in border",
         KIVSTYLE_CAPTION | KIVSTYLE_BORDER,
         KIV_ALIGN_BOTTOM,
         {2, 2, 196, 68},
         {2, 70, 196, 28}},
        {"caption top in border",
         KIVSTYLE_CAPTION | KIVSTYLE_BORDER,
         0,
         {2, 30, 196, 68},
         {2, 2, 196, 28}},
        {"other alignment: no band",
         KIVSTYLE_CAPTION,
         KIV_ALIGN_HCENTER,
         {0, 0, 200, 100},
         {0, 0, 0, 0}},
    };
    // Each case uses a border width of 2. The band is 28 high, so for a bottom caption inside the
    // border the client height is 100 - 4 - 28 = 68 and the band starts at y = 70.
    for (const Case& c : cases) {
        IKivVideoView* t = Tile({10, 10, 200, 100}, VIDEO | c.style);
        t->SetBorderWidth(2, true);
        t->SetCaptionAlign(c.align, true);
        tag_KivRect client, caption;
        t->GetClientRect(client);
        t->GetCaptionRect(caption);
        ExpectRect(c.client, client, c.what);
        ExpectRect(c.caption, caption, c.what);
        // The point is given in page coordinates (the tile sits at 10,10) one pixel inside the
        // band, and counts as in the caption only when the band has a width.
        EXPECT_EQ(caption.w > 0, t->PointInCaption(10 + caption.x + 1, 10 + caption.y + 1))
            << c.what;
    }
    auto* open = m_tiles.front();
    tag_KivRect r{0, 0, 10, 10};
    // Refusals are compared by raw code: a second Create on an open tile, then a page style with
    // no drawing context and a child style placed straight on the display. `bad` is never created,
    // so it is only released.
    EXPECT_EQ(-7, open->Create(m_pPage, VIDEO, 0, &r));
    auto* bad = new IKivVideoView("bad");
    EXPECT_EQ(-10, bad->Create(m_pPage, KIVSTYLE_PAGE | KIVSTYLE_NODC, 0, &r));
    EXPECT_EQ(-10, bad->Create(KivDisplay0(), KIVSTYLE_CHILD, 0, &r));
    bad->Release();
}
