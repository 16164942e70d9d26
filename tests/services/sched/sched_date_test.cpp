// Scheduler dates: parsing, normalisation, comparison, and the next trigger time of every
// task type as one table of cases over real zones (month ends, leap days, the days the
// clocks change, week days wrapping past Saturday).
#include <gtest/gtest.h>

#include <string>

#include "sched_fixture.hpp"

using velmtest::LogCapture;
using velmtest::SchedTest;
using velmtest::TaskPtr;

namespace {

// Checks the scheduler's date functions against fixed expectations: text becomes a
// VELM_SCHED_DATE, such a date is normalised or compared, and a filled task record gets its next
// run time as text. The zone and the virtual clock are process-wide state that the results depend
// on, so the fixture sets UTC and Wednesday 2014-05-14 10:30 before each test, and a test that
// needs others sets them itself, the zone before a local time. The last error is shared as well,
// so the date parsing loop clears it before each call.
class SchedDate : public SchedTest {};

TEST_F(SchedDate, ParsesDatesAndTimesOfTheUserInterface)
{
    // Month and day may have one or two digits, the year must have four, and nothing may follow
    // the day. The refused texts break one of these rules or use another separator, as
    // "2014/05/09/" does with its trailing slash.
    struct {
        const char *text;
        bool ok;
        unsigned y, m, d;
    } dates[] = {
        {"2014/5/9", true, 2014, 5, 9},    {"2014/05/09", true, 2014, 5, 9},
        {"2014/12/31", true, 2014, 12, 31}, {"14/05/09", false, 0, 0, 0},
        {"2014-05-09", false, 0, 0, 0},    {"2014/123/9", false, 0, 0, 0},
        {"2014/05/", false, 0, 0, 0},      {"2014/05/09/", false, 0, 0, 0},
        {"20140/5/09", false, 0, 0, 0},    {"2014/05/0a", false, 0, 0, 0},
    };
    // The capture starts before both loops because the messages of the date parser and of the time
    // parser are looked up in it later.
    LogCapture log;
    for (const auto &c : dates) {
        VELM_SCHED_DATE d = {};
        // Cleared for each text, so that a malformed error left by the row before cannot satisfy
        // the check below.
        VLIBCErrSet(0);
        EXPECT_EQ(VELMSchedDateParse(c.text, &d), c.ok ? 0 : -1) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.year, c.y) << c.text;
            EXPECT_EQ(d.month, c.m) << c.text;
            EXPECT_EQ(d.day, c.d) << c.text;
        } else {
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED) << c.text;
        }
    }
    EXPECT_TRUE(log.Contains("Bad date format: [14/05/09]"));
    // Times follow the same pattern: one or two digits on each side of a single colon. "905" has
    // no colon, "9:" no minute and "1:2:3" one part too many.
    struct {
        const char *text;
        bool ok;
        unsigned h, m;
    } times[] = {
        {"9:05", true, 9, 5}, {"09:05", true, 9, 5}, {"905", false, 0, 0},
        {"9.05", false, 0, 0}, {"123:4", false, 0, 0}, {"9:", false, 0, 0}, {"1:2:3", false, 0, 0},
    };
    for (const auto &c : times) {
        VELM_SCHED_DATE d = {};
        EXPECT_EQ(VELMSchedTimeParse(c.text, &d), c.ok ? 0 : -1) << c.text;
        if (c.ok) {
            EXPECT_EQ(d.hour, c.h) << c.text;
            EXPECT_EQ(d.minute, c.m) << c.text;
        }
    }
    EXPECT_TRUE(log.Contains("Bad time format: [905]"));
    VELM_SCHED_DATE d;
    // A null text and a null result are both refused with -1; the error is read after the second
    // of these calls.
    EXPECT_EQ(VELMSchedDateParse(nullptr, &d), -1);
    EXPECT_EQ(VELMSchedTimeParse("9:05", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(SchedDate, NormalisesIntoRangeWithoutMovingSummerHours)
{
    // Berlin has summer time, so a conversion through local seconds that took the wrong offset
    // would show up as an hour moved by one.
    velmtest::ApplyZone("Europe/Berlin");
    struct {
        // The fields run year, month, day, weekday, hour, minute. The weekday of the input is
        // ignored and worked out anew: 31 June with weekday 0 becomes 1 July with weekday 2, a
        // Tuesday. Month 13 carries into the next year, and 30 February 2016 gives 1 March because
        // that February has 29 days.
        VELM_SCHED_DATE in, out;
    } cases[] = {
        {{2014, 6, 31, 0, 9, 0}, {2014, 7, 1, 2, 9, 0}},
        {{2014, 13, 1, 0, 12, 0}, {2015, 1, 1, 4, 12, 0}},
        {{2016, 2, 30, 0, 23, 59}, {2016, 3, 1, 2, 23, 59}},
        {{2014, 7, 1, 6, 9, 0}, {2014, 7, 1, 2, 9, 0}},  // summer time: the hour stays
        {{2014, 1, 15, 6, 9, 30}, {2014, 1, 15, 3, 9, 30}},
    };
    for (const auto &c : cases) {
        VELM_SCHED_DATE d = c.in;
        ASSERT_EQ(VELMSchedDateNormalize(&d), 0);
        EXPECT_EQ(d.year, c.out.year);
        EXPECT_EQ(d.month, c.out.month);
        EXPECT_EQ(d.day, c.out.day);
        EXPECT_EQ(d.weekday, c.out.weekday) << c.in.year << "-" << c.in.month << "-" << c.in.day;
        EXPECT_EQ(d.hour, c.out.hour) << c.in.month << "-" << c.in.day;
        EXPECT_EQ(d.minute, c.out.minute);
    }
    EXPECT_EQ(VELMSchedDateNormalize(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(SchedDate, ComparesByDayAndReadsTheClock)
{
    // The two dates differ in weekday, hour and minute but share the day, so they compare as
    // equal.
    VELM_SCHED_DATE a = {2014, 5, 14, 3, 23, 59}, b = {2014, 5, 14, 0, 0, 0};
    EXPECT_EQ(VELMSchedDateComp(&a, &b), 0);
    b.day = 15;
    EXPECT_EQ(VELMSchedDateComp(&a, &b), -1);
    // The year decides before month and day: 31 December 2013 is earlier although both its month
    // and its day are larger.
    b = {2013, 12, 31, 0, 0, 0};
    EXPECT_EQ(VELMSchedDateComp(&a, &b), 1);
    // The month decides before the day, so 1 June is later than 14 May.
    b = {2014, 6, 1, 0, 0, 0};
    EXPECT_EQ(VELMSchedDateComp(&a, &b), -1);
    // A null argument on either side gives -1, the same value as for an earlier first date, so the
    // result alone does not tell the two apart.
    EXPECT_EQ(VELMSchedDateComp(nullptr, &b), -1);
    EXPECT_EQ(VELMSchedDateComp(&a, nullptr), -1);

    velmtest::ApplyZone("America/New_York");
    // New York is four hours behind UTC in May, so 14:30 UTC must read as 10:30 local time, still
    // on Wednesday, weekday 3.
    PLATClockVirtual(1400077800);  // 2014-05-14 14:30 UTC
    VELM_SCHED_DATE now = {};
    ASSERT_EQ(VELMSchedDateGet(&now), 0);
    EXPECT_EQ(now.year, 2014u);
    EXPECT_EQ(now.month, 5u);
    EXPECT_EQ(now.day, 14u);
    EXPECT_EQ(now.weekday, 3u);
    EXPECT_EQ(now.hour, 10u);
    EXPECT_EQ(now.minute, 30u);
    EXPECT_EQ(VELMSchedDateGet(nullptr), -1);
    // Called twice to show that seeding again returns normally; no value is checked.
    VELMSchedRandomSeedInit();
    VELMSchedRandomSeedInit();
}

// One row holds the local time to start from, the task's times and the text expected in
// szNextTriggerTime. The description and the zone also label a failure.
struct TriggerCase {
    const char *what;
    const char *zone;
    // Taken as wall-clock time in the row's own zone, so the same figures mean another instant in
    // another zone.
    int now[5];          // year, month, day, hour, minute (local)
    // 0 is once, 1 daily, 2 weekly, 3 monthly and 4 yearly.
    int type;
    // Seven characters from Sunday to Saturday, '1' marking a day with a run: "0100000" is Monday,
    // so Friday 16 May leads to 19 May. Rows that are not weekly carry all ones.
    const char *week;
    // Zeros in the daily and weekly rows. A monthly task takes its day from here and does not run
    // before this date: {2014, 8, 2} seen from May gives 2 August.
    unsigned start[3];   // year, month, day
    // A repeat hour of 0 means one run a day. {9, 0, 2, 15} runs at 9, 11, 13 and 15, so 10:30
    // leads to 11:00. In {20, 0, 4, 6} the last work hour lies before the first run, so the larger
    // hour, 20, bounds the day and leaves one run.
    unsigned run[4];     // hour, minute, repeat hour, last work hour
    const char *expected;
};

// A month or year without the wanted day is skipped, not shortened: the 31st seen from 14 June
// gives 31 July, and 29 February seen from 10:00 on that day in 2016 gives 2020. A run in the
// current minute counts as past. A weekly task with no day gets a date eight days on, 22 May from
// 14 May. "N/A" stands where no run is left.
const TriggerCase kTriggerCases[] = {
    // The defining cases: now is Wednesday 2014-05-14 10:30.
    {"daily once a day", "UTC", {2014, 5, 14, 10, 30}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-05-15 09:00"},
    {"daily repeated", "UTC", {2014, 5, 14, 10, 30}, 1, "1111111", {0, 0, 0}, {9, 0, 2, 15}, "2014-05-14 11:00"},
    {"current minute is past", "UTC", {2014, 5, 14, 10, 30}, 1, "1111111", {0, 0, 0}, {10, 30, 0, 0}, "2014-05-15 10:30"},
    {"weekly weekend", "UTC", {2014, 5, 14, 10, 30}, 2, "1000001", {0, 0, 0}, {8, 0, 0, 0}, "2014-05-17 08:00"},
    {"weekly no day", "UTC", {2014, 5, 14, 10, 30}, 2, "0000000", {0, 0, 0}, {8, 0, 0, 0}, "2014-05-22 08:00"},
    {"weekly today later", "UTC", {2014, 5, 14, 10, 30}, 2, "0001000", {0, 0, 0}, {11, 0, 0, 0}, "2014-05-14 11:00"},
    {"once ahead", "UTC", {2014, 5, 14, 10, 30}, 0, "1111111", {2014, 6, 1}, {12, 0, 0, 0}, "2014-06-01 12:00"},
    {"once past", "UTC", {2014, 5, 14, 10, 30}, 0, "1111111", {2014, 5, 1}, {12, 0, 0, 0}, "N/A"},
    {"once today past", "UTC", {2014, 5, 14, 10, 30}, 0, "1111111", {2014, 5, 14}, {9, 0, 0, 0}, "N/A"},
    {"once today later", "UTC", {2014, 5, 14, 10, 30}, 0, "1111111", {2014, 5, 14}, {11, 0, 0, 0}, "2014-05-14 11:00"},
    {"monthly on the 31st", "UTC", {2014, 5, 14, 10, 30}, 3, "1111111", {2014, 1, 31}, {9, 0, 0, 0}, "2014-05-31 09:00"},
    {"monthly today past", "UTC", {2014, 5, 14, 10, 30}, 3, "1111111", {2014, 1, 14}, {9, 0, 0, 0}, "2014-06-14 09:00"},
    {"monthly 31st skips June", "UTC", {2014, 6, 14, 10, 30}, 3, "1111111", {2014, 1, 31}, {9, 0, 0, 0}, "2014-07-31 09:00"},
    {"monthly before start", "UTC", {2014, 5, 14, 10, 30}, 3, "1111111", {2014, 8, 2}, {9, 0, 0, 0}, "2014-08-02 09:00"},
    {"yearly next year", "UTC", {2014, 5, 14, 10, 30}, 4, "1111111", {2010, 3, 1}, {9, 0, 0, 0}, "2015-03-01 09:00"},
    {"yearly this year", "UTC", {2014, 5, 14, 10, 30}, 4, "1111111", {2010, 12, 25}, {9, 0, 0, 0}, "2014-12-25 09:00"},
    {"upper bound is the larger hour", "UTC", {2014, 5, 14, 10, 30}, 1, "1111111", {0, 0, 0}, {20, 0, 4, 6}, "2014-05-14 20:00"},
    {"only run of the day past", "UTC", {2014, 5, 14, 21, 0}, 1, "1111111", {0, 0, 0}, {20, 0, 4, 6}, "2014-05-15 20:00"},
    // Month and year ends.
    {"30-day month end", "UTC", {2014, 4, 30, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-05-01 09:00"},
    {"31-day month end", "UTC", {2014, 5, 31, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-06-01 09:00"},
    {"December to January", "UTC", {2014, 12, 31, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2015-01-01 09:00"},
    {"monthly 30th skips February", "UTC", {2015, 2, 10, 8, 0}, 3, "1111111", {2014, 1, 30}, {9, 0, 0, 0}, "2015-03-30 09:00"},
    {"monthly December to January", "UTC", {2014, 12, 20, 8, 0}, 3, "1111111", {2014, 1, 5}, {9, 0, 0, 0}, "2015-01-05 09:00"},
    // Leap days.
    {"28 Feb 2015 to March", "UTC", {2015, 2, 28, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2015-03-01 09:00"},
    {"28 Feb 2016 to the 29th", "UTC", {2016, 2, 28, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2016-02-29 09:00"},
    {"29 Feb 2016 to March", "UTC", {2016, 2, 29, 23, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2016-03-01 09:00"},
    {"monthly 29th skips Feb 2015", "UTC", {2015, 1, 29, 10, 0}, 3, "1111111", {2014, 1, 29}, {9, 0, 0, 0}, "2015-03-29 09:00"},
    {"monthly 29th in Feb 2016", "UTC", {2016, 1, 29, 10, 0}, 3, "1111111", {2014, 1, 29}, {9, 0, 0, 0}, "2016-02-29 09:00"},
    {"yearly 29 Feb from 2015", "UTC", {2015, 3, 1, 10, 0}, 4, "1111111", {2012, 2, 29}, {9, 0, 0, 0}, "2016-02-29 09:00"},
    {"yearly 29 Feb on the day", "UTC", {2016, 2, 29, 10, 0}, 4, "1111111", {2012, 2, 29}, {9, 0, 0, 0}, "2020-02-29 09:00"},
    {"yearly 29 Feb before start", "UTC", {2014, 1, 10, 10, 0}, 4, "1111111", {2014, 2, 29}, {9, 0, 0, 0}, "2016-02-29 09:00"},
    {"yearly 28 Feb 2015", "UTC", {2015, 2, 27, 10, 0}, 4, "1111111", {2012, 2, 28}, {9, 0, 0, 0}, "2015-02-28 09:00"},
    {"yearly 29 Feb from the last year a record holds", "UTC", {2014, 5, 14, 10, 30}, 4, "1111111", {4294967295u, 2, 29}, {9, 0, 0, 0}, "N/A"},
    // The days the clocks change.
    {"Berlin eve of summer time", "Europe/Berlin", {2014, 3, 29, 10, 30}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-03-30 09:00"},
    {"Berlin summer time morning", "Europe/Berlin", {2014, 3, 30, 3, 30}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-03-30 09:00"},
    {"Berlin summer week ahead", "Europe/Berlin", {2014, 3, 26, 10, 0}, 2, "1000000", {0, 0, 0}, {23, 30, 0, 0}, "2014-03-30 23:30"},
    {"Berlin summer month end", "Europe/Berlin", {2014, 7, 31, 10, 30}, 2, "0000100", {0, 0, 0}, {9, 0, 0, 0}, "2014-08-07 09:00"},
    {"Berlin winter time hours", "Europe/Berlin", {2014, 10, 26, 2, 30}, 1, "1111111", {0, 0, 0}, {2, 0, 1, 4}, "2014-10-26 03:00"},
    {"Berlin eve of winter time", "Europe/Berlin", {2014, 10, 25, 23, 0}, 1, "1111111", {0, 0, 0}, {1, 0, 0, 0}, "2014-10-26 01:00"},
    {"New York eve of summer time", "America/New_York", {2014, 3, 8, 22, 0}, 1, "1111111", {0, 0, 0}, {9, 0, 0, 0}, "2014-03-09 09:00"},
    {"New York summer monthly", "America/New_York", {2014, 3, 9, 4, 0}, 3, "1111111", {2014, 1, 9}, {3, 0, 0, 0}, "2014-04-09 03:00"},
    {"New York eve of winter time", "America/New_York", {2014, 11, 1, 23, 30}, 2, "1000000", {0, 0, 0}, {0, 15, 0, 0}, "2014-11-02 00:15"},
    {"New York repeated hour", "America/New_York", {2014, 11, 2, 1, 30}, 1, "1111111", {0, 0, 0}, {1, 45, 0, 0}, "2014-11-02 01:45"},
    // Week days wrapping past Saturday.
    {"Friday to Monday", "UTC", {2014, 5, 16, 10, 30}, 2, "0100000", {0, 0, 0}, {8, 0, 0, 0}, "2014-05-19 08:00"},
    {"Saturday to next Saturday", "UTC", {2014, 5, 17, 10, 30}, 2, "0000001", {0, 0, 0}, {9, 0, 0, 0}, "2014-05-24 09:00"},
    {"Saturday month end to Sunday", "UTC", {2014, 5, 31, 10, 30}, 2, "1000000", {0, 0, 0}, {8, 0, 0, 0}, "2014-06-01 08:00"},
    {"Saturday year end to Tuesday", "UTC", {2016, 12, 31, 10, 30}, 2, "0010000", {0, 0, 0}, {8, 0, 0, 0}, "2017-01-03 08:00"},
};

TEST_F(SchedDate, NextTriggerTimeTable)
{
    for (const TriggerCase &c : kTriggerCases) {
        // The zone has to be in force before the clock is set, because Now turns the local figures
        // into seconds through mktime.
        velmtest::ApplyZone(c.zone);
        Now(c.now[0], c.now[1], c.now[2], c.now[3], c.now[4]);
        // A fresh zeroed record for each row keeps the times and the result of the row before out
        // of this one.
        TaskPtr t = velmtest::ZeroTask();
        velmtest::SetTimes(t.get(), c.type, c.start, c.run);
        snprintf(t->szWeek, sizeof(t->szWeek), "%s", c.week);
        // Zero is expected for the "N/A" rows too: having no further run is a result, not a
        // failure.
        ASSERT_EQ(VELMSchedNextTriggerTime(t.get()), 0) << c.what;
        EXPECT_STREQ(t->szNextTriggerTime, c.expected) << c.what << " (" << c.zone << ")";
    }
    LogCapture log;
    EXPECT_EQ(VELMSchedNextTriggerTime(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The logged text is the failed check itself with its null macro expanded, so it depends on
    // the parameter's name in the function.
    EXPECT_TRUE(log.Contains("(((void *)0) != pTask)"));
}

}  // namespace
