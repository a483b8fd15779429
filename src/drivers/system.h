// Small system services the door calls directly.
#pragma once

#include "drivers/screen_model.h"

namespace quandrix {

// Erases the character cell before the screen's cursor: one column left, or the last
// column of the row above when the cursor is in column 1, or the top-left cell itself
// when the cursor is there. Writes a blank into that cell (which advances the cursor
// past it, as the PC's teletype output does) and returns the erased cell's position
// counted from 1, where the caller puts its own cursor.
struct BackspaceResult {
    int row;  // 1-based
    int col;  // 1-based
};
BackspaceResult LocalBackspace(ScreenModel& screen);

// The operating system version, as the door's start-up checks it. There is no DOS under
// Linux: the version reported is a fixed 7.10 (the last DOS), so any check for a minimum
// DOS version passes.
struct OsVersion {
    int major;
    int minor;
};
OsVersion DosVersion();

// Whether the file descriptor is a terminal (where a sysop may sit).
bool IsTerminal(int fd);

}  // namespace quandrix
