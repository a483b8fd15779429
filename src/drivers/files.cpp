#include "drivers/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

mode_t UsualNewFileMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Follows symbolic links to the file they finally name, which need not exist yet (a link
// to a file still to be made). A loop of links is left to the open that follows, which
// reports it.
std::filesystem::path FollowLinks(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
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

std::string ReadWholeFile(const std::filesystem::path& path) {
    // Opened without blocking, so that a FIFO in the file's place is refused rather than
    // waited on for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "cannot read " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        ThrowNotRegular(path);
    }
    // Read straight into the string, made as long as the file and a byte more so that the
    // end shows at once; a file that grows meanwhile is still read to its end.
    std::string bytes(static_cast<size_t>(info.st_size) + 1, '\0');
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

FileBytes::~FileBytes() {
    if (map_ != nullptr) ::munmap(map_, mapSize_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      mapSize_(std::exchange(other.mapSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      string_(std::move(other.string_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        if (map_ != nullptr) ::munmap(map_, mapSize_);
        map_ = std::exchange(other.map_, nullptr);
        mapSize_ = std::exchange(other.mapSize_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        string_ = std::move(other.string_);
    }
    return *this;
}

FileBytes ReadWholeFileBytes(const std::filesystem::path& path) {
    constexpr size_t kLarge = size_t{1} << 20;  // smaller files are read into a string
    constexpr size_t kHugePage = size_t{2} << 20;
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowErrno(errno, "cannot read " + path.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        ThrowNotRegular(path);
    }
    const size_t expected = static_cast<size_t>(info.st_size);
    if (expected < kLarge) {
        ::close(fd);
        return FileBytes(ReadWholeFile(path));
    }
    // Room for the file and a byte more (to see its end at once), in memory aligned to
    // large pages.
    FileBytes out;
    out.mapSize_ = (expected + 1 + kHugePage - 1) / kHugePage * kHugePage + kHugePage;
    void* map =
        ::mmap(nullptr, out.mapSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        ::close(fd);
        return FileBytes(ReadWholeFile(path));
    }
    out.map_ = map;
    const uintptr_t aligned =
        (reinterpret_cast<uintptr_t>(map) + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    char* data = reinterpret_cast<char*>(aligned);
    const size_t room = out.mapSize_ - (aligned - reinterpret_cast<uintptr_t>(map));
    (void)::madvise(data, room, MADV_HUGEPAGE);  // a hint; without large pages it still works
    size_t got = 0;
    while (got < room) {
        ssize_t n = ::read(fd, data + got, room - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ThrowErrno(err, "cannot read " + path.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got == room) {
        // The file grew past the room while it was read: read again, into a string.
        ::close(fd);
        return FileBytes(ReadWholeFile(path));
    }
    ::close(fd);
    out.data_ = data;
    out.size_ = got;
    return out;
}

namespace {

// Opens a file (created with O_CREAT in flags) for reading or writing in place,
// refusing at once what is not a regular file: without O_NONBLOCK a FIFO would hold the
// open until a writer came.
int OpenRegular(const std::filesystem::path& path, int flags, const std::string& what) {
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        // A FIFO without a reader cannot even be opened for writing, nor a directory.
        if (errno == ENXIO || errno == EISDIR) ThrowNotRegular(path);
        ThrowErrno(errno, what);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        ThrowNotRegular(path);
    }
    return fd;
}

}  // namespace

std::string ReadBytesAt(const std::filesystem::path& path, uint64_t offset, size_t size) {
    int fd = OpenRegular(path, O_RDONLY, "cannot read " + path.string());
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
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

void OverwriteInPlace(const std::filesystem::path& path, uint64_t offset, std::string_view bytes) {
    const std::string what = "cannot write " + path.string();
    int fd = OpenRegular(path, O_WRONLY, what);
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

void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    FlushDirectory(ReplaceFileAtomicallyUnflushed(path, {bytes}));
}

void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::vector<std::string_view>& pieces) {
    FlushDirectory(ReplaceFileAtomicallyUnflushed(path, pieces));
}

void SyncDirectory(const std::filesystem::path& dir) { FlushDirectory(dir); }

std::filesystem::path ReplaceFileAtomicallyUnflushed(const std::filesystem::path& path,
                                                     const std::vector<std::string_view>& pieces) {
    // The rename goes over the file a link names, so the link stays a link.
    const std::filesystem::path target = FollowLinks(path);
    const std::filesystem::path dir = DirectoryOf(target);
    std::string temp = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const std::string what = "cannot write " + path.string();

    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode)) ThrowNotRegular(path);

    int fd = ::mkstemp(temp.data());
    if (fd < 0) ThrowErrno(errno, what);
    int err = 0;
    if (::fchmod(fd, existed ? old.st_mode & 07777 : UsualNewFileMode()) != 0) err = errno;
    // The owner and group stay where the process may keep them (root may; others only
    // for their own files, where nothing changes anyway, or a group they belong to).
    if (err == 0 && existed) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, -1, old.st_gid);
    }
    // Small pieces are gathered so that many of them still make few writes.
    std::string gathered;
    for (const std::string_view piece : pieces) {
        if (err != 0) break;
        if (gathered.size() + piece.size() <= 65536) {
            gathered.append(piece);
            continue;
        }
        err = WriteAll(fd, gathered);
        gathered.clear();
        if (err == 0) err = WriteAll(fd, piece);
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

bool IsTemporaryNameFor(const std::filesystem::path& path, std::string_view candidate) {
    const std::string prefix = "." + path.filename().string() + ".";
    if (candidate.size() != prefix.size() + 6 || candidate.substr(0, prefix.size()) != prefix) {
        return false;
    }
    for (const char c : candidate.substr(prefix.size())) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) return false;
    }
    return true;
}

int RemoveLeftoverTemporaries(const std::filesystem::path& path) {
    const std::filesystem::path target = FollowLinks(path);
    std::error_code ec;
    int removed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(DirectoryOf(target), ec)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        if (!IsTemporaryNameFor(target, name) || !entry.is_regular_file(typeError)) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

int RemoveLeftoverTemporaries(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::filesystem::path> targets;
    for (const std::filesystem::path& path : paths) targets.push_back(FollowLinks(path));
    std::vector<bool> done(targets.size(), false);
    int removed = 0;
    for (size_t first = 0; first < targets.size(); ++first) {
        if (done[first]) continue;
        // The files whose temporaries are in this directory.
        const std::filesystem::path dir = DirectoryOf(targets[first]);
        std::vector<size_t> here;
        for (size_t i = first; i < targets.size(); ++i) {
            if (!done[i] && DirectoryOf(targets[i]) == dir) {
                here.push_back(i);
                done[i] = true;
            }
        }
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            const std::string name = entry.path().filename().string();
            const bool ours = std::any_of(here.begin(), here.end(), [&](size_t i) {
                return IsTemporaryNameFor(targets[i], name);
            });
            std::error_code typeError;
            if (!ours || !entry.is_regular_file(typeError)) continue;
            if (::unlink(entry.path().c_str()) == 0) ++removed;
        }
    }
    return removed;
}

void WriteFileInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) {
    const std::string what = "cannot write " + path.string();
    const int fd =
        OpenRegular(path, whenMissing == WhenMissing::Create ? O_WRONLY | O_CREAT : O_WRONLY, what);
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
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ >= 0) return;
    if (errno != ENOENT) ThrowErrno(errno, "cannot open " + path.string() + " for appending");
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
    int err = ::fchmod(fd, UsualNewFileMode()) != 0 ? errno : 0;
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
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd_ < 0) ThrowErrno(errno, "cannot open " + path_.string() + " for appending");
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

FileLock::FileLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // A lock file another user made (a node run as another account, a sysop's shell) may
    // not be writable for this one; locking needs only a descriptor, so reading is enough.
    // When that fails too, the reason given is the first one.
    if (fd_ < 0 && errno == EACCES) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) errno = EACCES;
    }
    if (fd_ < 0) ThrowErrno(errno, "cannot open the lock file " + path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd_);
        ThrowErrno(err, "cannot lock " + path.string());
    }
}

FileLock::~FileLock() {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

}  // namespace quandrix
