// End-to-end test harness: runs a program on a pseudo-terminal and renders what it
// writes with libvterm, so tests can check what a person at a terminal would see.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;

namespace quandrix::test {

// One screen cell as rendered.
//
// Colours are the raw palette index libvterm keeps for the cell: libvterm does not turn
// bold into bright, so ESC[1;31m gives fg == 1 with bold == true (ESC[91m gives fg == 9).
struct Cell {
    char32_t ch = U' ';  // first code point of the cell (U' ' for an empty cell)
    int fg = 7;  // palette index 0-15 as libvterm reports it (-1 if an RGB colour; default fg is 7)
    int bg = 0;  // likewise; the default background is 0
    bool bold = false;
    bool blink = false;
};

class PtyTerminal {
public:
    struct Options {
        std::vector<std::string> argv;  // argv[0] is the program path (execvp)
        std::filesystem::path cwd;      // empty = inherit
        int rows = 25, cols = 80;
        std::vector<std::pair<std::string, std::string>> env;  // set (overriding) in the child
        bool utf8 = true;  // false: a terminal that does not decode UTF-8 (one byte, one cell)
        bool answerQueries = true;  // write libvterm's answers (e.g. to ESC[6n) back to the program
    };

    explicit PtyTerminal(Options options);  // forkpty + exec; throws std::runtime_error on failure
    ~PtyTerminal();                         // SIGKILLs and reaps the child if still running
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Write to the program's terminal input. Throws std::runtime_error if it cannot be written.
    void Type(std::string_view bytes);
    // Pump output into the emulator until the screen (all rows) contains utf8 text, or time out.
    // true when found.
    bool WaitForText(std::string_view utf8,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool WaitForRowText(int row, std::string_view utf8,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Pump until the program's raw output (RawOutput) contains bytes, or time out: for what
    // the screen does not show, such as the position request ESC[6n.
    bool WaitForOutput(std::string_view bytes,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Read whatever arrives for this long (returns early once the terminal has hung up).
    void Pump(std::chrono::milliseconds duration);
    std::string Row(int row) const;       // 1-based; UTF-8; trailing blanks trimmed
    std::string ScreenText() const;       // rows joined with '\n', each trimmed
    Cell CellAt(int row, int col) const;  // 1-based
    std::pair<int, int> Cursor() const;   // 1-based row, column
    // Pump until the child exits; returns its exit status (0-255), or 128+signal if killed by a
    // signal; nullopt on time-out.
    std::optional<int> WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    void HangUp();  // close the master side (the program's terminal hangs up: SIGHUP/EIO)
    const std::string& RawOutput() const;  // every byte the program wrote, in order
    pid_t Pid() const;
    // The master side of the pty (-1 after HangUp); tcgetattr on it gives the settings of
    // the program's terminal.
    int MasterFd() const { return master_; }

private:
    using Clock = std::chrono::steady_clock;
    template <typename Done>
    bool PumpUntil(Clock::time_point deadline, Done done);
    bool ReadOnce();  // one read() from the master; false at end of output
    void Feed();      // hand unread output to libvterm and send back its answers
    void WriteAll(std::string_view bytes);
    bool Reap(bool block);  // waitpid; records the status; true once the child is reaped
    static void OnVtermOutput(const char* bytes, size_t len, void* self);

    Options options_;
    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;            // readable when the child exits (-1 if the kernel lacks pidfd_open)
    bool outputEnded_ = false;  // the master returned EIO/EOF: nothing more will arrive
    std::optional<int> status_;  // set once reaped
    VTerm* vt_ = nullptr;
    std::string raw_;      // every byte read
    std::string unfed_;    // read but not yet given to libvterm
    std::string answers_;  // libvterm's replies waiting to be written
};

}  // namespace quandrix::test
