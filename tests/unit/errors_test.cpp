// The one mapping of errno values onto the door's error codes.
#include "base/errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quandrix {
namespace {

// A table fits because several system reasons may share one code: ENOSPC, EDQUOT and EFBIG are all
// expected to give DiskFull. Zero, which is no error at all, must fall through to DeviceIoError
// just as EBADF does.
TEST(ErrorCodeFromErrno, EachSystemReasonHasItsDoorCode) {
    const std::pair<int, ErrorCode> cases[] = {
        {ENOENT, ErrorCode::FileNotFound},
        {ENOTDIR, ErrorCode::PathNotFound},
        {EACCES, ErrorCode::PermissionDenied},
        {EPERM, ErrorCode::PermissionDenied},
        {EROFS, ErrorCode::PermissionDenied},
        {ENOSPC, ErrorCode::DiskFull},
        {EDQUOT, ErrorCode::DiskFull},
        {EFBIG, ErrorCode::DiskFull},
        {EEXIST, ErrorCode::FileAlreadyExists},
        {ENAMETOOLONG, ErrorCode::BadFileName},
        {EILSEQ, ErrorCode::BadFileName},
        {EISDIR, ErrorCode::PathFileAccessError},
        {ENOTEMPTY, ErrorCode::PathFileAccessError},
        {EBUSY, ErrorCode::PathFileAccessError},
        {ELOOP, ErrorCode::PathFileAccessError},
        {EXDEV, ErrorCode::PathFileAccessError},
        {ENOMEM, ErrorCode::OutOfMemory},
        {ENXIO, ErrorCode::DeviceUnavailable},
        {ENODEV, ErrorCode::DeviceUnavailable},
        {EINVAL, ErrorCode::IllegalFunctionCall},
        {EIO, ErrorCode::DeviceIoError},
        {EBADF, ErrorCode::DeviceIoError},  // any other reason is a device error
        {0, ErrorCode::DeviceIoError},
    };
    for (const auto& [err, code] : cases) {
        // Both sides are cast to int so that a mismatch prints as plain numbers, and the streamed
        // errno tells which row failed.
        EXPECT_EQ(static_cast<int>(ErrorCodeFromErrno(err)), static_cast<int>(code)) << err;
    }
}

TEST(ErrorText, EachCodeHasItsWords) {
    const std::pair<int, const char*> cases[] = {
        {53, "File not found"}, {57, "Device I/O Error"},  {61, "Disk Full"},
        {62, "Input Past End"}, {70, "Permission denied"}, {8, "Undefined error"}};
    for (const auto& [code, text] : cases) EXPECT_EQ(ErrorText(code), text) << code;
}

TEST(ThrowErrno, TheMessageNamesWhatFailedAndTheSystemsReason) {
    try {
        ThrowErrno(ENOSPC, "cannot write stats.dat");
        // ThrowErrno returning normally would otherwise let the test pass without a single check.
        FAIL() << "no throw";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::DiskFull);
        // The expected text is the caller's words, a colon and a space, then the C library's own
        // wording for ENOSPC, so this comparison depends on that library's message text.
        EXPECT_STREQ(e.what(), "cannot write stats.dat: No space left on device");
    }
}

}  // namespace
}  // namespace quandrix
