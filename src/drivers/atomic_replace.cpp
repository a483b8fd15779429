// Atomic whole-file rewrites of the game's own files (files.h): a temporary beside the
// file, flushed, then renamed over it, both through the descriptor of the directory that
// was reached through trusted links only.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {
namespace {

// Copies size bytes of source from offset to where fd stands: in the kernel where the
// file systems allow it (copy_file_range), otherwise through a buffer. 0 or the error; a
// source that ends before the run does gives EIO.
int CopyRun(FileSource& source, uint64_t offset, uint64_t size, int fd) {
    off_t from = static_cast<off_t>(offset);
    uint64_t left = size;
    bool inKernel = true;
    std::string buffer;
    while (left > 0) {
        if (inKernel) {
            const ssize_t n = ::copy_file_range(source.fd(), &from, fd, nullptr, left, 0);
            if (n > 0) {
                left -= static_cast<uint64_t>(n);
                continue;
            }
            if (n == 0) return EIO;
            if (errno == EINTR) continue;
            // Not between these two files or on this system: copied through a buffer.
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM || errno == ETXTBSY) {
                inKernel = false;
                continue;
            }
            return errno;
        }
        if (buffer.empty()) buffer.resize(size_t{1} << 20);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
        const size_t got = source.ReadInto(static_cast<uint64_t>(from), buffer.data(), want);
        if (got == 0) return EIO;
        if (const int err = WriteAll(fd, std::string_view(buffer.data(), got)); err != 0) {
            return err;
        }
        from += static_cast<off_t>(got);
        left -= got;
    }
    return 0;
}

// Writes the pieces where fd stands; small ones are gathered so that many of them still
// make few writes. 0 or an errno value; throws Error where reading the source fails.
int WritePieces(int fd, const std::vector<WritePiece>& pieces, FileSource* source) {
    std::string gathered;
    for (const WritePiece& piece : pieces) {
        if (!piece.fromSource && gathered.size() + piece.bytes.size() <= 65536) {
            gathered.append(piece.bytes);
            continue;
        }
        if (const int err = WriteAll(fd, gathered); err != 0) return err;
        gathered.clear();
        int err = 0;
        if (!piece.fromSource) {
            err = WriteAll(fd, piece.bytes);
        } else if (source == nullptr) {
            err = EINVAL;
        } else {
            err = CopyRun(*source, piece.offset, piece.size, fd);
        }
        if (err != 0) return err;
    }
    return WriteAll(fd, gathered);
}

// Gives the new file the old one's permission bits (or a new file's) and, where the process
// may keep them, its owner and group. 0 or an errno value.
int TakeOverMode(int fd, const std::optional<struct stat>& old, ModeRule rule) {
    mode_t mode = old ? old->st_mode & 07777 : NewFileMode(0660);
    if (rule == ModeRule::OwnerAndGroupOnly) mode &= 0660;
    if (rule == ModeRule::OwnerOnly) mode = 0600;
    if (::fchmod(fd, mode) != 0) return errno;
    // The owner and group stay where the process may keep them (root may; others only
    // for their own files, where nothing changes anyway, or a group they belong to).
    if (old && ::fchown(fd, old->st_uid, old->st_gid) != 0) (void)::fchown(fd, -1, old->st_gid);
    return 0;
}

// Writes the pieces to a temporary beside the file and renames it over the file; the
// directory is left for the caller to flush (its path returned, or held). Runs of source
// are copied from it.
std::filesystem::path ReplaceWithPieces(const std::filesystem::path& path,
                                        const std::vector<WritePiece>& pieces, FileSource* source,
                                        ModeRule rule, bool flush) {
    const std::string what = "cannot write " + path.string();
    // The rename goes over the file a link names, so the link stays a link.
    HeldEntry held;
    if (const int err = HoldEntry(path, held); err != 0) ThrowErrno(err, what);
    if (held.status && !S_ISREG(held.status->st_mode)) ThrowNotRegular(path);
    Descriptor file;
    std::string temp;
    if (const int err = CreateTemporary(held, file, &temp); err != 0) ThrowErrno(err, what);
    int err = TakeOverMode(file.get(), held.status, rule);
    try {
        if (err == 0) err = WritePieces(file.get(), pieces, source);
    } catch (const Error&) {
        ::unlinkat(held.dir.get(), temp.c_str(), 0);
        throw;
    }
    if (err == 0) err = SyncToDisk(file.get());
    if (const int closed = file.Close(); err == 0) err = closed;
    if (err == 0 &&
        ::renameat(held.dir.get(), temp.c_str(), held.dir.get(), held.name.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlinkat(held.dir.get(), temp.c_str(), 0);
        ThrowErrno(err, what);
    }
    if (flush) FlushDirectory(held);
    return held.dirPath;
}

}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule) {
    ReplaceWithPieces(path, {WritePiece{.bytes = bytes}}, nullptr, rule, true);
}

void ReplaceFileAtomically(const std::filesystem::path& path, const std::vector<WritePiece>& pieces,
                           FileSource& source, ModeRule rule) {
    ReplaceWithPieces(path, pieces, &source, rule, true);
}

std::filesystem::path ReplaceFileAtomicallyUnflushed(const std::filesystem::path& path,
                                                     const std::vector<std::string_view>& pieces,
                                                     ModeRule rule) {
    std::vector<WritePiece> given;
    given.reserve(pieces.size());
    for (const std::string_view piece : pieces) given.push_back({.bytes = piece});
    return ReplaceWithPieces(path, given, nullptr, rule, false);
}

void SyncDirectory(const std::filesystem::path& dir) {
    Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The rename has happened; a directory that cannot be opened cannot be flushed.
    if (fd.valid()) SyncToDisk(fd.get());
}

}  // namespace quandrix
