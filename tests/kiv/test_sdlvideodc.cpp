// The video drawing context uploading synthetic YV12 frames into a real
// streaming texture of SDL's software renderer, read back pixel by pixel.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "framepump.h"
#include "sdlvideodc.h"
#include "smartoverlay.h"
#include "smartpacketbuilder.h"
#include "zantime.h"

namespace {

// A screen stand-in: a software renderer on an RGBA surface. It leaves the
// copy's clip in force, as the screen does, and can lack a renderer.
class VideoTarget : public ISDLRenderTarget {
public:
    // The software renderer draws into the RGBA32 surface, so Pixel can read results straight from
    // its memory. With renderer false the pointer stays null: texture creation then returns null,
    // and both copy calls return -7.
    VideoTarget(int w, int h, bool renderer = true) {
        m_pSurface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        if (renderer) m_pRenderer = SDL_CreateSoftwareRenderer(m_pSurface);
        Clear();
    }
    ~VideoTarget() override {
        if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
        SDL_FreeSurface(m_pSurface);
    }
    // Clear lifts the clip left by the last copy or fill and paints opaque black. That black is
    // the 0xFF000000 the overlay test expects outside the clip and outside the destination.
    void Clear() {
        if (!m_pRenderer) return;
        SDL_RenderSetClipRect(m_pRenderer, nullptr);
        SDL_SetRenderDrawColor(m_pRenderer, 0, 0, 0, 255);
        SDL_RenderClear(m_pRenderer);
    }
    // These counters show whether the drawing context gives back every reference it took. The
    // tests expect 0 after Release.
    int TargetAddRef() override { return ++m_nRef; }
    int TargetRelease() override { return --m_nRef; }
    int GetDisplayIndex() const override { return 0; }
    SDL_Texture* CreateTexture(int w, int h) override {
        if (!m_pRenderer) return nullptr;
        return SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING,
                                 w, h);
    }
    // Each YV12 texture created is counted, so a test can see how many the drawing context made
    // for a stream. A non-positive size gets no texture and is not counted.
    SDL_Texture* CreateVideoTexture(int w, int h) override {
        if (!m_pRenderer || w <= 0 || h <= 0) return nullptr;
        ++m_nVideoTextures;
        return SDL_CreateTexture(m_pRenderer, SDL_PIXELFORMAT_YV12, SDL_TEXTUREACCESS_STREAMING, w,
                                 h);
    }
    SDL_Renderer* GetRenderer() override { return m_pRenderer; }
    // Like the screen, this leaves the clip set after the copy.
    int RenderCopyClip(SDL_Texture* t, const SDL_Rect* src, const SDL_Rect* dst,
                       const SDL_Rect* clip) override {
        if (!m_pRenderer) return -7;
        SDL_RenderSetClipRect(m_pRenderer, clip);
        return SDL_RenderCopy(m_pRenderer, t, src, dst) == 0 ? 0 : -1;
    }
    int RenderFillClip(const SDL_Rect* dst, const SDL_Rect* clip, unsigned c) override {
        if (!m_pRenderer) return -7;
        SDL_RenderSetClipRect(m_pRenderer, clip);
        SDL_SetRenderDrawColor(m_pRenderer, KivColorR(c), KivColorG(c), KivColorB(c), KivColorA(c));
        return SDL_RenderFillRect(m_pRenderer, dst) == 0 ? 0 : -1;
    }
    // Pixel flushes queued commands first, so the surface holds everything drawn so far. It then
    // packs the four RGBA32 bytes with KivRGBA. There is no bounds check, so x and y must lie
    // inside the surface.
    unsigned Pixel(int x, int y) {
        SDL_RenderFlush(m_pRenderer);
        const auto* p =
            static_cast<const uint8_t*>(m_pSurface->pixels) + y * m_pSurface->pitch + x * 4;
        return KivRGBA(p[0], p[1], p[2], p[3]);
    }
    int m_nRef = 0;
    int m_nVideoTextures = 0;
    SDL_Surface* m_pSurface;
    SDL_Renderer* m_pRenderer = nullptr;
};

// Within a small tolerance per channel: video range and chroma
// subsampling round a little; a swapped chroma plane is far off.
::testing::AssertionResult Near(unsigned want, unsigned got) {
    // Only the three low bytes are compared, each within 12; the top byte is ignored. Take want
    // 0xFF0000FF and got 0xFF0505F6: the byte differences are 9, 5 and 5, so it passes.
    for (int shift : {0, 8, 16}) {
        const int a = (want >> shift) & 0xFF, b = (got >> shift) & 0xFF;
        if (std::abs(a - b) > 12)
            return ::testing::AssertionFailure()
                   << std::hex << "want 0x" << want << ", got 0x" << got;
    }
    return ::testing::AssertionSuccess();
}

CZanFrame Solid(unsigned w, unsigned h, uint8_t r, uint8_t g, uint8_t b, unsigned pitch = 0,
                CPacket* smart = nullptr) {
    // The colour goes to KivRgbToYuv and then into a solid YV12 picture. The local reference is
    // released once the frame is built.
    CZanPacketPIC* pic = KivMakeSolidPicture(w, h, KivRgbToYuv(r, g, b), pitch);
    CZanFrame f(pic, smart);
    if (pic) pic->Release();
    return f;
}

CPacket* OneBox(unsigned w, unsigned h) {
    CSmartPacketBuilder b;
    // This adds one target with id 1 over the middle half of the frame. For 32x32 it runs from
    // (8,8) to (24,24).
    b.AddTarget(1, 0, w / 4, h / 4, 3 * w / 4, 3 * h / 4);
    return b.Build(static_cast<unsigned short>(w), static_cast<unsigned short>(h));
}

unsigned Records(const ISDLVideoDC* dc) {
    // The count is 0 both with no overlay and with an empty one.
    // OverlayEmptiesAfterASecondWithoutAnalytics tells the two apart with GetOverlay.
    return dc->GetOverlay() ? dc->GetOverlay()->Targets().GetCount() : 0;
}

// Each constant has 0xFF in its top byte; the colour sits in the three bytes that Near compares.
constexpr unsigned RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000;

}  // namespace

TEST(SDLVideoDC, FramesPresentTheirColours) {
    struct Case {
        const char* what;
        unsigned w, h, pitch;
        uint8_t r, g, b;
        unsigned want;
    } cases[] = {
        {"red", 64, 48, 0, 255, 0, 0, RED},
        {"green", 64, 48, 0, 0, 255, 0, GREEN},
        {"blue", 64, 48, 0, 0, 0, 255, BLUE},
        {"pitch above the width", 50, 30, 64, 0, 0, 255, BLUE},
        {"odd size", 33, 17, 0, 255, 0, 0, RED},
        {"odd size, odd pitch", 33, 17, 41, 0, 255, 0, GREEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh 80x60 target with its own drawing context. The frame is stretched
        // over the whole target, and the corner, centre and far-corner pixels are sampled. Odd
        // sizes and a pitch that differs from the width test that rows and chroma planes are read
        // at the right stride.
        VideoTarget target(80, 60);
        auto* dc = new ISDLVideoDC(&target);
        CZanFrame f = Solid(c.w, c.h, c.r, c.g, c.b, c.pitch);
        ASSERT_EQ(0, dc->Draw(&f));
        EXPECT_TRUE(dc->IsDrawingVideo());
        tag_KivRect dst{0, 0, 80, 60};
        ASSERT_EQ(0, dc->Present(&dst, nullptr));
        for (auto [x, y] : {std::pair{1, 1}, {40, 30}, {78, 58}})
            EXPECT_TRUE(Near(c.want, target.Pixel(x, y))) << x << "," << y;
        dc->Release();
        // After Release the target's count is back to 0, so the drawing context dropped the
        // reference it took.
        EXPECT_EQ(0, target.m_nRef);
    }
}

TEST(SDLVideoDC, TextureLivesPerSizeAndNullStopsTheVideo) {
    VideoTarget target(40, 40);
    auto* dc = new ISDLVideoDC(&target);
    CPacket* smart = OneBox(32, 32);
    // Five frames of one size share a single video texture. Since they carry the same analytics
    // packet, the overlay still holds one record.
    for (int i = 0; i < 5; ++i) {
        CZanFrame f = Solid(32, 32, 0, 0, 255, 0, smart);
        ASSERT_EQ(0, dc->Draw(&f));
    }
    smart->Release();
    EXPECT_EQ(1, target.m_nVideoTextures) << "one texture for a stream of one size";
    EXPECT_EQ(1u, Records(dc)) << "the first frame's analytics are kept";

    CZanFrame bigger = Solid(48, 32, 255, 0, 0);
    ASSERT_EQ(0, dc->Draw(&bigger));
    EXPECT_EQ(2, target.m_nVideoTextures);
    EXPECT_EQ(48u, dc->GetFrameWidth());
    EXPECT_EQ(nullptr, dc->GetOverlay()) << "a new size drops the overlay";

    // The painted look, half transparent, comes back as painted: the copy
    // does not blend it.
    ASSERT_TRUE(dc->BeginPaint(40, 40));
    dc->SetDrawColor(KivRGBA(0, 255, 0, 0x80));
    dc->FillRect(0, 0, 40, 40);
    ASSERT_TRUE(dc->EndPaint());
    tag_KivRect dst{0, 0, 40, 40};
    dc->Present(&dst, nullptr);
    EXPECT_TRUE(Near(RED, target.Pixel(20, 20))) << "video, not the painted look";

    // A null frame returns -4, ends the video and zeroes the frame width. From then on Present
    // copies the painted texture. On a white background the pixel comes back as exactly the
    // painted colour with alpha 0x80, so no blending took place.
    EXPECT_EQ(-4, dc->Draw(nullptr));
    EXPECT_FALSE(dc->IsDrawingVideo());
    EXPECT_EQ(0u, dc->GetFrameWidth());
    target.Clear();
    SDL_SetRenderDrawColor(target.m_pRenderer, 255, 255, 255, 255);
    SDL_RenderClear(target.m_pRenderer);
    dc->Present(&dst, nullptr);
    EXPECT_EQ(KivRGBA(0, 255, 0, 0x80), target.Pixel(20, 20) & 0xFFFFFFFF)
        << "painted texture copied with blend mode none";
    CZanFrame empty;
    EXPECT_EQ(-4, dc->Draw(&empty)) << "a frame without a picture";
    dc->Release();
}

TEST(SDLVideoDC, OverlayEmptiesAfterASecondWithoutAnalytics) {
    uint64_t now = 100000;
    // The tick clock reads the local now by reference, so the test controls time by steps of 40 ms
    // per frame. It is reset to nullptr before now goes out of scope.
    CZanTime::SetTickClock([&now] { return now; });
    VideoTarget target(64, 64);
    auto* dc = new ISDLVideoDC(&target);
    CPacket* smart = OneBox(64, 64);
    for (int i = 0; i < 50; ++i, now += 40) {
        CZanFrame f = Solid(64, 64, 0, 0, 255, 0, smart);
        ASSERT_EQ(0, dc->Draw(&f));
    }
    smart->Release();
    EXPECT_EQ(1u, Records(dc));
    // Video without analytics: kept until a full second has passed.
    const uint64_t last = now - 40;
    for (; now < last + ISDLVideoDC::OVERLAY_TIMEOUT_MS; now += 40) {
        CZanFrame f = Solid(64, 64, 0, 0, 255);
        ASSERT_EQ(0, dc->Draw(&f));
        ASSERT_EQ(1u, Records(dc)) << now - last << " ms after the last analytics";
    }
    // The first frame at or past the timeout empties the overlay but keeps it.
    CZanFrame f = Solid(64, 64, 0, 0, 255);
    ASSERT_EQ(0, dc->Draw(&f));
    EXPECT_EQ(0u, Records(dc));
    EXPECT_NE(nullptr, dc->GetOverlay()) << "emptied, not deleted";
    EXPECT_TRUE(dc->IsDrawingVideo()) << "the video goes on";
    dc->Release();
    CZanTime::SetTickClock(nullptr);
}

TEST(SDLVideoDC, PaintsTheOverlayOverTheVideoInsideTheClip) {
    VideoTarget target(100, 100);
    auto* dc = new ISDLVideoDC(&target);
    CSmartPacketBuilder b;
    b.AddTarget(1, 0, 0, 0, 640, 480);  // the whole frame
    b.AddLine(1, {0, 0}, {8192, 8192});
    CPacket* smart = b.Build(640, 480);
    CZanFrame f = Solid(640, 480, 255, 0, 0, 0, smart);
    smart->Release();
    ASSERT_EQ(0, dc->Draw(&f));
    // The 640x480 frame is drawn into (10,10) with size 80x80, clipped to x below 60. The box's
    // top edge lands on row 10, and the rule's diagonal passes (40,40). Pixel (45,30) lies off
    // both, so it shows the video. (70,10) is beyond the clip and (9,9) is just outside the
    // picture, so both keep Clear's black.
    tag_KivRect dst{10, 10, 80, 80}, clip{0, 0, 60, 100};
    ASSERT_EQ(0, dc->Present(&dst, &clip));
    EXPECT_EQ(GREEN, target.Pixel(30, 10)) << "target box top edge";
    EXPECT_EQ(BLUE, target.Pixel(40, 40)) << "rule diagonal";
    EXPECT_TRUE(Near(RED, target.Pixel(45, 30))) << "video under it";
    EXPECT_EQ(0xFF000000u, target.Pixel(70, 10)) << "beyond the clip";
    EXPECT_EQ(0xFF000000u, target.Pixel(9, 9)) << "the box's outer line stays in the picture";
    dc->Release();
}

TEST(SDLVideoDC, FailuresLeaveNoTexture) {
    CZanFrame f = Solid(16, 16, 255, 0, 0);
    // With no target, Draw returns -7. With a target lacking a renderer it returns -1 and shows no
    // video. A second attempt gets the same -1.
    auto* lone = new ISDLVideoDC(nullptr);
    EXPECT_EQ(-7, lone->Draw(&f)) << "no screen";
    lone->Release();

    VideoTarget blind(16, 16, false);
    auto* dc = new ISDLVideoDC(&blind);
    EXPECT_EQ(-1, dc->Draw(&f)) << "no renderer";
    EXPECT_FALSE(dc->IsDrawingVideo());
    EXPECT_EQ(-1, dc->Draw(&f)) << "tried again";
    dc->Release();
}
