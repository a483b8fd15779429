// The caller who opens the vault: the crack recorded in the statistics, the configuration
// and the log, and the two winners bulletins.
#include <string>

#include "base/errors.h"
#include "drivers/files.h"
#include "drivers/paths.h"
#include "game/game.h"
#include "game/league_game.h"

namespace quandrix {
namespace {

const std::string kEsc = "\x1b";
const std::string kLight(1, '\xB0');
const std::string kMedium(1, '\xB1');
const std::string kDark(1, '\xB2');
const std::string kBlock(1, '\xDB');
const std::string kLower(1, '\xDC');
const std::string kUpper(1, '\xDF');

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

}  // namespace

std::string ColorBulletin(const VaultConfig& c, std::string_view winnerView) {
    const std::string winner(winnerView);
    std::string title = " Quandrix v4.3 ";
    title.resize(18, ' ');
    std::string out = Lines({
        kEsc + "[40m" + kEsc + "[2J" + kEsc + "[1C" + kEsc + "[0;1;34m" + Repeat(kLight, 78),
        kEsc + "[2H" + " " + kLight + kBlock + Repeat(kUpper, 74) + kBlock + kLight,
        kEsc + "[3H" + " " + kLight + kBlock + kEsc + "[16C" + std::string(6, ' ') + kLight + " " +
            kMedium + " " + kDark + " " + kBlock + kEsc + "[44m" + kEsc + "[5;33m" +
            "CONGRATULATIONS!" + kEsc + "[40m" + kEsc + "[s" + kEsc + "[u" + kEsc + "[44m" + kEsc +
            "[0;1;34m" + kBlock + " " + kDark + " " + kMedium + " " + kLight + kEsc + "[22C" +
            kBlock + kLight,
        kEsc + "[4H" + " " + kLight + kBlock + Repeat(kLower, 74) + kBlock + kLight,
        kEsc + "[5H" + " " + Repeat(kLight, 78),
        kEsc + "[6H" + kEsc + "[33m" + title + kEsc + "[44C" + "We have a winner!" + kEsc + "[7H" +
            kEsc + "[s",
        kEsc + "[u" + kEsc + "[34m" + " " + Repeat(kLight, 78),
        kEsc + "[8H",
        kEsc + "[9H",
        kEsc + "[9C" + kEsc + "[32m" + "We are pleased to announce the current winner of Quandrix!",
        kEsc + "[10H" + std::string(4, ' '),
        kEsc + "[11H" + kEsc + "[9C" + kEsc + "[33m" + "The WINNER was: " + winner,
        kEsc + "[12H",
        kEsc + "[13H" + kEsc + "[9C" + "The PRIZE was: " + c.prizeLines[0],
    });
    for (int n = 2; n <= kPrizeLines; ++n) {
        out += kEsc + "[" + std::to_string(12 + n) + "H" + kEsc + "[9C" + std::string(15, ' ') +
               c.prizeLines[n - 1] + "\r\n";
    }
    out += kEsc + "[20H" + kEsc + "[0m" + "\r\n";
    return out;
}

std::string AsciiBulletin(const VaultConfig& c, std::string_view winnerView) {
    const std::string winner(winnerView);
    std::string out = Lines({
        " " + Repeat(kLight, 78),
        " " + kLight + kBlock + Repeat(kUpper, 74) + kBlock + kLight,
        " " + kLight + kBlock + std::string(16, ' ') + kLight + " " + kMedium + " " + kDark + " " +
            kBlock + std::string(5, ' ') + "CONGRATULATIONS!" + std::string(4, ' ') + kBlock + " " +
            kDark + " " + kMedium + " " + kLight + std::string(19, ' ') + kBlock + kLight,
        " " + kLight + kBlock + Repeat(kLower, 74) + kBlock + kLight,
        " " + Repeat(kLight, 78),
        " Quandrix v4.3" + std::string(62 - 14, ' ') + "We have a winner!",
        " " + Repeat(kLight, 78),
        std::string(3, ' '),
        std::string(9, ' ') + "We are pleased to announce the current winner of Quandrix!",
        " ",
        std::string(9, ' ') + "The WINNER was: " + winner,
        " ",
        std::string(9, ' ') + "The PRIZE was: " + c.prizeLines[0],
    });
    for (int n = 2; n <= kPrizeLines; ++n)
        out += std::string(24, ' ') + c.prizeLines[n - 1] + "\r\n";
    return out;
}

void Game::CrackVault() {
    ++visit_.gamesPlayed;
    const SaveOutcome outcome = SaveGameFiles(/*crack=*/true);
    // Another node's caller opened the vault a moment earlier: theirs is the prize.
    if (outcome == SaveOutcome::CrackedBefore) ShowCrackedScreen(config_);
    if (outcome == SaveOutcome::VaultReset) ShowVaultReset();
    log_->Close();

    door_.ClearScreen();
    door_.ShowFile(File("qd007.dat").string());
    door_.PrintColor("-- Generating Winners Bulletin --",
                     {.fg = Color::LightRed, .beep = true, .row = 10, .centre = true});
    if (league_) {
        const league::Standing& standing = league_->state().standing;
        const std::string line = standing.round > 0 ? StandingText("", standing) : "";
        WriteBulletin(config_.colorBulletinPath,
                      LeagueColorBulletin(config_, config_.winnerName, line));
        WriteBulletin(config_.asciiBulletinPath,
                      LeagueAsciiBulletin(config_, config_.winnerName, line));
    } else {
        WriteBulletin(config_.colorBulletinPath, ColorBulletin(config_, door_.CallerName()));
        WriteBulletin(config_.asciiBulletinPath, AsciiBulletin(config_, door_.CallerName()));
    }

    if (league_ && !league_->state().host) {
        // On a member the host decides: the first claim to reach it wins, and this one
        // may come second. The caller reads the league's word at the next visit.
        door_.PrintColor("You opened the vault!",
                         {.fg = Color::LightRed, .beep = true, .row = 11, .centre = true});
        door_.PrintColor(claimSent_ ? "Your claim has gone to the league host."
                                    : "Your claim goes to the league host with the next mail.",
                         {.fg = Color::Yellow, .row = 13, .centre = true});
        door_.PrintColor("The league host decides the winner: the first claim to reach it wins.",
                         {.fg = Color::LightRed, .row = 15, .centre = true});
        door_.PrintColor("Visit again to read who won.",
                         {.fg = Color::LightRed, .row = 16, .centre = true});
    } else {
        door_.PrintColor("You Won the PRIZE!",
                         {.fg = Color::LightRed, .beep = true, .row = 11, .centre = true});
        door_.PrintColor("Leave a message to the SysOp so he can award your PRIZE!",
                         {.fg = Color::LightRed, .beep = true, .row = 15, .centre = true});
    }
    door_.PressEnter();
    door_.ClearScreen();
    door_.ExitToBbs(Goodbye::Say);
}

void Game::ShowVaultReset() {
    // The numbers opened the vault this visit read, not the one on disk now: the visit
    // ends as any other, counted as a game played, with no crack.
    door_.ClearScreen();
    door_.PrintColor("The SysOp reset the vault while you played!",
                     {.fg = Color::Yellow, .beep = true, .row = 10, .centre = true});
    door_.PrintColor("Your numbers opened the old combination, not the new one.",
                     {.fg = Color::Yellow, .row = 11, .centre = true});
    door_.PressEnter();
    door_.ClearScreen();
    door_.ExitToBbs(Goodbye::Say);
}

void Game::WriteBulletin(const std::string& path, const std::string& bytes) {
    // A sysop who wants no bulletin leaves its path empty. A bulletin that cannot be
    // written must not cost the winner the win (it is already recorded): the failure goes
    // to the error log and the sysop's console, and the visit goes on.
    if (path.empty()) return;
    try {
        // The bulletin belongs to the BBS: written in place, through its links, so its
        // owner, group, mode and links stay, and a directory the door may not write is
        // no obstacle when the file itself may be written.
        files_.WriteInPlace(ResolvePathCaseInsensitive(dir_ / path), bytes, WhenMissing::Create);
    } catch (const Error& e) {
        door_.LogError(e.line(), static_cast<int>(e.code()));
        door_.ConsoleNote(e.what(),
                          "The winners bulletin cannot be written: " + std::string(e.what()));
    }
}

}  // namespace quandrix
