/*
 * Converts between the text of drop-file fields and the values the door keeps. Number text runs
 * through RoundedNumber into a wide integer, which Clamped then narrows to the field's type.
 * NumberText follows the same reading rules on the digits as text, so a change to the rounding in
 * one has to be made in the other.
 */
#include "dropfiles/values.h"

#include <algorithm>
#include <limits>

namespace quandrix {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The rounded number value of text, saturated well beyond the 32-bit range so that any
// number of digits stays exact enough to clamp.
int64_t RoundedNumber(std::string_view text) {
    constexpr int64_t kSaturated = int64_t{1} << 40;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i++] == '-';
    }

    int64_t whole = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Capping after each digit keeps the product near 1.1e13 at most, well inside int64_t
        // however long the text is.
        whole = std::min(whole * 10 + (text[i] - '0'), kSaturated);
    }

    // The fraction only decides the rounding: below, exactly at or above one half.
    int firstDigit = 0;
    bool restNonZero = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && IsDigit(text[i])) {
            firstDigit = text[i++] - '0';
        }
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            if (text[i] != '0') {
                restNonZero = true;
            }
        }
    }
    const bool above = firstDigit > 5 || (firstDigit == 5 && restNonZero);
    const bool half = firstDigit == 5 && !restNonZero;
    // An exact half goes up only from an odd number: "2.5" stays 2, "3.5" becomes 4, and "2.51" is
    // above half and becomes 3. The sign is applied afterwards, so "-3.5" becomes -4.
    if (above || (half && whole % 2 == 1)) {
        ++whole;
    }
    return negative ? -whole : whole;
}

template <typename T>
T Clamped(int64_t value) {
    return static_cast<T>(
        std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

std::string TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string WithoutControls(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // Where plain char is signed, bytes from 128 up would be negative and fail the test below.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte != 127) kept += c;
    }
    // Trimmed last, since removing a control character can leave a blank at the edge.
    return TrimBlanks(kept);
}

int16_t NumberValue16(std::string_view text) { return Clamped<int16_t>(RoundedNumber(text)); }

int32_t NumberValue32(std::string_view text) { return Clamped<int32_t>(RoundedNumber(text)); }

std::string FormatNumber(int64_t value) { return std::to_string(value); }

std::string NumberText(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i++] == '-';
    }
    std::string digits;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        // Leading zeros are skipped, so a whole part of zero leaves digits empty.
        if (!digits.empty() || text[i] != '0') digits += text[i];
    }
    // The fraction decides the rounding as in RoundedNumber, on the digits as text.
    int firstDigit = 0;
    bool restNonZero = false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (i < text.size() && IsDigit(text[i])) firstDigit = text[i++] - '0';
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            if (text[i] != '0') restNonZero = true;
        }
    }
    // Empty digits stand for zero, which is even, so "0.5" rounds to "0".
    const bool odd = !digits.empty() && (digits.back() - '0') % 2 == 1;
    if (firstDigit > 5 || (firstDigit == 5 && (restNonZero || odd))) {
        // Adds one to the digits: trailing nines become zeros and carry.
        size_t at = digits.size();
        while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
        // Reached with all nines or no digits: "99.5" has become "00" and ends as "100", and "0.7"
        // ends as "1". "199.5" stops at the 1 instead and gives "200".
        if (at == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[at - 1];
        }
    }
    // Returns before the sign is looked at, so "-0.4" gives "0" and not "-0".
    if (digits.empty()) return "0";
    return negative ? "-" + digits : digits;
}

std::string_view LineAt(const std::vector<std::string>& lines, int lineNumber) {
    if (lineNumber < 1 || static_cast<size_t>(lineNumber) > lines.size()) {
        return {};
    }
    // The view points into lines, so it must not outlive that vector or a change to the string.
    return lines[static_cast<size_t>(lineNumber) - 1];
}

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

}  // namespace quandrix
