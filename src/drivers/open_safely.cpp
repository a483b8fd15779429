#include "drivers/open_safely.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <random>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace quandrix {
namespace {

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Whether the door may follow a symbolic link with this owner that lies in a directory
// with this status: one the door's own user or root made, or one in a directory that
// nobody but its owner may write, when that owner is the door's user or root (only they
// can have put it there). A link another user planted in a directory others may write
// could send the door's write to any file the door may write.
bool TrustedLink(uid_t linkOwner, const struct stat& dir) {
    const uid_t self = ::geteuid();
    if (linkOwner == self || linkOwner == 0) return true;
    const bool othersMayWrite = (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return !othersMayWrite && (dir.st_uid == self || dir.st_uid == 0);
}

[[noreturn]] void ThrowUntrustedLink(const std::filesystem::path& path,
                                     const std::filesystem::path& link, uid_t owner) {
    throw Error(ErrorCode::PermissionDenied,
                path.string() + ": the symbolic link " + link.string() +
                    " was made by another user (uid " + std::to_string(owner) +
                    ") in a directory others may write; the door does not follow it");
}

// The names of a path's components, "." and empty ones left out.
std::vector<std::string> Components(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const std::filesystem::path& part : path.relative_path()) {
        const std::string name = part.string();
        if (!name.empty() && name != ".") names.push_back(name);
    }
    return names;
}

// openat2 with every symbolic link on the way refused: the one call that opens a path
// with no link in it (the usual one). Fails for any link, and on a kernel without it.
Descriptor OpenWithoutLinks(int at, const std::filesystem::path& path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS;
    return Descriptor(static_cast<int>(::syscall(SYS_openat2, at, path.c_str(), &how, sizeof how)));
}

// A walk along a path one component at a time from descriptors: each directory is opened
// with O_NOFOLLOW, so that no open follows a link; an entry that is a link is opened as
// itself (O_PATH | O_NOFOLLOW), judged by its owner and its directory (TrustedLink) and
// read from that same descriptor, and its target's components take its place.
class Walk {
public:
    explicit Walk(const std::filesystem::path& path)
        : path_(path), walked_(path.is_absolute() ? "/" : "") {
        rest_ = Components(path);
        std::reverse(rest_.begin(), rest_.end());  // the next component at the back
        dir_.reset(::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!dir_.valid()) startError_ = errno;
    }

    // Enters every directory on the way, so that one component is left: the entry's name.
    // 0 or an errno value (EISDIR when the path names a directory, or "/").
    int EnterDirectories() {
        if (startError_ != 0) return startError_;
        while (rest_.size() > 1) {
            std::string name = std::move(rest_.back());
            rest_.pop_back();
            // A directory (never a link: O_NOFOLLOW and O_DIRECTORY refuse one) needs no
            // further look; anything else (a link, or an error) is looked at below.
            const int sub =
                ::openat(dir_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                dir_.reset(sub);
                walked_ /= name;
                continue;
            }
            struct stat info {};
            Descriptor entry;
            if (const int err = LookAt(name, entry, info); err != 0) return err;
            if (S_ISLNK(info.st_mode)) {
                if (const int err = Follow(entry, name, info); err != 0) return err;
                continue;
            }
            if (!S_ISDIR(info.st_mode)) return ENOTDIR;
            dir_ = std::move(entry);
            walked_ /= name;
        }
        return rest_.empty() ? EISDIR : 0;
    }

    // The last component's name, taken off the walk.
    std::string TakeName() {
        std::string name = std::move(rest_.back());
        rest_.pop_back();
        return name;
    }

    // Opens name in the current directory as itself, never following it. 0 or errno.
    int LookAt(const std::string& name, Descriptor& entry, struct stat& info) const {
        entry.reset(::openat(dir_.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.valid()) return errno;
        return ::fstat(entry.get(), &info) != 0 ? errno : 0;
    }

    // The link name (open as entry, with this status) in the current directory, judged
    // and replaced by its target's components. 0 or errno; throws Error for a link the
    // door may not follow.
    int Follow(const Descriptor& entry, const std::string& name, const struct stat& info) {
        struct stat dirInfo {};
        if (::fstat(dir_.get(), &dirInfo) != 0) return errno;
        if (!TrustedLink(info.st_uid, dirInfo))
            ThrowUntrustedLink(path_, walked_ / name, info.st_uid);
        if (++hops_ > 40) return ELOOP;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlinkat(entry.get(), "", target.data(), target.size());
        if (n < 0) return errno;
        target.resize(static_cast<size_t>(n));
        const std::filesystem::path to(target);
        std::vector<std::string> more = Components(to);
        rest_.insert(rest_.end(), more.rbegin(), more.rend());
        if (to.is_absolute()) {
            dir_.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!dir_.valid()) return errno;
            walked_ = "/";
        }
        return 0;
    }

    int dir() const { return dir_.get(); }
    Descriptor TakeDirectory() { return std::move(dir_); }
    const std::filesystem::path& walked() const { return walked_; }

private:
    std::filesystem::path path_;
    std::vector<std::string> rest_;
    Descriptor dir_;
    std::filesystem::path walked_;
    int startError_ = 0;
    int hops_ = 0;
};

// Opens path (flags as for openat) through the symbolic links the door may follow: a link
// swapped in between a check and the open is never followed unchecked. 0 or errno.
int OpenThroughTrustedLinks(const std::filesystem::path& path, int flags, mode_t mode,
                            Descriptor& file) {
    // Where the one call fails for any reason (a link on the way, a kernel without it, a
    // missing file), the walk decides, and its error is the one given.
    file = OpenWithoutLinks(AT_FDCWD, path, flags, mode);
    if (file.valid()) return 0;
    Walk walk(path);
    for (;;) {
        if (const int err = walk.EnterDirectories(); err != 0) return err;
        const std::string name = walk.TakeName();
        file.reset(::openat(walk.dir(), name.c_str(), flags | O_NOFOLLOW, mode));
        if (file.valid()) return 0;
        // O_NOFOLLOW refuses a link (with ELOOP, or EACCES where the kernel protects links
        // in a directory anyone may write): the entry is looked at, and a link is judged
        // and the walk goes on from its target. Any other failure is the open's.
        const int failed = errno;
        struct stat info {};
        Descriptor entry;
        if (walk.LookAt(name, entry, info) != 0 || !S_ISLNK(info.st_mode)) return failed;
        if (const int err = walk.Follow(entry, name, info); err != 0) return err;
    }
}

// The name of a path's last component when it names an entry of its directory (not "."
// or "..", nor nothing as in "dir/"); empty otherwise.
std::string EntryName(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    return name == "." || name == ".." ? std::string() : name;
}

}  // namespace

mode_t NewFileMode(mode_t requested) { return requested & ~CurrentUmask() & ~mode_t{S_IWOTH}; }

void ThrowNotRegular(const std::filesystem::path& path) {
    throw Error(ErrorCode::PathFileAccessError, path.string() + " is not a regular file");
}

Descriptor OpenRegular(const std::filesystem::path& path, int flags, const std::string& what,
                       Links links, mode_t mode, struct stat* info) {
    const int openFlags = flags | O_NONBLOCK | O_CLOEXEC;
    Descriptor fd;
    int err = 0;
    if (links == Links::Follow) {
        fd.reset(::open(path.c_str(), openFlags, mode));
        if (!fd.valid()) err = errno;
    } else {
        err = OpenThroughTrustedLinks(path, openFlags, mode, fd);
    }
    if (err != 0) {
        // A FIFO without a reader cannot even be opened for writing, nor a directory.
        if (err == ENXIO || err == EISDIR) ThrowNotRegular(path);
        ThrowErrno(err, what);
    }
    struct stat own {};
    struct stat& status = info != nullptr ? *info : own;
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) ThrowNotRegular(path);
    // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK and the like) and keeps
    // the rest, so the flags it was opened with, less O_NONBLOCK, are the ones to give.
    if (::fcntl(fd.get(), F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
        const int failed = errno;
        ThrowErrno(failed, what);
    }
    return fd;
}

int HoldEntry(const std::filesystem::path& path, HeldEntry& held) {
    // A directory reached with no link on the way, holding an entry that is no link (the
    // usual case), in two calls.
    if (const std::string name = EntryName(path); !name.empty()) {
        std::filesystem::path dirPath = path.parent_path();
        if (dirPath.empty()) dirPath = ".";
        Descriptor dir = OpenWithoutLinks(AT_FDCWD, dirPath, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        struct stat info {};
        if (dir.valid()) {
            const bool found = ::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if ((found && !S_ISLNK(info.st_mode)) || (!found && errno == ENOENT)) {
                held = {std::move(dir), std::move(dirPath), name,
                        found ? std::optional<struct stat>(info) : std::nullopt};
                return 0;
            }
        }
    }
    Walk walk(path);
    for (;;) {
        if (const int err = walk.EnterDirectories(); err != 0) return err;
        const std::string name = walk.TakeName();
        struct stat info {};
        Descriptor entry;
        if (const int err = walk.LookAt(name, entry, info); err != 0 && err != ENOENT) return err;
        if (entry.valid() && S_ISLNK(info.st_mode)) {
            if (const int err = walk.Follow(entry, name, info); err != 0) return err;
            continue;
        }
        const std::filesystem::path walked = walk.walked().empty() ? "." : walk.walked();
        held = {walk.TakeDirectory(), walked, name,
                entry.valid() ? std::optional<struct stat>(info) : std::nullopt};
        return 0;
    }
}

std::string TemporaryPrefix(const std::string& name) { return "." + name + "."; }

int CreateTemporary(const HeldEntry& held, Descriptor& file, std::string* tempName) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = TemporaryPrefix(held.name);
        for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
        file.reset(::openat(held.dir.get(), name.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.valid()) {
            *tempName = std::move(name);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

void FlushDirectory(const HeldEntry& held) {
    // The held descriptor only names the directory; flushing needs it opened.
    Descriptor dir(::openat(held.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) SyncToDisk(dir.get());
}

}  // namespace quandrix
