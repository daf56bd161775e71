/*
 * Builds the program's skin image table once, from the four ids of each button set plus the
 * single-look message-box and tree icons, and looks ids up in it. The other functions are pure
 * rules: which look a button shows, how an image is cut into slices to fill a button, where the
 * pop-up caption, message-box and wait-box parts go, which icon an outcome box gets, and how a
 * translated format is filled with its arguments.
 */
#include "skinlook.h"

#include <algorithm>
#include <utility>

namespace {

// Example: Sized(10, 0, 5, 20) gives {10, 0, 15, 20}.
tag_OstrelRect Sized(int left, int top, int w, int h) {
    return {left, top, left + w, top + h};
}

// Every look of a set shares the set's size and glyph. For example, SKIN_CLOSE {205, 204, 206,
// 205} yields three rows, because the second 205 is skipped.
void AddSet(std::vector<tag_SkinImage>& rows, const tag_SkinSet& set, int w, int h, SkinGlyph g) {
    const std::pair<int, SkinState> looks[] = {{set.normal, SkinState::NORMAL},
                                               {set.pressed, SkinState::PRESSED},
                                               {set.hover, SkinState::HOVER},
                                               {set.disabled, SkinState::DISABLED}};
    for (const auto& [id, state] : looks) {
        // Sets that reuse an id (the normal image as the disabled one) keep
        // the first look of it.
        const bool known = std::any_of(rows.begin(), rows.end(),
                                       [id = id](const tag_SkinImage& r) { return r.id == id; });
        if (!known) rows.push_back({id, w, h, g, state});
    }
}

std::vector<tag_SkinImage> BuildImages() {
    std::vector<tag_SkinImage> rows;
    AddSet(rows, SKIN_TEXT_BUTTON, 88, 32, SkinGlyph::TEXT_BUTTON);
    AddSet(rows, SKIN_CLOSE, 20, 20, SkinGlyph::CLOSE);
    AddSet(rows, SKIN_MINIMIZE, 20, 20, SkinGlyph::MINIMIZE);
    AddSet(rows, SKIN_MAXIMIZE, 20, 20, SkinGlyph::MAXIMIZE);
    AddSet(rows, SKIN_HELP, 20, 20, SkinGlyph::HELP);
    AddSet(rows, SKIN_SEARCH, 36, 36, SkinGlyph::SEARCH);
    AddSet(rows, SKIN_ALL, 28, 28, SkinGlyph::ALL);
    AddSet(rows, SKIN_FIND, 28, 28, SkinGlyph::FIND);
    AddSet(rows, SKIN_GLOBE, 28, 28, SkinGlyph::GLOBE);
    AddSet(rows, SKIN_EXPORT, 28, 28, SkinGlyph::EXPORT);
    // The menu sets repeat their normal id for hover and disabled, so each one adds only a normal
    // row and a pressed row.
    AddSet(rows, SKIN_MENU_DEVICES, 60, 60, SkinGlyph::MENU_WINDOW);
    AddSet(rows, SKIN_MENU_BATCH, 60, 60, SkinGlyph::MENU_WRENCH);
    AddSet(rows, SKIN_MENU_CALCULATOR, 60, 60, SkinGlyph::MENU_RACK);
    AddSet(rows, SKIN_MENU_SETTINGS, 60, 60, SkinGlyph::MENU_GEAR);
    // Single-look images are pushed directly, without the duplicate check.
    rows.push_back({SKIN_WARNING, 80, 78, SkinGlyph::WARNING, SkinState::NORMAL});
    rows.push_back({SKIN_INFO, 80, 78, SkinGlyph::INFO, SkinState::NORMAL});
    rows.push_back({SKIN_QUESTION, 80, 78, SkinGlyph::QUESTION, SkinState::NORMAL});
    rows.push_back({SKIN_ERROR, 80, 78, SkinGlyph::ERROR, SkinState::NORMAL});
    for (const auto& [id, glyph] : {std::pair{SKIN_TREE_LANGUAGE, SkinGlyph::TREE_LANGUAGE},
                                    std::pair{SKIN_TREE_SEARCH, SkinGlyph::TREE_SEARCH},
                                    std::pair{SKIN_TREE_COLUMNS, SkinGlyph::TREE_COLUMNS},
                                    std::pair{SKIN_TREE_ABOUT, SkinGlyph::TREE_ABOUT}}) {
        rows.push_back({id, SKIN_TREE_ICON, SKIN_TREE_ICON, glyph, SkinState::NORMAL});
    }
    return rows;
}

}  // namespace

const std::vector<tag_SkinImage>& SkinImages() {
    static const std::vector<tag_SkinImage> rows = BuildImages();
    return rows;
}

// This is a linear search, and the first row with the id wins.
std::optional<tag_SkinImage> FindSkinImage(int id) {
    for (const tag_SkinImage& r : SkinImages()) {
        if (r.id == id) return r;
    }
    return std::nullopt;
}

SkinState ChooseSkinImage(const tag_SkinButtonState& s) {
    // Any forcedImage other than 0, 1 or 2 shows the disabled look before enabled, pushed or hover
    // is looked at.
    switch (s.forcedImage) {
        case FORCED_NONE:
            break;
        case FORCED_PRESSED:
            return SkinState::PRESSED;
        case FORCED_HOVER:
            return SkinState::HOVER;
        default:
            return SkinState::DISABLED;
    }
    if (!s.enabled) return SkinState::DISABLED;
    if (s.pushed) return SkinState::PRESSED;
    // A hovered button without a hover image stays NORMAL.
    if (s.hover && s.hasHoverImage) return SkinState::HOVER;
    return SkinState::NORMAL;
}

std::vector<tag_Slice> StretchSlices(int imageW, int imageH, int buttonW, int buttonH) {
    if (imageW <= 0 || imageH <= 0 || buttonW <= 0 || buttonH <= 0) return {};
    const tag_OstrelRect whole = Sized(0, 0, imageW, imageH);
    if (imageW == buttonW && imageH == buttonH) return {{whole, whole}};
    // With 10-pixel ends on both sides, the middle would be zero or negative at 20 pixels or less,
    // so the whole image is stretched instead.
    if (imageW <= 20 || buttonW <= 20) return {{whole, Sized(0, 0, buttonW, buttonH)}};
    // Example: an 88 x 32 image on a 120 x 32 button maps image x 0-10 to 0-10, 10-78 to 10-110,
    // and 78-88 to 110-120.
    return {
        {Sized(0, 0, 10, imageH), Sized(0, 0, 10, buttonH)},
        {Sized(10, 0, imageW - 20, imageH), Sized(10, 0, buttonW - 20, buttonH)},
        {Sized(imageW - 10, 0, 10, imageH), Sized(buttonW - 10, 0, 10, buttonH)},
    };
}

tag_OstrelRect ButtonTextRect(int buttonW, int buttonH) {
    // For a button 4 pixels wide or less, the right edge is held at 2, which gives an empty rect
    // rather than an inverted one.
    return {2, 0, std::max(2, buttonW - 2), buttonH};
}

// Example: lineH 18 gives (40 - 4) / 18 = 2 lines; a lineH of 0 or less counts as one line.
int PopupCaptionMaxLines(int lineH) {
    // Two pixels of the band stay clear above and below.
    return lineH <= 0 ? 1 : std::max(1, (POPUP_BAND - 4) / lineH);
}

tag_PopupLayout LayoutPopupCaption(int clientW, int lines, int lineH) {
    // The close button sits 24 from the right, with a 6-pixel gap before it and a 10-pixel left
    // margin. So clientW 400 gives a width of 360.
    const int width = std::max(100, clientW - 24 - 6 - 10);
    const int count = std::clamp(lines, 1, PopupCaptionMaxLines(lineH));
    // Example: two lines of 16 give height 32 and top (40 - 32) / 2 = 4, while one line of 16
    // keeps height 20 and top 10.
    const int height = std::max(20, count * std::max(0, lineH));
    // A taller caption is centred where the one-line place would cut it.
    const int top = height <= 20 ? 10 : std::max(0, (POPUP_BAND - height) / 2);
    return {Sized(10, top, width, height), Sized(clientW - 24, 6, 20, 20)};
}

tag_TipLayout LayoutTip(bool twoButtons, int textW, int textH) {
    constexpr int textLeft = 84, textTop = 84, right = 20, gap = 12;
    textW = std::max(textW, TIP_TEXT_WIDTH);
    textH = std::max(textH, TIP_TEXT_HEIGHT);
    tag_TipLayout l;
    // Example: a 300 x 100 text gives width max(340, 84 + 300 + 20) = 404 and height max(200, 84 +
    // 100 + 12 + 40) = 236, with the buttons at top 202.
    l.width = std::max(TIP_WIDTH, textLeft + textW + right);
    l.height = std::max(TIP_HEIGHT, textTop + textH + gap + TIP_BUTTON_BAND);
    const int top = l.height - 34;
    l.cancel = Sized(l.width - 102, top, 80, 28);
    l.ok = twoButtons ? Sized(l.width - 202, top, 80, 28) : l.cancel;
    if (!twoButtons) l.cancel = {};
    l.icon = Sized(40, 88, 36, 35);
    l.text = Sized(textLeft, textTop, l.width - textLeft - right, textH);
    return l;
}

int TipIconImage(bool showIcon, int iconKind) {
    // Each kind its own picture: a success or a notice is no warning.
    if (!showIcon) return 0;
    switch (iconKind) {
        case 16:
            return SKIN_ERROR;
        case 32:
            return SKIN_QUESTION;
        case 48:
            return SKIN_WARNING;
        case 64:
            return SKIN_INFO;
        default:
            return 0;
    }
}

int ResultIconKind(std::string_view resultKey) {
    // Only these two keys give 64; every other key gives 16.
    return resultKey == "info.operate_success" || resultKey == "tx.success" ? 64 : 16;
}

tag_OstrelRect PlaceWaitPicture(int clientW, int clientH, int pictureW, int pictureH) {
    // Example: a client side of 20 with a 30-pixel picture becomes 40, which puts the picture at
    // 5.
    if (clientW < pictureW) clientW = pictureW + 10;
    if (clientH < pictureH) clientH = pictureH + 10;
    return Sized((clientW - pictureW) / 2, (clientH - pictureH) / 2, pictureW, pictureH);
}

std::u16string FormatText(const std::u16string& format, const std::vector<std::u16string>& args) {
    std::u16string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != u'%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        const char16_t c = format[i + 1];
        if (c == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        size_t len = 0;
        if (c == u's' || c == u'd' || c == u'u') {
            len = 2;
        } else if (c == u'l' && i + 2 < format.size() && format[i + 2] == u's') {
            len = 3;
        }
        // Only the "%" is copied here; the next pass copies the following character as plain text,
        // so "%x" comes out as "%x".
        if (len == 0 || next >= args.size()) {
            out += format[i];  // shown as written
            continue;
        }
        out += args[next++];
        // This leaves i on the placeholder's last character before ++i. For example, "%d of %s"
        // with {"3", "7"} gives "3 of 7".
        i += len - 1;
    }
    return out;
}
