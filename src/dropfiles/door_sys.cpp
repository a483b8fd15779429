#include "dropfiles/door_sys.h"

#include <algorithm>

#include "base/errors.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr int kLineCount = 52;
constexpr size_t kShortestFile = 12;  // bytes; anything shorter cannot be a DOOR.SYS

// Lines 1-4 "COM1:" to "COM4:" name the caller's port; anything else is a local visit.
int16_t ComPortOf(const std::string& name) {
    if (name.size() == 5 && name.starts_with("COM") && name[3] >= '1' && name[3] <= '4' &&
        name[4] == ':') {
        return static_cast<int16_t>(name[3] - '0');
    }
    return 0;
}

bool AllDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Line 17, the last call's date: mm/dd/yy (or mm/dd/yyyy) becomes mm-dd-yy, as the door
// keeps dates. Anything else is no date (WWIV writes "Never." for a first call) and stays
// as the host wrote it, to be given back unchanged.
std::string DashedDate(std::string_view text) {
    const bool date = (text.size() == 8 || text.size() == 10) && text[2] == '/' && text[5] == '/' &&
                      AllDigits(text.substr(0, 2)) && AllDigits(text.substr(3, 2)) &&
                      AllDigits(text.substr(6));
    if (!date) return std::string(text);
    return std::string(text.substr(0, 2)) + "-" + std::string(text.substr(3, 2)) + "-" +
           std::string(text.substr(text.size() - 2));
}

const char* YesNo(bool yes) { return yes ? "Y" : "N"; }

}  // namespace

void ReadDoorSys(DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    ParseDoorSys(s, ReadDropFileBytes(path, files), path.string());
}

// Longer than most: one line per field of the file, in the file's order.
void ParseDoorSys(DoorState& s, std::string_view bytes, std::string_view fileName) {
    s.dropFileKind = DropFileKind::DoorSys;
    if (bytes.size() < kShortestFile) {
        throw DropFileProblem{{"Error reading " + std::string(fileName)}, true, 0, false};
    }
    LoadDropFileLines(s, bytes);
    // The format has no end-of-file marker: a file that stops early was cut short (hosts
    // pad the 31-line variant to 52 lines), and starting from it would end the visit at
    // once as "time expired" and write a made-up file back.
    if (s.dropFileLines.size() < static_cast<size_t>(kLineCount)) {
        throw Error(ErrorCode::InputPastEnd,
                    std::string(fileName) + " has " + std::to_string(s.dropFileLines.size()) +
                        " lines; DOOR.SYS has " + std::to_string(kLineCount));
    }
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };
    auto number16 = [&](int n) { return NumberValue16(LineAt(s.dropFileLines, n)); };
    auto number32 = [&](int n) { return NumberValue32(LineAt(s.dropFileLines, n)); };
    auto yes = [&](int n) { return LineAt(s.dropFileLines, n) == "Y"; };

    s.comPortName = text(1);
    s.baudRate = text(2);
    // The port test comes after line 2, so that a local visit's "LOCAL" wins over line 2.
    s.comPort = ComPortOf(s.comPortName);
    if (s.comPort == 0) {
        s.baudRate = "LOCAL";
    }
    s.node = number16(4);
    s.portRate = text(5);
    s.localDisplay = yes(6);
    s.printerOn = yes(7);
    s.pageBell = yes(8);
    s.callerAlarm = yes(9);
    s.userName = text(10);
    s.city = text(11);
    s.homePhone = text(12);
    s.dataPhone = text(13);
    s.password = text(14);
    s.securityLevel = number32(15);
    s.timesOn = number16(16);
    s.lastDateOn = DashedDate(text(17));
    s.minutesLeftAtEntry = number16(19);
    s.graphicsMode = text(20);
    s.colorMode = s.graphicsMode == "GR";
    s.pageLength = number16(21);
    s.expertMode = text(22);
    s.userRecord = number16(26);
    s.isSysop = s.userRecord == 1;
    s.protocol = text(27);
    s.uploads = number32(28);
    s.downloads = number32(29);
    s.dailyDownloadK = number32(30);
    s.maxDailyDownloadK = number32(31);
    s.alias = text(36);
    s.errorCorrecting = yes(38);
    s.ansiNgText = text(39);
    s.lastScanDate = text(43);
    s.logonTimeText = text(44);
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    s.filesToday = number32(47);
    s.uploadK = number32(48);
    s.downloadK = number32(49);
    s.userComment = text(50);
    s.messagesLeft = number16(52);
}

std::string FormatDoorSys(const DoorState& s) {
    WriteBackLines lines(s, kLineCount);
    lines.KeepNumbers({3, 16, 21, 26, 28, 29, 30, 31, 41, 42, 46, 47, 48, 49, 51, 52});
    // The fields the door owns.
    lines.Set(4, FormatNumber(s.node));
    lines.Set(6, YesNo(s.localDisplay));
    lines.Set(7, YesNo(s.printerOn));
    lines.Set(8, YesNo(s.pageBell));
    lines.Set(9, YesNo(s.callerAlarm));
    lines.SetText(10, s.userName, kLongestName);
    lines.Set(15, FormatNumber(s.securityLevel));
    lines.SetText(17, s.lastDateOn);
    lines.Set(19, FormatNumber(s.timeLeftMinutes));
    lines.SetText(36, s.alias, kLongestName);
    lines.Set(38, YesNo(s.errorCorrecting));
    lines.SetText(39, s.ansiNgText);
    lines.SetText(43, s.lastScanDate);
    lines.SetText(44, s.logonTimeText);
    return lines.Bytes();
}

void WriteDoorSys(const DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    files.WriteInPlace(path, FormatDoorSys(s), WhenMissing::Fail);
}

}  // namespace quandrix
