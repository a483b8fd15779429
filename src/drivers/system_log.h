// The system log: where the door's errors and refusals go in words (which file, what
// failed, the system's reason), so that a sysop whose door runs with no console (the
// caller on standard input and output) can still learn what went wrong. Abstract so that
// tests can use a recording fake; the real one is ProcessSystemLog.
#pragma once

#include <string>
#include <string_view>

namespace quandrix {

class SystemLog {
public:
    virtual ~SystemLog() = default;
    // Records one message: a single line, without a line end. Never fails; a log that
    // cannot be reached loses the line.
    virtual void Write(std::string_view message) = 0;
};

// The message as it may be shown to anyone: every path in it cut down to the file's own
// name ("cannot read /sbbs/node1/PCBOARD.SYS: ..." becomes "cannot read PCBOARD.SYS:
// ..."), so that no directory of the machine shows. A path is a word (between blanks)
// with a "/" in it, after any opening bracket or quote; the error text "Path/File access
// error" is no path. A path that ends in "/" keeps its last directory ("node1/").
std::string WithoutDirectories(std::string_view message);

// syslog(3) with the identity "quandrix" (facility user, priority error), so that
// `journalctl -t quandrix` or the files under /var/log show it; and, when
// alsoStandardError is set, the same line on standard error, which some hosts copy into
// their own log. Standard error must not be the caller's line: there it would show on
// the caller's screen. Some hosts copy standard error to the caller's screen all the same
// (Synchronet does), so the line there names files without their directories
// (WithoutDirectories); the system log keeps the whole paths.
class ProcessSystemLog : public SystemLog {
public:
    explicit ProcessSystemLog(bool alsoStandardError);
    ~ProcessSystemLog() override;
    ProcessSystemLog(const ProcessSystemLog&) = delete;
    ProcessSystemLog& operator=(const ProcessSystemLog&) = delete;

    void Write(std::string_view message) override;
    // Decided again once the door knows where its caller is.
    void SetAlsoStandardError(bool alsoStandardError) { alsoStandardError_ = alsoStandardError; }

private:
    bool alsoStandardError_;
};

}  // namespace quandrix
