// PrintColor, NewLines, ClearScreen and the colour tables: every character the door shows
// goes through here, once to the caller and once to the local console.
#include <algorithm>
#include <string>
#include <vector>

#include "doorkit/door.h"

namespace quandrix {
namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kReset = "\x1b[0m";

// ANSI colour digits in PC colour order (blue is 1 on the PC, 4 in ANSI).
constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// The inline colour codes and their bright colours.
int CodeColor(char c) {
    switch (c) {
        case '@': return 11;
        case '^': return 12;
        case '|': return 13;
        case '{': return 14;
        case '}': return 15;
        case '~': return 9;
        case '`': return 10;
        default: return -1;
    }
}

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

// A piece of the coloured text: one character of the caller's text, or a colour sequence
// the colour pass put in. The visible text is the characters alone.
struct Piece {
    std::string bytes;
    bool isText;
};

std::string Visible(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces) {
        if (p.isText) out += p.bytes;
    }
    return out;
}

std::string Joined(const std::vector<Piece>& pieces) {
    std::string out;
    for (const Piece& p : pieces) out += p.bytes;
    return out;
}

char TextChar(const std::vector<Piece>& pieces, size_t i) {
    return pieces[i].isText ? pieces[i].bytes[0] : '\0';
}

}  // namespace

void Door::AnsiColorCodes(int fg, int bg, std::string& fgSequence, std::string& bgSequence) {
    fgSequence = std::string(1, kEsc) + "[1;37;";
    if (fg >= 0 && fg <= 15) {
        fgSequence = std::string(1, kEsc) + "[" + (fg < 8 ? "0" : "1") + ";3" + kAnsiDigit[fg % 8] + ";";
    }
    bgSequence = "40m";
    if (bg >= 1 && bg <= 7) bgSequence = std::string("4") + kAnsiDigit[bg] + "m";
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

    std::vector<Piece> pieces;
    pieces.reserve(text.size() + 1);
    pieces.push_back({ColorPair(fg, bg, blink != 0), false});
    for (char c : text) pieces.push_back({std::string(1, c), true});

    // The colour pass: a code character with a later partner opens a span that the
    // partner closes. Marks and their "*" (dim) and "%" (blink) prefixes are removed. A
    // keyboard echo shows code characters as typed.
    while (state.echoMode == 0) {
        size_t p = pieces.size(), q = pieces.size();
        for (size_t i = 0; i < pieces.size() && p == pieces.size(); ++i) {
            const char c = TextChar(pieces, i);
            if (CodeColor(c) < 0) continue;
            for (size_t j = i + 1; j < pieces.size(); ++j) {
                if (TextChar(pieces, j) == c) {
                    p = i;
                    q = j;
                    break;
                }
            }
        }
        if (p == pieces.size()) break;

        int spanColor = CodeColor(TextChar(pieces, p));
        bool spanBlink = false;
        size_t prefixStart = p;
        const char before1 = p >= 1 ? TextChar(pieces, p - 1) : '\0';
        const char before2 = p >= 2 ? TextChar(pieces, p - 2) : '\0';
        if ((before2 == '%' && before1 == '*') || (before2 == '*' && before1 == '%')) {
            spanColor -= 8;
            spanBlink = true;
            prefixStart = p - 2;
        } else if (before1 == '*') {
            spanColor -= 8;
            prefixStart = p - 1;
        } else if (before1 == '%') {
            spanBlink = true;
            prefixStart = p - 1;
        }

        std::vector<Piece> rebuilt(pieces.begin(), pieces.begin() + prefixStart);
        rebuilt.push_back({std::string(kReset) + ColorPair(spanColor, bg, spanBlink), false});
        rebuilt.insert(rebuilt.end(), pieces.begin() + p + 1, pieces.begin() + q);
        rebuilt.push_back({std::string(kReset) + ColorPair(fg, bg, blink != 0), false});
        rebuilt.insert(rebuilt.end(), pieces.begin() + q + 1, pieces.end());
        pieces = std::move(rebuilt);
    }
    const std::string visible = Visible(pieces);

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
        output += state.colorMode == -1 ? Joined(pieces) : visible;
        output += kReset;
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
