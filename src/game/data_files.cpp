#include "game/data_files.h"

#include <algorithm>
#include <deque>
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
    return parse(files.ReadWhole(path), path.string());
}

}  // namespace

std::string FormatVaultConfig(const VaultConfig& c) {
    std::string out = TextLine(c.colorBulletinPath) + TextLine(c.asciiBulletinPath);
    for (int32_t n : c.combination) out += NumberLine(n);
    for (const std::string& line : c.prizeLines) out += TextLine(line);
    out += TextLine(c.crackedFlag) + TextLine(c.winnerName) + TextLine(c.crackedDate) +
           TextLine(c.lastPlayer) + NumberLine(c.highNumber) + TextLine(c.resetDate) +
           NumberLine(c.attemptsPerVisit) + NumberLine(c.visitsPerDay);
    return out;
}

VaultConfig ParseVaultConfig(std::string_view bytes, std::string_view fileName) {
    const std::vector<std::string> l =
        NeedLines(bytes, fileName, kVaultConfigLines, "the configuration");
    VaultConfig c;
    c.colorBulletinPath = l[0];
    c.asciiBulletinPath = l[1];
    for (int i = 0; i < 4; ++i) c.combination[i] = ParseNumberField(l[2 + i]);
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
    return VaultStats{ParseNumberField(l[0]), ParseNumberField(l[1]), ParseNumberField(l[2])};
}

std::string FormatVisitorList(const VisitorList& list) {
    std::string out = NumberLine(list.count());
    for (const VisitorEntry& e : list.entries) {
        out += QuotedText(e.name) + "," + QuotedText(e.date) + "," + std::to_string(e.visits) +
               std::string(kLineEnd);
    }
    return out;
}

VisitorList ParseVisitorList(std::string_view bytes, std::string_view fileName) {
    // The file is split once: a day's list can be long, and it is read at every visit.
    const std::vector<std::string> lines = NeedLines(bytes, fileName, 1, "the visitor count");
    const int32_t count = ParseNumberField(lines[0]);
    // A count of zero or less holds no entries. The count is checked against the lines
    // present before anything is stored, so a wild count allocates nothing.
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;
    CheckLines(lines, fileName, wanted + 1, "its visitor count of " + std::to_string(count));
    VisitorList list;
    list.entries.reserve(wanted);
    for (size_t i = 1; i <= wanted; ++i) {
        std::vector<std::string> f = ParseQuotedRecord(lines[i]);
        f.resize(3);  // a short record reads its missing fields as empty
        list.entries.push_back({std::move(f[0]), std::move(f[1]), ParseNumberField(f[2])});
    }
    return list;
}

namespace {

// A number field as std::to_string writes it: "0", or an optional minus and digits
// without a leading zero, within 32 bits. Only such a field reads back to its own text.
bool IsCanonicalNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text[0] == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 10) return false;
    if (text[0] == '0') return text.size() == 1 && !negative;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return text.size() < 10 || text <= (negative ? "2147483648" : "2147483647");
}

// The end of a quoted field that starts at `at` (an opening quote) and contains no line
// end: the index after its closing quote, or npos when the line has none.
size_t QuotedFieldEnd(std::string_view line, size_t at) {
    for (size_t i = at + 1;;) {
        const size_t quote = line.find('"', i);
        if (quote == std::string_view::npos) return quote;
        if (quote + 1 < line.size() && line[quote + 1] == '"') {
            i = quote + 2;
            continue;
        }
        return quote + 1;
    }
}

// Whether a record line (without its line end) is exactly what FormatVisitorList writes
// for the fields ParseQuotedRecord reads from it: "name","date",visits. Its visits, when
// it is.
std::optional<int32_t> CanonicalRecordVisits(std::string_view line) {
    if (line.empty() || line[0] != '"') return std::nullopt;
    const size_t nameEnd = QuotedFieldEnd(line, 0);
    if (nameEnd == std::string_view::npos || nameEnd + 1 >= line.size() || line[nameEnd] != ',' ||
        line[nameEnd + 1] != '"') {
        return std::nullopt;
    }
    const size_t dateEnd = QuotedFieldEnd(line, nameEnd + 1);
    if (dateEnd == std::string_view::npos || dateEnd >= line.size() || line[dateEnd] != ',') {
        return std::nullopt;
    }
    const std::string_view visits = line.substr(dateEnd + 1);
    if (!IsCanonicalNumber(visits)) return std::nullopt;
    return ParseNumberField(visits);
}

std::string RecordLine(std::string_view name, std::string_view date, int32_t visits) {
    std::string line = QuotedText(name);
    line += ',';
    line += QuotedText(date);
    line += ',';
    line += std::to_string(visits);
    line += kLineEnd;
    return line;
}

}  // namespace

AdmittedVisitorList AdmitToVisitorList(std::string_view bytes, std::string_view fileName,
                                       std::string_view caller, std::string_view today) {
    // Lines are found as SplitLines finds them: CR LF, a lone LF or a lone CR ends one, and
    // a last line without a line end counts.
    size_t at = 0;
    std::string_view line, end;
    const auto nextLine = [&] {
        if (at >= bytes.size()) return false;
        size_t stop = bytes.find_first_of("\r\n", at);
        if (stop == std::string_view::npos) stop = bytes.size();
        size_t next = stop;
        if (stop < bytes.size()) {
            const bool crlf =
                bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n';
            next += crlf ? 2 : 1;
        }
        line = bytes.substr(at, stop - at);
        end = bytes.substr(stop, next - stop);
        at = next;
        return true;
    };
    if (!nextLine()) {
        throw Error(
            ErrorCode::InputPastEnd,
            std::string(fileName) + " is too short: it has 0 lines, but the visitor count needs 1");
    }
    const int32_t count = ParseNumberField(line);
    const size_t wanted = count > 0 ? static_cast<size_t>(count) : 0;

    // The caller's record starts with this; a name with a line end in it is stored with
    // blanks instead, so then no record is the caller's.
    const bool storable = caller.find_first_of("\r\n") == std::string_view::npos;
    const std::string prefix = QuotedText(caller) + ",";

    AdmittedVisitorList out;
    bool admitted = false;
    // The list after the count line, in pieces: runs of the file's bytes, and records
    // written anew (kept in `written`, whose strings do not move).
    std::vector<std::string_view> pieces;
    std::deque<std::string> written;
    size_t runStart = at;
    const auto replace = [&](size_t lineStart, std::string record) {
        if (lineStart > runStart) pieces.push_back(bytes.substr(runStart, lineStart - runStart));
        pieces.push_back(written.emplace_back(std::move(record)));
        runStart = at;
    };
    size_t lines = 1;
    for (size_t i = 0; i < wanted; ++i) {
        const size_t lineStart = at;
        if (!nextLine()) break;
        ++lines;
        std::optional<int32_t> visits;
        if (end == kLineEnd) visits = CanonicalRecordVisits(line);
        if (visits) {
            // In the written form: it stays as it stands unless it is the caller's first.
            if (!storable || line.substr(0, prefix.size()) != prefix) continue;
            out.mostVisits = std::max(out.mostVisits.value_or(*visits), *visits);
            if (admitted) continue;
            admitted = true;
            replace(lineStart, RecordLine(caller, today, AddCapped(*visits, 1)));
            continue;
        }
        // Not in the written form: the record is written anew, as the reader reads it.
        std::vector<std::string> f = ParseQuotedRecord(line);
        f.resize(3);  // a short record reads its missing fields as empty
        const int32_t read = ParseNumberField(f[2]);
        if (f[0] == caller) {
            out.mostVisits = std::max(out.mostVisits.value_or(read), read);
            if (!admitted) {
                admitted = true;
                replace(lineStart, RecordLine(caller, today, AddCapped(read, 1)));
                continue;
            }
        }
        replace(lineStart, RecordLine(f[0], f[1], read));
    }
    if (lines < wanted + 1) {
        throw Error(ErrorCode::InputPastEnd,
                    std::string(fileName) + " is too short: it has " + std::to_string(lines) +
                        (lines == 1 ? " line" : " lines") + ", but its visitor count of " +
                        std::to_string(count) + " needs " + std::to_string(wanted + 1));
    }
    if (at > runStart) pieces.push_back(bytes.substr(runStart, at - runStart));
    if (!admitted) pieces.push_back(written.emplace_back(RecordLine(caller, today, 1)));

    const std::string countLine = NumberLine(static_cast<int32_t>(wanted + (admitted ? 0 : 1)));
    size_t size = countLine.size();
    for (const std::string_view piece : pieces) size += piece.size();
    out.bytes.reserve(size);
    out.bytes.append(countLine);
    for (const std::string_view piece : pieces) out.bytes.append(piece);
    return out;
}

VaultConfig ReadVaultConfig(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(files, dir, kSysopCfgName, ParseVaultConfig);
}

void WriteVaultConfig(const std::filesystem::path& dir, const VaultConfig& config,
                      FileSystem& files) {
    files.ReplaceAtomically(In(dir, kSysopCfgName), FormatVaultConfig(config));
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
    for (std::string_view name :
         {kSysopCfgName, kStatsName, kVisitorsName, kMaintenanceName, kLogName}) {
        paths.push_back(In(dir, name));
    }
    // One read of the game directory for all five, not one each.
    files.RemoveLeftoversOf(paths);
}

int32_t AddCapped(int32_t value, int64_t more) {
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{value} + more,
                                                    std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

VisitorList PlaceholderVisitorList(std::string_view today) {
    return VisitorList{{VisitorEntry{"Nobody", std::string(today), 1}}};
}

std::string ReadMaintenanceDate(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(
        files, dir, kMaintenanceName, [](std::string_view bytes, std::string_view name) {
            return ParseQuotedRecord(NeedLines(bytes, name, 1, "the maintenance date")[0])[0];
        });
}

void WriteMaintenanceDate(const std::filesystem::path& dir, std::string_view date,
                          FileSystem& files) {
    files.ReplaceAtomically(In(dir, kMaintenanceName), QuotedText(date) + std::string(kLineEnd));
}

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

void StartFreshLog(const std::filesystem::path& dir, std::string_view date, std::string_view time,
                   FileSystem& files) {
    files.ReplaceAtomically(In(dir, kLogName), LogHeader(date, time));
}

GameLog::GameLog(const std::filesystem::path& dir, FileSystem& files)
    : file_(files.OpenForAppend(In(dir, kLogName))) {}

void GameLog::WriteLine(std::string_view text) { file_->Write(TextLine(text)); }

}  // namespace quandrix
