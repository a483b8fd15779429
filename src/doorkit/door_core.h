// What the whole door kit shares: the caller's record (DoorState, the drop file's values
// and the write-back's bookkeeping) and the services it reaches the operating system
// through. One DoorCore belongs to one Door; each part is given, in its constructor, the
// pieces of it and the parts below it that it uses (see door.h for the order).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/caller_line.h"
#include "base/clock.h"
#include "base/input_wait.h"
#include "console/sysop_console.h"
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
};

}  // namespace quandrix
