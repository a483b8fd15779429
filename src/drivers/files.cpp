#include "drivers/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/errors.h"

namespace quandrix {
namespace {

// Writes all bytes, retrying after signals and short writes. Returns 0 or an errno value.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

void FlushDirectory(const std::filesystem::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;  // the rename has happened; a directory we cannot open cannot be flushed
    ::fsync(fd);
    ::close(fd);
}

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The permission bits of a file the door makes with these requested bits: as the umask
// leaves them, but never writable by others, whatever the umask says (under umask 000
// anyone could otherwise rewrite the game's files, its lock or its logs).
mode_t NewFileMode(mode_t requested) { return requested & ~CurrentUmask() & ~mode_t{S_IWOTH}; }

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

// Follows symbolic links to the file they finally name, which need not exist yet (a link
// to a file still to be made). A loop of links is left to the open that follows, which
// reports it. Throws Error for a link the door may not follow (TrustedLink). When final is
// given and the file it names exists, *final gets that file's status and *found is set.
std::filesystem::path FollowLinks(const std::filesystem::path& path, struct stat* final = nullptr,
                                  bool* found = nullptr) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(p.c_str(), &link) != 0) return p;
        if (!S_ISLNK(link.st_mode)) {
            if (final != nullptr) {
                *final = link;
                *found = true;
            }
            return p;
        }
        const std::filesystem::path dir = p.parent_path().empty() ? "." : p.parent_path();
        struct stat dirInfo {};
        if (::stat(dir.c_str(), &dirInfo) != 0 || !TrustedLink(link.st_uid, dirInfo)) {
            ThrowUntrustedLink(path, p, link.st_uid);
        }
        std::error_code ec;
        const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) return p;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

std::filesystem::path DirectoryOf(const std::filesystem::path& path) {
    std::filesystem::path dir = path.parent_path();
    return dir.empty() ? std::filesystem::path(".") : dir;
}

[[noreturn]] void ThrowNotRegular(const std::filesystem::path& path) {
    throw Error(ErrorCode::PathFileAccessError, path.string() + " is not a regular file");
}

}  // namespace

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The names of a path's components, "." and empty ones left out.
std::vector<std::string> Components(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const std::filesystem::path& part : path.relative_path()) {
        const std::string name = part.string();
        if (!name.empty() && name != ".") names.push_back(name);
    }
    return names;
}

// Opens path for writing (or creating) through the symbolic links the door may follow,
// one component at a time from descriptors, so that a link swapped in between a check
// and the open is never followed unchecked: each directory is opened with O_NOFOLLOW and
// the file itself too, so that neither open follows a link; an entry that is a link is
// then opened as itself (O_PATH | O_NOFOLLOW), judged by its owner and its directory
// (TrustedLink) and read from that same descriptor, and an entry that turned into a link
// meanwhile is judged again.
int OpenThroughTrustedLinks(const std::filesystem::path& path, int flags, mode_t mode) {
    // A path with no symbolic link in it (the usual one) is opened in one call that
    // refuses every link on the way. Where that call fails for any reason (a link on the
    // way, a kernel without it, a missing file), the walk below decides, and its error is
    // the one given.
    {
        open_how how{};
        how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW);
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const long fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
    }
    std::vector<std::string> rest = Components(path);
    std::reverse(rest.begin(), rest.end());  // the next component at the back
    Descriptor dir(::open(path.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return -1;
    std::filesystem::path walked = path.is_absolute() ? "/" : "";
    int hops = 0;
    // Whether opening the last component as the file failed (a link, or an error): then
    // it is looked at as itself first, and the error, if any, is that of the open after.
    bool lookAtLast = false;
    while (!rest.empty()) {
        const std::string name = rest.back();
        rest.pop_back();
        const bool last = rest.empty();
        if (!last) {
            // A directory (never a link: O_NOFOLLOW and O_DIRECTORY refuse one) needs no
            // further look; anything else (a link, or an error) is looked at below.
            const int sub =
                ::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
            if (sub >= 0) {
                dir.reset(sub);
                walked /= name;
                continue;
            }
        } else if (!lookAtLast) {
            // The file itself, opened without following a link; where that fails, a link is
            // looked at and judged below, and any other failure met again there.
            const int fd = ::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW, mode);
            if (fd >= 0) return fd;
            lookAtLast = true;
            rest.push_back(name);
            continue;
        }
        Descriptor entry(::openat(dir.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0) {
            if (!(last && errno == ENOENT && (flags & O_CREAT))) return -1;
        } else {
            struct stat info {};
            if (::fstat(entry.get(), &info) != 0) return -1;
            if (S_ISLNK(info.st_mode)) {
                struct stat dirInfo {};
                if (::fstat(dir.get(), &dirInfo) != 0) return -1;
                if (!TrustedLink(info.st_uid, dirInfo)) {
                    ThrowUntrustedLink(path, walked / name, info.st_uid);
                }
                if (++hops > 40) {
                    errno = ELOOP;
                    return -1;
                }
                std::string target(PATH_MAX, '\0');
                const ssize_t n = ::readlinkat(entry.get(), "", target.data(), target.size());
                if (n < 0) return -1;
                target.resize(static_cast<size_t>(n));
                const std::filesystem::path to(target);
                std::vector<std::string> more = Components(to);
                rest.insert(rest.end(), more.rbegin(), more.rend());
                lookAtLast = false;
                if (to.is_absolute()) {
                    dir.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                    if (dir.get() < 0) return -1;
                    walked = "/";
                }
                continue;
            }
            if (!last) {
                if (!S_ISDIR(info.st_mode)) {
                    errno = ENOTDIR;
                    return -1;
                }
                dir.reset(entry.release());
                walked /= name;
                continue;
            }
        }
        const int fd = ::openat(dir.get(), name.c_str(), flags | O_NOFOLLOW, mode);
        if (fd < 0 && errno == ELOOP && hops <= 40) {
            rest.push_back(name);  // became a link after it was looked at: judge it
            ++hops;
            continue;
        }
        return fd;
    }
    // The path named a directory (or "/"): opening it for writing fails as it would.
    errno = EISDIR;
    return -1;
}

// How OpenRegular treats symbolic links.
enum class Links {
    Follow,         // any link, as open() does: for reading
    FollowTrusted,  // only those TrustedLink allows: for writing
};

// Opens a file (created with O_CREAT in flags, with mode as the umask leaves it) for
// reading, writing in place or appending, refusing at once what is not a regular file:
// without O_NONBLOCK a FIFO would hold the open until a writer came (or a reader, for a
// write), deaf to hangups and stop signals. The descriptor it returns blocks as usual.
// The file's status is left in *info when info is given.
int OpenRegular(const std::filesystem::path& path, int flags, const std::string& what,
                Links links = Links::Follow, mode_t mode = 0660, struct stat* info = nullptr) {
    const int openFlags = flags | O_NONBLOCK | O_CLOEXEC;
    const int fd = links == Links::Follow ? ::open(path.c_str(), openFlags, mode)
                                          : OpenThroughTrustedLinks(path, openFlags, mode);
    if (fd < 0) {
        // A FIFO without a reader cannot even be opened for writing, nor a directory.
        if (errno == ENXIO || errno == EISDIR) ThrowNotRegular(path);
        ThrowErrno(errno, what);
    }
    struct stat own {};
    struct stat& status = info != nullptr ? *info : own;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        ThrowNotRegular(path);
    }
    // F_SETFL changes only the status flags (O_APPEND, O_NONBLOCK and the like) and keeps
    // the rest, so the flags it was opened with, less O_NONBLOCK, are the ones to give.
    if (::fcntl(fd, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        ThrowErrno(err, what);
    }
    return fd;
}

}  // namespace

namespace {

// Reads the rest of an open file to its end into a string made as long as the file is
// (expected) and a byte more, so that the end shows at once; a file that grows meanwhile
// is still read to its end. Closes fd.
std::string ReadToEnd(int fd, size_t expected, const std::filesystem::path& path) {
    std::string bytes(expected + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() * 2);
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ThrowErrno(err, "cannot read " + path.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    struct stat info {};
    const int fd =
        OpenRegular(path, O_RDONLY, "cannot read " + path.string(), Links::Follow, 0660, &info);
    return ReadToEnd(fd, static_cast<size_t>(info.st_size), path);
}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
    struct stat info {};
    fd_ = OpenRegular(path, O_RDONLY, "cannot read " + path.string(), Links::Follow, 0660, &info);
    size_ = static_cast<uint64_t>(info.st_size);
}

FileSource::~FileSource() {
    if (fd_ >= 0) ::close(fd_);
}

size_t FileSource::ReadInto(uint64_t offset, char* data, size_t room) {
    size_t got = 0;
    while (got < room) {
        const ssize_t n = ::pread(fd_, data + got, room - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "cannot read " + path_.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::string ReadBytesAt(const std::filesystem::path& path, uint64_t offset, size_t size) {
    FileSource source(path);
    // Room for what the file holds from offset and a byte more (to see its end at once),
    // not for all of size: a record asked for generously is mostly past the end. Should
    // the file have grown, the rest is read as well.
    const uint64_t held = source.size() > offset ? source.size() - offset : 0;
    const size_t first = static_cast<size_t>(std::min<uint64_t>(size, held + 1));
    std::string bytes(first, '\0');
    size_t got = source.ReadInto(offset, bytes.data(), first);
    if (got == first && first < size) {
        bytes.resize(size);
        got += source.ReadInto(offset + got, bytes.data() + got, size - got);
    }
    bytes.resize(got);
    return bytes;
}

void OverwriteInPlace(const std::filesystem::path& path, uint64_t offset, std::string_view bytes) {
    const std::string what = "cannot write " + path.string();
    int fd = OpenRegular(path, O_WRONLY, what, Links::FollowTrusted);
    int err = 0;
    for (size_t done = 0; done < bytes.size() && err == 0;) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ThrowErrno(err, what);
}

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule) {
    FlushDirectory(ReplaceFileAtomicallyUnflushed(path, {bytes}, rule));
}

namespace {
std::filesystem::path ReplaceWithPieces(const std::filesystem::path& path,
                                        const std::vector<WritePiece>& pieces, FileSource* source,
                                        ModeRule rule);
}  // namespace

void ReplaceFileAtomically(const std::filesystem::path& path, const std::vector<WritePiece>& pieces,
                           FileSource& source, ModeRule rule) {
    FlushDirectory(ReplaceWithPieces(path, pieces, &source, rule));
}

void SyncDirectory(const std::filesystem::path& dir) { FlushDirectory(dir); }

std::filesystem::path ReplaceFileAtomicallyUnflushed(const std::filesystem::path& path,
                                                     const std::vector<std::string_view>& pieces,
                                                     ModeRule rule) {
    std::vector<WritePiece> given;
    given.reserve(pieces.size());
    for (const std::string_view piece : pieces) given.push_back({.bytes = piece});
    return ReplaceWithPieces(path, given, nullptr, rule);
}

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

// Writes the pieces to a temporary beside the file and renames it over the file; the
// directory is left for the caller to flush (returned). Runs of source are copied from it.
std::filesystem::path ReplaceWithPieces(const std::filesystem::path& path,
                                        const std::vector<WritePiece>& pieces, FileSource* source,
                                        ModeRule rule) {
    // The rename goes over the file a link names, so the link stays a link.
    // The status of the file replaced is the one the last look at it saw (it is no link);
    // only where that look found nothing is it asked for again.
    struct stat old {};
    bool existed = false;
    const std::filesystem::path target = FollowLinks(path, &old, &existed);
    const std::filesystem::path dir = DirectoryOf(target);
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const std::string what = "cannot write " + path.string();

    if (!existed) existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) ThrowNotRegular(path);

    int fd = ::mkstemp(temp.data());
    if (fd < 0) ThrowErrno(errno, what);
    int err = 0;
    mode_t mode = existed ? old.st_mode & 07777 : NewFileMode(0660);
    if (rule == ModeRule::OwnerAndGroupOnly) mode &= 0660;
    if (::fchmod(fd, mode) != 0) err = errno;
    // The owner and group stay where the process may keep them (root may; others only
    // for their own files, where nothing changes anyway, or a group they belong to).
    if (err == 0 && existed) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, -1, old.st_gid);
    }
    // Small pieces are gathered so that many of them still make few writes.
    std::string gathered;
    for (const WritePiece& piece : pieces) {
        if (err != 0) break;
        if (!piece.fromSource && gathered.size() + piece.bytes.size() <= 65536) {
            gathered.append(piece.bytes);
            continue;
        }
        err = WriteAll(fd, gathered);
        gathered.clear();
        if (err != 0) break;
        if (!piece.fromSource) {
            err = WriteAll(fd, piece.bytes);
        } else if (source == nullptr) {
            err = EINVAL;
        } else {
            try {
                err = CopyRun(*source, piece.offset, piece.size, fd);
            } catch (const Error&) {
                ::close(fd);
                ::unlink(temp.c_str());
                throw;
            }
        }
    }
    if (err == 0) err = WriteAll(fd, gathered);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        ThrowErrno(err, what);
    }
    return dir;
}

// Whether text is letters and digits only (the six mkstemp puts in a temporary's name).
bool AlphanumericOnly(std::string_view text) {
    for (const char c : text) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

}  // namespace

bool IsTemporaryNameFor(const std::filesystem::path& path, std::string_view candidate) {
    const std::string prefix = "." + path.filename().string() + ".";
    if (candidate.size() != prefix.size() + 6 || candidate.substr(0, prefix.size()) != prefix) {
        return false;
    }
    return AlphanumericOnly(candidate.substr(prefix.size()));
}

int RemoveLeftoverTemporaries(const std::filesystem::path& path) {
    return RemoveLeftoverTemporaries(std::vector<std::filesystem::path>{path});
}

namespace {

// A directory's entries as one listing read them: the names that could be temporaries
// (they begin with ".") and the names asked about, each with its type from the listing.
struct Listing {
    std::filesystem::path dir;
    bool read = false;
    std::vector<std::pair<std::string, unsigned char>> entries;

    // The type the listing gave the entry of that name; DT_UNKNOWN when it cannot tell
    // (not read), nullopt when the listing has no such entry.
    std::optional<unsigned char> TypeOf(std::string_view name) const {
        if (!read) return DT_UNKNOWN;
        for (const auto& [entry, type] : entries) {
            if (entry == name) return type;
        }
        return std::nullopt;
    }
};

Listing ReadListing(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    Listing listing{dir, false, {}};
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return listing;
    listing.read = true;
    while (const dirent* entry = ::readdir(d)) {
        const std::string_view name = entry->d_name;
        const bool wanted = (!name.empty() && name[0] == '.' && name != "." && name != "..") ||
                            std::find(names.begin(), names.end(), name) != names.end();
        if (wanted) listing.entries.emplace_back(std::string(name), entry->d_type);
    }
    ::closedir(d);
    return listing;
}

}  // namespace

int RemoveLeftoverTemporaries(const std::vector<std::filesystem::path>& paths) {
    // Each directory is listed once. The listing of a file's own directory also tells
    // whether the file is a link: only a link (or an entry the listing cannot type) is
    // followed, with a look at each link on the way (FollowLinks), to where its
    // temporaries lie; a file that is no link, or none at all, is where it is.
    std::vector<std::string> names;
    for (const std::filesystem::path& path : paths) names.push_back(path.filename().string());
    // The same directory, most often spelled the same (compared as paths otherwise).
    const auto same = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.native() == b.native() || a == b;
    };
    std::deque<Listing> listings;
    const auto listingOf = [&](const std::filesystem::path& dir) -> const Listing& {
        for (const Listing& l : listings) {
            if (same(l.dir, dir)) return l;
        }
        return listings.emplace_back(ReadListing(dir, names));
    };
    std::vector<std::filesystem::path> targets;
    std::vector<std::filesystem::path> targetDirs;  // the directory of each
    for (size_t i = 0; i < paths.size(); ++i) {
        std::filesystem::path dir = DirectoryOf(paths[i]);
        const std::optional<unsigned char> type = listingOf(dir).TypeOf(names[i]);
        if (type && (*type == DT_LNK || *type == DT_UNKNOWN)) {
            try {
                targets.push_back(FollowLinks(paths[i]));
                targetDirs.push_back(DirectoryOf(targets.back()));
            } catch (const Error&) {
                // A link the door does not follow: what lies beyond it is not the door's to
                // clean.
            }
        } else {
            targets.push_back(paths[i]);
            targetDirs.push_back(std::move(dir));
        }
    }
    std::vector<bool> done(targets.size(), false);
    int removed = 0;
    for (size_t first = 0; first < targets.size(); ++first) {
        if (done[first]) continue;
        // The files whose temporaries are in this directory.
        const std::filesystem::path& dir = targetDirs[first];
        std::vector<std::string> prefixes;
        for (size_t i = first; i < targets.size(); ++i) {
            if (!done[i] && same(targetDirs[i], dir)) {
                // Its temporaries begin with "." and its name and ".".
                prefixes.push_back("." + targets[i].filename().string() + ".");
                done[i] = true;
            }
        }
        for (const auto& entry : listingOf(dir).entries) {
            const std::string& name = entry.first;
            const unsigned char type = entry.second;
            const bool ours =
                std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
                    return name.size() == prefix.size() + 6 &&
                           name.compare(0, prefix.size(), prefix) == 0 &&
                           AlphanumericOnly(std::string_view(name).substr(prefix.size()));
                });
            if (!ours) continue;
            const std::filesystem::path entryPath = dir / name;
            // A regular file, or a link to one, as the listing or (where it cannot tell, or
            // for a link) the file's status says.
            bool regular = type == DT_REG;
            if (type == DT_UNKNOWN || type == DT_LNK) {
                struct stat info {};
                regular = ::stat(entryPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            }
            if (regular && ::unlink(entryPath.c_str()) == 0) ++removed;
        }
    }
    return removed;
}

void WriteFileInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) {
    const std::string what = "cannot write " + path.string();
    const int fd =
        OpenRegular(path, whenMissing == WhenMissing::Create ? O_WRONLY | O_CREAT : O_WRONLY, what,
                    Links::FollowTrusted, 0666 & ~mode_t{S_IWOTH});
    int err = 0;
    // Reserving the blocks first means a full disk fails here, before any byte changes.
    // File systems that cannot reserve say so, and the write below still reports a full
    // disk.
    if (!bytes.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        err = errno;
    }
    for (size_t done = 0; done < bytes.size() && err == 0;) {
        ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno != EINTR) err = errno;
            continue;
        }
        done += static_cast<size_t>(n);
    }
    if (err == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) err = errno;
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) ThrowErrno(err, what);
}

AppendFile::AppendFile(const std::filesystem::path& path) : path_(path) {
    try {
        fd_ = OpenRegular(path, O_WRONLY | O_APPEND,
                          "cannot open " + path.string() + " for appending", Links::FollowTrusted);
        return;
    } catch (const Error& e) {
        if (e.code() != ErrorCode::FileNotFound) throw;
    }
    // Created by the first Write; the directory must let us create it.
    if (::faccessat(AT_FDCWD, DirectoryOf(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        ThrowErrno(errno, "cannot create " + path.string());
    }
    missing_ = true;
}

AppendFile::~AppendFile() { Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      missing_(std::exchange(other.missing_, false)),
      closed_(std::exchange(other.closed_, true)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        fd_ = std::exchange(other.fd_, -1);
        missing_ = std::exchange(other.missing_, false);
        closed_ = std::exchange(other.closed_, true);
    }
    return *this;
}

bool AppendFile::CreateWith(std::string_view bytes) {
    // The bytes go to a temporary first; a hard link then gives it the file's name only
    // when no file has that name yet, so the file never exists empty or half-written.
    const std::filesystem::path dir = DirectoryOf(path_);
    std::string temp = (dir / ("." + path_.filename().string() + ".XXXXXX")).string();
    const std::string what = "cannot write " + path_.string();
    int fd = ::mkstemp(temp.data());
    if (fd < 0) ThrowErrno(errno, what);
    int err = ::fchmod(fd, NewFileMode(0660)) != 0 ? errno : 0;
    if (err == 0) err = WriteAll(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    bool created = false;
    if (err == 0) {
        if (::link(temp.c_str(), path_.c_str()) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            err = errno;
        }
    }
    if (err == ENOENT) {
        // A save under the lock took the temporary for a killed save's leftover: the
        // bytes were not added, so make them again.
        return CreateWith(bytes);
    }
    ::unlink(temp.c_str());
    if (err != 0) ThrowErrno(err, what);
    if (created) FlushDirectory(dir);
    return created;
}

void AppendFile::Write(std::string_view bytes) {
    if (closed_) throw Error(ErrorCode::BadFileNumber, path_.string() + " is not open");
    if (missing_) {
        const bool created = CreateWith(bytes);
        missing_ = false;
        fd_ = OpenRegular(path_, O_WRONLY | O_APPEND,
                          "cannot open " + path_.string() + " for appending", Links::FollowTrusted);
        if (created) return;
    }
    if (int err = WriteAll(fd_, bytes); err != 0) ThrowErrno(err, "cannot write " + path_.string());
}

void AppendFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    missing_ = false;
    closed_ = true;
}

namespace {

// Opens (or makes, owner and group only) the lock file. A lock file another user made (a
// node run as another account, a sysop's shell) may not be writable for this one; locking
// needs only a descriptor, so reading is enough. When that fails too, the reason given is
// the first one.
int OpenLockFile(const std::filesystem::path& path) {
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
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd_);
        ThrowErrno(err, "cannot lock " + path.string());
    }
}

FileLock::FileLock(int fd) : fd_(fd) {}

std::unique_ptr<FileLock> FileLock::TryLock(const std::filesystem::path& path) {
    const int fd = OpenLockFile(path);
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::unique_ptr<FileLock>(new FileLock(fd));
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    ThrowErrno(err, "cannot lock " + path.string());
}

FileLock::~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

std::optional<int64_t> SecondsSinceModified(const std::filesystem::path& path) {
    struct stat st {};
    timespec now{};
    if (::stat(path.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(st.st_mtim.tv_sec);
}

}  // namespace quandrix
