/*
 * Checks the clock helpers that turn a LocalTime into text and seconds, the whole-second delay,
 * and the fake clock that stands in for real time. The system clock is tested only for plausible
 * values, since its readings change from run to run.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include "drivers/system_clock.h"
#include "fakes.h"

namespace quandrix {
namespace {

TEST(ClockText, DateAndTimeAreZeroPaddedFixedWidth) {
    const LocalTime t{1994, 6, 4, 9, 7, 3};
    EXPECT_EQ(DateText(t), "06-04-1994");
    EXPECT_EQ(TimeText(t), "09:07:03");
    EXPECT_EQ(SecondsOfDay(t), 9 * 3600 + 7 * 60 + 3);
    EXPECT_EQ(SecondsOfDay({2026, 12, 31, 23, 59, 59}), 86399);
}

TEST(ClockText, SystemClockGivesAPlausibleLocalTime) {
    SystemClock clock;
    const LocalTime now = clock.Now();
    EXPECT_GE(now.year, 2024);
    EXPECT_EQ(DateText(now).size(), 10u);
    EXPECT_EQ(TimeText(now).size(), 8u);
    EXPECT_LE(clock.Monotonic(), clock.Monotonic());
}

// The total is taken again after the calls with 0 and -2; it must still be 3 seconds, so a
// negative delay neither sleeps nor subtracts.
TEST(DelaySeconds, SleepsWholeSecondsAndNothingForZeroOrLess) {
    test::FakeClock clock;
    DelaySeconds(clock, 3);
    EXPECT_EQ(clock.TotalSlept(), std::chrono::seconds(3));
    DelaySeconds(clock, 0);
    DelaySeconds(clock, -2);
    EXPECT_EQ(clock.TotalSlept(), std::chrono::seconds(3));
}

// Later time-limit tests lean on the fake clock crossing midnight and year ends.
TEST(FakeClock, AdvancesAcrossMidnightMonthAndYearEnds) {
    test::FakeClock clock({2026, 12, 31, 23, 59, 58});
    // 58 + 2.5 seconds is half a second past midnight. Now() shows whole seconds only, yet the
    // half is kept: the next 500 ms complete second 1, and Monotonic() totals exactly 3 seconds.
    clock.Advance(std::chrono::milliseconds(2500));
    EXPECT_EQ(clock.Now(), (LocalTime{2027, 1, 1, 0, 0, 0}));
    clock.Advance(std::chrono::milliseconds(500));
    EXPECT_EQ(clock.Now(), (LocalTime{2027, 1, 1, 0, 0, 1}));
    EXPECT_EQ(clock.Monotonic(), std::chrono::seconds(3));

    // 2028 is a leap year, so the hour after 23:00 on 28 February falls on the 29th, not on 1
    // March.
    test::FakeClock leap({2028, 2, 28, 23, 0, 0});
    leap.Advance(std::chrono::hours(1));
    EXPECT_EQ(leap.Now(), (LocalTime{2028, 2, 29, 0, 0, 0}));
}

}  // namespace
}  // namespace quandrix
