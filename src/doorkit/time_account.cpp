#include "doorkit/time_account.h"

namespace quandrix {

void TimeAccount::Start(const LocalTime& now) {
    doorStartMinute = static_cast<int16_t>(now.hour * 60 + now.minute);
}

void TimeAccount::Count(const LocalTime& now, DoorState& record) {
    int minute = now.hour * 60 + now.minute;
    if (doorStartMinute > minute) minute += 1440;
    nowMinute = static_cast<int16_t>(minute);
    minutesInDoor = static_cast<int16_t>(minute - doorStartMinute);
    int used = minute - record.logonMinute;
    if (used < 0) used += 1440;
    record.minutesUsed = static_cast<int16_t>(used);
    const int left = MinutesLeft(record);
    record.timeLeftMinutes = static_cast<int16_t>(left < 1 ? 0 : left);
}

}  // namespace quandrix
