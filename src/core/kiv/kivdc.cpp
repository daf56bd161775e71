// Base bodies and geometry helpers of the drawing context.
#include "kivdc.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "kivclusters.h"
#include "kivitem.h"
#include "kivlanguage.h"

namespace {

// The first nUnits of a UTF-16 text back in UTF-8, the blanks it ends in
// dropped, and the ellipsis.
std::string Shortened(const char16_t* pUnits, unsigned nUnits) {
    while (nUnits > 0 && (pUnits[nUnits - 1] == u' ' || pUnits[nUnits - 1] == u'\t')) --nUnits;
    char* head = nullptr;
    IKivItem::TextW2M(pUnits, nUnits, head);
    if (nUnits > 0 && !head) throw std::bad_alloc();
    std::string s = head ? head : "";
    std::free(head);
    return s + KIV_ELLIPSIS;
}

// FitText's work; false when the context cannot measure. May throw
// std::bad_alloc, which FitText and DrawTextFit catch. The characters are
// the library's grapheme clusters (the rule the edit field's caret moves by), on
// the text's UTF-16 form: a malformed byte comes back as U+FFFD, as the
// fonts draw it.
bool Fit(IKivDC& dc, const char* pText, int nWidth, std::string& out) {
    int w = 0, h = 0;
    if (!dc.GetTextSize(pText, w, h)) return false;
    if (w <= nWidth || !*pText) {
        out = pText;
        return true;
    }
    char16_t* units = nullptr;
    unsigned n = 0;
    IKivItem::TextM2W(pText, units, n);
    if (!units) throw std::bad_alloc();
    const std::unique_ptr<char16_t, void (*)(void*)> hold(units, &std::free);
    std::vector<unsigned> starts{0};
    for (unsigned u = 0; u < n;) {
        u = KivNextCluster(units, n, u);
        starts.push_back(u);
    }
    // The first k characters and the ellipsis, measured as one text: shaped
    // as it will be drawn.
    auto fits = [&](size_t k) {
        int cw = 0, ch = 0;
        return dc.GetTextSize(Shortened(units, starts[k]).c_str(), cw, ch) && cw <= nWidth;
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
    out = Shortened(units, starts[lo]);
    return true;
}

}  // namespace

bool KivLanguageIsRightToLeft() {
    return IKivLanguage::KivIsRightToLeft();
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

bool IKivDC::FindFitted(const char*, int, std::string&) {
    return false;
}

void IKivDC::KeepFitted(const char*, int, const std::string&) {}

bool IKivDC::Fitted(const char* pText, int nWidth, std::string& out) {
    if (FindFitted(pText, nWidth, out)) return true;
    if (!Fit(*this, pText, nWidth, out)) return false;
    KeepFitted(pText, nWidth, out);
    return true;
}

bool IKivDC::DrawTextWUtf8(const char* pText, tag_KivRect* pRect, unsigned nAlign) {
    char16_t* units = nullptr;
    unsigned n = 0;
    IKivItem::TextM2W(pText, units, n);
    if (!units) return false;
    const std::unique_ptr<char16_t, void (*)(void*)> hold(units, &std::free);
    return DrawTextW(units, pRect, nAlign);
}

int IKivDC::FitText(const char* pText, int nWidth, char* pOut, size_t nOutSize) {
    if (!pText || !pOut || nOutSize < std::strlen(pText) + 4) return ZAN_ERR_ARG;
    try {
        std::string fitted;
        if (!Fitted(pText, nWidth, fitted)) return ZAN_ERR_FAIL;
        // Only a malformed text grows: its bad bytes come back as U+FFFD.
        if (fitted.size() >= nOutSize) return ZAN_ERR_ARG;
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
        if (!Fitted(pText, pRect->w, fitted)) return false;
        return fitted.empty() || DrawText(fitted.c_str(), pRect, nAlign);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool IKivDC::DrawTextFitW(const char16_t* pText, tag_KivRect* pRect, unsigned nAlign) {
    if (!pText || !pRect) return false;
    try {
        char* utf8 = nullptr;
        IKivItem::TextW2M(pText, static_cast<unsigned>(std::char_traits<char16_t>::length(pText)),
                          utf8);
        if (!utf8) return !*pText;
        const std::unique_ptr<char, void (*)(void*)> hold(utf8, &std::free);
        std::string fitted;
        if (!Fitted(utf8, pRect->w, fitted)) return false;
        return fitted.empty() || DrawTextWUtf8(fitted.c_str(), pRect, nAlign);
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
