/*
 * Closes, writes and flushes raw descriptors, handing each failure back as an errno value instead
 * of throwing.
 */
#include "drivers/descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace quandrix {

int Descriptor::Close() {
    if (fd_ < 0) return 0;
    // The number is forgotten before close runs, so neither a second Close nor the destructor can
    // close a descriptor since reused under that number.
    const int result = ::close(std::exchange(fd_, -1));
    return result != 0 ? errno : 0;
}

int WriteAll(int fd, std::string_view bytes, std::optional<uint64_t> offset) {
    size_t done = 0;
    while (done < bytes.size()) {
        const char* from = bytes.data() + done;
        const size_t left = bytes.size() - done;
        const ssize_t n = offset ? ::pwrite(fd, from, left, static_cast<off_t>(*offset + done))
                                 : ::write(fd, from, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

int SyncToDisk(int fd) { return ::fsync(fd) != 0 ? errno : 0; }

}  // namespace quandrix
