#include "drivers/socket_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/errors.h"
#include "drivers/signals.h"

namespace quandrix {
namespace {

bool IsRetryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

std::string SocketName(int fd) { return "SOCKET=" + std::to_string(fd); }

}  // namespace

SocketLine::SocketLine(int fd, std::chrono::milliseconds stallLimit)
    : fd_(fd), stallLimit_(stallLimit) {}

SocketLine::~SocketLine() { Close(); }

void SocketLine::Open() {
    if (open_) return;
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        throw Error(ErrorCode::BadFileNumber, "cannot use the caller's telnet socket: descriptor " +
                                                  std::to_string(fd_) + " (" + SocketName(fd_) +
                                                  ") is not open");
    }
    int type = 0;
    socklen_t size = sizeof type;
    if (!S_ISSOCK(st.st_mode) || ::getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &size) != 0 ||
        type != SOCK_STREAM) {
        throw Error(ErrorCode::BadFileNumber, "cannot use the caller's telnet socket: descriptor " +
                                                  std::to_string(fd_) + " (" + SocketName(fd_) +
                                                  ") is not a stream socket");
    }
    // A listening socket has no caller on it: reading it would end the visit at once as
    // though the caller had hung up.
    int listening = 0;
    size = sizeof listening;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening != 0) {
        throw Error(ErrorCode::BadFileNumber,
                    "cannot use the caller's telnet socket: descriptor " + std::to_string(fd_) +
                        " (" + SocketName(fd_) +
                        ") is a listening socket, not a caller's connection");
    }
    open_ = true;
    if (!started_) {
        started_ = true;
        telnet_.Start();
        Gather(telnet_.TakeToSend());  // the door's options go out with its first output
    }
}

void SocketLine::Close() {
    if (open_) Flush();
    open_ = false;
}

bool SocketLine::CarrierLost() {
    if (open_) Fill();  // a hangup behind unread keys is seen too
    return lost_ || HangupRequested();
}

void SocketLine::SendString(std::string_view bytes) {
    if (!open_) return;
    telnet_.Send(bytes);
    Gather(telnet_.TakeToSend());
}

void SocketLine::Fill() {
    // Up to the end of what is there, so that an end of file behind the last keys is
    // seen; bounded, so that a flood cannot hold the door here.
    for (int reads = 0; reads < 16 && open_ && !lost_; ++reads) {
        char bytes[4096];
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && !IsRetryable(errno))) {
            LoseCarrier();  // end of file, ECONNRESET, ...
            return;
        }
        if (n < 0) return;
        telnet_.Receive({bytes, static_cast<size_t>(n)});
        const std::string typed = telnet_.TakeTyped();
        const size_t room = kTypedAheadLimit - std::min(kTypedAheadLimit, buffer_.size());
        buffer_.insert(buffer_.end(), typed.begin(), typed.begin() + std::min(room, typed.size()));
        // Answers to the client's negotiation go out now, behind what was gathered.
        const std::string answers = telnet_.TakeToSend();
        if (!answers.empty()) {
            Gather(answers);
            Flush();
        }
    }
}

void SocketLine::Write(std::string_view bytes) {
    using SteadyClock = std::chrono::steady_clock;
    auto deadline = SteadyClock::now() + stallLimit_;
    bool waitForRoom = false;
    while (!bytes.empty() && !lost_ && !HangupRequested()) {
        if (waitForRoom) {
            const Room room = WaitForRoom(fd_, deadline);
            if (room == Room::Lost) {
                lost_ = true;  // gone, or the caller took nothing for the whole stall limit
                return;
            }
            if (room == Room::Again) continue;
        }
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            deadline = SteadyClock::now() + stallLimit_;
            waitForRoom = !bytes.empty();  // less than all: the socket is full for now
        } else if (n == 0 || IsRetryable(errno)) {
            waitForRoom = true;  // EAGAIN: wait until it takes bytes again
        } else {
            lost_ = true;  // EPIPE, ECONNRESET, ...
        }
    }
}

}  // namespace quandrix
