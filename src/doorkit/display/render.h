// The pure step of every print: a text, its style, the cursor and the screen's modes in;
// the bytes to show and where the text went out. Nothing is sent here: DoorScreens sends
// the bytes to the caller and the console and keeps the cursor.
#pragma once

#include <string>
#include <string_view>

#include "doorkit/display/text_style.h"

namespace quandrix {

// A place on the door's screen: rows 1-23, columns 1-80.
struct CursorPlace {
    int row = 1;
    int col = 1;
    friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

// What the caller's screen takes: ANSI sequences, colours (else bright white on black),
// and whether the text is a keyboard echo (its code characters stay as typed).
struct ScreenModes {
    bool ansi = false;
    bool color = false;
    bool echo = false;
};

struct Rendered {
    std::string bytes;  // the same for the caller and the console; the bell is not in them
    CursorPlace at;     // where the text starts (the console's cursor goes there first)
    CursorPlace after;  // the cursor after the text, before any new line of the style
};

// One print: the style's place and letter case, the colour codes applied (not for an
// echo), a centred column. room is a buffer whose memory the bytes may reuse.
Rendered Render(std::string_view text, const TextStyle& style, CursorPlace cursor,
                ScreenModes modes, std::string room = {});

// The colour pair for fg on bg ("\x1b[1;31;40m"), blinking when asked; with colours off,
// bright white on black.
void AppendColorPair(std::string& out, Color fg, Color bg, bool blink, bool colorOn);
std::string ColorPair(Color fg, Color bg, bool blink, bool colorOn);

// The ANSI sequences of a foreground ("\x1b[1;31;") and a background ("40m").
void AnsiColorCodes(Color fg, Color bg, std::string& fgSequence, std::string& bgSequence);

}  // namespace quandrix
