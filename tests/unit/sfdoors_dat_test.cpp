/*
 * Checks that the SFDOORS.DAT parser and formatter turn the file's lines into a DoorState and
 * back. The field tests start from the 32-line Synchronet fixture, swap single lines by number,
 * parse the text at the fixed time kNow and compare either fields or the formatted lines. Two
 * tests go through the file functions instead, one for a whole round trip and one for a missing
 * file. Formatting takes the remaining time from timeLeftMinutes, which parsing leaves at 0, so it
 * has to be filled in between the two steps.
 */
#include "dropfiles/sfdoors_dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drivers/files.h"
#include "dropfiles/text_lines.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

// 21:27 is 1287 minutes after midnight, the logonMinute expected below. The fixture's own logon
// time is 21:07, so a mix-up of the two would show.
const LocalTime kNow{2025, 6, 14, 21, 27, 0};

using test::Fixture;
using test::Join;

// The Synchronet caller's 32 lines (LF), with some lines replaced.
std::vector<std::string> SynchronetLines(const std::map<int, std::string>& replaced = {}) {
    // Keys in replaced are line numbers from 1, so key 5 changes lines[4]. The index is unchecked:
    // keep keys within 1 to 32.
    std::vector<std::string> lines =
        SplitTextLines(ReadWholeFile(Fixture("synchronet-linux-native/SFDOORS.DAT"))).lines;
    for (const auto& [n, text] : replaced) lines[static_cast<size_t>(n) - 1] = text;
    return lines;
}

DoorState Parsed(const std::vector<std::string>& lines) {
    DoorState s;
    ParseSfDoors(s, Join(lines), kNow);
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    return s;
}

// Formats the whole file and picks line n, counted from 1; at() throws if the output has fewer
// lines.
std::string WrittenLine(const DoorState& s, int n) {
    return SplitTextLines(FormatSfDoors(s)).lines.at(static_cast<size_t>(n) - 1);
}

TEST(ReadSfDoors, ReadsTheHostFilesIntoEveryFieldAndWritesThemBackUnchanged) {
    // The Synchronet caller, whole. The logon time is line 13's 76020 seconds without
    // leading zeros; the logon minute is the door's start and the last date on today: the
    // format has neither.
    const std::string synchronet = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JDoe"
firstName="JDoe"
lastName=""
alias=""
userRecord=7
isSysop=0
securityLevel=100
password="SECRET"
city="Springfield, IL"
homePhone="217-555-0142"
dataPhone=""
userComment=""
expirationDate=""
lastDateOn="06-14-25"
lastScanDate=""
timesOn=1
uploads=4
downloads=9
uploadK=600
downloadK=1800
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode=""
protocol=""
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="38400"
portRate=""
comPort=2
comPortName=""
node=2
colorMode=1
graphicsMode=""
ansiMode=1
pageLength=0
errorCorrecting=0
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:7"
logonMinute=1287
minutesUsed=0
secondsOnline=76020
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=7
dropFileLines=32 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)";
    // Synchronet writes the same file for a local caller: speed 38400 is a remote visit.
    for (const char* file :
         {"synchronet-linux-native/SFDOORS.DAT", "synchronet-linux-native-local/SFDOORS.DAT"}) {
        SCOPED_TRACE(file);
        DoorState s;
        ReadSfDoors(s, Fixture(file), kNow, RealFileSystem::Instance());
        // Comparing the full dump also catches a field that should have stayed empty or zero.
        EXPECT_EQ(test::Dump(s), synchronet);

        s.timeLeftMinutes = s.minutesLeftAtEntry;
        TempDir dir;
        dir.Write("SFDOORS.DAT", ReadWholeFile(Fixture(file)));  // the host's file
        WriteSfDoors(s, dir / "SFDOORS.DAT", RealFileSystem::Instance());
        // The comparison is byte for byte, so line ends and number formats count too.
        EXPECT_EQ(dir.Read("SFDOORS.DAT"), ReadWholeFile(Fixture(file)));
    }
}

TEST(SfDoorsFields, SpeedZeroIsALocalVisitWrittenBackAsZero) {
    struct Case {
        std::string line5;
        std::string baudRate;
        std::string written;
    };
    // Text without a leading number, and 0.4, count as speed zero and go back as 0. "9600 baud"
    // starts with a nonzero number, so its text is kept whole.
    const Case cases[] = {
        {"0", "LOCAL", "0"},   {"2400", "2400", "2400"}, {"", "LOCAL", "0"},
        {"abc", "LOCAL", "0"}, {"0.4", "LOCAL", "0"},    {"9600 baud", "9600 baud", "9600 baud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line 5 \"" + c.line5 + "\"");
        const DoorState s = Parsed(SynchronetLines({{5, c.line5}}));
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(WrittenLine(s, 5), c.written);
    }
}

TEST(SfDoorsFields, TheLogonTimeIsWholeHoursAndMinutesOfLineFifteen) {
    struct Case {
        std::string seconds;
        std::string logonTimeText;
    };
    // Hours and minutes carry no padding: 32700 seconds is 9 hours and 300 seconds, hence 9:5.
    // Leftover seconds are dropped, so 59 gives 0:0 and 86399 gives 23:59.
    const Case cases[] = {
        {"33300", "9:15"}, {"32700", "9:5"}, {"59", "0:0"}, {"", "0:0"}, {"86399", "23:59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const DoorState s = Parsed(SynchronetLines({{15, c.seconds}}));
        EXPECT_EQ(s.logonTimeText, c.logonTimeText);
        EXPECT_EQ(s.logonMinute, 21 * 60 + 27);
    }
}

TEST(SfDoorsFields, TrueIgnoringCaseTurnsAnsiAndErrorCorrectionOn) {
    struct Case {
        std::string text;
        bool on;
    };
    const Case cases[] = {{"TRUE", true},   {"true", true}, {"True", true},
                          {"FALSE", false}, {"YES", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Both lines get the same text, so one table covers the two flags.
        const DoorState s = Parsed(SynchronetLines({{10, c.text}, {21, c.text}}));
        EXPECT_EQ(s.ansiMode, c.on);
        EXPECT_EQ(s.colorMode, c.on);
        EXPECT_EQ(s.errorCorrecting, c.on);
        EXPECT_EQ(WrittenLine(s, 10), c.text);  // kept as read
        EXPECT_EQ(WrittenLine(s, 21), c.on ? "TRUE" : "FALSE");
    }
}

TEST(SfDoorsFields, SynchronetsUnlimitedLineTwentyFiveComesBackAsWritten) {
    // 4294967295 is the largest unsigned 32-bit value and does not fit a signed 32-bit int, so a
    // clamped or wrapped number would show up in the output.
    DoorState s = Parsed(SynchronetLines({{25, "4294967295"}}));
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    EXPECT_EQ(FormatSfDoors(s), Join(SynchronetLines({{25, "4294967295"}})));
}

TEST(SfDoorsFields, TheDoorsChangesAreWrittenBackAndOtherLinesRenormalised) {
    DoorState s = Parsed(SynchronetLines({{8, " 076350 "}, {25, "99999999999"}, {9, " /x/ "}}));
    s.userName = "Jane Doe";
    s.firstName = "Jane";
    s.comPort = 1;
    s.timeLeftMinutes = 35;
    s.securityLevel = 110;
    s.node = 3;
    // Lines not named here must equal the fixture, so a change that spills into a neighbouring
    // line fails as well.
    EXPECT_EQ(FormatSfDoors(s), Join(SynchronetLines({{2, "Jane Doe"},
                                                      {4, "Jane"},
                                                      {6, "1"},
                                                      {7, "35"},
                                                      {8, "76350"},
                                                      {9, "/x/"},
                                                      {11, "110"},
                                                      {24, "3"},
                                                      {25, "99999999999"}})));

    // A short file is written back with all 32 lines; lines past 32 go back as read.
    std::vector<std::string> lines = SynchronetLines();
    lines.resize(3);
    s = Parsed(lines);
    EXPECT_EQ(SplitTextLines(FormatSfDoors(s)).lines.size(), 32u);
    lines = SynchronetLines();
    lines.emplace_back("extra");
    s = Parsed(lines);
    EXPECT_EQ(FormatSfDoors(s), Join(lines));
}

TEST(ReadSfDoors, AMissingFileIsFileNotFound) {
    TempDir dir;
    DoorState s;
    // Caught by hand because the error's code matters, which EXPECT_THROW would not check. FAIL()
    // returns from the test, so a read that succeeds does not reach the handler.
    try {
        ReadSfDoors(s, dir / "SFDOORS.DAT", kNow, RealFileSystem::Instance());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

}  // namespace
}  // namespace quandrix
