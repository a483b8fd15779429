#include "game/data_files.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes of a word (eight bytes, the first lowest) equal to c, each marked by its
// high bit; exact for every byte, as no sum carries from one byte into the next.
inline uint64_t BytesEqual(uint64_t word, char c) {
    constexpr uint64_t kLows = 0x7f7f7f7f7f7f7f7fULL;
    const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<uint8_t>(c));
    return ~(((x & kLows) + kLows) | x) & ~kLows;
}

inline bool LittleEndian() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return true;
#else
    return false;
#endif
}

// The first quote, CR or LF at or after i (bytes.size() when there is none). A day's list
// can hold a million records, so this looks at eight bytes at a time.
size_t NextSpecial(std::string_view bytes, size_t i) {
    if (LittleEndian()) {
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            const uint64_t found =
                BytesEqual(word, '"') | BytesEqual(word, '\r') | BytesEqual(word, '\n');
            if (found != 0) return i + static_cast<size_t>(__builtin_ctzll(found) / 8);
        }
    }
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"' || c == '\r' || c == '\n') return i;
    }
    return bytes.size();
}

// The end of the quoted field that starts at `at` (an opening quote): the index after
// its closing quote, or npos when a line end or the end of the bytes comes first.
size_t QuotedFieldEnd(std::string_view bytes, size_t at) {
    for (size_t i = at + 1;;) {
        i = NextSpecial(bytes, i);
        if (i >= bytes.size() || bytes[i] != '"') return std::string_view::npos;
        if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
            i += 2;
            continue;
        }
        return i + 1;
    }
}

// A record that starts at `at` in the form FormatVisitorList writes ("name","date",visits
// and CR LF), which therefore reads back to its own bytes: where its line end starts and
// its visits. None when the line is in another form.
struct WrittenRecord {
    size_t end = 0;      // where its CR LF starts
    size_t visits = 0;   // where its visits start (they run to its end)
    size_t nameEnd = 0;  // after the name's closing quote

    int32_t Visits(std::string_view bytes) const {
        return ParseNumberField(bytes.substr(visits, end - visits));
    }
};
std::optional<WrittenRecord> RecordInWrittenForm(std::string_view bytes, size_t at) {
    if (at >= bytes.size() || bytes[at] != '"') return std::nullopt;
#if defined(__SSE2__)
    // The usual record, with no quote inside its name or date and at most 64 bytes long:
    // its quotes and its line end are found sixteen bytes to a comparison, and where they
    // stand is checked with bit operations.
    if (at + 64 <= bytes.size()) {
        const char* base = bytes.data() + at;
        const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'),
                      lf = _mm_set1_epi8('\n');
        uint64_t quotes = 0, ends = 0;
        for (int half = 0; half < 2 && ends == 0; ++half) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 32 * half));
            const __m128i b =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + 32 * half + 16));
            const auto bits = [](__m128i x, __m128i y) {
                return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(x))} |
                       uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(y))} << 16;
            };
            quotes |= bits(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(b, quote)) << (32 * half);
            ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)))
                    << (32 * half);
        }
        if (ends != 0) {
            const int endBit = __builtin_ctzll(ends);
            const uint64_t q0 = quotes & ((uint64_t{1} << endBit) - 1);
            const uint64_t q1 = q0 & (q0 - 1), q2 = q1 & (q1 - 1), q3 = q2 & (q2 - 1);
            if ((q0 & 1) != 0 && q3 != 0 && (q3 & (q3 - 1)) == 0 && endBit < 63) {
                const size_t p1 = at + static_cast<size_t>(__builtin_ctzll(q1));
                const size_t p2 = at + static_cast<size_t>(__builtin_ctzll(q2));
                const size_t p3 = at + static_cast<size_t>(__builtin_ctzll(q3));
                const size_t end = at + static_cast<size_t>(endBit);
                if (p2 == p1 + 2 && bytes[p1 + 1] == ',' && bytes[p3 + 1] == ',' &&
                    bytes[end] == '\r' && bytes[end + 1] == '\n') {
                    // Visits of one to nine digits, without a leading zero: checked here;
                    // any other number the general way.
                    const size_t digits = end - p3 - 2;
                    bool canonical =
                        digits >= 1 && digits <= 9 && (bytes[p3 + 2] != '0' || digits == 1);
                    for (size_t i = p3 + 2; canonical && i < end; ++i) {
                        canonical = bytes[i] >= '0' && bytes[i] <= '9';
                    }
                    if (canonical ||
                        (digits > 9 && IsCanonicalNumber(bytes.substr(p3 + 2, digits)))) {
                        return WrittenRecord{end, p3 + 2, p1 + 1};
                    }
                    return std::nullopt;
                }
            }
        }
    }
    // Otherwise (quotes doubled inside, a longer record, or a line that is not a record)
    // field by field.
#endif
    const size_t nameEnd = QuotedFieldEnd(bytes, at);
    if (nameEnd == std::string_view::npos || nameEnd + 1 >= bytes.size() || bytes[nameEnd] != ',' ||
        bytes[nameEnd + 1] != '"') {
        return std::nullopt;
    }
    const size_t dateEnd = QuotedFieldEnd(bytes, nameEnd + 1);
    if (dateEnd == std::string_view::npos || dateEnd >= bytes.size() || bytes[dateEnd] != ',') {
        return std::nullopt;
    }
    size_t end = dateEnd + 1;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end + 1 >= bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n') {
        return std::nullopt;
    }
    const std::string_view visits = bytes.substr(dateEnd + 1, end - dateEnd - 1);
    if (!IsCanonicalNumber(visits)) return std::nullopt;
    return WrittenRecord{end, dateEnd + 1, nameEnd};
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

namespace {

// The list as admission reads it, from its start: all of it in memory, or a window onto
// a source that moves on as admission asks.
class ListWindow {
public:
    explicit ListWindow(std::string_view bytes) : view_(bytes), atEnd_(true) {}
    ListWindow(ReadSource& source, size_t room) : source_(&source), buffer_(room, '\0') { Fill(0); }

    std::string_view view() const { return view_; }
    uint64_t start() const { return start_; }  // where view() begins in the list
    bool atEnd() const { return atEnd_; }      // view() runs to the list's end

    // Whether the line that begins at `at` ends within the window: at a LF, or at a CR
    // with the byte after it (to tell CR LF from a lone CR); or the window runs to the end.
    bool HoldsLine(size_t at) const {
        if (atEnd_) return true;
        for (size_t p = at; p < view_.size(); ++p) {
            if (view_[p] == '\n' || (view_[p] == '\r' && p + 1 < view_.size())) return true;
        }
        return false;
    }
    // Moves the window on to begin at `at` and reads what follows; the room grows when
    // the line there fills it.
    void MoveTo(size_t at) {
        const size_t kept = view_.size() - at;
        std::memmove(buffer_.data(), view_.data() + at, kept);
        start_ += at;
        if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
        Fill(kept);
    }

private:
    void Fill(size_t kept) {
        const size_t room = buffer_.size() - kept;
        const size_t got = source_->ReadInto(start_ + kept, buffer_.data() + kept, room);
        atEnd_ = got < room;
        view_ = std::string_view(buffer_.data(), kept + got);
    }

    ReadSource* source_ = nullptr;
    std::string buffer_;
    std::string_view view_;
    uint64_t start_ = 0;
    bool atEnd_ = false;
};

// A run of the list read, where it lies in it.
WritePiece ListRun(uint64_t offset, uint64_t size) {
    WritePiece run;
    run.offset = offset;
    run.size = size;
    run.fromSource = true;
    return run;
}

AdmittedVisitorList Admit(ListWindow& window, std::string_view fileName, std::string_view caller,
                          std::string_view today) {
    AdmittedVisitorList out;
    // Lines are found as SplitLines finds them: CR LF, a lone LF or a lone CR ends one, and
    // a last line without a line end counts. `at` is where the window's bytes are read.
    size_t at = 0;
    const auto holdLine = [&] {
        while (!window.HoldsLine(at)) {
            window.MoveTo(at);
            at = 0;
        }
    };
    std::string_view line;
    const auto nextLine = [&] {
        holdLine();
        const std::string_view bytes = window.view();
        if (at >= bytes.size()) return false;
        size_t stop = at;
        while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
        line = bytes.substr(at, stop - at);
        at = stop;
        if (at < bytes.size()) {
            at += bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n' ? 2 : 1;
        }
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
    // The first record named as the placeholder is the placeholder, never a caller's.
    const bool callerIsPlaceholderName = caller == kPlaceholderVisitor;

    bool admitted = false;
    // After the count line: runs of the list (where they lie in it), and records written
    // anew.
    std::vector<WritePiece> body;
    uint64_t runStart = window.start() + at;
    const auto replace = [&](uint64_t lineStart, std::string record) {
        if (lineStart > runStart) {
            body.push_back(ListRun(runStart, lineStart - runStart));
        }
        body.push_back({.bytes = out.written.emplace_back(std::move(record))});
        runStart = window.start() + at;
    };
    size_t lines = 1;
    for (size_t i = 0; i < wanted; ++i) {
        std::optional<WrittenRecord> r = RecordInWrittenForm(window.view(), at);
        if (!r && !window.HoldsLine(at)) {
            // The line runs on past the window: looked at again once it is all in.
            holdLine();
            r = RecordInWrittenForm(window.view(), at);
        }
        const std::string_view bytes = window.view();
        const size_t lineStart = at;
        const uint64_t lineOffset = window.start() + at;
        if (r) {
            // In the written form: it stays as it stands unless it is the caller's first.
            at = r->end + 2;
            ++lines;
            if (!storable || (i == 0 && callerIsPlaceholderName) ||
                r->nameEnd + 1 - lineStart != prefix.size() ||
                bytes.compare(lineStart, prefix.size(), prefix) != 0) {
                continue;
            }
            const int32_t visits = r->Visits(bytes);
            out.mostVisits = std::max(out.mostVisits.value_or(visits), visits);
            if (admitted) continue;
            admitted = true;
            replace(lineOffset, RecordLine(caller, today, AddCapped(visits, 1)));
            continue;
        }
        if (!nextLine()) break;
        ++lines;
        // Not in the written form: the record is written anew, as the reader reads it.
        std::vector<std::string> f = ParseQuotedRecord(line);
        f.resize(3);  // a short record reads its missing fields as empty
        const int32_t read = ParseNumberField(f[2]);
        if (f[0] == caller && !(i == 0 && callerIsPlaceholderName)) {
            out.mostVisits = std::max(out.mostVisits.value_or(read), read);
            if (!admitted) {
                admitted = true;
                replace(lineOffset, RecordLine(caller, today, AddCapped(read, 1)));
                continue;
            }
        }
        replace(lineOffset, RecordLine(f[0], f[1], read));
    }
    if (lines < wanted + 1) {
        throw Error(ErrorCode::InputPastEnd,
                    std::string(fileName) + " is too short: it has " + std::to_string(lines) +
                        (lines == 1 ? " line" : " lines") + ", but its visitor count of " +
                        std::to_string(count) + " needs " + std::to_string(wanted + 1));
    }
    const uint64_t end = window.start() + at;
    if (end > runStart) {
        body.push_back(ListRun(runStart, end - runStart));
    }
    if (!admitted)
        body.push_back({.bytes = out.written.emplace_back(RecordLine(caller, today, 1))});
    out.pieces.push_back({.bytes = out.written.emplace_back(
                              NumberLine(static_cast<int32_t>(wanted + (admitted ? 0 : 1))))});
    out.pieces.insert(out.pieces.end(), body.begin(), body.end());
    return out;
}

}  // namespace

std::string AdmittedVisitorList::Bytes(std::string_view list) const {
    std::string out;
    for (const WritePiece& piece : pieces) {
        out.append(piece.fromSource ? list.substr(static_cast<size_t>(piece.offset),
                                                  static_cast<size_t>(piece.size))
                                    : piece.bytes);
    }
    return out;
}

AdmittedVisitorList AdmitToVisitorList(std::string_view bytes, std::string_view fileName,
                                       std::string_view caller, std::string_view today) {
    ListWindow window(bytes);
    return Admit(window, fileName, caller, today);
}

AdmittedVisitorList AdmitToVisitorList(ReadSource& source, std::string_view fileName,
                                       std::string_view caller, std::string_view today,
                                       size_t windowSize) {
    // No more room than the list needs (and a byte to see its end): a short list takes
    // little memory.
    const uint64_t needed = source.Size() + 1;
    ListWindow window(source, static_cast<size_t>(std::clamp<uint64_t>(
                                  needed, 1, std::max<size_t>(windowSize, 1))));
    return Admit(window, fileName, caller, today);
}

VaultConfig ReadVaultConfig(const std::filesystem::path& dir, FileSystem& files) {
    return ReadAndParse(files, dir, kSysopCfgName, ParseVaultConfig);
}

void WriteVaultConfig(const std::filesystem::path& dir, const VaultConfig& config,
                      FileSystem& files, bool withNext) {
    // It holds the combination: whatever mode the file had, other users may not read it.
    if (withNext) {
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
    return VisitorList{{VisitorEntry{std::string(kPlaceholderVisitor), std::string(today), 1}}};
}

bool IsPlaceholderVisitor(const VisitorList& list, size_t index) {
    return index == 0 && !list.entries.empty() && list.entries[0].name == kPlaceholderVisitor;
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
