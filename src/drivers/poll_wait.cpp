#include "drivers/poll_wait.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "drivers/signals.h"

namespace quandrix {
namespace {

void DrainWakePipe(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

PollWait::PollWait(std::vector<int> fds) {
    for (int fd : fds) {
        if (fd >= 0) sources_.push_back({fd, false});
    }
}

void PollWait::WaitForInput(std::chrono::milliseconds timeout) {
    std::vector<pollfd> set;
    std::vector<Source*> owners;  // owners[i] is the source behind set[i]; null for the pipe
    for (Source& source : sources_) {
        if (source.hungUp) continue;
        set.push_back({source.fd, POLLIN, 0});
        owners.push_back(&source);
    }
    const int wakeFd = SignalWakeFd();
    if (wakeFd >= 0) {
        set.push_back({wakeFd, POLLIN, 0});
        owners.push_back(nullptr);
    }

    const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
    const int ready = ::poll(set.data(), set.size(), static_cast<int>(ms));
    // A signal that interrupted poll() has also written to the self-pipe: drain it, or the
    // next wait would end at once. Any other failure just ends this wait early, which is
    // allowed; the caller looks at its sources anyway.
    if (ready < 0) {
        if (wakeFd >= 0) DrainWakePipe(wakeFd);
        return;
    }
    for (size_t i = 0; ready > 0 && i < set.size(); ++i) {
        const short events = set[i].revents;
        if (owners[i] == nullptr) {
            if (events & POLLIN) DrainWakePipe(wakeFd);
        } else if ((events & (POLLHUP | POLLERR)) && !(events & POLLIN)) {
            owners[i]->hungUp = true;
        }
    }
}

}  // namespace quandrix
