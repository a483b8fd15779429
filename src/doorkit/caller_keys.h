// The caller's escape sequences taken as whole keys. Terminals send cursor, editing and
// function keys as ESC [ parameters final (CSI) or ESC O final (SS3); the door has no use
// for any of them from the caller, so none of their bytes may reach a line of text or a
// menu as typed characters. Over telnet, SSH or the web a sequence may arrive split across
// reads: an ESC waits for the rest of its sequence until the line has been seen empty for
// kEscapeTimeout, after which it stood alone. A pure state machine, told the time by its
// caller.
#pragma once

#include <chrono>
#include <cstdint>

namespace quandrix {

class CallerKeys {
public:
    // How long the line must stay empty after the ESC or a byte of a sequence before what
    // came is taken as ended. Longer than the local keyboard's wait: a network splits a
    // sequence by more than a terminal does.
    static constexpr std::chrono::milliseconds kEscapeTimeout{200};

    // One byte from the caller, read at now; true when it is part of an escape sequence
    // (the ESC included) and so no key of its own.
    bool Take(uint8_t byte, std::chrono::milliseconds now);
    // The line was seen empty at now: a sequence waiting longer than kEscapeTimeout ends.
    void LineEmpty(std::chrono::milliseconds now);
    // Whether a sequence is waiting for more bytes, and until when it waits.
    bool Pending() const { return state_ != State::Text; }
    std::chrono::milliseconds Deadline() const { return last_ + kEscapeTimeout; }

private:
    enum class State {
        Text,          // no sequence
        Escape,        // ESC came
        Csi,           // ESC [ and its parameter and intermediate bytes
        LinuxConsole,  // ESC [ [ (the Linux console's F1-F5): one more byte
        Ss3,           // ESC O
    };
    // Longest run of parameter bytes taken as one sequence; beyond it the bytes are typed.
    static constexpr int kMaxParameters = 32;

    State state_ = State::Text;
    int parameters_ = 0;
    std::chrono::milliseconds last_{0};  // when the last byte of the sequence came
};

}  // namespace quandrix
