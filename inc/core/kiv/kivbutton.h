// The push button: caption, an icon per control state, an optional
// background image, and down, up and clicked handlers on its owner.
#pragma once

#include "kivcontrol.h"

struct tag_Kiv_IMAGE;

// Flag bit of the button (fourth argument of Create) beside the core's:
// clicked fires on the press.
constexpr unsigned KIVBUTTON_FLAG_CLICKONDOWN = 0x40000000;

// Icon placement against the caption.
enum : unsigned {
    KIVBUTTON_ICON_LEFT = 0,
    KIVBUTTON_ICON_RIGHT = 1,
    KIVBUTTON_ICON_TOP = 2,
    KIVBUTTON_ICON_BOTTOM = 3,
};

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. The setters that replace a caption, tip or
// image hold the screen's render lock, so a frame never draws a freed text.
class KIV_EXPORT IKivButton : public IKivControl {
public:
    // The name is also the caption ("&KEY" is a language key); null: no caption.
    IKivButton(const char* pName, int nButtonID);
    // The button owns its texts: copies would free them twice.
    IKivButton(const IKivButton&) = delete;
    IKivButton& operator=(const IKivButton&) = delete;
    ~IKivButton() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool Select(bool bSelect) override;

    void SetText(const char* pText, bool bRedraw);
    // The UTF-16 text is taken as given (its first nLength units); without
    // it the button draws no caption although GetText returns one.
    void SetText(const char* pText, const char16_t* pTextW, unsigned nLength, bool bRedraw);
    const char* GetText() const { return m_szText; }
    const char16_t* GetTextUnicode() const { return m_szTextW; }
    unsigned GetTextLength() const { return m_nTextLength; }
    void SetTip(const char* pTip);
    const char* GetTip() const { return m_szTip; }
    unsigned SetAlignText(unsigned nAlign, bool bRedraw);
    unsigned GetAlignText() const { return m_nAlignText; }
    unsigned SetFlagIcon(unsigned nPlacement, bool bRedraw);
    unsigned GetFlagIcon() const { return m_nFlagIcon; }
    // Pixels between icon and caption.
    unsigned SetInterval(unsigned nSpacing, bool bRedraw);
    unsigned GetInterval() const { return m_nInterval; }
    // Images stay the caller's or the image store's.
    void SetImageBackground(tag_Kiv_IMAGE* pImage, bool bRedraw);
    void SetImageIcon(tag_Kiv_IMAGE* pImage, unsigned nState, bool bRedraw);
    void SetButtonDown(KivEventHandler pHandler) { m_pfnDown = pHandler; }
    void SetButtonUp(KivEventHandler pHandler) { m_pfnUp = pHandler; }
    void SetButtonClicked(KivEventHandler pHandler) { m_pfnClicked = pHandler; }
    int GetButtonID() const { return m_nButtonID; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

protected:
    void Fire(KivEventHandler pHandler);
    void DrawIconAndCaption(IKivDC* pDC, const tag_KivRect& client, tag_Kiv_IMAGE* pIcon,
                            unsigned nTextColor);

    static tag_KivCONTROL_DEFAULTS s_defaults;

    int m_nButtonID;
    char* m_szText = nullptr;
    char16_t* m_szTextW = nullptr;
    unsigned m_nTextLength = 0;
    char* m_szTip = nullptr;
    unsigned m_nAlignText = KIV_ALIGN_HCENTER | KIV_ALIGN_VCENTER;
    tag_Kiv_IMAGE* m_pImageBackground = nullptr;
    tag_Kiv_IMAGE* m_pImageIcon[ZANCONTROL_STATE_ALL] = {};
    unsigned m_nInterval = 0;
    unsigned m_nFlagIcon = KIVBUTTON_ICON_LEFT;
    KivEventHandler m_pfnClicked = nullptr;
    KivEventHandler m_pfnUp = nullptr;
    KivEventHandler m_pfnDown = nullptr;
};
