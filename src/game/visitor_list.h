// The day's visitor list (qdusers.dat) read record by record from its start: the one
// reader behind ParseVisitorList and admission (AdmitToVisitorList), so that both read
// every list alike. A count line comes first; then the count's records, one a line. A
// record already in the form FormatVisitorList writes ("name","date",visits and CR LF,
// which reads back to its own bytes) is only located, not parsed, so that admission can
// copy a long list as it stands; any other line is read field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "drivers/file_system.h"
#include "game/data_files.h"

namespace quandrix {

// The list as the reader sees it, from its start: all of it in memory, or a window onto a
// source that moves on as the reader asks.
class ListWindow {
public:
    explicit ListWindow(std::string_view bytes) : view_(bytes), atEnd_(true) {}
    ListWindow(ReadSource& source, size_t room);

    std::string_view view() const { return view_; }
    uint64_t start() const { return start_; }  // where view() begins in the list
    bool atEnd() const { return atEnd_; }      // view() runs to the list's end

    // Whether the line that begins at `at` ends within the window: at a LF, or at a CR
    // with the byte after it (to tell CR LF from a lone CR); or the window runs to the end.
    bool HoldsLine(size_t at) const;
    // Moves the window on to begin at `at` and reads what follows; the room grows when
    // the line there fills it.
    void MoveTo(size_t at);

private:
    void Fill(size_t kept);

    ReadSource* source_ = nullptr;
    std::string buffer_;
    std::string_view view_;
    uint64_t start_ = 0;
    bool atEnd_ = false;
};

// One record of the list, as the reader found it.
struct VisitorRecord {
    uint64_t offset = 0;  // where its line starts in the list
    // In the written form: `line` is the record up to its CR LF (a view into the window,
    // good until the next read), the name in quotes is its first `nameEnd` bytes, and its
    // visits start at `visitsAt`.
    bool written = false;
    std::string_view line;
    size_t nameEnd = 0;
    size_t visitsAt = 0;
    // In any other form: its fields as read, name, date and visits (a short record reads
    // its missing fields as empty).
    std::vector<std::string> fields;

    int32_t Visits() const;
    VisitorEntry Entry() const;
};

// Lines are found as SplitLines finds them: CR LF, a lone LF or a lone CR ends one, and a
// last line without a line end counts.
class VisitorListReader {
public:
    // Reads the count line; throws Error(InputPastEnd) naming fileName when there is none.
    VisitorListReader(ListWindow& window, std::string_view fileName);

    int32_t count() const { return count_; }
    size_t wanted() const { return wanted_; }  // the records the count asks for (none below 1)
    uint64_t offset() const { return window_.start() + at_; }  // where the next line starts

    // The next of the count's records; false once they are all read, or when the list ends
    // first (Finish then throws).
    bool Next(VisitorRecord& record);
    // Throws Error(InputPastEnd) when the list had fewer lines than its count asks for.
    void Finish() const;

private:
    void HoldLine();
    bool NextLine(std::string_view& line);

    ListWindow& window_;
    std::string fileName_;
    size_t at_ = 0;  // where the window's bytes are read
    int32_t count_ = 0;
    size_t wanted_ = 0;
    size_t read_ = 0;   // records read
    size_t lines_ = 0;  // lines read, the count line included
};

}  // namespace quandrix
