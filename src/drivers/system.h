// Whether a descriptor is a terminal: the one question about the process's terminals the
// door asks outside the console.
#pragma once

namespace quandrix {

// Whether the file descriptor is a terminal (where a sysop may sit).
bool IsTerminal(int fd);

}  // namespace quandrix
