// A model of the local text screen as a DOS PC shows it: 25 rows of 80 character cells,
// each a code page 437 byte with a colour attribute, and a cursor. The sysop's console
// draws from it, so that it shows what a DOS screen would, whatever terminal it is on.
#pragma once

#include <cstdint>
#include <vector>

namespace quandrix {

struct ScreenCell {
    uint8_t ch = ' ';
    uint8_t attribute = 0x07;  // PC text attribute: blink, background (3 bits), foreground (4 bits)

    friend bool operator==(const ScreenCell&, const ScreenCell&) = default;
};

// A cursor position counted from 0 (row 0, column 0 is the top-left cell).
struct CellPosition {
    int row = 0;
    int col = 0;

    friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

class ScreenModel {
public:
    explicit ScreenModel(int rows = 25, int cols = 80);

    int Rows() const { return rows_; }
    int Cols() const { return cols_; }

    CellPosition Cursor() const { return cursor_; }
    // Moves the cursor; positions outside the screen are clamped to its edges.
    void SetCursor(CellPosition position);

    uint8_t Attribute() const { return attribute_; }
    void SetAttribute(uint8_t attribute) { attribute_ = attribute; }

    const ScreenCell& Cell(int row, int col) const { return cells_[row * cols_ + col]; }

    // Writes one character the way the PC's teletype output does: CR, LF, BS and BEL act,
    // every other byte is stored at the cursor, which then advances, wrapping at the end
    // of a row and scrolling the screen up at the bottom.
    void Teletype(uint8_t ch);

    // Fills the screen with blanks in the current attribute and homes the cursor.
    void Clear();

    // Stores a cell without moving the cursor; positions outside the screen are ignored.
    void SetCell(int row, int col, ScreenCell cell);
    // Blanks columns fromCol to toCol (inclusive, clipped to the row) of one row in the
    // current attribute.
    void ClearCells(int row, int fromCol, int toCol);
    // Moves rows top+1 to bottom (inclusive) up one row and blanks the bottom one in the
    // current attribute; the rows outside stay as they are. The cursor does not move.
    void ScrollRowsUp(int top, int bottom);

private:
    void ScrollUp();

    int rows_;
    int cols_;
    CellPosition cursor_;
    uint8_t attribute_ = 0x07;
    std::vector<ScreenCell> cells_;
};

}  // namespace quandrix
