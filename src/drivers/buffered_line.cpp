#include "drivers/buffered_line.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

namespace quandrix {

Room WaitForRoom(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Room::Lost;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (ready < 0) return errno == EINTR ? Room::Again : Room::Lost;
    if (ready == 0) return Room::Again;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Room::Lost;
    return Room::Ready;
}

namespace {

// The slave side of a pseudo-terminal: Unix 98 ptys (/dev/pts/N) have majors 136-143,
// the old BSD ones (/dev/ttyp0, ...) major 3. A pty has no output queue of its own: what
// is written goes straight to the master's input, and TIOCOUTQ always says 0.
bool IsPtySlave(dev_t device) {
    const unsigned int majorNumber = major(device);
    return (majorNumber >= 136 && majorNumber <= 143) || majorNumber == 3;
}

}  // namespace

std::optional<size_t> UnreadBytes(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
    // A reader that is gone reads nothing more: no use waiting for it.
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
    int unread = 0;
    if (S_ISSOCK(st.st_mode)) {
        if (::ioctl(fd, SIOCOUTQ, &unread) != 0) return 0;
    } else if (S_ISFIFO(st.st_mode)) {
        // A pipe's two ends share one buffer: asked on the write end, FIONREAD counts
        // what the reader has not read.
        if (::ioctl(fd, FIONREAD, &unread) != 0) return 0;
    } else if (S_ISCHR(st.st_mode) && ::isatty(fd) == 1) {
        if (IsPtySlave(st.st_rdev)) return std::nullopt;
        if (::ioctl(fd, TIOCOUTQ, &unread) != 0) return 0;
    } else {
        return 0;
    }
    return unread > 0 ? static_cast<size_t>(unread) : 0;
}

bool BufferedLine::CharReady() {
    if (buffer_.empty()) Fill();
    return !buffer_.empty();
}

uint8_t BufferedLine::ReadChar() {
    if (!CharReady()) return 0;
    const uint8_t byte = buffer_.front();
    buffer_.pop_front();
    return byte;
}

void BufferedLine::FlushInput() {
    buffer_.clear();
    for (int i = 0; i < 64 && !lost_; ++i) {
        Fill();
        if (buffer_.empty()) break;
        buffer_.clear();
    }
}

void BufferedLine::Gather(std::string_view bytes) {
    if (lost_) return;
    output_ += bytes;
    if (output_.size() >= kOutputBound) Flush();
}

void BufferedLine::LoseCarrier() {
    Flush();
    lost_ = true;
}

void BufferedLine::Flush() {
    if (output_.empty()) return;
    // Taken out first: the buffer is empty again whatever Write meets.
    std::string bytes = std::exchange(output_, {});
    if (!lost_) Write(bytes);
    // Its room serves the next bytes gathered, unless Write gathered some meanwhile.
    if (output_.empty()) {
        bytes.clear();
        output_.swap(bytes);
    }
}

}  // namespace quandrix
