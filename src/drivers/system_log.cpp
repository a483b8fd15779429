#include "drivers/system_log.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace quandrix {
namespace {

// Digits, a colon, digits, a slash, a digit: how an FTN address begins; no path does.
bool IsFtnAddressLike(std::string_view word) {
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
        return i > from;
    };
    if (!digits() || i >= word.size() || word[i++] != ':') return false;
    if (!digits() || i >= word.size() || word[i++] != '/') return false;
    return digits();
}

}  // namespace

std::string WithoutDirectories(std::string_view message) {
    std::string out;
    size_t i = 0;
    while (i < message.size()) {
        if (message[i] == ' ') {
            out += message[i++];
            continue;
        }
        const size_t end = std::min(message.find(' ', i), message.size());
        const std::string_view word = message.substr(i, end - i);
        i = end;
        if (word.find('/') == std::string_view::npos || word == "Path/File") {
            out += word;
            continue;
        }
        const size_t start = std::min(word.find_first_not_of("(\"'[<"), word.size());
        out += word.substr(0, start);
        const std::string_view path = word.substr(start);
        // An FTN address (21:1/100@fsxnet, 2:5020/999.1) names a board, not a directory.
        if (IsFtnAddressLike(path)) {
            out += path;
            continue;
        }
        // A device's name (/dev/null, /dev/ttyS0) tells nothing of the machine's
        // directories, and only says which device when it is whole.
        if (path.starts_with("/dev/")) {
            out += path;
            continue;
        }
        // What follows the name ("DOOR.SYS:", "DOOR.SYS)") has no "/" and stays with it.
        size_t cut = path.rfind('/');
        if (cut == path.size() - 1) {
            // A directory: its own name, with the slash.
            cut = cut == 0 ? std::string_view::npos : path.rfind('/', cut - 1);
        }
        out += cut == std::string_view::npos ? path : path.substr(cut + 1);
    }
    return out;
}

namespace {

bool StandardErrorIsPipe() {
    struct stat st {};
    return ::fstat(2, &st) == 0 && S_ISFIFO(st.st_mode);
}

}  // namespace

ProcessSystemLog::ProcessSystemLog(bool alsoStandardError)
    : alsoStandardError_(alsoStandardError), namePrefix_(!StandardErrorIsPipe()) {
    // LOG_NDELAY is left out: the log socket is opened at the first message, so a door
    // that never fails never touches it.
    ::openlog("quandrix", LOG_PID, LOG_USER);
}

ProcessSystemLog::~ProcessSystemLog() { ::closelog(); }

void ProcessSystemLog::Write(std::string_view message) {
    const std::string line(message);
    ::syslog(LOG_ERR, "%s", line.c_str());
    if (alsoStandardError_) {
        const std::string out = (namePrefix_ ? "quandrix: " : "") + WithoutDirectories(line) + "\n";
        // One write, so that lines of several nodes in one host log never interleave.
        ssize_t ignored = ::write(2, out.data(), out.size());
        (void)ignored;
    }
}

void ProcessSystemLog::Note(std::string_view message) {
    const std::string line(message);
    ::syslog(LOG_NOTICE, "%s", line.c_str());
}

}  // namespace quandrix
