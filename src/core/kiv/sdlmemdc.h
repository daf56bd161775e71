// The drawing context of plain controls (library-internal): paints on an
// RGBA surface through a software renderer and keeps the result as a
// texture of the screen's renderer. Surface and renderer are kept while the
// size stays the same, and so is the texture each paint uploads into. A
// picture that is one opaque colour all over is not uploaded: the screen
// fills its place instead, as cheap as a plain fill.
#pragma once

#include <SDL.h>

#include "kivdc.h"
#include "sdlrendertarget.h"

class ISDLFont;

// For the tests' check that every text a control draws into a rectangle is
// fitted to it: when set, called on the render thread for each text drawn
// into a rectangle (a line of a text of lines included) that is narrower
// than the text as rendered. The edit field's scrolled line (DrawTextAt)
// and texts placed at a point have no room and are not reported.
using SDLTextRoomHook = void (*)(const char* pText, int nWidth, int nRoom);
void SDLSetTextRoomHook(SDLTextRoomHook pHook);

// Threads: made for one control and used only on its screen's render thread;
// no lock of its own (fonts lock themselves; images are only read, see
// CImageSource in the source, and copied under IKivImage::LockSurfaces only
// where SDL cannot lend their pixels).
class ISDLMemDC : public IKivDC {
public:
    // Holds a reference of the target (may be null: nothing is presented).
    explicit ISDLMemDC(ISDLRenderTarget* pTarget);
    ISDLMemDC(const ISDLMemDC&) = delete;
    ISDLMemDC& operator=(const ISDLMemDC&) = delete;
    ~ISDLMemDC() override;

    bool SetScreen(int nDisplay) override;
    bool SetFontSize(int nSize) override;
    bool BeginPaint(int nWidth, int nHeight) override;
    bool EndPaint() override;
    using IKivDC::SetDrawColor;
    using IKivDC::SetTextColor;
    bool SetDrawColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    bool SetTextColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) override;
    bool DrawPoints(tag_KivPoint* pPoints, int nCount) override;
    bool DrawPoint(int x, int y) override;
    bool DrawLines(tag_KivPoint* pPoints, int nCount) override;
    bool DrawLine(int x1, int y1, int x2, int y2) override;
    bool DrawRects(tag_KivRect* pRects, int nCount) override;
    bool DrawRect(int x, int y, int w, int h) override;
    bool FillRects(tag_KivRect* pRects, int nCount) override;
    bool FillRect(int x, int y, int w, int h) override;
    bool DrawText(const char* pText, tag_KivRect* pRect, unsigned nAlign) override;
    bool DrawText(const char* pText, int x, int y, unsigned nAlign) override;
    bool GetTextSize(const char* pText, int& w, int& h) override;
    int Present(tag_KivRect* pDest, tag_KivRect* pClip) override;
    bool FillSquare(int x, int y, int nSize) override;
    bool DrawLinesEx(tag_KivPoint* pPoints, int nCount, int nWidth, int nPointSize) override;
    bool DrawLineEx(int x1, int y1, int x2, int y2, int nWidth) override;
    bool DrawRectEx(int x, int y, int w, int h, int nWidth) override;
    bool DrawTextW(const char16_t* pText, tag_KivRect* pRect, unsigned nAlign) override;
    bool DrawTextAt(const char16_t* pText, int x, tag_KivRect* pClip, unsigned nAlign) override;
    bool DrawTextLines(const char16_t* pText, unsigned nLength, tag_KivRect* pRect, unsigned nAlign,
                       bool bNoSplit, int nSpacing) override;
    bool DrawImage(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage, tag_KivRect* pSource,
                   unsigned nAlign) override;
    bool DrawImageStretch(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage) override;
    bool DrawImageScaled(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage, tag_KivRect* pSource) override;

    // The finished picture, null when there is none or it is one colour
    // (IsSolid); for the screen's tests and tools.
    SDL_Texture* GetTexture() const { return m_bPicture && !m_bSolid ? m_pTexture : nullptr; }
    // Whether the finished picture is one opaque colour all over, and which.
    bool IsSolid(unsigned& nColor) const {
        nColor = m_nSolid;
        return m_bPicture && m_bSolid;
    }
    ISDLRenderTarget* GetTarget() const { return m_pTarget; }

protected:
    // Fittings are kept by the font (file and size) the context draws with,
    // for every context that draws with it.
    bool FindFitted(const char* pText, int nWidth, std::string& out) override;
    void KeepFitted(const char* pText, int nWidth, const std::string& fitted) override;
    bool DrawTextWUtf8(const char* pText, tag_KivRect* pRect, unsigned nAlign) override;
    void FreePaint();
    ISDLFont* Font();
    bool Painting() const { return m_bPainting; }
    // Copies a rendered text placed at (x0, y0) clipped to the rectangle.
    void BlitClipped(SDL_Surface* pText, int x0, int y0, const tag_KivRect& rect);
    // Fills a rectangle of the surface with the draw colour, as it is.
    void FillSurface(const SDL_Rect& r);
    // Whether every pixel of the surface is the same opaque colour.
    bool SurfaceSolid(unsigned& nColor) const;

    ISDLRenderTarget* m_pTarget;
    SDL_Surface* m_pSurface = nullptr;
    SDL_Texture* m_pTexture = nullptr;
    SDL_Renderer* m_pRenderer = nullptr;
    bool m_bPainting = false;  // between a successful BeginPaint and EndPaint
    bool m_bTaken = false;     // the surface's picture went to the texture
    bool m_bPicture = false;   // the last paint left a picture to present
    bool m_bSolid = false;     // that picture is m_nSolid all over, not uploaded
    unsigned m_nSolid = 0;
    SDL_Color m_clrDraw{0x80, 0x80, 0x80, 0xFF};
    SDL_Color m_clrText{0xFF, 0xFF, 0xFF, 0xFF};
    int m_nWidth = 0;
    int m_nHeight = 0;
    ISDLFont* m_pFont = nullptr;
    int m_nFontSize = 16;
};
