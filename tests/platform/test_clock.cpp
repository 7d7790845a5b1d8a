/*
 * Tests LocalTime and the process-wide clock. LocalTime formats with strftime-style patterns and
 * does date arithmetic with plusSeconds. platform::clock() returns whatever setClock installed, a
 * FixedClock that moves only when told to, or the local system clock once nullptr is passed.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "platform/clock.h"
#include "tests/support/fixed_clock.h"

using testsupport::FixedClock;
using platform::LocalTime;

TEST(Clock, Formats) {
    const LocalTime t{2018, 4, 26, 9, 5, 7};
    const std::pair<const char*, const char*> cases[] = {
        {"%Y%m%d", "20180426"},
        {"%H%M%S", "090507"},
        {"%Y-%m-%d %H:%M:%S", "2018-04-26 09:05:07"},
        {"%a %j", "Thu 116"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const auto& [pattern, expected] : cases) EXPECT_EQ(t.format(pattern), expected) << pattern;
    // A null pattern yields an empty string instead of failing.
    EXPECT_EQ(t.format(nullptr), "");
    EXPECT_EQ(t.yyyymmdd(), "20180426");
    EXPECT_EQ(t.hhmmss(), "090507");
    EXPECT_EQ((LocalTime{2024, 12, 31, 23, 59, 59}.format("%a")), "Tue");
    // A date before 1970 checks that weekdays still come out right before the Unix epoch.
    EXPECT_EQ((LocalTime{1969, 12, 31, 0, 0, 0}.format("%a")), "Wed");
    // A 500-character prefix checks that long output is not cut short: the result must be the
    // prefix followed by "2018".
    const std::string longPattern(500, 'x');
    EXPECT_EQ(t.format((longPattern + "%Y").c_str()), longPattern + "2018");
}

TEST(Clock, AddsSecondsAcrossDaysMonthsAndYears) {
    struct Case { LocalTime from; long long seconds; const char* expected; };
    // Worked cases: 2020-02-28 12:00 plus 86400 s gives 29 February in the leap year, while 2019
    // gives 1 March. Subtracting 365 days from 2018-03-01 lands on 2017-03-01 because no 29
    // February lies between them.
    const Case cases[] = {
        {{2018, 4, 26, 23, 59, 59}, 1, "20180427 000000"},
        {{2018, 4, 30, 23, 59, 59}, 1, "20180501 000000"},
        {{2018, 12, 31, 23, 59, 59}, 1, "20190101 000000"},
        {{2020, 2, 28, 12, 0, 0}, 86400, "20200229 120000"},
        {{2019, 2, 28, 12, 0, 0}, 86400, "20190301 120000"},
        {{2018, 1, 1, 0, 0, 0}, -1, "20171231 235959"},
        {{2018, 3, 1, 0, 0, 0}, -86400 * 365LL, "20170301 000000"},
        {{2018, 4, 26, 9, 0, 0}, 0, "20180426 090000"},
        {{2018, 4, 26, 9, 0, 0}, 30, "20180426 090030"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.from.plusSeconds(c.seconds).format("%Y%m%d %H%M%S"), c.expected) << c.seconds;
}

TEST(Clock, FixedClockStandsStillUntilMovedAndCanBeInstalled) {
    FixedClock fixed({2018, 4, 26, 23, 59, 58});
    platform::setClock(&fixed);
    EXPECT_EQ(platform::clock().now().hhmmss(), "235958");
    // Advancing 2 s from 23:59:58 crosses midnight, so the date moves to the 27th.
    fixed.advance(2);
    EXPECT_EQ(platform::clock().now().yyyymmdd(), "20180427");
    fixed.set({2019, 1, 2, 3, 4, 5});
    EXPECT_EQ(platform::clock().now().format("%Y%m%d%H%M%S"), "20190102030405");
    // The system clock must be restored before the local-time check below.
    platform::setClock(nullptr);

    // The system clock is local time.
    const std::time_t before = std::time(nullptr);
    const LocalTime now = platform::clock().now();
    std::tm tm{};
    localtime_r(&before, &tm);
    EXPECT_EQ(now.year, tm.tm_year + 1900);
    EXPECT_EQ(now.month, tm.tm_mon + 1);
    EXPECT_GE(now.year, 2024);
}
