// Calendar fields, conversions and the (injectable) clocks.
#include "zantime.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Injected clocks; g_bInjected avoids the lock on the usual path.
std::mutex g_clockMutex;
// Returns Unix time in ms. It is read by copying it under g_clockMutex and calling the copy, so a
// clock installed or cleared meanwhile does not change a call already under way.
std::function<int64_t()> g_wallClock;
std::function<uint64_t()> g_tickClock;
// Each flag is set with its function under the mutex and tells whether that function is non-empty.
// A reader that sees true but then copies an empty function falls back to the real clock.
std::atomic<bool> g_bWallInjected{false};
std::atomic<bool> g_bTickInjected{false};

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for negative years, so y = -1 gives era
    // -1 rather than 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Counts days from 1 March, so the leap day falls at the end of the year. (153 * k + 2) / 5
    // yields the month starts 0, 31, 61, ... For 1 January, m + 9 = 10 gives 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, so 584388 + 135080 -
    // 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil. z=0 traces to doe=135080, yoe=369, doy=306, mp=10, which gives d=1,
// m=1, y=1970.
void CivilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days counted so far (every 4th year, not every 100th, plus the last day of
    // the era) before dividing by 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Months 1 and 2 belong to the March-based year before, so one is added back to the calendar
    // year.
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// Both ends are inclusive.
bool InRange(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// Indexed by GetWeekday (0 = Sunday) and by month - 1.
const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

CZanTime::CZanTime(const CZanTime* source, int utc) {
    if (source) {
        *this = *source;
    } else {
        FillCurrentTime(utc != 0);
    }
}

void CZanTime::FillCurrentTime(bool utc) {
    int64_t ms = GetUnixTimeMS();
    // Rounds down, so ms = -1 gives secs = -1 and then m_nMS = 999 rather than a negative value.
    long long secs = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    // Must be set before SetTime(secs), which picks gmtime_r or localtime_r from it.
    m_bUTC = utc;
    if (SetTime(secs) != ZAN_OK) {
        // A clock outside years 1-9999 shows as the nearest end of the range
        // rather than leaving the fields as they were.
        if (secs < 0)
            SetTime(1, 1, 1, 0, 0, 0, 0);
        else
            SetTime(9999, 12, 31, 23, 59, 59, 999);
        // The clamped SetTime already wrote the milliseconds, so the step below is skipped.
        return;
    }
    // SetTime(secs) leaves the milliseconds at 0. For ms = 1234 this gives secs = 1 and m_nMS =
    // 234.
    m_nMS = static_cast<int>(ms - secs * 1000);
}

// Each setter checks only its own field and leaves it unchanged on ZAN_ERR_RANGE. A day is checked
// against 31 rather than its month, so 31 February is stored; IsValid reports it and Normalize
// rolls it over.
int CZanTime::SetYear(int year) {
    if (!InRange(year, 1, 9999)) return ZAN_ERR_RANGE;
    m_nYear = year;
    return ZAN_OK;
}

int CZanTime::SetMonth(int month) {
    if (!InRange(month, 1, 12)) return ZAN_ERR_RANGE;
    m_nMonth = month;
    return ZAN_OK;
}

int CZanTime::SetDay(int day) {
    if (!InRange(day, 1, 31)) return ZAN_ERR_RANGE;
    m_nDay = day;
    return ZAN_OK;
}

int CZanTime::SetHour(int hour) {
    if (!InRange(hour, 0, 23)) return ZAN_ERR_RANGE;
    m_nHour = hour;
    return ZAN_OK;
}

int CZanTime::SetMinute(int minute) {
    if (!InRange(minute, 0, 59)) return ZAN_ERR_RANGE;
    m_nMinute = minute;
    return ZAN_OK;
}

int CZanTime::SetSecond(int second) {
    if (!InRange(second, 0, 59)) return ZAN_ERR_RANGE;
    m_nSecond = second;
    return ZAN_OK;
}

int CZanTime::SetMS(int ms) {
    if (!InRange(ms, 0, 999)) return ZAN_ERR_RANGE;
    m_nMS = ms;
    return ZAN_OK;
}

// All or nothing: one field out of range leaves every field as it was.
int CZanTime::SetTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    if (!InRange(year, 1, 9999) || !InRange(month, 1, 12) || !InRange(day, 1, 31) ||
        !InRange(hour, 0, 23) || !InRange(minute, 0, 59) || !InRange(second, 0, 59) ||
        !InRange(ms, 0, 999)) {
        return ZAN_ERR_RANGE;
    }
    m_nYear = year;
    m_nMonth = month;
    m_nDay = day;
    m_nHour = hour;
    m_nMinute = minute;
    m_nSecond = second;
    m_nMS = ms;
    return ZAN_OK;
}

// The milliseconds become 0. This fails when the conversion fails or when the resulting year is
// outside 1-9999.
int CZanTime::SetTime(long long unixSeconds) {
    struct tm t {};
    time_t tt = static_cast<time_t>(unixSeconds);
    if (!(m_bUTC ? gmtime_r(&tt, &t) : localtime_r(&tt, &t))) return ZAN_ERR_RANGE;
    return SetTime(&t);
}

int CZanTime::SetTime(const struct tm* t) {
    if (!t) return ZAN_ERR_ARG;
    // A leap second (60) is shown as 59 of the same minute.
    int second = t->tm_sec > 59 ? 59 : t->tm_sec;
    // tm counts years from 1900 and months from 0.
    return SetTime(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, second, 0);
}

// _RVTIME keeps the year as an offset from 2000 and has no milliseconds.
int CZanTime::SetTime(const _RVTIME& t) {
    return SetTime(2000 + static_cast<int>(t.year), static_cast<int>(t.month),
                   static_cast<int>(t.day), static_cast<int>(t.hour), static_cast<int>(t.minute),
                   static_cast<int>(t.second), 0);
}

// Rolls a day past the month's end into the next month, for example 2023-02-30 becomes
// DaysFromCivil(2023,2,1)+29, which is 2023-03-02. The time fields are not touched.
void CZanTime::Normalize() {
    long long days = DaysFromCivil(m_nYear, static_cast<unsigned>(m_nMonth), 1) + (m_nDay - 1);
    CivilFromDays(days, m_nYear, m_nMonth, m_nDay);
}

bool CZanTime::IsValid() const {
    // ZanDaysInMonth returns 0 for a bad month, so any such time is invalid.
    return m_nDay <= ZanDaysInMonth(m_nYear, m_nMonth);
}

int CZanTime::GetWeekday() const {
    // Counting from day 1 plus (day - 1) also works for a day that has not been normalized.
    long long days = DaysFromCivil(m_nYear, static_cast<unsigned>(m_nMonth), 1) + (m_nDay - 1);
    // 1970-01-01 was a Thursday.
    long long w = (days + 4) % 7;
    // The remainder is negative before 1970, so 7 is added. For 1970-01-01, days=0 gives 4, which
    // indexes "Thu".
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int CZanTime::GetDayOfYear() const {
    CZanTime n(*this);
    n.Normalize();
    return static_cast<int>(DaysFromCivil(n.m_nYear, static_cast<unsigned>(n.m_nMonth), n.m_nDay) -
                            DaysFromCivil(n.m_nYear, 1, 1)) +
           1;
}

// Works on a normalized copy, so the object itself keeps an overflowing day.
int CZanTime::GetTime(struct tm* out) const {
    if (!out) return ZAN_ERR_ARG;
    CZanTime n(*this);
    n.Normalize();
    *out = tm{};
    out->tm_year = n.m_nYear - 1900;
    out->tm_mon = n.m_nMonth - 1;
    out->tm_mday = n.m_nDay;
    out->tm_hour = n.m_nHour;
    out->tm_min = n.m_nMinute;
    out->tm_sec = n.m_nSecond;
    out->tm_wday = n.GetWeekday();
    out->tm_yday = n.GetDayOfYear() - 1;
    // -1 lets mktime decide on daylight saving for local times.
    out->tm_isdst = m_bUTC ? 0 : -1;
    return ZAN_OK;
}

long long CZanTime::GetTime() const {
    struct tm t;
    GetTime(&t);
    if (m_bUTC) {
        long long days = DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                       static_cast<unsigned>(t.tm_mday));
        // UTC is counted directly, with no time zone: for 1970-01-02 00:00:01 this is 86400 + 1 =
        // 86401. The milliseconds are dropped.
        return days * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
    }
    // Local time depends on the process time zone. mktime returns -1 when it cannot represent the
    // time.
    return static_cast<long long>(mktime(&t));
}

int CZanTime::GetTime(_RVTIME& out) const {
    CZanTime n(*this);
    n.Normalize();
    // Only years 2000-2063 are accepted.
    if (!InRange(n.m_nYear, 2000, 2063)) return ZAN_ERR_RANGE;
    out.SetValue(0);
    out.year = static_cast<uint32_t>(n.m_nYear - 2000);
    out.month = static_cast<uint32_t>(n.m_nMonth);
    out.day = static_cast<uint32_t>(n.m_nDay);
    out.hour = static_cast<uint32_t>(n.m_nHour);
    out.minute = static_cast<uint32_t>(n.m_nMinute);
    out.second = static_cast<uint32_t>(n.m_nSecond);
    return ZAN_OK;
}

// Copies the raw fields with no normalizing or range check.
void CZanTime::GetTime(tag_ZANTIME_HMS& out) const {
    out.ms = static_cast<uint16_t>(m_nMS);
    out.second = static_cast<uint8_t>(m_nSecond);
    out.minute = static_cast<uint8_t>(m_nMinute);
    out.hour = static_cast<uint32_t>(m_nHour);
}

// Returns what snprintf returns, which can be larger than size - 1 when the text was cut.
int CZanTime::ToString(char* out, unsigned size, int format) const {
    if (!out || size == 0) return ZAN_ERR_ARG;
    CZanTime n(*this);
    n.Normalize();
    int len;
    switch (format) {
        case ZANTIME_FMT_TEXT:
            len = snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d", n.m_nYear, n.m_nMonth,
                           n.m_nDay, n.m_nHour, n.m_nMinute, n.m_nSecond);
            break;
        case ZANTIME_FMT_MS:
            len = snprintf(out, size, "%04d-%02d-%02d %02d:%02d:%02d.%03d", n.m_nYear, n.m_nMonth,
                           n.m_nDay, n.m_nHour, n.m_nMinute, n.m_nSecond, n.m_nMS);
            break;
        case ZANTIME_FMT_MAIL: {
            long offset = 0;
            if (!m_bUTC) {
                time_t tt = static_cast<time_t>(n.GetTime());
                struct tm lt {};
                // tm_gmtoff is the local offset in seconds east of UTC at this instant; for UTC
                // times the offset stays 0, giving +0000.
                if (localtime_r(&tt, &lt)) offset = lt.tm_gmtoff;
            }
            char sign = offset < 0 ? '-' : '+';
            // For example 19800 prints +0530 (19800 / 3600 = 5, 1800 / 60 = 30) and -3600 prints
            // -0100.
            long a = offset < 0 ? -offset : offset;
            len = snprintf(out, size, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                           kWeekdays[n.GetWeekday()], n.m_nDay, kMonths[n.m_nMonth - 1], n.m_nYear,
                           n.m_nHour, n.m_nMinute, n.m_nSecond, sign, a / 3600, (a % 3600) / 60);
            break;
        }
        default:
            // An unknown format leaves an empty string as well as the error.
            out[0] = '\0';
            return ZAN_ERR_ARG;
    }
    return len;
}

std::string CZanTime::ToString(int format) const {
    // 64 bytes is enough for the longest of the three formats with 4-digit years.
    char buf[64];
    int len = ToString(buf, sizeof(buf), format);
    return len < 0 ? std::string() : std::string(buf);
}

void CZanTime::Dump() const {
    char buf[64];
    ToString(buf, sizeof(buf), ZANTIME_FMT_MS);
    ZanPrintf("CZanTime: %s%s\n", buf, m_bUTC ? " UTC" : "");
}

uint64_t CZanTime::GetTimeMS() {
    uint64_t v;
    if (g_bTickInjected.load(std::memory_order_acquire)) {
        std::function<uint64_t()> fn;
        {
            std::lock_guard<std::mutex> lock(g_clockMutex);
            fn = g_tickClock;
        }
        // The function is called after the lock is released, so it may itself call SetTickClock
        // without deadlock.
        v = fn ? fn() : 0;
        // A clock reading of 0 is returned as 1, the same floor GetSteadyMS keeps.
        if (fn) return v ? v : 1;
    }
    return GetSteadyMS();
}

uint64_t CZanTime::GetSteadyMS() {
    const auto v = static_cast<uint64_t>(GetSteadyNS() / 1000000);
    return v ? v : 1;
}

int64_t CZanTime::GetSteadyNS() {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

// Rounds the start up to a whole ms so the deadline is never less than ms after steadyNs. For
// example steadyNs = 1,500,000 and ms = 10 give 2 + 10 = 12. A steadyNs of 0 or less starts from
// 1.
uint64_t CZanTime::GetSteadyDeadlineMS(uint32_t ms, int64_t steadyNs) {
    const uint64_t start = steadyNs <= 0 ? 1 : static_cast<uint64_t>((steadyNs + 999999) / 1000000);
    return start + ms;
}

int64_t CZanTime::GetUnixTimeMS() {
    if (g_bWallInjected.load(std::memory_order_acquire)) {
        std::function<int64_t()> fn;
        {
            std::lock_guard<std::mutex> lock(g_clockMutex);
            fn = g_wallClock;
        }
        if (fn) return fn();
    }
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
}

int64_t CZanTime::GetUnixTimeNS() {
    // An injected clock has ms resolution only, so the last six digits are 0.
    if (g_bWallInjected.load(std::memory_order_acquire)) return GetUnixTimeMS() * 1000000;
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void CZanTime::SetClock(std::function<int64_t()> unixMs) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_wallClock = std::move(unixMs);
    // Passing an empty function turns injection off again.
    g_bWallInjected.store(static_cast<bool>(g_wallClock), std::memory_order_release);
}

void CZanTime::SetTickClock(std::function<uint64_t()> ms) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_tickClock = std::move(ms);
    g_bTickInjected.store(static_cast<bool>(g_tickClock), std::memory_order_release);
}

bool ZanIsLeapYear(long long year) {
    // For example, 1900 is not a leap year and 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int ZanDaysInMonth(long long year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returns 0 rather than failing, so a day check against it always fails.
    if (month < 1 || month > 12) return 0;
    return (month == 2 && ZanIsLeapYear(year)) ? 29 : days[month - 1];
}
