// Rewrites of files that belong to others, in place (files.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {

void WriteFileInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) {
    const std::string what = "cannot write " + path.string();
    Descriptor fd =
        OpenRegular(path, whenMissing == WhenMissing::Create ? O_WRONLY | O_CREAT : O_WRONLY, what,
                    Links::FollowTrusted, 0666 & ~mode_t{S_IWOTH});
    int err = 0;
    // Reserving the blocks first means a full disk fails here, before any byte changes.
    // File systems that cannot reserve say so, and the write below still reports a full
    // disk.
    if (!bytes.empty() && ::fallocate(fd.get(), 0, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        err = errno;
    }
    if (err == 0) err = WriteAll(fd.get(), bytes, 0);
    if (err == 0 && ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0) err = errno;
    if (err == 0) err = SyncToDisk(fd.get());
    if (const int closed = fd.Close(); err == 0) err = closed;
    if (err != 0) ThrowErrno(err, what);
}

void OverwriteInPlace(const std::filesystem::path& path, uint64_t offset, std::string_view bytes) {
    const std::string what = "cannot write " + path.string();
    Descriptor fd = OpenRegular(path, O_WRONLY, what, Links::FollowTrusted);
    int err = WriteAll(fd.get(), bytes, offset);
    if (err == 0) err = SyncToDisk(fd.get());
    if (const int closed = fd.Close(); err == 0) err = closed;
    if (err != 0) ThrowErrno(err, what);
}

}  // namespace quandrix
