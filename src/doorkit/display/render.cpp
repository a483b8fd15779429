// Render and the colour tables: what a print shows, decided apart from where it goes.
#include "doorkit/display/render.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "doorkit/display/color_markup.h"

namespace quandrix {
namespace {

constexpr char kEsc = '\x1b';

// ANSI colour digits in PC colour order (blue is 1 on the PC, 4 in ANSI).
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The foreground part of a colour pair ("\x1b[1;31;") at the end of out.
void AppendForeground(std::string& out, int fg) {
    if (fg >= 0 && fg <= 15) {
        const char sequence[] = {kEsc, '[', fg < 8 ? '0' : '1', ';', '3', kAnsiDigit[fg % 8], ';'};
        out.append(sequence, sizeof sequence);
    } else {
        out += "\x1b[1;37;";
    }
}

// The background part ("40m") at the end of out.
void AppendBackground(std::string& out, int bg) {
    if (bg >= 1 && bg <= 7) {
        const char sequence[] = {'4', kAnsiDigit[bg], 'm'};
        out.append(sequence, sizeof sequence);
    } else {
        out += "40m";
    }
}

// A number in decimal at the end of out.
void AppendNumber(std::string& out, int number) {
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, written.ptr);
}

// ESC [ row ; col f at the end of out.
void AppendCursorPlace(std::string& out, int row, int col) {
    out += kEsc;
    out += '[';
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, col);
    out += 'f';
}

}  // namespace

void AnsiColorCodes(Color fgColor, Color bgColor, std::string& fgSequence,
                    std::string& bgSequence) {
    fgSequence.clear();
    bgSequence.clear();
    AppendForeground(fgSequence, ColorNumber(fgColor));
    AppendBackground(bgSequence, ColorNumber(bgColor));
}

void AppendColorPair(std::string& out, Color fg, Color bg, bool blink, bool colorOn) {
    if (!colorOn) {
        fg = Color::BrightWhite;
        bg = Color::Black;
    }
    const size_t at = out.size();
    AppendForeground(out, ColorNumber(fg));
    AppendBackground(out, ColorNumber(bg));
    if (!blink) return;
    // Blinking: a dim colour's intensity digit becomes 5; a bright colour is written
    // twice, the second copy with 5 (bright and blinking).
    if (out[at + 2] == '0') {
        out[at + 2] = '5';
        return;
    }
    char pair[16];
    const size_t size = out.copy(pair, sizeof pair, at);
    pair[2] = '5';
    out.append(pair, size);
}

std::string ColorPair(Color fg, Color bg, bool blink, bool colorOn) {
    std::string pair;
    AppendColorPair(pair, fg, bg, blink, colorOn);
    return pair;
}

Rendered Render(std::string_view textIn, const TextStyle& style, CursorPlace cursor,
                ScreenModes modes, std::string room) {
    // Text in another letter case is copied; the most of it is printed as it is.
    std::string cased;
    if (style.letterCase != LetterCase::AsIs) {
        cased.assign(textIn);
        for (char& c : cased) {
            if (style.letterCase == LetterCase::Upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
            if (style.letterCase == LetterCase::Lower && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    }
    const std::string_view text = style.letterCase != LetterCase::AsIs ? cased : textIn;
    if (style.row != 0) cursor.row = style.row;
    if (style.col != 0) cursor.col = style.col;

    // The colour pass; a keyboard echo shows code characters as typed. Text without a
    // pair of code characters (the most of it) is only put after its colour, which the
    // pass would do too, so the pass is left out for it.
    const bool codes = !modes.echo && HasCodePair(text);
    std::vector<ColorSpan> spans;
    std::string shown;
    if (codes) {
        spans = MarkUpColors(text, style.fg, style.bg, style.blink, true,
                             [&modes](Color f, Color b, bool blinking) {
                                 return ColorPair(f, b, blinking, modes.color);
                             });
        shown = VisibleText(spans);
    }
    const std::string_view visible = codes ? std::string_view(shown) : text;

    // The cursor is kept as the door's screen holds it: 16-bit row and column.
    cursor.row = std::clamp<int>(static_cast<int16_t>(cursor.row), 1, 23);
    cursor.col = std::clamp<int>(static_cast<int16_t>(cursor.col), 1, 80);
    if (style.centre && visible.size() < 81) {
        const int free = 80 - static_cast<int>(visible.size());
        cursor.col = free <= 1 ? 1 : free / 2;
    }

    Rendered out{std::move(room), cursor, cursor};
    out.bytes.clear();
    if (modes.ansi) {
        AppendCursorPlace(out.bytes, cursor.row, cursor.col);
        if (!modes.color) {
            out.bytes += visible;
        } else if (codes) {
            out.bytes += JoinedSpans(spans);
        } else {
            AppendColorPair(out.bytes, style.fg, style.bg, style.blink, modes.color);
            out.bytes += text;
        }
        out.bytes += kAnsiReset;
    } else {
        out.bytes = visible;
    }
    out.after.col =
        static_cast<int>(std::min<size_t>(80, static_cast<size_t>(cursor.col) + visible.size()));
    return out;
}

}  // namespace quandrix
