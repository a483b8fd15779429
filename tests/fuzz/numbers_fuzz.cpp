// Every reader that turns typed text into a number, on arbitrary text: the caller's guesses
// (EntryValue), the drop-file values (NumberValue16, NumberValue32, NumberText), the
// numbers in the game's data files (ParseNumberField) and the setup program's answers
// (ParseNumberEntry, ParseIntegerEntry, which ask again with "Redo from start" when they
// give nothing). Each result is checked against the rule read the long way here, values
// written back read back the same, and none of them throws.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dropfiles/values.h"
#include "game/data_format.h"
#include "game/game.h"
#include "setup/number_entry.h"

namespace {

using namespace quandrix;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number at the start of a text, as parts: the sign, the whole digits without leading
// zeros and the fraction's digits without trailing zeros.
struct Leading {
    bool negative = false;
    std::string whole;
    std::string fraction;
};

Leading LeadingNumber(std::string_view text, std::string_view blanks, bool withFraction) {
    Leading n;
    size_t i = text.find_first_not_of(blanks);
    if (i == std::string_view::npos) return n;
    if (text[i] == '-' || text[i] == '+') n.negative = text[i++] == '-';
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (!n.whole.empty() || text[i] != '0') n.whole += text[i];
    }
    if (withFraction && i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) n.fraction += text[i];
        n.fraction.erase(n.fraction.find_last_not_of('0') + 1);
    }
    return n;
}

// The whole digits plus one, carrying.
std::string PlusOne(std::string digits) {
    for (size_t at = digits.size(); at-- > 0;) {
        if (digits[at] != '9') {
            ++digits[at];
            return digits;
        }
        digits[at] = '0';
    }
    return "1" + digits;
}

// The leading number rounded to the nearest whole number, halves to the even neighbour, in
// plain decimal. A fraction of exactly "5" is the half; anything after the 5, or a first
// digit above 5, is more.
std::string RoundedText(const Leading& n) {
    std::string digits = n.whole;
    const bool odd = !digits.empty() && (digits.back() - '0') % 2 == 1;
    const bool half = n.fraction == "5";
    const bool above = !n.fraction.empty() && n.fraction > "5";
    if (above || (half && odd)) digits = PlusOne(digits.empty() ? "0" : digits);
    if (digits.empty()) return "0";
    return n.negative ? "-" + digits : digits;
}

// Plain decimal text (as RoundedText gives it) clamped to [low, high].
int64_t Clamped(std::string_view decimal, int64_t low, int64_t high) {
    const bool negative = !decimal.empty() && decimal[0] == '-';
    const std::string_view digits = decimal.substr(negative ? 1 : 0);
    if (digits.size() > 12) return negative ? low : high;
    int64_t value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    if (negative) value = -value;
    return value < low ? low : value > high ? high : value;
}

bool IsPlainDecimal(std::string_view text) {
    if (text == "0") return true;
    if (!text.empty() && text[0] == '-') text.remove_prefix(1);
    if (text.empty() || text[0] == '0') return false;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
    }
    return true;
}

// The drop-file values and the caller's guesses.
void CheckNumberValues(std::string_view text) {
    const std::string rounded = RoundedText(LeadingNumber(text, " ", true));
    const std::string shown = NumberText(text);
    Check(shown == rounded);
    Check(IsPlainDecimal(shown));
    Check(NumberText(shown) == shown);

    const int32_t value32 = NumberValue32(text);
    Check(value32 == Clamped(rounded, INT32_MIN, INT32_MAX));
    Check(NumberValue16(text) == Clamped(rounded, INT16_MIN, INT16_MAX));
    // A value written back to a drop file reads back the same.
    Check(NumberValue32(FormatNumber(value32)) == value32);
    Check(NumberValue16(FormatNumber(NumberValue16(text))) == NumberValue16(text));

    // A guess is the same number, and the rounded number typed plainly is the same guess.
    // An entry of at most nine characters, all the game's input line takes, is never
    // clamped: the guess tested against 1 and the high number is the very number typed.
    const int32_t guess = EntryValue(text);
    Check(guess == value32);
    Check(EntryValue(shown) == guess);
    if (text.size() <= 9) Check(Clamped(rounded, INT64_MIN / 2, INT64_MAX / 2) == guess);
}

// The numbers of the game's data files: whole numbers after blanks or tabs, clamped.
void CheckNumberField(std::string_view text) {
    const Leading n = LeadingNumber(text, " \t", false);
    const std::string digits = n.whole.empty() ? "0" : (n.negative ? "-" : "") + n.whole;
    const int32_t value = ParseNumberField(text);
    Check(value == Clamped(digits, INT32_MIN, INT32_MAX));
    const std::string line = NumberLine(value);
    Check(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n");
    Check(ParseNumberField(line.substr(0, line.size() - 2)) == value);
}

// The setup program's answers: exactly one whole number, blanks and tabs around it, or
// nothing at all (0). Anything else gives no value, so the question is asked again.
void CheckSetupEntry(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    const std::string_view trimmed =
        begin == std::string_view::npos
            ? std::string_view()
            : text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
    size_t i = !trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-') ? 1 : 0;
    const size_t signLength = i;
    while (i < trimmed.size() && IsDigit(trimmed[i])) ++i;
    const bool oneNumber = trimmed.empty() || (i == trimmed.size() && i > signLength);

    const std::optional<double> number = ParseNumberEntry(text);
    const std::optional<int32_t> integer = ParseIntegerEntry(text);
    if (!oneNumber) {
        Check(!number && !integer);
        return;
    }
    const Leading n = LeadingNumber(trimmed, "", false);
    // Only a number beyond a double's range (about 1.8e308) is refused among these.
    if (n.whole.size() <= 308) Check(number.has_value());
    if (n.whole.size() >= 310) Check(!number);
    if (!number) {
        Check(!integer);
        return;
    }
    Check(std::isfinite(*number) && std::floor(*number) == *number);
    Check(n.whole.empty() || std::signbit(*number) == n.negative);
    if (n.whole.size() <= 15) {
        // Exact in a double: the value is the very number typed.
        int64_t exact = 0;
        for (const char c : n.whole) exact = exact * 10 + (c - '0');
        Check(*number == static_cast<double>(n.negative ? -exact : exact));
    }

    const bool fits = *number >= INT32_MIN && *number <= INT32_MAX;
    Check(integer.has_value() == fits);
    if (!integer) return;
    Check(*integer == *number);
    // The value as setup stores it, typed again, is accepted as the same value.
    const std::string typed = std::to_string(*integer);
    Check(ParseIntegerEntry(typed) == integer);
    Check(ParseIntegerEntry(" \t" + typed + "\t ") == integer);
    Check(ParseNumberEntry(typed) == static_cast<double>(*integer));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        CheckNumberValues(text);
        CheckNumberField(text);
        CheckSetupEntry(text);
    } catch (...) {
        // None of these readers refuses by throwing.
        __builtin_trap();
    }
    return 0;
}
