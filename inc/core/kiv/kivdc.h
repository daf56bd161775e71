// The drawing vocabulary every control paints with.
#pragma once

#include <string>

#include "kivdef.h"
#include "zanobject.h"

struct tag_Kiv_IMAGE;
class CZanFrame;

// What a shortened text ends in: three full stops rather than U+2026, which
// the default face (a CJK one) draws at mid-height.
constexpr char KIV_ELLIPSIS[] = "...";

// A drawing context. Colours are 0xAABBGGRR. Drawing operations return
// false and draw nothing outside a BeginPaint/EndPaint bracket. A context
// belongs to one control and is used only on its screen's render thread.
class KIV_EXPORT IKivDC : public CZanObject, public IZanRef {
public:
    IKivDC() = default;
    IKivDC(const IKivDC&) = default;
    IKivDC& operator=(const IKivDC&) = default;
    ~IKivDC() override = default;

    virtual int Draw(CZanFrame* pFrame);
    virtual bool IsDrawingVideo() const;
    virtual bool SetScreen(int nDisplay) = 0;
    virtual bool SetFontSize(int nSize) = 0;
    virtual bool BeginPaint(int nWidth, int nHeight) = 0;
    virtual bool EndPaint() = 0;
    virtual bool SetDrawColor(unsigned nColor);
    virtual bool SetDrawColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual bool SetTextColor(unsigned nColor);
    virtual bool SetTextColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a) = 0;
    virtual bool DrawPoints(tag_KivPoint* pPoints, int nCount) = 0;
    virtual bool DrawPoint(int x, int y) = 0;
    virtual bool DrawLines(tag_KivPoint* pPoints, int nCount) = 0;
    virtual bool DrawLine(int x1, int y1, int x2, int y2) = 0;
    virtual bool DrawRects(tag_KivRect* pRects, int nCount) = 0;
    virtual bool DrawRect(int x, int y, int w, int h) = 0;
    virtual bool FillRects(tag_KivRect* pRects, int nCount) = 0;
    virtual bool FillRect(int x, int y, int w, int h) = 0;
    virtual bool DrawText(const char* pText, tag_KivRect* pRect, unsigned nAlign) = 0;
    virtual bool DrawText(const char* pText, int x, int y, unsigned nAlign) = 0;
    virtual bool GetTextSize(const char* pText, int& w, int& h) = 0;
    virtual int Present(tag_KivRect* pDest, tag_KivRect* pClip) = 0;
    virtual bool FillSquare(int x, int y, int nSize) = 0;
    virtual bool DrawLinesEx(tag_KivPoint* pPoints, int nCount, int nWidth, int nPointSize) = 0;
    virtual bool DrawLineEx(int x1, int y1, int x2, int y2, int nWidth) = 0;
    virtual bool DrawRectEx(int x, int y, int w, int h, int nWidth) = 0;
    virtual bool DrawTextW(const char16_t* pText, tag_KivRect* pRect, unsigned nAlign) = 0;
    // The text with its left edge at x, placed in pClip vertically as nAlign
    // says and clipped to it: a line scrolled past both ends (edit fields).
    virtual bool DrawTextAt(const char16_t* pText, int x, tag_KivRect* pClip, unsigned nAlign);
    virtual bool DrawTextLines(const char16_t* pText, unsigned nLength, tag_KivRect* pRect,
                               unsigned nAlign, bool bNoSplit, int nSpacing) = 0;
    virtual bool DrawImage(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage, tag_KivRect* pSource,
                           unsigned nAlign) = 0;
    virtual bool DrawImageStretch(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage) = 0;
    virtual bool DrawImageScaled(tag_KivRect* pRect, tag_Kiv_IMAGE* pImage,
                                 tag_KivRect* pSource) = 0;

    // The text as it fits nWidth pixels at the context's font: the whole text
    // when it fits; else its longest beginning in logical order that ends at
    // a character boundary (a letter keeps its marks, a flag or a joined
    // emoji stays whole) and fits with an ellipsis ("...") after it,
    // measured as one text, so a joining script takes the forms the shortened
    // text has; empty when not even the ellipsis fits. Written to pOut (at
    // least the text's length + 4 bytes; a malformed byte, shortened, comes
    // back as U+FFFD in 3) with its terminator; returns its length.
    // ZAN_ERR_ARG for a null text or a buffer too small, ZAN_ERR_FAIL when
    // the context cannot measure.
    int FitText(const char* pText, int nWidth, char* pOut, size_t nOutSize);
    // DrawText of the text as FitText fits it to the rectangle's width: a
    // text too wide ends in the ellipsis, never cut inside a letter by the
    // rectangle's edge.
    bool DrawTextFit(const char* pText, tag_KivRect* pRect, unsigned nAlign);
    // The same for a UTF-16 text, drawn with DrawTextW: a text that fits is
    // drawn as it is.
    bool DrawTextFitW(const char16_t* pText, tag_KivRect* pRect, unsigned nAlign);

    int Release() override;

    // out is the overlap of a and b (empty when they do not meet).
    static void GetIntersectionRect(const tag_KivRect* a, const tag_KivRect* b, tag_KivRect* out);
    // Whether the segment p1-p2 passes within radius of the centre, the
    // centre lying in the segment's bounding box.
    static bool LineCutCircle(const tag_KivPoint* p1, const tag_KivPoint* p2,
                              const tag_KivPoint* centre, int nRadius);
    static bool PointInCircle(const tag_KivPoint* point, const tag_KivPoint* centre, int nRadius);

protected:
    // What the fitting above keeps: the text as fitted to nWidth pixels at
    // the context's present font, found again (false when none is kept) and
    // kept, so that a text drawn again unchanged is not fitted again. The
    // base keeps nothing.
    virtual bool FindFitted(const char* pText, int nWidth, std::string& out);
    virtual void KeepFitted(const char* pText, int nWidth, const std::string& fitted);
    // DrawTextW of a text given in UTF-8 (a fitted text is): the base
    // converts it, a context that draws UTF-8 need not.
    virtual bool DrawTextWUtf8(const char* pText, tag_KivRect* pRect, unsigned nAlign);

private:
    // The fitting of FitText, DrawTextFit and DrawTextFitW, kept or made;
    // false when the context cannot measure. May throw std::bad_alloc.
    bool Fitted(const char* pText, int nWidth, std::string& out);
};

// Whether the current language reads right to left, as its strings are
// written (Hebrew, Arabic, Persian).
KIV_EXPORT bool KivLanguageIsRightToLeft();
// The alignment a text is drawn with: one without a horizontal alignment
// is right-aligned where the language reads right to left.
KIV_EXPORT unsigned KivTextAlign(unsigned nAlign);

// Overlap of two rectangles; false (out untouched) when they do not meet.
KIV_EXPORT bool KivIntersectRect(const tag_KivRect& a, const tag_KivRect& b, tag_KivRect& out);
