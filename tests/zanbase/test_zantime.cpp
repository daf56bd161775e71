/*
 * Tests CZanTime on fixed inputs: times built from an injected wall clock, fields changed by
 * setters, conversions to and from time_t, struct tm and the packed records, and the monotonic
 * millisecond clocks. The fixture pins the zone to UTC0 before each test and, after it, puts back
 * the real clocks and UTC0, so an injected clock or zone never reaches the next test. Zones are
 * set through TZ and tzset, which is how the C library's local-time conversions pick them up.
 * Out-of-range clocks are checked on fresh objects and on objects that already hold other fields.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <string>

#include "zantime.h"

namespace {

// Fixes the zone and restores the clocks after each test.
class ZanTimeTest : public ::testing::Test {
protected:
    // Every expected hour depends on the zone, so it is fixed here rather than taken from the
    // machine.
    void SetUp() override { SetZone("UTC0"); }
    // Passing nullptr restores the live clock: the tick test reads a value no smaller than an
    // earlier real one after doing so.
    void TearDown() override {
        CZanTime::SetClock(nullptr);
        CZanTime::SetTickClock(nullptr);
        SetZone("UTC0");
    }
    static void SetZone(const char* tz) {
        // Overwrite flag 1 replaces any TZ already set; tzset makes the change visible to later
        // local-time conversions.
        setenv("TZ", tz, 1);
        tzset();
    }
    // 2026-03-15 12:34:56.789 UTC, a Sunday.
    static constexpr int64_t kNowMs = 1773578096789LL;
};

// A clock outside years 1-9999 leaves no field unset or stale: the time
// shows as the nearest end of the range.
TEST_F(ZanTimeTest, ClockOutsideTheYearRangeGivesTheNearestEnd) {
    struct Case {
        const char* name;
        int64_t unixMs;
        int year, month, day, hour, minute, second, ms;
    };
    const Case cases[] = {
        {.name = "year 20000",
         .unixMs = 568971820800000LL,  // 20000-01-01 UTC
         .year = 9999,
         .month = 12,
         .day = 31,
         .hour = 23,
         .minute = 59,
         .second = 59,
         .ms = 999},
        {.name = "far past the end of time_t years",
         .unixMs = INT64_MAX,
         .year = 9999,
         .month = 12,
         .day = 31,
         .hour = 23,
         .minute = 59,
         .second = 59,
         .ms = 999},
        {.name = "year -5",
         .unixMs = -62324985600000LL,  // -5-01-01 UTC
         .year = 1,
         .month = 1,
         .day = 1,
         .hour = 0,
         .minute = 0,
         .second = 0,
         .ms = 0},
    };
    // Each case runs once with UTC fields and once with local ones; the local zone is UTC0 here.
    for (int utc : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (utc ? " UTC" : " local"));
            CZanTime::SetClock([&c] { return c.unixMs; });
            // Built straight from the out-of-range clock, with no earlier fields to fall back on.
            CZanTime fresh(nullptr, utc);
            CZanTime kept(nullptr, utc);
            // Filling with 2026 first gives every field a real value, so any field the second fill
            // fails to write would show as stale.
            CZanTime::SetClock([] { return kNowMs; });
            kept.FillCurrentTime(utc != 0);  // fields of 2026 first
            CZanTime::SetClock([&c] { return c.unixMs; });
            kept.FillCurrentTime(utc != 0);
            // Both objects must show the same clamped time, and it must still count as valid.
            for (const CZanTime* t : {&fresh, &kept}) {
                EXPECT_EQ(t->GetYear(), c.year);
                EXPECT_EQ(t->GetMonth(), c.month);
                EXPECT_EQ(t->GetDay(), c.day);
                EXPECT_EQ(t->GetHour(), c.hour);
                EXPECT_EQ(t->GetMinute(), c.minute);
                EXPECT_EQ(t->GetSecond(), c.second);
                EXPECT_EQ(t->GetMS(), c.ms);
                EXPECT_TRUE(t->IsValid());
            }
        }
    }
}

TEST_F(ZanTimeTest, NowComesFromTheInjectedClockInLocalTime) {
    CZanTime::SetClock([] { return kNowMs; });
    // In this POSIX zone, -1 means one hour east of UTC and summer time starts on the last Sunday
    // of March, so on 15 March 12:34 UTC reads as 13:34.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");  // UTC+1 in March before the switch
    CZanTime now(nullptr, 0);
    EXPECT_EQ(now.GetYear(), 2026);
    EXPECT_EQ(now.GetMonth(), 3);
    EXPECT_EQ(now.GetDay(), 15);
    EXPECT_EQ(now.GetHour(), 13);
    EXPECT_EQ(now.GetMinute(), 34);
    EXPECT_EQ(now.GetSecond(), 56);
    EXPECT_EQ(now.GetMS(), 789);
    // Weekdays count from Sunday as 0.
    EXPECT_EQ(now.GetWeekday(), 0);
    // GetTime gives whole seconds: the 789 ms are dropped, whatever the zone.
    EXPECT_EQ(now.GetTime(), kNowMs / 1000);
    EXPECT_EQ(now.ToString(ZANTIME_FMT_MAIL), "Sun, 15 Mar 2026 13:34:56 +0100");

    // Built from the same injected clock but with UTC fields, so the hour stays 12 and the mail
    // format shows +0000.
    CZanTime utc(nullptr, 1);
    EXPECT_EQ(utc.GetHour(), 12);
    EXPECT_EQ(utc.ToString(), "2026-03-15 12:34:56");
    EXPECT_EQ(utc.ToString(ZANTIME_FMT_MAIL), "Sun, 15 Mar 2026 12:34:56 +0000");
    EXPECT_EQ(utc.ToString(ZANTIME_FMT_MS), "2026-03-15 12:34:56.789");

    // A copy keeps the local fields of its source.
    CZanTime copy(&now);
    EXPECT_EQ(copy.ToString(), now.ToString());
}

// Single-field setters do not normalise, so a date can be impossible between two calls and valid
// again after the next one.
TEST_F(ZanTimeTest, FieldsSetOneByOnePassThroughImpossibleDates) {
    CZanTime t;
    ASSERT_EQ(t.SetTime(2024, 1, 31, 10, 0, 0), ZAN_OK);
    EXPECT_EQ(t.SetMonth(2), ZAN_OK);  // February 31 for a moment
    EXPECT_FALSE(t.IsValid());
    EXPECT_EQ(t.GetDay(), 31);
    EXPECT_EQ(t.SetDay(28), ZAN_OK);
    EXPECT_TRUE(t.IsValid());
    EXPECT_EQ(t.ToString(), "2024-02-28 10:00:00");

    struct Roll {
        int y, m, d;
        const char* text;
        int weekday;
    };
    // Days past a month's end roll on: February 2024 has 29 days, so the 31st is two days over and
    // reads as 2 March; 2023 has 28, giving 3 March. Weekday 6 is Saturday. The 10:00 hour stays
    // from the first SetTime.
    const Roll rolls[] = {
        {2024, 2, 31, "2024-03-02 10:00:00", 6},  // leap year
        {2023, 2, 31, "2023-03-03 10:00:00", 5}, {2026, 12, 14, "2026-12-14 10:00:00", 1},
        {2000, 1, 1, "2000-01-01 10:00:00", 6},  {1999, 12, 31, "1999-12-31 10:00:00", 5},
        {2025, 4, 31, "2025-05-01 10:00:00", 4},
    };
    for (const Roll& r : rolls) {
        SCOPED_TRACE(r.text);
        ASSERT_EQ(t.SetYear(r.y), ZAN_OK);
        ASSERT_EQ(t.SetMonth(r.m), ZAN_OK);
        ASSERT_EQ(t.SetDay(r.d), ZAN_OK);
        EXPECT_EQ(t.GetWeekday(), r.weekday);
        // ToString already shows the normalised date while the fields still hold the impossible
        // one; Normalize then writes it back, so IsValid turns true.
        EXPECT_EQ(t.ToString(), r.text);  // shown normalised
        t.Normalize();
        EXPECT_TRUE(t.IsValid());
        EXPECT_EQ(t.ToString(), r.text);
    }
}

// Each refused value returns ZAN_ERR_RANGE and leaves its field as it was; the table pairs a
// setter with its getter through member pointers.
TEST_F(ZanTimeTest, SettersRefuseOutOfRangeValuesAndKeepTheOldOne) {
    CZanTime t;
    ASSERT_EQ(t.SetTime(2020, 6, 15, 12, 30, 45, 500), ZAN_OK);
    struct Bad {
        int (CZanTime::*set)(int);
        int value;
        int (CZanTime::*get)() const;
    };
    const Bad bad[] = {
        {&CZanTime::SetYear, 0, &CZanTime::GetYear},
        {&CZanTime::SetYear, 10000, &CZanTime::GetYear},
        {&CZanTime::SetMonth, 0, &CZanTime::GetMonth},
        {&CZanTime::SetMonth, 13, &CZanTime::GetMonth},
        {&CZanTime::SetDay, 0, &CZanTime::GetDay},
        {&CZanTime::SetDay, 32, &CZanTime::GetDay},
        {&CZanTime::SetHour, -1, &CZanTime::GetHour},
        {&CZanTime::SetHour, 24, &CZanTime::GetHour},
        {&CZanTime::SetMinute, 60, &CZanTime::GetMinute},
        {&CZanTime::SetSecond, 60, &CZanTime::GetSecond},
        {&CZanTime::SetMS, 1000, &CZanTime::GetMS},
    };
    for (const Bad& b : bad) {
        // Reading the field first keeps the check independent of which field the row names.
        int before = (t.*b.get)();
        EXPECT_EQ((t.*b.set)(b.value), ZAN_ERR_RANGE) << b.value;
        EXPECT_EQ((t.*b.get)(), before);
    }
    // The whole call is refused; the object still holds its earlier time.
    EXPECT_EQ(t.SetTime(2020, 2, 30, 0, 0, 60), ZAN_ERR_RANGE);
    EXPECT_EQ(t.SetTime(static_cast<const struct tm*>(nullptr)), ZAN_ERR_ARG);
    EXPECT_EQ(t.GetTime(static_cast<struct tm*>(nullptr)), ZAN_ERR_ARG);
    char buf[4];
    EXPECT_EQ(t.ToString(nullptr, 10), ZAN_ERR_ARG);
    EXPECT_EQ(t.ToString(buf, 0), ZAN_ERR_ARG);
    EXPECT_EQ(t.ToString(buf, sizeof(buf), 99), ZAN_ERR_ARG);
    // The return is the full length, 19, as with snprintf, while a 4-byte buffer keeps only three
    // characters and the terminator.
    EXPECT_EQ(t.ToString(buf, sizeof(buf)), 19);  // full length, text cut
    EXPECT_STREQ(buf, "202");
    EXPECT_EQ(t.ToString(), "2020-06-15 12:30:45");
}

TEST_F(ZanTimeTest, ConversionsRoundTrip) {
    // US Eastern: five hours behind UTC, with summer time from March to the first Sunday in
    // November, so on 14 November 22:13 UTC reads as 17:13.
    SetZone("EST5EDT,M3.2.0,M11.1.0");
    CZanTime t;
    ASSERT_EQ(t.SetTime(1700000000LL), ZAN_OK);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(t.ToString(), "2023-11-14 17:13:20");
    EXPECT_EQ(t.GetTime(), 1700000000LL);
    struct tm tmv;
    ASSERT_EQ(t.GetTime(&tmv), ZAN_OK);
    // struct tm counts years from 1900 and months and days of the year from 0: 123 is 2023, 10 is
    // November and 317 is day 318 as GetDayOfYear counts it.
    EXPECT_EQ(tmv.tm_year, 123);
    EXPECT_EQ(tmv.tm_mon, 10);
    EXPECT_EQ(tmv.tm_wday, 2);
    EXPECT_EQ(tmv.tm_yday, 317);
    CZanTime back;
    ASSERT_EQ(back.SetTime(&tmv), ZAN_OK);
    EXPECT_EQ(back.ToString(), t.ToString());
    EXPECT_EQ(t.GetDayOfYear(), 318);

    _RVTIME rv;
    ASSERT_EQ(t.GetTime(rv), ZAN_OK);
    // The record keeps 23 for 2023, so 1999 cannot be stored and GetTime on it returns
    // ZAN_ERR_RANGE.
    EXPECT_EQ(rv.year, 23u);
    EXPECT_EQ(rv.month, 11u);
    EXPECT_EQ(rv.day, 14u);
    CZanTime fromRv;
    ASSERT_EQ(fromRv.SetTime(rv), ZAN_OK);
    EXPECT_EQ(fromRv.ToString(), "2023-11-14 17:13:20");
    ASSERT_EQ(back.SetYear(1999), ZAN_OK);
    EXPECT_EQ(back.GetTime(rv), ZAN_ERR_RANGE);

    tag_ZANTIME_HMS hms;
    t.SetMS(250);
    // The ms field comes from the SetMS(250) just before.
    t.GetTime(hms);
    EXPECT_EQ(hms.hour, 17u);
    EXPECT_EQ(hms.minute, 13);
    EXPECT_EQ(hms.second, 20);
    EXPECT_EQ(hms.ms, 250);
}

TEST_F(ZanTimeTest, PackedRecordLayouts) {
    // Time of day in the low 17 bits: second 0-5, minute 6-11, hour 12-16.
    _RVTIME rv;
    // Clearing the whole value first keeps bits of the other fields out of GetValue.
    rv.SetValue(0);
    // The hour field has five bits, so 24 fits; ZanTimeSecondOfDay counts it as 24 * 3600 = 86400
    // seconds plus 34 * 60 + 56.
    rv.hour = 24;
    rv.minute = 34;
    rv.second = 56;
    EXPECT_EQ(rv.GetValue(), (24u << 12) | (34u << 6) | 56u);
    EXPECT_EQ(ZanTimeSecondOfDay(rv), 86400u + 34 * 60 + 56);
    // Above the time of day: day from bit 17, month from bit 22, year from bit 26.
    rv.SetValue((5u << 26) | (12u << 22) | (31u << 17) | (23u << 12) | (59u << 6) | 58u);
    EXPECT_EQ(rv.year, 5u);
    EXPECT_EQ(rv.month, 12u);
    EXPECT_EQ(rv.day, 31u);
    EXPECT_EQ(rv.hour, 23u);
    // 8-byte record: 16-bit field, second, minute, 32-bit hour.
    EXPECT_EQ(offsetof(tag_ZANTIME_HMS, ms), 0u);
    EXPECT_EQ(offsetof(tag_ZANTIME_HMS, second), 2u);
    EXPECT_EQ(offsetof(tag_ZANTIME_HMS, minute), 3u);
    EXPECT_EQ(offsetof(tag_ZANTIME_HMS, hour), 4u);
}

TEST_F(ZanTimeTest, MonotonicMillisecondsNeverZero) {
    uint64_t a = CZanTime::GetTimeMS();
    uint64_t b = CZanTime::GetTimeMS();
    EXPECT_NE(a, 0u);
    EXPECT_GE(b, a);
    CZanTime::SetTickClock([] { return uint64_t{0}; });
    // A zero tick reading is reported as 1; other readings pass through unchanged.
    EXPECT_EQ(CZanTime::GetTimeMS(), 1u);
    CZanTime::SetTickClock([] { return uint64_t{123456}; });
    EXPECT_EQ(CZanTime::GetTimeMS(), 123456u);
    CZanTime::SetTickClock(nullptr);
    EXPECT_GE(CZanTime::GetTimeMS(), b);
}

// A wait counted on the truncated millisecond clock up to its deadline lasts
// at least its length, whatever fraction of a millisecond it starts at, and
// ends within the millisecond after; read microsecond by microsecond.
TEST_F(ZanTimeTest, SteadyDeadlineNeverEndsAWaitEarly) {
    // Times are in nanoseconds: ms is one millisecond and wait is 3000 ms. The inner loop steps
    // one microsecond at a time from 2 ms before to 2 ms after the wait's length.
    const int64_t ms = 1000000, wait = 3000;
    for (int64_t fraction : {int64_t{0}, int64_t{1}, int64_t{400000}, int64_t{999999}}) {
        const int64_t start = 7000 * ms + fraction;
        // With fraction 999999 the start reads as 7000 ms, but 10000 ms on the clock is only
        // 2999.000001 ms later, so the deadline must be at least 10001 to keep the wait from
        // ending early.
        const uint64_t end = CZanTime::GetSteadyDeadlineMS((uint32_t)wait, start);
        for (int64_t now = start + (wait - 2) * ms; now <= start + (wait + 2) * ms; now += 1000) {
            const bool over = (uint64_t)(now / ms) >= end;  // as GetSteadyMS reads it
            if (over) {
                ASSERT_GE(now - start, wait * ms) << "fraction " << fraction << " ns";
            } else {
                ASSERT_LT(now - start, (wait + 1) * ms) << "fraction " << fraction << " ns";
            }
        }
    }
    // The live clock: its milliseconds are its nanoseconds truncated.
    const uint64_t before = CZanTime::GetSteadyMS();
    const int64_t ns = CZanTime::GetSteadyNS();
    // The millisecond read first cannot exceed the later nanosecond read truncated.
    EXPECT_GE((uint64_t)(ns / ms), before);
    // Five milliseconds from now, plus at most one for the fraction already under way.
    EXPECT_LE(CZanTime::GetSteadyDeadlineMS(5), CZanTime::GetSteadyMS() + 6);
    EXPECT_GE(CZanTime::GetSteadyDeadlineMS(5), before + 5);
}

}  // namespace
