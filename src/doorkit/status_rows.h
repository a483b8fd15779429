// The two status lines at the bottom of the sysop's console (rows 24 and 25), and the help
// lines that the Home key shows in their place: drawn from the record and the time
// account, below everything that shows the door's screens. The screens redraw them when
// they clear; the sysop's keys and the input's refresh update them.
#pragma once

#include <cstdint>

#include "base/clock.h"
#include "console/sysop_console.h"
#include "doorkit/display/render.h"
#include "doorkit/door_line.h"
#include "doorkit/time_account.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// What DrawStatusLine draws: both status lines, or only their time fields (the minutes
// used and left, and the clock).
enum class StatusLines { All, TimeFields };

class StatusRows {
public:
    StatusRows(DoorState& record, TimeAccount& time, const Clock& clock, SysopConsole& console,
               const DoorLine& line)
        : record_(record), time_(time), clock_(clock), console_(console), line_(line) {}

    // Counts the minutes used and left up to this moment.
    void CountTime() { time_.Count(clock_.Now(), record_); }
    // Draws the status lines (all, or their time fields), after the time accounting. With
    // the help lines shown, all are drawn. The console's cursor goes back to cursor.
    void Draw(StatusLines lines, const CursorPlace& cursor);
    // Switches between the status lines and the help lines; a cursor below the door's
    // rows is brought back to row 23.
    void ToggleHelp(CursorPlace& cursor);
    // The help lines are to be drawn by the next toggle, whatever shows now.
    void ForgetHelp() { helpShown_ = false; }
    bool HelpShown() const { return helpShown_; }

private:
    DoorState& record_;
    TimeAccount& time_;
    const Clock& clock_;
    SysopConsole& console_;
    const DoorLine& line_;
    bool helpShown_ = false;  // the console shows the help lines, not the status lines
};

}  // namespace quandrix
