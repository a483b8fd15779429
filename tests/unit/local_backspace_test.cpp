#include "console/local_backspace.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

struct BackspaceCase {
    CellPosition cursor;  // 0-based, where the cursor stands
    int row, col;         // 1-based cell reported as erased
};

TEST(LocalBackspace, ErasesTheCellBeforeTheCursor) {
    const BackspaceCase cases[] = {
        {{4, 0}, 4, 80},    // first column: the last cell of the row above
        {{0, 0}, 1, 1},     // top-left: that cell itself
        {{9, 40}, 10, 40},  // mid-row: one to the left
        {{24, 79}, 25, 79},
    };
    for (const BackspaceCase& c : cases) {
        ScreenModel screen;
        // Every cell but the bottom-right one, whose write would scroll the screen.
        for (int r = 0; r < screen.Rows(); ++r) {
            for (int col = 0; col < screen.Cols(); ++col) {
                if (r == screen.Rows() - 1 && col == screen.Cols() - 1) break;
                screen.SetCursor({r, col});
                screen.Teletype('x');
            }
        }
        screen.SetCursor(c.cursor);

        const BackspaceResult erased = LocalBackspace(screen);
        EXPECT_EQ(erased.row, c.row);
        EXPECT_EQ(erased.col, c.col);
        EXPECT_EQ(screen.Cell(c.row - 1, c.col - 1).ch, ' ');
    }
}

TEST(LocalBackspace, LeavesTheOtherCellsAlone) {
    ScreenModel screen;
    for (char ch : std::string("abc")) screen.Teletype(static_cast<uint8_t>(ch));
    LocalBackspace(screen);
    EXPECT_EQ(screen.Cell(0, 0).ch, 'a');
    EXPECT_EQ(screen.Cell(0, 1).ch, 'b');
    EXPECT_EQ(screen.Cell(0, 2).ch, ' ');
}

TEST(ScreenModel, TeletypeWrapsAndScrollsAtTheBottom) {
    ScreenModel screen(3, 4);
    for (char ch : std::string("abcdefgh\r\nij")) screen.Teletype(static_cast<uint8_t>(ch));
    // "abcd" wrapped to "efgh", which wrapped onto the last row; CR LF then scrolled.
    EXPECT_EQ(screen.Cell(0, 0).ch, 'e');
    EXPECT_EQ(screen.Cell(1, 0).ch, ' ');
    EXPECT_EQ(screen.Cell(2, 0).ch, 'i');
    EXPECT_EQ(screen.Cursor(), (CellPosition{2, 2}));
}

}  // namespace
}  // namespace quandrix
