// The real InputWait: sleeps in poll() on the caller's line, the local keyboard and the
// signal self-pipe, so a waiting door uses no processor time and wakes at once on a key,
// a hangup of either source, or a hangup signal.
#pragma once

#include <chrono>
#include <vector>

#include "base/input_wait.h"

namespace quandrix {

class PollWait : public InputWait {
public:
    // fds: the descriptors to watch for input (the line's and the console's WaitHandle);
    // -1 entries are ignored. The signal self-pipe (SignalWakeFd) is watched as well once
    // InstallDoorSignals() has made it. The descriptors are not owned.
    explicit PollWait(std::vector<int> fds);

    // Returns on input, on POLLHUP or POLLERR of a source, on a signal, or after the
    // timeout (negative counts as 0). A source that has hung up with nothing left to read
    // ends one wait; later waits leave it out, so a console that went away cannot turn
    // every wait into a busy loop. Drains the self-pipe when it woke the wait.
    void WaitForInput(std::chrono::milliseconds timeout) override;

private:
    struct Source {
        int fd;
        bool hungUp;
    };
    std::vector<Source> sources_;
};

}  // namespace quandrix
