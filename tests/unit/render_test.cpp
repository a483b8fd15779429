// Render alone: a text, its style, the cursor and the modes in; the bytes and the places
// out, with nothing sent anywhere.
#include "doorkit/display/render.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

// One table drives the test: each row is compared on the exact bytes, on the place where the text
// starts and on the place where the cursor ends. The places are checked in the rows without ANSI
// too, since Render works them out even when it writes no sequence.
TEST(Render, BytesAndCursorForEachStyleAndMode) {
    const ScreenModes ansiColor{.ansi = true, .color = true};
    struct Case {
        const char* what;
        std::string text;
        // A row or column left out of the style falls back to the cursor's, each on its own: {.row
        // = 9} with the cursor at {3, 3} starts at {9, 3}.
        TextStyle style;
        CursorPlace cursor;
        ScreenModes modes;
        std::string bytes;
        // The start comes after the style's place, the centring and the limits: four centred
        // characters give (80 - 4) / 2 = 38, and {30, 95} becomes {23, 80}. The end adds the
        // visible characters to that column and stops at 80, so twenty from column 70 end at 80,
        // not 90.
        CursorPlace at, after;
    };
    const Case cases[] = {
        {"plain text at the cursor",
         "hi",
         {},
         {5, 10},
         ansiColor,
         "\x1b[5;10f\x1b[1;37;40mhi\x1b[0m",
         {5, 10},
         {5, 12}},
        {"the style's place",
         "x",
         {.fg = Color::Red, .row = 2, .col = 3},
         {5, 10},
         ansiColor,
         "\x1b[2;3f\x1b[0;31;40mx\x1b[0m",
         {2, 3},
         {2, 4}},
        {"a place beyond the screen is kept on it",
         "x",
         {.row = 30, .col = 95},
         {1, 1},
         ansiColor,
         "\x1b[23;80f\x1b[1;37;40mx\x1b[0m",
         {23, 80},
         {23, 80}},
        {"centred on 80 columns",
         "abcd",
         {.centre = true},
         {4, 70},
         ansiColor,
         "\x1b[4;38f\x1b[1;37;40mabcd\x1b[0m",
         {4, 38},
         {4, 42}},
        {"blinking bright is written twice",
         "b",
         {.fg = Color::Yellow, .blink = true},
         {1, 1},
         ansiColor,
         "\x1b[1;1f\x1b[1;33;40m\x1b[5;33;40mb\x1b[0m",
         {1, 1},
         {1, 2}},
        {"colour codes become sequences, and only the text moves the cursor",
         "a^b^",
         {.fg = Color::White},
         {1, 1},
         ansiColor,
         "\x1b[1;1f\x1b[0;37;40ma\x1b[0m\x1b[1;31;40mb\x1b[0m\x1b[0;37;40m\x1b[0m",
         {1, 1},
         {1, 3}},
        {"an echo keeps code characters",
         "a^b^",
         {.fg = Color::White},
         {1, 1},
         {.ansi = true, .color = true, .echo = true},
         "\x1b[1;1f\x1b[0;37;40ma^b^\x1b[0m",
         {1, 1},
         {1, 5}},
        {"letter case",
         "MiXed",
         {.letterCase = LetterCase::Lower},
         {1, 1},
         {.ansi = true, .color = false},
         "\x1b[1;1fmixed\x1b[0m",
         {1, 1},
         {1, 6}},
        {"colours off: no colour sequences",
         "a^b^",
         {},
         {3, 3},
         {.ansi = true, .color = false},
         "\x1b[3;3fab\x1b[0m",
         {3, 3},
         {3, 5}},
        {"no ANSI: the visible text alone", "a^b^", {.row = 9}, {3, 3}, {}, "ab", {9, 3}, {9, 5}},
        {"the column stops at 80",
         std::string(20, 'z'),
         {},
         {1, 70},
         {},
         std::string(20, 'z'),
         {1, 70},
         {1, 80}},
        {"the bell is the output's, not the bytes'",
         "!",
         {.beep = true},
         {1, 1},
         {},
         "!",
         {1, 1},
         {1, 2}},
    };
    for (const Case& c : cases) {
        // The last argument holds leftover content, so the comparison of bytes fails if Render
        // adds to it instead of starting afresh.
        const Rendered r = Render(c.text, c.style, c.cursor, c.modes, "old bytes");
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        EXPECT_EQ(r.at, c.at) << c.what;
        EXPECT_EQ(r.after, c.after) << c.what;
    }
}

}  // namespace
}  // namespace quandrix
