// Video tile: frame hand-over, upload and present, corridor mode, zoom, pan.
#include "kivvideoview.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <cstring>

#include "kivcontrol.h"
#include "kivdc.h"
#include "kivscreenlink.h"
#include "sdlscreen.h"

namespace {

// Makes a malloc copy, so it pairs with the std::free calls on the title. Both a null source and a
// failed allocation give null.
char* CopyText(const char* p) {
    if (!p) return nullptr;
    const size_t n = std::strlen(p) + 1;
    char* out = static_cast<char*>(std::malloc(n));
    if (out) std::memcpy(out, p, n);
    return out;
}

// Edges are inclusive. For r.x 0 and r.w 10, both x 0 and x 10 count as inside.
bool PointIn(const tag_KivRect& r, int x, int y) {
    return x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

SDL_Rect ToSdl(const tag_KivRect& r) {
    return {r.x, r.y, r.w, r.h};
}

}  // namespace

IKivVideo::~IKivVideo() = default;

// The item starts out closed; Create must run before the view is linked or drawn.
IKivVideoView::IKivVideoView(const char* pName) : IKivItem(pName) {}

// Releases only what Delete has not already cleared. Delete releases m_pDC and m_pParent and then
// nulls them.
IKivVideoView::~IKivVideoView() {
    std::free(m_szTitle);
    m_frame.Clear();
    if (m_pDC) m_pDC->Release();
    if (m_pParent) m_pParent->Release();
}

// Only a closed view can be created. The parent is resolved first so that the guard locks the
// render mutex of the screen the view joins.
int IKivVideoView::Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) {
    if (!IsClosed()) return ZAN_ERR_STATE;
    IKivItem* parent;
    if (int r = ResolveParent(pParent, nStyle, parent); r != ZAN_OK) return r;
    CKivRenderGuard guard(parent);
    CreateChildList();
    m_nStyle = nStyle;
    m_nFlags = nFlags;
    if (!m_szTitle) m_szTitle = CopyText(GetName());
    // The title falls back to a copy of the item's name only when SetTitle has not already set
    // one.
    if (int r = LinkToParent(parent, nStyle, pRect); r != ZAN_OK) return r;
    KivDraw();
    return ZAN_OK;
}

// The order matters. The view leaves its parent and the screen before it is marked closed.
// Children are torn down next. The context goes last, through the screen when there is one. The
// parent is dirtied so the area the view covered is repainted, and the parent's reference is
// released at the very end.
int IKivVideoView::Delete() {
    CKivRenderGuard guard(this);
    IKivItem* parent = m_pParent;
    IKivItem* root = GetScreen();
    ISDLScreen* screen = KivScreenOf(root);
    if (parent) parent->RemoveChild(this);
    if (screen) screen->OnClosed(this);
    ResetState(1u << KIVITEM_STATE_CLOSED);
    DeleteChilds();
    DestroyChildList();
    // A view that is its own root has nothing to be removed from.
    if (root != this) root->KivItemRemove(this);
    if (m_pDC) {
        if (screen)
            screen->DisposeDC(m_pDC);  // textures die on the render thread
        else
            m_pDC->Release();
        m_pDC = nullptr;
    }
    m_pParent = nullptr;
    if (parent) {
        parent->SetDirty(true);
        parent->Release();
    }
    return ZAN_OK;
}

// The message is queued at the root screen with this view as its target. It returns false when the
// view is its own root or the root is not a screen.
bool IKivVideoView::KivPostMessage(unsigned nMsg, void* p1, void* p2) {
    IKivItem* root = GetScreen();
    if (root == this || !KivScreenOf(root)) return false;
    return root->KivPostMessage(this, nMsg, p1, p2);
}

bool IKivVideoView::CanFocus() {
    return !IsClosed() && IsEnabled() && CheckFlags(KIVFLAG_FOCUS);
}

// Gaining focus also tells the root, which moves focus here. Losing focus only clears the bit. A
// closed or disabled view refuses focus with false. Every other case returns true, including a
// call that changes nothing.
bool IKivVideoView::SetFocus(bool bFocus) {
    const bool focused = CheckState(KIVITEM_STATE_FOCUSED);
    if (focused && !bFocus) {
        ClearState(KIVITEM_STATE_FOCUSED);
    } else if (!focused && bFocus) {
        if (IsClosed() || !IsEnabled()) return false;
        SetState(KIVITEM_STATE_FOCUSED);
        // The cast picks the root's overload that takes an item.
        GetScreen()->SetFocus(static_cast<IKivItem*>(this));
    }
    return true;
}

// A shown view with zero width or height still counts as not visible.
bool IKivVideoView::IsVisible() {
    return !IsClosed() && CheckState(KIVITEM_STATE_SHOWN) && m_rect.w >= 1 && m_rect.h >= 1;
}

// Repaints when the view becomes shown, or always when bRedraw is set. Returns false only for a
// closed view.
bool IKivVideoView::ShowWindow(bool bRedraw) {
    if (IsClosed()) return false;
    if (!CheckState(KIVITEM_STATE_SHOWN) || bRedraw) {
        SetState(KIVITEM_STATE_SHOWN);
        KivDraw();
    }
    return true;
}

bool IKivVideoView::HideWindow() {
    if (IsClosed()) return false;
    if (CheckState(KIVITEM_STATE_SHOWN)) {
        ClearState(KIVITEM_STATE_SHOWN);
        SetDirty(true);
    }
    return true;
}

bool IKivVideoView::MoveWindow(int x, int y, bool bRedraw) {
    return MoveWindow(x, y, m_rect.w, m_rect.h, bRedraw);
}

// Unchanged geometry returns at once without dirtying anything. Otherwise the parent is dirtied
// too, so the old area gets repainted.
bool IKivVideoView::MoveWindow(int x, int y, int w, int h, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (x == m_rect.x && y == m_rect.y && w == m_rect.w && h == m_rect.h) return true;
    m_rect = {x, y, w, h};
    if (bRedraw) KivDraw();
    if (m_pParent) m_pParent->SetDirty(true);
    return true;
}

// Gives the client area in the view's own coordinates. The border comes off each side. The caption
// band comes off the top for align 0 or off the bottom for KIV_ALIGN_BOTTOM; any other align
// leaves it. Example: a 200x100 view with border 2 and a top caption of 20 gives {2, 22, 196, 76}.
// Negative results clamp to 0.
void IKivVideoView::GetClientRect(tag_KivRect& r) {
    r = {0, 0, m_rect.w, m_rect.h};
    if (CheckStyle(KIVSTYLE_BORDER)) {
        const int b = static_cast<int>(m_nWidthBorder);
        r = {r.x + b, r.y + b, r.w - 2 * b, r.h - 2 * b};
    }
    if (CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) {
        const int c = static_cast<int>(m_nWidthCaption);
        if (m_nCaptionAlign == 0) {
            r.y += c;
            r.h -= c;
        } else if (m_nCaptionAlign == KIV_ALIGN_BOTTOM) {
            r.h -= c;
        }
    }
    r = {std::max(r.x, 0), std::max(r.y, 0), std::max(r.w, 0), std::max(r.h, 0)};
}

// This is the band GetClientRect removes; it is empty without the caption style or for other
// aligns. With a border, the band is inset by b at the sides and moved b off its edge. Example: a
// bottom caption of 20 in a 100-high view with border 2 lands at y 78.
void IKivVideoView::GetCaptionRect(tag_KivRect& r) const {
    r = {0, 0, 0, 0};
    if (!CheckStyle(KIVSTYLE_CAPTION) || m_nWidthCaption == 0) return;
    const int c = static_cast<int>(m_nWidthCaption), b = static_cast<int>(m_nWidthBorder);
    const bool border = CheckStyle(KIVSTYLE_BORDER);
    if (m_nCaptionAlign == 0) {
        r = {0, 0, m_rect.w, c};
        if (border) r = {r.x + b, r.y + b, r.w - 2 * b, r.h};
    } else if (m_nCaptionAlign == KIV_ALIGN_BOTTOM) {
        r = {0, m_rect.h - c, m_rect.w, c};
        if (border) r = {r.x + b, r.y - b, r.w - 2 * b, r.h};
    } else {
        return;
    }
    r = {std::max(r.x, 0), std::max(r.y, 0), std::max(r.w, 0), std::max(r.h, 0)};
}

// x and y arrive in screen coordinates and are converted before the test.
bool IKivVideoView::PointInCaption(int x, int y) {
    tag_KivRect r;
    GetCaptionRect(r);
    if (r.w <= 0 || r.h <= 0) return false;
    ScreenToClient(x, y);
    return PointIn(r, x, y);
}

bool IKivVideoView::CanMove() {
    return !IsClosed() && IsEnabled() && !CheckFlags(KIVFLAG_NOMOVE);
}

bool IKivVideoView::CanDragClient() {
    return CanMove() && CheckFlags(KIVFLAG_DRAGCLIENT);
}

// Only marks the view dirty. The paint itself happens when OnPresent reaches OnKivDraw.
int IKivVideoView::KivDraw() {
    SetDirty(true);
    return ZAN_OK;
}

// The frame is swapped under the frame mutex, so the render side never reads a half-replaced
// frame. A null frame marks the stream as ended, and DropEndedVideo acts on that later.
int IKivVideoView::KivDraw(CZanFrame* pFrame) {
    {
        CZanGuard guard(m_mutexFrame);
        m_frame.Clear();
        if (pFrame)
            m_frame = *pFrame;
        else
            m_bStreamEnded = true;  // the render thread drops the video
    }
    SetDirty(true);
    return ZAN_OK;
}

// Uses the view's own context when the style allows one: kind 1 with the video DC style, otherwise
// kind 0. Failing that it falls back to the parent's context, so a KIVSTYLE_NODC view draws into
// its parent.
IKivDC* IKivVideoView::KivGetDC() {
    if (IKivDC* dc =
            KivOwnDC(this, m_pDC, !CheckStyle(KIVSTYLE_NODC), CheckStyle(KIVSTYLE_VIDEODC) ? 1 : 0))
        return dc;
    return m_pParent ? m_pParent->KivGetDC() : nullptr;
}

bool IKivVideoView::HoldsPicture() {
    CZanGuard guard(m_mutexFrame);
    return m_frame.GetPicture() != nullptr;
}

// The held frame is taken under the mutex and drawn outside it, so a KivDraw from another thread
// is not held up by the upload. The picture size recorded here is what CalcCorridorModeRect fits
// against. Returns false without a picture or a context.
bool IKivVideoView::DrawHeldVideo() {
    CZanFrame frame;
    {
        CZanGuard guard(m_mutexFrame);
        frame = m_frame;
    }
    CZanPacketPIC* pic = frame.GetPicture();
    if (!pic) return false;
    IKivDC* dc = KivGetDC();
    if (!dc) return false;
    dc->Draw(&frame);
    if (m_nVideoWidth != static_cast<int>(pic->GetWidth()) ||
        m_nVideoHeight != static_cast<int>(pic->GetHeight())) {
        m_nVideoWidth = static_cast<int>(pic->GetWidth());
        m_nVideoHeight = static_cast<int>(pic->GetHeight());
    }
    dc->Release();
    return true;
}

// The dirty bit is cleared before the upload. A frame handed over during the upload then marks the
// view dirty again and is not skipped.
bool IKivVideoView::OnKivDrawVideo() {
    if (!IsDirty() || !HoldsPicture()) return false;
    SetDirty(false);
    return DrawHeldVideo();
}

bool IKivVideoView::OnKivDraw() {
    // While a picture is held its upload is the tile's paint; the painted
    // look is renewed only without one. The dirty bit goes before the
    // frame is read: a frame handed over in between is never lost.
    if (!IsDirty()) return false;
    SetDirty(false);
    if (DrawHeldVideo()) return true;
    IKivDC* dc = KivGetDC();
    if (!dc) return false;
    // A failed BeginPaint releases the context and reports no paint. The dirty bit is already
    // cleared by then.
    if (!dc->BeginPaint(m_rect.w, m_rect.h)) {
        dc->Release();
        return false;
    }
    // Paints back to front: background, border, caption, then the OnDraw hook on top.
    OnDrawBackGround(dc);
    OnDrawBorder(dc);
    OnDrawCaption(dc);
    OnDraw(dc);
    dc->EndPaint();
    dc->Release();
    return true;
}

// Fills only the client area; the border and caption bands get their own colors.
void IKivVideoView::OnDrawBackGround(IKivDC* pDC) {
    tag_KivRect r;
    GetClientRect(r);
    pDC->SetDrawColor(m_clrBackground);
    pDC->FillRects(&r, 1);
}

// Draws one closed outline per border pixel, moving in by i each pass. A width of 3 gives outlines
// 0, 1 and 2 pixels in from the edge.
void IKivVideoView::OnDrawBorder(IKivDC* pDC) {
    if (!CheckStyle(KIVSTYLE_BORDER) || m_nWidthBorder == 0) return;
    pDC->SetDrawColor(m_clrBorder);
    const int w = m_rect.w, h = m_rect.h;
    for (int i = 0; i < static_cast<int>(m_nWidthBorder); ++i) {
        tag_KivPoint p[5] = {
            {i, i}, {w - 1 - i, i}, {w - 1 - i, h - 1 - i}, {i, h - 1 - i}, {i, i}};
        pDC->DrawLines(p, 5);
    }
}

// The band is filled in the caption color, and the title is drawn in white at the caption text
// size.
void IKivVideoView::OnDrawCaption(IKivDC* pDC) {
    tag_KivRect r;
    GetCaptionRect(r);
    if (!CheckStyle(KIVSTYLE_CAPTION) || m_nWidthCaption == 0 || r.w <= 0 || r.h <= 0) return;
    pDC->SetDrawColor(m_clrCaption);
    pDC->FillRects(&r, 1);
    pDC->SetTextColor(0xFFFFFFFFu);
    pDC->SetFontSize(m_nCaptionTextSize);
    // The title from 10 px, shortened to end as far before the band's end.
    tag_KivRect title{10, r.y, r.x + r.w - 20, r.h};
    if (m_szTitle && title.w > 0)
        pDC->DrawTextFit(m_szTitle, &title, KIV_ALIGN_LEFT | KIV_ALIGN_VCENTER);
}

void IKivVideoView::OnDraw(IKivDC*) {}

// Reads and clears the ended flag under the mutex, so each end is handled once. Zeroing the video
// size switches corridor fitting off until a new picture is drawn.
void IKivVideoView::DropEndedVideo() {
    bool ended;
    {
        CZanGuard guard(m_mutexFrame);
        ended = m_bStreamEnded;
        m_bStreamEnded = false;
    }
    if (!ended) return;
    // Every render call stays on the render thread: the video texture of
    // an ended stream goes here, not on the thread that ended it.
    if (m_pDC) m_pDC->Draw(nullptr);
    m_nVideoWidth = m_nVideoHeight = 0;
}

// Runs once per presented frame. An ended stream is dropped first. Then the picture is uploaded or
// the look is painted. The result is presented inside the tile and the parent's clip. While zoomed
// (m_rcZoom wider than the view), the zoom rectangle is the destination, so the picture is
// magnified and shifted. Corridor bands, the border and the zoom background go over it, and
// children come last.
void IKivVideoView::OnPresent() {
    DropEndedVideo();
    if (!IsVisible() || !m_pParent) return;
    OnKivDrawVideo();
    OnKivDraw();
    if (m_pDC) {
        tag_KivRect view, clip;
        GetViewRect(view);
        m_pParent->GetClipRect(clip);
        PresentClip(view, clip);
        tag_KivRect dest;
        if (view.w < m_rcZoom.w)
            CalcCorridorModeRect(m_rcZoom, dest);
        else
            CalcCorridorModeRect(view, dest);
        m_pDC->Present(&dest, &clip);
        OnDrawCorridorRect();
        OnDrawVideoBorder();
        OnDrawZoomBk();
    }
    PresentChilds();
}

// The clip is narrowed to the overlap of the tile and the parent's clip, with out starting empty
// at the clip's origin.
void IKivVideoView::PresentClip(tag_KivRect& view, tag_KivRect& clip) {
    // A magnified picture is larger than the tile: it stays inside the tile.
    tag_KivRect out{clip.x, clip.y, 0, 0};
    KivIntersectRect(view, clip, out);
    clip = out;
}

// Fits the picture's aspect inside in, centred. Only a picture at least as tall as wide is fitted.
// A wider picture, or an unknown size, returns in unchanged with false. Example: a 1080x1920 video
// in a 640x360 rect has ratio 0.5625, so the fitted width is 202, which is under 640. The result
// is x+219, width 202, full height. If the fitted width would reach in.w, the height is fitted and
// centred instead.
bool IKivVideoView::CalcCorridorModeRect(const tag_KivRect& in, tag_KivRect& out) const {
    const int vw = m_nVideoWidth, vh = m_nVideoHeight;
    if ((vw <= 0 && vh <= 0) || vw <= 0 || vh <= 0 || vh < vw) {
        out = in;
        return false;
    }
    const double r = static_cast<double>(vw) / vh;
    const int d = static_cast<int>(in.h * r);
    if (d < in.w) {
        out = {in.x + (in.w - d) / 2, in.y, d, in.h};
    } else {
        const int e = static_cast<int>(in.w / r);
        out = {in.x, in.y + (in.h - e) / 2, in.w, e};
    }
    return true;
}

// Covers what lies outside the fitted picture with the background, clipped to the parent's clip.
// That means side bands when the height limits the picture, and top and bottom bands when the
// width does. It works from the view rect, not the zoom rect, and draws nothing outside corridor
// mode.
void IKivVideoView::OnDrawCorridorRect() {
    ISDLScreen* screen = KivScreenOf(GetScreen());
    if (!screen) return;
    tag_KivRect view, f, clip;
    GetViewRect(view);
    if (!CalcCorridorModeRect(view, f)) return;
    m_pParent->GetClipRect(clip);
    const SDL_Rect c = ToSdl(clip);
    const SDL_Rect left{view.x, view.y, f.x - view.x, view.h};
    const SDL_Rect right{f.x + f.w, view.y, view.w - (f.x - view.x) - f.w, view.h};
    if (left.w > 0) screen->FillRectClip(&left, &c, m_clrBackground);
    if (right.w > 0) screen->FillRectClip(&right, &c, m_clrBackground);
    // Bands above and below when a portrait picture is limited by the width.
    const SDL_Rect top{view.x, view.y, view.w, f.y - view.y};
    const SDL_Rect bottom{view.x, f.y + f.h, view.w, view.y + view.h - f.y - f.h};
    if (top.h > 0) screen->FillRectClip(&top, &c, m_clrBackground);
    if (bottom.h > 0) screen->FillRectClip(&bottom, &c, m_clrBackground);
}

// Drawn straight on the renderer after the video is presented, so the border shows over the
// picture. It runs only while the context draws video; otherwise the painted look has already
// drawn the border. The outlines start at the view's screen origin.
void IKivVideoView::OnDrawVideoBorder() {
    if (!m_pDC || !m_pDC->IsDrawingVideo() || !CheckStyle(KIVSTYLE_BORDER) || m_nWidthBorder == 0)
        return;
    ISDLScreen* screen = KivScreenOf(GetScreen());
    SDL_Renderer* renderer = screen ? screen->GetRenderer() : nullptr;
    if (!renderer) return;
    int x = 0, y = 0;
    ClientToScreen(x, y);
    tag_KivRect clip;
    m_pParent->GetClipRect(clip);
    const SDL_Rect c = ToSdl(clip);
    SDL_RenderSetClipRect(renderer, &c);
    SDL_SetRenderDrawColor(renderer, KivColorR(m_clrBorder), KivColorG(m_clrBorder),
                           KivColorB(m_clrBorder), KivColorA(m_clrBorder));
    const int w = m_rect.w, h = m_rect.h;
    for (int i = 0; i < static_cast<int>(m_nWidthBorder); ++i) {
        const SDL_Point p[5] = {{x + i, y + i},
                                {x + w - 1 - i, y + i},
                                {x + w - 1 - i, y + h - 1 - i},
                                {x + i, y + h - 1 - i},
                                {x + i, y + i}};
        SDL_RenderDrawLines(renderer, p, 5);
    }
}

// A one-shot set by DrawZoomBk(true). It fills the whole view with the background, without a clip,
// once, and then clears the flag.
void IKivVideoView::OnDrawZoomBk() {
    if (!m_bZoomBk) return;
    ISDLScreen* screen = KivScreenOf(GetScreen());
    if (!screen) return;
    tag_KivRect view;
    GetViewRect(view);
    const SDL_Rect r = ToSdl(view);
    screen->FillRectClip(&r, nullptr, m_clrBackground);
    m_bZoomBk = false;
}

// The press point is kept in client coordinates, for the pan in OnLButtonUp.
bool IKivVideoView::OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    m_ptPress = point;
    ScreenToClient(m_ptPress.x, m_ptPress.y);
    return IKivItem::OnLButtonDown(nButtons, nClicks, point);
}

// Pans the zoomed picture by the drag from press to release. This happens only while zoomed
// (m_rcZoom set and not the view's width) and, in corridor mode, only when the release falls
// inside the fitted picture. The moved picture is pushed back so its fitted part still covers the
// fitted view on every side. Dragging the left edge past fv.x snaps that edge back to fv.x.
bool IKivVideoView::OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) {
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    const int dx = p.x - m_ptPress.x, dy = p.y - m_ptPress.y;
    tag_KivRect view;
    GetViewRect(view);
    tag_KivRect fv;
    const bool corridor = CalcCorridorModeRect(view, fv);
    if ((dx || dy) && m_rcZoom.w != 0 && m_rcZoom.w != view.w &&
        (!corridor || PointIn(fv, point.x, point.y))) {
        m_rcZoom.x += dx;
        m_rcZoom.y += dy;
        tag_KivRect fz;
        CalcCorridorModeRect(m_rcZoom, fz);
        const int ax = fz.x - m_rcZoom.x, ay = fz.y - m_rcZoom.y;
        if (fv.x < fz.x) m_rcZoom.x = fv.x - ax;
        if (fv.y < fz.y) m_rcZoom.y = fv.y - ay;
        if (fz.x + fz.w < fv.x + fv.w) m_rcZoom.x = fv.x + fv.w - fz.w - ax;
        if (fz.y + fz.h < fv.y + fv.h) m_rcZoom.y = fv.y + fv.h - fz.h - ay;
        SetDirty(true);
    }
    // The release point becomes the press point that the next release measures from.
    m_ptPress = p;
    return IKivItem::OnLButtonUp(nButtons, nClicks, point);
}

// In corridor mode, zooming happens only with the pointer over the fitted picture. The wheel is
// always reported as handled.
bool IKivVideoView::OnMouseWheel(unsigned nState, tag_KivPoint& point, int nAmount) {
    tag_KivPoint p = point;
    ScreenToClient(p.x, p.y);
    tag_KivRect view, fitted;
    GetViewRect(view);
    if (!CalcCorridorModeRect(view, fitted) || PointIn(fitted, point.x, point.y))
        CalcZoomRect(p, nAmount);
    IKivItem::OnMouseWheel(nState, point, nAmount);
    return true;
}

// Each notch changes the zoom rect by 128/8192 (1/64) of the tile per side, at least 1 px. A
// negative amount grows the rect up to 4 times the tile; a positive amount shrinks it back to the
// tile, where the offset resets. The offset moves by the step scaled by the pointer's place in the
// zoom rect, which keeps the spot under the pointer roughly still. Example: a 640x360 tile gives
// steps of 10 and 5, so one growing notch from unzoomed makes the rect 660x370.
void IKivVideoView::CalcZoomRect(tag_KivPoint& p, int nAmount) {
    if (!m_bZoom) return;
    tag_KivRect V;
    GetViewRect(V);
    const int W = m_rect.w, H = m_rect.h;
    if (W <= 0 || H <= 0) return;
    // The first zoom starts from the view rect, that is, from unzoomed.
    if (m_rcZoom.w == 0) m_rcZoom = V;
    const int sx = std::max(1, static_cast<int>(W * 128 / 8192.0));
    const int sy = std::max(1, static_cast<int>(H * 128 / 8192.0));
    double ox = m_rcZoom.x - V.x, oy = m_rcZoom.y - V.y;
    const double fx = p.x - ox, fy = p.y - oy;
    int w2, h2;
    double dx, dy;
    if (nAmount < 0) {
        w2 = m_rcZoom.w + 2 * sx;
        h2 = m_rcZoom.h + 2 * sy;
        if (w2 > 4 * W) {
            w2 = 4 * W;
            dx = 0;
        } else {
            dx = sx * fx * 2 / w2;
        }
        if (h2 > 4 * H) {
            h2 = 4 * H;
            dy = 0;
        } else {
            dy = sy * fy * 2 / h2;
        }
        ox -= dx;
        oy -= dy;
    } else {
        w2 = m_rcZoom.w - 2 * sx;
        h2 = m_rcZoom.h - 2 * sy;
        if (w2 < W) {
            w2 = W;
            dx = 0;
        } else {
            dx = sx * fx * 2 / w2;
        }
        if (h2 < H) {
            h2 = H;
            dy = 0;
        } else {
            dy = sy * fy * 2 / h2;
        }
        // When shrinking, the offset moves only while it stays at or before the view's origin.
        if (ox + dx <= 0) ox += dx;
        if (oy + dy <= 0) oy += dy;
        if (w2 == W) ox = oy = 0;
    }
    // Clamped so the zoom rect always covers the tile. Its left and top never lie past the view's,
    // and its right and bottom never fall short of them.
    tag_KivRect z{V.x + static_cast<int>(ox), V.y + static_cast<int>(oy), w2, h2};
    if (z.x > V.x) z.x = V.x;
    if (z.y > V.y) z.y = V.y;
    if (z.x + w2 < V.x + W) z.x = V.x + W - w2;
    if (z.y + h2 < V.y + H) z.y = V.y + H - h2;
    m_rcZoom = z;
    SetDirty(true);
}

// Switching zoom either way drops any zoom in place.
void IKivVideoView::EnableZoom(bool bEnable) {
    m_bZoom = bEnable;
    ResetZoom();
}
bool IKivVideoView::GetEnableZoom() {
    return m_bZoom;
}
void IKivVideoView::DrawZoomBk(bool bDraw) {
    m_bZoomBk = bDraw;
}
// A width of 0 marks unzoomed. OnPresent, OnLButtonUp and CalcZoomRect all test it.
void IKivVideoView::ResetZoom() {
    CKivRenderGuard guard(this);
    m_rcZoom = {0, 0, 0, 0};
    SetDirty(true);
}
void IKivVideoView::Active() {
    GetScreen()->ActiveItem(this, nullptr);
}

// The setters here change the value under the render lock. They repaint only on a real change, and
// only when the part they affect is shown. Each returns the value now in effect.
unsigned IKivVideoView::SetColorBK(unsigned nColor, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nColor != m_clrBackground) {
        m_clrBackground = nColor;
        if (bRedraw) KivDraw();
    }
    return m_clrBackground;
}
unsigned IKivVideoView::GetColorBK() {
    return m_clrBackground;
}
unsigned IKivVideoView::SetBorderColor(unsigned nColor, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nColor != m_clrBorder) {
        m_clrBorder = nColor;
        if (bRedraw && CheckStyle(KIVSTYLE_BORDER) && m_nWidthBorder > 0) KivDraw();
    }
    return m_clrBorder;
}
unsigned IKivVideoView::GetBorderColor() {
    return m_clrBorder;
}
// Redraws even when the new width is 0, unlike the border color setter, because the change itself
// shows or hides the border.
unsigned IKivVideoView::SetBorderWidth(unsigned nWidth, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nWidth != m_nWidthBorder) {
        m_nWidthBorder = nWidth;
        if (bRedraw && CheckStyle(KIVSTYLE_BORDER)) KivDraw();
    }
    return m_nWidthBorder;
}
unsigned IKivVideoView::GetBorderWidth() {
    return m_nWidthBorder;
}
unsigned IKivVideoView::SetCaptionColor(unsigned nColor, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nColor != m_clrCaption) {
        m_clrCaption = nColor;
        if (bRedraw && CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) KivDraw();
    }
    return m_clrCaption;
}
unsigned IKivVideoView::GetCaptionColor() {
    return m_clrCaption;
}
unsigned IKivVideoView::SetCaptionWidth(unsigned nWidth, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nWidth != m_nWidthCaption) {
        m_nWidthCaption = nWidth;
        if (bRedraw && CheckStyle(KIVSTYLE_CAPTION)) KivDraw();
    }
    return m_nWidthCaption;
}
unsigned IKivVideoView::GetCaptionWidth() {
    return m_nWidthCaption;
}
unsigned IKivVideoView::SetCaptionAlign(unsigned nAlign, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nAlign != m_nCaptionAlign) {
        m_nCaptionAlign = nAlign;
        if (bRedraw && CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) KivDraw();
    }
    return m_nCaptionAlign;
}
unsigned IKivVideoView::GetCaptionAlign() {
    return m_nCaptionAlign;
}
int IKivVideoView::SetCaptionTextSize(int nSize, bool bRedraw) {
    CKivRenderGuard guard(this);
    if (nSize != m_nCaptionTextSize) {
        m_nCaptionTextSize = nSize;
        if (bRedraw && CheckStyle(KIVSTYLE_CAPTION) && m_nWidthCaption > 0) KivDraw();
    }
    return m_nCaptionTextSize;
}
int IKivVideoView::GetCaptionTextSize() {
    return m_nCaptionTextSize;
}
void IKivVideoView::SetTitle(const char* pText, bool bRedraw) {
    // Copied before the old title goes: pText may point into it.
    char* title = CopyText(pText);
    {
        CKivRenderGuard guard(this);
        std::swap(m_szTitle, title);
    }
    // The old title is freed after the lock is left; the render thread only reads the title under
    // that lock.
    std::free(title);
    if (bRedraw && CheckStyle(KIVSTYLE_CAPTION)) KivDraw();
}
// The pointer stays valid only until the next SetTitle or the view's destruction.
const char* IKivVideoView::GetTitle() {
    return m_szTitle;
}
