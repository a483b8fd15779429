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
#include "league/board.h"
#include "league/signer.h"

namespace quandrix {

struct GameVisit {
    int32_t triesLeft = 0;
    std::array<int32_t, 4> guesses{};
    // This visit's own counts, added to what is on disk when the visit saves.
    int64_t wrongGuesses = 0;
    int64_t gamesPlayed = 0;
};

// How a visit's save ended.
enum class SaveOutcome {
    Saved,          // the visit's counts and last player
    CrackRecorded,  // and this caller's crack
    CrackedBefore,  // another node's caller cracked the vault first
    VaultReset,     // the sysop reset the combination while the caller played
};

// Whether a step on a file read or wrote it.
enum class FileUse { Read, Write };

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

// The door's system log as a SystemLog, for the league's notes.
class DoorSystemLog final : public SystemLog {
public:
    explicit DoorSystemLog(Door& door) : door_(door) {}
    void Write(std::string_view message) override { door_.SystemLogNote(message); }

private:
    Door& door_;
};

class Game {
public:
    Game(Door& door, std::filesystem::path dir);

    // The door's identity, handed to the kit when it starts: the name and version, the
    // id, and the seconds a caller may stay idle.
    static DoorIdentity Identity();

    // The whole visit: start-up, admission, title, menu and attempts. Never returns: every
    // end goes through the kit's exits.
    [[noreturn]] void StartGame(const CommandLine& commandLine);
    // The same for the text of a command line.
    [[noreturn]] void StartGame(std::string_view commandLine) {
        StartGame(ParseCommandLine(commandLine));
    }

private:
    // Start-up and admission.
    void RequireAnsiAndColor();
    void LoadGameFiles();
    void RunDailyMaintenance();
    // Counts the visit, under the lock; false when the caller has used the day's visits
    // (nothing is written then).
    bool AdmitVisitor();
    // Shows the refusal and ends the visit; called with the lock let go, since it waits
    // for the caller.
    [[noreturn]] void RefuseVisit();
    // A data file the game cannot use: a short message to the caller and the sysop, the
    // reason in words on the console, in the error log and in the system log, and back to
    // the BBS with the drop file written back and nothing else changed.
    [[noreturn]] void StopForBadFile(const Error& error, std::string_view fileName, FileUse use);
    // Runs one step on a game file; its failure ends the visit through StopForBadFile.
    template <typename Step>
    auto OnFile(std::string_view fileName, FileUse use, Step step) {
        try {
            return step();
        } catch (const Error& e) {
            StopForBadFile(e, fileName, use);
        }
    }
    // The lock that serialises the nodes' and the setup program's saves, held from Lock()
    // until the HeldLock it returned goes, or until a stop for a bad file lets it go first:
    // nothing that waits for the caller runs while another node waits for the lock.
    class HeldLock {
    public:
        explicit HeldLock(Game& game) : game_(game) {}
        ~HeldLock() { game_.lock_.reset(); }
        HeldLock(const HeldLock&) = delete;
        HeldLock& operator=(const HeldLock&) = delete;

    private:
        Game& game_;
    };
    // Takes the lock, and removes what killed saves left behind.
    [[nodiscard]] HeldLock Lock();

    // Screens and the menu.
    [[noreturn]] void ShowTitleSequence();
    [[noreturn]] void ShowCrackedScreen(const VaultConfig& config);
    void DrawGameScreen();
    [[noreturn]] void GameMenu();
    void PrintPrize(int firstRow, Color fg, Color bg, bool centred);

    // Attempts and the end of a visit.
    void PlayAttempt();
    void ShowHelp();
    [[noreturn]] void EndVisit();
    // Under the lock, writes what is on disk now with this visit's changes: sysop.cfg,
    // then (for a crack) the log line, then stats.dat. A crack is recorded only when the
    // vault on disk is still uncracked and has the combination this visit read; it goes to
    // sysop.cfg first, so that a kill in the middle leaves at worst the count behind,
    // never a counted crack without its winner.
    SaveOutcome SaveGameFiles(bool crack);

    // The winner.
    [[noreturn]] void CrackVault();
    [[noreturn]] void ShowVaultReset();
    void WriteBulletin(const std::string& path, const std::string& bytes);

    // The league of the game directory, read with the game's files (nothing when it is in
    // none); the winner as the league names them ("Jane Doe of 21:1/101@fsxnet"), or the
    // caller's name alone outside a league; and, under the lock, a crack of this board's
    // told to the league (the claim to the host, or on the host the round's winner).
    void LoadLeague();
    void TossLeagueMail();
    std::string WinnerLabel() const;
    void TellLeagueOfCrack();

    std::string Today();
    // The caller's name for the system log ("The caller" when the drop file gave none).
    std::string Who() const;
    std::filesystem::path File(std::string_view name) const { return dir_ / name; }

    Door& door_;
    FileSystem& files_;  // the door's
    std::filesystem::path dir_;
    VaultConfig config_;
    VaultStats stats_;  // as read at the start, for the statistics screen
    GameVisit visit_;
    std::optional<GameLog> log_;
    std::unique_ptr<league::SodiumSigner> signer_;
    std::optional<league::Board> league_;
    bool claimSent_ = false;          // this visit's crack went to the league host as a claim
    std::unique_ptr<FileLock> lock_;  // qd.lck while this node holds it
};

// The two winners bulletins, byte for byte.
std::string ColorBulletin(const VaultConfig& config, std::string_view winner);
std::string AsciiBulletin(const VaultConfig& config, std::string_view winner);

}  // namespace quandrix
