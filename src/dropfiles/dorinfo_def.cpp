#include "dropfiles/dorinfo_def.h"

#include <algorithm>

#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr size_t kLineCount = 13;

// The node is the digit at the x of DORINFOx.DEF: the 8th of the path's last 12
// characters. No digit there (XDORINFO.DEF, DORINFOA.DEF) or 0 gives node 1.
int16_t NodeOfPath(std::string_view path) {
    const std::string_view name = path.substr(path.size() - std::min<size_t>(path.size(), 12));
    const int16_t node = name.size() >= 8 ? NumberValue16(name.substr(7, 1)) : int16_t{0};
    return node > 0 ? node : int16_t{1};
}

// A number with one leading blank when it is not negative, as lines 11 and 12 hold it.
std::string BlankSigned(int64_t value) { return (value >= 0 ? " " : "") + FormatNumber(value); }

}  // namespace

void ParseDorInfo(DoorState& s, std::string_view bytes, const LocalTime& now) {
    s.dropFileKind = DropFileKind::DorInfoDef;
    LoadDropFileLines(s, bytes);
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };

    // Line 5, "38400 BAUD,N,8,1": the speed is its first word. Without a blank there is
    // no speed, and a local visit named by line 4 wins over it.
    const std::string line5 = text(5);
    const size_t blank = line5.find(' ');
    if (blank != std::string::npos) {
        s.baudRate = line5.substr(0, blank);
    }

    s.comPortName = text(4);
    if (s.comPortName == "COM0") {  // the caller sits at the BBS console
        s.baudRate = "LOCAL";
        s.comPort = 1;
        s.isSysop = true;
    } else if (s.comPortName.size() == 4 && s.comPortName.starts_with("COM") &&
               s.comPortName[3] >= '1' && s.comPortName[3] <= '4') {
        s.comPort = static_cast<int16_t>(s.comPortName[3] - '0');
    } else {
        s.comPort = 1;
    }

    s.firstName = text(7);
    s.lastName = text(8);
    s.userName = FullName(s.firstName, s.lastName);
    s.city = text(9);
    s.graphicsMode = text(10);
    s.colorMode = s.graphicsMode != "0";
    s.securityLevel = NumberValue32(text(11));
    s.minutesLeftAtEntry = NumberValue16(text(12));

    s.node = NodeOfPath(s.dropFilePath);
    s.localDisplay = true;
    s.portRate = s.baudRate;
    s.logonTimeText = HourMinuteText(now);
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    s.timesOn = 1;
    s.lastDateOn = "01-01-80";  // the format has no date: a fixed old one
}

void ReadDorInfo(DoorState& s, const std::filesystem::path& path, const LocalTime& now,
                 FileSystem& files) {
    s.dropFileKind = DropFileKind::DorInfoDef;
    const std::string bytes = ReadDropFileBytes(path, files);
    if (bytes.size() < kShortestDropFile) {
        throw DropFileProblem{{"Error reading " + path.string()}, true, 0, true};
    }
    ParseDorInfo(s, bytes, now);
}

std::string FormatDorInfo(const DoorState& s) {
    WriteBackLines lines(s, kLineCount);
    lines.SetText(4, s.localMode ? "COM0" : s.comPortName);
    lines.SetText(7, s.firstName, kLongestName);
    lines.SetText(8, s.lastName, kLongestName);
    lines.Set(11, BlankSigned(s.securityLevel));
    lines.Set(12, BlankSigned(s.timeLeftMinutes));
    // Line 13 only when it says something, unless lines past it must keep their place.
    if (lines.Read(13).empty() && s.dropFileLines.size() <= kLineCount) lines.OmitLast();
    return lines.Bytes();
}

void WriteDorInfo(const DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    files.WriteInPlace(path, FormatDorInfo(s), WhenMissing::Fail);
}

}  // namespace quandrix
