#include "dropfiles/callinfo_bbs.h"

#include <algorithm>
#include <array>

#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr size_t kLineCount = 36;

// Line 2's speed codes: the code is the index.
constexpr std::array<std::string_view, 6> kSpeeds = {"2400", "300",   "1200",
                                                     "9600", "19200", "LOCAL"};

// The speed a line 2 code stands for; any other text is the speed itself.
std::string SpeedOfCode(std::string_view code) {
    for (size_t i = 0; i < kSpeeds.size(); ++i) {
        if (code.size() == 1 && code[0] == static_cast<char>('0' + i)) {
            return std::string(kSpeeds[i]);
        }
    }
    return std::string(code);
}

// The line 2 code for a speed; a speed without a code is written as it is.
std::string CodeOfSpeed(std::string_view speed) {
    for (size_t i = 0; i < kSpeeds.size(); ++i) {
        if (speed == kSpeeds[i]) {
            return std::string(1, static_cast<char>('0' + i));
        }
    }
    return std::string(speed);
}

// Line 29: "COM1" to "COM4", with or without a colon; 0 for anything else.
int16_t ComPortOf(std::string_view name) {
    if (name.ends_with(':')) {
        name.remove_suffix(1);
    }
    if (name.size() == 4 && name.starts_with("COM") && name[3] >= '1' && name[3] <= '4') {
        return static_cast<int16_t>(name[3] - '0');
    }
    return 0;
}

}  // namespace

void ParseCallInfo(DoorState& s, std::string_view bytes) {
    s.dropFileKind = DropFileKind::CallInfoBbs;
    LoadDropFileLines(s, bytes);
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };
    auto number16 = [&](int n) { return NumberValue16(LineAt(s.dropFileLines, n)); };
    auto number32 = [&](int n) { return NumberValue32(LineAt(s.dropFileLines, n)); };

    s.userName = text(1);
    s.baudRate = SpeedOfCode(text(2));
    s.city = text(3);
    s.securityLevel = number32(4);
    s.minutesLeftAtEntry = number16(5);
    s.graphicsMode = text(6);
    s.colorMode = s.graphicsMode == "COLOR";
    s.password = text(7);
    s.userRecord = number16(8);
    s.isSysop = s.userRecord == 1;
    s.minutesUsed = number16(9);
    s.logonTimeText = TrimBlanks(text(11).substr(0, 5));  // "21:12 06/14/25"
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    s.filesToday = number32(13);
    s.maxDailyDownloadK = number32(14);
    s.dailyDownloadK = number32(15);
    s.homePhone = text(17);
    s.lastDateOn = text(18).substr(0, 8);  // "06/10/25 19:42"
    std::replace(s.lastDateOn.begin(), s.lastDateOn.end(), '/', '-');
    s.expertMode = text(19);
    s.protocol = text(20);
    s.lastScanDate = text(21);
    s.timesOn = number16(22);
    s.pageLength = number16(23);
    s.uploads = number32(25);
    s.downloads = number32(26);
    // Lines 28 and 29 come after the speed code: a local visit they name wins over it.
    if (UpperAscii(text(28)) == "LOCAL") {
        s.baudRate = "LOCAL";
    }
    s.comPortName = text(29);
    s.comPort = ComPortOf(s.comPortName);
    if (s.comPort == 0) {
        s.baudRate = "LOCAL";
    }
    s.portRate = text(31);
    if (text(33).find("MNP") != std::string::npos) {
        s.errorCorrecting = true;
    }
    s.node = number16(35);
    if (s.node <= 0) {
        s.node = 1;
    }
    s.localDisplay = true;
}

void ReadCallInfo(DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    s.dropFileKind = DropFileKind::CallInfoBbs;
    const std::string bytes = ReadDropFileBytes(path, files);
    if (bytes.size() < kShortestDropFile) {
        throw DropFileProblem{{"Error reading " + path.string()}, true, 3, true, true};
    }
    ParseCallInfo(s, bytes);
}

std::string FormatCallInfo(const DoorState& s) {
    WriteBackLines lines(s, kLineCount);
    lines.KeepNumbers({8, 13, 14, 15, 16, 22, 23, 25, 26});
    // The fields the door owns. The speed code is the one line 2 gave: a local visit that
    // lines 28 or 29 made must not turn a remote caller's code into the local one.
    lines.SetText(1, s.userName, kLongestName);
    lines.Set(2, CodeOfSpeed(SpeedOfCode(lines.Read(2))));
    lines.Set(4, FormatNumber(s.securityLevel));
    lines.Set(5, FormatNumber(s.timeLeftMinutes));
    lines.Set(9, FormatNumber(s.minutesUsed));
    lines.Set(35, FormatNumber(s.node));
    return lines.Bytes();
}

void WriteCallInfo(const DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    files.WriteInPlace(path, FormatCallInfo(s), WhenMissing::Fail);
}

}  // namespace quandrix
