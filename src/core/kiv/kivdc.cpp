// Base bodies and geometry helpers of the drawing context.
#include "kivdc.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "edit/kiveditclusters.h"
#include "kivlanguage.h"

namespace {

constexpr unsigned KIV_LANGUAGE_ARABIC = 20;

// Three full stops rather than U+2026: the default face (a CJK one) draws
// that character at mid-height, and the list control shortens with these.
constexpr char ELLIPSIS[] = "...";

// Byte offsets of the character (grapheme cluster) boundaries of a UTF-8
// text, 0 and its length included: the one rule the edit field moves its
// caret by, over the text's UTF-16 form. A malformed byte is a character
// of its own, as the fonts read it.
std::vector<size_t> CharacterStarts(const char* pText, size_t nBytes) {
    std::u16string units;
    std::vector<size_t> byteOf;  // of each unit, and of the end
    const auto* p = reinterpret_cast<const unsigned char*>(pText);
    for (size_t i = 0; i < nBytes;) {
        const unsigned char c = p[i];
        size_t len = 1;
        uint32_t cp = c;
        if (c >= 0x80) {
            size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            cp = more ? c & (0x3Fu >> more) : 0xFFFD;
            for (; more > 0 && i + len < nBytes && (p[i + len] & 0xC0) == 0x80; --more, ++len)
                cp = cp << 6 | (p[i + len] & 0x3F);
            if (more || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        }
        byteOf.push_back(i);
        if (cp >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            byteOf.push_back(i);
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    byteOf.push_back(nBytes);
    std::vector<size_t> starts{0};
    const auto n = static_cast<unsigned>(units.size());
    for (unsigned u = 0; u < n;) {
        u = KivEditNextCluster(units.data(), n, u);
        starts.push_back(byteOf[u]);
    }
    return starts;
}

// FitText's work; false when the context cannot measure. May throw
// std::bad_alloc, which FitText and DrawTextFit catch.
bool Fit(IKivDC& dc, const char* pText, int nWidth, std::string& out) {
    int w = 0, h = 0;
    if (!dc.GetTextSize(pText, w, h)) return false;
    const size_t bytes = std::strlen(pText);
    if (w <= nWidth || bytes == 0) {
        out.assign(pText, bytes);
        return true;
    }
    const std::vector<size_t> starts = CharacterStarts(pText, bytes);
    // The first k characters, the blanks they end in dropped, and the
    // ellipsis, measured as one text: shaped as it will be drawn.
    auto candidate = [&](size_t k) {
        size_t end = starts[k];
        while (end > 0 && (pText[end - 1] == ' ' || pText[end - 1] == '\t')) --end;
        std::string s(pText, end);
        s += ELLIPSIS;
        return s;
    };
    auto fits = [&](size_t k) {
        int cw = 0, ch = 0;
        return dc.GetTextSize(candidate(k).c_str(), cw, ch) && cw <= nWidth;
    };
    out.clear();
    if (!fits(0)) return true;
    // The widest beginning that fits: widths grow with the characters kept
    // (a shaped form may bend that a pixel or two; only what was measured to
    // fit is kept).
    size_t lo = 0, hi = starts.size() - 2;  // the whole text does not fit
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    out = candidate(lo);
    return true;
}

}  // namespace

bool KivLanguageIsRightToLeft() {
    unsigned language = IKivLanguage::KivGetLanguage();
    return language == KIV_LANGUAGE_PERSIAN || language == KIV_LANGUAGE_ARABIC;
}

unsigned KivTextAlign(unsigned nAlign) {
    if (nAlign & (KIV_ALIGN_HCENTER | KIV_ALIGN_RIGHT | KIV_ALIGN_LEFT)) return nAlign;
    return KivLanguageIsRightToLeft() ? nAlign | KIV_ALIGN_RIGHT : nAlign;
}

int IKivDC::Draw(CZanFrame*) {
    return ZAN_ERR_RANGE;
}
bool IKivDC::IsDrawingVideo() const {
    return false;
}

bool IKivDC::DrawTextAt(const char16_t*, int, tag_KivRect*, unsigned) {
    return false;
}

bool IKivDC::SetDrawColor(unsigned nColor) {
    return SetDrawColor(KivColorR(nColor), KivColorG(nColor), KivColorB(nColor), KivColorA(nColor));
}

bool IKivDC::SetTextColor(unsigned nColor) {
    return SetTextColor(KivColorR(nColor), KivColorG(nColor), KivColorB(nColor), KivColorA(nColor));
}

int IKivDC::FitText(const char* pText, int nWidth, char* pOut, size_t nOutSize) {
    if (!pText || !pOut || nOutSize < std::strlen(pText) + 4) return ZAN_ERR_ARG;
    try {
        std::string fitted;
        if (!Fit(*this, pText, nWidth, fitted)) return ZAN_ERR_FAIL;
        std::memcpy(pOut, fitted.c_str(), fitted.size() + 1);
        return static_cast<int>(fitted.size());
    } catch (const std::bad_alloc&) {
        return ZAN_ERR_FAIL;
    }
}

bool IKivDC::DrawTextFit(const char* pText, tag_KivRect* pRect, unsigned nAlign) {
    if (!pText || !pRect) return false;
    try {
        std::string fitted;
        if (!Fit(*this, pText, pRect->w, fitted)) return false;
        return fitted.empty() || DrawText(fitted.c_str(), pRect, nAlign);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int IKivDC::Release() {
    int n = ReleaseRef();
    if (n <= 0) {
        delete this;
        return 0;
    }
    return n;
}

bool KivIntersectRect(const tag_KivRect& a, const tag_KivRect& b, tag_KivRect& out) {
    SDL_Rect r;
    if (!SDL_IntersectRect(reinterpret_cast<const SDL_Rect*>(&a),
                           reinterpret_cast<const SDL_Rect*>(&b), &r))
        return false;
    out = {r.x, r.y, r.w, r.h};
    return true;
}

void IKivDC::GetIntersectionRect(const tag_KivRect* a, const tag_KivRect* b, tag_KivRect* out) {
    if (!a || !b || !out) return;
    if (!KivIntersectRect(*a, *b, *out)) *out = {0, 0, 0, 0};
}

bool IKivDC::LineCutCircle(const tag_KivPoint* p1, const tag_KivPoint* p2, const tag_KivPoint* c,
                           int nRadius) {
    if (!p1 || !p2 || !c) return false;
    if (c->x < std::min(p1->x, p2->x) || c->x > std::max(p1->x, p2->x) ||
        c->y < std::min(p1->y, p2->y) || c->y > std::max(p1->y, p2->y))
        return false;
    long long dx = p2->x - p1->x, dy = p2->y - p1->y;
    if (dx == 0 && dy == 0) return c->x == p1->x && c->y == p1->y;
    double cross = static_cast<double>(dy * (c->x - p1->x) - (c->y - p1->y) * dx);
    double d = std::sqrt(cross * cross / static_cast<double>(dx * dx + dy * dy));
    return d <= nRadius;
}

bool IKivDC::PointInCircle(const tag_KivPoint* p, const tag_KivPoint* c, int nRadius) {
    if (!p || !c) return false;
    if (p->x < c->x - nRadius || p->x >= c->x + nRadius || p->y < c->y - nRadius ||
        p->y >= c->y + nRadius)
        return false;
    double dx = c->x - p->x, dy = c->y - p->y;
    return std::sqrt(dx * dx + dy * dy) <= nRadius;
}
