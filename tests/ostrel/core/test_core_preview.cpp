// The live preview's address, title, failure notice and layout without a
// display; the address read back by the video panel gives the same
// credentials.
#include <gtest/gtest.h>

#include <vector>

#include "language.h"
#include "previewlayout.h"
#include "previewpixels.h"
#include "sondel.h"
#include "tool.h"
#include "zanpanel.h"

namespace {

TEST(PreviewAddress, FormatsAsThePanelExpectsAndKeepsCredentialsApart) {
    Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    const struct {
        const char* name;
        std::string user, password;
        int kind;
        std::string address;
        std::u16string titleEnd;
    } cases[] = {
        {"empty password, main", "admin", "", PREVIEW_MAIN,
         "kivi://admin@192.168.1.10:34567/mode=real&idc=1&ids=1", u" - Main Stream"},
        {"sub stream", "admin", "pw", PREVIEW_SUB,
         "kivi://admin:pw@192.168.1.10:34567/mode=real&idc=1&ids=2", u" - Sub Stream"},
        {"other kind: main without a name", "admin", "pw", 0,
         "kivi://admin:pw@192.168.1.10:34567/mode=real&idc=1&ids=1", u"192.168.1.10 - "},
        {"\"@\" doubled", "admin", "a@b", PREVIEW_MAIN,
         "kivi://admin:a@@b@192.168.1.10:34567/mode=real&idc=1&ids=1", u" - Main Stream"},
        {"user separators doubled", "us:er@x", "p:w/?", PREVIEW_MAIN,
         "kivi://us::er@@x:p:w/?@192.168.1.10:34567/mode=real&idc=1&ids=1", u" - Main Stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string address =
            LiveViewAddress(c.user, c.password, "192.168.1.10", 34567, c.kind);
        EXPECT_EQ(address, c.address);
        const std::u16string title = PreviewTitle("192.168.1.10", c.kind);
        EXPECT_EQ(title.substr(0, 12), u"Live View - ");
        EXPECT_EQ(title.substr(title.size() - c.titleEnd.size()), c.titleEnd);
        ZANPANEL_ADDRESS parsed{};
        ASSERT_EQ(ZanPanelParseAddress(address.c_str(), &parsed), 0);
        EXPECT_EQ(parsed.user, c.user);
        EXPECT_EQ(parsed.password, c.password);
        EXPECT_EQ(parsed.stream, PreviewStreamNumber(c.kind));
    }
}

// Each way an opening can end, and each way a view that played can stop,
// says in the window what happened: a device that cannot be reached is not
// a refused login, nor one that did not answer; a view that played says it
// stopped, not that it could not be opened.
TEST(PreviewOutcome, EachFailureSaysWhyTheViewIsNotShown) {
    Tool::LoadLanguageFile(0, Tool::ToWide(OSTREL_SOURCE_DIR "/"));
    const std::u16string notOpened = u"The live view could not be opened.";
    const std::u16string stopped = u"The live view stopped.";
    const struct {
        int result, step, loginError;
        std::u16string heading, reason;  // empty: the view plays
    } cases[] = {
        {0, ZANPANEL_FAIL_NONE, 0, u"", u""},
        {-1, ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_CONNECT, notOpened,
         u"Device unreachable or connection lost."},
        {-1, ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_TIMEOUT, notOpened, u"The login timed out."},
        {-1, ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_WRONG_PASSWORD, notOpened,
         u"Incorrect user name or password."},
        {-1, ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_LOCKED, notOpened,
         u"This account is locked. Please try again later."},
        {-1, ZANPANEL_FAIL_LOGIN, SONDEL_LOGIN_BUSY, notOpened,
         u"The device is busy. Please try again later."},
        {-1, ZANPANEL_FAIL_NO_ANSWER, 0, notOpened, u"The device did not answer."},
        {-1, ZANPANEL_FAIL_STREAM, 0, notOpened, u"The device refused the video stream."},
        {-1, ZANPANEL_FAIL_ENDED, 0, stopped, u"The device's video stream broke off."},
        {-1, ZANPANEL_FAIL_NO_PICTURE, 0, stopped,
         u"No picture came from the device for 5 seconds."},
        {-4, ZANPANEL_FAIL_NONE, 0, notOpened, u"Unknown error."},  // an address the panel refused
        {-7, ZANPANEL_FAIL_NONE, 0, notOpened, u"Unknown error."},  // no panel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Tool::ToUtf8(c.reason));
        const tag_PreviewOutcome o = PreviewOutcome(c.result, c.step, c.loginError);
        EXPECT_EQ(o.playing, c.reason.empty());
        EXPECT_EQ(o.reason, c.reason);
        EXPECT_EQ(o.heading, c.heading);
    }
}

// The notice stands centred in the video area, its buttons under the text,
// each wide enough for its caption, nothing overlapping, at any size.
TEST(PreviewLayout, NoticeIsCentredInTheVideoAreaWithRoomForItsCaptions) {
    const auto inside = [](const tag_OstrelRect& outer, const tag_OstrelRect& r) {
        return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
               r.bottom <= outer.bottom;
    };
    const auto apart = [](const tag_OstrelRect& a, const tag_OstrelRect& b) {
        return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
    };
    const struct {
        tag_OstrelRect video;
        int textH, retryW, closeW;
    } cases[] = {
        {{0, 50, 1151, 665}, 40, 60, 35},    // the usual window, short captions
        {{0, 50, 1920, 1080}, 40, 140, 90},  // maximised, long captions
        {{0, 50, 400, 300}, 120, 100, 100},  // small, a text of many lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video.Width());
        const int wrap = PreviewNoticeWrapWidth(c.video);
        EXPECT_LE(wrap, c.video.Width() - 40);
        const tag_PreviewNoticeLayout l =
            LayoutPreviewNotice(c.video, wrap, c.textH, c.retryW, c.closeW);
        for (const tag_OstrelRect& r : {l.text, l.retry, l.close}) EXPECT_TRUE(inside(c.video, r));
        EXPECT_EQ(l.text.Height(), c.textH);
        EXPECT_TRUE(apart(l.text, l.retry) && apart(l.text, l.close) && apart(l.retry, l.close));
        EXPECT_GE(l.retry.top, l.text.bottom);
        EXPECT_GT(l.retry.Width(), c.retryW);
        EXPECT_GT(l.close.Width(), c.closeW);
        EXPECT_GE(l.retry.Height(), 24);
        // Centred: as much room left of the text as right, and of the pair
        // of buttons.
        EXPECT_LE(std::abs((l.text.left - c.video.left) - (c.video.right - l.text.right)), 1);
        EXPECT_LE(std::abs((l.retry.left - c.video.left) - (c.video.right - l.close.right)), 1);
    }
}

TEST(PreviewLayout, PlacesFollowTheWindowAndTheLogo) {
    const tag_PreviewLayout l = LayoutPreview(1000, 600, 40, 40);
    EXPECT_EQ(l.video, (tag_OstrelRect{0, 50, 1000, 600}));
    EXPECT_EQ(l.close, (tag_OstrelRect{974, 4, 994, 24}));
    EXPECT_EQ(l.maximize, (tag_OstrelRect{952, 4, 972, 24}));
    EXPECT_EQ(l.logo, (tag_OstrelRect{10, 5, 50, 45}));
    EXPECT_EQ(l.title, (tag_OstrelRect{60, 15, 942, 35})) << "up to the maximise button";
    EXPECT_EQ(LayoutPreview(200, 300, 40, 40).title.Width(), 300) << "300 wide at least";
    EXPECT_EQ(LayoutPreview(500, 300, 0, 0).title.left, 52) << "32 x 32 without a logo";
    EXPECT_TRUE(InPreviewBand(50));
    EXPECT_FALSE(InPreviewBand(51));
    EXPECT_EQ(PreviewRect({100, 100, 1311, 800}), (tag_OstrelRect{130, 120, 1281, 785}));
}

// Every pixel in the display's form, for pictures of every length of tail
// (the conversion takes four pixels a step and must not read past the
// picture: each picture sits in a buffer of its exact size).
TEST(PreviewPixels, EveryPixelAsRedGreenBlueWord) {
    for (size_t pixels : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5},
                          size_t{6}, size_t{7}, size_t{8}, size_t{9}, size_t{13}, size_t{1150}}) {
        SCOPED_TRACE(pixels);
        std::vector<unsigned char> rgb(pixels * 3);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37 + 11);
        std::vector<uint32_t> out(pixels, 0xDEADBEEF);
        RgbToDisplayPixels(rgb.data(), out.data(), pixels);
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t want = uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 |
                                  uint32_t{rgb[3 * i + 2]};
            ASSERT_EQ(out[i], want) << "pixel " << i;
        }
    }
}

}  // namespace
