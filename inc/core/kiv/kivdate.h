// The date field: one line showing a date in one of three orders with one
// of three separators; a click opens the calendar just below it, and picking
// a day there sets the field's date and closes the calendar. The field's
// line follows SetFontSize; the calendar takes the tier's text size alone.
#pragma once

#include "kivcalendar.h"

class CZanTime;

// Orders of FormatDate and SetDateFormat.
enum : unsigned {
    KIVDATE_FORMAT_YMD = 0,
    KIVDATE_FORMAT_MDY = 1,
    KIVDATE_FORMAT_DMY = 2,
};

// Threads: everything but OnDraw runs on the event-loop thread; OnDraw on
// the screen's render thread. The text is replaced under the render lock.
class KIV_EXPORT IKivDate : public IKivControl {
public:
    // The date of the time (Gregorian), or today's without one.
    explicit IKivDate(CZanTime* pTime = nullptr);
    // The field owns its text and its open calendar: copies are refused.
    IKivDate(const IKivDate&) = delete;
    IKivDate& operator=(const IKivDate&) = delete;
    ~IKivDate() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    // Closes an open calendar first.
    int Delete() override;
    void OnDraw(IKivDC* pDC) override;
    void OnMessage(unsigned nMsg, void* p1, void* p2) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnRButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;

    // Dates are fitted like the calendar's (month, day, supported range).
    void SetDate(const tag_Kiv_DATE* pDate, bool bRedraw);
    void SetDate(const CZanTime* pTime, bool bRedraw);
    void SetDateLocal(const tag_Kiv_DATE* pDate, bool bRedraw);
    void GetDate(tag_Kiv_DATE* pDate) const;
    void GetDate(CZanTime* pTime) const;
    void GetDateLocal(tag_Kiv_DATE* pDate) const;
    // Order 0-2 (KIVDATE_FORMAT_*; others show no text) and separator
    // 0 ".", 1 "-", 2 "/" (others "-").
    void SetDateFormat(unsigned nFormat, unsigned nSeparator, bool bRedraw);
    unsigned GetDateFormat() const { return m_nFormat; }
    unsigned GetSeparator() const { return m_nSeparator; }
    // The text shown (UTF-16), null when there is none.
    const char16_t* GetText() const { return m_szText; }
    // The open calendar, null when closed.
    IKivCalendar* GetCalendar() const { return m_pCalendar; }

    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);

    // The text of a date in an order with a separator, a blank either side
    // of it ("2024 - 03 - 20"); null text for an unknown order. The result
    // is freed with free().
    static void FormatDate(char16_t*& pText, const tag_Kiv_DATE* pDate, unsigned nFormat,
                           unsigned nSeparator);

protected:
    void ShowCalendar(bool bShow);
    int OnEventDaySelected(IKivControl* pCalendar, void* pUserData);
    void Reformat();

    static tag_KivCONTROL_DEFAULTS s_defaults;

    tag_Kiv_DATE m_date{};
    char16_t* m_szText = nullptr;
    unsigned m_nFormat = KIVDATE_FORMAT_YMD;
    unsigned m_nSeparator = 1;
    IKivCalendar* m_pCalendar = nullptr;
};
