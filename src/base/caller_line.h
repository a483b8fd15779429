// The caller's line: the connection over which every byte to and from the caller goes.
// Abstract so that tests can use a fake line; the real ones are in fd_line.h (a serial
// device, or the stdin/stdout a BBS host hands over).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrix {

class CallerLine {
public:
    virtual ~CallerLine() = default;

    // Opens the line, keeping the line settings the BBS left. Throws Error on failure.
    virtual void Open() = 0;
    // Releases the line. The caller stays connected (DTR is not dropped): the BBS takes
    // the caller back. Safe to call when not open.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Whether Close followed by Open gives the same connection back (a serial port does;
    // stdin/stdout and inherited sockets cannot be reopened).
    virtual bool CanReopen() const = 0;

    // Sends the bytes in order, unchanged, waiting while the line holds them back, but
    // never without bound: a line that takes nothing for a long time counts as carrier
    // loss. Nothing is sent once the carrier is lost. A line may gather the bytes and
    // send them later, with what follows, in one write: at the latest at Flush, at
    // Close, or when the gathered bytes pass its bound.
    virtual void SendString(std::string_view bytes) = 0;
    // Sends what SendString gathered. The door calls it before it waits (for a key, a
    // pause, the clock), so the caller sees everything sent before the door sleeps.
    virtual void Flush() = 0;
    // Whether a received byte is waiting (reads what the line has ready, never blocks).
    virtual bool CharReady() = 0;
    // Whether a byte already taken in waits, without another look at the line: for the
    // moment right after CarrierLost, which has just taken in what the line had ready.
    // By default CharReady.
    virtual bool CharTakenIn() { return CharReady(); }
    // Removes and returns the oldest received byte; 0 when none waits.
    virtual uint8_t ReadChar() = 0;
    // Discards every received byte waiting.
    virtual void FlushInput() = 0;
    // Whether the caller is gone: DCD off, hangup, end of input, or a read or write error.
    virtual bool CarrierLost() = 0;

    // The file descriptor to wait on for input, or -1 when there is none.
    virtual int WaitHandle() const = 0;

    // How many of the bytes written (after Flush) the other side has not read yet, where
    // the line can tell: a pipe's unread bytes, a socket's unsent or unacknowledged ones, a
    // serial device's output queue. nullopt where it cannot: a pseudo-terminal's reader
    // takes the bytes from the master side, which the door's side cannot see. 0 once the
    // line is closed or the caller gone (nothing will be read any more).
    virtual std::optional<size_t> UnreadOutput() { return 0; }
};

}  // namespace quandrix
