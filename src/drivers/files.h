// Whole-file reads, atomic whole-file rewrites of the game's own files, in-place rewrites
// of files that belong to others (the BBS's drop file, the winners bulletins), and
// append-only files. Every failure throws Error with the door's error code and a message
// naming the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quandrix {

// Returns the file's bytes. Throws Error: FileNotFound when it does not exist,
// PathFileAccessError at once when it is not a regular file (a FIFO, a device or a
// directory, which would block or mean nothing as a file's contents).
std::string ReadWholeFile(const std::filesystem::path& path);

// A whole file's bytes in memory of their own. A long file (a day's visitor list can run
// to megabytes) goes into memory mapped for it, in large pages where the system has them,
// so that reading it costs little more than the copy: not the zeroing of as long a string
// and a fault for each of its pages.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::string bytes) : string_(std::move(bytes)) {}
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;

    std::string_view view() const {
        return map_ != nullptr ? std::string_view(static_cast<const char*>(data_), size_)
                               : std::string_view(string_);
    }

private:
    friend FileBytes ReadWholeFileBytes(const std::filesystem::path& path);
    void* map_ = nullptr;  // the mapping, when the bytes are in one
    size_t mapSize_ = 0;
    const void* data_ = nullptr;
    size_t size_ = 0;
    std::string string_;  // otherwise
};
// ReadWholeFile into FileBytes; fails the same way.
FileBytes ReadWholeFileBytes(const std::filesystem::path& path);

// Replaces the file with exactly these bytes, atomically: the bytes go to a temporary
// file in the same directory, which is flushed to disk and then renamed over the old
// file, and the directory is flushed too. At every moment, a crash or kill included,
// the file is either whole-old or whole-new. When path is a symbolic link, the file it
// points to is replaced and the link stays. The new file gets the old file's permission
// bits (or the usual ones for a new file) and, where the process may set them, its owner
// and group. On failure the old file is untouched, the temporary file is removed, and
// Error is thrown.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes);
// The same, for bytes in pieces (written in turn, small ones gathered into one write).
void ReplaceFileAtomically(const std::filesystem::path& path,
                           const std::vector<std::string_view>& pieces);
// The same without the flush of the directory: the file is whole on disk, but its new
// name reaches the disk only with the directory's next flush (SyncDirectory of the
// directory returned, where the rename was made).
std::filesystem::path ReplaceFileAtomicallyUnflushed(const std::filesystem::path& path,
                                                     const std::vector<std::string_view>& pieces);
// Flushes a directory's entries to disk; one that cannot be opened is left as it is.
void SyncDirectory(const std::filesystem::path& dir);

// The temporary files that ReplaceFileAtomically makes for path have this name pattern:
// "." + the file's name + "." + six letters or digits, beside the file it replaces
// (beside the link's target for a symbolic link).
bool IsTemporaryNameFor(const std::filesystem::path& path, std::string_view candidate);

// Removes the temporaries of path left behind by earlier rewrites that were killed before
// their rename. Only names of the pattern above are touched. Call it only while no other
// process can be rewriting path (under the lock that serialises its saves). Returns how
// many were removed; never throws.
int RemoveLeftoverTemporaries(const std::filesystem::path& path);
// The same for several files at once: each directory they (or their links' targets) are
// in is read once, however many of the files it holds.
int RemoveLeftoverTemporaries(const std::vector<std::filesystem::path>& paths);

// What WriteFileInPlace does when the file does not exist.
enum class WhenMissing { Fail, Create };

// Rewrites a file that belongs to someone else (the BBS's drop file, a bulletin in the
// BBS's tree) in place, with exactly these bytes: the same file, reached through any
// symbolic link, so its inode, owner, group, mode and hard links stay as they were, and
// only permission to write the file itself is needed, not its directory. The space is
// reserved before the first byte changes, so a full disk fails with the old contents
// intact; the bytes are then written, the file cut to their length and flushed to disk.
// Throws Error: FileNotFound when it does not exist and whenMissing is Fail (a new file
// gets the usual permissions when it is Create), PermissionDenied when it may not be
// written, PathFileAccessError when it is not a regular file.
void WriteFileInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing = WhenMissing::Fail);

// Up to size bytes of the file from offset on (fewer when the file ends first). Throws
// Error (FileNotFound when the file does not exist, PathFileAccessError at once when it is
// not a regular file).
std::string ReadBytesAt(const std::filesystem::path& path, uint64_t offset, size_t size);

// Overwrites bytes of an existing file in place at offset and flushes them to disk. The
// file is neither created nor truncated, so everything around the bytes (and the file's
// owner, permissions and links) stays as it was. Throws Error (FileNotFound when the file
// does not exist, PathFileAccessError at once when it is not a regular file).
void OverwriteInPlace(const std::filesystem::path& path, uint64_t offset, std::string_view bytes);

// A file opened for appending. Each Write is one system call with O_APPEND, so lines from
// several processes never interleave within a line. A missing file is created by the first
// Write, whole, with that Write's bytes in it: a write that fails (a full disk) leaves no
// empty file behind, and a process that finds the file has appeared meanwhile appends to
// it instead.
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
    bool IsOpen() const { return !closed_; }

private:
    // Creates the missing file holding exactly bytes; returns false when another process
    // created it first.
    bool CreateWith(std::string_view bytes);

    std::filesystem::path path_;
    int fd_ = -1;
    bool missing_ = false;
    bool closed_ = false;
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
