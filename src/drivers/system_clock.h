// The operating system's clock, in the local time zone.
#pragma once

#include "base/clock.h"

namespace quandrix {

class SystemClock : public Clock {
public:
    LocalTime Now() const override;
    std::chrono::milliseconds Monotonic() const override;
    void Sleep(std::chrono::milliseconds duration) override;
};

}  // namespace quandrix
