/*
 * Talks to the caller over standard input and output, one edited line at a time. The constructor
 * puts a terminal in raw mode; Read then feeds each byte to the line editor, which decides what to
 * echo and when a line is complete. Restore undoes the raw mode, and the destructor calls it in
 * case it has not run yet.
 */
#include "caller.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quandrix::node {

Caller::Caller(bool telnet, std::chrono::milliseconds idle) : editor_(telnet), idle_(idle) {
    termios t{};
    // tcgetattr fails on a pipe, which leaves saved_ empty and makes Restore do nothing.
    if (::tcgetattr(STDIN_FILENO, &t) == 0) {
        saved_ = t;
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
        // With ICRNL off, Enter arrives as CR, and the editor itself pairs a CR with a following
        // LF or NUL.
        t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
}

Caller::~Caller() { Restore(); }

void Caller::Restore() {
    if (saved_) ::tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
    saved_.reset();
}

void Caller::SayRaw(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void Caller::Say(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    SayRaw(out);
}

Caller::Got Caller::Read(LineEditor::Echo echo, std::string* line) {
    editor_.SetEcho(echo);
    // The whole line within the bound: a caller who trickles bytes is let go too.
    const auto deadline = std::chrono::steady_clock::now() + idle_;
    for (;;) {
        std::string shown;
        size_t used = 0;
        while (used < pending_.size()) {
            const auto byte = static_cast<unsigned char>(pending_[used++]);
            if (auto done = editor_.Add(byte, &shown)) {
                // Bytes after the line stay for the next Read: if "a\rb\r" arrives at once, the
                // first call returns a and the second returns b without polling.
                pending_.erase(0, used);
                SayRaw(shown);
                *line = std::move(*done);
                return Got::kLine;
            }
        }
        pending_.clear();
        SayRaw(shown);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Got::kIdle;
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // left was rounded down to whole milliseconds; adding 1 keeps poll from timing out just
        // before the deadline.
        const int ready = ::poll(&in, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Got::kIdle;
        char bytes[512];
        const ssize_t n = ready < 0 ? -1 : ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Got::kHangUp;
        pending_.append(bytes, static_cast<size_t>(n));
    }
}

}  // namespace quandrix::node
