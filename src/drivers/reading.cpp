// Whole-file reads and reads in runs (files.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/open_safely.h"

namespace quandrix {
namespace {

// Reads the rest of an open file to its end into a string made as long as the file is
// (expected) and a byte more, so that the end shows at once; a file that grows meanwhile
// is still read to its end.
std::string ReadToEnd(const Descriptor& fd, size_t expected, const std::filesystem::path& path) {
    std::string bytes(expected + 1, '\0');
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "cannot read " + path.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

std::string ReadWholeFile(const std::filesystem::path& path) {
    struct stat info {};
    const Descriptor fd =
        OpenRegular(path, O_RDONLY, "cannot read " + path.string(), Links::Follow, 0660, &info);
    return ReadToEnd(fd, static_cast<size_t>(info.st_size), path);
}

FileSource::FileSource(const std::filesystem::path& path) : path_(path) {
    struct stat info {};
    fd_ = OpenRegular(path, O_RDONLY, "cannot read " + path.string(), Links::Follow, 0660, &info);
    size_ = static_cast<uint64_t>(info.st_size);
}

FileSource::~FileSource() = default;

size_t FileSource::ReadInto(uint64_t offset, char* data, size_t room) {
    size_t got = 0;
    while (got < room) {
        const ssize_t n =
            ::pread(fd_.get(), data + got, room - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(errno, "cannot read " + path_.string());
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

std::string ReadBytesAt(const std::filesystem::path& path, uint64_t offset, size_t size) {
    FileSource source(path);
    // Room for what the file holds from offset and a byte more (to see its end at once),
    // not for all of size: a record asked for generously is mostly past the end. Should
    // the file have grown, the rest is read as well.
    const uint64_t held = source.size() > offset ? source.size() - offset : 0;
    const size_t first = static_cast<size_t>(std::min<uint64_t>(size, held + 1));
    std::string bytes(first, '\0');
    size_t got = source.ReadInto(offset, bytes.data(), first);
    if (got == first && first < size) {
        bytes.resize(size);
        got += source.ReadInto(offset + got, bytes.data() + got, size - got);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace quandrix
