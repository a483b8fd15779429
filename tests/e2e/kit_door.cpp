// A small door built on the kit, for end-to-end tests of the kit on real lines and
// terminals: it starts like the game, shows a few texts and a file, asks for a line and
// a key, and goes back to the BBS.
//
//   kit_door <kit-config> [STDIO] [SHOW=<file>]
//   kit_door LOCAL [SHOW=<file>]
#include <string>

#include "doorkit/command_line.h"
#include "runner.h"

int main(int argc, char** argv) {
    const quandrix::CommandLine commandLine =
        quandrix::ParseCommandLine(quandrix::JoinArguments(argc, argv));
    std::string show;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("SHOW=", 0) == 0) show = arg.substr(5);
    }
    const quandrix::DoorIdentity identity{"Kit Door", " v1", "KIT1", 240};
    return quandrix::RunDoor(commandLine, identity, [&](quandrix::Door& door) {
        door.DoorStartup(commandLine);
        door.DetectAnsi();
        door.BeginPlay();
        door.ClearScreen();
        door.PrintColor("Hello, ^" + door.CallerName() + "^!",
                        {.row = 2, .col = 1, .newLine = true});
        door.PrintColor(door.CallerHasAnsi() ? "ANSI: yes" : "ANSI: no",
                        {.fg = quandrix::Color::Yellow, .row = 3, .col = 1, .newLine = true});
        if (!show.empty()) door.ShowFile(show);
        door.PrintColor("Type a line: ", {.fg = quandrix::Color::LightCyan, .row = 5, .col = 1});
        door.InputLine(40, 0, quandrix::Color::LightMagenta);
        door.PrintColor("You typed: " + door.LastEntry(),
                        {.fg = quandrix::Color::LightGreen, .row = 7, .col = 1, .newLine = true});
        door.PressEnter();
        door.ExitToBbs(quandrix::Goodbye::Say);
    });
}
