// The save lock (files.h).
#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {
namespace {

// Opens (or makes, owner and group only) the lock file. A lock file another user made (a
// node run as another account, a sysop's shell) may not be writable for this one; locking
// needs only a descriptor, so reading is enough. When that fails too, the reason given is
// the first one.
Descriptor OpenLockFile(const std::filesystem::path& path) {
    const std::string what = "cannot open the lock file " + path.string();
    try {
        return OpenRegular(path, O_RDWR | O_CREAT, what, Links::FollowTrusted, 0660);
    } catch (const Error& first) {
        if (first.code() != ErrorCode::PermissionDenied) throw;
        try {
            return OpenRegular(path, O_RDONLY, what, Links::FollowTrusted);
        } catch (const Error&) {
            throw first;
        }
    }
}

}  // namespace

FileLock::FileLock(const std::filesystem::path& path) : fd_(OpenLockFile(path)) {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        const int err = errno;
        if (err != EINTR) ThrowErrno(err, "cannot lock " + path.string());
    }
}

FileLock::FileLock(Descriptor fd) : fd_(std::move(fd)) {}

std::unique_ptr<FileLock> FileLock::TryLock(const std::filesystem::path& path) {
    Descriptor fd = OpenLockFile(path);
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
        return std::unique_ptr<FileLock>(new FileLock(std::move(fd)));
    }
    const int err = errno;
    if (err == EWOULDBLOCK) return nullptr;
    ThrowErrno(err, "cannot lock " + path.string());
}

FileLock::~FileLock() { ::flock(fd_.get(), LOCK_UN); }

}  // namespace quandrix
