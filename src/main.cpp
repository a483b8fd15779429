// Program entry: the word SETUP runs the sysop's setup program; anything else starts the
// game.
#include <filesystem>
#include <iostream>
#include <string>

#include "drivers/clock.h"
#include "drivers/line_console.h"
#include "setup/setup.h"

namespace {

// The command line as one text: the arguments joined by blanks.
std::string CommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

// Leading blanks dropped and a-z made capitals; trailing blanks stay, so "SETUP " with a
// blank after it is not the setup command.
bool IsSetupCommand(std::string line) {
    line.erase(0, line.find_first_not_of(' '));
    for (char& c : line) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return line == "SETUP";
}

}  // namespace

int main(int argc, char** argv) {
    if (IsSetupCommand(CommandLine(argc, argv))) {
        quandrix::TerminalLineConsole console;
        quandrix::SystemClock clock;
        return quandrix::RunSetup(console, clock, std::filesystem::current_path());
    }
    std::cerr << "quandrix: the game itself is not part of this build yet.\n"
                 "Run \"quandrix SETUP\" in the game directory to set up a game.\n";
    return 1;
}
