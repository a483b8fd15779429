// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console; and the flush of
// what both gathered, and the prints for the local screen only.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "doorkit/display/color_markup.h"
#include "doorkit/door_screens.h"
#include "doorkit/sysop_desk.h"
#include "dropfiles/values.h"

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

void DoorScreens::AnsiColorCodes(Color fgColor, Color bgColor, std::string& fgSequence,
                                 std::string& bgSequence) {
    fgSequence.clear();
    bgSequence.clear();
    AppendForeground(fgSequence, ColorNumber(fgColor));
    AppendBackground(bgSequence, ColorNumber(bgColor));
}

void DoorScreens::AppendColorPair(std::string& out, Color fg, Color bg, bool blink) const {
    if (!state.colorMode) {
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

std::string DoorScreens::ColorPair(Color fg, Color bg, bool blink) const {
    std::string pair;
    AppendColorPair(pair, fg, bg, blink);
    return pair;
}

void DoorScreens::PrintColor(std::string_view textIn, const TextStyle& style) {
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
    if (style.row != 0) state.cursorRow = static_cast<int16_t>(style.row);
    if (style.col != 0) state.cursorCol = static_cast<int16_t>(style.col);

    // The colour pass; a keyboard echo shows code characters as typed. Text without a
    // pair of code characters (the most of it) is only put after its colour, which the
    // pass would do too, so the pass is left out for it.
    const bool codes = !state.echoMode && HasCodePair(text);
    std::vector<ColorSpan> spans;
    std::string shown;
    if (codes) {
        spans = MarkUpColors(
            text, style.fg, style.bg, style.blink, true,
            [this](Color f, Color b, bool blinking) { return ColorPair(f, b, blinking); });
        shown = VisibleText(spans);
    }
    const std::string_view visible = codes ? std::string_view(shown) : text;

    state.cursorRow = static_cast<int16_t>(std::clamp<int>(state.cursorRow, 1, 23));
    state.cursorCol = static_cast<int16_t>(std::clamp<int>(state.cursorCol, 1, 80));
    if (style.centre && visible.size() < 81) {
        const int room = 80 - static_cast<int>(visible.size());
        state.cursorCol = static_cast<int16_t>(room <= 1 ? 1 : room / 2);
    }

    // Put together in the room the last print left (taken out while in use).
    std::string output = std::move(printed_);
    output.clear();
    if (state.ansiMode) {
        AppendCursorPlace(output, state.cursorRow, state.cursorCol);
        if (!state.colorMode) {
            output += visible;
        } else if (codes) {
            output += JoinedSpans(spans);
        } else {
            AppendColorPair(output, style.fg, style.bg, style.blink);
            output += text;
        }
        output += kAnsiReset;
    } else {
        output = visible;
    }

    if (state.localDisplay) {
        console_.SetCursor(state.cursorRow, state.cursorCol);
        console_.Write(output);
    }
    if (!state.localMode) {
        if (style.beep) output += '\a';  // the caller's bell only
        SendToCaller(output);
    }

    state.cursorCol = static_cast<int16_t>(
        std::min<size_t>(80, static_cast<size_t>(state.cursorCol) + visible.size()));
    printed_ = std::move(output);
    if (style.newLine) NewLines(1);
    console_.SetAttribute(0x0F);
    state.echoMode = false;
}

void DoorScreens::NewLines(int count) {
    if (count < 1) return;
    std::string toCaller;
    for (int i = 0; i < count; ++i) {
        toCaller += "\r\n";
        if (state.localDisplay) console_.Write("\r\n");
        if (++state.cursorRow > 23) {
            toCaller += "\r\n";
            state.cursorRow = 23;
        }
    }
    if (!state.localMode) SendToCaller(toCaller);
    state.cursorCol = 1;
}

void DoorScreens::ClearScreen(Color bgColor) {
    state.cursorRow = 1;
    state.cursorCol = 1;
    int bg = ColorNumber(bgColor);
    if (bg >= 8 && bg <= 31) bg %= 8;
    if (bg >= 32 || bg < 0) bg = 0;
    const std::string clear =
        ColorPair(Color::BrightWhite, static_cast<Color>(bg), false) + "\x1b[2J";
    if (!state.localMode) SendToCaller(state.ansiMode ? clear : "\f");
    if (state.localDisplay) {
        console_.SetCursor(1, 1);
        console_.Write(clear);
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetAttribute(0x07);
        console_.SetCursor(1, 1);
        desk_.DrawStatusLine(StatusLines::All);
    } else {
        desk_.UpdateTimeAccounting();
    }
}

void DoorScreens::SendToCaller(std::string_view bytes) {
    if (line_ != nullptr && line_->IsOpen()) line_->SendString(bytes);
}

void DoorScreens::FlushOutput() {
    if (line_ != nullptr) line_->Flush();
    console_.Flush();
}

void DoorScreens::LocalPrint(std::string_view text, uint8_t attribute) {
    console_.SetAttribute(attribute);
    console_.Write(text);
}

void DoorScreens::LocalLastWords(const std::string& line, uint8_t attribute) {
    LocalPrint(line + "\r\n", attribute);
    if (!TrimBlanks(line).empty()) lastWords_.push_back(line);
}

}  // namespace quandrix
