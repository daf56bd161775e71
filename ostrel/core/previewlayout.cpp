/*
 * Computes the preview window's results without the toolkit: the live-view address, the title, the
 * failure notice and the control rectangles. LiveViewAddress escapes the credentials with Doubled
 * and picks the stream through PreviewStreamNumber. PreviewOutcome turns the video panel's result
 * into a heading and a reason from the language texts. The layout functions take pixel sizes
 * measured by the window and return client rectangles; the notice is placed inside the video
 * rectangle that LayoutPreview gives.
 */
#include "previewlayout.h"

#include <algorithm>

#include "devlogin.h"
#include "language.h"
#include "sondel.h"
#include "tool.h"
#include "zanpanel.h"

int PreviewStreamNumber(int kind) {
    return kind == PREVIEW_SUB ? 2 : 1;
}

namespace {

// Repeats each "@", and each ":" too when colon is set. Example: "a:b@c" gives "a::b@@c" with
// colon and "a:b@@c" without.
std::string Doubled(const std::string& text, bool colon) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '@' || (colon && c == ':')) out += c;
    }
    return out;
}

}  // namespace

std::string LiveViewAddress(const std::string& user, const std::string& password,
                            const std::string& ip, int port, int kind) {
    // Appended piece by piece: GCC 12 reports a chain of + on temporaries
    // as overlapping copies at -O3.
    std::string address = "kivi://";
    address += Doubled(user, true);
    // The ":" and the password are added only for a non-empty password; the user part is always
    // written, even when empty.
    if (!password.empty()) address.append(":").append(Doubled(password, false));
    address.append("@").append(ip).append(":").append(std::to_string(port));
    address.append("/mode=real&idc=1&ids=").append(std::to_string(PreviewStreamNumber(kind)));
    return address;
}

std::u16string PreviewTitle(const std::string& ip, int kind) {
    std::u16string stream;
    if (kind == PREVIEW_MAIN) stream = CLanguage::GetText("tx.Main_stream");
    if (kind == PREVIEW_SUB) stream = CLanguage::GetText("tx.Sub_stream");
    return CLanguage::GetText("tx.Preview") + u" - " + Tool::ToWide(ip) + u" - " + stream;
}

tag_PreviewOutcome PreviewOutcome(int result, int failStep, int loginError) {
    tag_PreviewOutcome o;
    if (result == 0) {
        o.playing = true;
        return o;
    }
    // Only a -1 whose fail step is a stream that ended or showed no picture counts as played.
    // Every other failure, including results other than -1, gets the failed heading.
    const bool played =
        result == -1 && (failStep == ZANPANEL_FAIL_ENDED || failStep == ZANPANEL_FAIL_NO_PICTURE);
    o.heading = CLanguage::GetText(played ? "tx.Preview_stopped" : "tx.Preview_failed");
    // Default reason, kept for any result other than -1 and for fail steps the switch does not
    // list.
    const char* key = "K0008_OtherErrors";
    if (result == -1) {
        switch (failStep) {
            case ZANPANEL_FAIL_LOGIN:
                // Said as the login box says it: a lost connection or wait
                // is no refused password.
                o.reason = LoginResultText(LOGIN_REFUSED, static_cast<unsigned>(loginError));
                // Returns early so the lookup below does not overwrite the login text.
                return o;
            case ZANPANEL_FAIL_NO_ANSWER:
                key = "tx.Preview_no_answer";
                break;
            case ZANPANEL_FAIL_STREAM:
                key = "tx.Preview_stream_refused";
                break;
            case ZANPANEL_FAIL_ENDED:
                key = "tx.Preview_stream_ended";
                break;
            case ZANPANEL_FAIL_NO_PICTURE:
                key = "tx.Preview_no_picture";
                break;
            default:
                break;
        }
    }
    o.reason = CLanguage::GetText(key);
    return o;
}

namespace {

constexpr int NOTICE_MAX_WIDTH = 560;
constexpr int NOTICE_MARGIN = 20;
constexpr int NOTICE_GAP = 16;
constexpr int BUTTON_MIN_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 28;
constexpr int BUTTON_PADDING = 24;
constexpr int BUTTON_GAP = 12;

}  // namespace

int PreviewNoticeWrapWidth(const tag_OstrelRect& video) {
    // Kept between 1 and 560: a 300-pixel-wide video gives 260, and a 30-pixel one gives 1.
    return std::max(1, std::min(NOTICE_MAX_WIDTH, video.Width() - 2 * NOTICE_MARGIN));
}

tag_PreviewNoticeLayout LayoutPreviewNotice(const tag_OstrelRect& video, int textW, int textH,
                                            int retryW, int closeW) {
    // Each button is its caption plus 24 pixels of padding, at least 80: a 40-pixel caption gets
    // 80, a 70-pixel one gets 94.
    const int rw = std::max(BUTTON_MIN_WIDTH, retryW + BUTTON_PADDING);
    const int cw = std::max(BUTTON_MIN_WIDTH, closeW + BUTTON_PADDING);
    const int blockH = textH + NOTICE_GAP + BUTTON_HEIGHT;
    // The block of text and buttons is centred vertically but stays at least 20 pixels below the
    // top. Example: height 400 and textH 40 give blockH 84 and an offset of 158.
    const int top = video.top + std::max(NOTICE_MARGIN, (video.Height() - blockH) / 2);
    const int centre = video.left + video.Width() / 2;
    tag_PreviewNoticeLayout l;
    l.text = {centre - textW / 2, top, centre - textW / 2 + textW, top + textH};
    const int buttonsTop = l.text.bottom + NOTICE_GAP;
    // The two buttons and their 12-pixel gap are centred as one row under the text.
    const int left = centre - (rw + BUTTON_GAP + cw) / 2;
    l.retry = {left, buttonsTop, left + rw, buttonsTop + BUTTON_HEIGHT};
    l.close = {l.retry.right + BUTTON_GAP, buttonsTop, l.retry.right + BUTTON_GAP + cw,
               buttonsTop + BUTTON_HEIGHT};
    return l;
}

tag_PreviewLayout LayoutPreview(int w, int h, int logoW, int logoH) {
    // A logo with either size not positive is laid out as 32 x 32.
    if (logoW <= 0 || logoH <= 0) logoW = logoH = 32;
    tag_PreviewLayout l;
    // The bottom is at least PREVIEW_BAND, so the video never gets a negative height.
    l.video = {0, PREVIEW_BAND, w, std::max(PREVIEW_BAND, h)};
    l.close = {w - 26, 4, w - 6, 24};
    l.maximize = {w - 48, 4, w - 28, 24};
    l.minimize = {w - 70, 4, w - 50, 24};
    // The logo is centred on y 25 in the 50-pixel band.
    l.logo = {10, 25 - logoH / 2, 10 + logoW, 25 - logoH / 2 + logoH};
    // 300 pixels at least, and up to the maximise button: a long stream name
    // or address is not cut where the window has room.
    l.title = {logoW + 20, 15, std::max(logoW + 320, l.maximize.left - 10), 35};
    return l;
}

tag_OstrelRect PreviewRect(const tag_OstrelRect& m) {
    // Example: a main window from 0,0 to 1211,700 gives 30,20 to 1181,685.
    return {m.left + 30, m.top + 20, m.right - 30, m.bottom - 15};
}
