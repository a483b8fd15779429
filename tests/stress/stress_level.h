// How hard the stress tests push: the short form that runs with every other test, or the
// long one of `make stress` (QUANDRIX_STRESS=full in the environment).
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <string_view>

namespace quandrix::test {

inline bool FullStress() {
    const char* level = getenv("QUANDRIX_STRESS");
    return level != nullptr && std::string_view(level) == "full";
}

// The short count, or the long one.
inline int StressCount(int shortForm, int full) { return FullStress() ? full : shortForm; }

// The seed of a run's random choices: QUANDRIX_STRESS_SEED when given (to repeat a
// failure), else one of the moment. Always printed by the caller.
inline uint64_t StressSeed() {
    if (const char* seed = getenv("QUANDRIX_STRESS_SEED")) return strtoull(seed, nullptr, 10);
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

}  // namespace quandrix::test
