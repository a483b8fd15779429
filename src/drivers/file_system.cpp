#include "drivers/file_system.h"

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
    ReplaceFileAtomically(path, bytes, rule);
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

std::optional<int64_t> FileSystem::SecondsSinceModified(const std::filesystem::path& path) {
    return quandrix::SecondsSinceModified(path);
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
