// Where the caller is and whose keys are the sysop's: decided here and nowhere else, once
// the command line's words and the drop file are read.
//
// The sysop's keys (the shell above all, the time and security arrows, chat, the hang-up
// keys) and the console they belong to come only from the sysop's own word: a LOCAL start,
// or the word CONSOLE, with which the sysop says that the terminal the door runs on is
// theirs. Nothing is inferred from the line or the drop file: hosts write "local" into
// drop files for remote callers, and a host may pump the door's terminal to the same
// caller whose socket it also hands over. A drop file's local visit without CONSOLE is
// therefore a caller on standard input and output.
#pragma once

#include <string>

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
    // Nobody on a line: the sysop plays on the console.
    bool localVisit = false;
    // The door's own terminal is the sysop's console, and its keys are the sysop's keys.
    // Without them the terminal is not used at all: it may be the caller's.
    bool sysopKeys = false;
    // For a DOOR32.SYS that chose the line: the socket, or the serial device, to use.
    int socketHandle = -1;
    std::string serialDevice;
    // Why the door cannot start with these words, or empty: CONSOLE where the caller is on
    // the door's terminal.
    std::string refusal;
};

// The words that make the door's terminal the console, as start-up and the runner ask.
inline bool ConsoleWanted(const CommandLine& words) { return words.local || words.console; }

// The choice for the given command line and the drop file read into dropFile (nothing of
// it counts for LOCAL). handleKind describes the descriptor a DOOR32.SYS names (its comm
// handle); it is not looked at for other kinds. Never fails: a DOOR32.SYS handle that is
// no socket or serial device puts the caller on standard input and output, and words
// that contradict each other are said in refusal.
LineChoice ChooseLine(const CommandLine& words, const DoorState& dropFile,
                      DescriptorKind handleKind);

}  // namespace quandrix
