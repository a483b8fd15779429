// The caller's end of a "modem" for the serial-line tests: a pseudo-terminal whose master
// the test holds as the caller and whose slave the door opens as its serial device.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quandrix::test {

class Modem {
public:
    Modem() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty");
        device_ = name;
        // The slave stays open too, so the master never reads end-of-line before the door
        // has opened the device.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        // Neither end may leak into the door, or it would hold the line open itself.
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~Modem() { HangUp(); }
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    // The caller's side goes away: both ends the test holds are closed, so the device
    // itself is gone once the door lets go of it.
    void HangUp() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
        master_ = slave_ = -1;
    }
    // The device as a host hands it over: a descriptor the door inherits.
    int Inheritable() const { return open(device_.c_str(), O_RDWR | O_NOCTTY); }
    // The device's line settings as they are now.
    termios Settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    const std::string& Device() const { return device_; }
    void Send(std::string_view bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Reads until the text has arrived; true when it did.
    bool WaitFor(std::string_view text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) received_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::string received_;
};

}  // namespace quandrix::test
