/*
 * Turns the bytes of the data files into lines, numbers and fields, and values back into bytes.
 * SplitLines takes the line ends off, so both parsers expect a bare line; TextLine and NumberLine
 * put one on, while QuotedText adds none because its result is one field of a longer line.
 * Malformed input yields some value rather than an error, and no state is kept between calls.
 */
#include "game/data_format.h"

#include <algorithm>
#include <limits>

namespace quandrix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string WithoutLineBreaks(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\r' || c == '\n') c = ' ';
    }
    return out;
}

}  // namespace

std::vector<std::string> SplitLines(std::string_view bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        lines.emplace_back(bytes.substr(start, i - start));
        // CR LF counts as one line end: in "a\r\nb" the CR at index 1 also takes the LF at 2, so
        // the next line starts at 3 and no empty line appears between.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
    return lines;
}

int32_t ParseNumberField(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    // One above the largest int32_t, because the negative side reaches one further: "-2147483648"
    // must keep its full magnitude, while the same digits without the sign come out as 2147483647.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;  // stays clamped however many digits follow
    }
    if (negative) return static_cast<int32_t>(-value);
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

std::string TextLine(std::string_view text) {
    std::string line = WithoutLineBreaks(text);
    line += kLineEnd;
    return line;
}

std::string NumberLine(int32_t value) { return std::to_string(value) + std::string(kLineEnd); }

std::vector<std::string> ParseQuotedRecord(std::string_view line) {
    std::vector<std::string> fields;
    size_t i = 0;
    for (;;) {
        while (i < line.size() && IsBlank(line[i])) ++i;
        std::string field;
        if (i < line.size() && line[i] == '"') {
            // Without a closing quote the field takes the rest of the line, commas included.
            for (++i; i < line.size(); ++i) {
                if (line[i] != '"') {
                    field += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
            // Whatever stands between the closing quote and the next comma is not part
            // of the field.
            while (i < line.size() && line[i] != ',') ++i;
        } else {
            size_t end = line.find(',', i);
            if (end == std::string_view::npos) end = line.size();
            field = std::string(line.substr(i, end - i));
            while (!field.empty() && IsBlank(field.back())) field.pop_back();
            i = end;
        }
        fields.push_back(std::move(field));
        // Testing for the end only after a field is stored gives an empty line one empty field,
        // and "a," two: "a" and an empty one.
        if (i >= line.size()) break;
        ++i;  // the comma
    }
    return fields;
}

std::string QuotedText(std::string_view text) {
    std::string out = "\"";
    for (char c : WithoutLineBreaks(text)) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

}  // namespace quandrix
