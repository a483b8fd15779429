// What a caller types before the door starts (a name, a password, the web page's token),
// as a pure state machine over the bytes that arrive: telnet commands dropped, Backspace
// (DEL or BS) erasing, a line ended by CR, LF, CR LF or CR NUL. It says what to echo, so
// the same editor serves a pty (telnet, SSH) and a pipe (the web), none of which echoes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quandrix::node {

class LineEditor {
public:
    // What the caller's screen shows of a line: what was typed (printable characters
    // only), a star per character (a password), or nothing (the web page's secret).
    enum class Echo { kTyped, kStars, kNone };

    // telnet: drop IAC commands (the client's answers to the option offers).
    explicit LineEditor(bool telnet) : telnet_(telnet) {}
    void SetEcho(Echo echo) { echo_ = echo; }

    // Takes one byte. Returns the finished line when the byte ends it (the editor is then
    // empty again); appends to *echo what the caller's screen should show for the byte.
    std::optional<std::string> Add(unsigned char byte, std::string* echo);

    // A line holds at most this many bytes; more are dropped but the line stays too long
    // (a one-byte-longer line is enough for every rule to refuse it).
    static constexpr size_t kMaxBytes = 128;

private:
    enum class Telnet { kData, kCommand, kOption, kSub, kSubCommand };
    bool telnet_;
    Echo echo_ = Echo::kTyped;
    Telnet state_ = Telnet::kData;
    bool afterCr_ = false;  // a LF or NUL right after a CR belongs to the CR's line end
    std::string line_;
};

// A player name as typed: blanks at either end dropped and runs of blanks made one.
// Returns the tidy name, or nullopt with *why set (in the words the caller reads) when the
// name is refused: empty, longer than 30 characters, or holding anything but letters,
// digits, blanks and . , _ - (so no control character or escape sequence ever reaches a
// drop file, the game's log or another caller's screen).
std::optional<std::string> TidyName(const std::string& typed, std::string* why);

// The same name, whatever the case: "jane doe" is the name "Jane Doe".
std::string NameKey(const std::string& name);

}  // namespace quandrix::node
