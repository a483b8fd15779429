#include "dropfiles/door_sys.h"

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

// The bytes with line n's text (between its line start and its CR or LF) replaced.
std::string WithLine(std::string bytes, int n, std::string_view text) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = bytes.find('\n', start) + 1;
    // The end moves back over every CR before the LF, so the line end survives the replacement.
    // With "a\r\nb\r\n", n = 2 and "xy", start is 3, end goes from 5 to 4, and the result is
    // "a\r\nxy\r\n".
    size_t end = bytes.find('\n', start);
    while (end > start && bytes[end - 1] == '\r') --end;
    return bytes.replace(start, end - start, text);
}

// A DOOR.SYS as a host writes it: the Synchronet fixture's 52 lines with some lines
// replaced, each ended by lineEnd.
std::string DoorSysText(const std::map<int, std::string>& lines, std::string_view lineEnd = "\n") {
    std::string base = ReadWholeFile(Fixture("synchronet-linux-native/DOOR.SYS"));
    // No replacement text holds an LF, so the line count stays the same and each number in the map
    // still means the same line after earlier replacements.
    for (const auto& [n, text] : lines) base = WithLine(base, n, text);
    std::string out;
    for (char c : base) {
        // Line ends are converted after the replacements, because WithLine looks for a plain LF
        // and would take extra CRs for part of the line end.
        if (c == '\n') {
            out += lineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

// The caller owns the directory, so the file outlives this call. Each call starts from a fresh
// DoorState and overwrites the DOOR.SYS of an earlier call in the same directory.
DoorState ReadText(TempDir& dir, const std::string& bytes) {
    dir.Write("DOOR.SYS", bytes);
    DoorState s;
    ReadDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
    return s;
}

TEST(ReadDoorSys, ReadsTheSynchronetCallerIntoEveryField) {
    DoorState s;
    ReadDoorSys(s, Fixture("synchronet-linux-native/DOOR.SYS"), RealFileSystem::Instance());
    EXPECT_EQ(s.dropFileKind, DropFileKind::DoorSys);
    EXPECT_EQ(s.dropFileLineEnd, "\n");
    ASSERT_EQ(s.dropFileLines.size(), 52u);
    EXPECT_EQ(s.dropFileLines[22], "A");  // trimmed
    // Synchronet writes the alias as the user's name; every other field as the file says.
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
lastScanDate="06/10/25"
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
ansiNgText="N"
messagesLeft=17
localMode=0
baudRate="38400"
portRate="38400"
comPort=2
comPortName="COM2:"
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
minutesLeftAtEntry=45
timeLeftMinutes=0
logonTimeText="21:07"
logonMinute=1267
minutesUsed=0
secondsOnline=0
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=3
dropFileLines=52 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)");
}

// Every host-written DOOR.SYS: the fields in which the hosts differ, and the exact bytes
// a write-back without changes differs in (the format writes trimmed text, numbers in
// plain decimal and the last-on date with dashes).
struct HostCase {
    std::string file;
    std::string comPortName;
    int comPort;
    std::string baudRate;
    std::string userName;
    std::string alias;
    int minutesLeft;
    bool printerOn;
    std::string logonTimeText;
    // logonTimeText as minutes since midnight: "09:07" is 9 * 60 + 7 = 547. An empty time gives 0.
    int logonMinute;
    bool errorCorrecting;
    int messagesLeft;
    std::string lineEnd;
    // Only lines whose bytes change are listed; a line missing here must come back exactly as the
    // host wrote it.
    std::map<int, std::string> rewritten;  // line -> the text written back
};

const std::map<int, std::string> kSynchronetRewrites = {{17, "06-10-25"}, {23, "A"}};
// A flag that was read as false goes out as "N" and a number that was read as 0 goes out as "0",
// so these lines change although no field was touched.
const std::map<int, std::string> kGap31Rewrites = {
    {17, "06-10-25"}, {23, "A"}, {38, "N"}, {41, "0"}, {42, "0"}, {46, "0"},
    {47, "0"},        {48, "0"}, {49, "0"}, {51, "0"}, {52, "0"}};

// The WWIV entry shows that the name and the port are judged apart: "COM2" without its colon is
// kept as comPortName, but comPort is 0 and the visit counts as local.
const HostCase kHostCases[] = {
    {"synchronet-linux-native/DOOR.SYS", "COM2:", 2, "38400", "JDoe", "JDoe", 45, true, "21:07",
     1267, true, 17, "\n", kSynchronetRewrites},
    {"synchronet-linux-native-local/DOOR.SYS", "COM0:", 0, "LOCAL", "JDoe", "JDoe", 45, true,
     "21:07", 1267, true, 17, "\n", kSynchronetRewrites},
    {"enigma/DOOR.SYS",
     "COM1:",
     1,
     "57600",
     "Jane Doe",
     "JDoe",
     256,
     true,
     "09:07",
     547,
     true,
     0,
     "\r\n",
     {{17, "06-14-25"}}},
    {"wwiv-linux-remote/door.sys",
     "COM2",
     0,
     "LOCAL",
     "Jane Doe",
     "JDOE",
     44,
     false,
     "21:12",
     1272,
     true,
     17,
     "\n",
     {{17, "06-10-25"}}},
    {"synchronet-linux-native/gap31/DOOR.SYS", "COM2:", 2, "38400", "JDoe", "", 45, true, "", 0,
     false, 0, "\n", kGap31Rewrites},
    {"synchronet-linux-native-local/gap31/DOOR.SYS", "COM0:", 0, "LOCAL", "JDoe", "", 45, true, "",
     0, false, 0, "\n", kGap31Rewrites},
};

TEST(ReadDoorSys, ReadsEveryHostFileIntoTheCaller) {
    for (const HostCase& c : kHostCases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        ReadDoorSys(s, Fixture(c.file), RealFileSystem::Instance());
        EXPECT_EQ(s.comPortName, c.comPortName);
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(s.userName, c.userName);
        EXPECT_EQ(s.alias, c.alias);
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutesLeft);
        EXPECT_EQ(s.printerOn, c.printerOn);
        EXPECT_EQ(s.logonTimeText, c.logonTimeText);
        EXPECT_EQ(s.logonMinute, c.logonMinute);
        EXPECT_EQ(s.errorCorrecting, c.errorCorrecting);
        EXPECT_EQ(s.messagesLeft, c.messagesLeft);
        EXPECT_EQ(s.dropFileLineEnd, c.lineEnd);
        // What every host file says about the made-up caller.
        EXPECT_EQ(s.node, 2);
        EXPECT_EQ(s.securityLevel, 100);
        EXPECT_EQ(s.timesOn, 123);
        EXPECT_EQ(s.userRecord, 7);
        EXPECT_TRUE(s.colorMode);
        EXPECT_TRUE(s.localDisplay);
        EXPECT_EQ(s.city, "Springfield, IL");
    }
}

TEST(WriteDoorSys, UnchangedCallerWritesTheHostFileBackAsTheFormatNormalisesIt) {
    for (const HostCase& c : kHostCases) {
        SCOPED_TRACE(c.file);
        const std::string original = ReadWholeFile(Fixture(c.file));
        DoorState s;
        ReadDoorSys(s, Fixture(c.file), RealFileSystem::Instance());
        s.timeLeftMinutes = s.minutesLeftAtEntry;  // no time used

        std::string expected = original;
        for (const auto& [n, text] : c.rewritten) expected = WithLine(expected, n, text);
        // Makes sure the listed rewrites really alter the host's bytes; if they did not, the table
        // would no longer describe this fixture.
        ASSERT_NE(expected, original);
        TempDir dir;
        dir.Write("DOOR.SYS", original);  // the host's file
        WriteDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
        EXPECT_EQ(dir.Read("DOOR.SYS"), expected);
    }
}

TEST(WriteDoorSys, TenMinutesInTheDoorChangeLineNineteenOnly) {
    DoorState s;
    ReadDoorSys(s, Fixture("enigma/DOOR.SYS"), RealFileSystem::Instance());
    s.timeLeftMinutes = static_cast<int16_t>(s.minutesLeftAtEntry - 10);
    const std::string original = ReadWholeFile(Fixture("enigma/DOOR.SYS"));
    EXPECT_EQ(FormatDoorSys(s), WithLine(WithLine(original, 17, "06-14-25"), 19, "246"));
}

TEST(ReadDoorSys, LineOneNamesThePortOrALocalVisit) {
    struct Case {
        std::string line1;
        int comPort;
        std::string baudRate;
    };
    // A port takes upper-case COM, a digit from 1 to 4 and a colon, with outer blanks ignored.
    // "COM2" fails for want of the colon, "com2:" for its case, and "COM0:" and "COM5:" for their
    // digit.
    const Case cases[] = {
        {"COM2:", 2, "38400"},     {"COM1:", 1, "38400"}, {"COM4:", 4, "38400"},
        {"  COM3:  ", 3, "38400"}, {"COM2", 0, "LOCAL"},  {"COM0:", 0, "LOCAL"},
        {"COM5:", 0, "LOCAL"},     {"com2:", 0, "LOCAL"}, {"", 0, "LOCAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line 1 \"" + c.line1 + "\"");
        TempDir dir;
        DoorState s = ReadText(dir, DoorSysText({{1, c.line1}}));
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.baudRate, c.baudRate);
        // Lines 1 and 2 go back as read, whatever the visit became.
        const std::string written = FormatDoorSys(s);
        EXPECT_TRUE(written.starts_with(s.comPortName + "\n38400\n")) << written.substr(0, 20);
    }
}

TEST(DoorSysFields, YesNoDateAndTimeLeftAreReadAndWrittenByTheirRules) {
    TempDir dir;
    DoorState s = ReadText(
        dir, DoorSysText({{6, "Y"}, {7, "N"}, {8, "y"}, {9, "Y"}, {17, "12/20/93"}, {19, "45"}}));
    EXPECT_TRUE(s.localDisplay);
    EXPECT_FALSE(s.printerOn);
    EXPECT_FALSE(s.pageBell);
    EXPECT_TRUE(s.callerAlarm);
    EXPECT_EQ(s.lastDateOn, "12-20-93");
    EXPECT_EQ(s.minutesLeftAtEntry, 45);

    s.timeLeftMinutes = 35;
    const std::vector<std::string> expected = {"Y", "N", "N", "Y"};
    std::string written = FormatDoorSys(s);
    std::vector<std::string> lines;
    // Only text closed by an LF is collected, so the count of 52 also proves that the last line is
    // ended.
    for (size_t start = 0, lf; (lf = written.find('\n', start)) != std::string::npos;
         start = lf + 1) {
        lines.push_back(written.substr(start, lf - start));
    }
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 5, lines.begin() + 9), expected);
    EXPECT_EQ(lines[16], "12-20-93");
    // 35 is the time left now, not the 45 read from the same line.
    EXPECT_EQ(lines[18], "35");
}

TEST(DoorSysFields, LineSeventeenIsDashedOnlyWhenItIsADate) {
    struct Case {
        std::string line;
        std::string lastDateOn;  // also what is written back
    };
    // A date needs two-digit month and day, a year of two or four digits and nothing after it.
    // "12/20/1993" loses its century and becomes "12-20-93", while "1/2/93" and "12/20/93 x" stay
    // as they are.
    const Case cases[] = {
        {"12/20/93", "12-20-93"},
        {"12/20/1993", "12-20-93"},
        {"12-20-93", "12-20-93"},
        {"Never.", "Never."},
        {"", ""},
        {"1/2/93", "1/2/93"},
        {"12/20/93 x", "12/20/93 x"},
        {"ab/cd/ef", "ab/cd/ef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("line 17 \"" + c.line + "\"");
        TempDir dir;
        DoorState s = ReadText(dir, DoorSysText({{17, c.line}}));
        EXPECT_EQ(s.lastDateOn, c.lastDateOn);
        // The checked at() throws if the output has fewer than 17 lines, where operator[] would
        // read past the vector.
        EXPECT_EQ(SplitTextLines(FormatDoorSys(s)).lines.at(16), c.lastDateOn);
    }
}

TEST(DoorSysFields, TheDoorsChangesToItsFieldsAreWrittenBack) {
    TempDir dir;
    DoorState s = ReadText(dir, DoorSysText({}));
    s.node = 5;
    s.localDisplay = false;
    s.userName = "Janet Doe";
    s.securityLevel = -20;
    s.alias = "JD";
    s.errorCorrecting = false;
    s.ansiNgText = "Y";
    s.lastScanDate = "06/14/25";
    s.logonTimeText = "21:30";
    s.timeLeftMinutes = 45;
    std::string expected = DoorSysText({{4, "5"},
                                        {6, "N"},
                                        {10, "Janet Doe"},
                                        {15, "-20"},
                                        {17, "06-10-25"},
                                        {23, "A"},
                                        {36, "JD"},
                                        {38, "N"},
                                        {39, "Y"},
                                        {43, "06/14/25"},
                                        {44, "21:30"}});
    EXPECT_EQ(FormatDoorSys(s), expected);
}

TEST(DoorSysFields, NumbersAreRenormalisedAndTheLineEndKept) {
    // CR CR LF on every line: read as CR LF, so written back with CR LF.
    TempDir dir;
    DoorState s = ReadText(dir, DoorSysText({{3, " 0008 "},
                                             {16, "0123"},
                                             {28, "4.5"},
                                             {41, "99999999999"},
                                             {52, "99999"},
                                             {50, "  Hi  "}},
                                            "\r\r\n"));
    EXPECT_EQ(s.timesOn, 123);
    EXPECT_EQ(s.uploads, 4);
    EXPECT_EQ(s.messagesLeft, 32767);
    EXPECT_EQ(s.userComment, "Hi");
    EXPECT_EQ(s.dropFileLineEnd, "\r\n");
    s.timeLeftMinutes = 45;
    // Plain decimal drops leading zeros and fractions: " 0008 " becomes 8, "0123" becomes 123 and
    // "4.5" becomes 4.
    EXPECT_EQ(FormatDoorSys(s), DoorSysText({{3, "8"},
                                             {16, "123"},
                                             {17, "06-10-25"},
                                             {23, "A"},
                                             {28, "4"},
                                             {41, "99999999999"},  // given back, not clamped
                                             {50, "Hi"},
                                             {52, "99999"}},
                                            "\r\n"));
}

TEST(DoorSysFields, LinesPastFiftyTwoAreKept) {
    TempDir dir;
    DoorState longer = ReadText(dir, DoorSysText({}) + "extra one  \nextra two\n");
    longer.timeLeftMinutes = 45;
    EXPECT_EQ(FormatDoorSys(longer),
              DoorSysText({{17, "06-10-25"}, {23, "A"}}) + "extra one\nextra two\n");
}

// A file that ends before line 52 was cut short: it is a read past the end, whatever
// line it stops at, and no record is made from it.
TEST(ReadDoorSys, AFileOfFewerThanFiftyTwoLinesIsInputPastEnd) {
    const std::string full = DoorSysText({});
    // Six lines in 22 bytes, long enough to pass the size test for tiny files and so to fail on
    // the line count instead.
    std::vector<std::string> shortFiles = {"COM1:\n2400\n8\n3\n2400\nN\n"};
    // The Synchronet file without its last line, and cut in the middle of line 31.
    shortFiles.push_back(full.substr(0, full.rfind('\n', full.size() - 2) + 1));
    size_t line31 = 0;
    for (int n = 1; n < 31; ++n) line31 = full.find('\n', line31) + 1;
    shortFiles.push_back(full.substr(0, line31 + 2));
    for (const std::string& bytes : shortFiles) {
        SCOPED_TRACE(bytes.size());
        TempDir dir;
        dir.Write("DOOR.SYS", bytes);
        DoorState s;
        try {
            ReadDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
            // ADD_FAILURE lets the loop go on to the remaining short files, where FAIL would leave
            // the test.
            ADD_FAILURE() << "a short DOOR.SYS was read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
            // The message has to contain the directory, so that whoever sees it can tell which
            // file was cut short.
            EXPECT_NE(std::string(e.what()).find(dir.path().string()), std::string::npos);
        }
    }
}

TEST(ReadDoorSys, AFileShorterThanTwelveBytesIsAProblemNamingIt) {
    TempDir dir;
    // 6 bytes for "COM1:" with its LF and 5 for "2400" with its LF: one below the limit of twelve,
    // which is reported as a DropFileProblem rather than an Error.
    dir.Write("DOOR.SYS", "COM1:\n2400\n");  // 11 bytes
    DoorState s;
    try {
        ReadDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
        FAIL() << "no problem reported";
    } catch (const DropFileProblem& p) {
        EXPECT_EQ(p.lines,
                  std::vector<std::string>{"Error reading " + (dir / "DOOR.SYS").string()});
        EXPECT_TRUE(p.beep);
        EXPECT_EQ(p.waitSeconds, 0);
    }
    dir.Write("DOOR.SYS", "COM1:\n2400\n8");  // 12 bytes: past the size test, but short
    try {
        // Reusing s does no harm, as this read must throw too. One byte more changes the kind of
        // failure from DropFileProblem to Error with InputPastEnd.
        ReadDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
        ADD_FAILURE() << "a 3-line DOOR.SYS was read";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::InputPastEnd);
    }
}

TEST(ReadDoorSys, AMissingFileIsFileNotFound) {
    TempDir dir;
    DoorState s;
    try {
        // Nothing was written to the directory. An absent file must be told apart from one that is
        // too small, so it gives an Error with its own code; an exception of another type would
        // escape the catch and fail the test.
        ReadDoorSys(s, dir / "DOOR.SYS", RealFileSystem::Instance());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

}  // namespace
}  // namespace quandrix
