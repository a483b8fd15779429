// Output to both screens: every character the door shows goes through here, once to the
// caller's line and once to the sysop's console (display/), and the text files shown to
// the caller (show_file.cpp).
#pragma once

#include <string>
#include <string_view>

#include "doorkit/door_core.h"

namespace quandrix {

class DoorScreens : DoorPart {
public:
    using DoorPart::DoorPart;

    // Prints text (which may hold colour codes) in fg on bg: blinking, with a bell to the
    // caller, at row and col (0: where the cursor is), followed by a line break, centred,
    // in upper case (caseMode 1) or lower case (-1), as asked.
    void PrintColor(std::string_view text, int fg, int bg, int blink, int beep, int row, int col,
                    int newLine, int centre, int caseMode);
    // Clears the caller's screen and the console's door rows, redraws the status lines and
    // puts the cursor at 1,1.
    void ClearScreen(int bg);
    // Clears from row and col to the end of that line, on both screens.
    void ClearToEol(int row, int col, int bg);
    void NewLines(int count);
    static void AnsiColorCodes(int fg, int bg, std::string& fgSequence, std::string& bgSequence);

    // Shows a prepared screen file: an ANSI picture in one piece, plain text a page of 21
    // lines at a time. A missing file says "File not found!" and returns.
    void ShowFile(std::string_view fileName, int pause, int mode);

    // Bytes to the caller as they are, when the line is open.
    void SendToCaller(std::string_view bytes);
    // Sends what the caller's line and the local console gathered. Called before every
    // wait and at the end, so both screens show everything before the door sleeps.
    void FlushOutput();
    // Prints a text on the local screen only, at the console's cursor.
    void LocalPrint(std::string_view text, uint8_t attribute);
    // The same for a line of the ending's words, kept in LastWords too.
    void LocalLastWords(const std::string& line, uint8_t attribute);

private:
    // The colour pair for fg on bg, blinking when asked, honouring the caller's colour mode.
    std::string ColorPair(int fg, int bg, bool blink) const;
};

}  // namespace quandrix
