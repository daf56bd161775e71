// Calendar time with field access, packed time records and the clocks.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "zandef.h"

// Packed date-time word (32 bits): bits 0-5 second, 6-11 minute, 12-16 hour,
// 17-21 day, 22-25 month, 26-31 year - 2000. Widgets that keep only a time of
// day use the low 17 bits and leave the rest alone.
struct _RVTIME {
    uint32_t second : 6;
    uint32_t minute : 6;
    uint32_t hour : 5;
    uint32_t day : 5;
    uint32_t month : 4;
    uint32_t year : 6;

    uint32_t GetValue() const {
        uint32_t v;
        std::memcpy(&v, this, sizeof v);
        return v;
    }
    void SetValue(uint32_t v) { std::memcpy(this, &v, sizeof v); }
};
static_assert(sizeof(_RVTIME) == 4, "_RVTIME is one 32-bit word");

// Time of day record, 8 bytes: a 16-bit field (milliseconds where a caller
// uses it; the widgets write 0), second, minute, then a 32-bit hour.
struct tag_ZANTIME_HMS {
    uint16_t ms;
    uint8_t second;
    uint8_t minute;
    uint32_t hour;
};
static_assert(sizeof(tag_ZANTIME_HMS) == 8, "tag_ZANTIME_HMS is 8 bytes");

// Formats of CZanTime::ToString.
enum : int {
    ZANTIME_FMT_TEXT = 0,  // "2026-12-14 13:24:26"
    ZANTIME_FMT_MAIL = 1,  // "Mon, 14 Dec 2026 13:24:26 +0100" (mail Date header)
    ZANTIME_FMT_MS = 2,    // "2026-12-14 13:24:26.042"
};

// A broken-down date and time (year, month 1-12, day 1-31, hour, minute,
// second, millisecond) in local time, or in UTC when built with utc != 0.
//
// Setters check each field against its own range only (day 1-31 whatever the
// month), so a date may be set field by field through impossible in-between
// states: day 31, then month 2, then day 28 ends at February 28. Normalize
// rolls an impossible date over (February 31 becomes March 3 or 2); the
// conversions to time_t and the weekday treat it the same way.
//
// Clocks: the current time comes from the system clock unless a test
// injected one with SetClock; GetTimeMS comes from the monotonic clock unless
// a test injected one with SetTickClock. Both injections are process-wide;
// pass nullptr to restore the system clock.
//
// Not locked: one object belongs to one thread at a time. The static clocks
// may be used from any thread.
class ZAN_EXPORT CZanTime {
public:
    // source null: the current time (local, or UTC with utc != 0);
    // otherwise a copy of source.
    explicit CZanTime(const CZanTime* source = nullptr, int utc = 0);
    CZanTime(const CZanTime&) = default;
    CZanTime& operator=(const CZanTime&) = default;
    ~CZanTime() = default;

    // Refills the fields with the current time; a clock outside years
    // 1-9999 gives 0001-01-01 00:00:00.000 or 9999-12-31 23:59:59.999.
    void FillCurrentTime(bool utc = false);

    int GetYear() const { return m_nYear; }
    int GetMonth() const { return m_nMonth; }
    int GetDay() const { return m_nDay; }
    int GetHour() const { return m_nHour; }
    int GetMinute() const { return m_nMinute; }
    int GetSecond() const { return m_nSecond; }
    int GetMS() const { return m_nMS; }
    // 0 Sunday to 6 Saturday, of the normalised date.
    int GetWeekday() const;
    // 1-366, of the normalised date.
    int GetDayOfYear() const;
    bool IsUTC() const { return m_bUTC; }

    // 0, or ZAN_ERR_RANGE (nothing changes) outside: year 1-9999, month
    // 1-12, day 1-31, hour 0-23, minute 0-59, second 0-59, ms 0-999.
    int SetYear(int year);
    int SetMonth(int month);
    int SetDay(int day);
    int SetHour(int hour);
    int SetMinute(int minute);
    int SetSecond(int second);
    int SetMS(int ms);

    // Seconds since 1970 UTC, shown in this object's zone.
    int SetTime(long long unixSeconds);
    // From a broken-down time (tm_year + 1900, tm_mon + 1, ...); ZAN_ERR_ARG
    // for null, ZAN_ERR_RANGE when a field is out of range (nothing changes).
    int SetTime(const struct tm* t);
    // All fields at once; ZAN_ERR_RANGE (nothing changes) when one is out
    // of range.
    int SetTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
    // Date and time of a packed word (year 2000-2063); ZAN_ERR_RANGE when a
    // field is out of range.
    int SetTime(const _RVTIME& t);

    // Seconds since 1970 UTC of the (normalised) fields.
    long long GetTime() const;
    // Fills a broken-down time of the normalised fields (tm_wday, tm_yday set,
    // tm_isdst -1 for local time). ZAN_ERR_ARG for null.
    int GetTime(struct tm* out) const;
    // Packed word; ZAN_ERR_RANGE when the year is outside 2000-2063.
    int GetTime(_RVTIME& out) const;
    void GetTime(tag_ZANTIME_HMS& out) const;

    // True when the fields name an existing date.
    bool IsValid() const;
    // Rolls an impossible date over into the following month(s).
    void Normalize();

    // Writes the text (zero-terminated, cut to size). The length of the full
    // text, or ZAN_ERR_ARG for a null buffer / size 0 or an unknown format.
    int ToString(char* out, unsigned size, int format = ZANTIME_FMT_TEXT) const;
    std::string ToString(int format = ZANTIME_FMT_TEXT) const;
    // Prints the text through ZanPrintf.
    void Dump() const;

    // Monotonic milliseconds; never 0.
    static uint64_t GetTimeMS();
    // The system's monotonic milliseconds, never injected: for deadlines of
    // waits the system measures (poll, socket time-outs). Never 0. Truncated:
    // a wait counted from it to it can end up to a millisecond early; count
    // it to GetSteadyDeadlineMS instead.
    static uint64_t GetSteadyMS();
    // The same clock in nanoseconds.
    static int64_t GetSteadyNS();
    // The end of a wait of ms milliseconds begun at steadyNs (GetSteadyNS),
    // on the clock of GetSteadyMS: the start rounded up to a whole
    // millisecond, so a wait that lasts until GetSteadyMS() reaches the end,
    // or polls for the milliseconds left to it, never ends a fraction early.
    static uint64_t GetSteadyDeadlineMS(uint32_t ms, int64_t steadyNs);
    static uint64_t GetSteadyDeadlineMS(uint32_t ms) {
        return GetSteadyDeadlineMS(ms, GetSteadyNS());
    }
    // Current time as Unix milliseconds (the injected clock when set).
    static int64_t GetUnixTimeMS();
    // Current time as Unix nanoseconds, at the system clock's resolution
    // (the injected clock's milliseconds when set), for time stamps that
    // must not lose the fraction of a millisecond.
    static int64_t GetUnixTimeNS();

    // Injects the wall clock: the function returns Unix milliseconds.
    static void SetClock(std::function<int64_t()> unixMs);
    // Injects the monotonic clock of GetTimeMS (a result of 0 reads as 1).
    static void SetTickClock(std::function<uint64_t()> ms);

private:
    bool m_bUTC = false;
    int m_nYear = 1970;
    int m_nMonth = 1;
    int m_nDay = 1;
    int m_nHour = 0;
    int m_nMinute = 0;
    int m_nSecond = 0;
    int m_nMS = 0;
};

// Gregorian calendar (proleptic): leap years and month lengths (month 1-12;
// 0 for another month).
ZAN_EXPORT bool ZanIsLeapYear(long long year);
ZAN_EXPORT int ZanDaysInMonth(long long year, int month);

// Seconds of the day of the low 17 bits: hour * 3600 + minute * 60 + second.
inline unsigned ZanTimeSecondOfDay(const _RVTIME& t) {
    return t.hour * 3600u + t.minute * 60u + t.second;
}
