// ClearToEol: clears from a place to the end of its line on both screens.
#include "doorkit/door_screens.h"

namespace quandrix {

void DoorScreens::ClearToEol(int row, int col, Color bg) {
    if (row < 1 || row > 23 || col < 1 || col > 79) return;
    cursor_.row = row;
    cursor_.col = col;
    const std::string clear = ColorPair(Color::BrightWhite, bg, false) + "\x1b[0K";
    if (record_.localDisplay) {
        console_.SetCursor(row, col);
        console_.Write(clear);
    }
    if (!record_.localMode) {
        // Positions the caller's cursor and resets the attributes, then clears.
        const bool localDisplay = record_.localDisplay;
        record_.localDisplay = false;
        PrintColor("", {.fg = Color::Black, .row = row, .col = col});
        record_.localDisplay = localDisplay;
        SendToCaller(clear);
    }
}

}  // namespace quandrix
