// What every real caller's line shares on its input side: bytes read ahead into a buffer,
// handed out one at a time, and the record of carrier loss (once lost, always lost).
#pragma once

#include <cstdint>
#include <deque>

#include "base/caller_line.h"

namespace quandrix {

class BufferedLine : public CallerLine {
public:
    bool CharReady() override;
    uint8_t ReadChar() override;
    // Drops what is buffered and what the line has ready now; bounded, so a caller who
    // keeps sending cannot hold the door here.
    void FlushInput() override;

protected:
    // Reads what the line has ready into buffer_ without blocking; sets lost_ when the
    // caller is gone.
    virtual void Fill() = 0;

    std::deque<uint8_t> buffer_;
    bool lost_ = false;
};

}  // namespace quandrix
