// What the door shows and then waits on: the two key prompts (Enter, or Enter or E) and
// the screen files, shown a page at a time with a prompt after each. Above the screens and
// the input, which it uses.
#pragma once

#include <string_view>

#include "console/sysop_console.h"
#include "doorkit/door_input.h"
#include "doorkit/door_screens.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"
#include "dropfiles/door_state.h"

namespace quandrix {

// How ShowFile shows a text file (an ANSI picture is always sent as it is): its lines as
// written from the top left of the screen, the same on a cleared screen, or each line
// through PrintColor with its colour codes applied.
enum class FileLayout { AsWritten, ClearScreenFirst, ColorCodes };

// What ShowFile does after the file: return at once, or wait for the caller's Enter.
enum class AfterFile { Return, PressEnter };

class DoorPrompts {
public:
    DoorPrompts(const DoorState& record, SysopConsole& console, SystemLog& log, FileSystem& files,
                DoorScreens& screens, DoorInput& input)
        : record_(record),
          console_(console),
          log_(log),
          files_(files),
          screens_(screens),
          input_(input) {}

    void PressEnter();
    void PressEnterOrExit();

    // Shows a screen file: an ANSI picture (an ESC[s in its first three lines) in one
    // piece, any other text in pages of 21 lines, each followed by the prompt for Enter or
    // E (which ends the file). A missing file says "File not found!" and returns.
    void ShowFile(std::string_view fileName, FileLayout layout = FileLayout::AsWritten,
                  AfterFile after = AfterFile::Return);

private:
    // The two key prompts: the prompt on row 23, one key, and the row cleared again.
    void KeyPrompt(std::string_view ansiPrompt, std::string_view plainPrompt);

    const DoorState& record_;
    SysopConsole& console_;
    SystemLog& log_;
    FileSystem& files_;
    DoorScreens& screens_;
    DoorInput& input_;
};

}  // namespace quandrix
