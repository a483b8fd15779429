// ClearToEol: clears from a place to the end of its line on both screens.
#include "doorkit/door_screens.h"

namespace quandrix {

void DoorScreens::ClearToEol(int row, int col, Color bg) {
    if (row < 1 || row > 23 || col < 1 || col > 79) return;
    state.cursorRow = static_cast<int16_t>(row);
    state.cursorCol = static_cast<int16_t>(col);
    const std::string clear = ColorPair(Color::BrightWhite, bg, false) + "\x1b[0K";
    if (state.localDisplay) {
        console_.SetCursor(row, col);
        console_.Write(clear);
    }
    if (!state.localMode) {
        // Positions the caller's cursor and resets the attributes, then clears.
        const bool localDisplay = state.localDisplay;
        state.localDisplay = false;
        PrintColor("", {.fg = Color::Black, .row = row, .col = col});
        state.localDisplay = localDisplay;
        SendToCaller(clear);
    }
}

}  // namespace quandrix
