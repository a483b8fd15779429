// The local console's ANSI interpreter: turns the door's output (code page 437 text with
// ANSI sequences) into cells of the ScreenModel the way the DOS ANSI driver shows it, with
// the door's output confined to the rows above the two status lines.
//
// It keeps its place between calls, so a sequence split across two writes still works.
// Any byte string is safe: unknown sequences are ignored, numbers are bounded, and the
// memory used does not grow with the input.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/screen_model.h"
#include "console/sysop_console.h"

namespace quandrix {

class SysopConsole::AnsiParser {
public:
    // The door area: rows 0 to kDoorRows - 1 (counted from 0).
    static constexpr int kDoorRows = 23;
    static constexpr int kLastDoorRow = kDoorRows - 1;

    // Interprets bytes onto the screen. Returns whether a BEL was among them.
    bool Feed(std::string_view bytes, ScreenModel& screen);

private:
    enum class State { Text, Escape, Csi };
    static constexpr int kMaxParams = 16;
    static constexpr int kMaxValue = 9999;

    // One byte outside a sequence.
    void Text(uint8_t byte, ScreenModel& screen);
    // Stores a character at the cursor and advances, wrapping after the last column.
    void Put(uint8_t ch, ScreenModel& screen);
    // Down one row, scrolling the door area at its last row.
    void LineFeed(ScreenModel& screen);
    void StartSequence();
    void Collect(uint8_t byte, ScreenModel& screen);
    // Carries out the sequence ended by the given final byte.
    void Execute(uint8_t final, ScreenModel& screen);
    void SelectGraphicRendition(ScreenModel& screen) const;
    void EraseInDisplay(int mode, ScreenModel& screen) const;
    // Parameter i, or fallback when it is absent or 0.
    int Param(int i, int fallback) const;

    State state_ = State::Text;
    std::array<int, kMaxParams> params_{};
    int paramCount_ = 0;
    bool ignored_ = false;  // a private or intermediate byte: a sequence ANSI.SYS lacks
    bool bell_ = false;
    CellPosition saved_;
};

}  // namespace quandrix
