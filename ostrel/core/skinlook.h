// The look of Ostrel's own controls, decided without the toolkit: the skin
// images (ids, sizes, what each one shows), which image a skinned button
// shows, how an image is stretched onto a button, where the parts of a
// pop-up dialog go, and the texts that fill translated formats. The wx
// classes (xskinbutton, skinresource, popupframe, dlgtip, dlgmsg) only
// carry these decisions out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrelwindow.h"

// What a skin image shows.
enum class SkinGlyph {
    TEXT_BUTTON,  // a plain face for a text button
    CLOSE,
    MINIMIZE,
    MAXIMIZE,
    HELP,
    SEARCH,  // magnifier
    ALL,     // the letters ALL
    FIND,    // a list with a magnifier
    GLOBE,
    EXPORT,  // an arrow out of a tray
    MENU_WINDOW,
    MENU_WRENCH,
    MENU_RACK,
    MENU_GEAR,
    WARNING,   // red triangle, white exclamation mark, on white
    INFO,      // blue disc, white letter i, on white
    QUESTION,  // blue disc, white question mark, on white
    ERROR,     // red disc, white cross, on white
    // 16 x 16 icons of the settings tree
    TREE_LANGUAGE,  // a speech bubble
    TREE_SEARCH,    // a magnifier over a clock face
    TREE_COLUMNS,   // columns of a list
    TREE_ABOUT,     // the letter i in a circle
};

// Which of a set's four looks an image is.
enum class SkinState { NORMAL, PRESSED, HOVER, DISABLED };

struct tag_SkinImage {
    int id;
    int width;
    int height;
    SkinGlyph glyph;
    SkinState state;
};

// Every skin image of the program, one row per id.
const std::vector<tag_SkinImage>& SkinImages();
// The row of an id; nothing for an id without an image.
std::optional<tag_SkinImage> FindSkinImage(int id);

// A button's image set: normal, pressed, hover, disabled.
struct tag_SkinSet {
    int normal, pressed, hover, disabled;
};
constexpr tag_SkinSet SKIN_TEXT_BUTTON{179, 178, 180, 177};
constexpr tag_SkinSet SKIN_CLOSE{205, 204, 206, 205};
constexpr tag_SkinSet SKIN_MINIMIZE{208, 211, 209, 208};
constexpr tag_SkinSet SKIN_MAXIMIZE{214, 216, 215, 214};
constexpr tag_SkinSet SKIN_HELP{241, 240, 242, 241};
constexpr tag_SkinSet SKIN_SEARCH{199, 198, 200, 197};
constexpr tag_SkinSet SKIN_ALL{173, 172, 174, 171};
constexpr tag_SkinSet SKIN_FIND{188, 187, 189, 186};
constexpr tag_SkinSet SKIN_GLOBE{195, 194, 196, 193};
constexpr tag_SkinSet SKIN_EXPORT{232, 230, 233, 228};
constexpr tag_SkinSet SKIN_MENU_DEVICES{184, 185, 184, 184};
constexpr tag_SkinSet SKIN_MENU_BATCH{175, 176, 175, 175};
constexpr tag_SkinSet SKIN_MENU_CALCULATOR{236, 237, 236, 236};
constexpr tag_SkinSet SKIN_MENU_SETTINGS{201, 202, 201, 201};
constexpr int SKIN_WARNING = 132;
constexpr int SKIN_INFO = 133;
constexpr int SKIN_QUESTION = 134;
constexpr int SKIN_ERROR = 135;
constexpr int SKIN_TREE_LANGUAGE = 154;
constexpr int SKIN_TREE_SEARCH = 224;
constexpr int SKIN_TREE_COLUMNS = 153;
constexpr int SKIN_TREE_ABOUT = 217;
constexpr int SKIN_TREE_ICON = 16;

// The state of a skinned button as its drawing sees it.
struct tag_SkinButtonState {
    int forcedImage = 0;  // 0: follow the state; 1 pressed; 2 hover; other: disabled
    bool enabled = true;
    bool pushed = false;  // pressed with the pointer over it
    bool hover = false;
    bool hasHoverImage = true;
};

// Which image a button shows: the first that applies of forced, disabled,
// pushed, hover (when it has a hover image), normal.
SkinState ChooseSkinImage(const tag_SkinButtonState& s);

// The forced-image rule of the pages: the pressed look (1) marks the current
// entry, the disabled look (3) a command that waits for a search.
constexpr int FORCED_NONE = 0;
constexpr int FORCED_PRESSED = 1;
constexpr int FORCED_HOVER = 2;
constexpr int FORCED_DISABLED = 3;

// One piece of an image copied (stretched) onto a button.
struct tag_Slice {
    tag_OstrelRect from;  // in the image
    tag_OstrelRect to;    // on the button
};
// An image of the button's size is copied as it is; any other is drawn in
// three slices that keep its 10-pixel ends and stretch the middle. Narrow
// images or buttons (20 pixels or less) are stretched whole.
std::vector<tag_Slice> StretchSlices(int imageW, int imageH, int buttonW, int buttonH);

// The text rectangle of a button (2 pixels in from left and right) and
// whether its caption, textW pixels wide, needs the tooltip.
tag_OstrelRect ButtonTextRect(int buttonW, int buttonH);
inline bool CaptionNeedsTooltip(int textW, int buttonW) {
    return textW > buttonW - 4;
}
constexpr int SKIN_TOOLTIP_DELAY_MS = 600;

// The pop-up dialog frame shared by the small dialogs: a dark caption band
// over a white body, the caption static and the close button in the band,
// dragging by the band.
constexpr int POPUP_BAND = 40;
constexpr unsigned POPUP_BAND_COLOUR = 0x313131;
constexpr unsigned POPUP_BODY_COLOUR = 0xFFFFFF;
constexpr unsigned POPUP_CAPTION_TEXT = 0xFFFFFF;
constexpr unsigned POPUP_TEXT = 0x000000;
constexpr int IDC_POPUP_CAPTION = 1127;
constexpr int IDC_POPUP_CLOSE = 1113;
struct tag_PopupLayout {
    tag_OstrelRect caption, close;
};
// The caption takes the band from x 10 to 6 pixels before the close button
// (at least 100 pixels). One line sits at (10, 10), 20 high or a line's
// height lineH if more; a caption wrapped into lines (each lineH high) is
// centred in the band with as many lines as the band holds.
tag_PopupLayout LayoutPopupCaption(int clientW, int lines = 1, int lineH = 20);
// How many caption lines of lineH pixels the band holds (at least one).
int PopupCaptionMaxLines(int lineH);
// A press at this client row grabs the dialog (rows 0 to 39).
inline bool InPopupBand(int clientY) {
    return clientY >= 0 && clientY < POPUP_BAND;
}

// The message box. It has at least this size and grows with its text: the
// text wraps at TIP_TEXT_MAX_WIDTH pixels, so the box first widens up to
// that and then takes more lines.
constexpr int TIP_WIDTH = 340;
constexpr int TIP_HEIGHT = 200;
constexpr int TIP_TEXT_WIDTH = 236;
constexpr int TIP_TEXT_HEIGHT = 64;
constexpr int TIP_TEXT_MAX_WIDTH = 440;
constexpr unsigned TIP_BUTTON_BAND_COLOUR = 0xF7F5F3;
constexpr int TIP_BUTTON_BAND = 40;
struct tag_TipLayout {
    int width = TIP_WIDTH, height = TIP_HEIGHT;  // the client area
    tag_OstrelRect ok, cancel;                   // cancel is empty when hidden
    tag_OstrelRect icon, text;
};
// The places for a text of textW x textH pixels (as wrapped); the buttons
// keep to the bottom right corner. A lone OK sits where Cancel would be.
tag_TipLayout LayoutTip(bool twoButtons, int textW = TIP_TEXT_WIDTH, int textH = TIP_TEXT_HEIGHT);
// The image the icon area shows when the caller asks for an icon: the
// information image for kind 64 (the success messages), the warning image
// for 16, 32 and 48; 0 (the area stays empty) otherwise.
int TipIconImage(bool showIcon, int iconKind);
// The icon kind of a box that tells an outcome: information for a success
// ("info.operate_success", "tx.success"), error for any other.
int ResultIconKind(std::string_view resultKey);
inline bool TipShowsIcon(bool showIcon, int iconKind) {
    return TipIconImage(showIcon, iconKind) != 0;
}

// The wait box: its picture centred in the client area; a client side
// smaller than the picture counts as the picture's side plus 10.
tag_OstrelRect PlaceWaitPicture(int clientW, int clientH, int pictureW, int pictureH);
constexpr int WAIT_BOX_WIDTH = 240;
constexpr int WAIT_BOX_HEIGHT = 151;
constexpr int WAIT_PICTURE = 30;

// The cover window's constant opacity (of 255).
constexpr int COVER_ALPHA = 190;

// The banded report list (device list, capacity calculator): row colours,
// the white cell grid, and which column dividers the user may drag.
constexpr unsigned LIST_EVEN_ROW = 0xD1CDCB;
constexpr unsigned LIST_ODD_ROW = 0xC0BAB4;
constexpr unsigned LIST_SELECTED_ROW = 0xFFB470;
constexpr unsigned LIST_GRID = 0xFFFFFF;
constexpr unsigned LIST_HEADER = 0x313131;
constexpr unsigned LIST_HEADER_TEXT = 0xFFFFFF;
constexpr int LIST_ROW_HEIGHT = 24;
constexpr int LIST_HEADER_HEIGHT = 26;
// The background of a row: selected rows in the selection colour, the
// others banded by index.
inline unsigned ListRowColour(size_t row, bool selected) {
    if (selected) return LIST_SELECTED_ROW;
    return row % 2 == 0 ? LIST_EVEN_ROW : LIST_ODD_ROW;
}
// The area right of the last column keeps the band colour, selected or not.
inline unsigned ListFillerColour(size_t row) {
    return ListRowColour(row, false);
}
// Bit i of the mask lets the user drag the divider of column i.
inline bool ListColumnResizable(uint32_t mask, int column) {
    return column >= 0 && column < 32 && (mask >> column & 1u) != 0;
}

// A translated text used as a format: each "%s", "%d", "%u" or "%ls" takes
// the next argument, in order, as plain text; "%%" is one "%". Everything
// else, placeholders beyond the arguments included, is shown as written, so
// a language file can neither crash nor misformat the program.
std::u16string FormatText(const std::u16string& format, const std::vector<std::u16string>& args);
