// Drawing context of plain controls over an SDL software renderer.
#include "sdlmemdc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kivimage.h"
#include "kivitem.h"
#include "sdlfont.h"

namespace {

SDL_Rect ToSdl(const tag_KivRect& r) {
    return {r.x, r.y, r.w, r.h};
}

// Horizontal and vertical start of w x h inside rect by the alignment.
int AlignX(const tag_KivRect& rect, int w, unsigned align) {
    if (align & KIV_ALIGN_HCENTER) return rect.x + (rect.w - w) / 2;
    if (align & KIV_ALIGN_RIGHT) return rect.x + rect.w - w;
    return rect.x;
}
int AlignY(const tag_KivRect& rect, int h, unsigned align, int round) {
    if (align & KIV_ALIGN_VCENTER) return rect.y + (rect.h - h + round) / 2;
    if (align & KIV_ALIGN_BOTTOM) return rect.y + rect.h - h;
    return rect.y;
}

// The surface an image is drawn from. A blit ties its source to its
// destination (SDL keeps a map between the two until either is freed, and
// either free reaches into the other), so an image blitted straight into a
// context would be written by the render thread when the context goes and
// by the application when it frees the image: on two threads at once when a
// page is deleted. An image is drawn from a header of its own over the
// image's pixels, freed right after the drawing: Kiv only reads the image
// and keeps nothing tied to it. An image SDL cannot lend so (pixels kept
// run-length encoded, a format without a name) is drawn from a copy made
// under the store's surface lock.
class CImageSource {
public:
    explicit CImageSource(const tag_Kiv_IMAGE* pImage) {
        SDL_Surface* s = pImage->pSurface;
        const SDL_PixelFormat* f = s->format;
        if (s->pixels && !(s->flags & SDL_RLEACCEL))
            m_pSurface = SDL_CreateRGBSurfaceWithFormatFrom(s->pixels, s->w, s->h, f->BitsPerPixel,
                                                            s->pitch, f->format);
        if (!m_pSurface) {
            CZanGuard guard(IKivImage::LockSurfaces());
            m_pSurface = SDL_ConvertSurface(s, f, 0);
            return;
        }
        if (f->palette && m_pSurface->format->palette)
            SDL_SetPaletteColors(
                m_pSurface->format->palette, f->palette->colors, 0,
                std::min(f->palette->ncolors, m_pSurface->format->palette->ncolors));
        // Asked only where there is one: SDL's error text for an image
        // without a key would stay behind with the render thread.
        Uint32 key = 0;
        if (SDL_HasColorKey(s) && SDL_GetColorKey(s, &key) == 0)
            SDL_SetColorKey(m_pSurface, SDL_TRUE, key);
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        if (SDL_GetSurfaceBlendMode(s, &mode) == 0) SDL_SetSurfaceBlendMode(m_pSurface, mode);
        Uint8 r = 255, g = 255, b = 255, a = 255;
        SDL_GetSurfaceColorMod(s, &r, &g, &b);
        SDL_SetSurfaceColorMod(m_pSurface, r, g, b);
        SDL_GetSurfaceAlphaMod(s, &a);
        SDL_SetSurfaceAlphaMod(m_pSurface, a);
    }
    ~CImageSource() {
        if (m_pSurface) SDL_FreeSurface(m_pSurface);
    }
    CImageSource(const CImageSource&) = delete;
    CImageSource& operator=(const CImageSource&) = delete;
    SDL_Surface* Get() const { return m_pSurface; }

private:
    SDL_Surface* m_pSurface = nullptr;
};

std::atomic<SDLTextRoomHook> s_textRoomHook{nullptr};

void CheckRoom(const char* pText, int nWidth, int nRoom) {
    if (nWidth <= nRoom) return;
    if (SDLTextRoomHook hook = s_textRoomHook.load()) hook(pText, nWidth, nRoom);
}

void CheckRoom(const char16_t* pText, size_t nLength, int nWidth, int nRoom) {
    if (nWidth <= nRoom || !s_textRoomHook.load()) return;
    char* text = nullptr;
    IKivItem::TextW2M(pText, static_cast<unsigned>(nLength), text);
    CheckRoom(text ? text : "", nWidth, nRoom);
    std::free(text);
}

}  // namespace

void SDLSetTextRoomHook(SDLTextRoomHook pHook) {
    s_textRoomHook.store(pHook);
}

ISDLMemDC::ISDLMemDC(ISDLRenderTarget* pTarget) : m_pTarget(pTarget) {
    if (m_pTarget) m_pTarget->TargetAddRef();
}

ISDLMemDC::~ISDLMemDC() {
    FreePaint();
    if (m_pFont) m_pFont->Release();
    if (m_pTarget) m_pTarget->TargetRelease();
}

void ISDLMemDC::FreePaint() {
    m_bPainting = false;
    if (m_pRenderer) SDL_DestroyRenderer(m_pRenderer);
    m_pRenderer = nullptr;
    if (m_pTexture) SDL_DestroyTexture(m_pTexture);
    m_pTexture = nullptr;
    m_bPicture = false;
    if (m_pSurface) SDL_FreeSurface(m_pSurface);
    m_pSurface = nullptr;
}

bool ISDLMemDC::SetScreen(int nDisplay) {
    if (m_pTarget && m_pTarget->GetDisplayIndex() == nDisplay) return true;
    FreePaint();
    if (m_pTarget) m_pTarget->TargetRelease();
    m_pTarget = SDLGetRenderTarget(nDisplay);  // carries a reference
    return true;
}

bool ISDLMemDC::SetFontSize(int nSize) {
    if (nSize == m_nFontSize) return true;
    m_nFontSize = nSize;
    if (m_pFont) m_pFont->Release();
    m_pFont = nullptr;
    return true;
}

ISDLFont* ISDLMemDC::Font() {
    if (!m_pFont && SDLFontAcquire(&m_pFont, nullptr, m_nFontSize) != ZAN_OK) m_pFont = nullptr;
    return m_pFont;
}

bool ISDLMemDC::BeginPaint(int nWidth, int nHeight) {
    if (!m_pTarget) {
        m_bPainting = false;
        return false;
    }
    // Surface and renderer live as long as the size.
    if (nWidth != m_nWidth || nHeight != m_nHeight) {
        FreePaint();
        m_nWidth = nWidth;
        m_nHeight = nHeight;
    }
    if (nWidth < 1 || nHeight < 1) return false;
    // A paint begun and not ended goes on where it is.
    if (m_bPainting) return true;
    if (!m_pSurface) {
        m_pSurface = SDL_CreateRGBSurfaceWithFormat(0, nWidth, nHeight, 32, SDL_PIXELFORMAT_RGBA32);
        if (!m_pSurface) return false;
        m_bTaken = false;  // new: transparent black already
    }
    if (!m_pRenderer) {
        m_pRenderer = SDL_CreateSoftwareRenderer(m_pSurface);
        if (!m_pRenderer) {
            FreePaint();
            return false;
        }
        if (SDL_SetRenderDrawBlendMode(m_pRenderer, SDL_BLENDMODE_NONE) != 0)
            ZanPrintf("SDL_SetRenderDrawBlendMode: Failed( %s )\n", SDL_GetError());
    }
    // A picture that became the texture is gone for the next paint, which
    // starts from transparent black as on a new surface; after a failed end
    // the next paint draws over the old content.
    if (m_bTaken)
        std::memset(m_pSurface->pixels, 0,
                    static_cast<size_t>(m_pSurface->pitch) * static_cast<size_t>(m_nHeight));
    m_bTaken = false;
    SDL_RenderSetClipRect(m_pRenderer, nullptr);
    SDL_SetRenderDrawColor(m_pRenderer, m_clrDraw.r, m_clrDraw.g, m_clrDraw.b, m_clrDraw.a);
    m_bPainting = true;
    return true;
}

bool ISDLMemDC::EndPaint() {
    bool painting = m_bPainting;
    m_bPainting = false;
    if (!painting || !m_pSurface || !m_pTarget) return false;
    SDL_RenderFlush(m_pRenderer);
    // The texture is made once for its size and refilled in place (a
    // second one used in turn was no faster on GL); a failed end leaves no
    // picture to present.
    m_bPicture = false;
    bool made = !m_pTexture;
    if (made) {
        m_pTexture = m_pTarget->CreateTexture(m_nWidth, m_nHeight);
        if (!m_pTexture) return false;
        SDL_SetTextureBlendMode(m_pTexture, SDL_BLENDMODE_NONE);
    }
    // One colour all over (a panel, a plain cell) is filled in its place by
    // the screen: the upload is most of a small picture's cost on a GL
    // renderer, and a fill draws the same pixels.
    m_bSolid = SurfaceSolid(m_nSolid);
    if (!m_bSolid) {
        if (SDL_UpdateTexture(m_pTexture, nullptr, m_pSurface->pixels, m_pSurface->pitch) != 0) {
            ZanPrintf("SDL_UpdateTexture: Failed( %s )\n", SDL_GetError());
            return false;
        }
        if (!made) m_pTarget->TextureChanged(m_pTexture);
    }
    m_bPicture = true;
    m_bTaken = true;
    return true;
}

bool ISDLMemDC::SurfaceSolid(unsigned& nColor) const {
    const auto* row = static_cast<const uint8_t*>(m_pSurface->pixels);
    const Uint32 first = *reinterpret_cast<const Uint32*>(row);
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_GetRGBA(first, m_pSurface->format, &r, &g, &b, &a);
    // A fill blends where a copy without blending would not.
    if (a != 0xFF) return false;
    // Stops at the first other pixel, so a picture that is not one colour
    // costs little; one that is costs less than its upload.
    for (int y = 0; y < m_nHeight; ++y, row += m_pSurface->pitch) {
        const auto* p = reinterpret_cast<const Uint32*>(row);
        for (int x = 0; x < m_nWidth; ++x)
            if (p[x] != first) return false;
    }
    nColor = KivRGBA(r, g, b, a);
    return true;
}

bool ISDLMemDC::SetDrawColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    m_clrDraw = {r, g, b, a};
    if (m_bPainting) SDL_SetRenderDrawColor(m_pRenderer, r, g, b, a);
    return true;
}

bool ISDLMemDC::SetTextColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    m_clrText = {r, g, b, a};
    return true;
}

bool ISDLMemDC::DrawPoints(tag_KivPoint* pPoints, int nCount) {
    if (!m_bPainting || !pPoints || nCount < 1) return false;
    SDL_RenderDrawPoints(m_pRenderer, reinterpret_cast<SDL_Point*>(pPoints), nCount);
    return true;
}

bool ISDLMemDC::DrawPoint(int x, int y) {
    if (!m_bPainting) return false;
    SDL_RenderDrawPoint(m_pRenderer, x, y);
    return true;
}

bool ISDLMemDC::DrawLines(tag_KivPoint* pPoints, int nCount) {
    if (!m_bPainting || !pPoints || nCount < 1) return false;
    SDL_RenderDrawLines(m_pRenderer, reinterpret_cast<SDL_Point*>(pPoints), nCount);
    return true;
}

bool ISDLMemDC::DrawLine(int x1, int y1, int x2, int y2) {
    if (!m_bPainting) return false;
    SDL_RenderDrawLine(m_pRenderer, x1, y1, x2, y2);
    return true;
}

bool ISDLMemDC::DrawRects(tag_KivRect* pRects, int nCount) {
    if (!m_bPainting || !pRects || nCount < 1) return false;
    SDL_RenderDrawRects(m_pRenderer, reinterpret_cast<SDL_Rect*>(pRects), nCount);
    return true;
}

bool ISDLMemDC::DrawRect(int x, int y, int w, int h) {
    if (!m_bPainting) return false;
    SDL_Rect r{x, y, w, h};
    SDL_RenderDrawRect(m_pRenderer, &r);
    return true;
}

bool ISDLMemDC::FillRects(tag_KivRect* pRects, int nCount) {
    if (!pRects || nCount < 1 || !m_bPainting) return false;
    for (int i = 0; i < nCount; ++i) FillSurface(ToSdl(pRects[i]));
    return true;
}

bool ISDLMemDC::FillRect(int x, int y, int w, int h) {
    if (!m_bPainting) return false;
    FillSurface({x, y, w, h});
    return true;
}

void ISDLMemDC::FillSurface(const SDL_Rect& r) {
    // What the software renderer does with no blending and no clip, but
    // with ordinary stores: SDL's own fill streams past the cache, and a
    // small picture is read again at once (the one-colour check, the
    // upload), so its fill cost several times a cached one.
    SDL_Rect area;
    const SDL_Rect all{0, 0, m_nWidth, m_nHeight};
    if (!SDL_IntersectRect(&r, &all, &area)) return;
    SDL_RenderFlush(m_pRenderer);
    const Uint32 pixel =
        SDL_MapRGBA(m_pSurface->format, m_clrDraw.r, m_clrDraw.g, m_clrDraw.b, m_clrDraw.a);
    auto* row = static_cast<uint8_t*>(m_pSurface->pixels) +
                static_cast<size_t>(area.y) * static_cast<size_t>(m_pSurface->pitch);
    for (int y = 0; y < area.h; ++y, row += m_pSurface->pitch)
        std::fill_n(reinterpret_cast<Uint32*>(row) + area.x, area.w, pixel);
}

bool ISDLMemDC::FillSquare(int x, int y, int nSize) {
    return FillRect(x - nSize / 2, y - nSize / 2, nSize, nSize);
}

bool ISDLMemDC::DrawLineEx(int x1, int y1, int x2, int y2, int nWidth) {
    if (!m_bPainting) return false;
    int w = std::max(nWidth, 1), o = -(w / 2);
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < w; ++j)
            SDL_RenderDrawLine(m_pRenderer, x1 + o + i, y1 + o + j, x2 + o + i, y2 + o + j);
    return true;
}

bool ISDLMemDC::DrawLinesEx(tag_KivPoint* pPoints, int nCount, int nWidth, int nPointSize) {
    if (nCount < 1 || !pPoints) return false;
    if (nCount == 1) return FillSquare(pPoints[0].x, pPoints[0].y, nPointSize);
    if (!m_bPainting) return false;
    int w = std::max(nWidth, 1), o = -(w / 2);
    std::vector<SDL_Point> moved(static_cast<size_t>(nCount));
    for (int i = 0; i < w; ++i)
        for (int j = 0; j < w; ++j) {
            for (int k = 0; k < nCount; ++k)
                moved[k] = {pPoints[k].x + o + i, pPoints[k].y + o + j};
            SDL_RenderDrawLines(m_pRenderer, moved.data(), nCount);
        }
    return true;
}

bool ISDLMemDC::DrawRectEx(int x, int y, int w, int h, int nWidth) {
    if (!m_bPainting) return false;
    for (int i = 0; i < std::max(nWidth, 1); ++i) {
        SDL_Rect r{x + i, y + i, w - 2 * i, h - 2 * i};
        SDL_RenderDrawRect(m_pRenderer, &r);
    }
    return true;
}

void ISDLMemDC::BlitClipped(SDL_Surface* pText, int x0, int y0, const tag_KivRect& rect) {
    SDL_Rect src{0, 0, pText->w, pText->h};
    SDL_Rect dst{x0, y0, pText->w, pText->h};
    if (dst.x < rect.x) {
        int d = rect.x - dst.x;
        src.x = d;
        dst.x = rect.x;
        src.w -= d;
        dst.w -= d;
    }
    if (dst.x + dst.w > rect.x + rect.w) {
        src.w -= dst.x + dst.w - (rect.x + rect.w);
        dst.w = rect.x + rect.w - dst.x;
    }
    if (dst.y < rect.y) {
        int d = rect.y - dst.y;
        src.y = d;
        dst.y = rect.y;
        src.h -= d;
        dst.h -= d;
    }
    if (dst.y + dst.h > rect.y + rect.h) {
        src.h -= dst.y + dst.h - (rect.y + rect.h);
        dst.h = rect.y + rect.h - dst.y;
    }
    if (src.w > 0 && src.h > 0) SDL_UpperBlit(pText, &src, m_pSurface, &dst);
}

bool ISDLMemDC::DrawText(const char* pText, tag_KivRect* pRect, unsigned nAlign) {
    if (!Painting() || !pText || !*pText || !pRect || !Font()) return false;
    SDL_Surface* t = m_pFont->RenderText(pText, &m_clrText);
    if (!t) return false;
    CheckRoom(pText, t->w, pRect->w);
    SDL_Rect src{0, 0, pRect->w, pRect->h};
    SDL_Rect dst{AlignX(*pRect, t->w, KivTextAlign(nAlign)), AlignY(*pRect, t->h, nAlign, 0), 0, 0};
    SDL_UpperBlit(t, &src, m_pSurface, &dst);
    SDL_FreeSurface(t);
    return true;
}

bool ISDLMemDC::DrawText(const char* pText, int x, int y, unsigned nAlign) {
    if (!Painting() || !pText || !*pText || !Font()) return false;
    SDL_Surface* t = m_pFont->RenderText(pText, &m_clrText);
    if (!t) return false;
    int x0 = x, y0 = y;
    if (nAlign & KIV_ALIGN_HCENTER)
        x0 = x - t->w / 2;
    else if (nAlign & KIV_ALIGN_RIGHT)
        x0 = x - t->w;
    if (nAlign & KIV_ALIGN_VCENTER)
        y0 = y - t->h / 2;
    else if (nAlign & KIV_ALIGN_BOTTOM)
        y0 = y - t->h;
    SDL_Rect dst{x0, y0, 0, 0};
    SDL_UpperBlit(t, nullptr, m_pSurface, &dst);
    SDL_FreeSurface(t);
    return true;
}

bool ISDLMemDC::FindFitted(const char* pText, int nWidth, std::string& out) {
    return Font() && m_pFont->FindFit(pText, nWidth, out);
}

void ISDLMemDC::KeepFitted(const char* pText, int nWidth, const std::string& fitted) {
    if (Font()) m_pFont->KeepFit(pText, nWidth, fitted);
}

bool ISDLMemDC::GetTextSize(const char* pText, int& w, int& h) {
    w = h = 0;
    if (!Font()) return false;
    return m_pFont->SizeText(pText, &w, &h) == ZAN_OK;
}

int ISDLMemDC::Present(tag_KivRect* pDest, tag_KivRect* pClip) {
    if (!m_pTarget || !m_bPicture || !m_pTexture) return ZAN_ERR_STATE;
    if (!pDest) return ZAN_ERR_ARG;
    SDL_Rect dst = ToSdl(*pDest);
    SDL_Rect clip;
    if (pClip) clip = ToSdl(*pClip);
    if (m_bSolid) return m_pTarget->RenderFillClip(&dst, pClip ? &clip : nullptr, m_nSolid);
    return m_pTarget->RenderCopyClip(m_pTexture, nullptr, &dst, pClip ? &clip : nullptr);
}

bool ISDLMemDC::DrawTextW(const char16_t* pText, tag_KivRect* pRect, unsigned nAlign) {
    if (!Painting() || !pText || !pRect) return false;
    // The font draws UTF-8: surrogate pairs become one character.
    char* utf8 = nullptr;
    IKivItem::TextW2M(pText, static_cast<unsigned>(std::char_traits<char16_t>::length(pText)),
                      utf8);
    const bool drawn = utf8 && DrawTextWUtf8(utf8, pRect, nAlign);
    std::free(utf8);
    return drawn;
}

bool ISDLMemDC::DrawTextWUtf8(const char* pText, tag_KivRect* pRect, unsigned nAlign) {
    if (!Painting() || !pText || !pRect || !Font()) return false;
    SDL_Surface* t = m_pFont->RenderText(pText, &m_clrText);
    if (!t) return false;
    CheckRoom(pText, t->w, pRect->w);
    BlitClipped(t, AlignX(*pRect, t->w, KivTextAlign(nAlign)), AlignY(*pRect, t->h, nAlign, 1),
                *pRect);
    SDL_FreeSurface(t);
    return true;
}

bool ISDLMemDC::DrawTextAt(const char16_t* pText, int x, tag_KivRect* pClip, unsigned nAlign) {
    if (!Painting() || !pText || !pClip || !Font()) return false;
    SDL_Surface* t = m_pFont->RenderTextW(pText, &m_clrText);
    if (!t) return false;
    BlitClipped(t, x, AlignY(*pClip, t->h, nAlign, 1), *pClip);
    SDL_FreeSurface(t);
    return true;
}

bool ISDLMemDC::DrawTextLines(const char16_t* pText, unsigned nLength, tag_KivRect* pRect,
                              unsigned nAlign, bool bNoSplit, int nSpacing) {
    if (!Painting() || !Font()) return false;
    if (bNoSplit || !pText || !pRect) return true;
    char16_t *starts = nullptr, *ends = nullptr;
    unsigned char count = 0;
    IKivItem::GetOutLines(pText, nLength, starts, ends, count);
    if (!starts) return false;
    // An empty line keeps the height of a space so the others stay in place.
    int emptyH = 0, emptyW = 0;
    m_pFont->SizeText(" ", &emptyW, &emptyH);
    for (unsigned i = 0; i < count; ++i) {
        // Lines of any length are drawn whole (the rectangle clips them).
        std::u16string line(pText + starts[i], pText + std::max(starts[i], ends[i]));
        SDL_Surface* t = line.empty() ? nullptr : m_pFont->RenderTextW(line.c_str(), &m_clrText);
        int th = t ? t->h : emptyH;
        int total = count * th + (count - 1) * nSpacing;
        int y0;
        if (nAlign & KIV_ALIGN_VCENTER)
            y0 = pRect->y + pRect->h / 2 - static_cast<int>(static_cast<unsigned>(total + 1) >> 1) +
                 static_cast<int>(i) * (th + nSpacing);
        else if (nAlign & KIV_ALIGN_BOTTOM)
            y0 = pRect->y + pRect->h - total + static_cast<int>(i) * (th + nSpacing);
        else
            y0 = pRect->y + static_cast<int>(i) * (th + nSpacing);
        if (t) {
            CheckRoom(line.c_str(), line.size(), t->w, pRect->w);
            if (y0 < pRect->y + pRect->h && y0 + th > pRect->y)
                BlitClipped(t, AlignX(*pRect, t->w, KivTextAlign(nAlign)), y0, *pRect);
            SDL_FreeSurface(t);
        }
    }
    std::free(starts);
    std::free(ends);
    return true;
}

bool ISDLMemDC::DrawImage(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage, tag_KivRect* pSource,
                          unsigned nAlign) {
    if (!Painting() || !pRect || !pImage || !pImage->pSurface) return false;
    SDL_Rect src =
        pSource ? ToSdl(*pSource) : SDL_Rect{0, 0, pImage->pSurface->w, pImage->pSurface->h};
    SDL_Rect dst{pRect->x, pRect->y, src.w, src.h};
    if (nAlign & KIV_ALIGN_HCENTER)
        dst.x = pRect->x + (pRect->w - src.w) / 2;
    else if (nAlign & KIV_ALIGN_RIGHT)
        dst.x = pRect->x + pRect->w - src.w;
    if (nAlign & KIV_ALIGN_VCENTER)
        dst.y = pRect->y + (pRect->h - src.h) / 2;
    else if (nAlign & KIV_ALIGN_BOTTOM)
        dst.y = pRect->y + pRect->h - src.h;
    if (dst.x < pRect->x) {
        int d = pRect->x - dst.x;
        src.x = d;
        dst.x = pRect->x;
        src.w -= d;
        dst.w -= d;
    }
    if (dst.x + dst.w > pRect->x + pRect->w) {
        src.w -= dst.x + dst.w - (pRect->x + pRect->w);
        dst.w = pRect->x + pRect->w - dst.x;
    }
    if (dst.y < pRect->y) {
        int d = pRect->y - dst.y;
        src.y = d;
        dst.y = pRect->y;
        src.h -= d;
        dst.h -= d;
    }
    if (dst.y + dst.h > pRect->y + pRect->h) {
        src.h -= dst.y + dst.h - (pRect->y + pRect->h);
        dst.h = pRect->y + pRect->h - dst.y;
    }
    if (src.w <= 0 || src.h <= 0) return true;
    CImageSource source(pImage);
    if (!source.Get()) return false;
    SDL_UpperBlit(source.Get(), &src, m_pSurface, &dst);
    return true;
}

bool ISDLMemDC::DrawImageStretch(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage) {
    if (!Painting() || !pRect || !pImage || !pImage->pSurface) return false;
    CImageSource source(pImage);
    SDL_Surface* s = source.Get();
    if (!s) return false;
    int third = s->w / 3;
    if (third < 1) {
        // Too narrow to split: the image once at its natural size.
        SDL_Rect dst{pRect->x, pRect->y, 0, 0};
        SDL_UpperBlit(s, nullptr, m_pSurface, &dst);
        return true;
    }
    SDL_Rect src{0, 0, third, s->h};
    SDL_Rect dst{pRect->x, pRect->y, 0, 0};
    SDL_UpperBlit(s, &src, m_pSurface, &dst);
    src.x = third;
    for (int k = 1; k * third < pRect->w && k * third + third < pRect->w; ++k) {
        dst = {pRect->x + k * third, pRect->y, 0, 0};
        SDL_UpperBlit(s, &src, m_pSurface, &dst);
    }
    src.x = s->w - third;
    dst = {pRect->x + pRect->w - third, pRect->y, 0, 0};
    SDL_UpperBlit(s, &src, m_pSurface, &dst);
    return true;
}

bool ISDLMemDC::DrawImageScaled(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage, tag_KivRect* pSource) {
    if (!Painting() || !pRect || !pImage || !pImage->pSurface) return false;
    CImageSource source(pImage);
    if (!source.Get()) return false;
    SDL_Surface* copy = SDL_ConvertSurface(source.Get(), m_pSurface->format, 0);
    if (!copy) return false;
    unsigned char r, g, b;
    IKivImage::KivGetColorKey(r, g, b);
    SDL_SetColorKey(copy, SDL_TRUE, SDL_MapRGB(copy->format, r, g, b));
    SDL_Rect src = pSource ? ToSdl(*pSource) : SDL_Rect{0, 0, copy->w, copy->h};
    SDL_Rect dst = ToSdl(*pRect);
    SDL_UpperBlitScaled(copy, &src, m_pSurface, &dst);
    SDL_FreeSurface(copy);
    return true;
}
