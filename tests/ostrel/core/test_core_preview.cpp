// The live preview's address, title and layout without a display; the
// address read back by the video panel gives the same credentials.
#include <gtest/gtest.h>

#include "language.h"
#include "previewlayout.h"
#include "tool.h"
#include "zanpanel.h"

namespace {

TEST(PreviewAddress, FormatsAsThePanelExpectsAndKeepsCredentialsApart) {
    Tool::LoadLanguageFile(0, Tool::ToWide(std::string(OSTREL_SOURCE_DIR) + "/"));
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

TEST(PreviewLayout, PlacesFollowTheWindowAndTheLogo) {
    const tag_PreviewLayout l = LayoutPreview(1000, 600, 40, 40);
    EXPECT_EQ(l.video, (tag_OstrelRect{0, 50, 1000, 600}));
    EXPECT_EQ(l.close, (tag_OstrelRect{974, 4, 994, 24}));
    EXPECT_EQ(l.maximize, (tag_OstrelRect{952, 4, 972, 24}));
    EXPECT_EQ(l.logo, (tag_OstrelRect{10, 5, 50, 45}));
    EXPECT_EQ(l.title, (tag_OstrelRect{60, 15, 360, 35}));
    EXPECT_EQ(LayoutPreview(500, 300, 0, 0).title.left, 52) << "32 x 32 without a logo";
    EXPECT_TRUE(InPreviewBand(50));
    EXPECT_FALSE(InPreviewBand(51));
    EXPECT_EQ(PreviewRect({100, 100, 1311, 800}), (tag_OstrelRect{130, 120, 1281, 785}));
}

}  // namespace
