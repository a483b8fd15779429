// Reading numbers the way the setup program's questions take them: the line must hold
// exactly one whole number in decimal digits, blanks around it allowed; an empty line is 0.
// One rule for every answer, the menu's included: a decimal point, a fraction or an
// exponent ("2.0", "12.5", "1e3") is refused, never rounded, so the sysop is asked again
// rather than finding a number stored that was not typed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quandrix {

// One whole decimal number with optional sign ("12", "-3", "+7"); nothing when the line
// holds anything else ("2.5", "1e3", "1,000", "12 13", "ten"). Returned as a double, so
// that a menu answer of any length is still one number.
std::optional<double> ParseNumberEntry(std::string_view line);

// The same, for answers that must be 32-bit signed integers: a value beyond 32 bits is
// refused.
std::optional<int32_t> ParseIntegerEntry(std::string_view line);

}  // namespace quandrix
