#include "drivers/buffered_line.h"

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

}  // namespace quandrix
