// How the door shows a text: the sixteen PC colours by name, and one value for a text's
// colours, beep, place and letter case, written with designated initializers:
//
//     door.PrintColor("You Won the PRIZE!",
//                     {.fg = Color::LightRed, .beep = true, .row = 11, .centre = true});
#pragma once

namespace quandrix {

// The PC's colours in their own order (blue is 1 on the PC, 4 in ANSI). The underlying
// type holds other values too: a colour out of range still has a meaning (a foreground
// falls back to bright white, a background to black, and ClearScreen folds 8-31 onto 0-7).
enum class Color : int {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    White = 7,
    DarkGray = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    BrightWhite = 15,
};

constexpr int ColorNumber(Color color) { return static_cast<int>(color); }

// The dim colour of a bright one (LightRed to Red).
constexpr Color Dim(Color bright) { return static_cast<Color>(ColorNumber(bright) - 8); }

// Whether a text's letters are shown as written or turned to capitals or small letters
// (ASCII letters only).
enum class LetterCase { AsIs, Upper, Lower };

// How PrintColor shows one text. A row or column of 0 keeps the cursor's; the place is
// kept within rows 1-23 and columns 1-80.
struct TextStyle {
    Color fg = Color::BrightWhite;
    Color bg = Color::Black;
    bool blink = false;
    bool beep = false;  // the bell after the text, to the caller only
    int row = 0;
    int col = 0;
    bool newLine = false;  // a new line after the text
    bool centre = false;   // the column that centres the text on 80 columns
    LetterCase letterCase = LetterCase::AsIs;
};

}  // namespace quandrix
