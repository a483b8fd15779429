// A caller whose terminal decodes UTF-8 instead of code page 437: what the door sends is
// turned into Unicode, what the caller types back into code page 437.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/caller_line.h"

namespace quandrix {

// The door's bytes for a UTF-8 terminal: 128-255 become the UTF-8 of the characters code
// page 437 shows for them; 0-127 stay as they are (control bytes and escape sequences
// must reach the terminal unchanged).
std::string Cp437ForUtf8Terminal(std::string_view bytes);

// The caller's UTF-8, one byte at a time, back into code page 437. ASCII passes at once;
// a character code page 437 has comes out as its byte once its last byte is in. Bytes
// that are not valid UTF-8 (a stray continuation byte, a lead byte not followed by its
// continuations, an overlong form, a surrogate, a value past U+10FFFF) are dropped one
// by one, and so is a valid character code page 437 lacks: they are never text. Holds at
// most 3 bytes.
class Utf8KeyDecoder {
public:
    std::optional<uint8_t> Add(uint8_t byte);
    // Whether part of a character waits for its remaining bytes.
    bool Pending() const { return need_ > 0; }

private:
    char32_t code_ = 0;
    int need_ = 0;        // continuation bytes still to come
    uint8_t low_ = 0x80;  // the range of the next continuation byte
    uint8_t high_ = 0xBF;
};

// The caller's line as a UTF-8 terminal sees it (see above). Everything else passes to
// the line below, which must outlive it.
class Utf8Line : public CallerLine {
public:
    explicit Utf8Line(CallerLine& line) : line_(line) {}

    void Open() override { line_.Open(); }
    void Close() override { line_.Close(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    bool CanReopen() const override { return line_.CanReopen(); }
    void SendString(std::string_view bytes) override;
    void Flush() override { line_.Flush(); }
    bool CharReady() override;
    bool CharTakenIn() override;
    uint8_t ReadChar() override;
    void FlushInput() override;
    bool CarrierLost() override { return line_.CarrierLost(); }
    int WaitHandle() const override { return line_.WaitHandle(); }
    std::optional<size_t> UnreadOutput() override { return line_.UnreadOutput(); }

private:
    CallerLine& line_;
    Utf8KeyDecoder decoder_;
    std::optional<uint8_t> ready_;
};

}  // namespace quandrix
