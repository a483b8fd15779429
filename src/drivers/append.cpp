// Append-only files (files.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {
namespace {

Descriptor OpenForAppending(const std::filesystem::path& path) {
    return OpenRegular(path, O_WRONLY | O_APPEND, "cannot open " + path.string() + " for appending",
                       Links::FollowTrusted);
}

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& path) : path_(path) {
    try {
        fd_ = OpenForAppending(path);
        return;
    } catch (const Error& e) {
        if (e.code() != ErrorCode::FileNotFound) throw;
    }
    // Created by the first Write; the directory must let us create it.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        ThrowErrno(errno, "cannot create " + path.string());
    }
    missing_ = true;
}

AppendFile::~AppendFile() { Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::move(other.fd_)),
      missing_(std::exchange(other.missing_, false)),
      closed_(std::exchange(other.closed_, true)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        Close();
        path_ = std::move(other.path_);
        fd_ = std::move(other.fd_);
        missing_ = std::exchange(other.missing_, false);
        closed_ = std::exchange(other.closed_, true);
    }
    return *this;
}

bool AppendFile::CreateWith(std::string_view bytes) {
    // The bytes go to a temporary first; a hard link then gives it the file's name only
    // when no file has that name yet, so the file never exists empty or half-written.
    const std::string what = "cannot write " + path_.string();
    HeldEntry held;
    if (const int err = HoldEntry(path_, held); err != 0) ThrowErrno(err, what);
    Descriptor file;
    std::string temp;
    if (const int err = CreateTemporary(held, file, &temp); err != 0) ThrowErrno(err, what);
    int err = ::fchmod(file.get(), NewFileMode(0660)) != 0 ? errno : 0;
    if (err == 0) err = WriteAll(file.get(), bytes);
    if (err == 0) err = SyncToDisk(file.get());
    if (const int closed = file.Close(); err == 0) err = closed;
    bool created = false;
    if (err == 0) {
        if (::linkat(held.dir.get(), temp.c_str(), held.dir.get(), held.name.c_str(), 0) == 0) {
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
    ::unlinkat(held.dir.get(), temp.c_str(), 0);
    if (err != 0) ThrowErrno(err, what);
    if (created) FlushDirectory(held);
    return created;
}

void AppendFile::Write(std::string_view bytes) {
    if (closed_) throw Error(ErrorCode::BadFileNumber, path_.string() + " is not open");
    if (missing_) {
        const bool created = CreateWith(bytes);
        missing_ = false;
        fd_ = OpenForAppending(path_);
        if (created) return;
    }
    if (int err = WriteAll(fd_.get(), bytes); err != 0) {
        ThrowErrno(err, "cannot write " + path_.string());
    }
}

void AppendFile::Close() {
    fd_.reset();
    missing_ = false;
    closed_ = true;
}

}  // namespace quandrix
