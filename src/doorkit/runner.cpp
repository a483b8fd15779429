#include "doorkit/runner.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "drivers/environment.h"
#include "drivers/errors.h"
#include "drivers/fd_line.h"
#include "drivers/paths.h"
#include "drivers/poll_wait.h"
#include "drivers/signals.h"
#include "drivers/system_log.h"
#include "drivers/system.h"
#include "drivers/terminal_console.h"

namespace quandrix {
namespace {

// Waits on whatever the door has at the moment: the line exists only after start-up,
// and a port reset reopens it. The poll set is kept between waits (it remembers sources
// that hung up) and made anew only when a descriptor changes.
class DoorWait : public InputWait {
public:
    DoorWait(const std::unique_ptr<CallerLine>& line, const LocalConsole& console)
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
    const LocalConsole& console_;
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

}  // namespace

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
    std::unique_ptr<TerminalConsole> terminal;
    if (!callerOnStdio && IsTerminal(0) && IsTerminal(1)) {
        // A terminal is opened for reading and writing: its standard input serves both.
        terminal = std::make_unique<TerminalConsole>(0);
        AddTerminalRestoreHook(RestoreConsoleTerminal);
    }
    LocalConsole console(terminal.get(), clock);
    ProcessSystemLog log(/*alsoStandardError=*/false);

    std::unique_ptr<CallerLine> line;
    DoorWait wait(line, console);
    Door door(Door::Services{
        clock, console, wait, environment,
        [&](const DoorState& state, Door::LineKind kind) -> CallerLine& {
            if (kind == Door::LineKind::Stdio) {
                line = std::make_unique<StdioLine>();
            } else {
                line = std::make_unique<SerialLine>(SerialDevice(environment, state.comPort));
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
