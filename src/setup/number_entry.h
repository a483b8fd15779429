// Reading numbers the way the setup program's questions take them: the line must hold
// exactly one number, blanks around it allowed; an empty line is 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrix {

// One decimal number with optional sign, fraction and exponent ("12", "-3", "2.5", "1e3",
// ".5"); nothing when the line holds anything else ("1,000", "12 13", "ten") or a value
// too large to hold.
std::optional<double> ParseNumberEntry(std::string_view line);

// The same, for answers that must be 32-bit signed integers: a fraction or a value
// beyond 32 bits is refused.
std::optional<int32_t> ParseIntegerEntry(std::string_view line);

}  // namespace quandrix
