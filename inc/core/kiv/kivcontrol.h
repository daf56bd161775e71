// The base of every Kiv widget: creation under a parent or on a display,
// style and flag bits, per-state colours, margins, owner and event firing.
#pragma once

#include "kivitem.h"

class IKivPage;

// Control states index the colour tables.
enum : unsigned {
    ZANCONTROL_STATE_NORMAL = 0,
    ZANCONTROL_STATE_SELECTED = 1,
    ZANCONTROL_STATE_DISABLED = 2,
    ZANCONTROL_STATE_FOCUSED = 3,
    ZANCONTROL_STATE_ALL = 4,
};

// Style bits the core reads.
enum : unsigned {
    KIVSTYLE_BORDER = 0x1,
    KIVSTYLE_CAPTION = 0x2,
    KIVSTYLE_CHILD = 0x4,
    KIVSTYLE_PAGE = 0x8,
    KIVSTYLE_NODC = 0x10,
    KIVSTYLE_VIDEODC = 0x20,
    KIVSTYLE_VISIBLE = 0x400,
    KIVSTYLE_TOPMOST = 0x2000,
};

// Flag bits the core reads.
enum : unsigned {
    KIVFLAG_FOCUS = 0x1,
    KIVFLAG_NOMOVE = 0x4,
    KIVFLAG_DRAGCLIENT = 0x8,
    KIVFLAG_SELECT = 0x10,
};

// Class defaults: one record per class, copied by its constructor; the
// class's static setters change it for controls built later.
struct tag_KivCONTROL_DEFAULTS {
    unsigned clrBackground[ZANCONTROL_STATE_ALL];
    unsigned clrBorder[ZANCONTROL_STATE_ALL];
    unsigned clrText[ZANCONTROL_STATE_ALL];
};

// Threads: creation, input routing, selection, focus and handlers run on the
// host or event-loop thread; OnPresent, OnKivDraw and OnDraw on the screen's
// render thread. The screen's render lock (taken by every setter here and by
// the event dispatch) guards the colours, sizes, margins, rectangle and the
// drawing context against the render pass.
class KIV_EXPORT IKivControl : public IKivItem {
public:
    IKivControl(const char* pName, unsigned nType);
    ~IKivControl() override;

    // pParent below 32 is a display index. 0; -7 when created already or
    // the display has no screen; -10 for a refused style; -1 when the
    // screen or the parent refuses the control (nothing is left behind).
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool KivPostMessage(unsigned nMsg, void* p1, void* p2) override;
    using IKivItem::KivPostMessage;
    bool CanFocus() override;
    bool SetFocus(bool bFocus) override;
    using IKivItem::SetFocus;
    bool IsVisible() override;
    bool IsTopmost() override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void GetClientRect(tag_KivRect& rect) override;
    bool CanMove() override;
    bool CanDragClient() override;
    int KivDraw() override;
    using IKivItem::KivDraw;
    IKivDC* KivGetDC() override;
    bool OnKivDraw() override;
    void OnDraw(IKivDC* pDC) override;
    void OnPresent() override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) override;
    bool SetSelectedItem(IKivItem* pItem) override;
    bool Select(bool bSelect) override;
    virtual bool Enable(bool bEnable, bool bRedraw);
    virtual bool OnPageClosing(IKivPage* pPage, unsigned nReason);

    bool CheckStyle(unsigned nBits) const { return (m_nStyle & nBits) != 0; }
    bool CheckFlags(unsigned nBits) const { return (m_nFlags & nBits) != 0; }
    unsigned GetStyle() const { return m_nStyle; }
    unsigned GetFlags() const { return m_nFlags; }
    unsigned GetFontSize() const { return m_nFontSize; }
    unsigned GetWidthBorder() const { return m_nWidthBorder; }
    unsigned SetFontSize(unsigned nSize, bool bRedraw);
    unsigned SetWidthBorder(unsigned nWidth, bool bRedraw);
    void GetMargin(unsigned char& l, unsigned char& r, unsigned char& t, unsigned char& b) const;
    void SetMargin(unsigned char l, unsigned char r, unsigned char t, unsigned char b);
    unsigned GetColorBackground(unsigned nState) const;
    unsigned GetColorBorder(unsigned nState) const;
    unsigned GetColorText(unsigned nState) const;
    unsigned SetColorBackground(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorBorder(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorText(unsigned nState, unsigned nColor, bool bRedraw);
    void SetOwner(IKivControl* pOwner) { m_pOwner = pOwner; }
    IKivControl* GetOwner() const { return m_pOwner; }
    // The colour-table index a widget draws with now.
    unsigned GetDrawState();

protected:
    // Copies a class's defaults into the colour tables.
    void ApplyDefaults(const tag_KivCONTROL_DEFAULTS& defaults);
    // Fires a handler on the owner, else the parent; 0 without a handler.
    int OnEvent(KivEventHandler pHandler, void* pUserData);  // with the wait cursor
    int OnEventEx(KivEventHandler pHandler, void* pUserData);
    // Whether a state index fits the colour and image tables; a larger one
    // is a caller's error, traced with the function's name.
    static bool CheckStateIndex(unsigned nState, const char* pFunc, int nLine);

    unsigned m_nFlags = 0;
    unsigned m_nStyle = 0;
    IKivDC* m_pDC = nullptr;
    unsigned m_nFontSize = 16;
    unsigned m_nWidthBorder = 1;
    unsigned char m_nMarginLeft = 0, m_nMarginRight = 0, m_nMarginTop = 0, m_nMarginBottom = 0;
    unsigned m_clrBackground[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrBorder[ZANCONTROL_STATE_ALL] = {};
    unsigned m_clrText[ZANCONTROL_STATE_ALL] = {};
    IKivControl* m_pOwner = nullptr;
};
