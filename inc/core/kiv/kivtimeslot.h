// The time-slot field: one range of a day shown as "hh:mm - hh:mm", edited
// in a drop-down bar of four spin fields (start hour and minute, end hour
// and minute). A press on the field opens or closes the bar; a press the
// bar finds outside itself closes it. Closing puts the ends in order.
#pragma once

#include <cstddef>

#include "kivcontrol.h"
#include "kivperiod.h"

class IKivTimeSlotBar;

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread.
class KIV_EXPORT IKivTimeSlot : public IKivControl {
public:
    explicit IKivTimeSlot(const char* pName = nullptr);
    // The field owns its bar: copies would release it twice.
    IKivTimeSlot(const IKivTimeSlot&) = delete;
    IKivTimeSlot& operator=(const IKivTimeSlot&) = delete;
    ~IKivTimeSlot() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; makes the (hidden) bar beside the field and shows
    // 00:00 - 24:00.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Closes an open bar first, then deletes the bar with the field.
    int Delete() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    // Opens the bar, or closes it when open.
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // The setters and getters work on the bar: call them after Create.
    void SetTime(const TIMESLICE& slice, bool bRedraw);
    // Hours are kept within 0-24 and minutes within 0-59.
    void SetTime(int nStartHour, int nStartMinute, int nEndHour, int nEndMinute, bool bRedraw);
    void SetTime(const tag_ZANTIME_HMS& start, const tag_ZANTIME_HMS& end, bool bRedraw);
    // The bar's four values, ends in order (the field takes that order too).
    void GetTime(TIMESLICE& out);
    void GetTime(tag_ZANTIME_HMS& start, tag_ZANTIME_HMS& end);
    // The text the field shows, "hh:mm - hh:mm".
    void GetTimeText(char* pText, size_t nSize) const;
    bool IsTimeBarShown() const { return m_bShowBar; }
    IKivTimeSlotBar* GetTimeBar() const { return m_pTimeBar; }
    void ShowTimeBar(bool bShow);

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

    // Where the bar opens, in the parent's coordinates: below the field,
    // right-aligned with it near the parent's right edge, above it near
    // the bottom.
    void CalcTimeBarRect(tag_KivRect& rect);

protected:
    void CreateTimeBar();
    void CloseTimeBarQuietly();

    static tag_KivCONTROL_DEFAULTS s_defaults;

    IKivTimeSlotBar* m_pTimeBar = nullptr;
    bool m_bShowBar = false;
    TIMESLICE m_time{};
};
