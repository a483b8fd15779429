/*
 * Trims blanks, checks every character by hand and only then converts; the integer form adds
 * nothing but a range check, so both refuse the same malformed text.
 */
#include "setup/number_entry.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quandrix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ParseNumberEntry(std::string_view line) {
    size_t begin = 0, end = line.size();
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    std::string_view text = line.substr(begin, end - begin);
    if (text.empty()) return 0.0;

    // Check the grammar ourselves: strtod alone would also take fractions, exponents,
    // "inf", "nan" and hex.
    size_t i = 0, digits = 0;
    if (text[i] == '+' || text[i] == '-') ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    // A lone "-" has no digits; "12 13" stops at the inner blank with i at 2 of 5.
    if (digits == 0 || i != text.size()) return std::nullopt;

    // strtod needs a terminated string, which a view into the line does not promise.
    const std::string number(text);
    errno = 0;
    double value = std::strtod(number.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    return value;
}

std::optional<int32_t> ParseIntegerEntry(std::string_view line) {
    std::optional<double> value = ParseNumberEntry(line);
    // Checked before the cast, since converting an out-of-range double to int32_t is undefined.
    if (!value || *value < -2147483648.0 || *value > 2147483647.0) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*value);
}

}  // namespace quandrix
