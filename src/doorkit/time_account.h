// The minutes of a visit: when the door started and, at any moment, the minutes used and
// left that the status lines show and the drop file is given back (with the minutes the
// sysop gave or took, which the record keeps for the write-back). Pure: the time comes in,
// nothing is read or shown.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "dropfiles/door_state.h"

namespace quandrix {

struct TimeAccount {
    int16_t doorStartMinute = 0;  // minute of the day the door started
    int16_t nowMinute = 0;        // the last count's minute, past midnight counted on
    int16_t minutesInDoor = 0;

    // The visit's clock starts now.
    void Start(const LocalTime& now);
    // Counts the minutes in the door up to now, and the caller's minutes used and left
    // into the record (minutesUsed, timeLeftMinutes), where the drop file takes them from.
    void Count(const LocalTime& now, DoorState& record);
    // The minutes left as of the last count, before they are floored at 0.
    int MinutesLeft(const DoorState& record) const {
        return record.minutesLeftAtEntry - record.sysopTimeAdjust - minutesInDoor;
    }
};

}  // namespace quandrix
