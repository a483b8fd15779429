// The colour codes inside the door's texts: a code character ('@' '^' '|' '{' '}' '~' '`')
// with a later partner colours the text between them in its bright colour; a '*' just
// before it makes the colour dim, a '%' makes it blink (both in either order). The marks
// and their prefixes are removed. A pure pass: text in, spans of text and colour out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/display/text_style.h"

namespace quandrix {

inline constexpr std::string_view kAnsiReset = "\x1b[0m";

// One span of the coloured text: one character of the text, or a colour sequence the
// pass put in.
struct ColorSpan {
    std::string bytes;
    bool isText;
    friend bool operator==(const ColorSpan&, const ColorSpan&) = default;
};

// The colour sequence for a foreground, a background and blinking or not.
using ColorPairFor = std::function<std::string(Color fg, Color bg, bool blink)>;

// The colour code's bright colour (LightBlue to BrightWhite), or none for a character that
// is no code.
std::optional<Color> CodeColor(char c);

// The text as spans: the base colour (fg, bg, blink) first, then each character; with
// applyCodes, every code pair becomes a reset and its colour before the span and a reset
// and the base colour after it. Without (a keyboard echo), code characters stay text.
std::vector<ColorSpan> MarkUpColors(std::string_view text, Color fg, Color bg, bool blink,
                                    bool applyCodes, const ColorPairFor& pair);

// Whether some code character of the text has a later partner: only then does
// MarkUpColors with applyCodes change anything but put the base colour first.
bool HasCodePair(std::string_view text);

// The characters alone, and everything (characters and colour sequences) in order.
std::string VisibleText(const std::vector<ColorSpan>& spans);
std::string JoinedSpans(const std::vector<ColorSpan>& spans);

}  // namespace quandrix
