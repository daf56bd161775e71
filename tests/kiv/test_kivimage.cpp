// The image store over the shipped system images and over folders built
// for a case.
#include <gtest/gtest.h>

#include <SDL.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "kivimage.h"

namespace fs = std::filesystem;

namespace {

// Fixture for the image store cases; TearDown resets the store after each case, so every case can
// call Init afresh instead of getting ZAN_ERR_STATE from a second initialisation.
class KivImageTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Invalidation must come before the folder is removed and runs even when a case failed; it
        // also frees the surfaces that the store shared between table entries.
        IKivImage::KivImageInvalidate();
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }
    // A folder holding only the tier-0 files of the shipped groups.
    std::string TierZeroFolder() {
        // The process id keeps folders of concurrent runs apart. m_dir is set before copying, so
        // TearDown removes a half-built folder too.
        m_dir = fs::temp_directory_path() / ("kivimg-" + std::to_string(::getpid()));
        for (auto& e : fs::recursive_directory_iterator(KIV_TEST_IMAGES_DIR)) {
            if (!e.is_regular_file()) continue;
            std::string name = e.path().filename().string();
            // The size check stops compare from reading before the start of names shorter than six
            // characters. The last number is the tier, so base_0_0_2.bmp is skipped and
            // base_1_1_0.bmp is kept.
            if (name.size() < 6 || name.compare(name.size() - 6, 6, "_0.bmp") != 0) continue;
            // The relative path keeps the subfolder layout, so the store finds each kept file
            // under the same name as in the shipped folder.
            fs::path to = fs::path(m_dir) / fs::relative(e.path(), KIV_TEST_IMAGES_DIR);
            fs::create_directories(to.parent_path());
            fs::copy_file(e.path(), to);
        }
        return m_dir;
    }
    std::string m_dir;
};

int Init(const char* folder, tag_Kiv_IMAGEGROUP* user = nullptr, unsigned count = 0) {
    // The colour key set here is read back in the first case as r 255, g 0, b 255.
    tag_KivIMAGE_INITPARAM p{user, count, folder, 0x00FF00FF};
    return IKivImage::KivImageInitialize(&p);
}

}  // namespace

TEST_F(KivImageTest, InitialiseOnceWithAFolder) {
    // A null parameter and a missing folder are both refused before any state changes.
    EXPECT_EQ(ZAN_ERR_ARG, IKivImage::KivImageInitialize(nullptr));
    tag_KivIMAGE_INITPARAM noFolder{nullptr, 0, nullptr, 0};
    EXPECT_EQ(ZAN_ERR_ARG, IKivImage::KivImageInitialize(&noFolder));
    // The sentinel value shows that a refused Create leaves the caller's pointer as it was.
    IKivImage* store = reinterpret_cast<IKivImage*>(0x1);
    EXPECT_EQ(ZAN_ERR_STATE, IKivImage::KivImageCreate(store, 1920, 1080));
    EXPECT_EQ(reinterpret_cast<IKivImage*>(0x1), store);  // untouched
    ASSERT_EQ(0, Init(KIV_TEST_IMAGES_DIR));
    EXPECT_EQ(ZAN_ERR_STATE, Init(KIV_TEST_IMAGES_DIR));
    unsigned char r, g, b;
    IKivImage::KivGetColorKey(r, g, b);
    EXPECT_EQ(255, r);
    EXPECT_EQ(0, g);
    EXPECT_EQ(255, b);
}

TEST_F(KivImageTest, ShippedGroupsLoadPerTierAndRangesAreChecked) {
    ASSERT_EQ(0, Init(KIV_TEST_IMAGES_DIR));
    IKivImage *s1080 = nullptr, *s1200 = nullptr, *s2160 = nullptr, *s720 = nullptr;
    ASSERT_EQ(0, IKivImage::KivImageCreate(s1080, 1920, 1080));
    ASSERT_EQ(0, IKivImage::KivImageCreate(s1200, 1920, 1200));
    ASSERT_EQ(0, IKivImage::KivImageCreate(s2160, 3840, 2160));
    ASSERT_EQ(0, IKivImage::KivImageCreate(s720, 1280, 720));
    // Screens of the same height class share one store: 1080 and 1200 map to tier 1, and 2160 maps
    // to tier 2.
    EXPECT_EQ(s1080, s1200);  // one store per tier
    EXPECT_NE(s1080, s2160);

    struct {
        const char* what;
        IKivImage* store;
        int size;
    } tiers[] = {{"tier 0", s720, 16}, {"tier 1", s1080, 24}, {"tier 2", s2160, 48}};
    struct {
        unsigned char group, images, states;
    } groups[] = {{0, 6, 1}, {1, 10, 2}, {2, 11, 3}, {3, 1, 5}};
    for (const auto& t : tiers)
        for (const auto& g : groups)
            for (unsigned char i = 0; i < g.images; ++i)
                for (unsigned char s = 0; s < g.states; ++s) {
                    tag_Kiv_IMAGE* img = t.store->GetImageSystem(g.group, i, s);
                    ASSERT_NE(nullptr, img)
                        << t.what << " " << int(g.group) << "/" << int(i) << "/" << int(s);
                    EXPECT_EQ(t.size, img->nHeight) << t.what;
                    EXPECT_EQ(0u, img->bFree);
                }
    // Each of these asks one step past a range: group 4, image 6 of group 0 (which has six) and
    // state 1 of a one-state group.
    EXPECT_EQ(nullptr, s1080->GetImageSystem(4, 0, 0));
    EXPECT_EQ(nullptr, s1080->GetImageSystem(0, 6, 0));
    EXPECT_EQ(nullptr, s1080->GetImageSystem(0, 0, 1));
    EXPECT_EQ(nullptr, s1080->GetImageUser(0, 0, 0));  // no user groups
}

TEST_F(KivImageTest, HigherTiersFallBackToTierZeroAndStatesToStateZero) {
    std::string dir = TierZeroFolder();
    // This removes group 1, image 1, state 1. Its lookup must then share state 0's surface.
    fs::remove(dir + "/control/base2/base_1_1_0.bmp");
    // This removes the only file of group 0, image 5, state 0. State 0 has nothing to fall back
    // to, so that lookup gives null.
    fs::remove(dir + "/control/base1/base_5_0_0.bmp");
    ASSERT_EQ(0, Init(dir.c_str()));
    IKivImage* store = nullptr;
    ASSERT_EQ(0, IKivImage::KivImageCreate(store, 3840, 2160));
    EXPECT_EQ(2u, store->GetResolution());
    tag_Kiv_IMAGE* img = store->GetImageSystem(0, 0, 0);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(16, img->nWidth);  // the tier-0 file
    tag_Kiv_IMAGE* state0 = store->GetImageSystem(1, 1, 0);
    tag_Kiv_IMAGE* state1 = store->GetImageSystem(1, 1, 1);
    ASSERT_NE(nullptr, state1);
    EXPECT_EQ(state0->pSurface, state1->pSurface);
    // The shared surface is counted once for each of the two table entries that hold it.
    EXPECT_EQ(2, state0->pSurface->refcount);  // one per table entry
    EXPECT_EQ(nullptr, store->GetImageSystem(0, 5, 0));
    // Invalidation frees the shared surface once per entry (ASan checks).
}

TEST_F(KivImageTest, UserGroups) {
    tag_Kiv_IMAGEGROUP user[3] = {
        {7, 0, 1, 6, 1, {0, 0, 0}, "/control/base1/base"},  // on demand
        {9, 0, 0, 2, 2, {0, 0, 0}, "/control/base2/base"},
        {7, 0, 0, 1, 1, {0, 0, 0}, "/control/base3/base"},  // id taken: never used
    };
    ASSERT_EQ(0, Init(KIV_TEST_IMAGES_DIR, user, 3));
    // Changing the caller's array after Init has no effect, because 9/1/1 is still found below.
    user[1].nImageCount = 0;  // the store keeps its own copy
    IKivImage* store = nullptr;
    ASSERT_EQ(0, IKivImage::KivImageCreate(store, 1920, 1080));

    tag_Kiv_IMAGE* a = store->GetImageUser(7, 1, 0);
    tag_Kiv_IMAGE* b = store->GetImageUser(7, 1, 0);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // On-demand records are new on every call and carry bFree 1, so the caller frees each one.
    EXPECT_NE(a, b);  // a fresh record on every call
    EXPECT_EQ(1u, a->bFree);
    EXPECT_EQ(24, a->nWidth);
    IKivImage::KivFreeImage(a);
    IKivImage::KivFreeImage(b);

    tag_Kiv_IMAGE* owned = store->GetImageUser(9, 1, 1);
    ASSERT_NE(nullptr, owned);
    // A record the store owns survives KivFreeImage: the same pointer comes back afterwards.
    IKivImage::KivFreeImage(owned);  // the store's: left alone
    EXPECT_EQ(owned, store->GetImageUser(9, 1, 1));
    EXPECT_EQ(nullptr, store->GetImageUser(8, 0, 0));

    tag_Kiv_IMAGE* file =
        IKivImage::KivLoadImage(KIV_TEST_IMAGES_DIR "/control/base1/base_0_0_2.bmp");
    ASSERT_NE(nullptr, file);
    // The file name ends in tier 2, hence 48 px wide. KivLoadImage ignores the store's tier.
    EXPECT_EQ(48, file->nWidth);
    IKivImage::KivFreeImage(file);
    EXPECT_EQ(nullptr, IKivImage::KivLoadImage("/nonexistent.bmp"));
}

TEST_F(KivImageTest, OverlongFileNamesCountAsMissing) {
    std::string folder(300, 'x');
    // Init and Create still succeed. A file name too long to build counts as missing, so lookups
    // give null.
    ASSERT_EQ(0, Init(("/tmp/" + folder).c_str()));
    IKivImage* store = nullptr;
    ASSERT_EQ(0, IKivImage::KivImageCreate(store, 800, 600));
    EXPECT_EQ(nullptr, store->GetImageSystem(0, 0, 0));
}
