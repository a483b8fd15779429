/*
 * Tests how a USERINFO.DAT is read on top of the DOOR.SYS beside it and how the result is written
 * back. VisitDir puts both files in a temporary directory and reads them through ReadDropFile,
 * where the values of USERINFO.DAT win over those of DOOR.SYS. The first read test then sends the
 * state through WriteDropFile, which changes DOOR.SYS and leaves USERINFO.DAT alone. The last two
 * tests call ParseUserInfo and ReadUserInfo directly, for the line limit and for files that are
 * missing or too short.
 */
#include "dropfiles/userinfo_dat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drivers/environment.h"
#include "drivers/files.h"
#include "dropfiles/door_sys.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

// Fixed, so that the results don't depend on the day or hour of the test run.
const LocalTime kNow{2025, 6, 14, 21, 27, 0};

using test::Fixture;

// A directory with Synchronet's local DOOR.SYS and the given USERINFO.DAT beside it.
struct VisitDir {
    TempDir dir;
    explicit VisitDir(const std::string& userInfo) {
        // Read with an empty USERINFO.DAT, this DOOR.SYS gives the name JDoe, the speed LOCAL and
        // 45 minutes, which the cases further down fall back on.
        dir.Write("DOOR.SYS", ReadWholeFile(Fixture("synchronet-linux-native-local/DOOR.SYS")));
        dir.Write("USERINFO.DAT", userInfo);
    }
    DoorState Read() const {
        DoorState s;
        // The whole path is upper-cased, directory included, so the read must find the file
        // whatever its case on disk; the found path is checked as dropFileOnDisk.
        s.dropFilePath = UpperAscii((dir / "USERINFO.DAT").string());
        ReadDropFile(s, {}, MapEnvironment(), kNow, RealFileSystem::Instance());
        return s;
    }
};

// Twelve is the length of "USERINFO.DAT". What stands before it stays even without a slash, so
// "/BBS/N1USERINFO.DAT" keeps "/BBS/N1"; "INFO.DAT" has just 8 characters and is replaced whole.
TEST(DoorSysBesideUserInfo, ReplacesTheLastTwelveCharacters) {
    EXPECT_EQ(DoorSysBesideUserInfo("/BBS/NODE2/USERINFO.DAT"), "/BBS/NODE2/DOOR.SYS");
    EXPECT_EQ(DoorSysBesideUserInfo("USERINFO.DAT"), "DOOR.SYS");
    EXPECT_EQ(DoorSysBesideUserInfo("/BBS/N1USERINFO.DAT"), "/BBS/N1DOOR.SYS");
    EXPECT_EQ(DoorSysBesideUserInfo("INFO.DAT"), "DOOR.SYS");
}

TEST(ReadUserInfo, ItsValuesReplaceTheDoorSysOnesAndTheDoorSysIsWrittenBackWithThem) {
    VisitDir visit(ReadWholeFile(Fixture("ours/USERINFO.DAT")));
    DoorState s = visit.Read();
    // DOOR.SYS's "COM0:" made the visit local; USERINFO.DAT's speed makes it remote
    // again, with no port. What only DOOR.SYS gives (the city, the security level, the
    // node) stays, and its lines and their line end are kept for the write-back.
    const std::string record = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="Jane Doe"
firstName="Jane"
lastName=""
alias="JDoe"
userRecord=7
isSysop=0
securityLevel=100
password="SECRET"
city="Springfield, IL"
homePhone="217-555-0142"
dataPhone="217-555-0142"
userComment=""
expirationDate=""
lastDateOn="06-10-25"
lastScanDate="06/12/25"
timesOn=123
uploads=4
downloads=9
uploadK=600
downloadK=1800
dailyDownloadK=0
maxDailyDownloadK=10240
filesToday=1
expertMode="N"
protocol="Z"
ansiNgText="Y"
messagesLeft=17
localMode=0
baudRate="33600"
portRate="38400"
comPort=0
comPortName="COM0:"
node=2
colorMode=1
graphicsMode="GR"
ansiMode=0
pageLength=24
errorCorrecting=1
localDisplay=1
printerOn=1
pageBell=1
callerAlarm=1
pcbSysopFlag=""
minutesLeftAtEntry=40
timeLeftMinutes=0
logonTimeText="21:07"
logonMinute=1267
minutesUsed=0
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=(the path as the kit hands it over)
dropFilePathAsWritten=""
dropFileOnDisk=(the file)
dropFileKind=8
dropFileLines=52 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)";
    // The two paths differ from run to run and are filled into the record here; the other fields
    // must match its text. logonMinute is 21:07 counted in minutes: 21 * 60 + 7 = 1267.
    EXPECT_EQ(test::Dump(s),
              test::DumpWith(record, {{"dropFilePath", test::Quoted(s.dropFilePath)},
                                      {"dropFileOnDisk",
                                       test::Quoted((visit.dir / "USERINFO.DAT").string())}}));

    s.timeLeftMinutes = 30;
    const std::string userInfo = visit.dir.Read("USERINFO.DAT");
    WriteDropFile(s, kNow, RealFileSystem::Instance());
    // Must stay the same byte for byte, though the state was read from it.
    EXPECT_EQ(visit.dir.Read("USERINFO.DAT"), userInfo);
    std::vector<std::string> expected =
        SplitTextLines(ReadWholeFile(Fixture("synchronet-linux-native-local/DOOR.SYS"))).lines;
    // The write-back drops blanks around a line, so the fixture's lines are trimmed before they
    // are compared.
    for (std::string& line : expected) line = TrimBlanks(line);
    expected[9] = "Jane Doe";
    expected[16] = "06-10-25";
    expected[18] = "30";
    expected[35] = "JDoe";
    expected[37] = "Y";
    expected[38] = "Y";
    expected[42] = "06/12/25";
    expected[43] = "21:07";
    EXPECT_EQ(SplitTextLines(visit.dir.Read("DOOR.SYS")).lines, expected);
}

TEST(ReadUserInfo, OnlyTheLinesTheFileHasReplaceValues) {
    struct Case {
        std::string userInfo;
        std::string userName;
        std::string baudRate;
        int minutesLeft;
        std::string alias;
    };
    const Case cases[] = {
        {"Janet Doe\n", "Janet Doe", "LOCAL", 45, "JDoe"},
        {"Janet Doe\r\n2400\r\n", "Janet Doe", "2400", 45, "JDoe"},
        // An empty line replaces the value too (an empty name is then refused, as for every kind).
        {"Jo\n\n\n\n\n\n\n  12  \n", "Jo", "", 12, "JDoe"},
        {"", "JDoe", "LOCAL", 45, "JDoe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.userInfo));
        const DoorState s = VisitDir(c.userInfo).Read();
        // Holds even for the empty file: the kind is not taken from the DOOR.SYS read along with
        // it.
        EXPECT_EQ(s.dropFileKind, DropFileKind::UserInfoDat);
        EXPECT_EQ(s.userName, c.userName);
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutesLeft);
        EXPECT_EQ(s.alias, c.alias);
    }
}

TEST(ReadUserInfo, LinesPastNineteenAreNotRead) {
    std::string bytes;
    for (int n = 1; n <= 19; ++n) bytes += (n == 19 ? "06/12/25" : "") + std::string("\n");
    bytes += "07/01/25\n";
    DoorState s;
    ParseUserInfo(s, bytes);
    EXPECT_EQ(s.lastScanDate, "06/12/25");
}

TEST(ReadUserInfo, AMissingOrTooShortFileOfTheTwoStopsTheRead) {
    TempDir dir;
    DoorState s;
    s.dropFilePath = (dir / "USERINFO.DAT").string();
    dir.Write("USERINFO.DAT", "Jane Doe\n");
    // ADD_FAILURE records the failure and lets the test go on, so the later steps still run when a
    // read wrongly succeeds.
    try {
        ReadUserInfo(s, dir / "USERINFO.DAT", RealFileSystem::Instance());
        ADD_FAILURE() << "read without DOOR.SYS";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }

    dir.Write("DOOR.SYS", "COM1:\n");
    try {
        ReadUserInfo(s, dir / "USERINFO.DAT", RealFileSystem::Instance());
        ADD_FAILURE() << "read a 6-byte DOOR.SYS";
    } catch (const DropFileProblem& p) {
        // A file that is there but too short is reported as a DropFileProblem naming DOOR.SYS, not
        // as FileNotFound.
        EXPECT_EQ(p.lines,
                  std::vector<std::string>{"Error reading " + (dir / "DOOR.SYS").string()});
    }

    // With a full DOOR.SYS in place, the removed USERINFO.DAT is what the last read must stop at.
    dir.Write("DOOR.SYS", ReadWholeFile(Fixture("enigma/DOOR.SYS")));
    std::filesystem::remove(dir / "USERINFO.DAT");
    try {
        ReadUserInfo(s, dir / "USERINFO.DAT", RealFileSystem::Instance());
        ADD_FAILURE() << "read without USERINFO.DAT";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

}  // namespace
}  // namespace quandrix
