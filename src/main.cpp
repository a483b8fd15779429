// Program entry: the word SETUP runs the sysop's setup program; anything else starts the
// game for a caller.
#include <filesystem>
#include <string>

#include "doorkit/runner.h"
#include "base/clock.h"
#include "drivers/system_clock.h"
#include "drivers/setup_console.h"
#include "dropfiles/values.h"
#include "game/game.h"
#include "setup/setup.h"

namespace {

// Leading blanks dropped and a-z made capitals; trailing blanks stay, so "SETUP " with a
// blank after it is not the setup command.
bool IsSetupCommand(std::string line) {
    line.erase(0, line.find_first_not_of(' '));
    return quandrix::UpperAscii(line) == "SETUP";
}

}  // namespace

int main(int argc, char** argv) {
    const std::string commandLine = quandrix::JoinArguments(argc, argv);
    const std::filesystem::path dir = std::filesystem::current_path();
    if (IsSetupCommand(commandLine)) {
        quandrix::StdioSetupConsole console;
        quandrix::SystemClock clock;
        return quandrix::RunSetup(console, clock, dir);
    }
    return quandrix::RunDoor(commandLine, [&](quandrix::Door& door) {
        quandrix::Game(door, dir).StartGame(commandLine);
    });
}
