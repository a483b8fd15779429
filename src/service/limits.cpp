/*
 * Counts what callers do per address or name, and says whether or how soon the next try may go.
 * The three classes share no state. PreLogin's Enter and Leave work as a pair, while Backoff and
 * HourlyLimit split asking (Wait, Allowed) from recording (Failed, Add), so an event counts only
 * once it is recorded.
 */
#include "service/limits.h"

#include <algorithm>

namespace quandrix::service {

bool PreLogin::Enter(const std::string& address) {
    int& mine = byAddress_[address];
    if (mine >= perAddress_ || count_ >= total_) {
        // The lookup above made an entry of zero; left there, each refused address would stay in
        // the map.
        if (mine == 0) byAddress_.erase(address);
        return false;
    }
    ++mine;
    ++count_;
    return true;
}

void PreLogin::Leave(const std::string& address) {
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return;
    --count_;
    if (--it->second == 0) byAddress_.erase(it);
}

Millis Backoff::Wait(const std::string& key, Millis now) const {
    const auto it = entries_.find(key);
    if (it == entries_.end() || now - it->second.last >= kForget) return Millis{0};
    // After 3 failures the delay is 1000 << 2 = 4000 ms; after 7 it would be 64000 and becomes
    // 60000. Stopping the shift at 16 keeps long runs from overflowing.
    const int shift = std::min(it->second.failures - 1, 16);
    const Millis delay = std::min(kMost, Millis{kFirst.count() << shift});
    return std::max(Millis{0}, it->second.last + delay - now);
}

void Backoff::Failed(const std::string& key, Millis now) {
    Entry& entry = entries_[key];
    if (entry.failures > 0 && now - entry.last >= kForget) entry.failures = 0;
    ++entry.failures;
    entry.last = now;
    if (entries_.size() <= kKept) return;
    // Too many remembered: the stalest go (those an hour old first).
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = now - it->second.last >= kForget ? entries_.erase(it) : std::next(it);
    }
    while (entries_.size() > kKept) {
        entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
            return a.second.last < b.second.last;
        }));
    }
}

bool HourlyLimit::Allowed(const std::string& key, Millis now) {
    const auto it = events_.find(key);
    if (it == events_.end()) return most_ > 0;
    auto& times = it->second;
    while (!times.empty() && now - times.front() >= kHour) times.pop_front();
    if (times.empty()) {
        events_.erase(it);
        return most_ > 0;
    }
    return static_cast<int>(times.size()) < most_;
}

void HourlyLimit::Add(const std::string& key, Millis now) { events_[key].push_back(now); }

}  // namespace quandrix::service
