// Whole-file reads, atomic whole-file rewrites and append-only files. Every failure
// throws Error with the door's error code and a message naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quandrix {

// Returns the file's bytes. Throws Error (FileNotFound when it does not exist).
std::string ReadWholeFile(const std::filesystem::path& path);

// Replaces the file with exactly these bytes, atomically: the bytes go to a temporary
// file in the same directory, which is flushed to disk and then renamed over the old
// file, and the directory is flushed too. At every moment, a crash or kill included,
// the file is either whole-old or whole-new. A new file gets the old file's permission
// bits, or the usual ones for a new file. On failure the old file is untouched, the
// temporary file is removed, and Error is thrown.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Up to size bytes of the file from offset on (fewer when the file ends first). Throws
// Error (FileNotFound when the file does not exist).
std::string ReadBytesAt(const std::filesystem::path& path, uint64_t offset, size_t size);

// Overwrites bytes of an existing file in place at offset and flushes them to disk. The
// file is neither created nor truncated, so everything around the bytes (and the file's
// owner, permissions and links) stays as it was. Throws Error (FileNotFound when the file
// does not exist).
void OverwriteInPlace(const std::filesystem::path& path, uint64_t offset, std::string_view bytes);

// A file opened for appending, created when missing. Each Write is one system call with
// O_APPEND, so lines from several processes never interleave within a line.
class AppendFile {
public:
    explicit AppendFile(const std::filesystem::path& path);  // throws Error
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;

    void Write(std::string_view bytes);  // throws Error
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// An exclusive lock on a lock file, held while the object lives: processes that take the
// same lock file run their critical sections one at a time. The file is created when
// missing and never removed (removing it would let two processes lock different files).
// The lock goes with the process, so a door killed while holding it never blocks others.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);  // waits for the lock; throws Error
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace quandrix
