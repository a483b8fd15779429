/*
 * Reads the wall clock as local calendar fields and the steady clock as milliseconds, and turns a
 * LocalTime into zero-padded text or seconds since midnight. Elapsed time is measured with
 * Monotonic, because Now jumps when the system time is set.
 */
#include "drivers/clock.h"

#include <time.h>

#include <cstdio>
#include <thread>

namespace quandrix {

LocalTime SystemClock::Now() const {
    time_t now = time(nullptr);
    struct tm parts {};
    localtime_r(&now, &parts);
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                     parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

std::chrono::milliseconds SystemClock::Monotonic() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

void SystemClock::Sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

std::string DateText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month, t.day, t.year);
    return text;
}

std::string TimeText(const LocalTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}

// Relies on TimeText's two-digit fields: "09:05:30" is cut to "09:05".
std::string HourMinuteText(const LocalTime& t) { return TimeText(t).substr(0, 5); }

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

void DelaySeconds(Clock& clock, int count) {
    if (count <= 0) return;
    clock.Sleep(std::chrono::seconds(count));
}

}  // namespace quandrix
