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
    // cannot be reached loses the line. A failure the sysop must act on.
    virtual void Write(std::string_view message) = 0;
    // The same for a note: something the sysop may want to know (a refusal, an old drop
    // file, a failure the door went on after). Where a log has no other place for it,
    // it is written as a failure is.
    virtual void Note(std::string_view message) { Write(message); }
};

// The message as it may be shown to anyone: every path in it cut down to the file's own
// name ("cannot read /sbbs/node1/PCBOARD.SYS: ..." becomes "cannot read PCBOARD.SYS:
// ..."), so that no directory of the machine shows. A path is a word (between blanks)
// with a "/" in it, after any opening bracket or quote; the error text "Path/File access
// error" is no path. A path that ends in "/" keeps its last directory ("node1/").
std::string WithoutDirectories(std::string_view message);

// syslog(3) with the identity "quandrix" (facility user; priority error for Write, notice
// for Note), so that `journalctl -t quandrix` or the files under /var/log show it; and,
// for Write alone and when alsoStandardError is set, the same line on standard error,
// which some hosts copy into their own log. Notes never go there: a host may show
// standard error to the caller (Synchronet does). Standard error must not be the
// caller's line: there it would show on the caller's screen. For the hosts that show it
// all the same, the line there names files without their directories
// (WithoutDirectories); the system log keeps the whole paths. The line starts with
// "quandrix: " unless standard error is a pipe: a host that collects it through one
// names the program in its log itself.
class ProcessSystemLog : public SystemLog {
public:
    explicit ProcessSystemLog(bool alsoStandardError);
    ~ProcessSystemLog() override;
    ProcessSystemLog(const ProcessSystemLog&) = delete;
    ProcessSystemLog& operator=(const ProcessSystemLog&) = delete;

    void Write(std::string_view message) override;
    void Note(std::string_view message) override;
    // Decided again once the door knows where its caller is.
    void SetAlsoStandardError(bool alsoStandardError) { alsoStandardError_ = alsoStandardError; }

private:
    bool alsoStandardError_;
    bool namePrefix_;  // "quandrix: " before each line on standard error
};

}  // namespace quandrix
