/*
 * Moves caller data between a 32-line text drop file and DoorState, by line number in both
 * directions. Reading hands the file's bytes to the parser, which stores the trimmed lines in
 * s.dropFileLines and then picks each value out of them. Writing starts from the lines kept in
 * that same state and replaces those the door owns, so a state has to be parsed before it is
 * formatted.
 */
#include "dropfiles/sfdoors_dat.h"

#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"

namespace quandrix {
namespace {

constexpr size_t kLineCount = 32;

// Seconds since midnight as hours ":" minutes, without leading zeros (9:5 for 09:05).
std::string HoursColonMinutes(int32_t seconds) {
    return FormatNumber(seconds / 3600) + ":" + FormatNumber(seconds % 3600 / 60);
}

}  // namespace

void ParseSfDoors(DoorState& s, std::string_view bytes, const LocalTime& now) {
    s.dropFileKind = DropFileKind::SfDoorsDat;
    // The format has no date and gives the logon time only as text (line 15): the logon
    // minute is the door's start.
    s.localDisplay = true;
    s.lastDateOn = ShortDateText(now);
    s.logonTimeText = HourMinuteText(now);
    s.logonMinute = MinuteOfDayText(s.logonTimeText);
    s.timesOn = 1;

    // Comes before the lookups below, which read s.dropFileLines. A line past the end gives empty
    // text, and 0 as a number.
    LoadDropFileLines(s, bytes);
    auto text = [&](int n) { return std::string(LineAt(s.dropFileLines, n)); };
    auto number16 = [&](int n) { return NumberValue16(LineAt(s.dropFileLines, n)); };
    auto number32 = [&](int n) { return NumberValue32(LineAt(s.dropFileLines, n)); };

    s.userRecord = number16(1);
    s.userName = text(2);
    s.password = text(3);
    s.firstName = text(4);
    s.baudRate = number32(5) != 0 ? text(5) : "LOCAL";  // speed 0: the local console
    s.comPort = number16(6);
    s.minutesLeftAtEntry = number16(7);
    if (UpperAscii(text(10)) == "TRUE") {  // ANSI graphics
        s.ansiMode = true;
        s.colorMode = true;
    }
    s.securityLevel = number32(11);
    s.uploads = number32(12);
    s.downloads = number32(13);
    s.secondsOnline = number32(15);
    // Replaces the clock's text only; logonMinute still holds the door's start. 32700 seconds
    // gives "9:5".
    s.logonTimeText = HoursColonMinutes(s.secondsOnline);
    if (UpperAscii(text(21)) == "TRUE") {
        s.errorCorrecting = true;
    }
    s.node = number16(24);
    s.filesToday = number32(26);
    s.dailyDownloadK = number32(28);
    s.uploadK = number32(29);
    s.downloadK = number32(30);
    s.homePhone = text(31);
    s.city = text(32);
}

void ReadSfDoors(DoorState& s, const std::filesystem::path& path, const LocalTime& now,
                 FileSystem& files) {
    s.dropFileKind = DropFileKind::SfDoorsDat;
    ParseSfDoors(s, ReadDropFileBytes(path, files), now);
}

std::string FormatSfDoors(const DoorState& s) {
    WriteBackLines lines(s, kLineCount);
    lines.KeepNumbers({1, 8, 12, 13, 14, 15, 16, 25, 26, 27, 28, 29, 30});
    // The fields the door owns.
    lines.SetText(2, s.userName, kLongestName);
    lines.SetText(4, s.firstName, kLongestName);
    // Turns the reader's "LOCAL" back into the file's 0.
    lines.SetText(5, s.baudRate == "LOCAL" ? "0" : s.baudRate);
    lines.Set(6, FormatNumber(s.comPort));
    lines.Set(7, FormatNumber(s.timeLeftMinutes));
    lines.Set(11, FormatNumber(s.securityLevel));
    lines.Set(21, s.errorCorrecting ? "TRUE" : "FALSE");
    lines.Set(24, FormatNumber(s.node));
    return lines.Bytes();
}

void WriteSfDoors(const DoorState& s, const std::filesystem::path& path, FileSystem& files) {
    files.WriteInPlace(path, FormatSfDoors(s), WhenMissing::Fail);
}

}  // namespace quandrix
