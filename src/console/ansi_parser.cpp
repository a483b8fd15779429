// The DOS ANSI driver's picture of the door's output, on the ScreenModel.
#include "console/ansi_parser.h"

#include <algorithm>

namespace quandrix {
namespace {

// ANSI colour numbers (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white) as PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 white).
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr int kTabWidth = 8;

}  // namespace

bool SysopConsole::AnsiParser::Feed(std::string_view bytes, ScreenModel& screen) {
    // The door's cursor never leaves its area (a caller may have moved it below).
    CellPosition cursor = screen.Cursor();
    if (cursor.row > kLastDoorRow) screen.SetCursor({kLastDoorRow, cursor.col});

    bell_ = false;
    for (const char c : bytes) {
        const auto byte = static_cast<uint8_t>(c);
        switch (state_) {
            case State::Text: Text(byte, screen); break;
            case State::Escape:
                if (byte == '[') {
                    StartSequence();
                } else if (byte != 0x1B) {
                    state_ = State::Text;  // ESC and a byte ANSI.SYS does not know: both dropped
                }
                break;
            case State::Csi: Collect(byte, screen); break;
        }
    }
    return bell_;
}

void SysopConsole::AnsiParser::Text(uint8_t byte, ScreenModel& screen) {
    CellPosition cursor = screen.Cursor();
    switch (byte) {
        case 0x00: return;
        case 0x07: bell_ = true; return;
        case 0x1B: state_ = State::Escape; return;
        case '\r': screen.SetCursor({cursor.row, 0}); return;
        case '\n': LineFeed(screen); return;
        case '\b': screen.SetCursor({cursor.row, cursor.col - 1}); return;
        case '\t':
            // DOS console output expands a tab with blanks to the next multiple of 8.
            do {
                Put(' ', screen);
            } while (screen.Cursor().col % kTabWidth != 0);
            return;
        default: Put(byte, screen); return;
    }
}

void SysopConsole::AnsiParser::Put(uint8_t ch, ScreenModel& screen) {
    const CellPosition cursor = screen.Cursor();
    screen.SetCell(cursor.row, cursor.col, {ch, screen.Attribute()});
    if (cursor.col + 1 < screen.Cols()) {
        screen.SetCursor({cursor.row, cursor.col + 1});
        return;
    }
    screen.SetCursor({cursor.row, 0});
    LineFeed(screen);
}

void SysopConsole::AnsiParser::LineFeed(ScreenModel& screen) {
    const CellPosition cursor = screen.Cursor();
    if (cursor.row < kLastDoorRow) {
        screen.SetCursor({cursor.row + 1, cursor.col});
    } else {
        screen.ScrollRowsUp(0, kLastDoorRow);
    }
}

void SysopConsole::AnsiParser::StartSequence() {
    state_ = State::Csi;
    params_.fill(0);
    paramCount_ = 0;
    ignored_ = false;
}

void SysopConsole::AnsiParser::Collect(uint8_t byte, ScreenModel& screen) {
    if (byte >= '0' && byte <= '9') {
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) {
            int& value = params_[paramCount_ - 1];
            value = std::min(value * 10 + (byte - '0'), kMaxValue);
        }
    } else if (byte == ';') {
        // Parameters past the last one kept are counted but not stored.
        if (paramCount_ == 0) paramCount_ = 1;
        if (paramCount_ <= kMaxParams) ++paramCount_;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        ignored_ = true;  // '?', '=', '>', '<' or an intermediate byte
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Text;
        if (!ignored_) Execute(byte, screen);
    } else if (byte == 0x1B) {
        state_ = State::Escape;
    } else {
        // A control or 8-bit byte: the sequence was broken off; the byte is shown.
        state_ = State::Text;
        Text(byte, screen);
    }
}

int SysopConsole::AnsiParser::Param(int i, int fallback) const {
    if (i >= std::min(paramCount_, kMaxParams) || params_[i] == 0) return fallback;
    return params_[i];
}

void SysopConsole::AnsiParser::Execute(uint8_t final, ScreenModel& screen) {
    const CellPosition cursor = screen.Cursor();
    const int lastCol = screen.Cols() - 1;
    switch (final) {
        case 'H':
        case 'f': screen.SetCursor({std::min(Param(0, 1), kDoorRows) - 1, Param(1, 1) - 1}); break;
        case 'A': screen.SetCursor({std::max(cursor.row - Param(0, 1), 0), cursor.col}); break;
        case 'B':
            screen.SetCursor({std::min(cursor.row + Param(0, 1), kLastDoorRow), cursor.col});
            break;
        case 'C':
            screen.SetCursor({cursor.row, std::min(cursor.col + Param(0, 1), lastCol)});
            break;
        case 'D': screen.SetCursor({cursor.row, std::max(cursor.col - Param(0, 1), 0)}); break;
        case 'J': EraseInDisplay(Param(0, 0), screen); break;
        case 'K':
            switch (Param(0, 0)) {
                case 0: screen.ClearCells(cursor.row, cursor.col, lastCol); break;
                case 1: screen.ClearCells(cursor.row, 0, cursor.col); break;
                case 2: screen.ClearCells(cursor.row, 0, lastCol); break;
                default: break;
            }
            break;
        case 'm': SelectGraphicRendition(screen); break;
        case 's': saved_ = cursor; break;
        case 'u': screen.SetCursor({std::min(saved_.row, kLastDoorRow), saved_.col}); break;
        default: break;  // not a sequence the DOS screen acts on
    }
}

void SysopConsole::AnsiParser::EraseInDisplay(int mode, ScreenModel& screen) const {
    const CellPosition cursor = screen.Cursor();
    const int lastCol = screen.Cols() - 1;
    switch (mode) {
        case 0:  // from the cursor to the end of the door area
            screen.ClearCells(cursor.row, cursor.col, lastCol);
            for (int row = cursor.row + 1; row <= kLastDoorRow; ++row) {
                screen.ClearCells(row, 0, lastCol);
            }
            break;
        case 1:  // from the top of the door area to the cursor
            for (int row = 0; row < cursor.row; ++row) screen.ClearCells(row, 0, lastCol);
            screen.ClearCells(cursor.row, 0, cursor.col);
            break;
        case 2:  // the whole door area, and the cursor goes home as ANSI.SYS does
            for (int row = 0; row <= kLastDoorRow; ++row) screen.ClearCells(row, 0, lastCol);
            screen.SetCursor({0, 0});
            break;
        default: break;
    }
}

void SysopConsole::AnsiParser::SelectGraphicRendition(ScreenModel& screen) const {
    uint8_t attribute = screen.Attribute();
    const int count = std::max(1, std::min(paramCount_, kMaxParams));  // ESC[m is ESC[0m
    for (int i = 0; i < count; ++i) {
        const int p = params_[i];
        if (p == 0) {
            attribute = 0x07;
        } else if (p == 1) {
            attribute |= 0x08;
        } else if (p == 5) {
            attribute |= 0x80;
        } else if (p >= 30 && p <= 37) {
            attribute = static_cast<uint8_t>((attribute & ~0x07) | kAnsiToPc[p - 30]);
        } else if (p >= 40 && p <= 47) {
            attribute = static_cast<uint8_t>((attribute & ~0x70) | kAnsiToPc[p - 40] << 4);
        }
        // Other renditions have no PC attribute bit and are ignored.
    }
    screen.SetAttribute(attribute);
}

}  // namespace quandrix
