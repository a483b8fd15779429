// ClearToEol: clears from a place to the end of its line on both screens.
#include "doorkit/door.h"

namespace quandrix {

void Door::ClearToEol(int row, int col, int bg) {
    if (row < 1 || row > 23 || col < 1 || col > 79) return;
    state.cursorRow = static_cast<int16_t>(row);
    state.cursorCol = static_cast<int16_t>(col);
    const std::string clear = ColorPair(15, bg, false) + "\x1b[0K";
    if (state.localDisplay) {
        console_.SetCursor(row, col);
        console_.Write(clear);
    }
    if (!state.localMode) {
        // Positions the caller's cursor and resets the attributes, then clears.
        const bool localDisplay = state.localDisplay;
        state.localDisplay = false;
        PrintColor("", 0, 0, 0, 0, row, col, 0, 0, 0);
        state.localDisplay = localDisplay;
        SendToCaller(clear);
    }
}

}  // namespace quandrix
