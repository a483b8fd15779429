// The service's line editor on arbitrary typing: the first byte picks the echo (typed,
// stars or none), byte 0xFF and the next one n stand for a new read after n times 10 ms,
// every other byte is typed a millisecond after the one before. No line is longer than the
// editor keeps, and when a line ends, what the caller's screen showed of it (the echo
// played on a screen line) is the line: its printable characters, a star for each of its
// bytes, or nothing.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/line_editor.h"

namespace {

using quandrix::service::LineEditor;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

// What the screen shows of a line of the editor's.
std::string Shown(const std::string& line, LineEditor::Echo echo) {
    std::string out;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (echo == LineEditor::Echo::kStars) out += '*';
        if (echo == LineEditor::Echo::kTyped && byte >= 0x20 && byte < 0x7f) out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto echoMode = static_cast<LineEditor::Echo>(data[0] % 3);
    LineEditor editor;
    editor.SetEcho(echoMode);
    std::chrono::milliseconds now{0};
    std::string screen;  // the screen's current line, as the echo drew it
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && i + 1 < size) {
            now += std::chrono::milliseconds(10 * data[++i]);
            editor.LineEmpty(now);
            continue;
        }
        now += std::chrono::milliseconds(1);
        std::string echo;
        const auto line = editor.Add(data[i], &echo, now);
        for (size_t e = 0; e < echo.size(); ++e) {
            if (echo.compare(e, 3, "\b \b") == 0) {
                Check(!screen.empty());
                screen.pop_back();
                e += 2;
            } else if (echo.compare(e, 2, "\r\n") == 0) {
                Check(line.has_value());
                Check(screen == Shown(*line, echoMode));
                screen.clear();
                ++e;
            } else {
                Check(echoMode != LineEditor::Echo::kNone);
                screen += echo[e];
            }
        }
        if (line) {
            Check(line->size() <= LineEditor::kMaxBytes + 1);
            Check(line->find_first_of("\r\n") == std::string::npos);
            if (echoMode == LineEditor::Echo::kNone) Check(echo.empty());
        }
    }
    return 0;
}
