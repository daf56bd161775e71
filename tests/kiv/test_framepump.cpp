// The frame pump that feeds video tiles in tests, the gallery and the
// benchmarks: its pictures and analytics packets are what the tile tests
// rely on, so they are checked here once.
#include <gtest/gtest.h>

#include <vector>

#include "framepump.h"
#include "smartoverlay.h"

TEST(FramePump, SolidPicturesFillOnlyThePictureAndPadTheRest) {
    // The test expects BT.601-style studio-range values for pure red: Y 82, U 90, V 240.
    const tag_KivYuv red = KivRgbToYuv(255, 0, 0);
    EXPECT_EQ(82, red.y);
    EXPECT_EQ(90, red.u);
    EXPECT_EQ(240, red.v);
    CZanPacketPIC* pic = KivMakeSolidPicture(5, 3, red, 8);
    ASSERT_NE(nullptr, pic);
    EXPECT_EQ(8, pic->GetPitch(ZAN_PLANE_Y));
    // Row 2 is the last of the three picture rows. With width 5 and pitch 8, x=4 is the last
    // picture pixel and x=5 is the first padding byte.
    const uint8_t* y = pic->GetLine(ZAN_PLANE_Y, 2);
    EXPECT_EQ(red.y, y[4]);
    EXPECT_NE(red.y, y[5]) << "padding differs from the picture";
    const uint8_t* u = pic->GetLine(ZAN_PLANE_U, 1);
    const uint8_t* v = pic->GetLine(ZAN_PLANE_V, 1);
    EXPECT_EQ(red.u, u[2]);
    EXPECT_EQ(red.v, v[2]);
    EXPECT_EQ(red.v, u[3]) << "chroma padding is swapped";
    pic->Release();
    // A zero width is refused with a null picture, even without the pitch argument.
    EXPECT_EQ(nullptr, KivMakeSolidPicture(0, 3, red));
}

TEST(FramePump, FramesCarryAnalyticsTheOverlayReads) {
    struct Case {
        unsigned index;
        bool analytics;
        int targetColour;  // of target 1; 0 without analytics
    } cases[] = {
        {.index = 0, .analytics = true, .targetColour = SMART_COLOR_GREEN},
        {.index = 60, .analytics = true, .targetColour = SMART_COLOR_RED},  // linked second
        {.index = 60, .analytics = false, .targetColour = 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each case builds a 64x48 frame. Only its index and whether analytics are attached vary.
        CZanFrame f = KivMakePumpFrame(64, 48, c.index, c.analytics);
        ASSERT_NE(nullptr, f.GetPicture());
        EXPECT_EQ(64u, f.GetPicture()->GetWidth());
        if (!c.analytics) {
            EXPECT_EQ(nullptr, f.GetSmart());
            continue;
        }
        ASSERT_NE(nullptr, f.GetSmart());
        SmartOverlay o;
        // Update parsing the frame's smart packet is what proves the overlay can read it. A
        // non-zero result fails the case here.
        ASSERT_EQ(0, o.Update(f.GetSmart()));
        EXPECT_EQ(64, o.GetSourceWidth());
        ASSERT_EQ(2u, o.Targets().GetCount());
        // Target 1 is looked up by id rather than position, so its colour is checked wherever Find
        // places it.
        EXPECT_EQ(c.targetColour, o.Targets().Get(o.Targets().Find(1))->color);
        EXPECT_EQ(1u, o.Lines().GetCount());
    }
}

TEST(FramePump, DeliversFramesUntilStoppedThenNull) {
    CZanEvent enough(true);
    std::vector<bool> got;  // whether each delivery had a picture
    CKivFramePump pump(32, 16, 1000, true, [&](CZanFrame* f) {
        got.push_back(f && f->GetPicture());
        // Five deliveries are enough to release the waiting test thread. The pump keeps delivering
        // until Stop.
        if (got.size() == 5) enough.Set();
    });
    ASSERT_EQ(0, pump.Start());
    // A second Start while running is refused with -7.
    EXPECT_EQ(-7, pump.Start());
    ASSERT_EQ(0, enough.Wait(10000));
    ASSERT_EQ(0, pump.Stop());
    // Five picture frames plus the final null delivered on Stop give at least six entries.
    ASSERT_GE(got.size(), 6u);
    // The delivered count excludes that trailing null.
    EXPECT_EQ(pump.GetDelivered(), got.size() - 1);
    EXPECT_FALSE(got.back()) << "the stream ends with null";
    EXPECT_TRUE(got.front());
}
