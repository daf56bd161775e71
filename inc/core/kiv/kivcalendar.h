// The calendar: a date picker with a header row (previous, mode, next) over
// one of three pages: the days of a month, the months of a year or the years
// of a decade. Dates are local (the calendar of the current language, see
// IKivLanguage) except where an operation says Gregorian.
#pragma once

#include <cstdint>

#include "kivbutton.h"
#include "kivlanguage.h"
#include "kivview.h"

class CZanTime;
class IKivCalendar;
class IKivStatic;

// The user data of both calendar events, valid during the handler call only.
struct tag_KivCALENDAR_EVENT {
    uint32_t nPageMode;      // 0 year page, 1 month page, 2 day page
    tag_Kiv_DATE dateFirst;  // first year of the year page's decade, 1, 1
    tag_Kiv_DATE dateLast;   // its last year, 12, the days of that month 12
    tag_Kiv_DATE date;       // the calendar's local date after the change
};

// Page modes of the calendar.
enum : unsigned {
    KIVCALENDAR_MODE_YEAR = 0,
    KIVCALENDAR_MODE_MONTH = 1,
    KIVCALENDAR_MODE_DAY = 2,
};

// The base of the three pages: a grid of buttons, the active (picked) one,
// the span of buttons that belong to the page's month, year or decade, and a
// mask word whose bit i marks button (first in-range index + i) for the host.
// Pages are made by IKivCalendar::Create only, as its children, and read all
// their button colours from it. Copying a page is refused (copies would share
// the button array).
class KIV_EXPORT IKivCalendarBase : public IKivView {
public:
    IKivCalendarBase(const IKivCalendarBase&) = delete;
    IKivCalendarBase& operator=(const IKivCalendarBase&) = delete;
    ~IKivCalendarBase() override;

    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;

    virtual void GotoPrevPage() {}
    virtual void GotoNextPage() {}
    virtual void RefreshButton() {}
    virtual void ActiveButton(IKivButton* pButton);
    virtual void SetColorBtnActive(unsigned nIndex, unsigned nColor, bool bRedraw);
    virtual void SetColorBtnMask(unsigned nIndex, unsigned nColor, bool bRedraw);
    virtual void SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw);
    virtual void SetColorBorderBtn(unsigned nState, unsigned nColor, bool bRedraw);
    virtual void SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw);
    virtual void SetColorTextOutOfRange(unsigned nColor, bool bRedraw);
    virtual void SetMask(unsigned nMask, bool bRedraw);

    void SetButtonClicked(KivEventHandler pHandler) { m_pfnClicked = pHandler; }
    unsigned GetMask() const { return m_nMask; }
    unsigned GetButtonCount() const { return m_nButtonCount; }
    unsigned GetFirstInRange() const { return m_nFirst; }
    unsigned GetLastInRange() const { return m_nLast; }
    // Null before Create and after Delete.
    IKivButton* GetButton(unsigned nIndex) const;
    IKivButton* GetActiveButton() const { return m_pActive; }

    // Cells of a grid of nCols x nRows in the area, nGapX and nGapY pixels
    // apart; the pixels left over by the division go one each to the first
    // columns and rows. cells holds nCols * nRows entries, row by row.
    static void LayoutGrid(const tag_KivRect& area, unsigned nGapX, unsigned nGapY, unsigned nCols,
                           unsigned nRows, tag_KivRect* cells);

protected:
    explicit IKivCalendarBase(unsigned nButtonCount);
    // The parent calendar, or null for a page that is not (yet) under one.
    IKivCalendar* GetCalendar() const;
    // Makes the buttons into the cells (nCols x nRows, buttons from row
    // nFirstRow on), named by ppNames when given, ids = their index.
    void CreateButtons(const tag_KivRect* cells, unsigned nFirstCell, const char* const* ppNames,
                       KivEventHandler pHandler);
    void RefreshButtonColor();
    // The largest font size, from the screen's down to MIN_FONT_SIZE, at
    // which each of the texts (language keys) fits a cell nWidth wide: whole
    // weekday and month names in narrow cells.
    unsigned FitFontSize(const char* const* ppKeys, unsigned nCount, int nWidth);
    static constexpr unsigned MIN_FONT_SIZE = 8;
    // Below this size a name is hard to read: the weekdays switch to their
    // short names rather than shrink further.
    static constexpr unsigned LEGIBLE_FONT_SIZE = 11;
    // Disables the buttons before nFrom and after nTo, enables the rest and
    // asks each to draw.
    void EnableSpan(unsigned nFrom, unsigned nTo);
    bool InRange(unsigned nIndex) const { return nIndex >= m_nFirst && nIndex <= m_nLast; }
    bool Masked(unsigned nIndex) const;
    // Fires the clicked handler on the calendar; its result.
    int FireClicked(void* pUserData);

    unsigned m_nIntervalX = 0;
    unsigned m_nIntervalY = 0;
    unsigned m_nButtonCount = 0;
    IKivButton** m_ppButtons = nullptr;
    IKivButton* m_pActive = nullptr;  // no reference held
    KivEventHandler m_pfnClicked = nullptr;
    unsigned m_nFirst = 0;
    unsigned m_nLast = 0;
    unsigned m_nMask = 0;

    friend class IKivCalendar;
};

// The days of one month: weekday labels over six rows of seven days, the
// month's days framed by the last days of the previous month (at least one)
// and the first days of the next.
class KIV_EXPORT IKivCalendarDay : public IKivCalendarBase {
public:
    static constexpr unsigned BUTTONS = 42;

    ~IKivCalendarDay() override;
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    void GotoPrevPage() override;
    void GotoNextPage() override;
    void RefreshButton() override;

    // The day numbers of the 42 buttons of a local month and the indexes of
    // its first and last day.
    static void LayoutMonth(unsigned nYear, unsigned nMonth, unsigned (&days)[BUTTONS],
                            unsigned& nFirst, unsigned& nLast);
    // The buttons a local month enables against the supported range, for a
    // month whose 1st is at index nFirst.
    static void GetEnabledSpan(unsigned nYear, unsigned nMonth, unsigned nFirst, unsigned& nFrom,
                               unsigned& nTo);
    // The weekday heading over column i (0 Sunday), null past 6 or before
    // Create.
    IKivStatic* GetWeekdayLabel(unsigned i) const { return i < 7 ? m_pLabels[i] : nullptr; }

protected:
    IKivCalendarDay(unsigned nYear, unsigned nMonth, unsigned nDay);
    void SetDay(unsigned nYear, unsigned nMonth, unsigned nDay);
    void GetDay(unsigned& nYear, unsigned& nMonth, unsigned& nDay) const;
    int OnEventDayClicked(IKivControl* pButton, void* pUserData);

    unsigned m_nYear;
    unsigned m_nMonth;
    unsigned m_nDay;
    IKivStatic* m_pLabels[7] = {};

    friend class IKivCalendar;
};

// The twelve months of one year.
class KIV_EXPORT IKivCalendarMonth : public IKivCalendarBase {
public:
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void GotoPrevPage() override;
    void GotoNextPage() override;
    void RefreshButton() override;

    // The month buttons (index = month - 1) a local year enables.
    static void GetEnabledSpan(unsigned nYear, unsigned& nFrom, unsigned& nTo);

protected:
    IKivCalendarMonth(unsigned nYear, unsigned nMonth);
    void SetMonth(unsigned nYear, unsigned nMonth);
    void GetMonth(unsigned& nYear, unsigned& nMonth) const;
    int OnEventMonthClicked(IKivControl* pButton, void* pUserData);

    unsigned m_nYear;
    unsigned m_nMonth;

    friend class IKivCalendar;
};

// The years of one decade with one neighbouring year on each side.
class KIV_EXPORT IKivCalendarYear : public IKivCalendarBase {
public:
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    void GotoPrevPage() override;
    void GotoNextPage() override;
    void RefreshButton() override;

    // The decade of a local year, cut to the supported range; false (first
    // and last untouched) for a year outside the range.
    static bool GetYearRange(unsigned nYear, unsigned& nFirst, unsigned& nLast);
    // For a decade: the year on button 0 and the buttons enabled.
    static void GetEnabledSpan(unsigned nFirst, unsigned nLast, unsigned& nBase, unsigned& nFrom,
                               unsigned& nTo);

protected:
    explicit IKivCalendarYear(unsigned nYear);
    void SetYear(unsigned nYear);
    void GetYear(unsigned& nYear) const { nYear = m_nYear; }
    void GetYearRange(unsigned& nFirst, unsigned& nLast) const {
        nFirst = m_nYearFirst;
        nLast = m_nYearLast;
    }
    int OnEventYearClicked(IKivControl* pButton, void* pUserData);

    unsigned m_nYear;
    unsigned m_nYearFirst = 0;
    unsigned m_nYearLast = 0;

    friend class IKivCalendar;
};

// Text size: the tier's alone. Create sizes the header and every page's
// buttons from the screen's font (smaller where a name would not fit its
// cell) and lays the grid out for it; SetFontSize changes nothing that is
// drawn.
// Threads: everything runs on the event-loop (or host) thread.
class KIV_EXPORT IKivCalendar : public IKivControl {
public:
    // The date of the time (Gregorian), or today's without one.
    explicit IKivCalendar(CZanTime* pTime = nullptr);
    // Copies would share (and release twice) the children: refused.
    IKivCalendar(const IKivCalendar&) = delete;
    IKivCalendar& operator=(const IKivCalendar&) = delete;
    ~IKivCalendar() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;
    bool SetSelectedItem(IKivItem* pItem) override;

    // Dates are fitted (month 1-12, day to its month, then into the
    // supported range, a far one to its nearer end) before they are taken.
    // No event is fired.
    void SetDate(const tag_Kiv_DATE* pDate);
    void SetDate(const CZanTime* pTime);
    void SetDateLocal(const tag_Kiv_DATE* pDate);
    // The date as Gregorian; a day the month lacks (a 31 kept while another
    // month was picked) reads as the month's last day.
    void GetDate(tag_Kiv_DATE* pDate) const;
    void GetDate(CZanTime* pTime) const;
    void GetDateLocal(tag_Kiv_DATE* pDate) const;
    unsigned GetPageMode() const { return m_nPageMode; }

    void SetDateChanged(KivEventHandler pHandler) { m_pfnDateChanged = pHandler; }
    void SetDaySelected(KivEventHandler pHandler) { m_pfnDaySelected = pHandler; }
    // Page 0 year, 1 month, 2 day page; anything else does nothing.
    void SetMask(int nPage, unsigned nMask, bool bRedraw);

    unsigned SetColorBackgroundBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorBorderBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorTextBtn(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned SetColorBtnActive(unsigned nIndex, unsigned nColor, bool bRedraw);
    unsigned SetColorTextOutOfRange(unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundBtn(unsigned nState) const;
    unsigned GetColorBorderBtn(unsigned nState) const;
    unsigned GetColorTextBtn(unsigned nState) const;
    unsigned GetColorBtnActive(unsigned nIndex) const;
    unsigned GetColorBtnMask(unsigned nIndex) const;
    unsigned GetColorTextOutOfRange() const { return m_clrTextOutOfRange; }

    // The children, for hosts and tests; null before Create.
    IKivButton* GetButtonMode() const { return m_pBtnMode; }
    IKivButton* GetButtonPrev() const { return m_pBtnPrev; }
    IKivButton* GetButtonNext() const { return m_pBtnNext; }
    IKivCalendarYear* GetPageYear() const { return m_pPageYear; }
    IKivCalendarMonth* GetPageMonth() const { return m_pPageMonth; }
    IKivCalendarDay* GetPageDay() const { return m_pPageDay; }

    // Fits a local date: month to 1-12, day to the month's length, then the
    // whole date into the supported range.
    static void FitDateLocal(tag_Kiv_DATE& date);
    // The same for a Gregorian date: a year beyond the range, however far,
    // gives the nearer end of the range in every language.
    static void FitDateEnglish(tag_Kiv_DATE& date);

    static void SetDefaultColorBackground(unsigned nColor);
    static void SetDefaultColorBorder(unsigned nColor);
    static void SetDefaultColorTextOutOfRange(unsigned nColor);
    static void SetDefaultColorBackgroundBtn(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorderBtn(unsigned nState, unsigned nColor);
    static void SetDefaultColorTextBtn(unsigned nState, unsigned nColor);
    static void SetDefaultColorBtnActive(unsigned nIndex, unsigned nColor);
    static void SetDefaultColorBtnMask(unsigned nIndex, unsigned nColor);

protected:
    int OnEventPrevClicked(IKivControl* pControl, void* pUserData);
    int OnEventModeClicked(IKivControl* pControl, void* pUserData);
    int OnEventNextClicked(IKivControl* pControl, void* pUserData);
    int OnEventYearClicked(IKivControl* pControl, void* pUserData);
    int OnEventMonthClicked(IKivControl* pControl, void* pUserData);
    int OnEventDayClicked(IKivControl* pControl, void* pUserData);
    void RefreshBtnMode();
    void RefreshBtnPage();
    void GetEventArgs(tag_KivCALENDAR_EVENT& args) const;
    // Previous (false) or next (true) on the page of the mode.
    int StepPage(bool bNext);

    static unsigned s_clrBackground;
    static unsigned s_clrBorder;
    static unsigned s_clrBtnActive[3];
    static unsigned s_clrBtnMask[3];
    static unsigned s_clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    static unsigned s_clrBorderBtn[ZANCONTROL_STATE_ALL];
    static unsigned s_clrTextBtn[ZANCONTROL_STATE_ALL];
    static unsigned s_clrTextOutOfRange;

    tag_Kiv_DATE m_date{};
    unsigned m_nPageMode = KIVCALENDAR_MODE_DAY;
    IKivButton* m_pBtnMode = nullptr;
    IKivButton* m_pBtnPrev = nullptr;
    IKivButton* m_pBtnNext = nullptr;
    IKivCalendarYear* m_pPageYear = nullptr;
    IKivCalendarMonth* m_pPageMonth = nullptr;
    IKivCalendarDay* m_pPageDay = nullptr;
    KivEventHandler m_pfnDateChanged = nullptr;
    KivEventHandler m_pfnDaySelected = nullptr;
    unsigned m_clrBtnActive[3];
    unsigned m_clrBtnMask[3];
    unsigned m_clrBackgroundBtn[ZANCONTROL_STATE_ALL];
    unsigned m_clrBorderBtn[ZANCONTROL_STATE_ALL];
    unsigned m_clrTextBtn[ZANCONTROL_STATE_ALL];
    unsigned m_clrTextOutOfRange;
};
