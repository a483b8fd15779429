// A FileSystem that passes every call on and writes down each write the door makes:
// which kind, on which file, the how-manieth of its kind on that file (as a Fault
// counts them), and the file's bytes just before. The stress runs enumerate their stop
// points from this list, so that a save step added later is stopped at too.
#pragma once

#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "drivers/file_system.h"
#include "faulty_file_system.h"

namespace quandrix::test {

struct WriteCall {
    FileOp op = FileOp::Replace;
    std::filesystem::path path;
    int occurrence = 0;                 // of this op on a file of this name, from 1
    std::optional<std::string> before;  // the file's bytes before the call; none if missing
};

class RecordingFileSystem final : public FileSystemWrapper {
public:
    explicit RecordingFileSystem(FileSystem& real = RealFileSystem::Instance())
        : FileSystemWrapper(real) {}

    void ReplaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                           ModeRule rule = ModeRule::KeepOld) override {
        Note(FileOp::Replace, path);
        target().ReplaceAtomically(path, bytes, rule);
    }
    void ReplaceAtomicallyWithNext(const std::filesystem::path& path, std::string_view bytes,
                                   ModeRule rule = ModeRule::KeepOld) override {
        Note(FileOp::Replace, path);
        target().ReplaceAtomicallyWithNext(path, bytes, rule);
    }
    void ReplaceAtomicallyFromSource(const std::filesystem::path& path, ReadSource& source,
                                     const std::vector<WritePiece>& pieces) override {
        Note(FileOp::Replace, path);
        target().ReplaceAtomicallyFromSource(path, source, pieces);
    }
    void WriteInPlace(const std::filesystem::path& path, std::string_view bytes,
                      WhenMissing whenMissing) override {
        Note(FileOp::WriteInPlace, path);
        target().WriteInPlace(path, bytes, whenMissing);
    }
    // A record rewritten in place counts as a write in place, as a Fault counts it.
    void OverwriteAt(const std::filesystem::path& path, uint64_t offset,
                     std::string_view bytes) override {
        Note(FileOp::WriteInPlace, path);
        target().OverwriteAt(path, offset, bytes);
    }
    std::unique_ptr<AppendStream> OpenForAppend(const std::filesystem::path& path) override;

    void Note(FileOp op, const std::filesystem::path& path) {
        WriteCall call{op, path, 1, std::nullopt};
        for (const WriteCall& earlier : calls) {
            if (earlier.op == op && earlier.path.filename() == path.filename()) ++call.occurrence;
        }
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) call.before = ReadBytes(path);
        calls.push_back(std::move(call));
    }

    std::vector<WriteCall> calls;

private:
    static std::string ReadBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

namespace detail {

class RecordingAppendStream final : public AppendStream {
public:
    RecordingAppendStream(RecordingFileSystem& files, std::filesystem::path path,
                          std::unique_ptr<AppendStream> real)
        : files_(files), path_(std::move(path)), real_(std::move(real)) {}
    void Write(std::string_view bytes) override {
        files_.Note(FileOp::Append, path_);
        real_->Write(bytes);
    }
    void Close() override { real_->Close(); }

private:
    RecordingFileSystem& files_;
    std::filesystem::path path_;
    std::unique_ptr<AppendStream> real_;
};

}  // namespace detail

inline std::unique_ptr<AppendStream> RecordingFileSystem::OpenForAppend(
    const std::filesystem::path& path) {
    return std::make_unique<detail::RecordingAppendStream>(*this, path,
                                                           target().OpenForAppend(path));
}

// The calls as a child process hands them to its parent, and back.
inline void SaveCalls(std::ostream& out, const std::vector<WriteCall>& calls) {
    for (const WriteCall& c : calls) {
        out << static_cast<int>(c.op) << ' ' << c.occurrence << ' ' << (c.before ? 1 : 0) << ' '
            << (c.before ? c.before->size() : 0) << ' ' << c.path.string() << '\n';
        if (c.before) out.write(c.before->data(), static_cast<std::streamsize>(c.before->size()));
    }
}

inline std::vector<WriteCall> LoadCalls(std::istream& in) {
    std::vector<WriteCall> calls;
    int op = 0, has = 0;
    size_t size = 0;
    WriteCall c;
    while (in >> op >> c.occurrence >> has >> size) {
        in.get();
        std::string path;
        std::getline(in, path);
        c.op = static_cast<FileOp>(op);
        c.path = path;
        c.before.reset();
        if (has) {
            std::string bytes(size, '\0');
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            c.before = std::move(bytes);
        }
        calls.push_back(c);
    }
    return calls;
}

}  // namespace quandrix::test
