/*
 * Turns the game's data files into structs and back, and saves them so that a reader meets either
 * the old contents or the new. A read joins the directory and file name, loads the whole file and
 * hands the bytes to a parser, which checks the line count before it indexes a line. A write
 * formats the struct in the parser's line order and replaces the file in one step; only GameLog
 * appends. Nothing here takes a lock, so a caller that reads, changes and writes back must hold
 * one throughout, as Game::SaveGameFiles does.
 */
#include "game/data_files.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/errors.h"
#include "game/data_format.h"

namespace quandrix {
namespace {

std::filesystem::path In(const std::filesystem::path& dir, std::string_view name) {
    return dir / std::filesystem::path(name);
}

// Throws when a file's lines are fewer than `needed`.
void CheckLines(const std::vector<std::string>& lines, std::string_view fileName, size_t needed,
                std::string_view what) {
    if (lines.size() < needed) {
        throw Error(ErrorCode::InputPastEnd,
                    std::string(fileName) + " is too short: it has " +
                        std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines") +
                        ", but " + std::string(what) + " needs " + std::to_string(needed));
    }
}

// The lines of a file that must hold at least `needed` of them.
std::vector<std::string> NeedLines(std::string_view bytes, std::string_view fileName, size_t needed,
                                   std::string_view what) {
    std::vector<std::string> lines = SplitLines(bytes);
    CheckLines(lines, fileName, needed, what);
    return lines;
}

// Reads a file, and parses it with the file's path as its name in messages.
template <typename Parse>
auto ReadAndParse(FileSystem& files, const std::filesystem::path& dir, std::string_view name,
                  Parse parse) {
    const std::filesystem::path path = In(dir, name);
    // A parser should return copies rather than views into the bytes, since nothing here keeps the
    // bytes after the return.
    return parse(files.ReadWhole(path), path.string());
}

}  // namespace

// The file has no field names, so position is the only key: a line added, dropped or moved here
// needs the same change to the indexes in ParseVaultConfig.
std::string FormatVaultConfig(const VaultConfig& c) {
    std::string out = TextLine(c.colorBulletinPath) + TextLine(c.asciiBulletinPath);
    for (int32_t n : c.combination) out += NumberLine(n);
    for (const std::string& line : c.prizeLines) out += TextLine(line);
    out += TextLine(c.crackedFlag) + TextLine(c.winnerName) + TextLine(c.crackedDate) +
           TextLine(c.lastPlayer) + NumberLine(c.highNumber) + TextLine(c.resetDate) +
           NumberLine(c.attemptsPerVisit) + NumberLine(c.visitsPerDay);
    return out;
}

// Needs kVaultConfigLines lines, which must be at least 21 because l[20] is the last one read.
// Lines past that are ignored, and the next WriteVaultConfig drops them.
VaultConfig ParseVaultConfig(std::string_view bytes, std::string_view fileName) {
    const std::vector<std::string> l =
        NeedLines(bytes, fileName, kVaultConfigLines, "the configuration");
    VaultConfig c;
    c.colorBulletinPath = l[0];
    c.asciiBulletinPath = l[1];
    for (int i = 0; i < 4; ++i) c.combination[i] = ParseNumberField(l[2 + i]);
    // The prize lines start at index 6 and the cracked flag sits at the fixed index 13, which
    // leaves room for seven. Another kPrizeLines means shifting each index from 13 on.
    for (int i = 0; i < kPrizeLines; ++i) c.prizeLines[i] = l[6 + i];
    c.crackedFlag = l[13];
    c.winnerName = l[14];
    c.crackedDate = l[15];
    c.lastPlayer = l[16];
    c.highNumber = ParseNumberField(l[17]);
    c.resetDate = l[18];
    c.attemptsPerVisit = ParseNumberField(l[19]);
    c.visitsPerDay = ParseNumberField(l[20]);
    return c;
}

std::string FormatVaultStats(const VaultStats& s) {
    return NumberLine(s.wrongGuesses) + NumberLine(s.timesCracked) + NumberLine(s.gamesPlayed);
}

VaultStats ParseVaultStats(std::string_view bytes, std::string_view fileName) {
    const std::vector<std::string> l = NeedLines(bytes, fileName, 3, "the statistics");
    // The braces fill VaultStats by position, so its members must stay declared in the line order
    // FormatVaultStats writes: wrong guesses, times cracked, games played.
    return VaultStats{ParseNumberField(l[0]), ParseNumberField(l[1]), ParseNumberField(l[2])};
}

VaultConfig ReadVaultConfig(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(files, dir, kSysopCfgName, ParseVaultConfig);
}

void WriteVaultConfig(const std::filesystem::path& dir, const VaultConfig& config,
                      FileSystem& files, bool withNext) {
    // It holds the combination: whatever mode the file had, other users may not read it.
    if (withNext) {
        // Leaves the flush of the directory to the replacement that follows, so pass withNext only
        // when another file in dir is written right after, as SaveGameFiles does with stats.dat.
        files.ReplaceAtomicallyWithNext(In(dir, kSysopCfgName), FormatVaultConfig(config),
                                        ModeRule::OwnerAndGroupOnly);
        return;
    }
    files.ReplaceAtomically(In(dir, kSysopCfgName), FormatVaultConfig(config),
                            ModeRule::OwnerAndGroupOnly);
}

VaultStats ReadVaultStats(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(files, dir, kStatsName, ParseVaultStats);
}

void WriteVaultStats(const std::filesystem::path& dir, const VaultStats& stats, FileSystem& files) {
    files.ReplaceAtomically(In(dir, kStatsName), FormatVaultStats(stats));
}

VisitorList ReadVisitorList(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(files, dir, kVisitorsName, ParseVisitorList);
}

void WriteVisitorList(const std::filesystem::path& dir, const VisitorList& list,
                      FileSystem& files) {
    files.ReplaceAtomically(In(dir, kVisitorsName), FormatVisitorList(list));
}

void RemoveSaveLeftovers(const std::filesystem::path& dir, FileSystem& files) {
    std::vector<std::filesystem::path> paths;
    // These are the files that the writers here replace whole. A new file saved that way belongs
    // in this list too, or this cleanup passes over its leftovers.
    for (std::string_view name :
         {kSysopCfgName, kStatsName, kVisitorsName, kMaintenanceName, kLogName}) {
        paths.push_back(In(dir, name));
    }
    // One read of the game directory for all five, not one each.
    files.RemoveLeftoversOf(paths);
}

// Adds in 64 bits and then clamps, so a full counter stays at its limit instead of wrapping to a
// negative number: 2147483647 plus 1 gives 2147483648, which is stored as 2147483647. The lower
// limit holds the same way for a negative sum.
int32_t AddCapped(int32_t value, int64_t more) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + more,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

VisitorList PlaceholderVisitorList(std::string_view today) {
    return VisitorList{{VisitorEntry{std::string(kPlaceholderVisitor), std::string(today), 1}}};
}

// Both place and name must match: an entry of that name further down counts as an ordinary
// visitor. The empty check comes before entries[0] is touched.
bool IsPlaceholderVisitor(const VisitorList& list, size_t index) {
    return index == 0 && !list.entries.empty() && list.entries[0].name == kPlaceholderVisitor;
}

std::string ReadMaintenanceDate(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(
        files, dir, kMaintenanceName, [](std::string_view bytes, std::string_view name) {
            // NeedLines throws on an empty file, so line [0] exists here. Only the first field of
            // that line is used.
            return ParseQuotedRecord(NeedLines(bytes, name, 1, "the maintenance date")[0])[0];
        });
}

void WriteMaintenanceDate(const std::filesystem::path& dir, std::string_view date,
                          FileSystem& files) {
    files.ReplaceAtomically(In(dir, kMaintenanceName), QuotedText(date) + std::string(kLineEnd));
}

// The banner rows are each 79 bytes, one column per byte in the PC character set: a blank and 78
// columns of frame. The title row has 74 columns between its inner blocks, 16 + 7 + 25 + 7 + 19,
// so a longer title must take its extra columns from the blank runs of 16 and 19 to keep the right
// edge straight.
std::string LogHeader(std::string_view date, std::string_view time) {
    const std::string shade1(1, '\xB0');
    const std::string shade2(1, '\xB1');
    const std::string shade3(1, '\xB2');
    const std::string block(1, '\xDB');
    const std::string border = " " + std::string(78, '\xB0');
    std::string out;
    out += TextLine(border);
    out += TextLine(" " + shade1 + block + std::string(74, '\xDF') + block + shade1);
    out += TextLine(" " + shade1 + block + std::string(16, ' ') + shade1 + " " + shade2 + " " +
                    shade3 + " " + block + " The Quandrix Log Sheet  " + block + " " + shade3 +
                    " " + shade2 + " " + shade1 + std::string(19, ' ') + block + shade1);
    out += TextLine(" " + shade1 + block + std::string(74, '\xDC') + block + shade1);
    out += TextLine(border);
    out += TextLine(" ");
    out += TextLine(" The SYSOP reset the combination on " + std::string(date) + " at " +
                    std::string(time) + ".");
    return out;
}

// The new header replaces the whole log, so lines logged for the previous combination are gone
// afterwards.
void StartFreshLog(const std::filesystem::path& dir, std::string_view date, std::string_view time,
                   FileSystem& files) {
    files.ReplaceAtomically(In(dir, kLogName), LogHeader(date, time));
}

// The file is found by name once, at construction. After StartFreshLog has replaced it, a GameLog
// opened earlier may still write to the old file, so open one just before writing, as
// SaveGameFiles does.
GameLog::GameLog(const std::filesystem::path& dir, FileSystem& files)
    : file_(files.OpenForAppend(In(dir, kLogName))) {}

void GameLog::WriteLine(std::string_view text) { file_->Write(TextLine(text)); }

}  // namespace quandrix
