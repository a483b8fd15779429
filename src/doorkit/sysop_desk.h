// The sysop's desk: the time accounting, the two status lines at the bottom of the sysop's
// console (status_line.cpp), and the sysop's function keys with the chat and the shell
// (sysop_keys.cpp). The keys come from the local keyboard only, handed over by InputLine:
// a caller can never reach them, whatever they send.
#pragma once

#include <cstdint>

#include "doorkit/door_core.h"

namespace quandrix {

// What DrawStatusLine draws: both status lines, or only their time fields (the minutes
// used and left, and the clock).
enum class StatusLines { All, TimeFields };

class SysopDesk : DoorPart {
public:
    using DoorPart::DoorPart;

    // Draws the status lines (all, or their time fields), after the time accounting that
    // keeps DoorState.timeLeftMinutes current. With the help lines shown, all are drawn.
    void DrawStatusLine(StatusLines lines);
    // Switches the sysop's console between the status lines and the help lines.
    void ToggleStatusHelp();
    // Counts the minutes in the door, used and left up to this moment.
    void UpdateTimeAccounting();
    // The sysop's function keys, from the local keyboard only. Returns whether the key
    // ends the current input (Esc during a chat).
    bool SysopKey(uint16_t code);

private:
    void ToggleLocalDisplay();
    void SysopChat();
    void DosShell();
};

}  // namespace quandrix
