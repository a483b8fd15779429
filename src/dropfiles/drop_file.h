// The drop file as a whole: which kind the configured path names, reading it into the
// door's record, the values of a local visit (no drop file), and the write-back at exit.
#pragma once

#include <string>
#include <vector>

#include "drivers/clock.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// A drop file the door cannot start with (unknown kind, unreadable contents). The kit
// shows the lines on the local screen and ends the program without writing anything
// back. Deliberately not an Error: it is no run-time failure with an error code, and it
// must not reach the error report.
struct DropFileProblem {
    std::vector<std::string> lines;  // text for the local screen, one entry a line
    bool beep = false;               // sound the bell first
    int waitSeconds = 0;             // pause after showing the lines
    bool red = false;                // show the lines in red
};

// Reads the drop file s.dropFilePath names (upper-cased by the caller; the file itself
// is found whatever its letter case) with the reader its name selects, then derives
// firstName and localMode. kitConfigExtraLines are lines 5 and 6 of the kit configuration
// file, where present (some kinds take settings from them). Throws DropFileProblem for a
// path that names no known kind or a file that cannot be used, Error when it cannot be
// read (FileNotFound when missing).
void ReadDropFile(DoorState& s, const std::vector<std::string>& kitConfigExtraLines);

// The caller record of a local visit by the sysop, when there is no drop file. The kind
// stays None.
void LocalVisitDefaults(DoorState& s, const LocalTime& now);

// Writes the caller record back into the drop file the BBS reads after the door (or
// nothing, for kinds the BBS never reads back). The file is replaced atomically, so a
// failure leaves the BBS's file as it was; failures throw Error.
void WriteDropFile(const DoorState& s);

}  // namespace quandrix
