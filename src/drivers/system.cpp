/*
 * Relies on isatty, so a descriptor that is not open gives false.
 */
#include "drivers/system.h"

#include <unistd.h>

namespace quandrix {

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

}  // namespace quandrix
