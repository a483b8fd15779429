// A ScreenPicture as ANSI text: positioned runs of code page 437 bytes with their colours.
#include "screen_encoder.h"

#include <optional>

namespace quandrix::screens {
namespace {

const std::string kEsc = "\x1b[";

// A gap this short between drawn cells is sent as blanks (when the colour in force shows
// them as black blanks): fewer bytes than ESC[nC.
constexpr int kMaxBlankGap = 3;

std::string Sgr(const CellColour& colour) {
    std::string out = kEsc + "0;";
    if (colour.bright) out += "1;";
    if (colour.blink) out += "5;";
    out += "3" + std::to_string(colour.fg) + ";4" + std::to_string(colour.bg) + "m";
    return out;
}

// Whether the cell shows as intended in the colour last sent. A blank shows only its
// background (and the blink bit, which some terminals show as a bright background).
bool ColourFits(const PictureCell& cell, const std::optional<CellColour>& current) {
    if (!current) return false;
    if (cell.ch != ' ') return cell.colour == *current;
    return cell.colour.bg == current->bg && cell.colour.blink == current->blink;
}

bool BlackBlanks(const std::optional<CellColour>& current) {
    return current && current->bg == kBlack && !current->blink;
}

}  // namespace

std::string EncodeScreen(const ScreenPicture& picture) {
    std::string out = kEsc + "s" + kEsc + "0m";
    // Unknown at first: ESC[0m gives the terminal's own default colours, not necessarily
    // white on black.
    std::optional<CellColour> current;
    for (int row = 0; row < kPictureRows; ++row) {
        bool placed = false;
        int skipped = 0;
        for (int col = 0; col < kPictureCols; ++col) {
            const PictureCell& cell = picture.cells[row][col];
            if (!cell.Drawn()) {
                ++skipped;
                continue;
            }
            if (!placed) {
                out += kEsc + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
                placed = true;
            } else if (skipped > 0 && skipped <= kMaxBlankGap && BlackBlanks(current)) {
                out.append(static_cast<size_t>(skipped), ' ');  // shorter than a cursor move
            } else if (skipped > 0) {
                out += kEsc + std::to_string(skipped) + "C";
            }
            skipped = 0;
            if (!ColourFits(cell, current)) {
                out += Sgr(cell.colour);
                current = cell.colour;
            }
            out += static_cast<char>(cell.ch);
        }
        if (row == kPictureRows - 1) {
            out += kEsc + "0m" + kEsc + std::to_string(kPictureRows) + ";1H";
        }
        out += "\r\n";
    }
    return out;
}

std::string CompileScreen(std::string_view source) {
    return EncodeScreen(ParseScreenSource(source));
}

}  // namespace quandrix::screens
