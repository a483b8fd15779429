/*
 * Turns a failed system call's errno value into the door's own Error. ThrowErrno joins the two
 * halves: the code from ErrorCodeFromErrno and the system's wording from ErrnoText. ErrorText
 * stands apart from that path: it words a door code by its number, and the thrown message does not
 * use it.
 */
#include "base/errors.h"

#include <cerrno>
#include <cstring>

namespace quandrix {

// Several errno values share one code, so the mapping cannot be reversed: EROFS and EACCES both
// give PermissionDenied (70). Any value not listed, EIO or 0 included, becomes DeviceIoError (57).
ErrorCode ErrorCodeFromErrno(int err) {
    switch (err) {
        case ENOENT: return ErrorCode::FileNotFound;
        case ENOTDIR: return ErrorCode::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS: return ErrorCode::PermissionDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ErrorCode::DiskFull;
        case EEXIST: return ErrorCode::FileAlreadyExists;
        case ENAMETOOLONG:
        case EILSEQ: return ErrorCode::BadFileName;
        case EISDIR:
        case ENOTEMPTY:
        case EBUSY:
        case ELOOP:
        case EXDEV: return ErrorCode::PathFileAccessError;
        case ENOMEM: return ErrorCode::OutOfMemory;
        case ENXIO:
        case ENODEV: return ErrorCode::DeviceUnavailable;
        case EINVAL: return ErrorCode::IllegalFunctionCall;
        default: return ErrorCode::DeviceIoError;
    }
}

// Takes a plain int because many of these numbers have no ErrorCode name. The views point at
// string literals, so they stay valid; gaps such as 8 give "Undefined error".
std::string_view ErrorText(int code) {
    switch (code) {
        case 1: return "NEXT without FOR";
        case 2: return "Syntax Error";
        case 3: return "RETURN without GOSUB";
        case 4: return "Out of DATA";
        case 5: return "Illegal Function Call";
        case 6: return "Overflow";
        case 7: return "Out of Memory";
        case 9: return "Subscript out of range";
        case 10: return "Duplicate Definition";
        case 11: return "Division by Zero";
        case 13: return "Type Mismatch";
        case 14: return "Out of String Space";
        case 24: return "Device Timeout";
        case 26: return "FOR without NEXT";
        case 29: return "WHILE without WEND";
        case 30: return "WEND without WHILE";
        case 50: return "FIELD overflow";
        case 52: return "Bad File Number";
        case 53: return "File not found";
        case 54: return "Bad File Mode";
        case 55: return "File already OPEN";
        case 57: return "Device I/O Error";
        case 58: return "File Already Exists";
        case 61: return "Disk Full";
        case 62: return "Input Past End";
        case 63: return "Bad record number";
        case 64: return "Bad file name";
        case 68: return "Device unavailable";
        case 70: return "Permission denied";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        default: return "Undefined error";
    }
}

// Copies the text at once, since a later strerror call may overwrite its buffer.
std::string ErrnoText(int err) { return std::strerror(err); }

// The default line is evaluated at the call site, so it records the caller's line.
void ThrowErrno(int err, const std::string& what, int line) {
    const std::string reason = ErrnoText(err);
    throw Error(ErrorCodeFromErrno(err), what + ": " + reason, reason, line);
}

}  // namespace quandrix
