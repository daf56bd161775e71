// Base bodies and geometry helpers of the drawing context.
#include "kivdc.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "kivlanguage.h"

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
