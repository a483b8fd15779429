// Whether a descriptor is a terminal: the one question about the process's terminals the
// door asks outside the console; and the process numbers the league's busy flags carry.
#pragma once

#include <cstdint>

namespace quandrix {

// Whether the file descriptor is a terminal (where a sysop may sit).
bool IsTerminal(int fd);

// This process's number.
int64_t OwnProcessId();
// Whether a process of this number runs (one of another user's counts too).
bool ProcessAlive(int64_t pid);

}  // namespace quandrix
