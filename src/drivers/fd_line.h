// The real caller's lines: the stdin/stdout a Linux BBS host hands over (a pty, a pipe or a
// socket), and a serial device. Both read without ever blocking, write with a bound on how
// long the line may take nothing, and treat any sign of the caller being gone (end of input,
// a read or write error, a hangup, a hangup signal, DCD off) as carrier loss.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/buffered_line.h"

namespace quandrix {

// A terminal's settings (a termios), defined where the terminal headers are.
struct SavedTermios;

// How long a write may wait with no byte taken before the caller counts as gone.
inline constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::seconds(60);

// What both lines share: the input buffer filled from a readable descriptor, output
// gathered and written in one go when the door is about to wait, bounded writes, and the
// record of carrier loss (once lost, always lost).
class FdLine : public BufferedLine {
public:
    FdLine(const FdLine&) = delete;
    FdLine& operator=(const FdLine&) = delete;

    void SendString(std::string_view bytes) override { Gather(bytes); }
    std::optional<size_t> UnreadOutput() override;

protected:
    // One direction of the line. A socket is read and written with per-call non-blocking
    // flags; a descriptor that may block (one shared with the BBS that could not be
    // reopened) is written in pieces of at most PIPE_BUF bytes after poll() said it can
    // take them. A non-blocking one is written at once, and waited on with poll() only
    // when it takes less than it was given.
    struct Channel {
        int fd = -1;
        bool socket = false;
        bool mayBlock = false;
        bool owned = false;  // ours to close
    };

    explicit FdLine(std::chrono::milliseconds stallLimit) : stallLimit_(stallLimit) {}

    // Reads what the input has ready into the buffer without blocking; notes end of input,
    // read errors and hangups as carrier loss.
    void Fill() override;
    // Writes every byte unless the caller is gone: a hangup, a write error, or nothing
    // taken for the whole stall limit.
    void Write(std::string_view bytes) override;
    // Whether carrier loss was seen on the line or a hangup signal arrived.
    bool LostSoFar() const;
    void CloseChannels();

    Channel in_;
    Channel out_;

private:
    std::chrono::milliseconds stallLimit_;
};

// The caller on the process's stdin and stdout (or on any two descriptors given).
//
// Nothing is changed on the descriptors themselves, whose file descriptions the BBS host
// shares: for non-blocking reads and writes a pipe or terminal is reopened through
// /proc/self/fd as a description of our own; a socket gets MSG_DONTWAIT on each call.
// A terminal on input is put in raw mode (no echo, no line editing, no signal keys, no
// CR/NL mapping, 8 bits), and output post-processing is turned off on the output's
// terminal, so bytes pass unchanged both ways; Close, and RestoreCallerTerminal on a
// crash, put the settings back. The descriptors are never closed.
class StdioLine : public FdLine {
public:
    explicit StdioLine(int inFd = 0, int outFd = 1,
                       std::chrono::milliseconds stallLimit = kDefaultStallLimit);
    ~StdioLine() override;

    void Open() override;  // throws Error when a descriptor is unusable
    void Close() override;
    bool IsOpen() const override { return open_; }
    // The host's descriptors cannot be got back once given up; Close and Open again
    // still keep the caller.
    bool CanReopen() const override { return false; }
    bool CarrierLost() override;
    int WaitHandle() const override { return inFd_; }

private:
    // A channel on fd for non-blocking use that leaves fd's file description alone.
    static Channel PrivateChannel(int fd, int access);
    void EnterRawMode();
    void LeaveRawMode();

    int inFd_;
    int outFd_;
    bool open_ = false;
    std::unique_ptr<SavedTermios> inTerminal_;   // input's terminal, set while raw
    std::unique_ptr<SavedTermios> outTerminal_;  // output's, when a different terminal
};

// Puts the terminals a StdioLine made raw, and an open SerialLine's device, back as they
// were. Async-signal-safe: it is the terminal restore hook both lines register (see
// signals.h), and safe to call at any time.
void RestoreCallerTerminal();

// The serial device of port COMn: "/dev/ttyS0" for COM1 up to "/dev/ttyS3" for COM4, and
// so on. Throws Error for a port number below 1.
std::string SerialDeviceForPort(int port);

// The caller on a serial device, the modem the BBS answered with.
//
// Open keeps the rate the BBS set, makes the line raw 8N1 with RTS/CTS flow control, lets
// DCD count (CLOCAL off) and keeps DTR up on close (HUPCL off), so that closing and
// reopening for a port reset never hangs up the caller, and raises DTR and RTS. Close
// puts the settings found at Open back, HUPCL still off, and so does a fatal signal
// (RestoreCallerTerminal). A device without modem lines
// (a pty) is taken as having carrier.
class SerialLine : public FdLine {
public:
    // hasCarrierDetect false: the line has no DCD (a cable or adapter without it, as the
    // sysop's setting says); then CLOCAL is on and only hangups and errors end the visit.
    explicit SerialLine(std::string device,
                        std::chrono::milliseconds stallLimit = kDefaultStallLimit,
                        bool hasCarrierDetect = true);
    ~SerialLine() override;

    void Open() override;  // throws Error naming the device
    void Close() override;
    bool IsOpen() const override { return in_.fd >= 0; }
    bool CanReopen() const override { return true; }
    bool CarrierLost() override;
    int WaitHandle() const override { return in_.fd; }

    const std::string& Device() const { return device_; }

private:
    std::string device_;
    bool hasCarrierDetect_;
    std::unique_ptr<SavedTermios> saved_;  // the settings found at Open
};

}  // namespace quandrix
