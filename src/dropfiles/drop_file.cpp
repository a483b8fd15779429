#include "dropfiles/drop_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "drivers/paths.h"
#include "dropfiles/callinfo_bbs.h"
#include "dropfiles/chain_txt.h"
#include "dropfiles/door32_sys.h"
#include "dropfiles/door_sys.h"
#include "dropfiles/dorinfo_def.h"
#include "dropfiles/gtuser_bbs.h"
#include "dropfiles/pcboard_sys.h"
#include "dropfiles/sfdoors_dat.h"
#include "dropfiles/userinfo_dat.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

// What a reader may need besides the record: the file (its real name, letter case
// resolved) and what ReadDropFile was given.
struct ReaderInput {
    const std::filesystem::path& file;
    const std::vector<std::string>& kitConfigExtraLines;
    const Environment& env;
    const LocalTime& now;
    FileSystem& files;
};

// What a writer may need besides the record: the file read at start (looked up only when
// asked for), the time of day and the file system.
struct WriterInput {
    const DoorState& s;
    const LocalTime& now;
    FileSystem& files;

    // The file read at start, not whatever the name finds now: when the host removed it,
    // a stale file of another spelling beside it must not take its place.
    std::filesystem::path File() const {
        return s.dropFileOnDisk.empty() ? DropFileOnDisk(s)
                                        : std::filesystem::path(s.dropFileOnDisk);
    }
};

using Reader = void (*)(DoorState& s, const ReaderInput& in);
using Writer = void (*)(const WriterInput& out);

// The kinds of the PCBoard family: PCBOARD.SYS, and USERS.SYS with the PCBOARD.SYS beside
// it. The sysop's console shows and toggles their sysop flag.
enum class Family : bool { Other, Pcboard };

// One drop-file kind: it is selected when the last `window` characters of the path
// contain `pattern` (for most kinds the window is the pattern's length: the path ends in
// the name). The writer is none for the kinds the BBS never reads back. A new kind is one
// more row here, with its DropFileKind.
struct KindEntry {
    std::string_view pattern;
    size_t window;
    DropFileKind kind;
    Family family;
    Reader reader;
    Writer writer;
};

// In this order; the first match wins.
constexpr KindEntry kKinds[] = {
    {"PCBOARD.SYS", 11, DropFileKind::PcboardSys, Family::Pcboard,
     [](DoorState& s, const ReaderInput& in) { ReadPcboardSys(s, in.file, in.env, in.files); },
     [](const WriterInput& out) { WritePcboardSys(out.s, out.File(), out.files); }},
    {"USERS.SYS", 9, DropFileKind::UsersSys, Family::Pcboard,
     [](DoorState& s, const ReaderInput& in) { ReadUsersSys(s, in.file, in.env, in.files); },
     // and the PCBOARD.SYS beside it
     [](const WriterInput& out) { WriteUsersSys(out.s, out.File(), out.now, out.files); }},
    {"DOOR32.SYS", 10, DropFileKind::Door32Sys, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadDoor32Sys(s, in.file, in.files); }, nullptr},
    {"DOOR.SYS", 8, DropFileKind::DoorSys, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadDoorSys(s, in.file, in.files); },
     [](const WriterInput& out) { WriteDoorSys(out.s, out.File(), out.files); }},
    {"CALLINFO.BBS", 12, DropFileKind::CallInfoBbs, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadCallInfo(s, in.file, in.files); },
     [](const WriterInput& out) { WriteCallInfo(out.s, out.File(), out.files); }},
    {"CHAIN.TXT", 9, DropFileKind::ChainTxt, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadChainTxt(s, in.file, in.files); }, nullptr},
    {"DORINFO", 12, DropFileKind::DorInfoDef, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadDorInfo(s, in.file, in.now, in.files); },
     [](const WriterInput& out) { WriteDorInfo(out.s, out.File(), out.files); }},
    {"SFDOORS.DAT", 11, DropFileKind::SfDoorsDat, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadSfDoors(s, in.file, in.now, in.files); },
     [](const WriterInput& out) { WriteSfDoors(out.s, out.File(), out.files); }},
    {"USERINFO.DAT", 12, DropFileKind::UserInfoDat, Family::Other,
     [](DoorState& s, const ReaderInput& in) { ReadUserInfo(s, in.file, in.files); },
     // USERINFO.DAT itself is never written: a DOOR.SYS beside it is
     [](const WriterInput& out) {
         WriteDoorSys(out.s, BesideDropFile(out.s, 12, "DOOR.SYS"), out.files);
     }},
    {"GTUSER.BBS", 10, DropFileKind::GtUserBbs, Family::Other,
     [](DoorState& s, const ReaderInput& in) {
         ReadGtUser(s, in.file, in.kitConfigExtraLines, in.now, in.files);
     },
     nullptr},
};

const KindEntry* EntryOf(DropFileKind kind) {
    for (const KindEntry& entry : kKinds) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

const KindEntry* SelectKind(std::string_view path) {
    for (const KindEntry& entry : kKinds) {
        const std::string_view tail =
            path.substr(path.size() - std::min(path.size(), entry.window));
        if (tail.find(entry.pattern) != std::string_view::npos) {
            return &entry;
        }
    }
    return nullptr;
}

// After every reader: the first name from the full name, and a local visit from the speed.
void DeriveCallerFields(DoorState& s) {
    const size_t blank = s.userName.find(' ');
    if (s.firstName.empty() && blank != std::string::npos) {
        s.firstName = s.userName.substr(0, blank);
    }
    s.localMode = s.baudRate == "LOCAL";
}

// Every text the door may show to anyone (the next caller, the bulletins, the log, the
// visitor list) loses its control characters here, for every kind at once: a BBS handle is
// the caller's own text, and ESC or BEL in it would reach other callers' terminals as
// commands. The codes the door only gives back (protocol, expert mode, graphics mode, the
// sysop flag) and the password are left as read. The drop-file lines stay as read too: the
// write-back gives the BBS its own bytes (WriteBackLines::SetText).
void CleanShownText(DoorState& s) {
    for (std::string* name : {&s.userName, &s.firstName, &s.lastName, &s.alias}) {
        *name = ShownText(*name, kLongestName);
    }
    for (std::string* text :
         {&s.bbsName, &s.sysopFirstName, &s.sysopLastName, &s.sysopName, &s.city, &s.homePhone,
          &s.dataPhone, &s.userComment, &s.expirationDate, &s.lastDateOn, &s.lastScanDate,
          &s.ansiNgText, &s.baudRate, &s.portRate, &s.comPortName, &s.logonTimeText}) {
        *text = ShownText(*text);
    }
}

std::string TwoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

void ReadDropFile(DoorState& s, const std::vector<std::string>& kitConfigExtraLines,
                  const Environment& env, const LocalTime& now, FileSystem& files) {
    const KindEntry* entry = SelectKind(s.dropFilePath);
    if (entry == nullptr) {
        throw DropFileProblem{
            {"", "Configuration error!  You must specify the path to one of the following:",
             "USERS.SYS, PCBOARD.SYS, DOOR.SYS, CALLINFO.BBS, USERINFO.DAT,",
             "DORINFOx.DEF, SFDOORS.DAT, CHAIN.TXT or GTUSER.BBS."},
            true,
            3,
            false};
    }
    // The name is compared upper-cased, but the file is opened by its real name.
    s.dropFileNotes.clear();
    const std::filesystem::path file = DropFileOnDisk(s);
    s.dropFileOnDisk = file.string();
    entry->reader(s, ReaderInput{file, kitConfigExtraLines, env, now, files});
    s.dropFileKind = entry->kind;
    CleanShownText(s);
    if (s.userName.empty()) {
        throw DropFileProblem{
            {"", "Error reading " + file.string(), "It gives no caller's name."}, true, 0, false};
    }
    DeriveCallerFields(s);
    // Read in the door's first moments: its age now is its age when the door started.
    if (const std::optional<int64_t> age = files.SecondsSinceModified(file);
        age && *age > kStaleDropFileSeconds) {
        s.dropFileNotes.push_back(
            "the drop file " + file.string() + " was last written " + std::to_string(*age) +
            " seconds before the door started: it may be an earlier visit's (hosts write it "
            "just before they start the door); played as it is");
    }
}

void LocalVisitDefaults(DoorState& s, const LocalTime& now) {
    s.userName = "SysOp";
    s.firstName = "SysOp";
    s.minutesLeftAtEntry = 999;
    s.timesOn = 1;
    s.comPort = 1;
    s.isSysop = true;
    s.localMode = true;
    s.node = 1;
    s.localDisplay = true;
    s.logonTimeText = HourMinuteText(now);
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    s.lastDateOn = ShortDateText(now);
    s.baudRate = "LOCAL";
    s.portRate = "LOCAL";
    s.ansiMode = true;
    s.colorMode = true;
    s.bbsName = "Local";
    DeriveCallerFields(s);
}

void WriteDropFile(const DoorState& s, const LocalTime& now, FileSystem& files) {
    // A local visit has no drop file, and no row has the kind None.
    const KindEntry* entry = EntryOf(s.dropFileKind);
    if (entry != nullptr && entry->writer != nullptr) entry->writer(WriterInput{s, now, files});
}

bool PcboardFamily(DropFileKind kind) {
    const KindEntry* entry = EntryOf(kind);
    return entry != nullptr && entry->family == Family::Pcboard;
}

std::filesystem::path DropFileOnDisk(const DoorState& s) {
    return ResolveAsWritten(s.dropFilePathAsWritten.empty() ? s.dropFilePath
                                                            : s.dropFilePathAsWritten);
}

std::filesystem::path BesideDropFile(const DoorState& s, size_t replaced, std::string_view name) {
    std::string path = s.dropFilePathAsWritten.empty() ? s.dropFilePath : s.dropFilePathAsWritten;
    const size_t at = path.size() - std::min(replaced, path.size());
    const std::string_view old = std::string_view(path).substr(at);
    std::string newName(name);
    if (!old.empty() &&
        std::none_of(old.begin(), old.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        for (char& c : newName) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
    }
    path.replace(at, std::string::npos, newName);
    return ResolveAsWritten(path);
}

std::string ReadDropFileBytes(const std::filesystem::path& path, FileSystem& files) {
    std::string bytes = files.ReadAt(path, 0, kLongestDropFile + 1);
    if (bytes.size() > kLongestDropFile) {
        throw DropFileProblem{{"", "Error reading " + path.string(),
                               "It is longer than " + std::to_string(kLongestDropFile) +
                                   " bytes, which no drop file is."},
                              true,
                              0,
                              false};
    }
    return bytes;
}

std::string ShownText(std::string_view text, size_t longest) {
    std::string shown = WithoutControls(text);
    if (shown.size() > longest) shown = TrimBlanks(shown.substr(0, longest));
    return shown;
}

int16_t MinuteOfDayText(std::string_view text) {
    const size_t lastTwo = text.size() >= 2 ? text.size() - 2 : 0;
    const int minutes = NumberValue16(text.substr(0, 2)) * 60 + NumberValue16(text.substr(lastTwo));
    return static_cast<int16_t>(std::clamp(minutes, -32768, 32767));
}

std::string ShortDateText(const LocalTime& t) {
    return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year % 100);
}

std::string FullName(std::string_view first, std::string_view last) {
    return TrimBlanks(std::string(first) + " " + std::string(last));
}

WriteBackLines::WriteBackLines(const DoorState& s, size_t formatLineCount)
    : s_(s), formatLineCount_(formatLineCount) {
    for (size_t n = 1; n <= formatLineCount; ++n) lines_.push_back(Read(static_cast<int>(n)));
}

std::string WriteBackLines::Read(int lineNumber) const {
    return std::string(LineAt(s_.dropFileLines, lineNumber));
}

void WriteBackLines::Set(int lineNumber, std::string value) {
    lines_[static_cast<size_t>(lineNumber) - 1] = std::move(value);
}

void WriteBackLines::SetText(int lineNumber, std::string value, size_t longest) {
    if (ShownText(Read(lineNumber), longest) == value) return;  // the line as read stays
    Set(lineNumber, std::move(value));
}

void WriteBackLines::KeepNumbers(std::initializer_list<int> lineNumbers) {
    for (int n : lineNumbers) Set(n, NumberText(Read(n)));
}

std::string WriteBackLines::Bytes() const {
    std::string bytes;
    for (const std::string& line : lines_) bytes += line + s_.dropFileLineEnd;
    for (size_t i = formatLineCount_; i < s_.dropFileLines.size(); ++i) {
        bytes += s_.dropFileLines[i] + s_.dropFileLineEnd;
    }
    return bytes;
}

}  // namespace quandrix
