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

// Speaks telnet on the socket (see TelnetProtocol): what the door sends has IAC doubled,
// what the caller typed comes without commands. The door's bytes are escaped as they are
// sent and gathered in that form (see BufferedLine); the client reads a stream, so where
// the writes split it does not matter. The socket's file description is shared
// with the host, so it is never made non-blocking: every call uses MSG_DONTWAIT. The
// descriptor is never closed. The caller is gone at end of file, on any read or write
// error (EPIPE, ECONNRESET, ...), when a write stalls past the limit, or on SIGHUP.
//
// With SocketProtocol::Raw the bytes pass unchanged both ways (no options sent, no IAC
// doubled or taken off): for a host that speaks telnet to the caller itself and hands the
// door a plain byte stream.
enum class SocketProtocol { Telnet, Raw };

class SocketLine : public BufferedLine {
public:
    explicit SocketLine(int fd, std::chrono::milliseconds stallLimit = kDefaultStallLimit,
                        SocketProtocol protocol = SocketProtocol::Telnet);
    ~SocketLine() override;

    // Checks the descriptor (open, and a stream socket) and sends the door's telnet
    // options. Throws Error naming the descriptor when it cannot serve.
    void Open() override;
    // Writes what was gathered first.
    void Close() override;
    bool IsOpen() const override { return open_; }
    // The host's socket is not the door's to reopen; Close and Open again still keep the
    // caller (the descriptor is never closed).
    bool CanReopen() const override { return false; }

    void SendString(std::string_view bytes) override;
    bool CarrierLost() override;
    int WaitHandle() const override { return open_ ? fd_ : -1; }
    // What the socket has not sent, or sent and not had acknowledged.
    std::optional<size_t> UnreadOutput() override;

protected:
    int Descriptor() const { return fd_; }

private:
    // Reads what the socket has ready, runs it through the telnet layer and sends its
    // answers at once, behind what was gathered; notes end of file and errors as carrier
    // loss.
    void Fill() override;
    // Writes bytes already in telnet form, bounded by the stall limit: at once, waiting
    // with poll() only when the socket takes less than all.
    void Write(std::string_view bytes) override;

    int fd_;
    std::chrono::milliseconds stallLimit_;
    bool open_ = false;
    bool started_ = false;
    SocketProtocol protocol_;
    TelnetProtocol telnet_;
};

// CONNECT=<port>: the door connects to a BBS that listens on the loopback address
// (127.0.0.1) for it, ENiGMA½'s socket doors for one, and the caller is on that connection,
// raw. The connection is the door's own: closed when the line is destroyed. Throws Error
// (Bad file number) naming the port when the connection cannot be made.
class ConnectLine : public SocketLine {
public:
    explicit ConnectLine(int port);
    ~ConnectLine() override;
};

}  // namespace quandrix
