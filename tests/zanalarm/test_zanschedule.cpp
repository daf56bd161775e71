/*
 * Tests CheckTimeSchedule, which tells whether a time falls in a weekly schedule stored as one row
 * of sections per weekday, indexed by tm_wday, with the row width passed in. At builds times that
 * hold only a weekday and a time of day, and Check reads the full schedule with its standard
 * width. Further tests cover the form that reads the library clock and how the alarm stores a
 * normal schedule.
 */
#include <gtest/gtest.h>

#include "zanalarmtest.h"

namespace {

struct tm At(int wday, int hour, int minute, int second) {
    // Date fields stay zero.
    struct tm t {};
    t.tm_wday = wday;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

bool Check(const tag_MEKEVT_SCHEDULE& s, const struct tm& t) {
    // Row d begins at section d × MEKEVT_SCHEDULE_SECTIONS of the flat array.
    return IZanAlarm::CheckTimeSchedule(&t, &s.stSection[0][0], MEKEVT_SCHEDULE_SECTIONS);
}

TEST(Schedule, SectionBoundsAndWeekdayRows) {
    tag_MEKEVT_SCHEDULE s = EmptySchedule();
    SetSection(s, 1, 0, 8, 0, 0, 12, 0, 0);         // Monday 08:00-12:00
    SetSection(s, 1, 5, 20, 0, 0, 24, 0, 0);        // Monday 20:00-24:00, last slot
    SetSection(s, 3, 2, 9, 0, 0, 10, 0, 0, false);  // Wednesday, not in use
    SetSection(s, 4, 0, 22, 0, 0, 2, 0, 0);         // Thursday, end before start
    SetSection(s, 5, 0, 10, 0, 0, 10, 0, 0);        // Friday, empty
    SetSection(s, 6, 1, 0, 0, 0, 0, 0, 1);          // Saturday, first second only
    struct Case {
        struct tm t;
        bool in;
    } cases[] = {
        {At(1, 8, 0, 0), true},    {At(1, 7, 59, 59), false}, {At(1, 11, 59, 59), true},
        {At(1, 12, 0, 0), false},  {At(2, 9, 0, 0), false},   {At(0, 9, 0, 0), false},
        {At(1, 23, 59, 59), true}, {At(1, 20, 0, 0), true},   {At(3, 9, 30, 0), false},
        {At(4, 23, 0, 0), false},  {At(4, 1, 0, 0), false},   {At(5, 10, 0, 0), false},
        {At(6, 0, 0, 0), true},    {At(6, 0, 0, 1), false},   {At(7, 9, 0, 0), false},
        {At(-1, 9, 0, 0), false},
    };
    // Start is inclusive and end exclusive: 08:00:00 and 11:59:59 match, while 07:59:59 and
    // 12:00:00 do not, and an end of 24:00:00 covers 23:59:59. Unused, reversed and empty sections
    // match nothing, and weekdays 7 and -1 fall outside every row.
    for (const Case& c : cases)
        EXPECT_EQ(Check(s, c.t), c.in) << "wday " << c.t.tm_wday << " " << c.t.tm_hour << ":"
                                       << c.t.tm_min << ":" << c.t.tm_sec;
    // A null time, null sections or a width of 0 each give false.
    EXPECT_FALSE(IZanAlarm::CheckTimeSchedule(nullptr, &s.stSection[0][0], 6));
    struct tm t = At(1, 9, 0, 0);
    EXPECT_FALSE(IZanAlarm::CheckTimeSchedule(&t, nullptr, 6));
    EXPECT_FALSE(IZanAlarm::CheckTimeSchedule(&t, &s.stSection[0][0], 0));
}

TEST(Schedule, AcrossMidnightNeedsTwoSections) {
    tag_MEKEVT_SCHEDULE s = EmptySchedule();
    // Monday 22:00-24:00 plus Tuesday 00:00-02:00 cover the night; Sunday at 01:00 stays outside.
    SetSection(s, 1, 0, 22, 0, 0, 24, 0, 0);
    SetSection(s, 2, 0, 0, 0, 0, 2, 0, 0);
    EXPECT_TRUE(Check(s, At(1, 23, 30, 0)));
    EXPECT_TRUE(Check(s, At(2, 1, 59, 59)));
    EXPECT_FALSE(Check(s, At(2, 2, 0, 0)));
    EXPECT_FALSE(Check(s, At(0, 1, 0, 0)));
}

TEST(Schedule, OtherRowWidthsReadTheirOwnRows) {
    tag_MEKCFG_SCHEDAY rows[7 * 2] = {};
    // With width 2, Wednesday's second section is index 7; its zero start and 24:00 end cover the
    // whole day.
    rows[3 * 2 + 1].dwFlags = MEKCFG_SCHEDAY_ENABLE;  // Wednesday, second section
    rows[3 * 2 + 1].stEnd.dwHour = 24;
    struct tm wed = At(3, 5, 0, 0), thu = At(4, 5, 0, 0);
    EXPECT_TRUE(IZanAlarm::CheckTimeSchedule(&wed, rows, 2));
    EXPECT_FALSE(IZanAlarm::CheckTimeSchedule(&thu, rows, 2));
}

TEST(Schedule, CurrentTimeFormReadsTheLibraryClock) {
    CTestClock::Install(CTestClock::Monday(9, 0, 0));
    tag_MEKEVT_SCHEDULE s = MondaySchedule(8, 0, 12, 0);
    EXPECT_TRUE(IZanAlarm::CheckTimeSchedule(&s.stSection[0][0], 6));
    // Three hours later it is 12:00:00, which is the exclusive end.
    CTestClock::AdvanceMs(3 * 3600 * 1000);
    EXPECT_FALSE(IZanAlarm::CheckTimeSchedule(&s.stSection[0][0], 6));
    CTestClock::Remove();
}

TEST(Schedule, DefaultClockIsTheRealLocalTime) {
    // Without an injected clock the library's time is today's local time.
    struct tm lib {};
    ZanAlarmGetLocalTime(&lib);
    time_t t = time(nullptr);
    struct tm real {};
    localtime_r(&t, &real);
    EXPECT_EQ(lib.tm_year, real.tm_year);
    EXPECT_EQ(lib.tm_yday, real.tm_yday);
}

TEST(Schedule, SettingTwiceKeepsOneBlockWithTheLatestCopy) {
    ASSERT_EQ(IZanAlarm::Initialize(1, 1, 1), ZAN_OK);
    IZanAlarm* alarm = IZanAlarm::Instance();
    tag_MEKEVT_SCHEDULE a = MondaySchedule(8, 0, 9, 0);
    tag_MEKEVT_SCHEDULE b = MondaySchedule(10, 0, 11, 0);
    ASSERT_EQ(alarm->SetEventScheduleNormal(0, &a), ZAN_OK);
    // The probe reads the alarm's normal source, which points at the alarm's own copy, not at a.
    tag_MEKEVT_SCHEDULE* block = CZanAlarmProbe::Normal(alarm)->pSchedule;
    ASSERT_NE(block, nullptr);
    EXPECT_NE(block, &a);
    ASSERT_EQ(alarm->SetEventScheduleNormal(0, &b), ZAN_OK);
    // The second set reuses that same block and overwrites it with b.
    EXPECT_EQ(CZanAlarmProbe::Normal(alarm)->pSchedule, block);
    EXPECT_EQ(memcmp(block, &b, sizeof b), 0);
    IZanAlarm::Invalidate();
}

}  // namespace
