/*
 * Checks how a DORINFOx.DEF becomes a DoorState and goes back to the BBS as text. Host fixtures,
 * whole or with single lines exchanged by ReadWith, pass through ReadDropFile; the record is then
 * compared and FormatDorInfo turns it into lines again. Two rules run through the cases: the node
 * comes from the file's name and not from its contents, and a read leaves timeLeftMinutes at 0, so
 * it must be set before the file is written. The last test calls ReadDorInfo directly to see the
 * problem it throws.
 */
#include "dropfiles/dorinfo_def.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drivers/environment.h"
#include "drivers/files.h"
#include "dropfiles/drop_file.h"
#include "dropfiles/text_lines.h"
#include "dropfiles/values.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

// A fixed clock makes the logon fields repeatable: 21:27 gives the text "21:27" and minute 21 * 60
// + 27 = 1287.
const LocalTime kNow{2025, 6, 14, 21, 27, 0};

using test::Fixture;
using test::Join;

// The lines come without their line ends, so a test can change one by index and join them again
// with the line end it expects.
std::vector<std::string> LinesOf(const std::string& relative) {
    return SplitTextLines(ReadWholeFile(Fixture(relative))).lines;
}

// The Synchronet remote caller's DORINFO1.DEF (12 lines, LF) with some lines replaced
// or added, read through ReadDropFile (so that the visit is derived) from a file of that
// name.
DoorState ReadWith(const std::map<int, std::string>& replaced,
                   const std::string& name = "DORINFO1.DEF") {
    std::vector<std::string> lines = LinesOf("synchronet-linux-native/DORINFO1.DEF");
    for (const auto& [n, text] : replaced) {
        if (static_cast<size_t>(n) > lines.size()) {
            lines.resize(static_cast<size_t>(n));
        }
        lines[static_cast<size_t>(n) - 1] = text;
    }
    TempDir dir;
    dir.Write(name, Join(lines, "\n"));
    DoorState s;
    s.dropFilePath = (dir / name).string();
    ReadDropFile(s, {}, MapEnvironment(), kNow, RealFileSystem::Instance());
    s.timeLeftMinutes = s.minutesLeftAtEntry;
    return s;
}

TEST(ReadDorInfo, ReadsEveryHostFileAndWritesItBackWithItsNumbersBlankSigned) {
    // The Synchronet remote caller, whole. What the format does not give are the door's
    // own values: the logon is now, one visit, the last date on 01-01-80.
    const std::string synchronet = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JDOE"
firstName="JDOE"
lastName=""
alias=""
userRecord=0
isSysop=0
securityLevel=100
password=""
city="SPRINGFIELD, IL"
homePhone=""
dataPhone=""
userComment=""
expirationDate=""
lastDateOn="01-01-80"
lastScanDate=""
timesOn=1
uploads=0
downloads=0
uploadK=0
downloadK=0
dailyDownloadK=0
maxDailyDownloadK=0
filesToday=0
expertMode=""
protocol=""
ansiNgText=""
messagesLeft=0
localMode=0
baudRate="38400"
portRate="38400"
comPort=2
comPortName="COM2"
node=1
colorMode=1
graphicsMode="1"
ansiMode=0
pageLength=0
errorCorrecting=0
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:27"
logonMinute=1287
minutesUsed=0
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=(the path as the kit hands it over)
dropFilePathAsWritten=""
dropFileOnDisk=(the file)
dropFileKind=6
dropFileLines=12 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)";
    struct Case {
        std::string file;
        test::Fields differences;  // from the Synchronet remote caller's record
    };
    // ENiGMA½ writes line 5 as "57600", without the " BAUD,N,8,1" that gives the speed.
    const Case cases[] = {
        {"synchronet-linux-native/DORINFO1.DEF", {}},
        {"synchronet-linux-native/DORINFO2.DEF", {{"node", "2"}}},
        {"synchronet-linux-native-local/DORINFO1.DEF",
         {{"isSysop", "1"},
          {"localMode", "1"},
          {"baudRate", "\"LOCAL\""},
          {"portRate", "\"LOCAL\""},
          {"comPort", "1"},
          {"comPortName", "\"COM0\""}}},
        {"enigma/DORINFO2.DEF",
         {{"userName", "\"JDoe JDoe\""},
          {"firstName", "\"JDoe\""},
          {"lastName", "\"JDoe\""},
          {"city", "\"Springfield, IL\""},
          {"baudRate", "\"\""},
          {"portRate", "\"\""},
          {"comPort", "1"},
          {"comPortName", "\"COM1\""},
          {"node", "2"},
          {"graphicsMode", "\"2\""},
          {"minutesLeftAtEntry", "546"},
          {"dropFileLines", "13 lines"},
          {"dropFileLineEnd", "\"\\r\\n\""}}},
        {"wwiv-linux-remote/dorinfo1.def",
         {{"city", "\"Springfield, IL\""},
          {"minutesLeftAtEntry", "44"},
          {"dropFileLineEnd", "\"\\r\\n\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        // Upper case also changes the directories' names, so dropFileOnDisk below shows that the
        // real spelling was found, as for wwiv-linux-remote/dorinfo1.def.
        s.dropFilePath = UpperAscii(Fixture(c.file).string());  // as the kit hands it over
        ReadDropFile(s, {}, MapEnvironment(), kNow, RealFileSystem::Instance());
        // Read where it lies, the fixture is as old as the checkout: a note of its age
        // tells nothing here.
        std::erase_if(s.dropFileNotes, [](const std::string& note) {
            return note.find(" was last written ") != std::string::npos;
        });
        test::Fields fields = c.differences;
        // Both paths depend on where the checkout lies, so in each case they replace the two
        // bracketed texts of the record above.
        fields.push_back({"dropFilePath", test::Quoted(s.dropFilePath)});
        fields.push_back({"dropFileOnDisk", test::Quoted(Fixture(c.file).string())});
        EXPECT_EQ(test::Dump(s), test::DumpWith(synchronet, fields));

        // Unchanged, the file comes back byte for byte except for the blank before the
        // security level and the time left (lines 11 and 12).
        s.timeLeftMinutes = s.minutesLeftAtEntry;
        std::vector<std::string> expected = LinesOf(c.file);
        expected[10] = " " + expected[10];
        expected[11] = " " + expected[11];
        EXPECT_EQ(FormatDorInfo(s), Join(expected, s.dropFileLineEnd));  // as compared above
    }
}

TEST(ReadDorInfo, TheNodeIsTheDigitInTheFileName) {
    struct Case {
        std::string name;
        int node;
    };
    // The place is counted from the end of the path: in DORINFO3.DEF the 8th of the last 12
    // characters is the "3". The extension's letters do not matter, but its length does. A letter
    // or a 0 in that place gives node 1.
    const Case cases[] = {
        {"DORINFO3.DEF", 3}, {"DORINFO0.DEF", 1}, {"DORINFOA.DEF", 1}, {"XDORINFO.DEF", 1},
        {"DORINFO9.TXT", 9}, {"DORINFO5", 1},  // the 8th of the last 12 characters is the "I"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadWith({}, c.name).node, c.node);
    }
}

TEST(DorInfoFields, PortAndSpeedLinesGiveTheVisitAndLineFourIsWrittenBackFromIt) {
    struct Case {
        std::string line4;
        std::string line5;
        int comPort;
        std::string baudRate;
        bool isSysop;
        bool localMode;
        std::string written4;
    };
    const Case cases[] = {
        {"COM0", "38400 BAUD,N,8,1", 1, "LOCAL", 1, 1, "COM0"},
        {"COM2", "2400 BAUD,N,8,1", 2, "2400", 0, 0, "COM2"},
        {"COM4", "57600", 4, "", 0, 0, "COM4"},  // no blank: no speed, a remote visit
        {"COM5", "9600 BAUD", 1, "9600", 0, 0, "COM5"},
        {"com0", "9600 BAUD", 1, "9600", 0, 0, "com0"},
        {"COM3", "LOCAL 0,N,8,1", 3, "LOCAL", 0, 1, "COM0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line4 + " / " + c.line5);
        const DoorState s = ReadWith({{4, c.line4}, {5, c.line5}});
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(s.portRate, c.baudRate);
        EXPECT_EQ(s.isSysop, c.isSysop);
        EXPECT_EQ(s.localMode, c.localMode);
        const std::vector<std::string> written = SplitTextLines(FormatDorInfo(s)).lines;
        EXPECT_EQ(written[3], c.written4);
        EXPECT_EQ(written[4], c.line5);
    }
}

TEST(DorInfoFields, NamesAndGraphicsFollowTheirLines) {
    struct Case {
        std::string first;
        std::string last;
        std::string graphics;
        std::string userName;
        bool colorMode;
    };
    const Case cases[] = {
        {"JANE", "DOE", "1", "JANE DOE", true},
        {"JDOE", "", "0", "JDOE", false},  // no trailing blank for a missing last name
        {"", "DOE", "", "DOE", true},
        {"JANE", "DOE", "2", "JANE DOE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.last + " / " + c.graphics);
        const DoorState s = ReadWith({{7, c.first}, {8, c.last}, {10, c.graphics}});
        EXPECT_EQ(s.firstName, c.first);
        EXPECT_EQ(s.lastName, c.last);
        EXPECT_EQ(s.userName, c.userName);
        EXPECT_EQ(s.colorMode, c.colorMode);
    }
}

TEST(WriteDorInfo, TheDoorsFieldsAreWrittenAndLineThirteenOnlyWhenItSaysSomething) {
    DoorState s = ReadWith({});
    s.firstName = "JANE";
    s.lastName = "DOE";
    s.securityLevel = -5;
    s.timeLeftMinutes = 0;
    std::vector<std::string> expected = LinesOf("synchronet-linux-native/DORINFO1.DEF");
    expected[6] = "JANE";
    expected[7] = "DOE";
    expected[10] = "-5";
    expected[11] = " 0";
    EXPECT_EQ(FormatDorInfo(s), Join(expected, "\n"));

    struct Case {
        std::map<int, std::string> extra;
        std::vector<std::string> tail;  // the lines written after line 12
    };
    const Case cases[] = {
        {{{13, ""}}, {}},
        {{{13, "  -1 "}}, {"-1"}},
        {{{13, ""}, {14, "more"}}, {"", "more"}},  // line 13 keeps the lines after it in place
    };
    for (const Case& c : cases) {
        const std::vector<std::string> written =
            SplitTextLines(FormatDorInfo(ReadWith(c.extra))).lines;
        ASSERT_GE(written.size(), 12u);
        EXPECT_EQ(std::vector<std::string>(written.begin() + 12, written.end()), c.tail);
    }
}

TEST(ReadDorInfo, AFileShorterThanTwelveBytesIsARedProblemWithoutAPause) {
    TempDir dir;
    dir.Write("DORINFO1.DEF", "BBS\nSAM\nX\n");
    DoorState s;
    try {
        ReadDorInfo(s, dir / "DORINFO1.DEF", kNow, RealFileSystem::Instance());
        FAIL() << "no problem reported";
    } catch (const DropFileProblem& p) {
        // ReadDorInfo reports a single line and asks for no pause, whereas ReadDropFile's problem
        // for a path of no kind starts with an empty line and waits 3 seconds.
        EXPECT_EQ(p.lines,
                  std::vector<std::string>{"Error reading " + (dir / "DORINFO1.DEF").string()});
        EXPECT_TRUE(p.beep);
        EXPECT_TRUE(p.red);
        EXPECT_EQ(p.waitSeconds, 0);
    }
}

}  // namespace
}  // namespace quandrix
