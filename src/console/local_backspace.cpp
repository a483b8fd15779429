/*
 * Steps back one cell and blanks it through Teletype, which returns the cursor to where it
 * started, except at top-left.
 */
#include "console/local_backspace.h"

namespace quandrix {

BackspaceResult LocalBackspace(ScreenModel& screen) {
    CellPosition cell = screen.Cursor();
    if (cell.col > 0) {
        --cell.col;
    } else if (cell.row > 0) {
        --cell.row;
        cell.col = screen.Cols() - 1;
    }
    screen.SetCursor(cell);
    screen.Teletype(' ');
    return {cell.row + 1, cell.col + 1};
}

}  // namespace quandrix
