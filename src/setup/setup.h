// The sysop's setup program: resets the combination, the prize and the limits, sets the
// bulletin paths and zeroes the statistics of the game in directory dir. It talks plain
// lines on the console and nothing else.
#pragma once

#include <filesystem>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/setup_console.h"

namespace quandrix {

// Runs the menu until the sysop chooses QUIT, then returns exit status 0. When sysop.cfg
// cannot be read or is too short, or input ends in the middle of a dialogue, it prints
// what is wrong and returns 1, having written nothing in that dialogue.
// Every file goes through files.
int RunSetup(SetupConsole& console, Clock& clock, const std::filesystem::path& dir,
             FileSystem& files = RealFileSystem::Instance());

}  // namespace quandrix
