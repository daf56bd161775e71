// The top-level control of a screen: an optional caption band with a title,
// in the screen's page list while shown; closes through its owner.
#pragma once

#include "kivcontrol.h"

// The page keeps its title twice: narrow in m_szTitle and wide in m_szTitleW, with m_nTitleLength
// beside them. Both pointers start null, so a page with no title set has neither form.
class KIV_EXPORT IKivPage : public IKivControl {
public:
    // The name is the title (a leading "&" is a language key).
    explicit IKivPage(const char* pName);
    ~IKivPage() override;

    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    void GetClientRect(tag_KivRect& rect) override;
    bool PointInCaption(int x, int y) override;
    bool OnKivDraw() override;
    void OnDrawBackGround(IKivDC* pDC) override;
    void OnDrawBorder(IKivDC* pDC) override;
    void OnDrawCaption(IKivDC* pDC) override;
    void OnDraw(IKivDC* pDC) override;
    void OnMessage(unsigned nMsg, void* p1, void* p2) override;
    bool OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // Asks the owner; true when the close was posted. Any thread.
    virtual bool ClosePage(unsigned nReason);
    virtual void SetTitle(const char* pText, bool bRedraw);
    virtual const char* GetTitle();
    virtual unsigned SetFontSizeTitle(unsigned nSize, bool bRedraw);
    virtual unsigned GetFontSizeTitle() { return m_nFontSizeTitle; }
    virtual unsigned SetColorTitle(unsigned nColor, bool bRedraw);
    virtual unsigned GetColorTitle() { return m_clrTitle; }
    virtual unsigned SetAlignTitle(unsigned nAlign, bool bRedraw);
    virtual unsigned GetAlignTitle() { return m_nAlignTitle; }
    virtual unsigned SetWidthCaption(unsigned nWidth, bool bRedraw);
    virtual unsigned GetWidthCaption() { return m_nWidthCaption; }
    virtual unsigned SetColorCaption(unsigned nColor, bool bRedraw);
    virtual unsigned GetColorCaption() { return m_clrCaption; }
    virtual unsigned SetAlignCaption(unsigned nAlign, bool bRedraw);
    virtual unsigned GetAlignCaption() { return m_nAlignCaption; }
    virtual void GetCaptionRect(tag_KivRect& rect);

    // These write the class-wide s_defaults, not one page, so the colours stand for every page
    // that reads the defaults afterwards.
    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);
    static void SetDefaultColorTitle(unsigned nColor);
    static void SetDefaultColorCaption(unsigned nColor);

    // Caption band places.
    static constexpr unsigned CAPTION_TOP = 0;
    // The two places m_nAlignCaption may take through SetAlignCaption; CAPTION_TOP is also its
    // starting value, so a new page puts the band at the top.
    static constexpr unsigned CAPTION_BOTTOM = 32;

protected:
    // The control's defaults plus the two colours only a page has, the title's and the caption
    // band's; one static copy, s_defaults, serves all pages.
    struct tag_KivPAGE_DEFAULTS {
        tag_KivCONTROL_DEFAULTS control;
        unsigned clrTitle;
        unsigned clrCaption;
    };
    static tag_KivPAGE_DEFAULTS s_defaults;
    void RedrawCaption(bool bRedraw);

    // Start null and are filled by SetTitle; m_nTitleLength counts the title that the two pointers
    // hold.
    char* m_szTitle = nullptr;
    char16_t* m_szTitleW = nullptr;
    unsigned m_nTitleLength = 0;
    unsigned m_nFontSizeTitle = 0;
    unsigned m_clrTitle;
    // A new title sits centred both across and down its band unless SetAlignTitle changes it.
    unsigned m_nAlignTitle = KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER;
    // A caption width of 0 until SetWidthCaption gives one.
    unsigned m_nWidthCaption = 0;
    unsigned m_clrCaption;
    unsigned m_nAlignCaption = CAPTION_TOP;
};
