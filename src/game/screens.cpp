// The title, the statistics, the cracked vault, the game screen and its key menu.
#include <string>

#include "dropfiles/values.h"
#include "game/game.h"
#include "game/league_game.h"

namespace quandrix {

std::string ShownNumber(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

void Game::ShowTitleSequence() {
    door_.ClearScreen(0);
    door_.ShowFile(File("qd001.dat").string(), 0, 0);
    door_.PressEnter();
    if (config_.IsCracked()) ShowCrackedScreen(config_);

    door_.ClearScreen(0);
    door_.ShowFile(File("qd003.dat").string(), 0, 0);
    door_.PrintColor(ShownNumber(stats_.wrongGuesses), 10, 0, 0, 0, 9, 13, 0, 0, 0);
    door_.PrintColor(ShownNumber(stats_.timesCracked), 10, 0, 0, 0, 13, 13, 0, 0, 0);
    door_.PrintColor(ShownNumber(stats_.gamesPlayed), 10, 0, 0, 0, 17, 13, 0, 0, 0);
    door_.PrintColor("The last player to attempt the combination was " + config_.lastPlayer, 14, 0,
                     0, 0, 20, 1, 0, 1, 0);
    if (league_ && league_->state().standing.round > 0) {
        door_.PrintColor(StandingText(league_->state().name, league_->state().standing), 11, 0, 0,
                         0, 22, 1, 0, 1, 0);
    }
    door_.PressEnter();
    DrawGameScreen();
    GameMenu();
}

void Game::ShowCrackedScreen(const VaultConfig& config) {
    door_.ClearScreen(0);
    door_.PrintColor("The Quandrix was cracked on " + config.crackedDate, 10, 0, 0, 1, 2, 1, 0, 1,
                     0);
    door_.PrintColor("The winner was " + config.winnerName, 10, 0, 0, 0, 3, 1, 0, 1, 0);
    door_.PrintColor("The PRIZE won was:", 7, 0, 0, 0, 4, 1, 0, 1, 0);
    for (int i = 0; i < kPrizeLines; ++i) {
        door_.PrintColor(config.prizeLines[i], 12, 0, 0, 0, 6 + i, 1, 0, 1, 0);
    }
    door_.PrintColor("Please leave your SysOp a message that the QUANDRIX was cracked!", 11, 0, 0,
                     0, 15, 1, 0, 1, 0);
    door_.PressEnter();
    door_.ClearScreen(0);
    door_.ExitToBbs("Y");
}

void Game::PrintPrize(int firstRow, int fg, int bg, bool centred) {
    for (int i = 0; i < kPrizeLines; ++i) {
        door_.PrintColor(config_.prizeLines[i], fg, bg, 0, 0, firstRow + i, centred ? 1 : 23, 0,
                         centred ? 1 : 0, 0);
    }
}

void Game::DrawGameScreen() {
    door_.ClearScreen(0);
    door_.ShowFile(File("qd004.dat").string(), 0, 0);
    door_.PrintColor(ShownNumber(config_.highNumber), 12, 0, 0, 0, 14, 5, 0, 0, 0);
    PrintPrize(15, 4, 7, false);
    door_.PrintColor("Quandrix was reset on " + config_.resetDate, 14, 0, 0, 0, 2, 1, 0, 1, 0);
}

void Game::GameMenu() {
    for (;;) {
        door_.PrintColor("      ", 0, 0, 0, 0, 11, 54, 0, 0, 0);
        door_.PrintColor(ShownNumber(visit_.triesLeft), 13, 0, 0, 0, 11, 54, 0, 0, 0);
        door_.PrintColor("", 0, 0, 0, 0, 1, 79, 0, 0, 0);
        door_.InputLine(1, 180, 0, 0);
        const std::string key = UpperAscii(door_.LastEntry());
        if (key == "Q") {
            EndVisit();
        } else if (key == "H") {
            ShowHelp();
            DrawGameScreen();
        } else if (key == "T") {
            PlayAttempt();
        } else if (key == "R") {
            DrawGameScreen();
        } else if (key == "P") {
            door_.ShowFile(File("qd011.dat").string(), 0, 0);
            PrintPrize(15, 4, 7, false);
        } else if (key == "B") {
            door_.ShowFile(File("qd010.dat").string(), 0, 0);
        } else if (key == "-1") {
            // No key for three minutes: back to the BBS, nothing saved.
            door_.ExitToBbs("Y");
        }
    }
}

}  // namespace quandrix
