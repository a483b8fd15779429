// What the parts of the door kit share: the door's record (DoorState) for the whole run,
// the services it reaches the operating system through, the caller's line, and what the
// start-up decided and the endings need. One DoorCore belongs to one Door; each part
// (DoorStart, DoorScreens, DoorInput, SysopDesk, DoorEndings) works on it through the
// references of DoorPart, under the names its code uses, and reaches the other parts by
// theirs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/caller_line.h"
#include "base/clock.h"
#include "base/input_wait.h"
#include "console/sysop_console.h"
#include "doorkit/command_line.h"
#include "doorkit/line_choice.h"
#include "drivers/environment.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// Thrown to end the program with the given exit status; caught only by the entry.
struct DoorExit {
    int status;
};

// Who the door is, handed to the kit by the game: its name and version in the kit's texts
// and the status line, its short id, and the seconds a caller may stay idle.
struct DoorIdentity {
    std::string name;
    std::string version;
    std::string id;
    int16_t keyboardTimeout = 0;
};

// What the door reaches the operating system through: the real ones in the program,
// fakes in the tests.
struct DoorServices {
    // Makes the caller's line once start-up knows the caller (the drop file's COM port);
    // the line must outlive the Door.
    using LineFactory = std::function<CallerLine&(const DoorState&, CallerLineKind)>;

    Clock& clock;
    SysopConsole& console;
    InputWait& wait;
    const Environment& environment;
    LineFactory openLine;
    std::filesystem::path workDir;  // where LINTIX.ERR goes
    SystemLog& log;                 // errors and refusals in words, for the sysop
    // The files the kit and the game read and write: the disk in the program, a failing
    // wrapper in the tests of failures.
    FileSystem& files;
    // What a descriptor a DOOR32.SYS names is (an open socket, a serial device, or
    // neither); without it, neither.
    std::function<DescriptorKind(int fd)> describeDescriptor = {};
};

struct DoorCore {
    // The identity goes into state (doorName, doorVersion, doorId, keyboardTimeout).
    DoorCore(DoorServices services, const DoorIdentity& identity);

    DoorState state;
    DoorServices services;
    CallerLine* line = nullptr;
    std::unique_ptr<CallerLine> utf8Line;  // line for a UTF-8 caller, over the real line
    // How the caller's line is reached: chosen by the command line's words (and a
    // DOOR32.SYS drop file).
    CallerLineKind lineKind = CallerLineKind::DropFilePort;
    // Whether the door's own terminal is the sysop's console, whose keys are the sysop's
    // keys (see ChooseLine): known once DoorStartup chose the line.
    bool sysopKeys = false;
    CommandLine commandLine;  // as DoorStartup was given it

    // The ending (DoorEndings), which start-up, the time limits and the sysop's keys
    // prepare too.
    std::vector<std::string> lastWords;  // see DoorEndings::LastWords
    bool playing = false;                // BeginPlay was called
    bool endingNoted = false;            // the system log has this ending's line
    std::string endingWhy;               // why the door ends, for that line, when no refusal said
};

class DoorScreens;
class DoorInput;
class DoorStart;
class SysopDesk;
class DoorEndings;

// The parts of one door, for each part to reach the others.
struct DoorParts {
    DoorScreens& screens;
    DoorInput& input;
    DoorStart& start;
    SysopDesk& desk;
    DoorEndings& endings;
};

// The base of every part: the core under the names the parts' code uses, and the other
// parts. A part is made by its Door and lives as long as it; the parts may be bound
// before they are made, and are used only once all are.
class DoorPart {
public:
    DoorPart(DoorCore& core, const DoorParts& parts);

protected:
    using LineKind = CallerLineKind;

    // Whether the caller's line is open (false in local mode).
    bool Connected() const { return line_ != nullptr && line_->IsOpen(); }

    DoorState& state;
    Clock& clock_;
    SysopConsole& console_;
    InputWait& wait_;
    const Environment& environment_;
    DoorServices::LineFactory& openLine_;
    const std::filesystem::path& workDir_;
    SystemLog& log_;
    FileSystem& files_;
    CallerLine*& line_;
    std::unique_ptr<CallerLine>& utf8Line_;
    LineKind& lineKind_;
    const std::function<DescriptorKind(int fd)>& describeDescriptor_;
    bool& sysopKeys_;
    CommandLine& commandLine_;
    std::vector<std::string>& lastWords_;
    bool& playing_;
    bool& endingNoted_;
    std::string& endingWhy_;

    DoorScreens& screens_;
    DoorInput& input_;
    DoorStart& start_;
    SysopDesk& desk_;
    DoorEndings& endings_;
};

}  // namespace quandrix
