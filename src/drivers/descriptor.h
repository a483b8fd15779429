// A file descriptor owned by one object, closed when it goes, and the one loop that writes
// bytes to a descriptor. Within drivers only: the layers above see files by their paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace quandrix {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        Close();
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }
    // Closes it now; 0, or the errno value of a close that failed (a write the system
    // could not finish is reported there on some file systems).
    int Close();

private:
    int fd_;
};

// Writes all bytes, at the descriptor's position (or at offset with pwrite, which moves
// no position), retrying after signals and short writes. Returns 0 or an errno value.
int WriteAll(int fd, std::string_view bytes, std::optional<uint64_t> offset = std::nullopt);

// Flushes what was written to the file (or the entries of a directory) to disk: 0 or an
// errno value.
int SyncToDisk(int fd);

}  // namespace quandrix
