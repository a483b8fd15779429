#include "drivers/buffered_line.h"

#include <utility>

namespace quandrix {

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
