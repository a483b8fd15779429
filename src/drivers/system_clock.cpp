/*
 * Reads local time through a one-second cache, takes intervals from a steady clock, and converts
 * local time back to epoch seconds.
 */
#include "drivers/system_clock.h"

#include <time.h>

#include <thread>

namespace quandrix {

LocalTime SystemClock::Now() const {
    time_t now = time(nullptr);
    if (now == cachedSecond_) return cached_;
    struct tm parts {};
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    cached_ = LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
    cachedSecond_ = now;
    return cached_;
}

std::chrono::milliseconds SystemClock::Monotonic() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::Sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

int64_t EpochSeconds(const LocalTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // -1 has mktime work out daylight saving for that date; 0 would put summer times an hour off.
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

}  // namespace quandrix
