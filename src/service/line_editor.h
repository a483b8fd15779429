// What a caller types before the door starts (a name, a password, the web page's secret),
// as a pure state machine over the bytes that arrive: Backspace (DEL or BS) erasing, a
// line ended by CR, LF, CR LF or CR NUL, and the caller's cursor and function keys (whole
// escape sequences, as the door takes them) left out of the line. Telnet commands never
// reach it (the telnet link takes them out). It says what to echo, since no line of the
// service echoes by itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "doorkit/caller_keys.h"

namespace quandrix::service {

class LineEditor {
public:
    // What the caller's screen shows of a line: what was typed (printable characters
    // only), a star per character (a password), or nothing (the web page's secret).
    enum class Echo { kTyped, kStars, kNone };

    void SetEcho(Echo echo) { echo_ = echo; }

    // Takes one byte, read at now. Returns the finished line when the byte ends it (the
    // editor is then empty again); appends to *echo what the caller's screen should show
    // for the byte.
    std::optional<std::string> Add(unsigned char byte, std::string* echo,
                                   std::chrono::milliseconds now = {});
    // Before the bytes of a new read at now: an ESC that waited longer than an escape
    // sequence takes stood alone, and the next byte is typed.
    void LineEmpty(std::chrono::milliseconds now) { keys_.LineEmpty(now); }

    // Whether the last line ended in a CR whose LF or NUL may still come: the byte is
    // part of that line's end, not the door's first key.
    bool AfterCr() const { return afterCr_; }

    // A line holds at most this many bytes; more are dropped but the line stays too long
    // (a one-byte-longer line is enough for every rule to refuse it).
    static constexpr size_t kMaxBytes = 128;

private:
    Echo echo_ = Echo::kTyped;
    bool afterCr_ = false;  // a LF or NUL right after a CR belongs to the CR's line end
    std::string line_;
    CallerKeys keys_;
};

// A player name as typed: blanks at either end dropped and runs of blanks made one.
// Returns the tidy name, or nullopt with *why set (in the words the caller reads) when the
// name is refused: empty, longer than 30 characters, or holding anything but letters,
// digits, blanks and . , _ - (so no control character or escape sequence ever reaches a
// drop file, the game's log or another caller's screen).
std::optional<std::string> TidyName(const std::string& typed, std::string* why);

// The same name, whatever the case: "jane doe" is the name "Jane Doe".
std::string NameKey(const std::string& name);

}  // namespace quandrix::service
