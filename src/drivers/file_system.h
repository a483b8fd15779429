// The file operations the game and the kit use, behind one small interface: reading a
// whole file or a record of it, replacing one of the game's own files atomically,
// rewriting a file that belongs to others (or a record of it) in place, appending, taking
// the save lock and removing what killed saves left behind. Abstract so that tests can make
// any operation fail on demand; the real implementation is RealFileSystem, over the
// functions of drivers/files.h and drivers/directories.h (whose comments say what each
// does and how it fails). FileSystemWrapper passes every call on to another FileSystem,
// so that a test's file system overrides only the calls it changes: FaultyFileSystem in
// tests/fakes wraps one to fail or end the process at a chosen call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "drivers/directories.h"
#include "drivers/files.h"

namespace quandrix {

// A file opened for appending (see AppendFile).
class AppendStream {
public:
    virtual ~AppendStream() = default;
    virtual void Write(std::string_view bytes) = 0;  // throws Error
    virtual void Close() = 0;
};

// A file read in runs (FileSource) behind the file system's interface.
class ReadSource {
public:
    virtual ~ReadSource() = default;
    // Up to room bytes from offset into data; fewer only where the file ends. Throws Error.
    virtual size_t ReadInto(uint64_t offset, char* data, size_t room) = 0;
    // The file's size when it was opened (it may have changed since).
    virtual uint64_t Size() const = 0;
};

// A source over bytes in memory.
class BytesSource final : public ReadSource {
public:
    explicit BytesSource(std::string bytes) : bytes_(std::move(bytes)) {}
    size_t ReadInto(uint64_t offset, char* data, size_t room) override;
    uint64_t Size() const override { return bytes_.size(); }

private:
    std::string bytes_;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // ReadWholeFile.
    virtual std::string ReadWhole(const std::filesystem::path& path) = 0;
    // ReplaceAtomically, for a file whose new version may reach the disk after that of
    // the next file replaced: the directory is flushed once for both, at the next
    // ReplaceAtomically (which flushes it whether it succeeds or fails). Use it only where
    // a crash may keep the next file's new version and lose this one's. By default
    // ReplaceAtomically.
    virtual void ReplaceAtomicallyWithNext(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           ModeRule rule = ModeRule::KeepOld) {
        ReplaceAtomically(path, bytes, rule);
    }
    // A FileSource for path: a long file looked through in runs. By default a source over
    // ReadWhole's bytes.
    virtual std::unique_ptr<ReadSource> OpenSource(const std::filesystem::path& path) {
        return std::make_unique<BytesSource>(ReadWhole(path));
    }
    // ReplaceFileAtomically with pieces of which some are runs of source (from
    // OpenSource). By default the pieces are joined, the runs read from source, and
    // replaced as ReplaceAtomically does.
    virtual void ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                             const std::vector<WritePiece>& pieces);
    // ReadBytesAt: a record of a binary file.
    virtual std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size) = 0;
    // ReplaceFileAtomically.
    virtual void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) = 0;
    // WriteFileInPlace.
    virtual void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                              WhenMissing whenMissing) = 0;
    // OverwriteInPlace: a record of a binary file that belongs to others.
    virtual void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                             std::string_view bytes) = 0;
    // An AppendFile for path. Throws Error.
    virtual std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) = 0;
    // FileLock::TryLock: the lock on path, held until the object goes, or nullptr while
    // another process holds it. Throws Error.
    virtual std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path) = 0;
    // RemoveLeftoverTemporaries; never throws.
    virtual int RemoveLeftovers(const std::filesystem::path& path) = 0;
    // The leftovers of several files; by default one RemoveLeftovers each, in order.
    virtual int RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths);
    // How many whole seconds ago, by the system's clock, the file was last modified
    // (negative when its time lies ahead, as on a share whose server's clock runs fast);
    // nullopt when it cannot be told. Never throws.
    virtual std::optional<int64_t> SecondsSinceModified(const std::filesystem::path& path) = 0;

    // The entries the league keeps in its spool and outbound and reads in the inbound (see
    // directories.h for each).
    virtual std::optional<EntryStatus> StatusOf(const std::filesystem::path& path,
                                                LinkRule rule = LinkRule::Own) = 0;
    virtual std::vector<std::string> List(const std::filesystem::path& dir) = 0;
    virtual void MakeDirectories(const std::filesystem::path& dir,
                                 std::optional<uint32_t> mode = std::nullopt) = 0;
    virtual bool CreateNew(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                           NewBits bits) = 0;
    virtual bool Link(const std::filesystem::path& existing, const std::filesystem::path& name) = 0;
    virtual bool Remove(const std::filesystem::path& path) = 0;
    virtual Renamed Rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit) = 0;
};

// A FileSystem that passes every call on to a target, for a file system that changes only
// some of them (as a test's that fails one kind of call).
class FileSystemWrapper : public FileSystem {
public:
    explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
    FileSystem& target() const { return target_; }

    std::string ReadWhole(const std::filesystem::path& path) override {
        return target_.ReadWhole(path);
    }
    void ReplaceAtomicallyWithNext(const std::filesystem::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) override {
        target_.ReplaceAtomicallyWithNext(path, bytes, rule);
    }
    std::unique_ptr<ReadSource> OpenSource(const std::filesystem::path& path) override {
        return target_.OpenSource(path);
    }
    void ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                     const std::vector<WritePiece>& pieces) override {
        target_.ReplaceAtomicallyFromSource(path, source, pieces);
    }
    std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size) override {
        return target_.ReadAt(path, offset, size);
    }
    void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override {
        target_.ReplaceAtomically(path, bytes, rule);
    }
    void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) override {
        target_.WriteInPlace(path, bytes, whenMissing);
    }
    void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                     std::string_view bytes) override {
        target_.OverwriteAt(path, offset, bytes);
    }
    std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) override {
        return target_.OpenForAppend(path);
    }
    std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path) override {
        return target_.TryLock(path);
    }
    int RemoveLeftovers(const std::filesystem::path& path) override {
        return target_.RemoveLeftovers(path);
    }
    int RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths) override {
        return target_.RemoveLeftoversOf(paths);
    }
    std::optional<int64_t> SecondsSinceModified(const std::filesystem::path& path) override {
        return target_.SecondsSinceModified(path);
    }
    std::optional<EntryStatus> StatusOf(const std::filesystem::path& path,
                                        LinkRule rule = LinkRule::Own) override {
        return target_.StatusOf(path, rule);
    }
    std::vector<std::string> List(const std::filesystem::path& dir) override {
        return target_.List(dir);
    }
    void MakeDirectories(const std::filesystem::path& dir,
                         std::optional<uint32_t> mode = std::nullopt) override {
        target_.MakeDirectories(dir, mode);
    }
    bool CreateNew(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                   NewBits bits) override {
        return target_.CreateNew(path, bytes, mode, bits);
    }
    bool Link(const std::filesystem::path& existing, const std::filesystem::path& name) override {
        return target_.Link(existing, name);
    }
    bool Remove(const std::filesystem::path& path) override { return target_.Remove(path); }
    Renamed Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return target_.Rename(from, to);
    }
    BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit) override {
        return target_.ReadUpTo(path, limit);
    }

private:
    FileSystem& target_;
};

// The files on disk.
class RealFileSystem final : public FileSystem {
public:
    // The one instance a process needs; it holds no state but the directories a
    // ReplaceAtomicallyWithNext left to flush.
    static RealFileSystem& Instance();

    std::string ReadWhole(const std::filesystem::path& path) override;
    std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size) override;
    std::unique_ptr<ReadSource> OpenSource(const std::filesystem::path& path) override;
    void ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                     const std::vector<WritePiece>& pieces) override;
    void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override;
    void ReplaceAtomicallyWithNext(const std::filesystem::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) override;
    void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) override;
    void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                     std::string_view bytes) override;
    std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) override;
    std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path) override;
    int RemoveLeftovers(const std::filesystem::path& path) override;
    // Reads each directory once for all of the files in it.
    int RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths) override;
    // The file's modification time against the system's clock, whose seconds file times
    // count (a test's clock has nothing to do with them).
    std::optional<int64_t> SecondsSinceModified(const std::filesystem::path& path) override;
    std::optional<EntryStatus> StatusOf(const std::filesystem::path& path,
                                        LinkRule rule = LinkRule::Own) override;
    std::vector<std::string> List(const std::filesystem::path& dir) override;
    void MakeDirectories(const std::filesystem::path& dir,
                         std::optional<uint32_t> mode = std::nullopt) override;
    bool CreateNew(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                   NewBits bits) override;
    bool Link(const std::filesystem::path& existing, const std::filesystem::path& name) override;
    bool Remove(const std::filesystem::path& path) override;
    Renamed Rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit) override;

private:
    // Flushes the directories ReplaceAtomicallyWithNext left unflushed, but `done`.
    void FlushWaiting(const std::filesystem::path& done);

    std::mutex waitingMutex_;
    std::vector<std::filesystem::path> waiting_;  // directories not flushed yet
};

// The lock on path for a program with no caller to watch (the setup program, the league
// words): tried every 50 ms on the clock; one that another process holds for
// kLockWaitLimit is stuck, and the wait ends in Error (PermissionDenied) saying that
// `who` gave up waiting for it.
std::unique_ptr<FileLock> LockWithinLimit(FileSystem& files, Clock& clock,
                                          const std::filesystem::path& path, std::string_view who);

}  // namespace quandrix
