/*
 * Turns a LocalTime into zero-padded text of fixed width or a count of seconds; the one function
 * that waits does so on the Clock passed in.
 */
#include "base/clock.h"

#include <cstdio>

namespace quandrix {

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

// The first five characters: "21:07:33" becomes "21:07".
std::string HourMinuteText(const LocalTime& t) { return TimeText(t).substr(0, 5); }

int32_t SecondsOfDay(const LocalTime& t) { return t.hour * 3600 + t.minute * 60 + t.second; }

void DelaySeconds(Clock& clock, int count) {
    if (count <= 0) return;
    clock.Sleep(std::chrono::seconds(count));
}

}  // namespace quandrix
