#include "drivers/system_log.h"

#include <syslog.h>
#include <unistd.h>

#include <string>

namespace quandrix {

ProcessSystemLog::ProcessSystemLog(bool alsoStandardError) : alsoStandardError_(alsoStandardError) {
    // LOG_NDELAY is left out: the log socket is opened at the first message, so a door
    // that never fails never touches it.
    ::openlog("quandrix", LOG_PID, LOG_USER);
}

ProcessSystemLog::~ProcessSystemLog() { ::closelog(); }

void ProcessSystemLog::Write(std::string_view message) {
    const std::string line(message);
    ::syslog(LOG_ERR, "%s", line.c_str());
    if (alsoStandardError_) {
        const std::string out = "quandrix: " + line + "\n";
        // One write, so that lines of several nodes in one host log never interleave.
        ssize_t ignored = ::write(2, out.data(), out.size());
        (void)ignored;
    }
}

}  // namespace quandrix
