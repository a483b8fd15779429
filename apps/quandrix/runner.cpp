#include "runner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/errors.h"
#include "doorkit/terminal_answer.h"
#include "drivers/environment.h"
#include "drivers/fd_line.h"
#include "drivers/paths.h"
#include "drivers/poll_wait.h"
#include "drivers/signals.h"
#include "drivers/socket_line.h"
#include "drivers/sysop_terminal.h"
#include "drivers/system.h"
#include "drivers/system_clock.h"
#include "drivers/system_log.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// Waits on whatever the door has at the moment: the line exists only after start-up,
// and a port reset reopens it. The poll set is kept between waits (it remembers sources
// that hung up) and made anew only when a descriptor changes.
class DoorWait : public InputWait {
public:
    DoorWait(const std::unique_ptr<CallerLine>& line, const SysopConsole& console)
        : line_(line), console_(console) {}
    void WaitForInput(std::chrono::milliseconds timeout) override {
        const std::vector<int> fds = {line_ && line_->IsOpen() ? line_->WaitHandle() : -1,
                                      console_.WaitHandle()};
        if (!poll_ || fds != fds_) {
            fds_ = fds;
            poll_ = std::make_unique<PollWait>(fds);
        }
        poll_->WaitForInput(timeout);
    }

private:
    const std::unique_ptr<CallerLine>& line_;
    const SysopConsole& console_;
    std::vector<int> fds_;
    std::unique_ptr<PollWait> poll_;
};

// The serial device for COMn: the environment variable QUANDRIX_COMn when it is set
// (for example /dev/ttyUSB0), else the standard device of the port.
std::string SerialDevice(const Environment& env, int port) {
    if (auto device = env.Get("QUANDRIX_COM" + std::to_string(port)); device && !device->empty()) {
        return *device;
    }
    return SerialDeviceForPort(port);
}

// Whether the COMn line has DCD: yes, unless the sysop's QUANDRIX_COMn_DCD says "none"
// (a three-wire cable or an adapter without the line, whose DCD would read as off).
bool SerialHasCarrierDetect(const Environment& env, int port) {
    const auto setting = env.Get("QUANDRIX_COM" + std::to_string(port) + "_DCD");
    return !setting || UpperAscii(*setting) != "NONE";
}

bool SameStream(const StreamIdentity& a, const StreamIdentity& b) {
    return a.open && b.open && a.terminal == b.terminal && a.device == b.device &&
           (a.terminal || a.inode == b.inode);
}

// The controlling terminal, opened for the console when standard input and output are
// not a terminal (`quandrix LOCAL > out.txt`); closed again when the door ends.
class ControllingTerminal {
public:
    ControllingTerminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)), error_(errno) {}
    ~ControllingTerminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    ControllingTerminal(const ControllingTerminal&) = delete;
    ControllingTerminal& operator=(const ControllingTerminal&) = delete;
    int fd() const { return fd_; }
    // Why it could not be opened.
    std::string Reason() const { return ErrnoText(error_); }

private:
    int fd_;
    int error_;
};

// Whether the terminal decodes UTF-8, asked of the terminal itself: "é" in UTF-8 takes
// one column on a terminal that decodes UTF-8 and two on one that shows bytes, which the
// cursor's position after it tells (ESC[6n). The line is wiped again. A terminal that
// does not answer within a second is taken for one of bytes, the PC's own.
bool TerminalShowsUtf8(RealSysopTerminal& terminal) {
    TerminalAnswer answer;
    const bool answered = terminal.Ask("\r\xc3\xa9\x1b[6n", "\r\x1b[K", std::chrono::seconds(1),
                                       [&answer](char byte) { return answer.Take(byte); });
    return answered && answer.Column() == 2;
}

// The terminal of the sysop's console: the terminal the door runs on, when the sysop said
// it is theirs (LOCAL or CONSOLE) and the caller is not on it (STDIO without LOCAL); else
// there is none. When standard input and output are not a terminal, the door's
// controlling terminal, if it has one. It shows the PC's characters as UTF-8 when the
// sysop's locale uses UTF-8 (whether or not that locale is installed), and when no locale
// says, when the terminal answers that it decodes UTF-8.
class SysopTerminalChoice {
public:
    SysopTerminalChoice(bool wanted, const Environment& environment) {
        if (!wanted) return;
        if (IsTerminal(0) && IsTerminal(1)) {
            // A terminal is opened for reading and writing: its standard input serves both.
            fd_ = 0;
        } else {
            controlling_ = std::make_unique<ControllingTerminal>();
            fd_ = controlling_->fd();
        }
        if (fd_ >= 0) {
            const std::optional<bool> localeUtf8 = LocaleUsesUtf8(environment);
            terminal_ = std::make_unique<RealSysopTerminal>(
                fd_, localeUtf8.value_or(false) ? GlyphEncoding::Utf8 : GlyphEncoding::RawBytes);
            AddTerminalRestoreHook(RestoreSysopTerminal);
            if (!localeUtf8 && TerminalShowsUtf8(*terminal_)) {
                terminal_->SetGlyphEncoding(GlyphEncoding::Utf8);
            }
        }
    }
    // Null when there is none.
    RealSysopTerminal* terminal() const { return terminal_.get(); }
    StreamIdentity Identity() const { return fd_ >= 0 ? IdentifyStream(fd_) : StreamIdentity{}; }
    // Prints the lines on the sysop's terminal, once the console has given it back.
    void PrintAfterTheConsole(const std::vector<std::string>& lines) const {
        if (fd_ < 0 || lines.empty()) return;
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Why the controlling terminal could not serve.
    std::string ControllingReason() const {
        return controlling_ ? controlling_->Reason() : std::string("not tried");
    }

private:
    std::unique_ptr<ControllingTerminal> controlling_;  // closed again when the door ends
    int fd_ = -1;
    std::unique_ptr<RealSysopTerminal> terminal_;
};

// Makes the caller's line the start-up asks for, kept in line. A caller on standard input
// and output must be there (NoCallerOnStandardStreams), and standard error is then decided
// again: it may be the caller's screen. standard holds standard input, output and error
// as the door found them at its start (nothing opens or closes them since).
DoorServices::LineFactory LineOpener(std::unique_ptr<CallerLine>& line,
                                     const Environment& environment, const CommandLine& commandLine,
                                     ProcessSystemLog& log,
                                     const std::array<StreamIdentity, 3>& standard) {
    return [&line, &environment, &commandLine, &log, standard](const DoorState& state,
                                                               Door::LineKind kind) -> CallerLine& {
        if (kind == Door::LineKind::Stdio) {
            const StreamIdentity& in = standard[0];
            const StreamIdentity& out = standard[1];
            log.SetAlsoStandardError(
                ErrorsAlsoToStandardError(standard[2], in, out, StreamIdentity{}, true));
            if (const std::string why = NoCallerOnStandardStreams(in, out); !why.empty()) {
                throw Error(ErrorCode::BadFileNumber, why);
            }
            line = std::make_unique<StdioLine>();
        } else if (kind == Door::LineKind::Connect) {
            line = std::make_unique<ConnectLine>(commandLine.connectPort);
        } else if (kind == Door::LineKind::Socket) {
            line = std::make_unique<SocketLine>(state.socketHandle);
        } else {
            line = std::make_unique<SerialLine>(
                state.serialDevice.empty() ? SerialDevice(environment, state.comPort)
                                           : state.serialDevice,
                kDefaultStallLimit, SerialHasCarrierDetect(environment, state.comPort));
        }
        return *line;
    };
}

// Runs the body; a kit failure is reported (which ends the door), and the end's status
// returned.
int RunBody(Door& door, const std::function<void(Door&)>& body) {
    try {
        try {
            body(door);
        } catch (const Error& e) {
            door.ReportError(e);
        }
    } catch (const DoorExit& end) {
        return end.status;
    }
    return 0;
}

}  // namespace

StreamIdentity IdentifyStream(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    StreamIdentity id;
    id.open = true;
    id.type = S_ISSOCK(st.st_mode)   ? StreamType::Socket
              : S_ISFIFO(st.st_mode) ? StreamType::Pipe
              : S_ISREG(st.st_mode)  ? StreamType::RegularFile
                                     : StreamType::OtherFile;
    if (::isatty(fd) == 1) {
        id.terminal = true;
        id.type = StreamType::Terminal;
        // The terminal's own device: /dev/tty and /dev/pts/N opened for the same terminal
        // are different inodes.
        unsigned int device = 0;
        id.device = ::ioctl(fd, TIOCGDEV, &device) == 0 ? device : st.st_rdev;
        return id;
    }
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
}

bool ErrorsAlsoToStandardError(const StreamIdentity& standardError,
                               const StreamIdentity& standardInput,
                               const StreamIdentity& standardOutput, const StreamIdentity& console,
                               bool callerOnStandardStreams) {
    if (!standardError.open || SameStream(standardError, console)) return false;
    if (callerOnStandardStreams &&
        (SameStream(standardError, standardInput) || SameStream(standardError, standardOutput))) {
        return false;
    }
    return true;
}

namespace {

std::string StreamWords(const StreamIdentity& id) {
    switch (id.type) {
        case StreamType::Closed: return "closed";
        case StreamType::Terminal: return "a terminal";
        case StreamType::Socket: return "a socket";
        case StreamType::Pipe: return "a pipe";
        case StreamType::RegularFile: return "a file";
        case StreamType::OtherFile: break;
    }
    return "a device that is no terminal (such as /dev/null)";
}

}  // namespace

std::string NoCallerOnStandardStreams(const StreamIdentity& standardInput,
                                      const StreamIdentity& standardOutput) {
    const StreamType in = standardInput.type;
    const StreamType out = standardOutput.type;
    const bool oneTerminalOrSocket = in == out &&
                                     (in == StreamType::Terminal || in == StreamType::Socket) &&
                                     SameStream(standardInput, standardOutput);
    if (oneTerminalOrSocket || (in == StreamType::Pipe && out == StreamType::Pipe)) return {};
    std::string words = "STDIO finds no caller on standard input and output (standard input is " +
                        StreamWords(standardInput) + ", standard output " +
                        (in == out && in != StreamType::OtherFile && in != StreamType::Closed
                             ? "another one"
                             : StreamWords(standardOutput)) +
                        "): the BBS must give the door its caller as one terminal, one socket or "
                        "a pair of pipes";
    return words;
}

DescriptorKind DescribeDescriptor(int fd, const std::vector<StreamIdentity>& doorsOwn) {
    const StreamIdentity id = IdentifyStream(fd);
    if (id.type == StreamType::Socket) {
        int type = 0;
        socklen_t size = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM) {
            return DescriptorKind::StreamSocket;
        }
        return DescriptorKind::Unusable;
    }
    if (id.type != StreamType::Terminal) return DescriptorKind::Unusable;
    for (const StreamIdentity& own : doorsOwn) {
        if (SameStream(id, own)) return DescriptorKind::Unusable;
    }
    return DescriptorKind::SerialDevice;
}

int RunDoor(const CommandLine& commandLine, const DoorIdentity& identity,
            const std::function<void(Door&)>& body) {
    InstallDoorSignals();
    SystemClock clock;
    ProcessEnvironment environment;

    const bool callerOnStdio = commandLine.stdioWord && !commandLine.local;
    const SysopTerminalChoice sysop(ConsoleWanted(commandLine) && !callerOnStdio, environment);
    SysopConsole console(sysop.terminal(), clock);
    // The standard streams as they are at the start, looked at once for the log and for
    // the descriptors the door calls its own.
    const std::array<StreamIdentity, 3> standard = {IdentifyStream(0), IdentifyStream(1),
                                                    IdentifyStream(2)};
    const StreamIdentity& standardInput = standard[0];
    const StreamIdentity& standardOutput = standard[1];
    const StreamIdentity sysopStream = sysop.Identity();
    ProcessSystemLog log(ErrorsAlsoToStandardError(standard[2], standardInput, standardOutput,
                                                   sysopStream, callerOnStdio));

    // A local visit is the sysop at the console: without one it could be neither seen nor
    // played, and would only wait for its time-out. CONSOLE names a terminal that is not
    // there.
    if (!sysop.terminal() && (commandLine.local || (commandLine.console && !callerOnStdio))) {
        log.Write(std::string(commandLine.local ? "LOCAL" : "CONSOLE") +
                  " needs the sysop's terminal: standard input and output are not a "
                  "terminal and there is no controlling terminal (/dev/tty: " +
                  sysop.ControllingReason() + ")");
        return 1;
    }

    std::unique_ptr<CallerLine> line;
    DoorWait wait(line, console);
    const std::vector<StreamIdentity> doorsOwn = {standardInput, standardOutput, sysopStream};
    Door door(Door::Services{clock, console, wait, environment,
                             LineOpener(line, environment, commandLine, log, standard),
                             std::filesystem::current_path(), log, RealFileSystem::Instance(),
                             [&doorsOwn](int fd) { return DescribeDescriptor(fd, doorsOwn); }},
              identity);
    const int status = RunBody(door, body);
    if (line) line->Close();
    console.Flush();
    RunTerminalRestoreHooks();
    // Below the picture, where the terminal's next output (the shell's prompt, the BBS's
    // screen) leaves them in sight.
    sysop.PrintAfterTheConsole(door.LastWords());
    return status;
}

}  // namespace quandrix
