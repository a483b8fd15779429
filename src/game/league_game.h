// The game's side of a league (see league/board.h): its totals from stats.dat, a round
// taken up into sysop.cfg with a fresh log, visitor list and maintenance date, and the
// league winner written into sysop.cfg and both winners bulletins.
#pragma once

#include <filesystem>
#include <string>

#include "base/clock.h"
#include "drivers/file_system.h"
#include "drivers/system_log.h"
#include "game/data_files.h"
#include "league/board.h"

namespace quandrix {

class LeagueGameFiles final : public league::GameSide {
public:
    LeagueGameFiles(std::filesystem::path dir, FileSystem& files, Clock& clock, SystemLog& log)
        : dir_(std::move(dir)), files_(files), clock_(clock), log_(log) {}

    league::Figures Totals() override;
    void AdoptRound(const league::RoundTerms& terms) override;
    void KeepUndecidedCrack(const std::string& caller) override;
    void NameWinner(const league::Winner& winner, const league::Standing& standing) override;
    std::optional<std::string> LocalWinner(const std::string& selfAddress) override;

private:
    // A line in qd.log, unless the log has it already (a TOSS killed after writing it
    // comes here again).
    void LogOnce(const std::string& line);

    std::filesystem::path dir_;
    FileSystem& files_;
    Clock& clock_;
    SystemLog& log_;
};

// The league's standing in one line: "League fsxvault, round 3: 3 boards, 41 attempts,
// 12 visits".
std::string StandingText(const std::string& league, const league::Standing& standing);

// The winners bulletins of a league: the two bulletins naming the winner, each with the
// standing in one more line at its end.
std::string LeagueColorBulletin(const VaultConfig& config, std::string_view winner,
                                std::string_view standing);
std::string LeagueAsciiBulletin(const VaultConfig& config, std::string_view winner,
                                std::string_view standing);

// A winners bulletin written in place at a sysop's path (relative to the game directory);
// an empty path writes nothing. Throws Error.
void WriteBulletinFile(const std::filesystem::path& dir, const std::string& path,
                       const std::string& bytes, FileSystem& files);

// The game's totals for the league: attempts (missed and cracking ones) and games played.
league::Figures LeagueTotals(const VaultStats& stats);

}  // namespace quandrix
