#include "previewlayout.h"

#include "language.h"
#include "tool.h"

int PreviewStreamNumber(int kind) {
    return kind == PREVIEW_SUB ? 2 : 1;
}

namespace {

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
    std::string credentials = Doubled(user, true);
    if (!password.empty()) credentials += ":" + Doubled(password, false);
    return "kivi://" + credentials + "@" + ip + ":" + std::to_string(port) +
           "/mode=real&idc=1&ids=" + std::to_string(PreviewStreamNumber(kind));
}

std::u16string PreviewTitle(const std::string& ip, int kind) {
    std::u16string stream;
    if (kind == PREVIEW_MAIN) stream = CLanguage::GetText("tx.Main_stream");
    if (kind == PREVIEW_SUB) stream = CLanguage::GetText("tx.Sub_stream");
    return CLanguage::GetText("tx.Preview") + u" - " + Tool::ToWide(ip) + u" - " + stream;
}

tag_PreviewLayout LayoutPreview(int w, int h, int logoW, int logoH) {
    if (logoW <= 0 || logoH <= 0) logoW = logoH = 32;
    tag_PreviewLayout l;
    l.video = {0, PREVIEW_BAND, w, std::max(PREVIEW_BAND, h)};
    l.close = {w - 26, 4, w - 6, 24};
    l.maximize = {w - 48, 4, w - 28, 24};
    l.minimize = {w - 70, 4, w - 50, 24};
    l.logo = {10, 25 - logoH / 2, 10 + logoW, 25 - logoH / 2 + logoH};
    l.title = {logoW + 20, 15, logoW + 320, 35};
    return l;
}

tag_OstrelRect PreviewRect(const tag_OstrelRect& m) {
    return {m.left + 30, m.top + 20, m.right - 30, m.bottom - 15};
}
