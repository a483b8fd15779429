// One attempt at the combination with its closeness meters, the help pages, and the end
// of a visit with the statistics saved.
#include <cmath>
#include <cstdlib>
#include <string>

#include "drivers/files.h"
#include "dropfiles/values.h"
#include "game/game.h"

namespace quandrix {
namespace {

// The meter on the attempt screen: one row for each of the four numbers, from firstRow
// down; on each, the entry field (its ">" one column in) and, right of it, the closeness
// bar, which also holds the "Click!" of a number found. Change the meter's look here.
struct MeterGeometry {
    int firstRow;
    int rows;
    int entryCol;
    int entryWidth;
    int barCol;
    int barWidth;

    constexpr int Row(int i) const { return firstRow + i; }
    constexpr int PromptCol() const { return entryCol + 1; }
};

constexpr MeterGeometry kMeter{
    .firstRow = 6, .rows = 4, .entryCol = 35, .entryWidth = 19, .barCol = 57, .barWidth = 21};

}  // namespace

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
    const auto clearEntry = [&](int row) {
        door_.PrintColor(std::string(kMeter.entryWidth, ' '),
                         {.fg = Color::Black, .row = row, .col = kMeter.entryCol});
    };
    for (int i = 0; i < kMeter.rows; ++i) {
        clearEntry(kMeter.Row(i));
        door_.PrintColor(std::string(kMeter.barWidth, ' '),
                         {.fg = Color::Black, .row = kMeter.Row(i), .col = kMeter.barCol});
    }
    for (int i = 0; i < kMeter.rows; ++i) {
        const int row = kMeter.Row(i);
        for (;;) {
            clearEntry(row);
            door_.PrintColor(">", {.blink = true, .row = row, .col = kMeter.PromptCol()});
            door_.InputLine(9, 180, Color::LightMagenta);
            // Anything that is not a number from 1 to the high number is asked again, at
            // no cost; a time-out ("-1") too.
            const int32_t value = EntryValue(door_.LastEntry());
            if (value >= 1 && value <= config_.highNumber) {
                visit_.guesses[i] = value;
                break;
            }
        }
    }

    bool allRight = true;
    for (int i = 0; i < kMeter.rows; ++i) {
        const int row = kMeter.Row(i);
        const int64_t distance = std::llabs(int64_t{visit_.guesses[i]} - config_.combination[i]);
        const int level = ClosenessLevel(distance);
        // Each level overwrites the one before: the bar grows with its number at its tip.
        for (int k = 1; k <= level; ++k) {
            door_.PrintColor(ClosenessText(k),
                             {.bg = Color::Red, .row = row, .col = kMeter.barCol});
        }
        if (distance == 0) {
            door_.PrintColor("Click! You Got It!!!!",
                             {.bg = Color::Green, .beep = true, .row = row, .col = kMeter.barCol});
        } else {
            allRight = false;
        }
    }
    if (allRight) CrackVault();

    ++visit_.wrongGuesses;
    --visit_.triesLeft;
    if (visit_.triesLeft <= 0) EndVisit();
}

void Game::ShowHelp() {
    door_.ClearScreen();
    door_.ShowFile(File("qd008.dat").string());
    door_.PressEnter();
    door_.ClearScreen();
    door_.ShowFile(File("qd009.dat").string());
    door_.PressEnter();
}

void Game::EndVisit() {
    door_.PressEnter();
    door_.ClearScreen();
    if (visit_.triesLeft <= 0) {
        door_.PrintColor("-- Out of Tries for this Session --",
                         {.fg = Color::LightRed, .beep = true, .row = 10, .centre = true});
    }
    ++visit_.gamesPlayed;
    SaveGameFiles(false);
    door_.ExitToBbs(Goodbye::Say);
}

SaveOutcome Game::SaveGameFiles(bool crack) {
    const HeldLock held = Lock();
    // Other nodes may have saved since this visit read the files: their counts stay, and
    // this visit's own are added to them. A vault another node cracked stays cracked,
    // with its winner; a vault the sysop reset meanwhile is not opened by the old numbers.
    VaultStats disk =
        OnFile(kStatsName, FileUse::Read, [&] { return ReadVaultStats(dir_, files_); });
    disk.wrongGuesses = AddCapped(disk.wrongGuesses, visit_.wrongGuesses);
    disk.gamesPlayed = AddCapped(disk.gamesPlayed, visit_.gamesPlayed);
    visit_.wrongGuesses = visit_.gamesPlayed = 0;

    VaultConfig config =
        OnFile(kSysopCfgName, FileUse::Read, [&] { return ReadVaultConfig(dir_, files_); });
    config.lastPlayer = door_.CallerName();
    SaveOutcome outcome = SaveOutcome::Saved;
    if (crack) {
        if (config.IsCracked()) {
            outcome = SaveOutcome::CrackedBefore;
        } else if (config.combination != config_.combination) {
            outcome = SaveOutcome::VaultReset;
        } else {
            outcome = SaveOutcome::CrackRecorded;
            disk.timesCracked = AddCapped(disk.timesCracked, 1);
            config.crackedFlag = "YES";
            config.winnerName = WinnerLabel();
            config.crackedDate = Today();
        }
    }
    // The crack first, with its winner; the count last: a kill between them leaves the
    // vault cracked by its winner and only the count behind. sysop.cfg's directory entry
    // then reaches the disk before stats.dat is touched. Without a crack the two files
    // hold nothing that must agree (the last player in one, the counts in the other), so
    // one flush of the directory after stats.dat serves both: a crash before it may lose
    // either file's new version, as it would have lost both a moment earlier, and never
    // tears one.
    const bool flushWithStats = outcome != SaveOutcome::CrackRecorded;
    OnFile(kSysopCfgName, FileUse::Write,
           [&] { WriteVaultConfig(dir_, config, files_, flushWithStats); });
    if (outcome == SaveOutcome::CrackRecorded) {
        // Opened afresh: the log of the vault that was cracked, even if it was replaced
        // since the visit began.
        OnFile(kLogName, FileUse::Write, [&] {
            GameLog(dir_, files_).WriteLine(door_.CallerName() + " cracked the QUANDRIX!");
        });
    }
    OnFile(kStatsName, FileUse::Write, [&] { WriteVaultStats(dir_, disk, files_); });
    config_ = config;
    if (outcome == SaveOutcome::CrackRecorded && league_) TellLeagueOfCrack();
    return outcome;
}

}  // namespace quandrix
