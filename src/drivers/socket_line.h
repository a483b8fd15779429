// The caller on a telnet socket the BBS host hands over by its descriptor number (the
// host accepted the connection and started the door with the socket open).
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

#include "drivers/buffered_line.h"
#include "drivers/fd_line.h"
#include "protocol/telnet_protocol.h"

namespace quandrix {

// How many typed bytes wait unread at most; more are dropped as they arrive (a caller
// cannot type ahead that far, so only a flood is lost).
inline constexpr size_t kTypedAheadLimit = 64 * 1024;

// Speaks telnet on the socket (see TelnetProtocol): what the door sends has IAC doubled,
// what the caller typed comes without commands. The socket's file description is shared
// with the host, so it is never made non-blocking: every call uses MSG_DONTWAIT. The
// descriptor is never closed. The caller is gone at end of file, on any read or write
// error (EPIPE, ECONNRESET, ...), when a write stalls past the limit, or on SIGHUP.
class SocketLine : public BufferedLine {
public:
    explicit SocketLine(int fd, std::chrono::milliseconds stallLimit = kDefaultStallLimit);
    ~SocketLine() override;

    // Checks the descriptor (open, and a stream socket) and sends the door's telnet
    // options. Throws Error naming the descriptor when it cannot serve.
    void Open() override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    // The host's socket is not the door's to reopen; Close and Open again still keep the
    // caller (the descriptor is never closed).
    bool CanReopen() const override { return false; }

    void SendString(std::string_view bytes) override;
    bool CarrierLost() override;
    int WaitHandle() const override { return open_ ? fd_ : -1; }

private:
    // Reads what the socket has ready, runs it through the telnet layer and sends its
    // answers; notes end of file and errors as carrier loss.
    void Fill() override;
    // Writes bytes already in telnet form, bounded by the stall limit.
    void Write(std::string_view bytes);

    int fd_;
    std::chrono::milliseconds stallLimit_;
    bool open_ = false;
    bool started_ = false;
    TelnetProtocol telnet_;
};

}  // namespace quandrix
