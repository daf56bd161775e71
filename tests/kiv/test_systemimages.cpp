// The system images at each tier: every image the widgets ask for exists,
// a sheet of them is saved to the build's artifacts for a person to look
// at, and the check mark is a tick with a diagonal stroke, not a box.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kivimage.h"
#include "kivtest.h"

namespace {

struct tag_Group {
    unsigned images, states;
};
constexpr tag_Group GROUPS[4] = {{6, 1}, {10, 2}, {11, 3}, {1, 5}};
struct tag_Tier {
    int w, h;
    const char* name;
};
constexpr tag_Tier TIERS[3] = {{1280, 720, "tier0"}, {1920, 1080, "tier1"}, {3840, 2160, "tier2"}};

class SystemImages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(0, SDL_Init(0));
        tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_TEST_IMAGES_DIR, 0x00FF00FF};
        ASSERT_EQ(0, IKivImage::KivImageInitialize(&img));
    }
    void TearDown() override {
        IKivImage::KivImageInvalidate();
        SDL_Quit();
    }
};

// Whether the image's pixel at (u, v) of its size is drawn (not the key).
class CInk {
public:
    explicit CInk(tag_Kiv_IMAGE* image)
        : m_pSurface(SDL_ConvertSurfaceFormat(image->pSurface, SDL_PIXELFORMAT_RGBA32, 0)) {}
    ~CInk() { SDL_FreeSurface(m_pSurface); }
    CInk(const CInk&) = delete;
    CInk& operator=(const CInk&) = delete;
    bool At(double u, double v) const {
        int x = static_cast<int>(u * m_pSurface->w), y = static_cast<int>(v * m_pSurface->h);
        const auto* p =
            static_cast<const Uint8*>(m_pSurface->pixels) + y * m_pSurface->pitch + x * 4;
        return !(p[0] == 255 && p[1] == 0 && p[2] == 255);
    }
    // The middle of the inked rows of a column; -1 when it has none.
    double Row(double u) const {
        int n = 0;
        double sum = 0;
        for (int y = 0; y < m_pSurface->h; ++y) {
            double v = (y + 0.5) / m_pSurface->h;
            if (At(u, v)) {
                sum += v;
                ++n;
            }
        }
        return n ? sum / n : -1;
    }

private:
    SDL_Surface* m_pSurface;
};

}  // namespace

// Every system image of every tier is there; one sheet per tier goes to the
// artifacts: a row per group, each image's states side by side.
TEST_F(SystemImages, EveryImageAtEveryTierAndASheetOfThem) {
    for (const tag_Tier& tier : TIERS) {
        SCOPED_TRACE(tier.name);
        IKivImage* store = nullptr;
        ASSERT_EQ(0, IKivImage::KivImageCreate(store, tier.w, tier.h));
        ASSERT_NE(nullptr, store);
        int cell = tier.h / 1080 * 48 + 32;  // 32, 80, 128 pixels
        CKivCanvas sheet(cell * 25, cell * 4);
        SDL_SetRenderDrawColor(sheet.Renderer(), 225, 225, 230, 255);
        SDL_RenderClear(sheet.Renderer());
        for (unsigned g = 0; g < 4; ++g) {
            int x = 0;
            for (unsigned i = 0; i < GROUPS[g].images; ++i, x += cell / 4) {
                for (unsigned s = 0; s < GROUPS[g].states; ++s) {
                    tag_Kiv_IMAGE* image = store->GetImageSystem(g, i, s);
                    ASSERT_NE(nullptr, image) << g << "/" << i << "/" << s;
                    SDL_Texture* t =
                        SDL_CreateTextureFromSurface(sheet.Renderer(), image->pSurface);
                    SDL_Rect dst{x, static_cast<int>(g) * cell + 4, image->nWidth, image->nHeight};
                    SDL_RenderCopy(sheet.Renderer(), t, nullptr, &dst);
                    SDL_DestroyTexture(t);
                    x += image->nWidth + 2;
                }
            }
        }
        SDL_RenderPresent(sheet.Renderer());
        std::filesystem::create_directories(KIV_TEST_ARTIFACT_DIR);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, sheet.Width(), sheet.Height(), 32,
                                                        SDL_PIXELFORMAT_RGBA32);
        SDL_RenderReadPixels(sheet.Renderer(), nullptr, SDL_PIXELFORMAT_RGBA32, s->pixels,
                             s->pitch);
        std::string path =
            std::string(KIV_TEST_ARTIFACT_DIR "/system-images-") + tier.name + ".png";
        EXPECT_EQ(0, IMG_SavePNG(s, path.c_str()));
        SDL_FreeSurface(s);
    }
}

// The check box's mark (group 1, image 0) is a tick: a long stroke that
// rises from the bottom middle to the top right, a short one down to it,
// and nothing along the edges where a box outline would be.
TEST_F(SystemImages, CheckMarkHasADiagonalStroke) {
    for (const tag_Tier& tier : TIERS) {
        SCOPED_TRACE(tier.name);
        IKivImage* store = nullptr;
        ASSERT_EQ(0, IKivImage::KivImageCreate(store, tier.w, tier.h));
        for (unsigned state : {0u, 1u}) {
            tag_Kiv_IMAGE* mark = store->GetImageSystem(1, 0, state);
            ASSERT_NE(nullptr, mark);
            CInk ink(mark);
            for (double t : {0.2, 0.5, 0.8})
                EXPECT_TRUE(ink.At(0.40 + t * 0.44, 0.75 - t * 0.51)) << "long stroke at " << t;
            EXPECT_TRUE(ink.At(0.29, 0.63)) << "short stroke";
            for (auto [u, v] : {std::pair{0.14, 0.3},
                                {0.5, 0.14},
                                {0.86, 0.86},
                                {0.14, 0.14},
                                {0.5, 0.88},
                                {0.88, 0.6}})
                EXPECT_FALSE(ink.At(u, v)) << "edge at " << u << ", " << v;
            // The stroke rises to the right, column after column.
            double last = 2;
            for (double u = 0.48; u < 0.82; u += 0.08) {
                double row = ink.Row(u);
                ASSERT_GE(row, 0) << u;
                EXPECT_LT(row, last) << u;
                last = row;
            }
        }
    }
}
