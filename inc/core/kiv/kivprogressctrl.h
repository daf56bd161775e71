// The progress bar: a bar from the left edge of the client area whose width
// follows the position within a range, optionally with the position as a
// number followed by "%".
#pragma once

#include "kivcontrol.h"

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. The bar rectangle is written under the
// screen's render lock.
class KIV_EXPORT IKivProgressCtrl : public IKivControl {
public:
    explicit IKivProgressCtrl(const char* pName);
    IKivProgressCtrl(const IKivProgressCtrl&) = delete;
    IKivProgressCtrl& operator=(const IKivProgressCtrl&) = delete;
    ~IKivProgressCtrl() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // The bar is refitted to the new size at the same position.
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;

    // A negative minimum becomes 0. Takes effect at the next SetPos.
    void SetRange(int nMin, int nMax);
    void GetRange(int& nMin, int& nMax) const;
    // Clamped into the range; nothing at all while the range is empty.
    void SetPos(int nPos);
    // The position followed by "%", centred, while the bar is enabled.
    void ShowNumber(bool bShow);
    unsigned SetColorPos(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorPos(unsigned nState) const;
    // The filled part, in the control's own coordinates.
    void GetBarRect(tag_KivRect& rect) const { rect = m_rectBar; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorPos(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

protected:
    // Works the bar rectangle out from the client area and the position.
    void FitBar();

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static unsigned s_clrPos[ZANCONTROL_STATE_ALL];

    unsigned m_clrPos[ZANCONTROL_STATE_ALL] = {};
    int m_nPos = 0;
    int m_nMin = 0;
    int m_nMax = 100;
    tag_KivRect m_rectBar{0, 0, 0, 0};
    bool m_bShowNumber = false;
};
