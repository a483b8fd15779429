// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console; and the flush of
// what both gathered, and the prints for the local screen only.
#include <algorithm>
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

// Marks a pair as blinking: a dim colour's intensity digit becomes 5; a bright colour is
// written twice, the second copy with 5 (bright and blinking).
std::string Blinking(const std::string& pair) {
    std::string blinking = pair;
    if (pair[2] == '0') {
        blinking[2] = '5';
        return blinking;
    }
    blinking[2] = '5';
    return pair + blinking;
}

}  // namespace

void DoorScreens::AnsiColorCodes(Color fgColor, Color bgColor, std::string& fgSequence,
                                 std::string& bgSequence) {
    const int fg = ColorNumber(fgColor);
    const int bg = ColorNumber(bgColor);
    // Put together in place (each is a few bytes): ESC [ intensity ; 3 colour ; and 4 colour m.
    if (fg >= 0 && fg <= 15) {
        const char sequence[] = {kEsc, '[', fg < 8 ? '0' : '1', ';', '3', kAnsiDigit[fg % 8], ';'};
        fgSequence.assign(sequence, sizeof sequence);
    } else {
        fgSequence.assign("\x1b[1;37;");
    }
    if (bg >= 1 && bg <= 7) {
        const char sequence[] = {'4', kAnsiDigit[bg], 'm'};
        bgSequence.assign(sequence, sizeof sequence);
    } else {
        bgSequence.assign("40m");
    }
}

std::string DoorScreens::ColorPair(Color fg, Color bg, bool blink) const {
    std::string fgSequence, bgSequence;
    if (!state.colorMode) {
        fg = Color::BrightWhite;
        bg = Color::Black;
    }
    AnsiColorCodes(fg, bg, fgSequence, bgSequence);
    const std::string pair = fgSequence + bgSequence;
    return blink ? Blinking(pair) : pair;
}

void DoorScreens::PrintColor(std::string_view textIn, const TextStyle& style) {
    std::string text(textIn);
    for (char& c : text) {
        if (style.letterCase == LetterCase::Upper && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (style.letterCase == LetterCase::Lower && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (style.row != 0) state.cursorRow = static_cast<int16_t>(style.row);
    if (style.col != 0) state.cursorCol = static_cast<int16_t>(style.col);

    // The colour pass; a keyboard echo shows code characters as typed. Text without a
    // pair of code characters (the most of it) is only put after its colour, which the
    // pass would do too, so the pass is left out for it.
    const bool codes = !state.echoMode && HasCodePair(text);
    std::vector<ColorSpan> spans;
    if (codes) {
        spans = MarkUpColors(
            text, style.fg, style.bg, style.blink, true,
            [this](Color f, Color b, bool blinking) { return ColorPair(f, b, blinking); });
    }
    const std::string visible = codes ? VisibleText(spans) : text;

    state.cursorRow = static_cast<int16_t>(std::clamp<int>(state.cursorRow, 1, 23));
    state.cursorCol = static_cast<int16_t>(std::clamp<int>(state.cursorCol, 1, 80));
    if (style.centre && visible.size() < 81) {
        const int room = 80 - static_cast<int>(visible.size());
        state.cursorCol = static_cast<int16_t>(room <= 1 ? 1 : room / 2);
    }

    std::string output;
    if (state.ansiMode) {
        output = std::string(1, kEsc) + "[" + std::to_string(state.cursorRow) + ";" +
                 std::to_string(state.cursorCol) + "f";
        if (!state.colorMode) {
            output += visible;
        } else if (codes) {
            output += JoinedSpans(spans);
        } else {
            output += ColorPair(style.fg, style.bg, style.blink);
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
    if (!state.localMode) SendToCaller(style.beep ? output + '\a' : output);

    state.cursorCol = static_cast<int16_t>(
        std::min<size_t>(80, static_cast<size_t>(state.cursorCol) + visible.size()));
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
