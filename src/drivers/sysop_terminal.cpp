// RealSysopTerminal: raw mode on a tty, the DOS screen drawn with ANSI sequences, keys read
// without waiting, and the terminal given back on every way out.
#include "drivers/sysop_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/errors.h"
#include "console/cp437.h"
#include "drivers/environment.h"

namespace quandrix {
namespace {

// What RestoreSysopTerminal needs, where a signal handler can reach it without
// allocating or locking.
struct HeldTerminal {
    int fd = -1;
    termios settings{};          // as they were before raw mode
    termios raw{};               // raw mode, to go back to after a shell
    char exitPosition[32] = {};  // moves the cursor below the picture
    volatile std::sig_atomic_t exitPositionLength = 0;
};
HeldTerminal gHeld;
volatile std::sig_atomic_t gHolding = 0;    // whether gHeld.settings wait to be restored
const RealSysopTerminal* gOwner = nullptr;  // the object holding the terminal

constexpr char kResetText[] = "\x1b[0m\x1b[?25h";  // default colours, cursor shown

// The size assumed when the terminal reports none (a serial terminal): the VT100's.
constexpr int kDefaultRows = 24;
constexpr int kDefaultCols = 80;

// At most this much typed input is taken per ReadInput call.
constexpr size_t kMaxInputPerRead = 4096;

// PC colour numbers as ANSI colour numbers (the mapping is its own inverse).
constexpr char kPcToAnsi[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Writes every byte unless the terminal fails; async-signal-safe. Returns whether all went.
bool WriteAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void RestoreSysopTerminal() {
    if (gHolding == 0) return;
    gHolding = 0;
    const int savedErrno = errno;  // a signal handler must leave errno as it found it
    WriteAll(gHeld.fd, kResetText, sizeof kResetText - 1);
    WriteAll(gHeld.fd, gHeld.exitPosition, static_cast<size_t>(gHeld.exitPositionLength));
    ::tcsetattr(gHeld.fd, TCSANOW, &gHeld.settings);
    errno = savedErrno;
}

RealSysopTerminal::RealSysopTerminal(int fd, GlyphEncoding encoding) : fd_(fd) {
    if (gHolding != 0) {
        throw Error(ErrorCode::IllegalFunctionCall, "the console terminal is already in use");
    }
    termios old;
    if (::tcgetattr(fd, &old) != 0) ThrowErrno(errno, "console terminal");
    const cc_t erase = old.c_cc[VERASE];
    if (erase != 0 && erase != _POSIX_VDISABLE) eraseByte_ = erase;

    // Raw input: every byte as typed, at once; reads never wait (MIN 0, TIME 0). Output
    // processing stays as it was, so a message printed on the terminal keeps its line ends.
    termios raw = old;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;

    gHeld.fd = fd;
    gHeld.settings = old;
    gHeld.raw = raw;
    gHeld.exitPositionLength = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) ThrowErrno(errno, "console terminal raw mode");
    gOwner = this;
    gHolding = 1;

    if (encoding == GlyphEncoding::FromLocale) {
        utf8_ = LocaleUsesUtf8(ProcessEnvironment()).value_or(false);
    } else {
        utf8_ = encoding == GlyphEncoding::Utf8;
    }
}

bool RealSysopTerminal::Ask(std::string_view request, std::string_view after,
                            std::chrono::milliseconds timeout,
                            const std::function<bool(char)>& take) {
    if (!Holds() || !WriteAll(fd_, request.data(), request.size())) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool whole = false;
    while (!whole) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd ready{fd_, POLLIN, 0};
        const int n = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        char bytes[64];
        const ssize_t got = ::read(fd_, bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the terminal hung up
        for (ssize_t i = 0; i < got && !whole; ++i) whole = take(bytes[i]);
    }
    WriteAll(fd_, after.data(), after.size());
    return whole;
}

RealSysopTerminal::~RealSysopTerminal() {
    if (Holds()) RestoreSysopTerminal();
    if (gOwner == this) gOwner = nullptr;
}

void RealSysopTerminal::Release() {
    if (!Holds()) return;
    gHolding = 0;
    ::tcsetattr(gHeld.fd, TCSANOW, &gHeld.settings);
}

bool RealSysopTerminal::Holds() const { return gHolding != 0 && gOwner == this; }

void RealSysopTerminal::UpdateSize() {
    winsize size{};
    int rows = kDefaultRows, cols = kDefaultCols;
    if (::ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        cols = size.ws_col;
    }
    if (rows != rows_ || cols != cols_) {
        rows_ = rows;
        cols_ = cols;
        redrawAll_ = true;
    }
}

void RealSysopTerminal::Render(const ScreenModel& screen, bool cursorVisible) {
    if (!Holds()) return;
    UpdateSize();
    const size_t cells = static_cast<size_t>(screen.Rows()) * screen.Cols();
    if (shown_.size() != cells || shownCols_ != screen.Cols()) {
        shown_.assign(cells, ScreenCell{});
        shownCols_ = screen.Cols();
        redrawAll_ = true;
    }

    std::string out;
    const bool all = redrawAll_;
    if (all) {
        out = "\x1b[0m\x1b[2J";
        penRow_ = penCol_ = penAttribute_ = cursorShown_ = -1;
    }
    // A short terminal shows the bottom of the picture; a narrow one its left part.
    const int top = std::max(0, screen.Rows() - rows_);
    const int showRows = std::min(rows_, screen.Rows());
    const int showCols = std::min(cols_, screen.Cols());
    for (int t = 0; t < showRows; ++t) {
        for (int c = 0; c < showCols; ++c) {
            const ScreenCell& cell = screen.Cell(top + t, c);
            ScreenCell& drawn = shown_[static_cast<size_t>(top + t) * shownCols_ + c];
            if (!all && drawn == cell) continue;
            MoveTo(out, t, c);
            SetPen(out, cell.attribute);
            AppendGlyph(out, cell.ch);
            drawn = cell;
            // After the last column the terminal's cursor is in a state of its own.
            if (c + 1 < cols_) {
                penCol_ = c + 1;
            } else {
                penRow_ = penCol_ = -1;
            }
        }
    }

    const CellPosition cursor = screen.Cursor();
    const int cursorRow = cursor.row - top;
    const bool visible =
        cursorVisible && cursorRow >= 0 && cursorRow < showRows && cursor.col < showCols;
    if (visible) MoveTo(out, cursorRow, cursor.col);
    if (static_cast<int>(visible) != cursorShown_) {
        out += visible ? "\x1b[?25h" : "\x1b[?25l";
        cursorShown_ = visible;
    }
    if (all) {
        redrawAll_ = false;
        SetExitPosition(showRows);
    }
    Send(out);
}

void RealSysopTerminal::MoveTo(std::string& out, int row, int col) {
    if (row == penRow_ && col == penCol_) return;
    out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(col + 1) + 'H';
    penRow_ = row;
    penCol_ = col;
}

void RealSysopTerminal::SetPen(std::string& out, uint8_t attribute) {
    if (attribute == penAttribute_) return;
    // Bright foreground as bold, which terminals show in the bright colour; bit 7 blinks.
    out += "\x1b[0";
    if ((attribute & 0x08) != 0) out += ";1";
    if ((attribute & 0x80) != 0) out += ";5";
    out += ";3";
    out += kPcToAnsi[attribute & 0x07];
    out += ";4";
    out += kPcToAnsi[(attribute >> 4) & 0x07];
    out += 'm';
    penAttribute_ = attribute;
}

void RealSysopTerminal::AppendGlyph(std::string& out, uint8_t ch) const {
    if (utf8_) {
        AppendUtf8(out, Cp437ToUnicode(ch));
    } else if (ch == 0) {
        out += ' ';
    } else if (ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0)) {
        // C0 and C1 control bytes: a terminal would act on them rather than show them.
        out += '?';
    } else {
        out += static_cast<char>(ch);
    }
}

void RealSysopTerminal::SetExitPosition(int pictureRows) const {
    // Below the picture when the terminal has a row to spare; else a new line at its bottom.
    char text[sizeof gHeld.exitPosition];
    const int length = pictureRows < rows_
                           ? std::snprintf(text, sizeof text, "\x1b[%d;1H", pictureRows + 1)
                           : std::snprintf(text, sizeof text, "\x1b[%d;1H\r\n", rows_);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof text) return;
    gHeld.exitPositionLength = 0;  // a signal meanwhile sees no position rather than half of one
    std::memcpy(gHeld.exitPosition, text, static_cast<size_t>(length));
    gHeld.exitPositionLength = length;
}

void RealSysopTerminal::Send(const std::string& out) {
    // On failure the picture on the terminal is unknown: start afresh next time.
    if (!WriteAll(fd_, out.data(), out.size())) redrawAll_ = true;
}

std::string RealSysopTerminal::ReadInput() {
    std::string typed;
    if (!Holds()) return typed;
    char buffer[256];
    while (typed.size() < kMaxInputPerRead) {
        // Read only what is there, whatever the terminal's MIN and TIME settings.
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) break;
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            typed.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return typed;
}

void RealSysopTerminal::RunShell() {
    if (!Holds()) return;
    static constexpr char kClear[] = "\x1b[0m\x1b[?25h\x1b[2J\x1b[H";
    WriteAll(fd_, kClear, sizeof kClear - 1);
    ::tcsetattr(fd_, TCSANOW, &gHeld.settings);

    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &oldInt);
    ::sigaction(SIGQUIT, &ignore, &oldQuit);
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
    const pid_t child = ::fork();
    if (child == 0) {
        // The shell gets the terminal as the sysop's own, with default signal handling.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGHUP, SIGTERM})
            ::sigaction(sig, &fallback, nullptr);
        if (fd_ != 0) ::dup2(fd_, 0);
        if (fd_ != 1) ::dup2(fd_, 1);
        if (fd_ != 2) ::dup2(fd_, 2);
        ::execl(shell, shell, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (child > 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);

    ::tcsetattr(fd_, TCSANOW, &gHeld.raw);
    WriteAll(fd_, kClear, sizeof kClear - 1);
    redrawAll_ = true;
    penRow_ = penCol_ = penAttribute_ = cursorShown_ = -1;
}

void RealSysopTerminal::Beep() {
    if (Holds()) WriteAll(fd_, "\a", 1);
}

}  // namespace quandrix
