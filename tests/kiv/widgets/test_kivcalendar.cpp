// The calendar's arithmetic without a display (grid cells, the 42 days of
// every month of the supported range against std::chrono, the year and month
// pages' enabled spans, paging, day clicks, date fitting and the Persian
// calendar's round trips), then the calendar on the display.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "kivcalendar.h"
#include "kivdate.h"
#include "kivlanguage.h"
#include "kivpage.h"
#include "kivparam.h"
#include "kivstatic.h"
#include "kivtest.h"
#include "sdlscreen.h"
#include "zantime.h"

namespace chr = std::chrono;

namespace {

// Language tables of the strings folder, English (0) or Persian (17).
class CalendarMath : public ::testing::Test {
protected:
    void TearDown() override { IKivLanguage::KivLanguageInvalidate(); }
    static void UseLanguage(unsigned n) {
        IKivLanguage::KivLanguageInvalidate();
        tag_KivLANGUAGE_INITPARAM p{n, KIV_TEST_STRINGS_DIR};
        ASSERT_EQ(0, IKivLanguage::KivLanguageInitialize(&p));
    }
    void SetUp() override { UseLanguage(0); }
};

// The pages' protected parts, reached without a parent calendar.
struct Day : IKivCalendarDay {
    Day(unsigned y, unsigned m, unsigned d) : IKivCalendarDay(y, m, d) {}
    using IKivCalendarDay::GetDay;
    using IKivCalendarDay::OnEventDayClicked;
    using IKivCalendarDay::SetDay;
};
struct Month : IKivCalendarMonth {
    Month(unsigned y, unsigned m) : IKivCalendarMonth(y, m) {}
    using IKivCalendarMonth::GetMonth;
    using IKivCalendarMonth::SetMonth;
};
struct Year : IKivCalendarYear {
    explicit Year(unsigned y) : IKivCalendarYear(y) {}
    using IKivCalendarYear::GetYear;
    using IKivCalendarYear::GetYearRange;
    using IKivCalendarYear::SetYear;
};
struct Calendar : IKivCalendar {
    using IKivCalendar::IKivCalendar;
    using IKivCalendar::OnEventMonthClicked;
};

std::string Str(const tag_Kiv_DATE& d) {
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

// The date the calendar and the field hold, local or Gregorian.
void ExpectHeld(const IKivCalendar& cal, const IKivDate& field, bool local,
                const tag_Kiv_DATE& held) {
    tag_Kiv_DATE got;
    local ? cal.GetDateLocal(&got) : cal.GetDate(&got);
    EXPECT_EQ(Str(held), Str(got)) << "the calendar";
    local ? field.GetDateLocal(&got) : field.GetDate(&got);
    EXPECT_EQ(Str(held), Str(got)) << "the field";
}

std::string Utf8(const char16_t* t) {
    std::string s;
    for (; t && *t; ++t) s += static_cast<char>(*t);  // the texts are ASCII
    return s;
}

}  // namespace

// Cells worked out by hand: the division's remainder goes a pixel each to
// the first columns and rows, and the cells tile the area exactly.
TEST_F(CalendarMath, GridCellsSpreadTheRemainderOverTheFirstColumnsAndRows) {
    struct Case {
        tag_KivRect area;
        unsigned gap, cols, rows;
        std::vector<int> widths, heights;
    } cases[] = {
        // the day page of the tier-0 calendar: no remainder
        {{1, 30, 293, 202}, 1, 7, 7, {41, 41, 41, 41, 41, 41, 41}, {28, 28, 28, 28, 28, 28, 28}},
        // 297 = 7 * 41 + 6 + 4, 205 = 7 * 28 + 6 + 3
        {{0, 0, 297, 205}, 1, 7, 7, {42, 42, 42, 42, 41, 41, 41}, {29, 29, 29, 28, 28, 28, 28}},
        // month and year pages of the same calendar: 293 = 4 * 72 + 3 + 2, 202 = 3 * 66 + 2 + 2
        {{1, 30, 293, 202}, 1, 4, 3, {73, 73, 72, 72}, {67, 67, 66}},
        // tier 2 spacing: 716 - 2 * 3 = 710 = 4 * 177 + 2
        {{2, 0, 716, 500}, 2, 4, 3, {178, 178, 177, 177}, {166, 165, 165}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.area.w) + "x" + std::to_string(c.area.h) + " in " +
                     std::to_string(c.cols) + "x" + std::to_string(c.rows));
        std::vector<tag_KivRect> cells(c.cols * c.rows);
        IKivCalendarBase::LayoutGrid(c.area, c.gap, c.gap, c.cols, c.rows, cells.data());
        int y = c.area.y;
        for (unsigned r = 0; r < c.rows; ++r) {
            int x = c.area.x;
            for (unsigned col = 0; col < c.cols; ++col) {
                const tag_KivRect& cell = cells[r * c.cols + col];
                EXPECT_EQ(x, cell.x);
                EXPECT_EQ(y, cell.y);
                EXPECT_EQ(c.widths[col], cell.w);
                EXPECT_EQ(c.heights[r], cell.h);
                x += cell.w + static_cast<int>(c.gap);
            }
            EXPECT_EQ(c.area.x + c.area.w, x - static_cast<int>(c.gap)) << "row " << r;
            y += c.heights[r] + static_cast<int>(c.gap);
        }
        EXPECT_EQ(c.area.y + c.area.h, y - static_cast<int>(c.gap));
    }
}

// Every month from January 2000 to December 2063 against std::chrono: the
// leading days of the previous month (a whole week when the 1st is a
// Sunday), the month's days, the next month's, and the enabled span, which
// only the first and the last month narrow.
TEST_F(CalendarMath, DayTextsOfEveryMonthMatchChrono) {
    for (int y = 2000; y <= 2063; ++y)
        for (unsigned m = 1; m <= 12; ++m) {
            SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m));
            const chr::year_month ym{chr::year{y}, chr::month{m}};
            const unsigned wd = chr::weekday{chr::sys_days{ym / 1}}.c_encoding();
            const unsigned lead = wd == 0 ? 7 : wd;
            const unsigned len = static_cast<unsigned>((ym / chr::last).day());
            const unsigned prevLen =
                static_cast<unsigned>(((ym - chr::months{1}) / chr::last).day());
            unsigned want[42];
            for (unsigned i = 0; i < 42; ++i) {
                chr::year_month_day shown{chr::sys_days{ym / 1} + chr::days{int(i) - int(lead)}};
                want[i] = static_cast<unsigned>(shown.day());
            }
            EXPECT_EQ(prevLen, want[lead - 1]);

            unsigned days[42], first = 99, last = 99;
            IKivCalendarDay::LayoutMonth(y, m, days, first, last);
            EXPECT_EQ(lead, first);
            EXPECT_EQ(lead + len - 1, last);
            for (unsigned i = 0; i < 42; ++i) ASSERT_EQ(want[i], days[i]) << "button " << i;

            unsigned from = 99, to = 99;
            IKivCalendarDay::GetEnabledSpan(y, m, first, from, to);
            const bool firstMonth = y == 2000 && m == 1, lastMonth = y == 2063 && m == 12;
            EXPECT_EQ(firstMonth ? lead : 0u, from);  // 2000-01-01 is at the lead
            EXPECT_EQ(lastMonth ? last : 41u, to);    // 2063-12-31 is the last day
        }
    unsigned days[42], first, last;
    IKivCalendarDay::LayoutMonth(2020, 3, days, first, last);
    EXPECT_EQ(7u, first);
    EXPECT_EQ(37u, last);
    EXPECT_EQ(23u, days[0]);  // 23 to 29 February, then 1 to 31 March, then 1 to 4 April
    EXPECT_EQ(4u, days[41]);
}

// The year pages of the figures: neighbours in range are enabled, the ones
// beyond the range are not, and the last decade is cut at the range.
TEST_F(CalendarMath, YearPagesDecadesAndEnabledSpans) {
    struct Case {
        unsigned year;
        bool inRange;
        unsigned first, last, base, from, to;
    } cases[] = {
        {2024, true, 2020, 2029, 2019, 0, 11},  // 2019 to 2030, all enabled
        {2000, true, 2000, 2009, 1999, 1, 11},  // 1999 disabled
        {2009, true, 2000, 2009, 1999, 1, 11},
        {2063, true, 2060, 2063, 2059, 0, 4},  // 2064 to 2070 disabled
        {1999, false, 0, 0, 0, 0, 0},
        {2064, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        unsigned first = 0, last = 0;
        ASSERT_EQ(c.inRange, IKivCalendarYear::GetYearRange(c.year, first, last));
        if (!c.inRange) continue;
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
        unsigned base = 0, from = 0, to = 0;
        IKivCalendarYear::GetEnabledSpan(first, last, base, from, to);
        EXPECT_EQ(c.base, base);
        EXPECT_EQ(c.from, from);
        EXPECT_EQ(c.to, to);
    }
}

// Previous and next on each page: the steps, the day or month they land
// on, the clearing of the mask and the stops at the ends of the range.
TEST_F(CalendarMath, PagingStepsAndStopsAtTheRangeEnds) {
    struct DayCase {
        tag_Kiv_DATE from;
        bool next;
        tag_Kiv_DATE to;
    } days[] = {
        {{2024, 12, 15}, true, {2025, 1, 1}}, {{2024, 1, 15}, false, {2023, 12, 1}},
        {{2000, 2, 20}, false, {2000, 1, 1}}, {{2000, 1, 20}, false, {2000, 1, 20}},
        {{2063, 12, 5}, true, {2063, 12, 5}}, {{2063, 11, 30}, true, {2063, 12, 1}},
    };
    for (const DayCase& c : days) {
        SCOPED_TRACE(Str(c.from) + (c.next ? " next" : " previous"));
        Day page(c.from.year, c.from.month, c.from.day);
        page.SetMask(0x5, false);
        c.next ? page.GotoNextPage() : page.GotoPrevPage();
        tag_Kiv_DATE got;
        page.GetDay(got.year, got.month, got.day);
        EXPECT_EQ(Str(c.to), Str(got));
        const bool moved = Str(c.from) != Str(c.to);
        EXPECT_EQ(moved ? 0u : 0x5u, page.GetMask());
    }

    struct MonthCase {
        unsigned year, month;
        bool next;
        unsigned toYear, toMonth;
    } months[] = {
        {2024, 5, true, 2025, 1}, {2024, 1, true, 2025, 1},  {2024, 5, false, 2023, 1},
        {2063, 5, true, 2063, 5}, {2000, 5, false, 2000, 5}, {2001, 7, false, 2000, 1},
    };
    for (const MonthCase& c : months) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
        Month page(c.year, c.month);
        page.SetMask(0x3, false);
        c.next ? page.GotoNextPage() : page.GotoPrevPage();
        unsigned y, m;
        page.GetMonth(y, m);
        EXPECT_EQ(c.toYear, y);
        EXPECT_EQ(c.toMonth, m);
        EXPECT_EQ(c.toYear != c.year ? 0u : 0x3u, page.GetMask());
    }

    struct YearCase {
        unsigned year;
        bool next;
        unsigned toYear, first, last;
    } years[] = {
        {2024, true, 2030, 2030, 2039},  {2024, false, 2010, 2010, 2019},
        {2005, false, 2005, 2000, 2009}, {2051, true, 2060, 2060, 2063},
        {2061, true, 2061, 2060, 2063},
    };
    for (const YearCase& c : years) {
        SCOPED_TRACE(c.year);
        Year page(c.year);
        c.next ? page.GotoNextPage() : page.GotoPrevPage();
        unsigned y, first, last;
        page.GetYear(y);
        page.GetYearRange(first, last);
        EXPECT_EQ(c.toYear, y);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
    }
}

// A click on a neighbouring day moves the page to that day's month and
// clears the mask; a click in the month keeps both.
TEST_F(CalendarMath, DayClicksOnNeighbouringMonths) {
    struct Case {
        tag_Kiv_DATE page;
        unsigned id;
        tag_Kiv_DATE picked;
        unsigned mask;
    } cases[] = {
        {{2020, 3, 10}, 0, {2020, 2, 23}, 0},     // first of the 7 leading days
        {{2020, 3, 10}, 6, {2020, 2, 29}, 0},     // last leading day
        {{2020, 3, 10}, 7, {2020, 3, 1}, 0x9},    // first day of the month
        {{2020, 3, 10}, 37, {2020, 3, 31}, 0x9},  // last
        {{2020, 3, 10}, 38, {2020, 4, 1}, 0},     // first trailing day
        {{2024, 1, 10}, 0, {2023, 12, 31}, 0},    // 2024-01-01 is a Monday
        {{2024, 12, 10}, 41, {2025, 1, 4}, 0},    // 2024-12-01 is a Sunday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.page) + " button " + std::to_string(c.id));
        Day page(c.page.year, c.page.month, c.page.day);
        page.SetMask(0x9, false);
        page.OnEventDayClicked(nullptr, reinterpret_cast<void*>(uintptr_t{c.id}));
        tag_Kiv_DATE got;
        page.GetDay(got.year, got.month, got.day);
        EXPECT_EQ(Str(c.picked), Str(got));
        EXPECT_EQ(c.mask, page.GetMask());
    }
}

// Dates given to the calendar and the field are fitted: month into 1-12,
// day into its month, the whole date into the supported range.
TEST_F(CalendarMath, DatesAreFittedIntoTheMonthAndTheRange) {
    struct Case {
        tag_Kiv_DATE given, held;
    } cases[] = {
        {{2024, 2, 31}, {2024, 2, 29}},   {{2023, 2, 29}, {2023, 2, 28}},
        {{2024, 13, 40}, {2024, 12, 31}}, {{2024, 0, 0}, {2024, 1, 1}},
        {{1999, 6, 1}, {2000, 1, 1}},     {{2070, 1, 1}, {2063, 12, 31}},
        {{2024, 3, 20}, {2024, 3, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.given));
        Calendar cal;
        IKivDate field;
        cal.SetDateLocal(&c.given);
        field.SetDateLocal(&c.given, false);
        ExpectHeld(cal, field, true, c.held);
        tag_Kiv_DATE got;
        cal.SetDate(&c.given);  // the Gregorian entry, the same in language 0
        cal.GetDate(&got);
        EXPECT_EQ(Str(c.held), Str(got));

        CZanTime t;
        ASSERT_EQ(0, t.SetTime(static_cast<int>(c.held.year), static_cast<int>(c.held.month),
                               static_cast<int>(c.held.day), 12, 0, 0));
        Calendar fromTime(&t);
        fromTime.GetDateLocal(&got);
        EXPECT_EQ(Str(c.held), Str(got));
    }
    CZanTime old;
    ASSERT_EQ(0, old.SetTime(1990, 5, 5, 0, 0, 0));
    Calendar early(&old);
    tag_Kiv_DATE got;
    early.GetDateLocal(&got);
    EXPECT_EQ("2000-1-1", Str(got));

    // A month picked after day 31 keeps the 31 (no day is marked) until a
    // day is picked; the Gregorian date reads as the month's last day.
    Calendar cal;
    const tag_Kiv_DATE jan31{2024, 1, 31};
    cal.SetDateLocal(&jan31);
    cal.OnEventMonthClicked(nullptr, reinterpret_cast<void*>(uintptr_t{2}));
    cal.GetDateLocal(&got);
    EXPECT_EQ("2024-2-31", Str(got));
    cal.GetDate(&got);
    EXPECT_EQ("2024-2-29", Str(got));
    CZanTime out;
    cal.GetDate(&out);
    EXPECT_EQ(29, out.GetDay());
}

// A Gregorian date beyond the supported range, however far, is taken as the
// nearer end of the range, in every language's calendar.
TEST_F(CalendarMath, FarDatesTakeTheNearerEndInEveryLanguage) {
    const tag_Kiv_DATE first{2000, 1, 1}, last{2063, 12, 31};
    const struct Case {
        tag_Kiv_DATE given, held;
    } cases[] = {
        {{4294967295u, 12, 31}, last},
        {{4294967295u, 1, 1}, last},
        {{100000, 6, 1}, last},
        {{2064, 1, 1}, last},
        {{1999, 12, 31}, first},
        {{1, 1, 1}, first},
        {{0, 1, 1}, first},
        {{2024, 3, 20}, {2024, 3, 20}},
    };
    for (unsigned lang : {0u, KIV_LANGUAGE_PERSIAN}) {
        UseLanguage(lang);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "language " << lang << ", " << Str(c.given));
            Calendar cal;
            IKivDate field;
            cal.SetDate(&c.given);
            field.SetDate(&c.given, false);
            ExpectHeld(cal, field, false, c.held);
        }
    }
}

// The three orders and separators; a blank on each side of the separator.
TEST_F(CalendarMath, FormatDateOrdersAndSeparators) {
    const tag_Kiv_DATE d{2024, 3, 20};
    struct Case {
        unsigned format, separator;
        const char* text;
    } cases[] = {
        {0, 1, "2024 - 03 - 20"},
        {2, 0, "20 . 03 . 2024"},
        {1, 2, "03 / 20 / 2024"},
        {0, 0, "2024 . 03 . 20"},
        {0, 7, "2024 - 03 - 20"},  // unknown separator: "-"
        {3, 1, ""},                // unknown order: no text
    };
    for (const Case& c : cases) {
        char16_t* text = nullptr;
        IKivDate::FormatDate(text, &d, c.format, c.separator);
        EXPECT_EQ(c.text, Utf8(text)) << c.format << "/" << c.separator;
        free(text);
    }
    IKivDate field;
    field.SetDate(&d, false);
    field.SetDateFormat(2, 0, false);
    EXPECT_EQ("20 . 03 . 2024", Utf8(field.GetText()));
    field.SetDateFormat(1, 2, false);
    EXPECT_EQ("03 / 20 / 2024", Utf8(field.GetText()));
}

// Without a time the field and the calendar take today's date from the
// base library's clock.
TEST_F(CalendarMath, TodayComesFromTheInjectedClock) {
    std::tm noon{};
    noon.tm_year = 2031 - 1900;
    noon.tm_mon = 6;
    noon.tm_mday = 9;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const int64_t ms = static_cast<int64_t>(std::mktime(&noon)) * 1000;
    CZanTime::SetClock([ms] { return ms; });
    IKivDate field;
    Calendar cal;
    CZanTime::SetClock(nullptr);
    EXPECT_EQ("2031 - 07 - 09", Utf8(field.GetText()));
    tag_Kiv_DATE got;
    cal.GetDate(&got);
    EXPECT_EQ("2031-7-9", Str(got));
}

// Persian: the Gregorian interface round-trips every day of the range while
// the calendar holds the local date; new-year days map both ways; the grid
// of a month leads with the previous month's last days by that month's
// length.
TEST_F(CalendarMath, PersianDatesRoundTripAndLayOut) {
    UseLanguage(KIV_LANGUAGE_PERSIAN);
    struct NewYear {
        tag_Kiv_DATE english, local;
    } newYears[] = {
        {{2021, 3, 21}, {1400, 1, 1}},
        {{2023, 3, 21}, {1402, 1, 1}},
        {{2024, 3, 20}, {1403, 1, 1}},
    };
    for (const NewYear& c : newYears) {
        Calendar cal;
        cal.SetDate(&c.english);
        tag_Kiv_DATE got;
        cal.GetDateLocal(&got);
        EXPECT_EQ(Str(c.local), Str(got));
        Calendar back;
        back.SetDateLocal(&c.local);
        back.GetDate(&got);
        EXPECT_EQ(Str(c.english), Str(got));
    }

    Calendar cal;
    unsigned checked = 0;
    for (chr::sys_days d = chr::sys_days{chr::year{2000} / 1 / 1};
         d <= chr::sys_days{chr::year{2063} / 12 / 31}; d += chr::days{1}) {
        const chr::year_month_day ymd{d};
        const tag_Kiv_DATE english{static_cast<uint32_t>(int(ymd.year())),
                                   static_cast<unsigned>(ymd.month()),
                                   static_cast<unsigned>(ymd.day())};
        cal.SetDate(&english);
        tag_Kiv_DATE back, local;
        cal.GetDate(&back);
        cal.GetDateLocal(&local);
        ASSERT_EQ(Str(english), Str(back));
        ASSERT_LT(local.year, 1450u) << "held as a Persian date";
        ++checked;
    }
    EXPECT_EQ(23376u, checked);

    // Each month's first day falls on the Gregorian weekday of the same day;
    // the day before it is the previous month's last, shown on the button
    // before the 1st.
    for (unsigned y : {1378u, 1399u, 1402u, 1403u, 1442u})
        for (unsigned m = 1; m <= 12; ++m) {
            SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m));
            const tag_Kiv_DATE first{y, m, 1};
            tag_Kiv_DATE english;
            IKivLanguage::KivDateConvertLocalToEnglish(&first, &english);
            const chr::sys_days day1{chr::year{int(english.year)} / english.month / english.day};
            const unsigned wd = chr::weekday{day1}.c_encoding();
            const chr::year_month_day eve{day1 - chr::days{1}};
            const tag_Kiv_DATE eveEnglish{static_cast<uint32_t>(int(eve.year())),
                                          static_cast<unsigned>(eve.month()),
                                          static_cast<unsigned>(eve.day())};
            tag_Kiv_DATE eveLocal;
            IKivLanguage::KivDateConvertEnglishToLocal(&eveEnglish, &eveLocal);
            unsigned days[42], f, l;
            IKivCalendarDay::LayoutMonth(y, m, days, f, l);
            EXPECT_EQ(wd == 0 ? 7u : wd, f);
            EXPECT_EQ(eveLocal.day, days[f - 1]);
            EXPECT_EQ(1u, days[f]);
        }

    // The first and last years of the range: the months before the
    // earliest date and after the latest are disabled.
    tag_Kiv_DATE lo, hi;
    IKivLanguage::KivGetDateRange(&lo, &hi);
    EXPECT_EQ("1378-10-11", Str(lo));
    unsigned from, to;
    IKivCalendarMonth::GetEnabledSpan(lo.year, from, to);
    EXPECT_EQ(lo.month - 1, from);
    EXPECT_EQ(11u, to);
    IKivCalendarMonth::GetEnabledSpan(hi.year, from, to);
    EXPECT_EQ(0u, from);
    EXPECT_EQ(hi.month - 1, to);
}

// ---------------------------------------------------------------------------
// On the display: modes, paging and events through injected clicks, the
// range ends, and the active and masked colours read back from the screen.

namespace {

// Writes down each calendar event with its record.
class Recorder : public IKivControl {
public:
    Recorder() : IKivControl("recorder", 2) {}
    int OnChanged(IKivControl*, void* p) { return Note("changed", p); }
    int OnSelected(IKivControl*, void* p) { return Note("selected", p); }
    std::string m_last;

private:
    int Note(const char* what, void* p) {
        const auto* e = static_cast<const tag_KivCALENDAR_EVENT*>(p);
        m_last = std::string(what) + " " + std::to_string(e->nPageMode) + " " + Str(e->dateFirst) +
                 " " + Str(e->dateLast) + " " + Str(e->date);
        return 0;
    }
};

// On the shared display (tier 1) or on the tier-0 display.
template <class Display>
class CalendarScreen : public Display {
protected:
    void SetUp() override {
        Display::SetUp();
        if (!Display::Started()) return;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        m_pScreen = SDLGetScreen(0);
        ASSERT_NE(nullptr, m_pScreen);
        MakeCalendar();
    }
    void MakeCalendar() {
        m_pPage = new IKivPage("calendar");
        tag_KivRect pr{100, 100, 500, 400};
        ASSERT_EQ(0, m_pPage->Create(KivDisplay0(), KIVSTYLE_PAGE | KIVSTYLE_VISIBLE, 0, &pr));
        CZanTime t;
        ASSERT_EQ(0, t.SetTime(2024, 3, 20, 12, 0, 0));
        m_pCal = new IKivCalendar(&t);
        tag_KivRect client;
        m_pPage->GetClientRect(client);
        int w = 0, h = 0;
        m_pCal->GetParam(m_pScreen)->GetCalendarSize(w, h);
        tag_KivRect r{client.x + 20, client.y + 20, w, h};
        ASSERT_EQ(0, m_pCal->Create(m_pPage, KIVSTYLE_VISIBLE | KIVSTYLE_BORDER, 0, &r));
        m_pCal->SetOwner(&m_recorder);
        m_pCal->SetDateChanged(static_cast<KivEventHandler>(&Recorder::OnChanged));
        m_pCal->SetDaySelected(static_cast<KivEventHandler>(&Recorder::OnSelected));
    }
    void TearDown() override {
        if (m_pCal) {
            m_pCal->Delete();
            m_pCal->Release();
        }
        if (m_pPage) {
            m_pPage->Delete();
            m_pPage->Release();
        }
        if (m_pScreen) m_pScreen->Release();
        Display::TearDown();
    }
    // A click on the middle of the item, run through the event loop.
    void Click(IKivItem* item) {
        tag_KivRect r;
        item->GetViewRect(r);
        KivInjectClick(r.x + r.w / 2, r.y + r.h / 2);
        KivPumpEvents();
    }
    // The background of a button as the display shows it, clear of its text.
    bool ShowsBack(IKivButton* b, unsigned colour) {
        tag_KivRect r;
        b->GetViewRect(r);
        return this->m_shot.WaitPixel(r.x + 2, r.y + 2, colour);
    }
    static std::string Text(IKivButton* b) { return b && b->GetText() ? b->GetText() : ""; }

    ISDLScreen* m_pScreen = nullptr;
    IKivPage* m_pPage = nullptr;
    IKivCalendar* m_pCal = nullptr;
    // The calendar of the tier's size lays out its header and pages as worked
    // out by hand: a border of 1, the header of the control height, the pages
    // below it after the spacing, and equal day cells with no remainder.
    void CheckTierLayout(const char* pTier) {
        struct Tier {
            int w, h;  // the tier's calendar size
            tag_KivRect prev, mode, next, page;
            int cellW, cellH;    // the day page's cells
            int monthW, monthH;  // the first month cell
        } tiers[] = {
            {295,
             233,
             {1, 1, 28, 28},
             {30, 1, 235, 28},
             {266, 1, 28, 28},
             {1, 30, 293, 202},
             41,
             28,
             73,
             67},
            {358,
             297,
             {1, 1, 36, 36},
             {38, 1, 282, 36},
             {321, 1, 36, 36},
             {1, 38, 356, 258},
             50,
             36,
             89,
             86},
        };
        const Tier* t = nullptr;
        tag_KivRect cal;
        m_pCal->GetWindowRect(cal);
        for (const Tier& c : tiers)
            if (c.w == cal.w && c.h == cal.h) t = &c;
        ASSERT_NE(nullptr, t) << "no worked-out tier for " << cal.w << "x" << cal.h;
        auto rel = [&](IKivItem* item) {
            tag_KivRect r;
            item->GetWindowRect(r);
            return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
                   "x" + std::to_string(r.h);
        };
        auto str = [](const tag_KivRect& r) {
            return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) +
                   "x" + std::to_string(r.h);
        };
        EXPECT_EQ(str(t->prev), rel(m_pCal->GetButtonPrev()));
        EXPECT_EQ(str(t->mode), rel(m_pCal->GetButtonMode()));
        EXPECT_EQ(str(t->next), rel(m_pCal->GetButtonNext()));
        EXPECT_EQ(str(t->page), rel(m_pCal->GetPageDay()));
        EXPECT_EQ(str(t->page), rel(m_pCal->GetPageYear()));
        for (unsigned i = 0; i < 42; ++i) {
            const int row = static_cast<int>(i / 7) + 1, col = static_cast<int>(i % 7);
            const tag_KivRect want{col * (t->cellW + 1), row * (t->cellH + 1), t->cellW, t->cellH};
            EXPECT_EQ(str(want), rel(m_pCal->GetPageDay()->GetButton(i))) << "day button " << i;
        }
        EXPECT_EQ(str({0, 0, t->monthW, t->monthH}), rel(m_pCal->GetPageMonth()->GetButton(0)));

        // Whole weekday names would need a font below 11 px in these cells:
        // the short names stand there instead, legible and within the cell.
        static const char* const shortNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        for (unsigned i = 0; i < 7; ++i) {
            SCOPED_TRACE(shortNames[i]);
            IKivStatic* label = m_pCal->GetPageDay()->GetWeekdayLabel(i);
            ASSERT_NE(nullptr, label);
            ASSERT_NE(nullptr, label->GetText());
            EXPECT_STREQ(shortNames[i], label->GetText());
            EXPECT_GE(label->GetFontSize(), 11u);
            EXPECT_LE(KivTextWidth(static_cast<int>(label->GetFontSize()), label->GetText()),
                      t->cellW);
        }

        // Each page on the display, days first.
        for (const char* page : {"days", "months", "years"}) {
            if (std::string(page) != "days") Click(m_pCal->GetButtonMode());
            tag_KivRect v;
            m_pCal->GetViewRect(v);
            const unsigned corner = m_pCal->GetColorBorder(0);
            EXPECT_TRUE(this->m_shot.WaitPixel(v.x, v.y, corner));
            // Settled once the shown page's picked button is on the display.
            IKivCalendarBase* shown = m_pCal->GetPageMode() == 2
                                          ? static_cast<IKivCalendarBase*>(m_pCal->GetPageDay())
                                      : m_pCal->GetPageMode() == 1
                                          ? static_cast<IKivCalendarBase*>(m_pCal->GetPageMonth())
                                          : static_cast<IKivCalendarBase*>(m_pCal->GetPageYear());
            ASSERT_NE(nullptr, shown->GetActiveButton());
            EXPECT_TRUE(ShowsBack(shown->GetActiveButton(), 0xFFEAD999)) << page;
            EXPECT_TRUE(this->m_shot.Save(std::string("calendar-") + page + "-" + pTier, v.x - 4,
                                          v.y - 4, v.w + 8, v.h + 8));
        }
    }

    Recorder m_recorder;
};

using KivCalendarScreen = CalendarScreen<KivDisplayTest>;
class KivCalendarTier0 : public CalendarScreen<KivTier0DisplayTest> {};

}  // namespace

// Mode button up to the year page, paging by decade, then down again by a
// year and a month, and a day: each step's mode, header text and event.
TEST_F(KivCalendarScreen, ModesPagingAndEvents) {
    EXPECT_EQ("2024, March", Text(m_pCal->GetButtonMode()));
    EXPECT_TRUE(m_pCal->GetPageDay()->IsVisible());
    EXPECT_FALSE(m_pCal->GetPageMonth()->IsVisible());
    EXPECT_FALSE(m_pCal->GetPageYear()->IsVisible());
    const std::string decade20 = " 2020-1-1 2029-12-31 ";
    struct Step {
        const char* name;
        std::function<IKivItem*()> target;
        unsigned mode;
        const char* header;
        std::string event;
    } steps[] = {
        {"mode", [&] { return m_pCal->GetButtonMode(); }, 1, "2024", ""},
        {"mode", [&] { return m_pCal->GetButtonMode(); }, 0, "2020-2029", ""},
        {"mode on the year page", [&] { return m_pCal->GetButtonMode(); }, 0, "2020-2029", ""},
        {"next decade", [&] { return m_pCal->GetButtonNext(); }, 0, "2030-2039",
         "changed 0 2030-1-1 2039-12-31 2030-3-20"},
        {"previous decade", [&] { return m_pCal->GetButtonPrev(); }, 0, "2020-2029",
         "changed 0" + decade20 + "2020-3-20"},
        {"year 2021", [&] { return m_pCal->GetPageYear()->GetButton(2); }, 1, "2021",
         "changed 1" + decade20 + "2021-3-20"},
        {"February", [&] { return m_pCal->GetPageMonth()->GetButton(1); }, 2, "2021, February",
         "changed 2" + decade20 + "2021-2-20"},
        // 2021-02-01 is a Monday: the 14th is button 14
        {"day 14", [&] { return m_pCal->GetPageDay()->GetButton(14); }, 2, "2021, February",
         "selected 2" + decade20 + "2021-2-14"},
        {"next month", [&] { return m_pCal->GetButtonNext(); }, 2, "2021, March",
         "changed 2" + decade20 + "2021-3-1"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        m_recorder.m_last.clear();
        Click(s.target());
        EXPECT_EQ(s.mode, m_pCal->GetPageMode());
        EXPECT_EQ(s.header, Text(m_pCal->GetButtonMode()));
        EXPECT_EQ(s.event, m_recorder.m_last);
        EXPECT_EQ(s.mode == 0, m_pCal->GetPageYear()->IsVisible());
        EXPECT_EQ(s.mode == 1, m_pCal->GetPageMonth()->IsVisible());
        EXPECT_EQ(s.mode == 2, m_pCal->GetPageDay()->IsVisible());
    }
    // SetDateLocal re-dates every page and keeps the shown one, silently.
    m_recorder.m_last.clear();
    const tag_Kiv_DATE d{2047, 8, 9};
    m_pCal->SetDateLocal(&d);
    EXPECT_EQ("2047, August", Text(m_pCal->GetButtonMode()));
    EXPECT_EQ("", m_recorder.m_last);
    EXPECT_EQ(m_pCal->GetPageDay()->GetButton(m_pCal->GetPageDay()->GetFirstInRange() + 8),
              m_pCal->GetPageDay()->GetActiveButton());
    m_pCal->SetMask(3, 0xFF, true);  // no such page
    m_pCal->SetMask(0, 0x3, false);
    EXPECT_EQ(0x3u, m_pCal->GetPageYear()->GetMask());
    EXPECT_EQ(0u, m_pCal->GetPageDay()->GetMask());
}

// The ends of the range: previous or next disabled, the days outside it
// disabled, and the first decade's previous.
TEST_F(KivCalendarScreen, RangeEndsDisablePagingAndDays) {
    struct Case {
        tag_Kiv_DATE date;
        bool prev, next;
        unsigned from, to;  // enabled day buttons
    } cases[] = {
        {{2000, 1, 15}, false, true, 6, 41},  // 2000-01-01 is a Saturday
        {{2063, 12, 5}, true, false, 0, 36},  // 2063-12-01 is a Saturday too
        {{2024, 3, 20}, true, true, 0, 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.date));
        m_pCal->SetDateLocal(&c.date);
        EXPECT_EQ(c.prev, m_pCal->GetButtonPrev()->IsEnabled());
        EXPECT_EQ(c.next, m_pCal->GetButtonNext()->IsEnabled());
        for (unsigned i = 0; i < 42; ++i)
            EXPECT_EQ(i >= c.from && i <= c.to, m_pCal->GetPageDay()->GetButton(i)->IsEnabled())
                << "button " << i;
    }
    const tag_Kiv_DATE early{2005, 6, 6};
    m_pCal->SetDateLocal(&early);
    Click(m_pCal->GetButtonMode());
    Click(m_pCal->GetButtonMode());
    EXPECT_EQ("2000-2009", Text(m_pCal->GetButtonMode()));
    EXPECT_FALSE(m_pCal->GetButtonPrev()->IsEnabled());
    EXPECT_TRUE(m_pCal->GetButtonNext()->IsEnabled());
    EXPECT_FALSE(m_pCal->GetPageYear()->GetButton(0)->IsEnabled()) << "1999";
    EXPECT_EQ("1999", Text(m_pCal->GetPageYear()->GetButton(0)));
    EXPECT_EQ(m_pCal->GetPageYear()->GetButton(6), m_pCal->GetPageYear()->GetActiveButton());
}

// The picked day, masked days and a picked masked day on the display; the
// hover highlight ends when the pointer leaves the days.
TEST_F(KivCalendarScreen, ActiveAndMaskedColoursOnTheDisplay) {
    constexpr unsigned NORMAL = 0xFFCEC6C6, ACTIVE = 0xFFEAD999, MASKED = 0xFF9F9F9F,
                       HOVER = 0xFFFF8418, ACTIVE_TEXT = 0xFF0000FF;
    IKivCalendarDay* days = m_pCal->GetPageDay();
    const unsigned f = days->GetFirstInRange();  // March 2024: 5
    ASSERT_EQ(5u, f);
    m_pCal->SetMask(2, 0x5, true);  // the 1st and the 3rd
    EXPECT_TRUE(ShowsBack(days->GetButton(f), MASKED));
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 1), NORMAL));
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 2), MASKED));
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 19), ACTIVE));

    const tag_Kiv_DATE first{2024, 3, 1};
    m_pCal->SetDateLocal(&first);  // same month: the mask stays
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 19), NORMAL));
    EXPECT_TRUE(ShowsBack(days->GetButton(f), MASKED)) << "masked colours win";
    EXPECT_EQ(ACTIVE_TEXT, days->GetButton(f)->GetColorText(0)) << "with the active text";

    // Hover over a day, then over the header: the highlight goes.
    tag_KivRect r, head;
    days->GetButton(f + 8)->GetViewRect(r);
    m_pCal->GetButtonMode()->GetViewRect(head);
    auto move = [&](int x, int y) {
        KivInjectMotion(x, y);
        KivPumpEvents();
    };
    move(r.x + r.w / 2, r.y + r.h / 2);
    EXPECT_TRUE(days->GetButton(f + 8)->CheckState(KIVITEM_STATE_SELECTED));
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 8), HOVER));
    move(head.x + 4, head.y + 4);
    EXPECT_FALSE(days->GetButton(f + 8)->CheckState(KIVITEM_STATE_SELECTED));
    EXPECT_TRUE(ShowsBack(days->GetButton(f + 8), NORMAL));
}

// Language 17: the Gregorian date is held and shown as the Persian one.
TEST_F(KivCalendarScreen, PersianCalendarShowsTheLocalMonth) {
    m_pCal->Delete();
    m_pCal->Release();
    m_pCal = nullptr;
    m_pPage->Delete();
    m_pPage->Release();
    m_pPage = nullptr;
    m_pScreen->Release();
    m_pScreen = nullptr;
    KivTestShutdown();
    tag_KivLANGUAGE_INITPARAM lang{KIV_LANGUAGE_PERSIAN, KIV_TEST_STRINGS_DIR};
    tag_KivIMAGE_INITPARAM img{nullptr, 0, KIV_TEST_IMAGES_DIR, 0x00FF00FF};
    ASSERT_EQ(0, KivInitialize(0, &img, &lang));
    m_pScreen = SDLGetScreen(0);
    ASSERT_NE(nullptr, m_pScreen);
    MakeCalendar();

    const tag_Kiv_DATE nowruz{2024, 3, 20};
    m_pCal->SetDate(&nowruz);
    tag_Kiv_DATE got;
    m_pCal->GetDateLocal(&got);
    EXPECT_EQ("1403-1-1", Str(got));
    m_pCal->GetDate(&got);
    EXPECT_EQ("2024-3-20", Str(got));
    EXPECT_EQ("1403, " + std::string(IKivLanguage::KivGetParseString("&S0001_January")),
              Text(m_pCal->GetButtonMode()));
    IKivCalendarDay* days = m_pCal->GetPageDay();
    EXPECT_EQ(3u, days->GetFirstInRange()) << "2024-03-20 is a Wednesday";
    EXPECT_EQ(days->GetButton(3), days->GetActiveButton());
    EXPECT_EQ("29", Text(days->GetButton(2))) << "1402's last month has 29 days";
    EXPECT_EQ("31", Text(days->GetButton(3 + 30)));

    // Paging keeps the day the page is not about, fitted into the range and
    // the month as the setters fit it; the event reports the fitted date.
    struct Paging {
        tag_Kiv_DATE from;
        int modeClicks;  // 1: the month page, 2: the year page
        bool next;
        const char* want;
    } pagings[] = {
        {{1379, 5, 5}, 1, false, "1378-10-11"},   // before the earliest date
        {{1381, 5, 5}, 2, false, "1378-10-11"},   // the first decade
        {{1403, 12, 30}, 2, true, "1410-12-29"},  // 1410 is not a leap year
    };
    for (const Paging& c : pagings) {
        SCOPED_TRACE(Str(c.from));
        m_pCal->SetDateLocal(&c.from);
        for (int i = 0; i < c.modeClicks; ++i) Click(m_pCal->GetButtonMode());
        m_recorder.m_last.clear();
        Click(c.next ? m_pCal->GetButtonNext() : m_pCal->GetButtonPrev());
        m_pCal->GetDateLocal(&got);
        EXPECT_EQ(c.want, Str(got));
        EXPECT_TRUE(m_recorder.m_last.ends_with(std::string(" ") + c.want)) << m_recorder.m_last;
        // Down to the day page again through the picked year and month.
        for (int i = 0; i < c.modeClicks && m_pCal->GetPageMode() != KIVCALENDAR_MODE_DAY; ++i) {
            IKivCalendarBase* shown = m_pCal->GetPageMode() == KIVCALENDAR_MODE_YEAR
                                          ? static_cast<IKivCalendarBase*>(m_pCal->GetPageYear())
                                          : static_cast<IKivCalendarBase*>(m_pCal->GetPageMonth());
            ASSERT_NE(nullptr, shown->GetActiveButton());
            Click(shown->GetActiveButton());
        }
        ASSERT_EQ(KIVCALENDAR_MODE_DAY, m_pCal->GetPageMode()) << "a picked button was disabled";
        m_pCal->GetDateLocal(&got);
        EXPECT_EQ(c.want, Str(got));
        ASSERT_NE(nullptr, days->GetActiveButton());
        EXPECT_TRUE(days->GetActiveButton()->IsEnabled()) << "the picked day is in the range";
    }
}

TEST_F(KivCalendarScreen, TierSizedCalendarLaysOutItsPages) {
    CheckTierLayout("tier1");
}

TEST_F(KivCalendarTier0, TierSizedCalendarLaysOutItsPages) {
    CheckTierLayout("tier0");
}

// The instance colour setters reach the buttons of every page: all states
// of all buttons, the picked button only, the neighbours only; a state or
// index beyond its table changes nothing. Create refuses what a widget
// refuses.
TEST_F(KivCalendarScreen, ColourSettersReachThePagesAndCreateRefuses) {
    constexpr unsigned BACK = 0xFF112233, ACTIVE = 0xFF445566, OUTSIDE = 0xFF778899;
    IKivCalendarDay* days = m_pCal->GetPageDay();
    const unsigned f = days->GetFirstInRange(), l = days->GetLastInRange();
    IKivButton* picked = days->GetActiveButton();
    ASSERT_NE(nullptr, picked);

    EXPECT_EQ(0u, m_pCal->SetColorBackgroundBtn(4, BACK, false));
    EXPECT_EQ(0u, m_pCal->SetColorBtnActive(3, ACTIVE, false));
    EXPECT_NE(BACK, m_pCal->GetColorBackgroundBtn(0));

    EXPECT_EQ(BACK, m_pCal->SetColorBackgroundBtn(2, BACK, false));
    EXPECT_EQ(ACTIVE, m_pCal->SetColorBtnActive(0, ACTIVE, true));  // redrawn
    EXPECT_EQ(OUTSIDE, m_pCal->SetColorTextOutOfRange(OUTSIDE, false));
    for (IKivCalendarBase* page : {static_cast<IKivCalendarBase*>(days),
                                   static_cast<IKivCalendarBase*>(m_pCal->GetPageMonth()),
                                   static_cast<IKivCalendarBase*>(m_pCal->GetPageYear())})
        for (unsigned i = 0; i < page->GetButtonCount(); ++i)
            EXPECT_EQ(BACK, page->GetButton(i)->GetColorBackground(2)) << i;
    EXPECT_EQ(ACTIVE, picked->GetColorBackground(0));
    for (unsigned i = 0; i < 42; ++i) {
        const bool outside = i < f || i > l;
        EXPECT_EQ(outside, days->GetButton(i)->GetColorText(0) == OUTSIDE) << i;
    }
    EXPECT_EQ(OUTSIDE, m_pCal->GetPageYear()->GetButton(11)->GetColorText(0));
    EXPECT_TRUE(ShowsBack(picked, ACTIVE));

    IKivCalendar other;
    tag_KivRect r{0, 0, 295, 233};
    EXPECT_EQ(ZAN_ERR_FAIL, other.Create(KivDisplay0(), 0, 0, &r));
    EXPECT_EQ(ZAN_ERR_RANGE, other.Create(m_pPage, KIVSTYLE_PAGE, 0, &r));
    EXPECT_EQ(ZAN_ERR_STATE, m_pCal->Create(m_pPage, 0, 0, &r));
    EXPECT_EQ(nullptr, other.GetPageDay()) << "nothing made on failure";
}
