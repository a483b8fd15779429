// The readable source of a screen file: the picture as UTF-8 text rows, each followed by
// an optional row of colour keys, and the colours those keys stand for. Parsing turns it
// into a ScreenPicture, a grid of code page 437 cells with their colours, checked to fit
// the rows and columns the game leaves to its pictures.
//
//   # A comment. Blank lines are ignored.
//   colour B bright white on blue
//   colour r red on black blinking
//   |╔════════╗
//   :BBBBBBBBBB
//
// "|" starts a picture row (row 1, 2, ... in order): the rest of the line, one character
// per column from column 1. ":" starts the colour row of the picture row just before it:
// one key per column; a blank key (or no key, past the colour row's end) is the default
// colour, white on black.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quandrix::screens {

// The rows and columns a picture may use: row 23 holds the game's prompts and rows 24-25
// the sysop's status lines; column 80 is left alone because writing there moves the
// cursor on to the next row.
constexpr int kPictureRows = 22;
constexpr int kPictureCols = 79;

// ANSI colour numbers, as in ESC[3xm and ESC[4xm.
enum AnsiColour : uint8_t { kBlack, kRed, kGreen, kYellow, kBlue, kMagenta, kCyan, kWhite };

struct CellColour {
    uint8_t fg = kWhite;
    uint8_t bg = kBlack;
    bool bright = false;
    bool blink = false;

    friend bool operator==(const CellColour&, const CellColour&) = default;
};

struct PictureCell {
    uint8_t ch = ' ';  // code page 437
    CellColour colour;

    // A blank on black is not drawn: the screen keeps what it had there (a blank after
    // the game cleared it, or the game screen under a panel drawn over it).
    bool Drawn() const { return ch != ' ' || colour.bg != kBlack; }
};

struct ScreenPicture {
    std::array<std::array<PictureCell, kPictureCols>, kPictureRows> cells{};
};

// A fault in a screen source; the message names the source line.
class ScreenSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses a screen source. Throws ScreenSourceError for a picture that does not fit (more
// than 22 rows, a row wider than 79 columns), a character code page 437 lacks or that
// is a control code, an undefined or redefined colour key, a colour row without its
// picture row, or a line of no known kind.
ScreenPicture ParseScreenSource(std::string_view source);

}  // namespace quandrix::screens
