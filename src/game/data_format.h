// The three line forms of the game's data files, as pure functions over bytes:
//   plain text line    the text unchanged, then CR LF; read back whole, blanks, commas and
//                      quotes included;
//   number line        a signed decimal integer, then CR LF; read as a decimal integer
//                      after leading blanks;
//   quoted record line fields separated by commas, text fields in double quotes, number
//                      fields as bare digits, then CR LF.
// A double quote inside a text field is stored doubled (""), the way comma-separated
// files do it; a reader that knows nothing of this still finds the field's end at the
// first quote, and names without quotes are stored exactly as before.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quandrix {

inline constexpr std::string_view kLineEnd = "\r\n";

// Splits file bytes into lines. A line ends at CR LF, and also at a lone LF or CR so that
// a file edited with a Linux editor reads the same. A last line without a line end counts.
std::vector<std::string> SplitLines(std::string_view bytes);

// Reads a number: leading blanks are skipped, then an optional sign and the digits up to
// the first other character. No digits read as 0; values beyond 32 bits are clamped to
// the nearest 32-bit value. The game does not validate its files, so nothing is refused.
int32_t ParseNumberField(std::string_view text);

// "text\r\n". A CR or LF inside the text would split the line, so each becomes a blank.
std::string TextLine(std::string_view text);
// "-123\r\n".
std::string NumberLine(int32_t value);

// The fields of a quoted record line: a text field runs from its opening quote to the
// closing quote (a doubled quote inside stands for one quote); a field that does not
// start with a quote runs to the next comma, trailing blanks removed. Blanks before a
// field are skipped. Number fields are returned as text for ParseNumberField.
std::vector<std::string> ParseQuotedRecord(std::string_view line);

// The text in double quotes, with quotes inside doubled and CR or LF made blanks.
std::string QuotedText(std::string_view text);

}  // namespace quandrix
