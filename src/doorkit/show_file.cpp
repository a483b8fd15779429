// ShowFile: a prepared screen file to the caller and the local console, either as one
// ANSI picture or as plain text a page of 21 lines at a time.
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "doorkit/door_input.h"
#include "doorkit/door_screens.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr int kPageLines = 21;

}  // namespace

void DoorScreens::ShowFile(std::string_view fileName, FileLayout layout, AfterFile after) {
    const std::filesystem::path path = ResolvePathCaseInsensitive(TrimBlanks(fileName));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        log_.Note("File not found! Cannot show " + path.string() +
                  (std::filesystem::exists(path, ignored) ? ": it is not a regular file"
                                                          : ": No such file or directory"));
        NewLines(1);
        PrintColor("File not found!",
                   {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        input_.Pause(2);
        return;
    }
    if (layout == FileLayout::ClearScreenFirst) {
        ClearScreen();
    } else {
        PrintColor("", {.row = 1, .col = 1});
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
            if (layout == FileLayout::ColorCodes) {
                PrintColor(line, {.col = 1, .newLine = true});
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
                input_.PressEnterOrExit();
                if (UpperAscii(state.inputText) == "E") break;
                ClearScreen();
            }
        }
    }
    if (after == AfterFile::PressEnter) input_.PressEnter();
}

}  // namespace quandrix
