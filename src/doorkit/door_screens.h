// Output to both screens: every character the door shows goes through here, once to the
// caller's line and once to the sysop's console (display/). The screens keep the door's
// cursor, and the console's status rows below the door's rows are redrawn from
// StatusRows when the screen is cleared.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/sysop_console.h"
#include "doorkit/display/render.h"
#include "doorkit/display/text_style.h"
#include "doorkit/door_line.h"
#include "doorkit/status_rows.h"
#include "dropfiles/door_state.h"

namespace quandrix {

class DoorScreens {
public:
    DoorScreens(DoorState& record, SysopConsole& console, DoorLine& line, StatusRows& status)
        : record_(record), console_(console), line_(line), status_(status) {}

    // Shows text as style says, with its colour codes (color_markup.h) applied.
    void PrintColor(std::string_view text, const TextStyle& style = {});
    // The same for a keyboard echo, which shows code characters as typed.
    void PrintEcho(std::string_view text, const TextStyle& style);
    // Clears the caller's screen and the console's door rows, redraws the status lines and
    // puts the cursor at 1,1.
    void ClearScreen(Color bg = Color::Black);
    // Clears from row and col to the end of that line, on both screens.
    void ClearToEol(int row, int col, Color bg = Color::Black);
    void NewLines(int count);

    // Bytes to the caller as they are, when the line is open.
    void SendToCaller(std::string_view bytes);
    // Sends what the caller's line and the local console gathered. Called before every
    // wait and at the end, so both screens show everything before the door sleeps.
    void FlushOutput();
    // Prints a text on the local screen only, at the console's cursor.
    void LocalPrint(std::string_view text, uint8_t attribute);

    // The door's cursor on the caller's screen (rows 1-23, columns 1-80 once printed at;
    // a file shown may leave the row beyond).
    CursorPlace& Cursor() { return cursor_; }
    // The status lines, drawn with the console's cursor put back at the door's.
    void DrawStatus(StatusLines lines) { status_.Draw(lines, cursor_); }
    void ToggleStatusHelp() { status_.ToggleHelp(cursor_); }
    // The help lines, whatever showed before.
    void ShowStatusHelp() {
        status_.ForgetHelp();
        status_.ToggleHelp(cursor_);
    }

private:
    // The colour pair for fg on bg, blinking when asked, honouring the caller's colour mode.
    std::string ColorPair(Color fg, Color bg, bool blink) const;

    DoorState& record_;
    SysopConsole& console_;
    DoorLine& line_;
    StatusRows& status_;
    CursorPlace cursor_;
    bool echo_ = false;  // the print under way echoes a key: its code characters stay
    // What PrintColor last sent: its room serves the next print.
    std::string printed_;
};

}  // namespace quandrix
