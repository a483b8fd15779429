// How drop-file values are read and written: a text value is the field with its
// surrounding blanks removed; a number value is the decimal number the text starts with,
// rounded to a whole number (halves to even) and clamped to the field's range. Every
// drop-file reader and writer goes through these, so all kinds follow one rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrix {

// The text without leading and trailing space characters (tabs and other characters stay).
std::string TrimBlanks(std::string_view text);

// The number the text starts with: leading blanks skipped, an optional sign, digits and
// an optional fraction ("12abc" is 12, "-" or "abc" or "" is 0, "2.5" is 2, "3.5" is 4).
// Rounded to the nearest whole number, halves to even, then clamped to the field's range:
// "99999999999" is 32767 as a 16-bit field and 2147483647 as a 32-bit one.
int16_t NumberValue16(std::string_view text);
int32_t NumberValue32(std::string_view text);

// The text without its control characters (bytes 0-31 and 127) and then without the
// blanks around it. Bytes 128-159 stay: in the PC character set of the drop files they are
// letters (\x81 is u-umlaut, \x9B the cent sign), sent to a UTF-8 terminal as those letters.
std::string WithoutControls(std::string_view text);

// The text with the ASCII letters a-z made capitals; other bytes stay as they are.
std::string UpperAscii(std::string_view text);

// Plain decimal: a minus sign for negatives, no blanks, no leading zeros.
std::string FormatNumber(int64_t value);

// The number value of the text (as NumberValue16 reads it, rounded the same way) in plain
// decimal, but never clamped: for lines the door only gives back, where no field's range
// applies ("4294967295" stays "4294967295", " 0045" is "45", "2.5" is "2", "abc" is "0").
std::string NumberText(std::string_view text);

// Line lineNumber (1 is the first) of lines, or empty text when the file had fewer lines.
std::string_view LineAt(const std::vector<std::string>& lines, int lineNumber);

}  // namespace quandrix
