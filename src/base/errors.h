// One error type for every run-time failure the door can meet, carrying the door's
// error code (the number shown to the sysop and written to the error log) and the
// source line of the failing call. (The line comes from __builtin_LINE(), which both
// compilers have, rather than std::source_location, which older clang cannot give us.)
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace quandrix {

// The run-time error numbers the door reports. Only the ones our code raises are named.
enum class ErrorCode : int {
    IllegalFunctionCall = 5,
    Overflow = 6,
    OutOfMemory = 7,
    BadFileNumber = 52,
    FileNotFound = 53,
    DeviceIoError = 57,
    FileAlreadyExists = 58,
    DiskFull = 61,
    InputPastEnd = 62,
    BadRecordNumber = 63,
    BadFileName = 64,
    DeviceUnavailable = 68,
    PermissionDenied = 70,
    PathFileAccessError = 75,
    PathNotFound = 76,
};

// The text for one of the door's run-time error codes ("File not found", ...), also for
// the codes of the language's run time our code never raises.
std::string_view ErrorText(int code);

class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message, int line = __builtin_LINE())
        : std::runtime_error(message), code_(code), line_(line) {}
    // With the system's reason in words, which the message ends with.
    Error(ErrorCode code, const std::string& message, std::string reason, int line)
        : std::runtime_error(message), code_(code), line_(line), reason_(std::move(reason)) {}

    ErrorCode code() const { return code_; }
    // The source line of the call that failed, for the error log.
    int line() const { return line_; }
    // The system's reason ("No such file or directory") when a system call failed (see
    // ThrowErrno); empty otherwise. For a caller that words the failure its own way.
    const std::string& reason() const { return reason_; }

private:
    ErrorCode code_;
    int line_;
    std::string reason_;
};

// Maps an errno value onto the door's error codes. This is the only place that knows errno.
ErrorCode ErrorCodeFromErrno(int err);

// The system's words for errno value err ("Permission denied"): the one place an errno value
// becomes text.
std::string ErrnoText(int err);

// Throws an Error for errno value err; message is "<what>: <strerror text>", and reason()
// that text.
[[noreturn]] void ThrowErrno(int err, const std::string& what, int line = __builtin_LINE());

}  // namespace quandrix
