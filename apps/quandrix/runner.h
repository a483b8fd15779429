// Runs a door on the real system: the caller's line chosen by the command line and the
// drop file, the sysop's console on the terminal the door runs on, the system clock,
// waits that sleep in the kernel, and the door's signal handling. Every way out of the
// door (a regular end, a run-time failure, a hangup) ends here, with the line released
// and the terminals restored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/door.h"

namespace quandrix {

// What an open descriptor refers to, enough to tell whether two descriptors reach the same
// place: a terminal by its device (the same whether opened by its own name or as
// /dev/tty), anything else (a file, a pipe, a socket) by its file system and inode.
enum class StreamType { Closed, Terminal, Socket, Pipe, RegularFile, OtherFile };

struct StreamIdentity {
    bool open = false;
    bool terminal = false;
    uint64_t device = 0;  // the terminal's device number, else the file system's
    uint64_t inode = 0;   // unused for a terminal
    StreamType type = StreamType::Closed;
};

// The identity of what fd refers to; not open when fd is closed.
StreamIdentity IdentifyStream(int fd);

// Whether errors also go to standard error besides the system log. Not when standard error
// is closed, nor when it is the sysop's console terminal (the lines would tear the picture
// drawn there, which shows the error anyway), nor, with the caller on standard input and
// output, when it is the caller's line (under hosts that give the door a pty, standard
// error is the caller's screen). Elsewhere (a pipe or file a host collects, the sysop's
// own terminal) the line goes there too.
bool ErrorsAlsoToStandardError(const StreamIdentity& standardError,
                               const StreamIdentity& standardInput,
                               const StreamIdentity& standardOutput, const StreamIdentity& console,
                               bool callerOnStandardStreams);

// Why standard input and output cannot be a caller's line, or empty when they can. A
// caller is on one terminal, on one socket (the same connection both ways) or on a pair of
// pipes; never on a regular file or a device that is no terminal (/dev/null), nor on an
// input and an output that lead to different places (a daemon's terminal on one side, its
// log on the other).
std::string NoCallerOnStandardStreams(const StreamIdentity& standardInput,
                                      const StreamIdentity& standardOutput);

// What descriptor fd is for a DOOR32.SYS's comm handle: an open stream socket, a terminal
// device that is none of the given ones (the door's standard input and output and its
// console's terminal), or neither.
DescriptorKind DescribeDescriptor(int fd, const std::vector<StreamIdentity>& doorsOwn);

// Runs body (which calls DoorStartup first, with the same command line) on a door of the
// given identity and returns the program's exit status. The command line decides whether
// the terminal the door runs on is the sysop's console (not with the caller on standard
// input and output) and whether a local visit can run (not without that console: status 1,
// said in the system log).
int RunDoor(const CommandLine& commandLine, const DoorIdentity& identity,
            const std::function<void(Door&)>& body);

}  // namespace quandrix
