// ShowFile: a prepared screen file to the caller and the local console, either as one
// ANSI picture or as plain text a page of 21 lines at a time.
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "doorkit/door.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr int kPageLines = 21;

}  // namespace

void Door::ShowFile(std::string_view fileName, int pause, int mode) {
    const std::filesystem::path path = ResolvePathCaseInsensitive(TrimBlanks(fileName));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        log_.Write("File not found! Cannot show " + path.string() +
                   (std::filesystem::exists(path, ignored) ? ": it is not a regular file"
                                                           : ": No such file or directory"));
        NewLines(1);
        PrintColor("File not found!", 12, 0, 0, 1, 0, 0, 1, 1, 0);
        Pause(2);
        return;
    }
    if (mode == 1) {
        ClearScreen(0);
    } else {
        PrintColor("", 15, 0, 0, 0, 1, 1, 0, 0, 0);
    }

    const std::vector<std::string> lines = SplitTextLines(files_.ReadWhole(path)).lines;
    bool picture = false;
    for (size_t i = 0; i < lines.size() && i < 3; ++i) {
        if (lines[i].find("[s") != std::string::npos) picture = true;
    }

    if (picture) {
        // An ANSI picture places its own text: sent in one piece, never paged.
        std::string joined;
        for (const std::string& line : lines) joined += line;
        if (state.localDisplay) console_.Write(joined + "\r\n");
        if (!state.localMode) SendToCaller(joined + std::string(1, '\0'));
        state.cursorRow = static_cast<int16_t>(std::min<size_t>(lines.size(), INT16_MAX));
        state.cursorCol = 1;
    } else {
        int shown = 0;
        for (const std::string& line : lines) {
            if (mode == 2) {
                PrintColor(line, 15, 0, 0, 0, 0, 1, 1, 0, 0);
            } else {
                if (state.localDisplay) {
                    console_.SetAttribute(0x0F);
                    console_.Write(line + "\r\n");
                }
                if (!state.localMode) SendToCaller(line + std::string(1, '\0') + "\r\n");
                ++state.cursorRow;
                state.cursorCol = 1;
            }
            if (++shown % kPageLines == 0) {
                PressEnterOrExit();
                if (UpperAscii(state.inputText) == "E") break;
                ClearScreen(0);
            }
        }
    }
    if (pause == 1) PressEnter();
}

}  // namespace quandrix
