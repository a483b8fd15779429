/*
 * Splits a text into one-character spans and replaces paired code characters with colour
 * sequences, round by round, until no pair is left. The span list is the only state between
 * rounds: sequences put in are marked as not text, so their bytes are never taken for codes.
 * HasCodePair tells a caller beforehand whether the rounds would find anything. The finished spans
 * are read either without their sequences, to count columns, or whole, for output.
 */
#include "doorkit/display/color_markup.h"

namespace quandrix {
namespace {

// A colour sequence gives '\0', which is neither a code nor a prefix, so no search can match
// inside one.
char TextChar(const std::vector<ColorSpan>& spans, size_t i) {
    return spans[i].isText ? spans[i].bytes[0] : '\0';
}

// The first code character with a later partner, and that partner; {size, size} when
// there is none.
std::pair<size_t, size_t> FirstCodePair(const std::vector<ColorSpan>& spans) {
    for (size_t i = 0; i < spans.size(); ++i) {
        const char c = TextChar(spans, i);
        if (!CodeColor(c)) continue;
        for (size_t j = i + 1; j < spans.size(); ++j) {
            if (TextChar(spans, j) == c) return {i, j};
        }
    }
    return {spans.size(), spans.size()};
}

}  // namespace

std::optional<Color> CodeColor(char c) {
    switch (c) {
        case '@': return Color::LightCyan;
        case '^': return Color::LightRed;
        case '|': return Color::LightMagenta;
        case '{': return Color::Yellow;
        case '}': return Color::BrightWhite;
        case '~': return Color::LightBlue;
        case '`': return Color::LightGreen;
        default: return std::nullopt;
    }
}

bool HasCodePair(std::string_view text) {
    bool seen[128] = {};
    for (const char c : text) {
        if (!CodeColor(c)) continue;
        // The index stays below 128 because the line above lets through only the seven codes, all
        // ASCII.
        bool& before = seen[static_cast<unsigned char>(c)];
        if (before) return true;
        before = true;
    }
    return false;
}

std::vector<ColorSpan> MarkUpColors(std::string_view text, Color fg, Color bg, bool blink,
                                    bool applyCodes, const ColorPairFor& pair) {
    std::vector<ColorSpan> spans;
    spans.reserve(text.size() + 1);
    spans.push_back({pair(fg, bg, blink), false});
    for (char c : text) spans.push_back({std::string(1, c), true});

    // Each round removes two code characters and adds none, so the loop ends.
    while (applyCodes) {
        const auto [p, q] = FirstCodePair(spans);
        if (p == spans.size()) break;

        Color spanColor = *CodeColor(TextChar(spans, p));
        bool spanBlink = false;
        size_t prefixStart = p;
        const char before1 = p >= 1 ? TextChar(spans, p - 1) : '\0';
        const char before2 = p >= 2 ? TextChar(spans, p - 2) : '\0';
        // The double prefix is tested first, or one of its marks would stay in the text. In
        // "*%@Hi@" the base colour is span 0 and p is 3: LightCyan (11) becomes Cyan (3),
        // blinking, and prefixStart is 1.
        if ((before2 == '%' && before1 == '*') || (before2 == '*' && before1 == '%')) {
            spanColor = Dim(spanColor);
            spanBlink = true;
            prefixStart = p - 2;
        } else if (before1 == '*') {
            spanColor = Dim(spanColor);
            prefixStart = p - 1;
        } else if (before1 == '%') {
            spanBlink = true;
            prefixStart = p - 1;
        }

        std::vector<ColorSpan> rebuilt(spans.begin(), spans.begin() + prefixStart);
        // The reset comes first because ColorPair's sequence for a dim blinking colour doesn't
        // itself switch brightness off.
        rebuilt.push_back({std::string(kAnsiReset) + pair(spanColor, bg, spanBlink), false});
        rebuilt.insert(rebuilt.end(), spans.begin() + p + 1, spans.begin() + q);
        // The base colour returns even inside another pair: in "@a^b^c@" the c is shown in the
        // base colour, not LightCyan.
        rebuilt.push_back({std::string(kAnsiReset) + pair(fg, bg, blink), false});
        rebuilt.insert(rebuilt.end(), spans.begin() + q + 1, spans.end());
        spans = std::move(rebuilt);
    }
    return spans;
}

std::string VisibleText(const std::vector<ColorSpan>& spans) {
    std::string out;
    for (const ColorSpan& s : spans) {
        if (s.isText) out += s.bytes;
    }
    return out;
}

std::string JoinedSpans(const std::vector<ColorSpan>& spans) {
    std::string out;
    for (const ColorSpan& s : spans) out += s.bytes;
    return out;
}

}  // namespace quandrix
