// The game's state files in its directory: sysop.cfg (the sysop's settings and the
// vault's state), stats.dat (statistics), qdusers.dat (today's visitors), maint.dat (the
// date of the last daily maintenance) and qd.log (the game log). Formats are described in
// doc/data-files.md. Every rewrite is atomic (see ReplaceFileAtomically); every failure
// throws Error naming the file.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/file_system.h"

namespace quandrix {

inline constexpr std::string_view kSysopCfgName = "sysop.cfg";
inline constexpr std::string_view kStatsName = "stats.dat";
inline constexpr std::string_view kVisitorsName = "qdusers.dat";
inline constexpr std::string_view kMaintenanceName = "maint.dat";
inline constexpr std::string_view kLogName = "qd.log";
// The lock every node and the setup program take around a read-change-write of the files.
inline constexpr std::string_view kLockName = "qd.lck";

inline constexpr int kVaultConfigLines = 21;
inline constexpr int kPrizeLines = 7;

struct VaultConfig {
    std::string colorBulletinPath;
    std::string asciiBulletinPath;
    std::array<int32_t, 4> combination{};
    std::array<std::string, kPrizeLines> prizeLines;
    std::string crackedFlag = " ";  // exactly "YES" once cracked
    std::string winnerName = " ";
    std::string crackedDate = " ";
    std::string lastPlayer = "SysOp";
    int32_t highNumber = 0;
    std::string resetDate;
    int32_t attemptsPerVisit = 0;
    int32_t visitsPerDay = 0;

    bool IsCracked() const { return crackedFlag == "YES"; }
    friend bool operator==(const VaultConfig&, const VaultConfig&) = default;
};

struct VaultStats {
    int32_t wrongGuesses = 0;
    int32_t timesCracked = 0;
    int32_t gamesPlayed = 0;

    friend bool operator==(const VaultStats&, const VaultStats&) = default;
};

struct VisitorEntry {
    std::string name;  // exactly as the BBS gave it
    std::string date;  // mm-dd-yyyy of the latest visit
    int32_t visits = 0;

    friend bool operator==(const VisitorEntry&, const VisitorEntry&) = default;
};

struct VisitorList {
    std::vector<VisitorEntry> entries;

    int32_t count() const { return static_cast<int32_t>(entries.size()); }
    friend bool operator==(const VisitorList&, const VisitorList&) = default;
};

// The functions that touch the files do it through files (the disk in the program, a
// failing wrapper in the tests of failures).

// The file's bytes, and reading them back. The parse functions throw Error(InputPastEnd)
// when the text is too short for its form; they never fail on odd values.
std::string FormatVaultConfig(const VaultConfig& config);
VaultConfig ParseVaultConfig(std::string_view bytes, std::string_view fileName);
std::string FormatVaultStats(const VaultStats& stats);
VaultStats ParseVaultStats(std::string_view bytes, std::string_view fileName);
std::string FormatVisitorList(const VisitorList& list);
VisitorList ParseVisitorList(std::string_view bytes, std::string_view fileName);

// Admission's change to the day's list, made on the list's bytes: the first record of the
// caller gets one more visit (capped) and today's date, or a record for the caller is
// added at the end. The bytes are those FormatVisitorList gives for ParseVisitorList's
// reading with that change, and the same errors are thrown; but every record already in
// the form FormatVisitorList writes is copied as it stands, runs of them as one block, so
// a long list costs little more than copying it. Read from a source, the list is looked
// through a window at a time (of `window` bytes, more for a longer line) and its runs are
// named by where they lie in it, so that it is never in memory whole.
struct AdmittedVisitorList {
    // The list to write back, in pieces: runs of the list read (WritePiece::fromSource,
    // where they lie in it) and records written anew (their bytes in `written`).
    std::vector<WritePiece> pieces;
    // The most visits of any record of the caller before this one; none without a record.
    std::optional<int32_t> mostVisits;
    // The records written anew. A deque's strings stay where they are when it grows or
    // moves, so the pieces stay good.
    std::deque<std::string> written;

    AdmittedVisitorList() = default;
    AdmittedVisitorList(AdmittedVisitorList&&) = default;
    AdmittedVisitorList(const AdmittedVisitorList&) = delete;

    std::string Bytes(std::string_view list) const;  // the pieces joined, the runs from list
};
AdmittedVisitorList AdmitToVisitorList(std::string_view bytes, std::string_view fileName,
                                       std::string_view caller, std::string_view today);
inline constexpr size_t kVisitorListWindow = size_t{1} << 20;
AdmittedVisitorList AdmitToVisitorList(ReadSource& source, std::string_view fileName,
                                       std::string_view caller, std::string_view today,
                                       size_t window = kVisitorListWindow);

VaultConfig ReadVaultConfig(const std::filesystem::path& dir, FileSystem& files);
// Saved for its owner and group only (mode 0660 at most), whatever its mode was: it holds
// the combination.
// withNext: the directory is flushed with the next file's save (ReplaceAtomicallyWithNext).
void WriteVaultConfig(const std::filesystem::path& dir, const VaultConfig& config,
                      FileSystem& files, bool withNext = false);
VaultStats ReadVaultStats(const std::filesystem::path& dir, FileSystem& files);
void WriteVaultStats(const std::filesystem::path& dir, const VaultStats& stats, FileSystem& files);
VisitorList ReadVisitorList(const std::filesystem::path& dir, FileSystem& files);
void WriteVisitorList(const std::filesystem::path& dir, const VisitorList& list, FileSystem& files);

// Removes what saves of the files above that were killed before their rename left behind
// (only names of the temporary-file pattern). Call it only under the lock.
void RemoveSaveLeftovers(const std::filesystem::path& dir, FileSystem& files);

// value + more, stopping at the ends of the 32-bit range instead of wrapping.
int32_t AddCapped(int32_t value, int64_t more);

// The name of the entry that maintenance and the setup program start each day's list with.
inline constexpr std::string_view kPlaceholderVisitor = "Nobody";

// The list that maintenance and the setup program start each day with: "Nobody", dated
// today, with one visit.
VisitorList PlaceholderVisitorList(std::string_view today);

// Whether the entry at index is that placeholder: the first entry, by that name. It stands
// for no caller, so a caller named "Nobody" gets an entry of their own after it.
bool IsPlaceholderVisitor(const VisitorList& list, size_t index);

// maint.dat: one quoted date.
std::string ReadMaintenanceDate(const std::filesystem::path& dir, FileSystem& files);
void WriteMaintenanceDate(const std::filesystem::path& dir, std::string_view date,
                          FileSystem& files);

// The seven-line banner that starts a fresh log, ending with the reset line for the
// given date and time.
std::string LogHeader(std::string_view date, std::string_view time);
// Replaces qd.log with just the header.
void StartFreshLog(const std::filesystem::path& dir, std::string_view date, std::string_view time,
                   FileSystem& files);

// qd.log opened for appending (created when missing); each line is written at once.
class GameLog {
public:
    explicit GameLog(const std::filesystem::path& dir, FileSystem& files);
    void WriteLine(std::string_view text);
    void Close() { file_->Close(); }

private:
    std::unique_ptr<AppendStream> file_;
};

}  // namespace quandrix
