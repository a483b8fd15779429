// What one pass of the input loop does with the keys it found: the decision alone, apart
// from the screen, the line and the clock, so that every case is a line of a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandrix {

enum class InputAction {
    Nothing,  // no key of the line's: a NUL, an extended or control key, nothing typed
    Erase,    // Backspace: BS, or DEL as today's terminals send it
    Enter,    // CR ends the line
    Text,     // a printable key, added to the line
};

struct InputPass {
    InputAction action = InputAction::Nothing;
    std::string text;       // the key for Text
    bool sysopKey = false;  // the local key is then offered to the sysop's keys
    friend bool operator==(const InputPass&, const InputPass&) = default;
};

// One pass: the local keyboard's key (empty when none; byte 0 + scan code for an
// extended key) and, only when there was none, the caller's byte. The sysop's key goes
// first, so both are never given at once.
InputPass DecideInputPass(std::string_view local, std::optional<uint8_t> remote);

}  // namespace quandrix
