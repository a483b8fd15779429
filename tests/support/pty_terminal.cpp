// PtyTerminal: forkpty + exec a program, feed its output to a UTF-8 libvterm screen.
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quandrix::test {
namespace {

std::runtime_error SysError(const std::string& what, int err = errno) {
    return std::runtime_error(what + ": " + std::strerror(err));
}

int MillisLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 60'000));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
        return;
    }
    int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;  // continuation bytes after the lead
    out += static_cast<char>(((0xF0 << (3 - extra)) & 0xFF) | (c >> (6 * extra)));
    for (int i = extra - 1; i >= 0; --i) out += static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F));
}

// Palette index, or -1 for an RGB colour; libvterm flags default colours separately.
int ColourIndex(const VTermColor& c, int defaultIndex) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return defaultIndex;
    return VTERM_COLOR_IS_INDEXED(&c) ? c.indexed.idx : -1;
}

}  // namespace

PtyTerminal::PtyTerminal(Options options) : options_(std::move(options)) {
    if (options_.argv.empty()) throw std::runtime_error("PtyTerminal: empty argv");

    // Everything the child needs is built before fork(): only exec-safe calls after it.
    std::vector<char*> argv;
    for (auto& a : options_.argv) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::pair<std::string, std::string>> vars = {{"TERM", "xterm"}};
    vars.insert(vars.end(), options_.env.begin(), options_.env.end());
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& var : vars) {
        const std::string prefix = var.first + "=";
        std::erase_if(envStrings, [&](auto& s) { return s.starts_with(prefix); });
        envStrings.push_back(prefix + var.second);  // later entries override earlier ones
    }
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string cwd = options_.cwd.string();

    // The child reports a failed chdir/exec through this pipe; success closes it (O_CLOEXEC).
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw SysError("pipe2");
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options_.rows);
    ws.ws_col = static_cast<unsigned short>(options_.cols);
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ < 0) {
        int err = errno;
        close(errPipe[0]);
        close(errPipe[1]);
        throw SysError("forkpty", err);
    }
    if (pid_ == 0) {
        // Undo anything inherited that would change how the program sees its terminal.
        sigset_t all;
        sigemptyset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD, SIGTTOU, SIGTTIN})
            signal(sig, SIG_DFL);
        int err = 0;
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) err = errno;
        if (err == 0) {
            execvpe(argv[0], argv.data(), envp.data());
            err = errno;
        }
        ssize_t ignored = write(errPipe[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    // forkpty() does not set close-on-exec; later children must not inherit the master.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));  // always close-on-exec

    close(errPipe[1]);
    int childErr = 0;
    ssize_t n;
    do n = read(errPipe[0], &childErr, sizeof childErr);
    while (n < 0 && errno == EINTR);
    close(errPipe[0]);

    if (n > 0) {  // the destructor does not run for a throwing constructor: clean up here
        Reap(true);
        close(master_);
        if (pidfd_ >= 0) close(pidfd_);
        throw SysError("cannot start " + options_.argv[0], childErr);
    }

    vt_ = vterm_new(options_.rows, options_.cols);
    // Show bytes as a UTF-8 terminal would, with no code page mapping; or, when asked, as
    // a terminal that shows every byte as one character.
    vterm_set_utf8(vt_, options_.utf8 ? 1 : 0);
    vterm_output_set_callback(vt_, &PtyTerminal::OnVtermOutput, this);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
}

PtyTerminal::~PtyTerminal() {
    if (!status_) {
        // SIGKILL (not SIGHUP, which may be ignored) the whole session's process group too,
        // so helpers the program started do not outlive the test.
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        Reap(true);
    }
    if (master_ >= 0) close(master_);
    if (pidfd_ >= 0) close(pidfd_);
    vterm_free(vt_);
}

void PtyTerminal::OnVtermOutput(const char* bytes, size_t len, void* self) {
    static_cast<PtyTerminal*>(self)->answers_.append(bytes, len);
}

bool PtyTerminal::ReadOnce() {
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
        raw_.append(buf, static_cast<size_t>(n));
        unfed_.append(buf, static_cast<size_t>(n));
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    outputEnded_ = true;  // Linux gives EIO once the slave side is closed: end of output
    return false;
}

void PtyTerminal::Feed() {
    if (!unfed_.empty()) {
        vterm_input_write(vt_, unfed_.data(), unfed_.size());
        unfed_.clear();
    }
    // Answers are written here, not from the callback, so writing never re-enters libvterm.
    std::string answers = std::exchange(answers_, {});
    if (options_.answerQueries && master_ >= 0 && !answers.empty()) WriteAll(answers);
}

void PtyTerminal::WriteAll(std::string_view bytes) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!bytes.empty()) {
        if (master_ < 0) throw std::runtime_error("PtyTerminal: terminal was hung up");
        pollfd p{master_, POLLOUT | POLLIN, 0};
        int r = poll(&p, 1, MillisLeft(deadline));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) throw std::runtime_error("PtyTerminal: timed out writing input");
        // Keep reading while we write so a program blocked on output cannot deadlock us.
        if ((p.revents & POLLIN) && !outputEnded_) ReadOnce();
        if (p.revents & POLLOUT) {
            ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n > 0)
                bytes.remove_prefix(static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw SysError("write to pty");
        } else if (p.revents & (POLLHUP | POLLERR)) {
            throw std::runtime_error("PtyTerminal: program's terminal is closed");
        }
    }
}

void PtyTerminal::Type(std::string_view bytes) { WriteAll(bytes); }

template <typename Done>
bool PtyTerminal::PumpUntil(Clock::time_point deadline, Done done) {
    for (;;) {
        Feed();
        if (done()) return true;
        if (master_ < 0 || outputEnded_ || Clock::now() >= deadline) return false;
        pollfd p{master_, POLLIN, 0};
        int r = poll(&p, 1, MillisLeft(deadline));
        if (r > 0) ReadOnce();  // POLLHUP alone also ends in read() reporting EIO
    }
}

bool PtyTerminal::WaitForText(std::string_view utf8, std::chrono::milliseconds timeout) {
    return PumpUntil(Clock::now() + timeout,
                     [&] { return ScreenText().find(utf8) != std::string::npos; });
}

bool PtyTerminal::WaitForRowText(int row, std::string_view utf8,
                                 std::chrono::milliseconds timeout) {
    return PumpUntil(Clock::now() + timeout,
                     [&] { return Row(row).find(utf8) != std::string::npos; });
}

bool PtyTerminal::WaitForOutput(std::string_view bytes, std::chrono::milliseconds timeout) {
    return PumpUntil(Clock::now() + timeout, [&] { return raw_.find(bytes) != std::string::npos; });
}

void PtyTerminal::Pump(std::chrono::milliseconds duration) {
    PumpUntil(Clock::now() + duration, [] { return false; });
}

Cell PtyTerminal::CellAt(int row, int col) const {
    VTermScreenCell c{};
    Cell out;
    if (!vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{row - 1, col - 1}, &c))
        return out;  // outside the screen: report a blank cell
    // A wide glyph's second column holds (uint32_t)-1; show it as blank.
    if (c.chars[0] != 0 && c.chars[0] != static_cast<uint32_t>(-1)) out.ch = c.chars[0];
    out.fg = ColourIndex(c.fg, 7);
    out.bg = ColourIndex(c.bg, 0);
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    return out;
}

std::string PtyTerminal::Row(int row) const {
    std::string out;
    const VTermScreen* screen = vterm_obtain_screen(vt_);
    for (int col = 0; col < options_.cols; ++col) {
        VTermScreenCell c{};
        if (!vterm_screen_get_cell(screen, VTermPos{row - 1, col}, &c)) break;
        if (c.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
        if (c.chars[0] == 0) out += ' ';
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i] != 0; ++i)
            AppendUtf8(out, c.chars[i]);  // base character plus any combining marks
    }
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string PtyTerminal::ScreenText() const {
    std::string out;
    for (int row = 1; row <= options_.rows; ++row) {
        if (row > 1) out += '\n';
        out += Row(row);
    }
    return out;
}

std::pair<int, int> PtyTerminal::Cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
}

bool PtyTerminal::Reap(bool block) {
    if (status_) return true;
    int st = 0;
    pid_t r;
    do r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r != pid_) return false;
    status_ = WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st);
    return true;
}

std::optional<int> PtyTerminal::WaitForExit(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    while (!Reap(false)) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Wait for output or the child's exit; without a pidfd, re-check the child every 20 ms.
        pollfd p[2] = {{pidfd_, POLLIN, 0}, {-1, POLLIN, 0}};
        if (master_ >= 0 && !outputEnded_) p[1].fd = master_;
        int wait = pidfd_ >= 0 ? MillisLeft(deadline) : std::min(MillisLeft(deadline), 20);
        if (poll(p, 2, wait) > 0 && p[1].revents) ReadOnce();
        Feed();
    }
    // Drain what the program wrote before exiting: until EIO (all slave fds closed), or until
    // 200 ms of silence in case a leftover process still holds the terminal open.
    while (master_ >= 0 && !outputEnded_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) break;
        ReadOnce();
    }
    Feed();
    return status_;
}

void PtyTerminal::HangUp() {
    if (master_ < 0) return;
    close(master_);  // the kernel hangs up the slave: SIGHUP to the session, EOF/EIO on reads
    master_ = -1;
}

const std::string& PtyTerminal::RawOutput() const { return raw_; }

pid_t PtyTerminal::Pid() const { return pid_; }

}  // namespace quandrix::test
