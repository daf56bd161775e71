// The IPv4 address field: four number fields of 0 to 255 side by side
// with a "." in each gap, read and written as dotted decimal text.
#pragma once

#include "kivcontrol.h"

class IKivNumber;

// Threads: OnPresent runs on the render thread under the render lock and
// gives the parts a new size of the field, laying them out again; Create
// and LayoutNumber hold the same lock. Set the widths before Create, and
// read the parts' sizes and places, on the event-loop thread (which holds
// that lock while it handles events) or under the lock.
class KIV_EXPORT IKivIPAdress : public IKivControl {
public:
    explicit IKivIPAdress(const char* pName);
    IKivIPAdress(const IKivIPAdress&) = delete;
    IKivIPAdress& operator=(const IKivIPAdress&) = delete;
    ~IKivIPAdress() override;

    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    // Before the parts are drawn: a part that kept the size the field gave
    // it takes the field's size, and the parts are laid out again when the
    // largest part's size changed.
    void OnPresent() override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    void OnMouseLeave() override;
    bool Enable(bool bEnable, bool bRedraw) override;

    // Dotted decimal of exactly four parts, blanks allowed around the
    // address and before each part. Null, "" and a text of blanks only set
    // 0.0.0.0. False, with nothing changed, for a missing part, a part
    // outside 0 to 255 (or too long to read) or anything else in the text.
    bool SetIPAddress(const char* pText);
    // "a.b.c.d", valid until the next call.
    const char* GetIPAddress();
    void SetColorBackground(unsigned nState, unsigned nColor);
    void SetNumberMinWidth(int nWidth) { m_nNumberMinWidth = nWidth; }
    // A cap set here (or as the class default) holds at every size; the
    // class's own default yields to a part whose size needs more room for
    // "255".
    void SetNumberMaxWidth(int nWidth) {
        m_nNumberMaxWidth = nWidth;
        m_bNumberMaxWidthSet = true;
    }
    void SetDelimiterWidth(int nWidth) { m_nDelimiterWidth = nWidth; }
    // Each part as wide as the field's width shares out, within the minimum
    // and the cap.
    void LayoutNumber();
    IKivNumber* GetNumber(unsigned nIndex) const {
        return nIndex < 4 ? m_pNumbers[nIndex] : nullptr;
    }
    const tag_KivRect& GetNumberRect(unsigned nIndex) const { return m_rcNumbers[nIndex & 3]; }

    static void SetDefaultNumberMinWidth(int nWidth) { s_nNumberMinWidth = nWidth; }
    static void SetDefaultNumberMaxWidth(int nWidth) {
        s_nNumberMaxWidth = nWidth;
        s_bNumberMaxWidthSet = true;
    }
    static void SetDefaultDelimiterWidth(int nWidth) { s_nDelimterWidth = nWidth; }
    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

protected:
    static tag_KivCONTROL_DEFAULTS s_defaults;
    static int s_nNumberMinWidth;
    static int s_nNumberMaxWidth;
    static int s_nDelimterWidth;
    static bool s_bNumberMaxWidthSet;

    void FollowFontSize();

    IKivNumber* m_pNumbers[4] = {};
    tag_KivRect m_rcNumbers[4] = {};
    int m_nNumberMinWidth;
    int m_nNumberMaxWidth;
    int m_nDelimiterWidth;
    bool m_bHovered = false;
    char m_szAddress[16] = {};
    // The cap is the application's; the size last given to the parts; the
    // largest part's size at the last layout.
    bool m_bNumberMaxWidthSet;
    unsigned m_nPartsFontSize = 0;
    unsigned m_nLaidFontSize = 0;
};
