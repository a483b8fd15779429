#include "drivers/fd_line.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/errors.h"
#include "drivers/signals.h"

namespace quandrix {

struct SavedTermios {
    int fd;
    termios settings;
};

namespace {

using SteadyClock = std::chrono::steady_clock;

// The terminals RestoreCallerTerminal puts back: [0] the input's, [1] the output's when it
// is a different one, [2] an open serial line's. fd is -1 while a slot is empty or being rewritten,
// so a signal handler never reads half-written settings.
struct HookSlot {
    std::atomic<int> fd{-1};
    termios settings{};
};
HookSlot hookSlots[3];
constexpr int kSerialSlot = 2;

void Publish(int slot, const SavedTermios& saved) {
    hookSlots[slot].fd.store(-1);
    hookSlots[slot].settings = saved.settings;
    hookSlots[slot].fd.store(saved.fd);
}

bool IsRetryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// Raw mode: bytes in and out unchanged, no echo, no line editing, no signal keys, 8 bits
// without parity, and read() returning as soon as one byte is there.
void MakeRaw(termios& t) {
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | INPCK);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

std::string DescriptorName(int fd) { return "descriptor " + std::to_string(fd); }

bool SameTerminal(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
           S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace

// ---- FdLine ----

bool FdLine::LostSoFar() const { return lost_ || HangupRequested(); }

std::optional<size_t> FdLine::UnreadOutput() {
    if (out_.fd < 0 || LostSoFar()) return 0;
    return UnreadBytes(out_.fd);
}

void FdLine::Fill() {
    if (lost_ || in_.fd < 0) return;
    pollfd p{in_.fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0) {
        if (errno != EINTR) LoseCarrier();
        return;
    }
    if (ready == 0) return;
    if (p.revents & POLLIN) {
        uint8_t bytes[4096];
        const ssize_t n = in_.socket ? ::recv(in_.fd, bytes, sizeof bytes, MSG_DONTWAIT)
                                     : ::read(in_.fd, bytes, sizeof bytes);
        if (n > 0) {
            // Bounded as on a socket: the carrier checks read on behind unread keys, so
            // an unbounded buffer would grow with every check under a flood.
            const size_t room = kTypedAheadLimit - std::min(kTypedAheadLimit, buffer_.size());
            buffer_.insert(buffer_.end(), bytes, bytes + std::min(room, static_cast<size_t>(n)));
        } else if (n == 0 || !IsRetryable(errno)) {
            LoseCarrier();  // end of input, EIO, ECONNRESET, ...
        }
    } else if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        LoseCarrier();
    }
}

void FdLine::Write(std::string_view bytes) {
    auto deadline = SteadyClock::now() + stallLimit_;
    // A shared descriptor may block: it is asked first whether it has room. Ours never
    // does, so it is written at once and waited on only when it took less than all.
    bool waitForRoom = out_.mayBlock;
    while (!bytes.empty() && out_.fd >= 0 && !LostSoFar()) {
        if (waitForRoom) {
            const Room room = WaitForRoom(out_.fd, deadline);
            if (room == Room::Lost) {
                lost_ = true;  // gone, or the line took nothing for the whole stall limit
                return;
            }
            if (room == Room::Again) continue;
        }
        const size_t size = out_.mayBlock ? std::min<size_t>(bytes.size(), PIPE_BUF) : bytes.size();
        const ssize_t n = out_.socket
                              ? ::send(out_.fd, bytes.data(), size, MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(out_.fd, bytes.data(), size);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            deadline = SteadyClock::now() + stallLimit_;
            // Less than all: the line is full for now.
            waitForRoom = out_.mayBlock || static_cast<size_t>(n) < size;
        } else if (n == 0 || IsRetryable(errno)) {
            waitForRoom = true;  // EAGAIN: wait until it takes bytes again
        } else {
            lost_ = true;  // EPIPE, EIO, ECONNRESET, ...
        }
    }
}

void FdLine::CloseChannels() {
    if (in_.owned) ::close(in_.fd);
    if (out_.owned && out_.fd != in_.fd) ::close(out_.fd);
    in_ = {};
    out_ = {};
}

// ---- StdioLine ----

StdioLine::StdioLine(int inFd, int outFd, std::chrono::milliseconds stallLimit)
    : FdLine(stallLimit), inFd_(inFd), outFd_(outFd) {}

StdioLine::~StdioLine() { Close(); }

FdLine::Channel StdioLine::PrivateChannel(int fd, int access) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ThrowErrno(errno, "cannot use " + DescriptorName(fd) + " as the caller's line");
    }
    if (S_ISSOCK(st.st_mode)) return {fd, true, false, false};
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        const int own = ::open(self.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) return {own, false, false, true};
        // Without /proc, or without permission to open the terminal again: the shared
        // descriptor, written in pieces that poll() promised room for.
        return {fd, false, true, false};
    }
    return {fd, false, false, false};  // a regular file never blocks
}

void StdioLine::Open() {
    if (open_) return;
    try {
        in_ = PrivateChannel(inFd_, O_RDONLY);
        out_ = PrivateChannel(outFd_, O_WRONLY);
        EnterRawMode();
    } catch (...) {
        LeaveRawMode();
        CloseChannels();
        throw;
    }
    open_ = true;
}

void StdioLine::Close() {
    if (!open_) return;
    Flush();
    LeaveRawMode();
    CloseChannels();
    open_ = false;
}

bool StdioLine::CarrierLost() {
    // Takes in what the line has ready even behind keys not yet read: a hangup behind
    // type-ahead is still seen, and a wait is not woken again and again by bytes left
    // in the kernel.
    if (open_) Fill();
    return LostSoFar();
}

void StdioLine::EnterRawMode() {
    termios t{};
    if (::tcgetattr(inFd_, &t) == 0) {
        inTerminal_ = std::make_unique<SavedTermios>(SavedTermios{inFd_, t});
        MakeRaw(t);
        if (::tcsetattr(inFd_, TCSANOW, &t) != 0) {
            ThrowErrno(errno, "cannot set the caller's terminal (" + DescriptorName(inFd_) + ")");
        }
        Publish(0, *inTerminal_);
    }
    const bool outputAlreadyRaw = inTerminal_ && SameTerminal(inFd_, outFd_);
    if (!outputAlreadyRaw && ::tcgetattr(outFd_, &t) == 0) {
        outTerminal_ = std::make_unique<SavedTermios>(SavedTermios{outFd_, t});
        t.c_oflag &= ~OPOST;
        if (::tcsetattr(outFd_, TCSANOW, &t) != 0) {
            ThrowErrno(errno, "cannot set the caller's terminal (" + DescriptorName(outFd_) + ")");
        }
        Publish(1, *outTerminal_);
    }
    if (inTerminal_ || outTerminal_) AddTerminalRestoreHook(&RestoreCallerTerminal);
}

void StdioLine::LeaveRawMode() {
    for (int slot = 0; slot < 2; ++slot) {
        std::unique_ptr<SavedTermios>& saved = slot == 0 ? inTerminal_ : outTerminal_;
        if (!saved) continue;
        if (hookSlots[slot].fd.load() == saved->fd) hookSlots[slot].fd.store(-1);
        ::tcsetattr(saved->fd, TCSANOW, &saved->settings);
        saved.reset();
    }
}

void RestoreCallerTerminal() {
    for (HookSlot& slot : hookSlots) {
        const int fd = slot.fd.exchange(-1);
        if (fd >= 0) ::tcsetattr(fd, TCSANOW, &slot.settings);
    }
}

// ---- SerialLine ----

std::string SerialDeviceForPort(int port) {
    if (port < 1) {
        throw Error(ErrorCode::DeviceUnavailable, "no serial port COM" + std::to_string(port));
    }
    return "/dev/ttyS" + std::to_string(port - 1);
}

SerialLine::SerialLine(std::string device, std::chrono::milliseconds stallLimit,
                       bool hasCarrierDetect)
    : FdLine(stallLimit), device_(std::move(device)), hasCarrierDetect_(hasCarrierDetect) {}

SerialLine::~SerialLine() { Close(); }

void SerialLine::Open() {
    if (IsOpen()) return;
    const int fd = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "cannot open serial port " + device_);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, "cannot use serial port " + device_);
    }
    auto saved = std::make_unique<SavedTermios>(SavedTermios{fd, t});
    // The rate stays as the BBS left it: only the framing and flow control change.
    MakeRaw(t);
    t.c_iflag &= ~(IXOFF | IXANY);
    t.c_cflag &= ~(CSTOPB | HUPCL | CLOCAL);
    t.c_cflag |= CREAD | CRTSCTS;
    if (!hasCarrierDetect_) t.c_cflag |= CLOCAL;  // no DCD wire: do not wait for one
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, "cannot set serial port " + device_);
    }
    // Raise DTR and RTS. A device without modem lines (a pty) refuses; that is no error.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    saved_ = std::move(saved);
    in_ = out_ = Channel{fd, false, false, true};
    // A door killed by a signal gives the BBS its port back as found too (HUPCL off, as
    // in Close, so the caller stays connected).
    SavedTermios published = *saved_;
    published.settings.c_cflag &= ~HUPCL;
    Publish(kSerialSlot, published);
    AddTerminalRestoreHook(&RestoreCallerTerminal);
}

void SerialLine::Close() {
    if (!IsOpen()) return;
    Flush();
    // HUPCL stays off, or the close itself would drop DTR and hang up the caller.
    saved_->settings.c_cflag &= ~HUPCL;
    if (hookSlots[kSerialSlot].fd.load() == saved_->fd) hookSlots[kSerialSlot].fd.store(-1);
    ::tcsetattr(saved_->fd, TCSANOW, &saved_->settings);
    saved_.reset();
    CloseChannels();
}

bool SerialLine::CarrierLost() {
    if (IsOpen()) Fill();  // as for StdioLine: end of input, EIO and hangups, type-ahead or not
    if (LostSoFar()) return true;
    if (!IsOpen() || !hasCarrierDetect_) return false;
    int lines = 0;
    if (::ioctl(in_.fd, TIOCMGET, &lines) == 0) return (lines & TIOCM_CAR) == 0;
    // No modem lines (ENOTTY, EINVAL): a pty or a plain cable; the carrier is taken as
    // present. Any other failure (EIO after a hangup) means the caller is gone.
    if (errno != ENOTTY && errno != EINVAL) LoseCarrier();
    return lost_;
}

}  // namespace quandrix
