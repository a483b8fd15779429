#include "doorkit/terminal_answer.h"

#include <algorithm>

namespace quandrix {
namespace {

// A whole report is at most ESC, "[", ";", "R" and two numbers of kMaxDigits: the tail kept
// holds one whole.
constexpr size_t kMaxDigits = 10;
constexpr size_t kKept = 32;
// Columns past any screen read as this one (and never overflow).
constexpr int kLargestColumn = 99999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TerminalAnswer::Take(char byte) {
    if (byte == '[') sawBracket_ = true;
    // Dropped in halves, so each byte is moved a bounded number of times.
    if (tail_.size() >= 2 * kKept) tail_.erase(0, tail_.size() - kKept);
    tail_ += byte;
    if (byte != 'R') return false;
    column_ = ColumnOfReportAtEnd(tail_);
    return column_.has_value();
}

std::optional<int> ColumnOfReportAtEnd(std::string_view bytes) {
    if (bytes.empty() || bytes.back() != 'R') return std::nullopt;
    const size_t end = bytes.size() - 1;  // just past the column's digits
    const auto digitsBefore = [&](size_t at) {
        size_t start = at;
        while (start > 0 && at - start < kMaxDigits && IsDigit(bytes[start - 1])) --start;
        return start;
    };
    const size_t columnStart = digitsBefore(end);
    if (columnStart == end || columnStart == 0 || bytes[columnStart - 1] != ';') {
        return std::nullopt;
    }
    const size_t rowStart = digitsBefore(columnStart - 1);
    if (rowStart == columnStart - 1 || rowStart < 2 || bytes[rowStart - 1] != '[' ||
        bytes[rowStart - 2] != '\x1b') {
        return std::nullopt;
    }
    int column = 0;
    for (size_t i = columnStart; i < end; ++i) {
        column = std::min(column * 10 + (bytes[i] - '0'), kLargestColumn);
    }
    return column;
}

}  // namespace quandrix
