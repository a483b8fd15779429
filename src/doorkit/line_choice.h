// Where the caller is and whose keys are the sysop's: decided here and nowhere else, once
// the command line's words and the drop file are read.
//
// The sysop's keys (the shell above all, the time and security arrows, chat, the hang-up
// keys) come only from a terminal that cannot be the caller's: the door's own terminal
// when the caller is on a serial line or a socket, or the terminal of a LOCAL start. A
// drop file never grants them: a DOOR32.SYS never makes a local visit (its handle says
// where the caller is), and another kind's local visit plays on the door's terminal
// without them, since a host may well have put its caller there.
#pragma once

#include "doorkit/command_line.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// What a descriptor a DOOR32.SYS names is, as far as choosing the line goes.
enum class DescriptorKind {
    Unusable,      // closed, or nothing a caller can be on (a file, a pipe, a listening socket)
    StreamSocket,  // an open stream socket: the caller's connection
    SerialDevice,  // a terminal device other than the door's own terminal
};

struct LineChoice {
    CallerLineKind line = CallerLineKind::DropFilePort;
    // Nobody on a line: the visit plays on the door's own terminal.
    bool localVisit = false;
    // The door's own terminal is the sysop's console, and its keys are the sysop's keys.
    // Without them and without a local visit, that terminal may be the caller's and is
    // not used for the console at all.
    bool sysopKeys = false;
    // For a DOOR32.SYS that chose the line: the socket, or the serial device, to use.
    int socketHandle = -1;
    std::string serialDevice;
};

// The choice for the given command line and the drop file read into dropFile (nothing of
// it counts for LOCAL). handleKind describes the descriptor a DOOR32.SYS names (its comm
// handle); it is not looked at for other kinds. Never fails: a DOOR32.SYS handle that is
// no socket or serial device puts the caller on standard input and output.
LineChoice ChooseLine(const CommandLine& words, const DoorState& dropFile,
                      DescriptorKind handleKind);

}  // namespace quandrix
