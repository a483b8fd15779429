// Output to both screens: every character the door shows goes through here, once to the
// caller's line and once to the sysop's console (display/), and the text files shown to
// the caller (show_file.cpp).
#pragma once

#include <string>
#include <string_view>

#include "doorkit/display/render.h"
#include "doorkit/display/text_style.h"
#include "doorkit/door_core.h"

namespace quandrix {

// How ShowFile shows a text file (an ANSI picture is always sent as it is): its lines as
// written from the top left of the screen, the same on a cleared screen, or each line
// through PrintColor with its colour codes applied.
enum class FileLayout { AsWritten, ClearScreenFirst, ColorCodes };

// What ShowFile does after the file: return at once, or wait for the caller's Enter.
enum class AfterFile { Return, PressEnter };

class DoorScreens : DoorPart {
public:
    using DoorPart::DoorPart;

    // Shows text as style says, with its colour codes (color_markup.h) applied; a keyboard
    // echo shows code characters as typed.
    void PrintColor(std::string_view text, const TextStyle& style = {});
    // Clears the caller's screen and the console's door rows, redraws the status lines and
    // puts the cursor at 1,1.
    void ClearScreen(Color bg = Color::Black);
    // Clears from row and col to the end of that line, on both screens.
    void ClearToEol(int row, int col, Color bg = Color::Black);
    void NewLines(int count);

    // Shows a screen file: an ANSI picture (an ESC[s in its first three lines) in one
    // piece, any other text in pages of 21 lines, each followed by the prompt for Enter or
    // E (which ends the file). A missing file says "File not found!" and returns.
    void ShowFile(std::string_view fileName, FileLayout layout = FileLayout::AsWritten,
                  AfterFile after = AfterFile::Return);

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
    std::string ColorPair(Color fg, Color bg, bool blink) const;

    // What PrintColor last sent: its room serves the next print.
    std::string printed_;
};

}  // namespace quandrix
