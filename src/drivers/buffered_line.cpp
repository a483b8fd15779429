#include "drivers/buffered_line.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <utility>

namespace quandrix {

Room WaitForRoom(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Room::Lost;
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
    if (ready < 0) return errno == EINTR ? Room::Again : Room::Lost;
    if (ready == 0) return Room::Again;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Room::Lost;
    return Room::Ready;
}

bool BufferedLine::CharReady() {
    if (buffer_.empty()) Fill();
    return !buffer_.empty();
}

uint8_t BufferedLine::ReadChar() {
    if (!CharReady()) return 0;
    const uint8_t byte = buffer_.front();
    buffer_.pop_front();
    return byte;
}

void BufferedLine::FlushInput() {
    buffer_.clear();
    for (int i = 0; i < 64 && !lost_; ++i) {
        Fill();
        if (buffer_.empty()) break;
        buffer_.clear();
    }
}

void BufferedLine::Gather(std::string_view bytes) {
    if (lost_) return;
    output_ += bytes;
    if (output_.size() >= kOutputBound) Flush();
}

void BufferedLine::LoseCarrier() {
    Flush();
    lost_ = true;
}

void BufferedLine::Flush() {
    if (output_.empty()) return;
    // Taken out first: the buffer is empty again whatever Write meets.
    const std::string bytes = std::exchange(output_, {});
    if (!lost_) Write(bytes);
}

}  // namespace quandrix
