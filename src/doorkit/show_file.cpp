// The key prompts, and ShowFile: a prepared screen file to the caller and the local
// console, either as one ANSI picture or as plain text a page of 21 lines at a time.
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "doorkit/door_prompts.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// Starting at row 1, 21 unwrapped lines leave the cursor on row 22, clear of row 23 where
// KeyPrompt puts its prompt.
constexpr int kPageLines = 21;

}  // namespace

void DoorPrompts::PressEnter() {
    // The 27 blanks centre the 25-character plain prompt on 80 columns; the ANSI one is centred by
    // PrintColor.
    KeyPrompt(" Press <%}ENTER}> to Continue ", std::string(27, ' ') + "Press <ENTER> to Continue");
}

// The answer is not returned: the caller reads it from input_.State().text, as ShowFile does.
void DoorPrompts::PressEnterOrExit() {
    KeyPrompt(" Press <%}ENTER}> to Continue or <%}E}> to Exit ",
              std::string(20, ' ') + "Press <ENTER> to Continue or <E> to Exit");
}

void DoorPrompts::KeyPrompt(std::string_view ansiPrompt, std::string_view plainPrompt) {
    CursorPlace& cursor = screens_.Cursor();
    // On row 23 a new line is started, since clearing that row would wipe text already written
    // there.
    if (cursor.row == 23) {
        screens_.NewLines(1);
    } else {
        screens_.ClearToEol(23, 1);
    }
    // A copy, taken after the step above, because cursor is a reference that changes as the prompt
    // is printed.
    const CursorPlace before = cursor;
    if (record_.ansiMode) {
        screens_.PrintColor(ansiPrompt,
                            {.fg = Color::LightRed, .row = 23, .col = 1, .centre = true});
    } else {
        if (cursor.row < 23) screens_.NewLines(1);
        screens_.PrintColor(plainPrompt, {.newLine = true});
    }
    input_.State().swallowLineBreak = true;
    input_.InputLine(1, 0, Color::LightGreen);
    if (record_.ansiMode) {
        screens_.ClearToEol(23, 1);
        // Puts the place back in the record screens_ keeps; this line itself sends nothing.
        cursor = before;
    }
}

void DoorPrompts::ShowFile(std::string_view fileName, FileLayout layout, AfterFile after) {
    // The checks take an error code, so a path that cannot be examined ends up as "File not
    // found!" instead of throwing.
    const std::filesystem::path path = ResolvePathCaseInsensitive(TrimBlanks(fileName));
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) {
        log_.Note("File not found! Cannot show " + path.string() +
                  (std::filesystem::exists(path, ignored) ? ": it is not a regular file"
                                                          : ": No such file or directory"));
        screens_.NewLines(1);
        screens_.PrintColor("File not found!",
                            {.fg = Color::LightRed, .beep = true, .newLine = true, .centre = true});
        input_.Pause(2);
        return;
    }
    if (layout == FileLayout::ClearScreenFirst) {
        screens_.ClearScreen();
    } else {
        // Empty text with a position: moves to the top left and leaves the old screen standing.
        screens_.PrintColor("", {.row = 1, .col = 1});
    }

    const std::vector<std::string> lines = SplitTextLines(files_.ReadWhole(path)).lines;
    bool picture = false;
    // The ANSI save-cursor sequence marks a picture, but only within the first three lines;
    // further down, the file is still paged as text.
    for (size_t i = 0; i < lines.size() && i < 3; ++i) {
        if (lines[i].find("[s") != std::string::npos) picture = true;
    }

    if (picture) {
        // An ANSI picture places its own text: sent in one piece, never paged.
        std::string joined;
        for (const std::string& line : lines) joined += line;
        if (record_.localDisplay) console_.Write(joined + "\r\n");
        if (!record_.localMode) screens_.SendToCaller(joined + std::string(1, '\0'));
        // The line count stands in for the row: a 50-line picture records row 50, so a following
        // KeyPrompt clears row 23.
        screens_.Cursor() = {static_cast<int>(std::min<size_t>(lines.size(), INT16_MAX)), 1};
    } else {
        int shown = 0;
        for (const std::string& line : lines) {
            if (layout == FileLayout::ColorCodes) {
                screens_.PrintColor(line, {.col = 1, .newLine = true});
            } else {
                // These lines bypass PrintColor, so colour codes stay as written and the row has
                // to be advanced by hand below.
                if (record_.localDisplay) {
                    console_.SetAttribute(0x0F);
                    console_.Write(line + "\r\n");
                }
                if (!record_.localMode) {
                    screens_.SendToCaller(line + std::string(1, '\0') + "\r\n");
                }
                CursorPlace& cursor = screens_.Cursor();
                cursor = {static_cast<int16_t>(cursor.row + 1), 1};
            }
            // Blank lines count too, and a full last page also prompts: 42 lines stop after 21 and
            // after 42.
            if (++shown % kPageLines == 0) {
                PressEnterOrExit();
                if (UpperAscii(input_.State().text) == "E") break;
                screens_.ClearScreen();
            }
        }
    }
    // Also reached after E, which only leaves the loop, but not for a missing file, which returned
    // above.
    if (after == AfterFile::PressEnter) PressEnter();
}

}  // namespace quandrix
