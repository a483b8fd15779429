#include "dropfiles/callinfo_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drivers/files.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

using test::Fixture;
using test::Join;

// The Synchronet remote caller's 36 lines (LF), with some lines replaced.
std::vector<std::string> SynchronetLines(const std::map<int, std::string>& replaced = {}) {
    std::vector<std::string> lines =
        SplitTextLines(ReadWholeFile(Fixture("synchronet-linux-native/CALLINFO.BBS"))).lines;
    // Keys count lines from 1, as the format does, so {2, "3"} replaces lines[1]. A key must lie
    // between 1 and the number of lines in the fixture, since the index is not checked.
    for (const auto& [n, text] : replaced) lines[static_cast<size_t>(n) - 1] = text;
    return lines;
}

DoorState Parsed(const std::vector<std::string>& lines) {
    DoorState s;
    ParseCallInfo(s, Join(lines, "\n"));
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    return s;
}

// The whole dump is compared, so a printed field that unexpectedly gains or loses a value fails
// here too. Derived values include logonMinute, 21 * 60 + 12 = 1272 from "21:12", while
// timeLeftMinutes is still 0 straight after reading.
TEST(ReadCallInfo, ReadsTheSynchronetCallerIntoEveryField) {
    DoorState s;
    ReadCallInfo(s, Fixture("synchronet-linux-native/CALLINFO.BBS"), RealFileSystem::Instance());
    EXPECT_EQ(s.dropFileKind, DropFileKind::CallInfoBbs);
    // The speed is "6": 38400 has no code, so the code is the speed; errorCorrecting is 0
    // for "Normal Connection".
    EXPECT_EQ(test::Dump(s), R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JDoe"
firstName=""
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
lastDateOn="06-10-25"
lastScanDate="06/10/25"
timesOn=123
uploads=4
downloads=9
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=50
filesToday=0
expertMode="NOVICE"
protocol="All"
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="6"
portRate="38400"
comPort=2
comPortName="COM2"
node=2
colorMode=1
graphicsMode="COLOR"
ansiMode=0
pageLength=24
errorCorrecting=0
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:12"
logonMinute=1272
minutesUsed=2700
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=4
dropFileLines=36 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)");
}

// Every host-written CALLINFO.BBS, and the bytes a write-back without changes gives.
TEST(WriteCallInfo, UnchangedCallerWritesTheHostFileBackAsTheFormatNormalisesIt) {
    struct Case {
        std::string file;
        std::string baudRate;
        int comPort;
        std::string expected;  // empty: byte for byte the file read
    };
    // WWIV writes 31 lines, with LF on lines 17-29 and CR LF on the others, a blank city
    // and port "2": the write-back has 36 lines, all with the first line's CR LF, the
    // city trimmed and node 1 on line 35. Its speed code 3 stays, although port "2" makes
    // the visit local.
    std::vector<std::string> wwiv =
        SplitTextLines(ReadWholeFile(Fixture("wwiv-linux-remote/callinfo.bbs"))).lines;
    wwiv[2] = "";
    for (const char* line : {"", "", "", "1", ""}) wwiv.emplace_back(line);
    const Case cases[] = {
        {"synchronet-linux-native/CALLINFO.BBS", "6", 2, ""},
        {"synchronet-linux-native-local/CALLINFO.BBS", "LOCAL", 2, ""},
        {"wwiv-linux-remote/callinfo.bbs", "LOCAL", 0, Join(wwiv, "\r\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        ReadCallInfo(s, Fixture(c.file), RealFileSystem::Instance());
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(s.comPort, c.comPort);
        s.timeLeftMinutes = s.minutesLeftAtEntry;
        // The write goes to a copy in a temporary directory, which leaves the fixture untouched as
        // the source of the expected bytes.
        TempDir dir;
        dir.Write("CALLINFO.BBS", ReadWholeFile(Fixture(c.file)));  // the host's file
        WriteCallInfo(s, dir / "CALLINFO.BBS", RealFileSystem::Instance());
        EXPECT_EQ(dir.Read("CALLINFO.BBS"),
                  c.expected.empty() ? ReadWholeFile(Fixture(c.file)) : c.expected);
    }
}

// A code in the table becomes its speed, and a speed found there, blanks trimmed, is written as
// its code: " 9600 " gives "3". The match is on text, not on number, so "03" is not code 3 and
// passes through unchanged, as "7" and an empty line do.
TEST(CallInfoFields, TheSpeedCodeIsReadAndWrittenByItsTable) {
    struct Case {
        std::string line2;
        std::string baudRate;
        std::string written;
    };
    const Case cases[] = {
        {"0", "2400", "0"},    {"1", "300", "1"},       {"2", "1200", "2"}, {"3", "9600", "3"},
        {"4", "19200", "4"},   {"5", "LOCAL", "5"},     {"7", "7", "7"},    {"03", "03", "03"},
        {"2400", "2400", "0"}, {" 9600 ", "9600", "3"}, {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line 2 \"" + c.line2 + "\"");
        DoorState s = Parsed(SynchronetLines({{2, c.line2}}));
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(SplitTextLines(FormatCallInfo(s)).lines[1], c.written);
    }
}

TEST(CallInfoFields, LinesTwentyEightAndTwentyNineMakeALocalVisitThatKeepsTheSpeedCode) {
    struct Case {
        std::string line28;
        std::string line29;
        int comPort;
        std::string baudRate;
    };
    const Case cases[] = {
        {"REMOTE", "COM2", 2, "9600"},  {"REMOTE", "COM3:", 3, "9600"},
        {"LOCAL", "COM2", 2, "LOCAL"},  {"local", "COM2", 2, "LOCAL"},
        {"REMOTE", "2", 0, "LOCAL"},    {"REMOTE", "COM5", 0, "LOCAL"},
        {"REMOTE", "com1", 0, "LOCAL"}, {"REMOTE", "", 0, "LOCAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line28 + " / " + c.line29);
        DoorState s = Parsed(SynchronetLines({{2, "3"}, {28, c.line28}, {29, c.line29}}));
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.baudRate, c.baudRate);
        const std::vector<std::string> written = SplitTextLines(FormatCallInfo(s)).lines;
        // baudRate may be LOCAL by now, whose own code is 5, so writing the code from that field
        // alone would lose the host's 3.
        EXPECT_EQ(written[1], "3");
        EXPECT_EQ(written[28], c.line29);
    }
}

TEST(CallInfoFields, DatesTimesSysopAndErrorCorrectionFollowTheirLines) {
    DoorState s = Parsed(SynchronetLines({{6, "color"},
                                          {8, "1"},
                                          {11, "9:05 06/14/25"},
                                          {18, "12/20/1993 09:00"},
                                          {33, "V.42bis/MNP5"},
                                          {35, "-3"}}));
    EXPECT_FALSE(s.colorMode);  // exactly "COLOR" only
    EXPECT_TRUE(s.isSysop);
    EXPECT_EQ(s.logonTimeText, "9:05");  // the first 5 characters, trimmed
    EXPECT_EQ(s.logonMinute, 9 * 60 + 5);
    // Cutting "12/20/1993" after 8 characters leaves "12/20/19", and the slashes become dashes.
    EXPECT_EQ(s.lastDateOn, "12-20-19");  // the first 8 characters
    EXPECT_TRUE(s.errorCorrecting);
    // A node below 1 falls back to 1.
    EXPECT_EQ(s.node, 1);
    // Line 18 itself goes back as read.
    EXPECT_EQ(SplitTextLines(FormatCallInfo(s)).lines[17], "12/20/1993 09:00");
}

TEST(CallInfoFields, SynchronetsUnlimitedDailyLimitComesBackAsWritten) {
    // 4294967295 is "no limit"; the door only gives the line back, so no field clamps it.
    DoorState s = Parsed(SynchronetLines({{14, "4294967295"}}));
    // The limit is held as a 32-bit signed maximum, 2^31 - 1, so formatting this field would
    // change the line; the text as read has to be what goes back.
    EXPECT_EQ(s.maxDailyDownloadK, 2147483647);  // the value the door holds is clamped
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    EXPECT_EQ(FormatCallInfo(s), Join(SynchronetLines({{14, "4294967295"}}), "\n"));
}

TEST(CallInfoFields, TheDoorsChangesAreWrittenBackAndOtherLinesRenormalised) {
    DoorState s = Parsed(SynchronetLines({{16, " 010240 "}, {22, "99999"}, {27, " 8 "}}));
    s.userName = "Jane";
    s.securityLevel = -5;
    s.timeLeftMinutes = 35;
    s.minutesUsed = 2710;
    s.node = 4;
    EXPECT_EQ(FormatCallInfo(s), Join(SynchronetLines({{1, "Jane"},
                                                       {4, "-5"},
                                                       {5, "35"},
                                                       {9, "2710"},
                                                       {16, "10240"},
                                                       {22, "99999"},
                                                       {27, "8"},
                                                       {35, "4"}}),
                                      "\n"));
}

TEST(CallInfoFields, AShortFileGivesNodeOneAndIsWrittenBackWithThirtySixLines) {
    std::vector<std::string> lines = SynchronetLines();
    lines.resize(30);
    DoorState s = Parsed(lines);
    EXPECT_EQ(s.node, 1);
    EXPECT_EQ(s.portRate, "");
    for (const char* line : {"", "", "", "", "1", ""}) lines.emplace_back(line);
    EXPECT_EQ(FormatCallInfo(s), Join(lines, "\n"));

    // Lines past 36 are no part of the format; they go back as read.
    lines = SynchronetLines();
    lines.emplace_back("  extra  ");
    s = Parsed(lines);
    // Surrounding blanks are trimmed from the extra line as well, so 37 lines come back with
    // "extra" last.
    lines.back() = "extra";
    EXPECT_EQ(FormatCallInfo(s), Join(lines, "\n"));
}

// The limit counts bytes, line ends included: 4 + 1 + 1 + 1 + 4 = 11 is refused, and one more
// letter in the city is enough. A missing file is reported differently, as an Error with a code.
TEST(ReadCallInfo, AFileShorterThanTwelveBytesIsARedProblemWithAPause) {
    TempDir dir;
    dir.Write("CALLINFO.BBS", "JDoe\n6\nSpri");  // 11 bytes
    DoorState s;
    // The exception is caught by hand because its fields, which describe how the problem is shown,
    // are checked as well as its type.
    try {
        ReadCallInfo(s, dir / "CALLINFO.BBS", RealFileSystem::Instance());
        FAIL() << "no problem reported";
    } catch (const DropFileProblem& p) {
        EXPECT_EQ(p.lines,
                  std::vector<std::string>{"Error reading " + (dir / "CALLINFO.BBS").string()});
        EXPECT_TRUE(p.beep);
        EXPECT_EQ(p.waitSeconds, 3);
        EXPECT_TRUE(p.red);
        EXPECT_TRUE(p.keyEndsWait);
    }
    dir.Write("CALLINFO.BBS", "JDoe\n6\nSprin");  // 12 bytes: read
    ReadCallInfo(s, dir / "CALLINFO.BBS", RealFileSystem::Instance());
    EXPECT_EQ(s.city, "Sprin");

    try {
        ReadCallInfo(s, dir / "MISSING.BBS", RealFileSystem::Instance());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

}  // namespace
}  // namespace quandrix
