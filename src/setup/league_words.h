// The sysop's LEAGUE words, run in the game directory:
//
//   LEAGUE HOST <league-name> <address> <inbound> <outbound>
//   LEAGUE ADD <member-address>
//   LEAGUE JOIN <invitation> <address> <inbound> <outbound>
//   LEAGUE TOSS
//   LEAGUE STATUS
//   LEAGUE LEAVE
//
// Each prints what it did on out and returns 0, or prints what is wrong on err and
// returns 1 with nothing changed.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"

namespace quandrix {

// words: what follows LEAGUE on the command line.
int RunLeagueWords(const std::vector<std::string>& words, const std::filesystem::path& dir,
                   FileSystem& files, Clock& clock, SystemLog& log, std::ostream& out,
                   std::ostream& err);

}  // namespace quandrix
