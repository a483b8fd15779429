// Sleeping until input may have arrived. Abstract so that tests can move a fake clock
// instead of sleeping; the real one waits in poll() on the caller's line and the local
// keyboard.
#pragma once

#include <chrono>

namespace quandrix {

class InputWait {
public:
    virtual ~InputWait() = default;
    // Returns when input may be ready on one of the sources, when a signal arrives, or
    // after the timeout at the latest. Spurious returns are allowed.
    virtual void WaitForInput(std::chrono::milliseconds timeout) = 0;
};

}  // namespace quandrix
