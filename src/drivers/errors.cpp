/*
 * Turns an errno value into one of the program's own error codes and throws it with the system's
 * text for that errno appended.
 */
#include "drivers/errors.h"

#include <cerrno>
#include <cstring>

namespace quandrix {

// Several causes share a code where they amount to the same thing: a full disk, a used-up quota
// and a file too large all give DiskFull. An errno not listed, such as EIO, becomes DeviceIoError.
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

void ThrowErrno(int err, const std::string& what, int line) {
    throw Error(ErrorCodeFromErrno(err), what + ": " + std::strerror(err), line);
}

}  // namespace quandrix
