// One attempt at the combination with its closeness meters, the help pages, and the end
// of a visit with the statistics saved.
#include <cmath>
#include <cstdlib>
#include <string>

#include "drivers/files.h"
#include "dropfiles/values.h"
#include "game/game.h"

namespace quandrix {

std::string ClosenessText(int level) {
    const std::string digits = std::to_string(level);
    return std::string(static_cast<size_t>(level) - digits.size(), ' ') + digits;
}

int ClosenessLevel(int64_t distance) {
    int level = 0;
    for (int32_t threshold : kClosenessThresholds) {
        if (distance < threshold) ++level;
    }
    return level;
}

int32_t EntryValue(std::string_view entry) { return NumberValue32(entry); }

void Game::PlayAttempt() {
    for (int row = 6; row <= 9; ++row) {
        door_.PrintColor(std::string(19, ' '), 0, 0, 0, 0, row, 35, 0, 0, 0);
        door_.PrintColor(std::string(21, ' '), 0, 0, 0, 0, row, 57, 0, 0, 0);
    }
    for (int i = 0; i < 4; ++i) {
        const int row = 6 + i;
        for (;;) {
            door_.PrintColor(std::string(19, ' '), 0, 0, 0, 0, row, 35, 0, 0, 0);
            door_.PrintColor(">", 15, 0, 1, 0, row, 36, 0, 0, 0);
            door_.InputLine(9, 180, 13, 0);
            // Anything that is not a number from 1 to the high number is asked again, at
            // no cost; a time-out ("-1") too.
            const int32_t value = EntryValue(state_.inputText);
            if (value >= 1 && value <= config_.highNumber) {
                visit_.guesses[i] = value;
                break;
            }
        }
    }

    bool allRight = true;
    for (int i = 0; i < 4; ++i) {
        const int row = 6 + i;
        const int64_t distance = std::llabs(int64_t{visit_.guesses[i]} - config_.combination[i]);
        const int level = ClosenessLevel(distance);
        // Each level overwrites the one before: the bar grows with its number at its tip.
        for (int k = 1; k <= level; ++k) {
            door_.PrintColor(ClosenessText(k), 15, 4, 0, 0, row, 57, 0, 0, 0);
        }
        if (distance == 0) {
            door_.PrintColor("Click! You Got It!!!!", 15, 2, 0, 1, row, 57, 0, 0, 0);
        } else {
            allRight = false;
        }
    }
    if (allRight) CrackVault();

    ++stats_.wrongGuesses;
    --visit_.triesLeft;
    if (visit_.triesLeft <= 0) EndVisit();
}

void Game::ShowHelp() {
    door_.ClearScreen(0);
    door_.ShowFile(File("qd008.dat").string(), 0, 0);
    door_.PressEnter();
    door_.ClearScreen(0);
    door_.ShowFile(File("qd009.dat").string(), 0, 0);
    door_.PressEnter();
}

void Game::EndVisit() {
    door_.PressEnter();
    door_.ClearScreen(0);
    if (visit_.triesLeft <= 0) {
        door_.PrintColor("-- Out of Tries for this Session --", 12, 0, 0, 1, 10, 1, 0, 1, 0);
    }
    ++stats_.gamesPlayed;
    SaveGameFiles(false);
    door_.ExitToBbs("Y");
}

bool Game::SaveGameFiles(bool crack) {
    FileLock lock(File("qd.lck"));
    // Other nodes may have saved since this visit read the files: their counts stay, and
    // this visit's own changes are added to them. A vault another node cracked stays
    // cracked, with its winner.
    VaultStats disk = ReadVaultStats(dir_);
    disk.wrongGuesses += stats_.wrongGuesses - statsAtStart_.wrongGuesses;
    disk.gamesPlayed += stats_.gamesPlayed - statsAtStart_.gamesPlayed;

    VaultConfig config = ReadVaultConfig(dir_);
    config.lastPlayer = state_.userName;
    const bool first = crack && !config.IsCracked();
    if (first) {
        ++disk.timesCracked;
        config.crackedFlag = "YES";
        config.winnerName = state_.userName;
        config.crackedDate = Today();
    }
    WriteVaultStats(dir_, disk);
    WriteVaultConfig(dir_, config);
    stats_ = statsAtStart_ = disk;
    config_ = config;
    return first;
}

}  // namespace quandrix
