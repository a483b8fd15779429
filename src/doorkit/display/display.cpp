// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console.
#include <algorithm>
#include <string>
#include <vector>

#include "doorkit/display/color_markup.h"
#include "doorkit/door.h"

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

void Door::AnsiColorCodes(int fg, int bg, std::string& fgSequence, std::string& bgSequence) {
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

std::string Door::ColorPair(int fg, int bg, bool blink) const {
    std::string fgSequence, bgSequence;
    if (state.colorMode == 0) {
        fg = 15;
        bg = 0;
    }
    AnsiColorCodes(fg, bg, fgSequence, bgSequence);
    const std::string pair = fgSequence + bgSequence;
    return blink ? Blinking(pair) : pair;
}

void Door::PrintColor(std::string_view textIn, int fg, int bg, int blink, int beep, int row,
                      int col, int newLine, int centre, int caseMode) {
    std::string text(textIn);
    for (char& c : text) {
        if (caseMode == 1 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (caseMode == -1 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (row != 0) state.cursorRow = static_cast<int16_t>(row);
    if (col != 0) state.cursorCol = static_cast<int16_t>(col);

    // The colour pass; a keyboard echo shows code characters as typed. Text without a
    // pair of code characters (the most of it) is only put after its colour, which the
    // pass would do too, so the pass is left out for it.
    const bool codes = state.echoMode == 0 && HasCodePair(text);
    std::vector<ColorSpan> spans;
    if (codes) {
        spans = MarkUpColors(text, fg, bg, blink != 0, true, [this](int f, int b, bool blinking) {
            return ColorPair(f, b, blinking);
        });
    }
    const std::string visible = codes ? VisibleText(spans) : text;

    state.cursorRow = static_cast<int16_t>(std::clamp<int>(state.cursorRow, 1, 23));
    state.cursorCol = static_cast<int16_t>(std::clamp<int>(state.cursorCol, 1, 80));
    if (centre == 1 && visible.size() < 81) {
        const int room = 80 - static_cast<int>(visible.size());
        state.cursorCol = static_cast<int16_t>(room <= 1 ? 1 : room / 2);
    }

    std::string output;
    if (state.ansiMode != 0) {
        output = std::string(1, kEsc) + "[" + std::to_string(state.cursorRow) + ";" +
                 std::to_string(state.cursorCol) + "f";
        if (state.colorMode != -1) {
            output += visible;
        } else if (codes) {
            output += JoinedSpans(spans);
        } else {
            output += ColorPair(fg, bg, blink != 0);
            output += text;
        }
        output += kAnsiReset;
    } else {
        output = visible;
    }

    if (state.localDisplay == -1) {
        console_.SetCursor(state.cursorRow, state.cursorCol);
        console_.Write(output);
    }
    if (state.localMode != 1) SendToCaller(beep != 0 ? output + '\a' : output);

    state.cursorCol = static_cast<int16_t>(
        std::min<size_t>(80, static_cast<size_t>(state.cursorCol) + visible.size()));
    if (newLine != 0) NewLines(1);
    console_.SetAttribute(0x0F);
    state.echoMode = 0;
}

void Door::NewLines(int count) {
    if (count < 1) return;
    std::string toCaller;
    for (int i = 0; i < count; ++i) {
        toCaller += "\r\n";
        if (state.localDisplay == -1) console_.Write("\r\n");
        if (++state.cursorRow > 23) {
            toCaller += "\r\n";
            state.cursorRow = 23;
        }
    }
    if (state.localMode != 1) SendToCaller(toCaller);
    state.cursorCol = 1;
}

void Door::ClearScreen(int bg) {
    state.cursorRow = 1;
    state.cursorCol = 1;
    if (bg >= 8 && bg <= 31) bg %= 8;
    if (bg >= 32 || bg < 0) bg = 0;
    const std::string clear = ColorPair(15, bg, false) + "\x1b[2J";
    if (state.localMode != 1) SendToCaller(state.ansiMode != 0 ? clear : "\f");
    if (state.localDisplay == -1) {
        console_.SetCursor(1, 1);
        console_.Write(clear);
        console_.WriteAt(24, 1, std::string(80, ' '), 0x70);
        console_.WriteAt(25, 1, std::string(80, ' '), 0x70);
        console_.SetAttribute(0x07);
        console_.SetCursor(1, 1);
        DrawStatusLine(1);
    } else {
        UpdateTimeAccounting();
    }
}

void Door::SendToCaller(std::string_view bytes) {
    if (line_ != nullptr && line_->IsOpen()) line_->SendString(bytes);
}

}  // namespace quandrix
