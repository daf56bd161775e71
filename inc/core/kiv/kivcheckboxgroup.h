// The check-box group: a grid of numbered check boxes 1 to n under one
// "All" box, over two bit masks: which boxes are checked and which may be.
// A limit caps the boxes checked at once (and is the page size of "All");
// a rectangle dragged over the grid selects a range that the next press on
// one of its boxes sets as a whole; rows that do not fit scroll.
#pragma once

#include "kivcontrol.h"
#include "zanmask.h"

class IKivCheckBox;
class IKivScrollBar;

// Threads: everything runs on the event-loop thread except OnDraw (the
// screen's render thread), which reads the selection mask; the selection
// and the boxes' places change under the screen's render lock.
class KIV_EXPORT IKivCheckBoxGroup : public IKivControl {
public:
    // Most boxes a group holds.
    static constexpr unsigned MAX_BOXES = 1024;

    // A count of 0 or above MAX_BOXES is traced here and refused by Create.
    explicit IKivCheckBoxGroup(unsigned nCount = 128, unsigned nLimit = 64);
    // The group owns its boxes and masks: copies would free them twice.
    IKivCheckBoxGroup(const IKivCheckBoxGroup&) = delete;
    IKivCheckBoxGroup& operator=(const IKivCheckBoxGroup&) = delete;
    ~IKivCheckBoxGroup() override;

    // -1 for a display index or null, -10 for the page style or a box count
    // the group cannot hold, else the control's result. Makes the boxes and
    // lays them out.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    using IKivControl::MoveWindow;
    // A new size lays the boxes out again, back at the top.
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    // The window less the border; the group applies its margins itself.
    void GetClientRect(tag_KivRect& rect) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool OnMouseWheel(unsigned nButtons, tag_KivPoint& point, int y) override;

    // False for null or a mask of another bit count; the check mask is kept
    // within the enable mask and the limit.
    bool SetMask(const tag_ZANMASK* pMask);
    bool GetMask(tag_ZANMASK* pMask) const;
    bool SetEnable(const tag_ZANMASK* pMask);
    bool GetEnable(tag_ZANMASK* pMask) const;
    // Width that shows the given number of columns in the given height
    // (with room for the scroll bar when the rows would not fit).
    unsigned GetWidthNeed(unsigned nHeight, unsigned nColumns);
    // Fired after a press on a numbered box, with its index (number - 1).
    void SetCheckedChanged(KivEventHandler pHandler) { m_pfnCheckedChanged = pHandler; }

    unsigned GetCount() const { return m_nCount; }
    unsigned GetLimit() const { return m_nLimit; }
    unsigned GetColumns() const { return m_nColumns; }
    unsigned GetRows() const { return m_nRows; }
    int GetScrollOffset() const { return m_nScrollOffset; }
    // The group's children, without a reference; null before Create.
    IKivCheckBox* GetBox(unsigned nIndex) const;
    IKivCheckBox* GetBoxAll() const { return m_pBoxAll; }
    IKivScrollBar* GetScrollBar() const { return m_pScrollBar; }
    // Whether box i lies in the current drag selection.
    bool IsSelected(unsigned nIndex) const;

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);

    // Handlers given to the children.
    int OnEventCheckedChanged(IKivControl* pBox, void* pUserData);
    int OnEventTotalCheckedChanged(IKivControl* pBox, void* pUserData);
    int OnEventScrollBarPosChanged(IKivControl* pBar, void* pUserData);

protected:
    void Layout(bool bRedraw);
    void Refresh();
    bool GetSelectRange(const tag_KivRect& rect, int& nRowFrom, int& nRowTo, int& nColFrom,
                        int& nColTo) const;
    // Left and top of the grid (margins within the client area).
    int Left();
    int Top();
    void ClearSelection();

    static tag_KivCONTROL_DEFAULTS s_defaults;

    unsigned m_nCount;
    unsigned m_nLimit;
    IKivCheckBox** m_ppBoxes = nullptr;
    IKivCheckBox* m_pBoxAll = nullptr;
    IKivScrollBar* m_pScrollBar = nullptr;
    unsigned m_nColumns = 0;
    unsigned m_nRows = 0;
    int m_nBoxHeight = 0;
    int m_nSpacing = 0;
    int m_nBoxWidth = 0;
    int m_nScrollBarWidth = 0;
    KivEventHandler m_pfnCheckedChanged = nullptr;
    tag_ZANMASK* m_pMaskCheck = nullptr;
    tag_KivRect m_rectDrag{0, 0, 0, 0};
    bool m_bDragging = false;
    int m_nScrollOffset = 0;
    tag_ZANMASK* m_pMaskSelect = nullptr;
    tag_ZANMASK* m_pMaskEnable = nullptr;
    int m_nPageAll = -1;
    // Scratch for the selection a drag step works out; kept, not remade.
    tag_ZANMASK* m_pMaskDrag = nullptr;
};
