// Program entry: the command line is read once; the word SETUP runs the sysop's setup
// program, LEAGUE and its words the league commands, anything else starts the game for a
// caller.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "doorkit/command_line.h"
#include "drivers/setup_console.h"
#include "drivers/system_clock.h"
#include "drivers/system_log.h"
#include "dropfiles/values.h"
#include "game/game.h"
#include "league_words.h"
#include "runner.h"
#include "setup/setup.h"

int main(int argc, char** argv) {
    // LEAGUE and its words: the sysop's commands for a league vault shared over FTN mail.
    if (argc >= 2 && quandrix::UpperAscii(argv[1]) == "LEAGUE") {
        quandrix::SystemClock clock;
        quandrix::ProcessSystemLog log(/*alsoStandardError=*/true);
        quandrix::TextOut out(STDOUT_FILENO), err(STDERR_FILENO);
        return quandrix::RunLeagueWords(std::vector<std::string>(argv + 2, argv + argc),
                                        std::filesystem::current_path(),
                                        quandrix::RealFileSystem::Instance(), clock, log, out, err);
    }
    const quandrix::CommandLine commandLine =
        quandrix::ParseCommandLine(quandrix::JoinArguments(argc, argv));
    const std::filesystem::path dir = std::filesystem::current_path();
    if (commandLine.setup) {
        quandrix::StdioSetupConsole console;
        quandrix::SystemClock clock;
        return quandrix::RunSetup(console, clock, dir, quandrix::RealFileSystem::Instance());
    }
    return quandrix::RunDoor(commandLine, quandrix::Game::Identity(), [&](quandrix::Door& door) {
        quandrix::Game(door, dir).StartGame(commandLine);
    });
}
