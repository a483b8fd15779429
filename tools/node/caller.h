// The caller's connection before the door starts: standard input and output, which are a
// pty of the caller's own (telnet through socat, SSH through sshd) or pipes (the web page
// through websocketd). The pty is put in raw mode (the editor echoes) and given back as
// it was before the door starts.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "line_editor.h"

namespace quandrix::node {

class Caller {
public:
    // idle: how long the caller may take over one line (silence included) before a read
    // gives up.
    Caller(bool telnet, std::chrono::milliseconds idle);
    ~Caller();
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // Writes text, each "\n" as CR LF. Errors are ignored: a caller gone is found by Read.
    void Say(std::string_view text);
    void SayRaw(std::string_view bytes);

    enum class Got { kLine, kHangUp, kIdle };
    // Reads one line, echoing as asked.
    Got Read(LineEditor::Echo echo, std::string* line);

    // Gives the terminal back its settings (before exec).
    void Restore();

private:
    LineEditor editor_;
    std::chrono::milliseconds idle_;
    std::string pending_;  // read, not yet edited
    std::optional<termios> saved_;
};

}  // namespace quandrix::node
