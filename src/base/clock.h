// The clock: the local date and time of day, and a monotonic count for measuring
// intervals. Abstract so that tests can use a fake clock; the real one is SystemClock
// (drivers/system_clock.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace quandrix {

// A local calendar date and time of day, as the door shows and stores them.
struct LocalTime {
    int year = 1970;  // four digits
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0;     // 0-23
    int minute = 0;   // 0-59
    int second = 0;   // 0-59

    friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

class Clock {
public:
    virtual ~Clock() = default;

    // The local date and time of day now.
    virtual LocalTime Now() const = 0;
    // A count of milliseconds that only ever grows (unaffected by clock changes).
    virtual std::chrono::milliseconds Monotonic() const = 0;
    // Waits for about the given time (returns at once for zero or less).
    virtual void Sleep(std::chrono::milliseconds duration) = 0;
};

// "mm-dd-yyyy", for example "06-14-1994".
std::string DateText(const LocalTime& t);
// "hh:mm:ss" on the 24-hour clock, for example "21:07:33".
std::string TimeText(const LocalTime& t);
// "hh:mm", for example "21:07".
std::string HourMinuteText(const LocalTime& t);
// Seconds since local midnight, 0 to 86399.
int32_t SecondsOfDay(const LocalTime& t);

// Waits count whole seconds on the given clock; 0 or less returns at once.
void DelaySeconds(Clock& clock, int count);

}  // namespace quandrix
