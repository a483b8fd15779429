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

#include "base/errors.h"
#include "drivers/file_system.h"

namespace quandrix {

// The kinds of call a Fault can name. Read counts ReadWhole and ReadAt, WriteInPlace counts
// WriteInPlace and OverwriteAt (a whole file or a record of it: the same failure to a test).
enum class FileOp { Read, Replace, WriteInPlace, Append, Lock, RemoveLeftovers };

struct Fault {
    std::optional<FileOp> op;  // only calls of this kind count; every kind when empty
    std::string fileName;      // only calls on a file of this name count; every file when empty
    int occurrence = 1;        // the nth call that counts is the one that fails
    int err = 0;               // the errno value it fails with
    std::optional<int> exitStatus;  // or: the process ends there with this status (_exit)
};

class FaultyFileSystem final : public FileSystem {
public:
    explicit FaultyFileSystem(FileSystem& real) : real_(real) {}

    // From now on, the call fault names fails; the count starts again. Replaces an earlier
    // fault.
    void Inject(Fault fault);
    // Every call goes through again.
    void Clear() { fault_.reset(); }

    std::string ReadWhole(const std::filesystem::path& path) override;
    std::string ReadAt(const std::filesystem::path& path, uint64_t offset, size_t size) override;
    void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override;
    void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) override;
    void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                     std::string_view bytes) override;
    std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) override;
    std::unique_ptr<FileLock> TryLock(const std::filesystem::path& path) override;
    int RemoveLeftovers(const std::filesystem::path& path) override;

    // Counts the call; ends the process or throws Error when it is the fault's.
    // (Public for the append streams this hands out.)
    void Before(FileOp op, const std::filesystem::path& path, const std::string& what);

private:
    FileSystem& real_;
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

inline std::string FaultyFileSystem::ReadWhole(const std::filesystem::path& path) {
    Before(FileOp::Read, path, "cannot read " + path.string());
    return real_.ReadWhole(path);
}

inline std::string FaultyFileSystem::ReadAt(const std::filesystem::path& path, uint64_t offset,
                                            size_t size) {
    Before(FileOp::Read, path, "cannot read " + path.string());
    return real_.ReadAt(path, offset, size);
}

inline void FaultyFileSystem::ReplaceAtomically(const std::filesystem::path& path,
                                                std::string_view bytes, ModeRule rule) {
    Before(FileOp::Replace, path, "cannot write " + path.string());
    real_.ReplaceAtomically(path, bytes, rule);
}

inline void FaultyFileSystem::WriteInPlace(const std::filesystem::path& path,
                                           std::string_view bytes, WhenMissing whenMissing) {
    Before(FileOp::WriteInPlace, path, "cannot write " + path.string());
    real_.WriteInPlace(path, bytes, whenMissing);
}

inline void FaultyFileSystem::OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                                          std::string_view bytes) {
    Before(FileOp::WriteInPlace, path, "cannot write " + path.string());
    real_.OverwriteAt(path, offset, bytes);
}

inline std::unique_ptr<AppendStream> FaultyFileSystem::OpenForAppend(
    const std::filesystem::path& path) {
    return std::make_unique<detail::FaultyAppendStream>(*this, path, real_.OpenForAppend(path));
}

inline std::unique_ptr<FileLock> FaultyFileSystem::TryLock(const std::filesystem::path& path) {
    Before(FileOp::Lock, path, "cannot lock " + path.string());
    return real_.TryLock(path);
}

inline int FaultyFileSystem::RemoveLeftovers(const std::filesystem::path& path) {
    // Never throws, as the real one: a fault here can only end the process.
    try {
        Before(FileOp::RemoveLeftovers, path, "cannot remove leftovers of " + path.string());
    } catch (const Error&) {
        return 0;
    }
    return real_.RemoveLeftovers(path);
}

}  // namespace quandrix
