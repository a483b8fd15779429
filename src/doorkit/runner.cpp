#include "doorkit/runner.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "drivers/environment.h"
#include "base/errors.h"
#include "drivers/fd_line.h"
#include "drivers/paths.h"
#include "drivers/poll_wait.h"
#include "drivers/signals.h"
#include "drivers/socket_line.h"
#include "drivers/system_log.h"
#include "drivers/system.h"
#include "drivers/system_clock.h"
#include "drivers/sysop_terminal.h"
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
    std::string Reason() const { return std::strerror(error_); }

private:
    int fd_;
    int error_;
};

}  // namespace

StreamIdentity IdentifyStream(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return {};
    StreamIdentity id;
    id.open = true;
    if (::isatty(fd) == 1) {
        id.terminal = true;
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
                               const StreamIdentity& standardOutput,
                               const StreamIdentity& console, bool callerOnStandardStreams) {
    if (!standardError.open || SameStream(standardError, console)) return false;
    if (callerOnStandardStreams &&
        (SameStream(standardError, standardInput) || SameStream(standardError, standardOutput))) {
        return false;
    }
    return true;
}

std::string JoinArguments(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

int RunDoor(const std::string& commandLine, const std::function<void(Door&)>& body) {
    InstallDoorSignals();
    SystemClock clock;
    ProcessEnvironment environment;

    // The sysop's console is the terminal the door runs on, unless that terminal is the
    // caller's line (STDIO without LOCAL): then there is no console.
    const bool callerOnStdio =
        ContainsWord(commandLine, "STDIO") && !ContainsWord(commandLine, "LOCAL");
    // When standard input and output are not a terminal, the console is the door's
    // controlling terminal, if it has one.
    std::unique_ptr<ControllingTerminal> controlling;
    int consoleFd = -1;
    if (!callerOnStdio) {
        if (IsTerminal(0) && IsTerminal(1)) {
            // A terminal is opened for reading and writing: its standard input serves both.
            consoleFd = 0;
        } else {
            controlling = std::make_unique<ControllingTerminal>();
            consoleFd = controlling->fd();
        }
    }
    std::unique_ptr<RealSysopTerminal> terminal;
    if (consoleFd >= 0) {
        terminal = std::make_unique<RealSysopTerminal>(consoleFd);
        AddTerminalRestoreHook(RestoreSysopTerminal);
    }
    SysopConsole console(terminal.get(), clock);
    ProcessSystemLog log(ErrorsAlsoToStandardError(
        IdentifyStream(2), IdentifyStream(0), IdentifyStream(1),
        consoleFd >= 0 ? IdentifyStream(consoleFd) : StreamIdentity{}, callerOnStdio));

    // A local visit is the sysop at the console: without one it could be neither seen nor
    // played, and would only wait for its time-out.
    if (!terminal && ContainsWord(commandLine, "LOCAL")) {
        log.Write("LOCAL needs the sysop's terminal: standard input and output are not a "
                  "terminal and there is no controlling terminal (/dev/tty: " +
                  (controlling ? controlling->Reason() : std::string("not tried")) + ")");
        return 1;
    }

    std::unique_ptr<CallerLine> line;
    DoorWait wait(line, console);
    Door door(Door::Services{
        clock, console, wait, environment,
        [&](const DoorState& state, Door::LineKind kind) -> CallerLine& {
            if (kind == Door::LineKind::Stdio) {
                line = std::make_unique<StdioLine>();
            } else if (kind == Door::LineKind::Socket) {
                line = std::make_unique<SocketLine>(state.socketHandle);
            } else {
                line = std::make_unique<SerialLine>(
                    state.serialDevice.empty() ? SerialDevice(environment, state.comPort)
                                               : state.serialDevice,
                    kDefaultStallLimit, SerialHasCarrierDetect(environment, state.comPort));
            }
            return *line;
        },
        std::filesystem::current_path(), log});

    int status = 0;
    try {
        try {
            body(door);
        } catch (const Error& e) {
            door.ReportError(e);
        }
    } catch (const DoorExit& end) {
        status = end.status;
    }
    if (line) line->Close();
    RunTerminalRestoreHooks();
    return status;
}

}  // namespace quandrix
