// Whole-file reads, atomic whole-file rewrites of the game's own files, in-place rewrites
// of files that belong to others (the BBS's drop file, the winners bulletins), and
// append-only files. Every failure throws Error with the door's error code and a message
// naming the file.
//
// Every open refuses at once what is not a regular file: a FIFO, a device or a directory
// in a file's place is PathFileAccessError, never a wait in open() that no hangup ends.
//
// Files the door makes are never writable by others, whatever the umask: the game's own
// files, its lock and its logs get read and write for the owner and group only (as the
// umask leaves them), a bulletin the door makes may be read by others too.
//
// Symbolic links on the way to a file the door writes (WriteFileInPlace, OverwriteInPlace,
// AppendFile, FileLock, ReplaceFileAtomically) are followed only when they can be trusted:
// a link made by the door's own user or by root, or one in a directory that nobody but its
// owner may write, when that owner is the door's user or root. A link another user planted
// in a directory others may write is refused with PermissionDenied, its owner named, and
// nothing is written: it could send the write over any file the door may write. The links
// are walked from descriptors of the directories and judged on descriptors of the links
// themselves, and a rewrite acts (its temporary, its rename, the removal of leftovers)
// through the descriptor of the directory it judged: a link swapped in after a look is
// never followed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drivers/descriptor.h"

namespace quandrix {

// Returns the file's bytes. Throws Error: FileNotFound when it does not exist,
// PathFileAccessError at once when it is not a regular file (a FIFO, a device or a
// directory, which would block or mean nothing as a file's contents).
std::string ReadWholeFile(const std::filesystem::path& path);

// A file open for reading in runs, from one open: a long file can be looked through a
// window at a time and written back as runs of it (ReplaceFileAtomically with a source)
// without ever being in memory whole. Opened as ReadWholeFile opens, failing the same way.
class FileSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource();
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    // Up to room bytes from offset into data; fewer only where the file ends. Throws
    // Error naming the file.
    size_t ReadInto(uint64_t offset, char* data, size_t room);
    int fd() const { return fd_.get(); }
    uint64_t size() const { return size_; }  // as the file was when opened

private:
    std::filesystem::path path_;
    uint64_t size_ = 0;
    Descriptor fd_;
};

// A piece of what ReplaceFileAtomically writes: bytes given, or a run of a source file.
struct WritePiece {
    std::string_view bytes;  // when not from the source
    uint64_t offset = 0;     // a run of the source: where it starts and how long it is
    uint64_t size = 0;
    bool fromSource = false;
};

// Replaces the file with exactly these bytes, atomically: the bytes go to a temporary
// file in the same directory, which is flushed to disk and then renamed over the old
// file, and the directory is flushed too. At every moment, a crash or kill included,
// the file is either whole-old or whole-new. When path is a symbolic link, the file it
// points to is replaced and the link stays. The new file gets the old file's permission
// bits (or those of a new file, see above; with OwnerAndGroupOnly, whichever they are,
// without the bits for others and without execute) and, where the process may set them, its owner
// and group. On failure the old file is untouched, the temporary file is removed, and
// Error is thrown.
enum class ModeRule {
    KeepOld,            // the old file's bits, or the usual ones for a new file
    OwnerAndGroupOnly,  // the same, but none for others: for a file that holds a secret
    OwnerOnly,          // read and write for the owner only, whatever the old bits were
};
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld);
// The same, for pieces of which some are runs of source (copied in the kernel where the
// system can, otherwise through a buffer); a source that ends before a run does fails the
// replacement (it changed since it was read).
void ReplaceFileAtomically(const std::filesystem::path& path, const std::vector<WritePiece>& pieces,
                           FileSource& source, ModeRule rule = ModeRule::KeepOld);
// The same without the flush of the directory: the file is whole on disk, but its new
// name reaches the disk only with the directory's next flush (SyncDirectory of the
// directory returned, where the rename was made).
std::filesystem::path ReplaceFileAtomicallyUnflushed(const std::filesystem::path& path,
                                                     const std::vector<std::string_view>& pieces,
                                                     ModeRule rule = ModeRule::KeepOld);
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
// may be read by others when it is Create, never written), PermissionDenied when it may
// not be written or a link on the way may not be followed, PathFileAccessError when it is
// not a regular file.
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
    Descriptor fd_;
    bool missing_ = false;
    bool closed_ = false;
};

// How long the door waits for the lock before it gives up: saves hold it for a moment, so
// a lock held longer is held by something that is stuck or hostile.
inline constexpr std::chrono::seconds kLockWaitLimit{30};

// An exclusive lock on a lock file, held while the object lives: processes that take the
// same lock file run their critical sections one at a time. The file is created when
// missing (read and write for its owner and group only, so other users cannot open it,
// let alone lock it) and never removed (removing it would let two processes lock
// different files). The lock goes with the process, so a door killed while holding it
// never blocks others. A FIFO, a device or a directory in its place is refused at once
// (PathFileAccessError).
class FileLock {
public:
    // Waits for the lock as long as another process holds it. For a holder that may wait
    // for ever; the door and the setup program take the lock with TryLock and wait in
    // their own ways, which a hangup or a bound ends. Throws Error.
    explicit FileLock(const std::filesystem::path& path);
    // The lock when no other process holds it now, else nullptr. Throws Error when the
    // lock file cannot be opened or locked.
    static std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(Descriptor fd);
    Descriptor fd_;
};

}  // namespace quandrix
