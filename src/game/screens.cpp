// The title, the statistics, the cracked vault, the game screen and its key menu.
#include <string>

#include "dropfiles/values.h"
#include "game/game.h"
#include "game/league_game.h"

namespace quandrix {

// The blank holds the place of a minus sign, so 5 and -5 both have their digit in the second
// column.
std::string ShownNumber(int64_t value) { return (value < 0 ? "" : " ") + std::to_string(value); }

void Game::ShowTitleSequence() {
    door_.ClearScreen();
    door_.ShowFile(File("qd001.dat").string());
    door_.PressEnter();
    // Does not return, so the statistics, the menu and the attempts are reached only while the
    // vault read at the start is uncracked.
    if (config_.IsCracked()) ShowCrackedScreen(config_);

    door_.ClearScreen();
    door_.ShowFile(File("qd003.dat").string());
    door_.PrintColor(ShownNumber(stats_.wrongGuesses),
                     {.fg = Color::LightGreen, .row = 9, .col = 13});
    door_.PrintColor(ShownNumber(stats_.timesCracked),
                     {.fg = Color::LightGreen, .row = 13, .col = 13});
    door_.PrintColor(ShownNumber(stats_.gamesPlayed),
                     {.fg = Color::LightGreen, .row = 17, .col = 13});
    door_.PrintColor("The last player to attempt the combination was " + config_.lastPlayer,
                     {.fg = Color::Yellow, .row = 20, .col = 1, .centre = true});
    // league_ is empty outside a league, so it is tested first. Round 0 shows no line, just as
    // NameWinner leaves it out of the bulletins.
    if (league_ && league_->state().standing.round > 0) {
        door_.PrintColor(StandingText(league_->state().name, league_->state().standing),
                         {.fg = Color::LightCyan, .row = 22, .col = 1, .centre = true});
    }
    door_.PressEnter();
    DrawGameScreen();
    GameMenu();
}

// Ends the visit without saving anything. The vault's details come from the parameter, not from
// config_.
void Game::ShowCrackedScreen(const VaultConfig& config) {
    door_.ClearScreen();
    door_.PrintColor("The Quandrix was cracked on " + config.crackedDate,
                     {.fg = Color::LightGreen, .beep = true, .row = 2, .col = 1, .centre = true});
    door_.PrintColor("The winner was " + config.winnerName,
                     {.fg = Color::LightGreen, .row = 3, .col = 1, .centre = true});
    door_.PrintColor("The PRIZE won was:", {.fg = Color::White, .row = 4, .centre = true});
    // The seven lines fill rows 6 to 12, clear of the messages in rows 15 and 17.
    for (int i = 0; i < kPrizeLines; ++i) {
        door_.PrintColor(config.prizeLines[i],
                         {.fg = Color::LightRed, .row = 6 + i, .col = 1, .centre = true});
    }
    door_.PrintColor("Please leave your SysOp a message that the QUANDRIX was cracked!",
                     {.fg = Color::LightCyan, .row = 15, .centre = true});
    // A member's caller whose claim went to the host, told at the next visit that another
    // claim reached it first.
    if (league_ && !league_->state().host && league_->state().winner &&
        league_->state().claimedBy == door_.CallerName() &&
        league_->state().winner->board != league_->state().self) {
        // The condition has already made sure that there is a winner, so it can be dereferenced
        // here. A winner from this same board gets no such message.
        door_.PrintColor("Your crack came second: the league host heard of " +
                             league_->state().winner->Label() + " first.",
                         {.fg = Color::Yellow, .row = 17, .centre = true});
    }
    door_.PressEnter();
    door_.ClearScreen();
    door_.ExitToBbs(Goodbye::Say);
}

void Game::PrintPrize(int firstRow, Color fg, Color bg, bool centred) {
    for (int i = 0; i < kPrizeLines; ++i) {
        // With firstRow 15 the prize takes rows 15 to 21. Uncentred lines start in column 23.
        door_.PrintColor(
            config_.prizeLines[i],
            {.fg = fg, .bg = bg, .row = firstRow + i, .col = centred ? 1 : 23, .centre = centred});
    }
}

// The picture goes first, because the values are printed over it. The tries left are missing here:
// GameMenu prints them at the top of each pass, so they appear right after a redraw.
void Game::DrawGameScreen() {
    door_.ClearScreen();
    door_.ShowFile(File("qd004.dat").string());
    door_.PrintColor(ShownNumber(config_.highNumber), {.fg = Color::LightRed, .row = 14, .col = 5});
    PrintPrize(15, Color::Red, Color::White, false);
    door_.PrintColor("Quandrix was reset on " + config_.resetDate,
                     {.fg = Color::Yellow, .row = 2, .col = 1, .centre = true});
}

void Game::GameMenu() {
    for (;;) {
        // Blanks out the old count first; otherwise going from 10 to 9 would leave the 0 standing
        // behind the 9.
        door_.PrintColor("      ", {.fg = Color::Black, .row = 11, .col = 54});
        door_.PrintColor(ShownNumber(visit_.triesLeft),
                         {.fg = Color::LightMagenta, .row = 11, .col = 54});
        // Prints no text, but moves the cursor up to the corner, away from the prize and the
        // count, before the key is read.
        door_.PrintColor("", {.fg = Color::Black, .row = 1, .col = 79});
        door_.InputLine(1, 180, Color::Black);
        // Capitals make "q" and "Q" the same key, while "-1" has no letters to change. An entry
        // that matches no branch just starts another pass, which prints the count and asks again.
        const std::string key = UpperAscii(door_.LastEntry());
        if (key == "Q") {
            // Does not return, unlike the other key branches, which come back to the loop.
            EndVisit();
        } else if (key == "H") {
            ShowHelp();
            // Help is followed by a full redraw of the game screen. After an attempt the loop
            // itself renews only the count of tries.
            DrawGameScreen();
        } else if (key == "T") {
            PlayAttempt();
        } else if (key == "R") {
            DrawGameScreen();
        } else if (key == "P") {
            // The screen is not cleared for P or B, so their pictures go over what is there; R
            // draws the whole game screen again. The prize is printed after the picture, in the
            // same rows that DrawGameScreen uses.
            door_.ShowFile(File("qd011.dat").string());
            PrintPrize(15, Color::Red, Color::White, false);
        } else if (key == "B") {
            door_.ShowFile(File("qd010.dat").string());
        } else if (key == "-1") {
            // No key for three minutes: back to the BBS, nothing saved.
            door_.ExitToBbs(Goodbye::Say);
        }
    }
}

}  // namespace quandrix
