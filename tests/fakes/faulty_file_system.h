// A FileSystem for tests of failures and crashes: it passes every call on to another
// FileSystem, except the one a Fault names, which it makes fail with a chosen errno value
// (as the system call would have, through the one errno mapping) or where it ends the
// process (a kill at that moment: nothing of the call happens).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "drivers/file_system.h"

namespace quandrix {

// The kinds of call a Fault can name. Read counts ReadWhole, ReadAt, OpenSource and
// ReadUpTo; Replace every atomic replacement; WriteInPlace counts WriteInPlace and
// OverwriteAt (a whole file or a record of it: the same failure to a test). The kinds
// after RemoveLeftovers are the entries of directories the league makes, moves and reads.
enum class FileOp {
    Read,
    Replace,
    WriteInPlace,
    Append,
    Lock,
    RemoveLeftovers,
    Create,
    Link,
    Remove,
    Rename,
    List,
    MakeDirectory,
    Status,
};

struct Fault {
    std::optional<FileOp> op;  // only calls of this kind count; every kind when empty
    std::string fileName;      // only calls on a file of this name count; every file when empty
    int occurrence = 1;        // the nth call that counts is the one that fails
    int err = 0;               // the errno value it fails with
    std::optional<int> exitStatus;  // or: the process ends there with this status (_exit)
};

class FaultyFileSystem final : public FileSystemWrapper {
public:
    explicit FaultyFileSystem(FileSystem& real) : FileSystemWrapper(real) {}

    // From now on, the call fault names fails; the count starts again. Replaces an earlier
    // fault.
    void Inject(Fault fault);
    // Every call goes through again.
    void Clear() { fault_.reset(); }
    // How many calls the current fault has counted so far (a fault that never came about
    // shows here as fewer calls than its occurrence).
    int Seen() const { return seen_; }

    std::string ReadWhole(const std::filesystem::path& path) override {
        Before(FileOp::Read, path, "cannot read " + path.string());
        return target().ReadWhole(path);
    }
    std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size) override {
        Before(FileOp::Read, path, "cannot read " + path.string());
        return target().ReadAt(path, offset, size);
    }
    std::unique_ptr<ReadSource> OpenSource(const std::filesystem::path& path) override {
        Before(FileOp::Read, path, "cannot read " + path.string());
        return target().OpenSource(path);
    }
    BoundedRead ReadUpTo(const std::filesystem::path& path, size_t limit) override {
        Before(FileOp::Read, path, "cannot read " + path.string());
        return target().ReadUpTo(path, limit);
    }
    void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override {
        Before(FileOp::Replace, path, "cannot write " + path.string());
        target().ReplaceAtomically(path, bytes, rule);
    }
    void ReplaceAtomicallyWithNext(const std::filesystem::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) override {
        Before(FileOp::Replace, path, "cannot write " + path.string());
        target().ReplaceAtomicallyWithNext(path, bytes, rule);
    }
    void ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                     const std::vector<WritePiece>& pieces) override {
        Before(FileOp::Replace, path, "cannot write " + path.string());
        target().ReplaceAtomicallyFromSource(path, source, pieces);
    }
    void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) override {
        Before(FileOp::WriteInPlace, path, "cannot write " + path.string());
        target().WriteInPlace(path, bytes, whenMissing);
    }
    void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                     std::string_view bytes) override {
        Before(FileOp::WriteInPlace, path, "cannot write " + path.string());
        target().OverwriteAt(path, offset, bytes);
    }
    std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) override;
    std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path) override {
        Before(FileOp::Lock, path, "cannot lock " + path.string());
        return target().TryLock(path);
    }
    int RemoveLeftovers(const std::filesystem::path& path) override;
    // One RemoveLeftovers each, so that each file's counts on its own.
    int RemoveLeftoversOf(const std::vector<std::filesystem::path>& paths) override {
        return FileSystem::RemoveLeftoversOf(paths);
    }
    std::optional<EntryStatus> StatusOf(const std::filesystem::path& path,
                                        LinkRule rule = LinkRule::Own) override {
        Before(FileOp::Status, path, "cannot look at " + path.string());
        return target().StatusOf(path, rule);
    }
    std::vector<std::string> List(const std::filesystem::path& dir) override {
        Before(FileOp::List, dir, "cannot read the directory " + dir.string());
        return target().List(dir);
    }
    void MakeDirectories(const std::filesystem::path& dir,
                         std::optional<uint32_t> mode = std::nullopt) override {
        Before(FileOp::MakeDirectory, dir, "cannot make the directory " + dir.string());
        target().MakeDirectories(dir, mode);
    }
    bool CreateNew(const std::filesystem::path& path, std::string_view bytes, uint32_t mode,
                   NewBits bits) override {
        Before(FileOp::Create, path, "cannot create " + path.string());
        return target().CreateNew(path, bytes, mode, bits);
    }
    bool Link(const std::filesystem::path& existing, const std::filesystem::path& name) override {
        Before(FileOp::Link, name, "cannot link " + existing.string() + " to " + name.string());
        return target().Link(existing, name);
    }
    bool Remove(const std::filesystem::path& path) override {
        Before(FileOp::Remove, path, "cannot remove " + path.string());
        return target().Remove(path);
    }
    Renamed Rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        Before(FileOp::Rename, from, "cannot move " + from.string() + " to " + to.string());
        return target().Rename(from, to);
    }

    // Counts the call; ends the process or throws Error when it is the fault's.
    // (Public for the append streams this hands out.)
    void Before(FileOp op, const std::filesystem::path& path, const std::string& what);

private:
    std::optional<Fault> fault_;
    int seen_ = 0;
};

namespace detail {

// Appends through the real stream, each Write counted as one append to path.
class FaultyAppendStream final : public AppendStream {
public:
    FaultyAppendStream(FaultyFileSystem& files, std::filesystem::path path,
                       std::unique_ptr<AppendStream> real)
        : files_(files), path_(std::move(path)), real_(std::move(real)) {}

    void Write(std::string_view bytes) override {
        files_.Before(FileOp::Append, path_, "cannot write " + path_.string());
        real_->Write(bytes);
    }
    void Close() override { real_->Close(); }

private:
    FaultyFileSystem& files_;
    std::filesystem::path path_;
    std::unique_ptr<AppendStream> real_;
};

}  // namespace detail

inline void FaultyFileSystem::Inject(Fault fault) {
    fault_ = std::move(fault);
    seen_ = 0;
}

inline void FaultyFileSystem::Before(FileOp op, const std::filesystem::path& path,
                                     const std::string& what) {
    if (!fault_) return;
    if (fault_->op && *fault_->op != op) return;
    if (!fault_->fileName.empty() && path.filename() != fault_->fileName) return;
    if (++seen_ != fault_->occurrence) return;
    if (fault_->exitStatus) _exit(*fault_->exitStatus);
    ThrowErrno(fault_->err, what);
}

inline std::unique_ptr<AppendStream> FaultyFileSystem::OpenForAppend(
    const std::filesystem::path& path) {
    return std::make_unique<detail::FaultyAppendStream>(*this, path, target().OpenForAppend(path));
}

inline int FaultyFileSystem::RemoveLeftovers(const std::filesystem::path& path) {
    // Never throws, as the real one: a fault here can only end the process.
    try {
        Before(FileOp::RemoveLeftovers, path, "cannot remove leftovers of " + path.string());
    } catch (const Error&) {
        return 0;
    }
    return target().RemoveLeftovers(path);
}

}  // namespace quandrix
