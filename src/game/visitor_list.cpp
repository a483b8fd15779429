#include "game/visitor_list.h"

#include <algorithm>
#include <cstring>

#include "base/byte_scan.h"
#include "base/errors.h"
#include "game/data_format.h"

namespace quandrix {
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

// The end of the quoted field that starts at `at` (an opening quote): the index after
// its closing quote, or npos when a line end or the end of the bytes comes first.
size_t QuotedFieldEnd(std::string_view bytes, size_t at) {
    for (size_t i = at + 1;;) {
        i = FindQuoteOrLineEnd(bytes, i);
        if (i >= bytes.size() || bytes[i] != '"') return std::string_view::npos;
        if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
            i += 2;
            continue;
        }
        return i + 1;
    }
}

// Where a record in the written form that starts in bytes lies in them.
struct WrittenRecord {
    size_t end = 0;      // where its CR LF starts
    size_t visits = 0;   // where its visits start (they run to its end)
    size_t nameEnd = 0;  // after the name's closing quote
};

// The usual record, with no quote inside its name or date and at most 64 bytes long, at
// `at` (which has 64 bytes after it): its quotes and its line end are found in one scan of
// the block, and where they stand is checked with bit operations. False when the record
// is not of that kind; the general reading then decides. (Records are filled in place
// rather than returned: this runs for each of a million records.)
bool ShortRecordInWrittenForm(std::string_view bytes, size_t at, WrittenRecord& out) {
    const QuotesBeforeLineEnd block = ScanBlock(bytes.data() + at);
    const int endBit = block.lineEnd;
    const uint64_t q0 = block.quotes;
    const uint64_t q1 = q0 & (q0 - 1), q2 = q1 & (q1 - 1), q3 = q2 & (q2 - 1);
    if (endBit >= 63 || (q0 & 1) == 0 || q3 == 0 || (q3 & (q3 - 1)) != 0) return false;
    const size_t p1 = at + static_cast<size_t>(__builtin_ctzll(q1));
    const size_t p2 = at + static_cast<size_t>(__builtin_ctzll(q2));
    const size_t p3 = at + static_cast<size_t>(__builtin_ctzll(q3));
    const size_t end = at + static_cast<size_t>(endBit);
    if (p2 != p1 + 2 || bytes[p1 + 1] != ',' || bytes[p3 + 1] != ',' || bytes[end] != '\r' ||
        bytes[end + 1] != '\n') {
        return false;
    }
    out = WrittenRecord{end, p3 + 2, p1 + 1};
    return true;
}

// A record that starts at `at` in the form FormatVisitorList writes ("name","date",visits
// and CR LF), which therefore reads back to its own bytes, filled into `out`. False when
// the line is in another form.
bool RecordInWrittenForm(std::string_view bytes, size_t at, WrittenRecord& out) {
    if (at >= bytes.size() || bytes[at] != '"') return false;
    if (at + 64 <= bytes.size() && ShortRecordInWrittenForm(bytes, at, out)) {
        // Visits of one to nine digits, without a leading zero: checked here; any other
        // number the general way.
        const size_t digits = out.end - out.visits;
        bool canonical = digits >= 1 && digits <= 9 && (bytes[out.visits] != '0' || digits == 1);
        for (size_t i = out.visits; canonical && i < out.end; ++i) {
            canonical = bytes[i] >= '0' && bytes[i] <= '9';
        }
        return canonical || (digits > 9 && IsCanonicalNumber(bytes.substr(out.visits, digits)));
    }
    // Otherwise (quotes doubled inside, a longer record, or a line that is not a record)
    // field by field.
    const size_t nameEnd = QuotedFieldEnd(bytes, at);
    if (nameEnd == std::string_view::npos || nameEnd + 1 >= bytes.size() || bytes[nameEnd] != ',' ||
        bytes[nameEnd + 1] != '"') {
        return false;
    }
    const size_t dateEnd = QuotedFieldEnd(bytes, nameEnd + 1);
    if (dateEnd == std::string_view::npos || dateEnd >= bytes.size() || bytes[dateEnd] != ',') {
        return false;
    }
    size_t end = dateEnd + 1;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    if (end + 1 >= bytes.size() || bytes[end] != '\r' || bytes[end + 1] != '\n') {
        return false;
    }
    if (!IsCanonicalNumber(bytes.substr(dateEnd + 1, end - dateEnd - 1))) return false;
    out = WrittenRecord{end, dateEnd + 1, nameEnd};
    return true;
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

std::string TooShort(std::string_view fileName, size_t lines, std::string_view what,
                     size_t needed) {
    return std::string(fileName) + " is too short: it has " + std::to_string(lines) +
           (lines == 1 ? " line" : " lines") + ", but " + std::string(what) + " needs " +
           std::to_string(needed);
}

}  // namespace

ListWindow::ListWindow(ReadSource& source, size_t room) : source_(&source), buffer_(room, '\0') {
    Fill(0);
}

bool ListWindow::HoldsLine(size_t at) const {
    if (atEnd_) return true;
    for (size_t p = at; p < view_.size(); ++p) {
        if (view_[p] == '\n' || (view_[p] == '\r' && p + 1 < view_.size())) return true;
    }
    return false;
}

void ListWindow::MoveTo(size_t at) {
    const size_t kept = view_.size() - at;
    std::memmove(buffer_.data(), view_.data() + at, kept);
    start_ += at;
    if (kept == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    Fill(kept);
}

void ListWindow::Fill(size_t kept) {
    const size_t room = buffer_.size() - kept;
    const size_t got = source_->ReadInto(start_ + kept, buffer_.data() + kept, room);
    atEnd_ = got < room;
    view_ = std::string_view(buffer_.data(), kept + got);
}

int32_t VisitorRecord::Visits() const {
    return ParseNumberField(written ? line.substr(visitsAt) : std::string_view(fields[2]));
}

VisitorEntry VisitorRecord::Entry() const {
    // A record in the written form reads back to its own bytes, so its fields are those
    // the general reading finds.
    std::vector<std::string> f = written ? ParseQuotedRecord(line) : fields;
    f.resize(3);
    return VisitorEntry{std::move(f[0]), std::move(f[1]), ParseNumberField(f[2])};
}

VisitorListReader::VisitorListReader(ListWindow& window, std::string_view fileName)
    : window_(window), fileName_(fileName) {
    std::string_view line;
    if (!NextLine(line)) {
        throw Error(ErrorCode::InputPastEnd, TooShort(fileName, 0, "the visitor count", 1));
    }
    lines_ = 1;
    count_ = ParseNumberField(line);
    wanted_ = count_ > 0 ? static_cast<size_t>(count_) : 0;
}

void VisitorListReader::HoldLine() {
    while (!window_.HoldsLine(at_)) {
        window_.MoveTo(at_);
        at_ = 0;
    }
}

bool VisitorListReader::NextLine(std::string_view& line) {
    HoldLine();
    const std::string_view bytes = window_.view();
    if (at_ >= bytes.size()) return false;
    size_t stop = at_;
    while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
    line = bytes.substr(at_, stop - at_);
    at_ = stop;
    if (at_ < bytes.size()) {
        at_ += bytes[at_] == '\r' && at_ + 1 < bytes.size() && bytes[at_ + 1] == '\n' ? 2 : 1;
    }
    return true;
}

bool VisitorListReader::Next(VisitorRecord& record) {
    if (read_ >= wanted_) return false;
    WrittenRecord r;
    bool written = RecordInWrittenForm(window_.view(), at_, r);
    if (!written && !window_.HoldsLine(at_)) {
        // The line runs on past the window: looked at again once it is all in.
        HoldLine();
        written = RecordInWrittenForm(window_.view(), at_, r);
    }
    record.offset = offset();
    if (written) {
        record.written = true;
        record.line = window_.view().substr(at_, r.end - at_);
        record.nameEnd = r.nameEnd - at_;
        record.visitsAt = r.visits - at_;
        at_ = r.end + 2;
    } else {
        std::string_view line;
        if (!NextLine(line)) {
            read_ = wanted_;
            return false;
        }
        record.written = false;
        record.line = line;
        record.fields = ParseQuotedRecord(line);
        record.fields.resize(3);
    }
    ++read_;
    ++lines_;
    return true;
}

void VisitorListReader::Finish() const {
    if (lines_ < wanted_ + 1) {
        throw Error(ErrorCode::InputPastEnd,
                    TooShort(fileName_, lines_, "its visitor count of " + std::to_string(count_),
                             wanted_ + 1));
    }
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
    ListWindow window(bytes);
    VisitorListReader reader(window, fileName);
    // Entries are stored as they are read, so a wild count allocates nothing.
    VisitorList list;
    VisitorRecord record;
    while (reader.Next(record)) list.entries.push_back(record.Entry());
    reader.Finish();
    return list;
}

namespace {

// A run of the list read, where it lies in it.
WritePiece ListRun(uint64_t offset, uint64_t size) {
    WritePiece run;
    run.offset = offset;
    run.size = size;
    run.fromSource = true;
    return run;
}

// Admission's change, built record by record: runs of the list read stay as they stand
// (where they lie in it), and the records written anew are kept between them.
class Admission {
public:
    Admission(std::string_view caller, std::string_view today, uint64_t bodyStart)
        : caller_(caller),
          today_(today),
          // A name with a line end in it is stored with blanks instead, so then no record
          // is the caller's.
          storable_(caller.find_first_of("\r\n") == std::string_view::npos),
          prefix_(QuotedText(caller) + ","),
          callerIsPlaceholderName_(caller == kPlaceholderVisitor),
          runStart_(bodyStart) {}

    // The record read, which ends where the next line starts (`next`).
    void Take(const VisitorRecord& record, bool first, uint64_t next) {
        // The first record named as the placeholder is the placeholder, never a caller's.
        const bool placeholder = first && callerIsPlaceholderName_;
        if (record.written) {
            // In the written form: it stays as it stands unless it is the caller's first.
            if (!storable_ || placeholder || record.nameEnd + 1 != prefix_.size() ||
                record.line.compare(0, prefix_.size(), prefix_) != 0) {
                return;
            }
            CallersRecord(record.Visits(), record.offset, next);
            return;
        }
        // Not in the written form: the record is written anew, as the reader reads it.
        const int32_t read = record.Visits();
        if (record.fields[0] == caller_ && !placeholder &&
            CallersRecord(read, record.offset, next)) {
            return;
        }
        Replace(record.offset, RecordLine(record.fields[0], record.fields[1], read), next);
    }

    // The change, once the records of the list's count (`wanted`) ended at `end`.
    AdmittedVisitorList Finish(size_t wanted, uint64_t end) {
        if (end > runStart_) body_.push_back(ListRun(runStart_, end - runStart_));
        if (!admitted_) Written(RecordLine(caller_, today_, 1));
        out_.pieces.push_back({.bytes = out_.written.emplace_back(NumberLine(
                                   static_cast<int32_t>(wanted + (admitted_ ? 0 : 1))))});
        out_.pieces.insert(out_.pieces.end(), body_.begin(), body_.end());
        return std::move(out_);
    }

private:
    // A record of the caller's with `visits`: the first gets one more and today's date
    // (true: it was written anew); every one counts toward the most visits.
    bool CallersRecord(int32_t visits, uint64_t offset, uint64_t next) {
        out_.mostVisits = std::max(out_.mostVisits.value_or(visits), visits);
        if (admitted_) return false;
        admitted_ = true;
        Replace(offset, RecordLine(caller_, today_, AddCapped(visits, 1)), next);
        return true;
    }
    // The line at `lineStart` is written as `record`; the run before it stays.
    void Replace(uint64_t lineStart, std::string record, uint64_t next) {
        if (lineStart > runStart_) body_.push_back(ListRun(runStart_, lineStart - runStart_));
        Written(std::move(record));
        runStart_ = next;
    }
    void Written(std::string record) {
        body_.push_back({.bytes = out_.written.emplace_back(std::move(record))});
    }

    std::string_view caller_;
    std::string_view today_;
    const bool storable_;
    const std::string prefix_;
    const bool callerIsPlaceholderName_;
    AdmittedVisitorList out_;
    // After the count line: runs of the list (where they lie in it), and records written
    // anew.
    std::vector<WritePiece> body_;
    uint64_t runStart_;
    bool admitted_ = false;
};

// Its loop runs once for each of a million records: the reader's calls are inlined into
// it.
[[gnu::flatten]] AdmittedVisitorList Admit(ListWindow& window, std::string_view fileName,
                                           std::string_view caller, std::string_view today) {
    VisitorListReader reader(window, fileName);
    Admission admission(caller, today, reader.offset());
    VisitorRecord record;
    for (bool first = true; reader.Next(record); first = false) {
        admission.Take(record, first, reader.offset());
    }
    reader.Finish();
    return admission.Finish(reader.wanted(), reader.offset());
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

}  // namespace quandrix
