#include "drivers/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "drivers/signals.h"

namespace quandrix {
namespace {

bool IsRetryable(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

std::string SocketName(int fd) { return "SOCKET=" + std::to_string(fd); }

// A connection to 127.0.0.1:port, made within a bound (a loopback listener answers at
// once; a full backlog must not hold the door for long).
int ConnectLoopback(int port) {
    const std::string where = "cannot reach the BBS on 127.0.0.1 port " + std::to_string(port) +
                              " (CONNECT=" + std::to_string(port) + "): ";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) throw Error(ErrorCode::BadFileNumber, where + ErrnoText(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    int err = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        err = errno;
        if (err == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int ready = ::poll(&p, 1, 10000);
            socklen_t size = sizeof err;
            if (ready <= 0) {
                err = ready == 0 ? ETIMEDOUT : errno;
            } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) {
                err = errno;
            }
        }
    }
    if (err != 0) {
        ::close(fd);
        throw Error(ErrorCode::BadFileNumber, where + ErrnoText(err));
    }
    // The description is the door's own, but the line's calls are made as for a shared
    // one (MSG_DONTWAIT each), so the descriptor goes back to blocking.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace

SocketLine::SocketLine(int fd, std::chrono::milliseconds stallLimit, SocketProtocol protocol)
    : fd_(fd), stallLimit_(stallLimit), protocol_(protocol) {}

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
    if (!started_ && protocol_ == SocketProtocol::Telnet) {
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

std::optional<size_t> SocketLine::UnreadOutput() {
    if (!open_ || lost_ || HangupRequested()) return 0;
    return UnreadBytes(fd_);
}

void SocketLine::SendString(std::string_view bytes) {
    if (!open_) return;
    if (protocol_ == SocketProtocol::Raw) {
        Gather(bytes);
        return;
    }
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
        const bool raw = protocol_ == SocketProtocol::Raw;
        if (!raw) telnet_.Receive({bytes, static_cast<size_t>(n)});
        const std::string typed =
            raw ? std::string(bytes, static_cast<size_t>(n)) : telnet_.TakeTyped();
        const size_t room = kTypedAheadLimit - std::min(kTypedAheadLimit, buffer_.size());
        buffer_.insert(buffer_.end(), typed.begin(), typed.begin() + std::min(room, typed.size()));
        // Answers to the client's negotiation go out now, behind what was gathered.
        const std::string answers = raw ? std::string() : telnet_.TakeToSend();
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

ConnectLine::ConnectLine(int port)
    : SocketLine(ConnectLoopback(port), kDefaultStallLimit, SocketProtocol::Raw) {}

ConnectLine::~ConnectLine() {
    Close();
    ::close(Descriptor());
}

}  // namespace quandrix
