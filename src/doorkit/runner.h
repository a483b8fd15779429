// Runs a door on the real system: the caller's line chosen by the command line and the
// drop file, the sysop's console on the terminal the door runs on, the system clock,
// waits that sleep in the kernel, and the door's signal handling. Every way out of the
// door (a regular end, a run-time failure, a hangup) ends here, with the line released
// and the terminals restored.
#pragma once

#include <functional>
#include <string>

#include "doorkit/door.h"

namespace quandrix {

// The command line as the door reads it: the arguments after the program's name,
// joined by blanks.
std::string JoinArguments(int argc, char** argv);

// Runs body (which calls DoorStartup first) and returns the program's exit status.
int RunDoor(const std::string& commandLine, const std::function<void(Door&)>& body);

}  // namespace quandrix
