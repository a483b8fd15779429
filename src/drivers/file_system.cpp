/*
 * Carries out the file system interface on the real disk, mostly by handing a call straight to the
 * free functions of the files and directories headers. The part with state of its own is the
 * delayed directory flush: a replacement made "with next" queues its directory under a mutex, and
 * the next plain ReplaceAtomically empties that queue after its own work. Sources opened here are
 * recognised again when they come back for a piecewise replacement, so their runs need not pass
 * through memory as one string. The base class defaults, the in-memory source and the bounded wait
 * for a lock stand at the end and work with any FileSystem.
 */
#include "drivers/file_system.h"

#include <cerrno>
#include <chrono>

#include "base/errors.h"

namespace quandrix {
namespace {

class RealAppendStream final : public AppendStream {
public:
    explicit RealAppendStream(const std::filesystem::path& path) : file_(path) {}
    void Write(std::string_view bytes) override { file_.Write(bytes); }
    void Close() override { file_.Close(); }

private:
    AppendFile file_;
};

}  // namespace

RealFileSystem& RealFileSystem::Instance() {
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive together; sharing one object also means sharing one queue of unflushed
    // directories.
    static RealFileSystem files;
    return files;
}

std::string RealFileSystem::ReadWhole(const std::filesystem::path& path) {
    return ReadWholeFile(path);
}

std::string RealFileSystem::ReadAt(const std::filesystem::path& path, uint64_t offset,
                                   size_t size) {
    return ReadBytesAt(path, offset, size);
}

void RealFileSystem::ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                                       ModeRule rule) {
    std::filesystem::path dir;
    try {
        // The returned directory is what still needs a flush before the rename is sure to survive
        // a crash.
        dir = ReplaceFileAtomicallyUnflushed(path, {bytes}, rule);
    } catch (...) {
        // The queued directories belong to earlier replacements that did succeed, so they are
        // flushed even though this one failed; the empty path says that no directory has been
        // flushed here.
        FlushWaiting({});
        throw;
    }
    SyncDirectory(dir);
    // Passing dir skips queued entries for the directory just flushed: two files replaced in one
    // directory, the first "with next", cost one flush instead of two.
    FlushWaiting(dir);
}

void RealFileSystem::ReplaceAtomicallyWithNext(const std::filesystem::path& path,
                                               std::string_view bytes, ModeRule rule) {
    const std::filesystem::path dir = ReplaceFileAtomicallyUnflushed(path, {bytes}, rule);
    const std::lock_guard<std::mutex> hold(waitingMutex_);
    // Reached only when the replacement did not throw, so a failed one queues nothing. The same
    // directory may be queued more than once.
    waiting_.push_back(dir);
}

void RealFileSystem::FlushWaiting(const std::filesystem::path& done) {
    std::vector<std::filesystem::path> waiting;
    {
        const std::lock_guard<std::mutex> hold(waitingMutex_);
        // Taking the whole queue in one swap keeps the slow flushes outside the mutex and gives
        // each queued entry to exactly one caller.
        waiting.swap(waiting_);
    }
    for (const std::filesystem::path& dir : waiting) {
        if (dir != done) SyncDirectory(dir);
    }
}

namespace {

// A FileSource as the file system's ReadSource.
class RealSource final : public ReadSource {
public:
    explicit RealSource(const std::filesystem::path& path) : file_(path) {}
    size_t ReadInto(uint64_t offset, char* data, size_t room) override {
        return file_.ReadInto(offset, data, room);
    }
    uint64_t Size() const override { return file_.size(); }
    FileSource& file() { return file_; }

private:
    FileSource file_;
};

}  // namespace

std::unique_ptr<ReadSource> RealFileSystem::OpenSource(const std::filesystem::path& path) {
    return std::make_unique<RealSource>(path);
}

void RealFileSystem::ReplaceAtomicallyFromSource(const std::filesystem::path& path,
                                                 ReadSource& source,
                                                 const std::vector<WritePiece>& pieces) {
    // Only a source made by OpenSource above has a FileSource to hand on; any other, such as a
    // BytesSource, takes the base class's way through memory.
    if (auto* real = dynamic_cast<RealSource*>(&source)) {
        ReplaceFileAtomically(path, pieces, real->file());
        return;
    }
    FileSystem::ReplaceAtomicallyFromSource(path, source, pieces);
}

void RealFileSystem::WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                                  WhenMissing whenMissing) {
    WriteFileInPlace(path, bytes, whenMissing);
}

void RealFileSystem::OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                                 std::string_view bytes) {
    OverwriteInPlace(path, offset, bytes);
}

std::unique_ptr<AppendStream> RealFileSystem::OpenForAppend(const std::filesystem::path& path) {
    return std::make_unique<RealAppendStream>(path);
}

std::unique_ptr<FileLock> RealFileSystem::TryLock(const std::filesystem::path& path) {
    return FileLock::TryLock(path);
}

int RealFileSystem::RemoveLeftovers(const std::filesystem::path& path) {
    return RemoveLeftoverTemporaries(path);
}

int RealFileSystem::RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths) {
    return RemoveLeftoverTemporaries(paths);
}

std::optional<int64_t> RealFileSystem::SecondsSinceModified(const std::filesystem::path& path) {
    const std::optional<int64_t> modified = ModifiedTime(path);
    if (!modified) return std::nullopt;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The cast drops the fraction of a second: with the clock at 1003.9 and the file at 1000, the
    // answer is 3.
    return std::chrono::duration_cast<std::chrono::seconds>(now).count() - *modified;
}

std::optional<EntryStatus> RealFileSystem::StatusOf(const std::filesystem::path& path,
                                                    LinkRule rule) {
    // The qualified name is needed here, as in MakeDirectories and ReadUpTo: without it the member
    // would be found first and call itself without end.
    return quandrix::StatusOf(path, rule);
}

std::vector<std::string> RealFileSystem::List(const std::filesystem::path& dir) {
    return ListDirectory(dir);
}

void RealFileSystem::MakeDirectories(const std::filesystem::path& dir,
                                     std::optional<uint32_t> mode) {
    quandrix::MakeDirectories(dir, mode);
}

bool RealFileSystem::CreateNew(const std::filesystem::path& path, std::string_view bytes,
                               uint32_t mode, NewBits bits) {
    return CreateNewFile(path, bytes, mode, bits);
}

bool RealFileSystem::Link(const std::filesystem::path& existing,
                          const std::filesystem::path& name) {
    return LinkNewName(existing, name);
}

bool RealFileSystem::Remove(const std::filesystem::path& path) { return RemoveEntry(path); }

Renamed RealFileSystem::Rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return RenameEntry(from, to);
}

BoundedRead RealFileSystem::ReadUpTo(const std::filesystem::path& path, size_t limit) {
    return quandrix::ReadUpTo(path, limit);
}

size_t BytesSource::ReadInto(uint64_t offset, char* data, size_t room) {
    // string::copy throws when the offset lies past the end, so this test must come first; it also
    // keeps the cast below from cutting a large offset short. With 10 bytes, offset 8 and room 5,
    // the copy gives 2.
    if (offset >= bytes_.size()) return 0;
    return bytes_.copy(data, room, static_cast<size_t>(offset));
}

void FileSystem::ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                             const std::vector<WritePiece>& pieces) {
    std::string bytes;
    for (const WritePiece& piece : pieces) {
        if (!piece.fromSource) {
            bytes.append(piece.bytes);
            continue;
        }
        const size_t at = bytes.size();
        // Makes room for the run and reads straight into it: with 3 bytes joined so far and a run
        // of 5, the string grows to 8 and the run fills positions 3 to 7.
        bytes.resize(at + static_cast<size_t>(piece.size));
        if (source.ReadInto(piece.offset, bytes.data() + at, static_cast<size_t>(piece.size)) !=
            piece.size) {
            // A short read means the source ended before the run did; going on would put the zero
            // bytes left by resize into the file.
            ThrowErrno(EIO, "cannot write " + path.string());
        }
    }
    ReplaceAtomically(path, bytes);
}

int FileSystem::RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths) {
    int removed = 0;
    for (const std::filesystem::path& path : paths) removed += RemoveLeftovers(path);
    return removed;
}

std::unique_ptr<FileLock> LockWithinLimit(FileSystem& files, Clock& clock,
                                          const std::filesystem::path& path, std::string_view who) {
    const std::chrono::milliseconds start = clock.Monotonic();
    for (;;) {
        if (std::unique_ptr<FileLock> lock = files.TryLock(path)) return lock;
        // Checked after a try, so the lock is asked for at least once, and once more after the
        // last sleep before giving up.
        if (clock.Monotonic() - start >= kLockWaitLimit) {
            throw Error(ErrorCode::PermissionDenied,
                        path.string() + " stayed locked by another program for " +
                            std::to_string(std::chrono::seconds(kLockWaitLimit).count()) +
                            " seconds; " + std::string(who) + " gave up waiting for it");
        }
        clock.Sleep(std::chrono::milliseconds(50));
    }
}

}  // namespace quandrix
