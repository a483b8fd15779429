// A terminal's answer to a cursor-position request (ESC [ 6 n), gathered a byte at a time.
// Only the last bytes are kept and a report is looked for only at a byte that can end
// one, so that a caller sending noise of any length costs the same for every byte.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quandrix {

class TerminalAnswer {
public:
    // Takes one byte; true when the bytes taken end in a whole report, ESC [ row ; column R.
    bool Take(char byte);
    // Whether any byte taken was "[": the terminal answers in ANSI, even if not in full.
    bool SawBracket() const { return sawBracket_; }
    // The column of the report the bytes ended in, once Take said so.
    std::optional<int> Column() const { return column_; }

private:
    std::string tail_;
    bool sawBracket_ = false;
    std::optional<int> column_;
};

// The column of the report the bytes end in (ESC [ digits ; digits R), if they end in one.
std::optional<int> ColumnOfReportAtEnd(std::string_view bytes);

}  // namespace quandrix
