// The look of the skinned controls without a display: the skin image table,
// the image a button shows, stretching, the pop-up frame, the message box
// layout, the wait box and translated formats.
#include <gtest/gtest.h>

#include <set>

#include "skinlook.h"

namespace {

TEST(SkinImages, EverySetHasItsSizeAndFourLooks) {
    const struct {
        const char* name;
        tag_SkinSet set;
        int w, h;
        SkinGlyph glyph;
    } sets[] = {
        {"text button", SKIN_TEXT_BUTTON, 88, 32, SkinGlyph::TEXT_BUTTON},
        {"close", SKIN_CLOSE, 20, 20, SkinGlyph::CLOSE},
        {"minimise", SKIN_MINIMIZE, 20, 20, SkinGlyph::MINIMIZE},
        {"maximise", SKIN_MAXIMIZE, 20, 20, SkinGlyph::MAXIMIZE},
        {"help", SKIN_HELP, 20, 20, SkinGlyph::HELP},
        {"search", SKIN_SEARCH, 36, 36, SkinGlyph::SEARCH},
        {"show all", SKIN_ALL, 28, 28, SkinGlyph::ALL},
        {"find", SKIN_FIND, 28, 28, SkinGlyph::FIND},
        {"network", SKIN_GLOBE, 28, 28, SkinGlyph::GLOBE},
        {"export", SKIN_EXPORT, 28, 28, SkinGlyph::EXPORT},
        {"menu devices", SKIN_MENU_DEVICES, 60, 60, SkinGlyph::MENU_WINDOW},
        {"menu batch", SKIN_MENU_BATCH, 60, 60, SkinGlyph::MENU_WRENCH},
        {"menu calculator", SKIN_MENU_CALCULATOR, 60, 60, SkinGlyph::MENU_RACK},
        {"menu settings", SKIN_MENU_SETTINGS, 60, 60, SkinGlyph::MENU_GEAR},
    };
    // Collects every id the sets, pictures and icons use. At the end its size must equal the
    // table's size, so the table holds no row outside these names.
    std::set<int> named;
    for (const auto& s : sets) {
        SCOPED_TRACE(s.name);
        for (int id : {s.set.normal, s.set.pressed, s.set.hover, s.set.disabled}) {
            named.insert(id);
            const auto image = FindSkinImage(id);
            ASSERT_TRUE(image.has_value()) << id;
            EXPECT_EQ(image->width, s.w);
            EXPECT_EQ(image->height, s.h);
            EXPECT_EQ(image->glyph, s.glyph);
        }
        // Only the pressed and normal looks are checked for their state here.
        EXPECT_EQ(FindSkinImage(s.set.pressed)->state, SkinState::PRESSED);
        EXPECT_EQ(FindSkinImage(s.set.normal)->state, SkinState::NORMAL);
    }
    // The hover and disabled looks of the sets that have their own.
    EXPECT_EQ(FindSkinImage(180)->state, SkinState::HOVER);
    EXPECT_EQ(FindSkinImage(177)->state, SkinState::DISABLED);
    EXPECT_EQ(FindSkinImage(197)->state, SkinState::DISABLED);
    EXPECT_EQ(FindSkinImage(233)->state, SkinState::HOVER);
    // The message box's four images.
    for (int id : {SKIN_WARNING, SKIN_INFO, SKIN_QUESTION, SKIN_ERROR}) {
        const auto picture = FindSkinImage(id);
        ASSERT_TRUE(picture.has_value()) << id;
        EXPECT_EQ(picture->width, 80);
        EXPECT_EQ(picture->height, 78);
        named.insert(id);
    }
    // The settings tree's icons: one look each.
    for (int id : {SKIN_TREE_LANGUAGE, SKIN_TREE_SEARCH, SKIN_TREE_COLUMNS, SKIN_TREE_ABOUT}) {
        const auto icon = FindSkinImage(id);
        ASSERT_TRUE(icon.has_value()) << id;
        EXPECT_EQ(icon->width, SKIN_TREE_ICON);
        EXPECT_EQ(icon->height, SKIN_TREE_ICON);
        named.insert(id);
    }
    EXPECT_EQ(SkinImages().size(), named.size()) << "one row per id, none unnamed";
    // Ids outside the table, such as 0 and 203, give no image.
    EXPECT_FALSE(FindSkinImage(0).has_value());
    EXPECT_FALSE(FindSkinImage(203).has_value());
}

TEST(SkinButton, ImageFollowsForcedThenDisabledThenPushedThenHover) {
    const struct {
        const char* name;
        tag_SkinButtonState state;
        SkinState shown;
    } cases[] = {
        {"normal", {}, SkinState::NORMAL},
        {"hover", {.hover = true}, SkinState::HOVER},
        {"hover without a hover image", {.hover = true, .hasHoverImage = false}, SkinState::NORMAL},
        {"pushed", {.pushed = true, .hover = true}, SkinState::PRESSED},
        {"disabled beats pushed", {.enabled = false, .pushed = true}, SkinState::DISABLED},
        {"forced 3 while hovered and enabled",
         {.forcedImage = 3, .hover = true},
         SkinState::DISABLED},
        {"forced 1 on a disabled button", {.forcedImage = 1, .enabled = false}, SkinState::PRESSED},
        {"forced 2", {.forcedImage = 2}, SkinState::HOVER},
        {"any other forced value", {.forcedImage = 9}, SkinState::DISABLED},
    };
    // A non-zero forcedImage wins over everything: 1 gives pressed, 2 gives hover, and 3 or any
    // other value gives disabled. Without it, disabled comes first, then pushed, then hover, but
    // only when hasHoverImage is set. The defaults of an empty state show normal.
    for (const auto& c : cases) EXPECT_EQ(ChooseSkinImage(c.state), c.shown) << c.name;
}

TEST(SkinButton, StretchKeepsTheTenPixelEnds) {
    // Same size: copied unchanged.
    const auto same = StretchSlices(88, 32, 88, 32);
    ASSERT_EQ(same.size(), 1u);
    EXPECT_EQ(same[0].from, same[0].to);
    // 200 pixels wide with the 88 x 32 set: ends kept, middle stretched.
    const auto wide = StretchSlices(88, 32, 200, 28);
    ASSERT_EQ(wide.size(), 3u);
    EXPECT_EQ(wide[0].from, (tag_OstrelRect{0, 0, 10, 32}));
    EXPECT_EQ(wide[0].to, (tag_OstrelRect{0, 0, 10, 28}));
    EXPECT_EQ(wide[1].from, (tag_OstrelRect{10, 0, 78, 32}));
    EXPECT_EQ(wide[1].to, (tag_OstrelRect{10, 0, 190, 28}));
    EXPECT_EQ(wide[2].from, (tag_OstrelRect{78, 0, 88, 32}));
    EXPECT_EQ(wide[2].to, (tag_OstrelRect{190, 0, 200, 28}));
    // Too narrow for ends: the whole image is stretched.
    EXPECT_EQ(StretchSlices(20, 20, 36, 36).size(), 1u);
    // A source with no size gives no slices.
    EXPECT_TRUE(StretchSlices(0, 0, 10, 10).empty());
}

TEST(SkinButton, CaptionWiderThanTheButtonLessFourGetsTheTooltip) {
    // A tooltip is needed when the caption is wider than the button less 4: for 80, a width of 76
    // fits and 77 does not.
    EXPECT_FALSE(CaptionNeedsTooltip(76, 80));
    EXPECT_TRUE(CaptionNeedsTooltip(77, 80));
    // The text rectangle is inset 2 pixels on each side.
    EXPECT_EQ(ButtonTextRect(80, 28), (tag_OstrelRect{2, 0, 78, 28}));
}

TEST(PopupFrame, CaptionCloseAndDragBand) {
    // In a 340-wide popup the close button is 20 pixels wide and 4 from the right edge (316 to
    // 336), and the caption stops 6 before it, at 310.
    const tag_PopupLayout l = LayoutPopupCaption(340);
    // The caption reaches to 6 pixels before the close button.
    EXPECT_EQ(l.caption, (tag_OstrelRect{10, 10, 310, 30}));
    EXPECT_EQ(l.close, (tag_OstrelRect{316, 6, 336, 26}));
    // The drag band covers rows 0 to 39, and nothing above it.
    EXPECT_TRUE(InPopupBand(0));
    EXPECT_TRUE(InPopupBand(39));
    EXPECT_FALSE(InPopupBand(40));
    EXPECT_FALSE(InPopupBand(-1));
}

// A caption that takes more lines is centred in the band, as many lines as
// the band holds; one line keeps its place.
TEST(PopupFrame, WrappedCaptionIsCentredInTheBand) {
    // The band's 40 rows divided by the line height, at least 1: 40 / 17 = 2, 40 / 12 = 3. 50 and
    // 0 both give 1, so a height of 0 is never divided by.
    EXPECT_EQ(PopupCaptionMaxLines(17), 2);
    EXPECT_EQ(PopupCaptionMaxLines(12), 3);
    EXPECT_EQ(PopupCaptionMaxLines(50), 1);
    EXPECT_EQ(PopupCaptionMaxLines(0), 1);
    const struct {
        int lines, lineH;
        tag_OstrelRect caption;
    } cases[] = {
        {1, 17, {10, 10, 284, 30}}, {2, 17, {10, 3, 284, 37}},
        {5, 17, {10, 3, 284, 37}},  // the band holds two
        {1, 24, {10, 8, 284, 32}},  // a tall font's one line
        {3, 12, {10, 2, 284, 38}},
    };
    // Two lines of 17 take 34 pixels, centred in 40 as 3 to 37. Five lines are cut to the two the
    // band holds. Three lines of 12 take 36, as 2 to 38. One line of 24 is centred as 8 to 32,
    // while one line of 17 keeps its fixed 10 to 30.
    for (const auto& c : cases) {
        // Labels each case as lines * 100 + lineH, so two lines of 17 show as 217.
        SCOPED_TRACE(c.lines * 100 + c.lineH);
        const tag_PopupLayout l = LayoutPopupCaption(314, c.lines, c.lineH);
        EXPECT_EQ(l.caption, c.caption);
        EXPECT_GE(l.caption.top, 0);
        EXPECT_LE(l.caption.bottom, POPUP_BAND);
        EXPECT_EQ(l.close, (tag_OstrelRect{290, 6, 310, 26}));
    }
}

TEST(Tip, LoneOkTakesCancelsPlaceAndIconsFollowTheKind) {
    const tag_TipLayout two = LayoutTip(true);
    const tag_TipLayout one = LayoutTip(false);
    EXPECT_LT(two.ok.right, two.cancel.left);
    // Without a cancel button, OK takes cancel's rectangle and cancel is left empty.
    EXPECT_EQ(one.ok, two.cancel);
    EXPECT_EQ(one.cancel, tag_OstrelRect{});
    // Each kind its own picture: a success is no warning.
    const std::pair<int, int> pictures[] = {
        {16, SKIN_ERROR}, {32, SKIN_QUESTION}, {48, SKIN_WARNING}, {64, SKIN_INFO}, {0, 0}};
    for (const auto& [kind, image] : pictures) {
        EXPECT_EQ(TipIconImage(true, kind), image) << kind;
        if (image != 0) {
            EXPECT_TRUE(FindSkinImage(image).has_value()) << image;
        }
    }
    // An outcome: information for a success, an error for the rest.
    EXPECT_EQ(ResultIconKind("info.operate_success"), 64);
    EXPECT_EQ(ResultIconKind("tx.success"), 64);
    for (const char* failure : {"info.operate_fail", "info.operate_timeout", "tx.fail"})
        EXPECT_EQ(ResultIconKind(failure), 16) << failure;
    // No icon is shown for kind 0, or when the first argument is false.
    EXPECT_FALSE(TipShowsIcon(true, 0));
    EXPECT_FALSE(TipShowsIcon(false, 48));
}

TEST(Tip, BoxGrowsWithItsWrappedTextAndKeepsButtonsInTheCorner) {
    // A short text keeps the least box.
    EXPECT_EQ(LayoutTip(false, 100, 20).width, TIP_WIDTH);
    EXPECT_EQ(LayoutTip(false, 100, 20).height, TIP_HEIGHT);
    // At the maximum text width the text rectangle takes the full size given. The box is 20 wider
    // than the text's right edge, and the buttons sit 22 from the right and 6 from the bottom.
    const tag_TipLayout l = LayoutTip(true, TIP_TEXT_MAX_WIDTH, 120);
    EXPECT_EQ(l.text.Width(), TIP_TEXT_MAX_WIDTH);
    EXPECT_EQ(l.text.Height(), 120);
    EXPECT_EQ(l.width, l.text.right + 20);
    EXPECT_LE(l.text.bottom, l.height - TIP_BUTTON_BAND);
    EXPECT_EQ(l.cancel.right, l.width - 22);
    EXPECT_EQ(l.cancel.bottom, l.height - 6);
    EXPECT_EQ(l.ok.top, l.cancel.top);
    EXPECT_LT(l.ok.right, l.cancel.left);
}

TEST(WaitBox, PictureIsCentredAndSmallClientsCountAsPicturePlusTen) {
    // (240 - 30) / 2 = 105 across and (151 - 30) / 2 = 60 down, rounded down.
    EXPECT_EQ(PlaceWaitPicture(240, 151, 30, 30), (tag_OstrelRect{105, 60, 135, 90}));
    // A width of 10, smaller than the picture, counts as 30 + 10 = 40, so the left edge is (40 -
    // 30) / 2 = 5; a height of 0 gives a top of 5 the same way.
    EXPECT_EQ(PlaceWaitPicture(10, 151, 30, 30), (tag_OstrelRect{5, 60, 35, 90}));
    EXPECT_EQ(PlaceWaitPicture(240, 0, 30, 30), (tag_OstrelRect{105, 5, 135, 35}));
}

TEST(FormatText, PlaceholdersTakeArgumentsLiterallyAndTheRestStaysAsWritten) {
    const struct {
        const char* name;
        std::u16string format;
        std::vector<std::u16string> args;
        std::u16string shown;
    } cases[] = {
        {"no arguments", u"%s%s%n", {}, u"%s%s%n"},
        {"one argument", u"Login %s failed", {u"10.0.0.2"}, u"Login 10.0.0.2 failed"},
        {"argument holding a format", u"%s and %s", {u"%n%s", u"b"}, u"%n%s and b"},
        {"more placeholders than arguments", u"%s %d %s", {u"a"}, u"a %d %s"},
        {"number and wide forms", u"%d|%u|%ls", {u"1", u"2", u"3"}, u"1|2|3"},
        {"percent sign", u"100%% of %s", {u"x"}, u"100% of x"},
        {"unknown conversion", u"%x %p %", {u"a"}, u"%x %p %"},
    };
    // %s, %d, %u and %ls each take the next argument as plain text, so a %n or %s inside an
    // argument stays as written. %% becomes %. Placeholders past the last argument and any other
    // conversion stay unchanged.
    for (const auto& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.shown) << c.name;
}

TEST(List, RowsAreBandedSelectedRowsStandOutAndTheMaskLocksDividers) {
    // Rows alternate by the parity of their index, and a selected row takes its own colour over
    // the band. The filler colour follows the index only.
    EXPECT_EQ(ListRowColour(0, false), 0xD1CDCBu);
    EXPECT_EQ(ListRowColour(1, false), 0xC0BAB4u);
    EXPECT_EQ(ListRowColour(2, false), 0xD1CDCBu);
    EXPECT_EQ(ListRowColour(1, true), 0xFFB470u);
    EXPECT_EQ(ListFillerColour(1), 0xC0BAB4u);  // by index, not by selection
    // Bit n of the mask lets column n be resized, so 0x0F unlocks columns 0 to 3.
    for (int column = 0; column < 8; ++column)
        EXPECT_EQ(ListColumnResizable(0x0F, column), column < 4) << column;
    // Columns outside 0 to 31 are never resizable, even with every bit set.
    EXPECT_FALSE(ListColumnResizable(0xFFFFFFFF, 32));
    EXPECT_FALSE(ListColumnResizable(0xFFFFFFFF, -1));
}

}  // namespace
