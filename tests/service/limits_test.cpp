#include "service/limits.h"

#include <gtest/gtest.h>

namespace quandrix::service {
namespace {

using namespace std::chrono_literals;

TEST(PreLogin, CapsEachAddressAndTheTotalAndFreesOnLeave) {
    PreLogin limit(3, 5);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limit.Enter("10.0.0.1"));
    EXPECT_FALSE(limit.Enter("10.0.0.1"));  // the fourth from one address
    EXPECT_TRUE(limit.Enter("10.0.0.2"));   // another address is let in
    EXPECT_TRUE(limit.Enter("10.0.0.3"));
    EXPECT_FALSE(limit.Enter("10.0.0.4"));  // the total is reached
    EXPECT_EQ(limit.Count(), 5);
    limit.Leave("10.0.0.1");
    EXPECT_TRUE(limit.Enter("10.0.0.4"));
    EXPECT_FALSE(limit.Enter("10.0.0.1"));
    limit.Leave("10.0.0.9");  // never entered: changes nothing
    EXPECT_EQ(limit.Count(), 5);
}

// Each wrong password doubles the wait before the next check, from a second up to a
// minute; a success or an hour without failure forgets.
TEST(Backoff, GrowsToAMinuteAndIsForgottenBySuccessOrAnHour) {
    Backoff backoff;
    Millis now{1000000};
    EXPECT_EQ(backoff.Wait("jane", now), 0ms);
    const Millis waits[] = {1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
    for (const auto wait : waits) {
        backoff.Failed("jane", now);
        EXPECT_EQ(backoff.Wait("jane", now), wait);
        EXPECT_EQ(backoff.Wait("jane", now + wait / 2), wait - wait / 2);
        EXPECT_EQ(backoff.Wait("joe", now), 0ms);
        now += wait;
        EXPECT_EQ(backoff.Wait("jane", now), 0ms);
    }
    backoff.Succeeded("jane");
    backoff.Failed("jane", now);
    EXPECT_EQ(backoff.Wait("jane", now), 1s);
    for (int i = 0; i < 6; ++i) backoff.Failed("joe", now);
    EXPECT_EQ(backoff.Wait("joe", now), 32s);
    now += Backoff::kForget;
    EXPECT_EQ(backoff.Wait("joe", now), 0ms);
    backoff.Failed("joe", now);
    EXPECT_EQ(backoff.Wait("joe", now), 1s);
}

TEST(HourlyLimit, CountsPerKeyWithinAnyHour) {
    HourlyLimit limit(3);
    Millis now{5000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(limit.Allowed("10.0.0.1", now));
        limit.Add("10.0.0.1", now);
        now += 10min;
    }
    EXPECT_FALSE(limit.Allowed("10.0.0.1", now));
    EXPECT_TRUE(limit.Allowed("10.0.0.2", now));
    now += 30min;  // the first is an hour old
    EXPECT_TRUE(limit.Allowed("10.0.0.1", now));
    EXPECT_FALSE(HourlyLimit(0).Allowed("10.0.0.1", now));
}

}  // namespace
}  // namespace quandrix::service
