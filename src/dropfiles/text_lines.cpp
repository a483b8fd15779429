/*
 * Cuts the bytes of a text file into lines and finds the line end it uses, with LoadDropFileLines
 * storing trimmed copies of what SplitTextLines returns in DoorState.
 */
#include "dropfiles/text_lines.h"

#include "dropfiles/values.h"

namespace quandrix {
namespace {

std::string_view WithoutTrailingCrs(std::string_view line) {
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

TextLines SplitTextLines(std::string_view bytes) {
    TextLines result;
    const size_t firstLf = bytes.find('\n');
    // Only the first LF decides, so "a\nb\r\n" counts as an LF file. The test for position 0 keeps
    // the look at the byte before it inside the text.
    result.lineEnd =
        (firstLf != std::string_view::npos && (firstLf == 0 || bytes[firstLf - 1] != '\r'))
            ? "\n"
            : "\r\n";
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t lf = bytes.find('\n', start);
        if (lf == std::string_view::npos) {
            // The last line has no LF; CRs ending the file still end the line.
            result.lines.emplace_back(WithoutTrailingCrs(bytes.substr(start)));
            break;
        }
        result.lines.emplace_back(WithoutTrailingCrs(bytes.substr(start, lf - start)));
        start = lf + 1;
    }
    return result;
}

void LoadDropFileLines(DoorState& s, std::string_view bytes) {
    TextLines text = SplitTextLines(bytes);
    // Lines from an earlier load are dropped, not added to.
    s.dropFileLines.clear();
    s.dropFileLines.reserve(text.lines.size());
    for (const std::string& line : text.lines) s.dropFileLines.push_back(TrimBlanks(line));
    s.dropFileLineEnd = std::move(text.lineEnd);
}

}  // namespace quandrix
