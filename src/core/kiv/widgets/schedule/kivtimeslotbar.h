// The time-slot field's drop-down bar (library-internal): four spin fields
// side by side, start hour, start minute, end hour, end minute.
#pragma once

#include "kivcontrol.h"

class IKivTimeItem;
class IKivTimeSlot;

class IKivTimeSlotBar : public IKivControl {
public:
    enum { START_HOUR, START_MINUTE, END_HOUR, END_MINUTE, ITEMS };

    explicit IKivTimeSlotBar(const char* pName = nullptr);
    IKivTimeSlotBar(const IKivTimeSlotBar&) = delete;
    IKivTimeSlotBar& operator=(const IKivTimeSlotBar&) = delete;
    ~IKivTimeSlotBar() override;

    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // Under the render lock: OnDraw reads the owner's colours.
    void SetTimeSlot(IKivTimeSlot* pOwner);
    IKivTimeItem* GetItem(int nIndex) const {
        return nIndex >= 0 && nIndex < ITEMS ? m_pItem[nIndex] : nullptr;
    }
    int GetValue(int nIndex) const;
    void SetValue(int nIndex, int nValue);

protected:
    // An hour of 24 allows no minutes: the minute of that end goes to 0.
    int OnEventValueChanged(IKivControl* pItem, void* pValue);
    void LayoutItems(bool bRedraw);

    IKivTimeItem* m_pItem[ITEMS] = {};
    IKivTimeSlot* m_pTimeSlot = nullptr;
};
