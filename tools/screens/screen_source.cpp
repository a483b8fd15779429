// Reading a screen source into a ScreenPicture.
#include "screen_source.h"

#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "console/cp437.h"

namespace quandrix::screens {
namespace {

// The index is the colour number, so the order has to match AnsiColour: "blue" at 4 is kBlue.
constexpr std::array<std::string_view, 8> kColourNames = {"black", "red",     "green", "yellow",
                                                          "blue",  "magenta", "cyan",  "white"};

// ParseColourLine relies on this never returning: it dereferences fg and bg straight after the
// check.
[[noreturn]] void Fail(int lineNumber, const std::string& what) {
    throw ScreenSourceError("line " + std::to_string(lineNumber) + ": " + what);
}

std::optional<uint8_t> ColourNumber(std::string_view name) {
    for (size_t i = 0; i < kColourNames.size(); ++i) {
        if (kColourNames[i] == name) return static_cast<uint8_t>(i);
    }
    return std::nullopt;
}

// "colour K [bright] FG on BG [blinking]".
std::pair<char, CellColour> ParseColourLine(std::string_view line, int lineNumber) {
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    const std::string usage = "a colour reads \"colour K [bright] FG on BG [blinking]\"";
    // Five words is the shortest form, as in "colour r red on black". The key is a single byte,
    // and splitting at whitespace means it cannot be a blank.
    if (words.size() < 5 || words[1].size() != 1) Fail(lineNumber, usage);

    CellColour colour;
    // Index of the next word to read. In "colour B bright white on blue", bright moves it from 2
    // to 3 and the colours move it to 6, the word count, so the last check passes.
    size_t at = 2;
    if (words[at] == "bright") {
        colour.bright = true;
        ++at;
    }
    // Counted again because bright takes a word: "colour B bright on blue" has five words but
    // needs six.
    if (words.size() < at + 3 || words[at + 1] != "on") Fail(lineNumber, usage);
    const std::optional<uint8_t> fg = ColourNumber(words[at]);
    const std::optional<uint8_t> bg = ColourNumber(words[at + 2]);
    if (!fg || !bg) Fail(lineNumber, "colours are black red green yellow blue magenta cyan white");
    colour.fg = *fg;
    colour.bg = *bg;
    at += 3;
    if (at < words.size() && words[at] == "blinking") {
        colour.blink = true;
        ++at;
    }
    if (at != words.size()) Fail(lineNumber, usage);
    return {words[1][0], colour};
}

// The picture row's characters as code page 437 bytes, one per column.
std::string PictureBytes(std::string_view text, int lineNumber) {
    std::string bytes;
    for (size_t i = 0; i < text.size();) {
        // One UTF-8 character: its length from the lead byte (a bad sequence fails below).
        const auto lead = static_cast<unsigned char>(text[i]);
        // For '╔' the lead byte 0xE2 gives 3, and those three bytes become one.
        size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        length = std::min(length, text.size() - i);
        const std::optional<std::string> ch = Utf8ToCp437(text.substr(i, length));
        // Counted in converted bytes, not from i, so it is the column on screen even after
        // multi-byte characters.
        const int column = static_cast<int>(bytes.size()) + 1;
        if (!ch || ch->size() != 1) {
            Fail(lineNumber, "column " + std::to_string(column) +
                                 ": not a code page 437 character (or not UTF-8)");
        }
        const auto byte = static_cast<unsigned char>((*ch)[0]);
        // Control codes would move the cursor or start a sequence instead of showing.
        if (byte < 0x20 || byte == 0x7F) {
            Fail(lineNumber, "column " + std::to_string(column) + ": a control character");
        }
        bytes += static_cast<char>(byte);
        i += length;
    }
    return bytes;
}

void CheckWidth(size_t width, int lineNumber) {
    if (width > static_cast<size_t>(kPictureCols)) {
        Fail(lineNumber, "wider than " + std::to_string(kPictureCols) + " columns");
    }
}

}  // namespace

ScreenPicture ParseScreenSource(std::string_view source) {
    ScreenPicture picture;
    // The blank key is preset, so cells without a key find the default colour by the same lookup.
    std::map<char, CellColour> palette = {{' ', CellColour{}}};
    std::vector<std::string> pictureRows;                 // code page 437 bytes
    std::vector<std::pair<std::string, int>> colourRows;  // keys and their source line
    bool colourAllowed = false;  // a colour row may follow a picture row, once

    int lineNumber = 0;
    // With <=, an empty source or one ending in a newline yields a last empty line, which is
    // ignored. Without a final newline, start becomes size + 1 and the loop ends.
    for (size_t start = 0; start <= source.size();) {
        size_t end = source.find('\n', start);
        if (end == std::string_view::npos) end = source.size();
        std::string_view line = source.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

        if (line.empty() || line[0] == '#') {
            // A comment or blank line also parts a picture row from its colours: a ':' line after
            // it fails.
            colourAllowed = false;
            continue;
        }
        if (line[0] == '|') {
            if (static_cast<int>(pictureRows.size()) == kPictureRows) {
                Fail(lineNumber, "more than " + std::to_string(kPictureRows) + " picture rows");
            }
            pictureRows.push_back(PictureBytes(line.substr(1), lineNumber));
            CheckWidth(pictureRows.back().size(), lineNumber);
            // An empty placeholder keeps colourRows as long as pictureRows, so one index serves
            // both. A ':' line replaces it, bringing its own line number for errors.
            colourRows.emplace_back("", lineNumber);
            colourAllowed = true;
        } else if (line[0] == ':') {
            if (!colourAllowed) Fail(lineNumber, "a colour row must follow its picture row");
            colourRows.back() = {std::string(line.substr(1)), lineNumber};
            CheckWidth(colourRows.back().first.size(), lineNumber);
            colourAllowed = false;
        } else if (line.starts_with("colour ")) {
            const auto [key, colour] = ParseColourLine(line, lineNumber);
            // emplace leaves an existing entry alone and reports false, which is how a second
            // definition is noticed.
            if (!palette.emplace(key, colour).second) {
                Fail(lineNumber, std::string("colour key '") + key + "' is already defined");
            }
            colourAllowed = false;
        } else {
            Fail(lineNumber, "a line starts with '|', ':', '#' or \"colour \"");
        }
    }

    // Keys are looked up once all colours are known, so they may be defined anywhere.
    for (size_t row = 0; row < pictureRows.size(); ++row) {
        const std::string& keys = colourRows[row].first;
        // Runs over the full width, not just the text, so keys past the text's end colour blanks:
        // "|AB" with ":BBBB" makes columns 3 and 4 blanks in colour B.
        for (int col = 0; col < kPictureCols; ++col) {
            PictureCell& cell = picture.cells[row][col];
            if (static_cast<size_t>(col) < pictureRows[row].size()) {
                cell.ch = static_cast<uint8_t>(pictureRows[row][col]);
            }
            const char key = static_cast<size_t>(col) < keys.size() ? keys[col] : ' ';
            const auto found = palette.find(key);
            if (found == palette.end()) {
                Fail(colourRows[row].second, "column " + std::to_string(col + 1) +
                                                 ": colour key '" + key + "' is not defined");
            }
            cell.colour = found->second;
        }
    }
    // Rows beyond those given keep their default cells, which Drawn reports as not drawn.
    return picture;
}

}  // namespace quandrix::screens
