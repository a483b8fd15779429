// The operating system's clock, in the local time zone.
#pragma once

#include <ctime>

#include "base/clock.h"

namespace quandrix {

class SystemClock : public Clock {
public:
    LocalTime Now() const override;
    std::chrono::milliseconds Monotonic() const override;
    void Sleep(std::chrono::milliseconds duration) override;

private:
    // The last second turned into local time, and its local time: a visit asks for the
    // time hundreds of times, mostly within the same second. (One thread uses a clock.)
    mutable std::time_t cachedSecond_ = -1;
    mutable LocalTime cached_;
};

// A local time as seconds of the system's clock, by the machine's time zone: how file
// times count, so the league can tell a busy flag's age from its file time.
int64_t EpochSeconds(const LocalTime& t);

}  // namespace quandrix
