/*
 * Keeps the screen as one array of cells, row after row, with a cursor and a current attribute.
 * Teletype writes at the cursor and calls ScrollUp when it would pass the last row; SetCell,
 * ClearCells and ScrollRowsUp leave the cursor alone. Blanks made here take the current attribute,
 * not the colours they replace.
 */
#include "console/screen_model.h"

#include <algorithm>

namespace quandrix {

ScreenModel::ScreenModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(static_cast<size_t>(rows) * cols) {}

void ScreenModel::SetCursor(CellPosition position) {
    // Teletype indexes cells_ with the cursor unchecked, so it must stay inside the screen.
    cursor_.row = std::clamp(position.row, 0, rows_ - 1);
    cursor_.col = std::clamp(position.col, 0, cols_ - 1);
}

void ScreenModel::Teletype(uint8_t ch) {
    switch (ch) {
        case '\r': cursor_.col = 0; return;
        case '\n': break;
        case '\b':
            if (cursor_.col > 0) --cursor_.col;
            return;
        case 0x07: return;  // the bell sounds; nothing is drawn
        default:
            cells_[cursor_.row * cols_ + cursor_.col] = ScreenCell{ch, attribute_};
            // The wrap is immediate: at 80 columns, writing in column 79 of the bottom row scrolls
            // at once.
            if (++cursor_.col < cols_) return;
            cursor_.col = 0;
            break;
    }
    // A line feed, or a character written into the last column: down one row.
    if (cursor_.row + 1 < rows_) {
        ++cursor_.row;
    } else {
        ScrollUp();
    }
}

void ScreenModel::Clear() {
    std::fill(cells_.begin(), cells_.end(), ScreenCell{' ', attribute_});
    cursor_ = {};
}

void ScreenModel::SetCell(int row, int col, ScreenCell cell) {
    if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return;
    cells_[row * cols_ + col] = cell;
}

void ScreenModel::ClearCells(int row, int fromCol, int toCol) {
    if (row < 0 || row >= rows_) return;
    fromCol = std::max(fromCol, 0);
    toCol = std::min(toCol, cols_ - 1);
    for (int col = fromCol; col <= toCol; ++col) cells_[row * cols_ + col] = {' ', attribute_};
}

void ScreenModel::ScrollRowsUp(int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, rows_ - 1);
    if (top > bottom) return;
    const auto first = cells_.begin() + top * cols_;
    const auto end = cells_.begin() + (bottom + 1) * cols_;
    // With 80 columns, rows 3 to 5 move cells 320-479 to 240; a single row copies nothing and is
    // only blanked.
    std::copy(first + cols_, end, first);
    std::fill(end - cols_, end, ScreenCell{' ', attribute_});
}

void ScreenModel::ScrollUp() {
    std::copy(cells_.begin() + cols_, cells_.end(), cells_.begin());
    std::fill(cells_.end() - cols_, cells_.end(), ScreenCell{' ', attribute_});
}

}  // namespace quandrix
