// The local backspace: how the sysop's screen erases the character before its cursor.
#pragma once

#include "console/screen_model.h"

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

}  // namespace quandrix
