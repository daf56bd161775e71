// The time field: hours, minutes and seconds as "%02d:%02d:%02d", in the
// 12-hour mode followed by an "AM" or "PM" label that toggles on a click.
// A click elsewhere on it opens the time bar, three spin fields for hour,
// minute and second, below the field (above it when the page ends too soon).
// Each step reports a time adjustment; closing the bar reports which values
// differ from the time the host set last.
#pragma once

#include "kivtimeitem.h"

class CZanTime;
class IKivTimeBar;

// Bits of the time-changed event's byte: which values differ.
enum : unsigned char {
    KIVTIME_CHANGED_SECOND = 0x1,
    KIVTIME_CHANGED_MINUTE = 0x2,
    KIVTIME_CHANGED_HOUR = 0x4,
};

// Hour modes of SetHourType.
enum : unsigned {
    KIVTIME_HOUR_12 = 0,
    KIVTIME_HOUR_24 = 1,
};

// Threads: everything but OnDraw runs on the event-loop thread or the
// host's; OnDraw on the screen's render thread. The bar holds the working
// time; the field reads it to draw and to answer GetTime. What OnDraw reads
// (the bar's values, m_nPM, m_nHourMode, m_nHourTypeWidth, m_bTimeBarShown)
// is written under the screen's render lock, which comes first in the lock
// order, so the setters take it before anything else.
class KIV_EXPORT IKivTime : public IKivControl {
public:
    explicit IKivTime(const char* pName = nullptr);
    // The field owns its bar: copies are refused.
    IKivTime(const IKivTime&) = delete;
    IKivTime& operator=(const IKivTime&) = delete;
    ~IKivTime() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result. Makes the (hidden) bar beside the field and sets the
    // current time.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Closes an open bar first (no report) and deletes it.
    int Delete() override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    // The bar moves with the field.
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // A 24-hour time; values out of range are clamped (hour 0-23, minute and
    // second 0-59). The PM mark follows the hour.
    void SetTime(int nHour, int nMinute, int nSecond, bool bRedraw);
    void SetTime(const CZanTime* pTime);
    // "H:M:S" or "H:M" (one or two digits each, in range); false, and
    // nothing changes, for any other text.
    bool SetTime(const char* pText, bool bRedraw);
    // The 24-hour time shown (the bar's values, the PM mark applied).
    void GetTime(int& nHour, int& nMinute, int& nSecond);
    // "%02d:%02d:%02d", valid until the next call or the field's end.
    const char* GetTime();
    void GetTime(CZanTime* pTime);
    // KIVTIME_HOUR_12, or 24-hour for 1 and any larger value; the time stays.
    void SetHourType(unsigned nMode);
    // The PM mark: 0 AM, 1 PM.
    int GetHourType() const { return m_nPM; }
    unsigned GetHourMode() const { return m_nHourMode; }
    void SetHourTypeWidth(int nWidth);
    // Used at the bar's next layout.
    void SetDelimiterWidth(int nWidth);
    void SetTimeBarBtnWidth(int nWidth);
    // Fired when the bar closes with a difference: user data points to one
    // byte of KIVTIME_CHANGED_* bits.
    void SetTimeChanged(KivEventHandler pHandler) { m_pfnTimeChanged = pHandler; }
    // Fired on every spin step, with null user data.
    void SetTimeAdjust(KivEventHandler pHandler) { m_pfnTimeAdjust = pHandler; }
    IKivTimeBar* GetTimeBar() const { return m_pTimeBar; }
    bool IsTimeBarShown() const { return m_bTimeBarShown; }

    // The spin fields report each step here.
    void OnAdjustTime();
    // Opens or closes the bar; closing reports a difference.
    void ShowTimeBar(bool bShow);

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultDelimiterWidth(int nWidth);
    static void SetDefaultHourTypeWidth(int nWidth);
    static void SetDefaultTimeBarBtnWidth(int nWidth);

protected:
    // The time as the field shows it, "hh:mm:ss"; a 12-hour clock shows its
    // hour 0 as 12.
    void FormatShownTime(char* pText, size_t nSize) const;
    void CreateTimeBar();
    // Writes a 24-hour time into the bar in the current mode, sets the PM
    // mark from it and makes it the reference time.
    void ApplyTime24(int nHour, int nMinute, int nSecond);
    // The bar's values written back; in 24-hour mode the PM mark follows.
    void SetTimeBar(int nHour, int nMinute, int nSecond);
    void GetTime24Hour(int& nHour, int& nMinute, int& nSecond);
    int GetMaxHour() const { return m_nHourMode == KIVTIME_HOUR_12 ? 11 : 23; }
    bool PtInHourTypeRect(const tag_KivPoint& point);
    // The bar's rectangle in the parent for a field at (x, y, w, h).
    tag_KivRect BarRect(int x, int y, int w, int h);
    void CloseTimeBarQuietly();

    static tag_KivCONTROL_DEFAULTS s_defaults;
    static int s_nDelimiterWidth;
    static int s_nHourTypeWidth;
    static int s_nTimeBarBtnWidth;

    char m_szTime[16] = {};
    int m_nDelimiterWidth;
    IKivTimeBar* m_pTimeBar = nullptr;
    bool m_bTimeBarShown = false;
    unsigned m_nHourMode = KIVTIME_HOUR_24;
    int m_nPM = 0;
    int m_nHourTypeWidth;
    int m_nTimeBarBtnWidth = 0;
    KivEventHandler m_pfnTimeChanged = nullptr;
    KivEventHandler m_pfnTimeAdjust = nullptr;
    int m_nRefHour = 0, m_nRefMinute = 0, m_nRefSecond = 0;
};

// The time field's drop-down: hour, minute and second spin fields with ":"
// between them. It holds the focus while open, so any press outside it
// closes it through its owner.
class KIV_EXPORT IKivTimeBar : public IKivControl {
public:
    explicit IKivTimeBar(const char* pName = nullptr);
    IKivTimeBar(const IKivTimeBar&) = delete;
    IKivTimeBar& operator=(const IKivTimeBar&) = delete;
    ~IKivTimeBar() override;

    // Made hidden, with a border; the parts are made inside it.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool ShowWindow(bool bRedraw) override;
    bool HideWindow() override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    // Ends a held spin button's repeat wherever the pointer is let go.
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;

    // Clamped: hour 0-23, minute and second 0-59.
    void SetTime(int nHour, int nMinute, int nSecond);
    void GetTime(int& nHour, int& nMinute, int& nSecond) const;
    void SetMaxHour(int nMax);
    void SetBtnWidth(int nWidth);
    void SetDelimiterWidth(int nWidth) { m_nDelimiterWidth = nWidth; }
    void SetTimeOwner(IKivTime* pOwner) { m_pTimeOwner = pOwner; }
    void SetItemOwner(IKivTime* pOwner);
    // 0 hour, 1 minute, 2 second; null otherwise.
    IKivTimeItem* GetItem(unsigned nIndex) const { return nIndex < 3 ? m_pItems[nIndex] : nullptr; }

protected:
    void Layout(bool bRedraw, bool bCreate);

    IKivTimeItem* m_pItems[3] = {};
    IKivStatic* m_pDelimiters[2] = {};
    int m_nDelimiterWidth = 0;
    IKivTime* m_pTimeOwner = nullptr;
};
