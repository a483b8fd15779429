// The sysop's desk: the time accounting, the two status lines at the bottom of the sysop's
// console (status_line.cpp), and the sysop's function keys with the chat and the shell
// (sysop_keys.cpp). The keys come from the local keyboard only, handed over by InputLine:
// a caller can never reach them, whatever they send.
#pragma once

#include <cstdint>

#include "doorkit/door_core.h"

namespace quandrix {

class SysopDesk : DoorPart {
public:
    using DoorPart::DoorPart;

    // Draws the status lines (mode 1 all, mode 2 the time fields), after the time
    // accounting that keeps DoorState.timeLeftMinutes current.
    void DrawStatusLine(int mode);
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
