/*
 * Carries the league's decisions into the game directory: a round's terms replace sysop.cfg, a
 * winner goes into sysop.cfg and both bulletins, and the totals come from stats.dat. Nothing is
 * kept in memory between calls, since each method reads the file it needs afresh. No method here
 * takes qd.lck, so the read-change-write sequences count on the caller holding it.
 */
#include "game/league_game.h"

#include "base/errors.h"
#include "drivers/paths.h"
#include "game/game.h"

namespace quandrix {

league::Figures LeagueTotals(const VaultStats& s) {
    // A crack is an attempt too, so 40 wrong guesses and 1 crack give 41. Widening the first
    // operand keeps the sum from overflowing 32 bits.
    return {int64_t{s.wrongGuesses} + s.timesCracked, s.gamesPlayed};
}

league::Figures LeagueGameFiles::Totals() { return LeagueTotals(ReadVaultStats(dir_, files_)); }

void LeagueGameFiles::AdoptRound(const league::RoundTerms& t) {
    // As the sysop's reset writes a new game: only the bulletin paths stay.
    const VaultConfig old = ReadVaultConfig(dir_, files_);
    // The defaults of a new VaultConfig clear the old winner, crack date and cracked flag and set
    // the last player back to "SysOp".
    VaultConfig config;
    config.colorBulletinPath = old.colorBulletinPath;
    config.asciiBulletinPath = old.asciiBulletinPath;
    config.combination = t.combination;
    config.highNumber = t.highNumber;
    for (int i = 0; i < kPrizeLines; ++i) config.prizeLines[i] = t.prizeLines[i];
    config.attemptsPerVisit = t.attemptsPerVisit;
    config.visitsPerDay = t.visitsPerDay;
    config.resetDate = t.date;
    // The clock is read once, so the log header, the maintenance date and the visitor list carry
    // the same day even when midnight passes between the writes.
    const LocalTime now = clock_.Now();
    const std::string today = DateText(now);
    StartFreshLog(dir_, today, TimeText(now), files_);
    WriteMaintenanceDate(dir_, today, files_);
    WriteVisitorList(dir_, PlaceholderVisitorList(today), files_);
    // Written last: if an earlier write throws, sysop.cfg still holds the old game. stats.dat is
    // left alone, so the totals run on from round to round.
    WriteVaultConfig(dir_, config, files_);
}

void LeagueGameFiles::KeepUndecidedCrack(const std::string& caller) {
    // AdoptRound replaces qd.log, so this line outlives the change of round only when it is
    // written after that call.
    LogOnce(caller +
            " cracked the QUANDRIX of the last round, which ended before the league "
            "host decided the claim");
}

void LeagueGameFiles::LogOnce(const std::string& line) {
    std::string log;
    try {
        // A log that cannot be read counts as empty, and the line is then written; a failure of
        // that write still throws.
        log = files_.ReadWhole(dir_ / kLogName);
    } catch (const Error&) {
    }
    // The line end is part of the search, so a line ending in "21:1/10" is not taken for one
    // ending in "21:1/101".
    if (log.find(line + "\r\n") == std::string::npos) GameLog(dir_, files_).WriteLine(line);
}

void LeagueGameFiles::NameWinner(const league::Winner& winner, const league::Standing& standing) {
    VaultConfig config = ReadVaultConfig(dir_, files_);
    const std::string label = winner.Label();
    // Named already (a standing that came later): only the bulletins are written again.
    if (!config.IsCracked() || config.winnerName != label) {
        // Must run before winnerName is overwritten below, as it still holds this board's own
        // caller.
        if (config.IsCracked()) {
            // This board's caller cracked it too, but the host heard of the winner first.
            LogOnce(config.winnerName + " cracked the QUANDRIX second; the league winner is " +
                    label);
        }
        config.crackedFlag = "YES";
        config.winnerName = label;
        config.crackedDate = winner.date;
        // Saved ahead of the bulletins: a run killed in between finds the name in place next time
        // and goes on to write them.
        WriteVaultConfig(dir_, config, files_);
    }
    const std::string line = standing.round > 0 ? StandingText("", standing) : "";
    for (const auto& [path, bytes] :
         {std::pair{config.colorBulletinPath, LeagueColorBulletin(config, label, line)},
          std::pair{config.asciiBulletinPath, LeagueAsciiBulletin(config, label, line)}}) {
        try {
            WriteBulletinFile(dir_, path, bytes, files_);
        } catch (const Error& e) {
            // A failed bulletin is only noted, so a bad path for one does not keep the other from
            // being written.
            log_.Write("The winners bulletin cannot be written: " + std::string(e.what()));
        }
    }
}

std::optional<std::string> LeagueGameFiles::LocalWinner(const std::string& selfAddress) {
    const VaultConfig config = ReadVaultConfig(dir_, files_);
    const std::string tail = " of " + selfAddress;
    // The size test also keeps the unsigned subtraction from wrapping, and refuses a label with no
    // name before the tail. "Jane Doe of 21:1/101@fsxnet" is 27 characters, the tail 19, which
    // leaves the 8 of "Jane Doe".
    if (!config.IsCracked() || config.winnerName.size() <= tail.size() ||
        config.winnerName.compare(config.winnerName.size() - tail.size(), tail.size(), tail) != 0) {
        return std::nullopt;
    }
    return config.winnerName.substr(0, config.winnerName.size() - tail.size());
}

namespace {

// "1 attempt", "41 attempts".
std::string Counted(int64_t count, const std::string& what) {
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace

std::string StandingText(const std::string& league, const league::Standing& s) {
    return "League" + (league.empty() ? "" : " " + league) + ", round " + std::to_string(s.round) +
           ": " + Counted(s.boards, "board") + ", " + Counted(s.figures.attempts, "attempt") +
           ", " + Counted(s.figures.visits, "visit");
}

std::string LeagueColorBulletin(const VaultConfig& config, std::string_view winner,
                                std::string_view standing) {
    std::string out = ColorBulletin(config, winner);
    if (!standing.empty()) {
        // Goes to row 21 and nine columns right, so the text starts in column 10, as it does after
        // the nine blanks of the ASCII form. The closing reset keeps the cyan from running on.
        out += "\x1b[21H\x1b[9C\x1b[36m" + std::string(standing) + "\x1b[0m\r\n";
    }
    return out;
}

std::string LeagueAsciiBulletin(const VaultConfig& config, std::string_view winner,
                                std::string_view standing) {
    std::string out = AsciiBulletin(config, winner);
    if (!standing.empty()) out += std::string(9, ' ') + std::string(standing) + "\r\n";
    return out;
}

void WriteBulletinFile(const std::filesystem::path& dir, const std::string& path,
                       const std::string& bytes, FileSystem& files) {
    if (path.empty()) return;
    // An absolute path replaces dir in the join, so a sysop may also name a bulletin outside the
    // game directory.
    files.WriteInPlace(ResolvePathCaseInsensitive(dir / path), bytes, WhenMissing::Create);
}

}  // namespace quandrix
