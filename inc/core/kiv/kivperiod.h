// The weekly period editor: seven days by 24 hours, one grid row per slice
// type and day, in which the user paints or clears whole hours with the
// mouse and the application sets and reads time slices. Each (day, type)
// keeps up to 16 slices; slices of one list join when they overlap or
// touch, split when a range is cut from their middle, and a change that
// would leave a day with more distinct slices than the limit is refused.
#pragma once

#include <atomic>
#include <map>

#include "kivcontrol.h"
#include "zantime.h"

class IKivStatic;

// One range of a day: [start, end) in seconds of the day; only the hour,
// minute and second fields of each end count (24:00:00 ends a whole day).
struct TIMESLICE {
    _RVTIME start;
    _RVTIME end;
};
static_assert(sizeof(TIMESLICE) == 8, "TIMESLICE is 8 bytes");

// Orders by start seconds, then end seconds (the key order of the day map).
KIV_EXPORT bool operator<(const TIMESLICE& a, const TIMESLICE& b);

// The types (0-7) holding one distinct slice of a day, in type order;
// unused entries are -1.
struct tag_TYPEINFO {
    int nType[16];
    int nCount;
};
static_assert(sizeof(tag_TYPEINFO) == 68, "tag_TYPEINFO is 68 bytes");

using KivTimeMap = std::map<TIMESLICE, tag_TYPEINFO>;

constexpr int KIVPERIOD_DAYS = 7;
constexpr int KIVPERIOD_TYPES = 8;
constexpr int KIVPERIOD_SLICES = 16;
constexpr int KIVPERIOD_HOURS = 24;

// The hour ruler above the grid is as tall as the tier's controls, or as
// its numbers where the editor's font size makes them taller; numbers that
// would touch are thinned (every second, fourth, ... left out). A font
// size set after Create is followed at the next pass of the event loop.
// Threads: the schedule setters may run on any one thread at a time; a list
// is replaced under the screen's render lock, so a frame never sees half
// of it. Mouse handlers and layout run on the event-loop thread, OnDraw on
// the render thread (which asks the event loop for a new layout when the
// font size has changed). The day texts are class-wide: set them before an
// editor is created; the library's shutdown frees them.
class KIV_EXPORT IKivPeriod : public IKivControl {
public:
    explicit IKivPeriod(const char* pName);
    // The editor owns its labels and layout arrays: copies would free them twice.
    IKivPeriod(const IKivPeriod&) = delete;
    IKivPeriod& operator=(const IKivPeriod&) = delete;
    ~IKivPeriod() override;

    // -1 for a display index or null, -10 for the page style, else the
    // control's result; makes the seven day labels.
    int Create(IKivItem* pParent, unsigned nStyle, unsigned nFlags, tag_KivRect* pRect) override;
    int Delete() override;
    bool ShowWindow(bool bRedraw) override;
    bool MoveWindow(int x, int y, bool bRedraw) override;
    bool MoveWindow(int x, int y, int w, int h, bool bRedraw) override;
    using IKivControl::ShowWindow;
    void OnPresent() override;
    void OnMessage(unsigned nMsg, void* p1, void* p2) override;
    void OnDraw(IKivDC* pDC) override;
    bool OnLButtonDown(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnLButtonUp(unsigned nButtons, unsigned nClicks, tag_KivPoint& point) override;
    bool OnMouseMove(unsigned nState, tag_KivPoint& point, tag_KivPoint& relative) override;

    // ---- the schedule (day 0-6, type 0-7; others do nothing) ----
    // Adds the slice; a change past the day limit is dropped. Ends outside
    // 00:00:00-24:00:00 (hour above 24, minute or second above 59, or past
    // 24:00:00) are refused.
    void SetTime(int nDay, int nType, const TIMESLICE& slice, bool bRedraw);
    void SetTime(int nDay, int nType, const tag_ZANTIME_HMS& start, const tag_ZANTIME_HMS& end,
                 bool bRedraw);
    // Writes each valid entry at its own index of pOut (16 slices) and
    // counts them; other entries of pOut are left as they are.
    void GetTime(int nDay, int nType, TIMESLICE* pOut, int& nCount) const;
    // The day's distinct slices in order with the types holding each; the
    // map belongs to the editor and is refilled by each call. Null for a
    // day outside 0-6.
    const KivTimeMap* GetTimeMap(int nDay);
    // Adds (bAdd) or removes the whole day in the shown types of a day, in
    // one (day, type), or in one type of every day.
    void SetTimeDay(int nDay, bool bAdd, bool bRedraw);
    void SetTimeType(int nDay, int nType, bool bAdd, bool bRedraw);
    void SetTimeWeek(int nType, bool bAdd, bool bRedraw);
    void ResetTime(bool bRedraw);
    // The most distinct slices a day may hold, kept within 0-16.
    void SetMaxPeriod(int nCount);
    int GetMaxPeriod() const { return m_nMaxPeriod; }
    // Grid rows per day, kept within 1-8. The cell table is dropped; the
    // next ShowWindow, MoveWindow or SetWeekProperty lays the grid out again.
    void SetMaxType(int nCount);
    int GetMaxType() const { return m_nMaxType; }
    bool SetTypeColor(int nType, unsigned nColor);
    unsigned GetTypeColor(int nType) const;
    static void TimeSlice2ZANTIME_HMS(const TIMESLICE& slice, tag_ZANTIME_HMS& start,
                                      tag_ZANTIME_HMS& end);
    void Refresh() { KivDraw(); }
    // Width of the day-name column and the labels' alignment (vertical
    // centring always added); the second argument is not used.
    void SetWeekProperty(int nWidth, int nUnused, unsigned nAlign);

    unsigned SetColorBackgroundPeriod(unsigned nState, unsigned nColor, bool bRedraw);
    unsigned GetColorBackgroundPeriod(unsigned nState) const;

    // The day-name text of day 0-6 shared by every editor ("&KEY" is a
    // language key), copied; read when an editor makes its labels.
    static void SetWeekText(int nDay, const char* pText);
    static const char* GetWeekText(int nDay);
    // Frees the day texts; the library's last KivInvalidate calls it.
    static int KivPeriodInvalidate();
    static void SetDefaultColorBackground(unsigned nState, unsigned nColor);
    static void SetDefaultColorBorder(unsigned nState, unsigned nColor);
    static void SetDefaultColorText(unsigned nState, unsigned nColor);
    static void SetDefaultColorBackgroundPeriod(unsigned nState, unsigned nColor);

    // ---- geometry (control coordinates), for hosts and tests ----
    void GetPeriodRect(tag_KivRect& rect);
    int GetRowCount() const { return m_nMaxType * 7 + 6; }
    bool IsRowValid(int nRow) const;
    int GetDay(int nRow) const;
    int GetType(int nRow) const;
    // Cell (row, hour) of the last layout; false while there is none.
    bool GetCellRect(int nRow, int nColumn, tag_KivRect& rect) const;
    IKivStatic* GetDayLabel(int nDay) const {
        return nDay >= 0 && nDay < KIVPERIOD_DAYS ? m_pStaticDay[nDay] : nullptr;
    }
    int GetWeekWidth() const { return m_nWeekWidth; }
    int GetIntervalX() const { return m_nIntervalX; }

    static unsigned CalcTimeSecond(const _RVTIME& t) { return ZanTimeSecondOfDay(t); }
    static bool IsTimeSliceValid(const TIMESLICE& s) {
        return CalcTimeSecond(s.start) < CalcTimeSecond(s.end);
    }
    static bool IsPeroidEqual(const TIMESLICE& a, const TIMESLICE& b) {
        return CalcTimeSecond(a.start) == CalcTimeSecond(b.start) &&
               CalcTimeSecond(a.end) == CalcTimeSecond(b.end);
    }
    // Where the range (start, end) lies against a stored slice: 0 apart,
    // 1 over its front, 2 over its back, 3 inside it, 4 covering it.
    // Touching counts as overlapping.
    static int CheckTimeSliceState(const _RVTIME& start, const _RVTIME& end,
                                   const TIMESLICE& slice);
    // Adds or removes [start, end) in one list; true when the new list was
    // stored (false: bad day or type, the day limit, or no free entry).
    bool ChangeTime(int nDay, int nType, const _RVTIME& start, const _RVTIME& end, bool bAdd);

protected:
    static bool IsDayAndTypeValid(int nDay, int nType) {
        return nDay >= 0 && nDay < KIVPERIOD_DAYS && nType >= 0 && nType < KIVPERIOD_TYPES;
    }
    bool CheckPeriodValid(int nDay, int nType, const TIMESLICE (&list)[KIVPERIOD_SLICES]) const;

    void CalcColumnX();
    void CalcRowHeight();
    void CalcTimeRect();
    bool CalcTimeRect(int nRow, const TIMESLICE& slice, tag_KivRect& rect) const;
    static int GetArrInterval(const int* pValues, int nCount, int nFrom, int nTo);
    void InitStaticDays();
    void LayoutStaticDays();
    void Layout();
    // The hour ruler's height at the last layout (the tier's before one).
    int RulerHeight();
    void FreeTimeRect();
    void DrawTimeNum(IKivDC* pDC, unsigned nColor);
    void DrawTimeRect(IKivDC* pDC, unsigned nState);
    void DrawTimeSlice(IKivDC* pDC);
    bool PointInPeriodRect(const tag_KivPoint& point);
    int GetClickTimeRectRow(const tag_KivPoint& point) const;
    int CheckClickRectNeedFill(const tag_KivPoint& point, int nRow);
    bool ChangeTime(const tag_KivPoint& point);

    struct tag_Extra {
        unsigned clrBackgroundPeriod[ZANCONTROL_STATE_ALL];
    };
    static tag_KivCONTROL_DEFAULTS s_defaults;
    static tag_Extra s_defaultsExtra;
    static char* s_szText[KIVPERIOD_DAYS];

    TIMESLICE m_timeSlice[KIVPERIOD_DAYS][KIVPERIOD_TYPES][KIVPERIOD_SLICES] = {};
    int m_nWeekWidth = 100;
    int m_nMaxType = 3;
    IKivStatic* m_pStaticDay[KIVPERIOD_DAYS] = {};
    int* m_pRowHeight = nullptr;
    int* m_pColumnX = nullptr;
    tag_KivRect** m_pTimeRect = nullptr;
    int m_nTimeRectRows = 0;  // rows of m_pTimeRect
    int m_nRowHeights = 0;    // entries of m_pRowHeight
    unsigned m_clrType[KIVPERIOD_TYPES] = {0xFF00FF00, 0xFF0000FF, 0xFFFF0000};
    bool m_bDragging = false;
    int m_nClickRow = -1;
    int m_nClickFill = -1;
    int m_nMaxPeriod = 6;
    int m_nIntervalX = 0;
    KivTimeMap* m_pTimeMap = nullptr;
    // Written by Layout under the render lock: the ruler's height and the
    // font size it was measured at (0 before the first layout).
    int m_nRulerHeight = 0;
    unsigned m_nLaidFontSize = 0;
    std::atomic<bool> m_bLayoutAsked{false};  // a new layout posted, not yet made
    unsigned m_clrBackgroundPeriod[ZANCONTROL_STATE_ALL] = {};
};
