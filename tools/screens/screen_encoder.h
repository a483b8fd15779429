// Writes a ScreenPicture as the screen file the door shows: an ANSI picture in code page
// 437 that places every run of text itself, so that it shows the same whether its lines
// reach the terminal with or without their line breaks.
//
// The file has exactly 22 lines, CR LF each; line N draws row N. Line 1 starts with
// ESC[s, which marks the file as a picture. Each row's first drawn cell is reached with
// ESC[row;colH, cells not drawn (blanks on black) with ESC[nC, so a picture drawn over
// another screen leaves those cells as they were; only a gap of at most three such cells
// between drawn cells of a row, where black blanks are shorter to send than the cursor
// move, is written as blanks. Colours are full SGR settings
// (ESC[0;[1;][5;]3f;4bm), sent only when they change. The last line ends with ESC[0m and
// the cursor at row 22, column 1, where the door's count of lines puts it.
#pragma once

#include <string>
#include <string_view>

#include "screen_source.h"

namespace quandrix::screens {

std::string EncodeScreen(const ScreenPicture& picture);

// ParseScreenSource, then EncodeScreen: a source file's screen file.
std::string CompileScreen(std::string_view source);

}  // namespace quandrix::screens
