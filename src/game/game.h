// The vault game: start-up and admission, the title and menu screens, the attempts at
// the combination, and the winner. It talks to the caller only through the door kit and
// keeps its state in the data files of its directory.
//
// Several BBS nodes may play in the same directory at once. Every read-change-write of
// the shared files happens under one lock (qd.lck): admission re-reads the visitor list
// under it, and a save re-reads stats.dat and sysop.cfg and applies this visit's changes,
// so no node loses another's counts and a cracked vault is never un-cracked. For one node
// alone the files come out exactly as if each had been written from memory.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "doorkit/door.h"
#include "game/data_files.h"

namespace quandrix {

struct GameVisit {
    int32_t triesLeft = 0;
    std::array<int32_t, 4> guesses{};
};

// The closeness meter: level k (1-20) shows when a guess is less than this far off.
inline constexpr std::array<int32_t, 20> kClosenessThresholds = {
    1000000, 750000, 500000, 250000, 100000, 75000, 50000, 25000, 15000, 10000,
    5000,    2500,   1000,   500,    250,    100,   75,    40,    20,    10};

// The text of level k: the number right-aligned in a field of k characters.
std::string ClosenessText(int level);
// How many levels a guess this far off fills (0 to 20).
int ClosenessLevel(int64_t distance);
// A number as the game shows it: a blank (or the minus sign) before the digits.
std::string ShownNumber(int64_t value);
// The number a caller's entry stands for: its leading decimal number rounded to the
// nearest whole number, halves to even; 0 when it has none.
int32_t EntryValue(std::string_view entry);

class Game {
public:
    Game(Door& door, std::filesystem::path dir);

    // The whole visit: start-up, admission, title, menu and attempts. Never returns: every
    // end goes through the kit's exits.
    [[noreturn]] void StartGame(std::string_view commandLine);

private:
    // Start-up and admission.
    void RequireAnsiAndColor();
    void LoadGameFiles();
    void RunDailyMaintenance();
    void AdmitVisitor();
    [[noreturn]] void RefuseVisit();
    // A data file the game cannot use: a short message to the caller and the sysop, and
    // back to the BBS with nothing written.
    [[noreturn]] void StopForBadFile(const Error& error, std::string_view fileName);

    // Screens and the menu.
    [[noreturn]] void ShowTitleSequence();
    [[noreturn]] void ShowCrackedScreen(const VaultConfig& config);
    void DrawGameScreen();
    [[noreturn]] void GameMenu();
    void PrintPrize(int firstRow, int fg, int bg, bool centred);

    // Attempts and the end of a visit.
    void PlayAttempt();
    void ShowHelp();
    [[noreturn]] void EndVisit();
    // Writes stats.dat, then sysop.cfg: what is on disk now, with this visit's changes
    // (and, when crack is set, the crack). Returns whether this visit's crack was recorded:
    // false when another node cracked the vault first.
    bool SaveGameFiles(bool crack);

    // The winner.
    [[noreturn]] void CrackVault();
    void WriteBulletin(const std::string& path, const std::string& bytes);

    std::string Today();
    std::filesystem::path File(std::string_view name) const { return dir_ / name; }

    Door& door_;
    DoorState& state_;
    std::filesystem::path dir_;
    VaultConfig config_;
    VaultStats stats_;
    VaultStats statsAtStart_;  // what this visit read, to tell its own changes apart
    GameVisit visit_;
    std::optional<GameLog> log_;
};

// The two winners bulletins, byte for byte.
std::string ColorBulletin(const VaultConfig& config, std::string_view winner);
std::string AsciiBulletin(const VaultConfig& config, std::string_view winner);

}  // namespace quandrix
