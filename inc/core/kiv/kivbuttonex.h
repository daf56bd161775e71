// The toggle button: a push button with a second, active look that a click
// switches on and, when allowed, off again. The owner may veto each switch
// and is told after it.
#pragma once

#include "kivbutton.h"

// Flag bits of the toggle button (fourth argument of Create) beside the
// push button's.
// The switch happens on the press instead of the release.
constexpr unsigned KIVBUTTONEX_FLAG_SWITCHONDOWN = 0x40000000;
// The active look follows the control state, a click switches the button
// off again, and the active tip is shown while active.
constexpr unsigned KIVBUTTONEX_FLAG_TOGGLE = 0x20000000;
// While active, the bottom edge of a drawn border takes the background
// colour: the button opens towards what lies below it, as a selected tab.
constexpr unsigned KIVBUTTONEX_FLAG_OPENBOTTOM = 0x10000000;

// Threads: as the push button's. The push button's own handlers (down, up,
// clicked) can be set but are never called.
class KIV_EXPORT IKivButtonEx : public IKivButton {
public:
    IKivButtonEx(const char* pName, int nButtonID);
    IKivButtonEx(const IKivButtonEx&) = delete;
    IKivButtonEx& operator=(const IKivButtonEx&) = delete;
    ~IKivButtonEx() override;

    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool Select(bool bSelect) override;

    // Switches without asking or telling any handler.
    void ActivateButton(bool bActive, bool bRedraw);
    bool IsButtonActive() const { return m_bActive; }
    // The to-activate and to-inactivate handlers veto the switch with any
    // result but 0; the results of the other two are ignored. Each gets the
    // button and its id.
    void SetButtonToActivate(KivEventHandler pHandler) { m_pfnToActivate = pHandler; }
    void SetButtonActivated(KivEventHandler pHandler) { m_pfnActivated = pHandler; }
    void SetButtonToInactivate(KivEventHandler pHandler) { m_pfnToInactivate = pHandler; }
    void SetButtonInactivated(KivEventHandler pHandler) { m_pfnInactivated = pHandler; }

    unsigned SetColorBackgroundActive(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorBorderActive(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorTextActive(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundActive(unsigned nState) const;
    unsigned GetColorBorderActive(unsigned nState) const;
    unsigned GetColorTextActive(unsigned nState) const;
    void SetImageIconActive(tag_Kiv_IMAGE* pImage, unsigned nState, bool bRedraw);
    // Stored for the host; both looks draw the push button's background image.
    void SetImageBackgroundActive(tag_Kiv_IMAGE* pImage, bool bRedraw);
    void SetTipActive(const char* pTip);
    const char* GetTipActive() const { return m_szTipActive; }

    static void SetDefaultColorBackgroundActive(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorderActive(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextActive(unsigned nState, unsigned nColor);

protected:
    // Asks the veto handler, switches, tells the owner and redraws.
    void Switch();
    // One entry of an active colour table; a border colour redraws only a
    // bordered button.
    unsigned SetActiveColor(unsigned* pTable, unsigned nState, unsigned nColor, bool bRedraw,
                            const char* pFunc, int nLine, bool bBorder);

    static tag_KivCONTROL_DEFAULTS s_defaultsActive;

    bool m_bActive = false;
    char* m_szTipActive = nullptr;
    tag_Kiv_IMAGE* m_pImageBackgroundActive = nullptr;
    tag_Kiv_IMAGE* m_pImageIconActive[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrBackgroundActive[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrBorderActive[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrTextActive[ZANCONTROL_STATE_ALL] = {};
    KivEventHandler m_pfnToActivate = nullptr;
    KivEventHandler m_pfnActivated = nullptr;
    KivEventHandler m_pfnToInactivate = nullptr;
    KivEventHandler m_pfnInactivated = nullptr;
};
