// The limits that keep one caller, or one address, from taking the service from the
// others. Pure: each is given the time (a monotonic count, the service's clock) rather
// than reading a clock, so tests step through minutes at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace quandrix::service {

using Millis = std::chrono::milliseconds;

// Connections not yet identified, counted per address and in all: a caller takes a node
// only once identified, so these are what a silent or slow caller can hold.
class PreLogin {
public:
    PreLogin(int perAddress, int total) : perAddress_(perAddress), total_(total) {}
    // Counts one more from the address, or refuses it (false) when the address or the
    // service is at its limit.
    bool Enter(const std::string& address);
    void Leave(const std::string& address);
    int Count() const { return count_; }

private:
    int perAddress_, total_, count_ = 0;
    std::map<std::string, int> byAddress_;
};

// Wrong passwords slow the next try down: after n failures in a row of one name (or one
// address), the next check waits first 2^(n-1) seconds, at most a minute. A success
// forgets the failures; so does an hour without one.
class Backoff {
public:
    static constexpr Millis kFirst{1000};
    static constexpr Millis kMost{60000};
    static constexpr Millis kForget{3600000};
    static constexpr size_t kKept = 100000;  // keys remembered at most; the oldest go first

    // How long a check for the key must wait from now (zero when it may go at once).
    Millis Wait(const std::string& key, Millis now) const;
    void Failed(const std::string& key, Millis now);
    void Succeeded(const std::string& key) { entries_.erase(key); }

private:
    struct Entry {
        int failures = 0;
        Millis last{0};
    };
    std::map<std::string, Entry> entries_;
};

// At most `most` events per key within any hour (new names per address).
class HourlyLimit {
public:
    explicit HourlyLimit(int most) : most_(most) {}
    bool Allowed(const std::string& key, Millis now);
    void Add(const std::string& key, Millis now);

private:
    static constexpr Millis kHour{3600000};
    int most_;
    std::map<std::string, std::deque<Millis>> events_;
};

}  // namespace quandrix::service
