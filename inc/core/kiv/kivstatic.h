// The label: one line of text, several lines, or an image on its own
// background; and the tip, a bordered label in tip colours and a smaller
// font that its owner shows and raises.
#pragma once

#include "kivcontrol.h"

struct tag_Kiv_IMAGE;

// Style bits of the label (third argument of Create) beside the core's.
constexpr unsigned KIVSTATIC_STYLE_IMAGE = 0x40000000;      // only the image, once one is set
constexpr unsigned KIVSTATIC_STYLE_MULTILINE = 0x20000000;  // lines split at a line feed or "\n"
// Flag bit handed to the drawing context's line splitter as its option;
// with it the multi-line mode draws no text.
constexpr unsigned KIVSTATIC_FLAG_NOSPLIT = 0x40000000;

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. The setters that replace a text or an image
// hold the screen's render lock, so a frame never draws a freed text.
class KIV_EXPORT IKivStatic : public IKivControl {
public:
    // The name is also the text ("&KEY" is a language key); null: no text.
    explicit IKivStatic(const char* pName);
    // The label owns its texts: copies would free them twice.
    IKivStatic(const IKivStatic&) = delete;
    IKivStatic& operator=(const IKivStatic&) = delete;
    ~IKivStatic() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. Never focusable, never hovered.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;

    void SetText(const char* pText, bool bRedraw);
    // No language lookup; the UTF-16 text is taken as given (its first
    // nLength units). Without it the label draws no text although GetText
    // returns one.
    void SetText(const char* pText, const char16_t* pTextW, unsigned nLength, bool bRedraw);
    const char* GetText() const { return m_szText; }
    const char16_t* GetTextUnicode() const { return m_szTextW; }
    unsigned GetTextLength() const { return m_nTextLength; }
    unsigned SetAlignText(unsigned nAlign, bool bRedraw);
    unsigned GetAlignText() const { return m_nAlignText; }
    // Pixels between the lines of the multi-line mode.
    unsigned SetIntervalLine(unsigned nSpacing, bool bRedraw);
    unsigned GetIntervalLine() const { return m_nIntervalLine; }
    // The image of the image mode, centred; it stays the caller's or the
    // image store's. The same image again changes nothing.
    void SetImage(tag_Kiv_IMAGE* pImage, bool bRedraw);
    // The same, scaled over the whole label (colour key transparent) when
    // bScaled is set.
    void SetImageEx(tag_Kiv_IMAGE* pImage, bool bScaled, bool bRedraw);
    tag_Kiv_IMAGE* GetImage() const { return m_pImage; }
    bool IsImageScaled() const { return m_bImageScaled; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

protected:
    // Metrics of the parent's screen tier, set before the label is shown.
    int CreateStatic(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect,
                     unsigned nFontNumerator, unsigned nFontDenominator);

    static tag_KivCONTROL_DEFAULTS s_defaults;

    char* m_szText = nullptr;
    char16_t* m_szTextW = nullptr;
    unsigned m_nTextLength = 0;
    unsigned m_nAlignText = KIV_ALIGN_VCENTER;
    unsigned m_nIntervalLine = 4;
    tag_Kiv_IMAGE* m_pImage = nullptr;
    bool m_bImageScaled = false;
};

// A tip: always bordered, centred text at four fifths of the tier's font.
class KIV_EXPORT IKivStaticTip : public IKivStatic {
public:
    explicit IKivStaticTip(const char* pName);
    IKivStaticTip(const IKivStaticTip&) = delete;
    IKivStaticTip& operator=(const IKivStaticTip&) = delete;
    ~IKivStaticTip() override;

    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Brings the tip to the front as its screen's active item.
    virtual void Active();

    static void SetDefaultColorBackgroundTip(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorderTip(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextTip(unsigned nState, unsigned nColor);

protected:
    static tag_KivCONTROL_DEFAULTS s_defaultsTip;
};
