/*
 * Thin wrappers over POSIX calls, keeping no state.
 */
#include "drivers/system.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace quandrix {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

int64_t OwnProcessId() { return static_cast<int64_t>(::getpid()); }

// Signal 0 delivers nothing; EPERM still proves the process exists.
bool ProcessAlive(int64_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

}  // namespace quandrix
