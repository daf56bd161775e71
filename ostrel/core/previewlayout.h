// The live preview's decisions without the toolkit: the live-view address
// handed to the video panel, the title, what the window says when the view
// cannot be opened, and the places of the window's controls.
#pragma once

#include <string>

#include "ostrelwindow.h"

// Stream kinds of the preview: 2 main stream, 3 sub stream; any other value
// plays the main stream without a stream name.
constexpr int PREVIEW_MAIN = 2;
constexpr int PREVIEW_SUB = 3;

// The stream number of the address: 2 for the sub stream, 1 otherwise.
int PreviewStreamNumber(int kind);

// "kivi://user@ip:port/..." for an empty password, else
// "kivi://user:password@ip:port/..."; every "@" of the password and of the
// user is doubled and every ":" of the user too, so no credential can move
// the address's separators.
std::string LiveViewAddress(const std::string& user, const std::string& password,
                            const std::string& ip, int port, int kind);

// "<tx.Preview> - ip - <stream name>" (the stream name empty for other kinds).
std::u16string PreviewTitle(const std::string& ip, int kind);

// What the video area shows once the opening has ended: the video, or a
// notice that the view could not be opened, or stopped after it played,
// and why, with a button to try again and one to close the window.
struct tag_PreviewOutcome {
    bool playing = false;
    std::u16string heading;  // empty while playing
    std::u16string reason;
};
// result: 0 when the view was opened and started, the video panel's result
// otherwise (-1 also for a view that stopped by itself); for -1 failStep
// and loginError are the panel's account of the failure (ZANPANEL_FAILURE).
tag_PreviewOutcome PreviewOutcome(int result, int failStep, int loginError);

// Places in the client area of a window of the given size; the title runs
// from the logo to the maximise button.
struct tag_PreviewLayout {
    tag_OstrelRect video, close, maximize, minimize, logo, title;
};
constexpr int PREVIEW_BAND = 50;
tag_PreviewLayout LayoutPreview(int clientWidth, int clientHeight, int logoW, int logoH);
// The notice of a view that could not be opened, centred in the video
// area: its text (textW x textH, wrapped to PreviewNoticeWrapWidth) above
// the buttons "try again" and "close", each as wide as its caption needs
// (captions retryW and closeW pixels wide) and at least 80.
struct tag_PreviewNoticeLayout {
    tag_OstrelRect text, retry, close;
};
int PreviewNoticeWrapWidth(const tag_OstrelRect& video);
tag_PreviewNoticeLayout LayoutPreviewNotice(const tag_OstrelRect& video, int textW, int textH,
                                            int retryW, int closeW);
// True where a press drags the window and a double click maximises it.
inline bool InPreviewBand(int clientY) {
    return clientY >= 0 && clientY <= PREVIEW_BAND;
}
// The preview's rectangle for the main window's: 30 pixels in on the left
// and right, 20 at the top, 15 at the bottom.
tag_OstrelRect PreviewRect(const tag_OstrelRect& mainWindow);
