// Turns the bytes a terminal sends for keys into the PC's key codes: a plain key is its
// byte; an extended key is byte 0 followed by its scan code (cursor up 0x48, down 0x50,
// left 0x4B, right 0x4D, Home 0x47, F3-F10 0x3D-0x44, Alt-X 0x2D, Alt-N 0x31). The erase
// key becomes backspace (8). A lone ESC is told from the start of a sequence by time: a
// pure state machine, fed bytes and elapsed time, with no clock of its own.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace quandrix {

class KeyDecoder {
public:
    // How long an ESC waits for the rest of a sequence before it counts as the Esc key.
    static constexpr int kEscapeTimeoutMs = 50;

    explicit KeyDecoder(uint8_t eraseByte = 127) : eraseByte_(eraseByte) {}

    // One byte from the terminal.
    void Add(uint8_t byte);
    // Milliseconds since the last byte was added; ends a pending lone ESC when long enough.
    void Timeout(int elapsedMs);
    // Whether a byte sequence is incomplete (an ESC waiting for more).
    bool Pending() const;
    // The next decoded key ("" when none): one byte, or "\0" plus a scan code.
    std::string Next();

private:
    // A byte outside an escape sequence.
    void Plain(uint8_t byte);
    // Ends the collected sequence, queueing its key when it is one we know.
    void Finish();

    uint8_t eraseByte_;
    std::string sequence_;     // an escape sequence being collected
    bool discarding_ = false;  // skipping the rest of an over-long sequence
    bool afterCr_ = false;     // the last byte was CR (so a following LF adds no key)
    std::deque<std::string> keys_;
};

}  // namespace quandrix
