/*
 * Checks how one GTUSER.BBS line becomes a DoorState, with the time of day passed in so that
 * results do not depend on the machine's clock. Most cases start from the known line kLine, swap
 * single words through WithWords and hand the result to Parsed, which calls the parser directly on
 * a fresh state. The two ReadGtUser tests go through a real file instead, so they also cover the
 * full field dump, an empty file and the path in error messages. COM port and node come in
 * separately, as the kit configuration's lines.
 */
#include "dropfiles/gtuser_bbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/errors.h"
#include "drivers/files.h"
#include "fakes.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::TempDir;

// Twenty minutes after the 21:07 logon in kLine; the expected minutes left rest on this gap.
const LocalTime kNow{2025, 6, 14, 21, 27, 0};
// Word positions matter to WithWords: 1 starts with the security level, 2 and 3 are the name, 4
// the sysop mark, 5 the speeds, 6 the colour word, 7 the last date, 8 and 9 the two limits, 11 the
// logon time.
const std::string kLine = "A1 JANE DOE N 38400,33600 ANSI 06/10/25 60 45 0 21:07";

using test::Fixture;

// Our GTUSER.BBS line with some of its words replaced (1 is the first word).
std::string WithWords(const std::map<int, std::string>& replaced) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t blank; (blank = kLine.find(' ', start)) != std::string::npos; start = blank + 1) {
        words.push_back(kLine.substr(start, blank - start));
    }
    // The last word has no blank after it, so the loop leaves it out.
    words.push_back(kLine.substr(start));
    // Each n must lie from 1 to 11, as nothing checks the index. A replacement holding a blank
    // would shift the words behind it.
    for (const auto& [n, text] : replaced) words[static_cast<size_t>(n) - 1] = text;
    std::string line;
    for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
    return line;
}

DoorState Parsed(const std::string& line, const LocalTime& now = kNow,
                 const std::vector<std::string>& kitLines = {"2", "3"}) {
    DoorState s;
    // The line end stays on, so the logon time, the last word, has to be read correctly with CR LF
    // behind it.
    ParseGtUser(s, line + "\r\n", kitLines, now);
    return s;
}

// The whole state is compared, so a field that this format does not supply must keep its default,
// and a field added to the dump changes the expected text.
TEST(ReadGtUser, ReadsOurFileIntoEveryField) {
    DoorState s;
    ReadGtUser(s, Fixture("ours/GTUSER.BBS"), {"2", "3"}, kNow, RealFileSystem::Instance());
    // Minutes left: the smaller limit, 45, less the 20 minutes online since 21:07. The
    // COM port and node are the kit configuration's lines.
    EXPECT_EQ(test::Dump(s), R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JANE DOE"
firstName="JANE"
lastName="DOE"
alias=""
userRecord=0
isSysop=0
securityLevel=52
password=""
city=""
homePhone=""
dataPhone=""
userComment=""
expirationDate=""
lastDateOn="06/10/25"
lastScanDate=""
timesOn=0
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
baudRate="33600"
portRate="38400"
comPort=2
comPortName="2"
node=3
colorMode=1
graphicsMode=""
ansiMode=0
pageLength=0
errorCorrecting=0
localDisplay=1
printerOn=0
pageBell=0
callerAlarm=0
pcbSysopFlag=""
minutesLeftAtEntry=25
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
dropFileKind=9
dropFileLines=1 lines
dropFileLineEnd="\r\n"
usersFilePath=""
dropFileNotes=0 lines
)");
}

// Levels run backwards through z-a, Z-A and 9-0: 'm' is 13 below 'z' and so gives 14. Other
// characters give 63, including a byte above ASCII, which is negative where char is signed.
TEST(GtUserFields, TheFirstCharacterIsTheSecurityLevel) {
    const std::pair<char, int> cases[] = {{'z', 1},  {'a', 26}, {'Z', 27}, {'A', 52},
                                          {'9', 53}, {'0', 62}, {'#', 63}, {'\xE9', 63}};
    for (const auto& [c, level] : cases) {
        SCOPED_TRACE(std::string(1, c));
        EXPECT_EQ(Parsed(c + kLine.substr(1)).securityLevel, level);
    }
}

TEST(GtUserFields, ComPortAndNodeComeFromTheKitConfiguration) {
    struct Case {
        std::vector<std::string> kitLines;
        int comPort;
        std::string comPortName;
        int node;
    };
    // A missing, non-numeric, zero or negative number falls back to 1, while the port's name keeps
    // the configured text, trimmed: "COM2" gives port 1 but name "COM2".
    const Case cases[] = {
        {{}, 1, "", 1},
        {{"COM2"}, 1, "COM2", 1},
        {{" 3 ", "0"}, 3, "3", 1},
        {{"-2", "4"}, 1, "-2", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.kitLines));
        const DoorState s = Parsed(kLine, kNow, c.kitLines);
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.comPortName, c.comPortName);
        EXPECT_EQ(s.node, c.node);
    }
}

TEST(GtUserFields, TheSpeedWordGivesPortRateAndSpeed) {
    struct Case {
        std::string speeds;
        std::string portRate;
        std::string baudRate;
    };
    // Without a comma the whole word is the speed and the port rate stays empty. LOCAL as the port
    // rate makes the speed LOCAL too, whatever follows the comma.
    const Case cases[] = {
        {"38400,33600", "38400", "33600"}, {"2400", "", "2400"},          {"LOCAL", "", "LOCAL"},
        {"19200,LOCAL", "19200", "LOCAL"}, {"LOCAL,0", "LOCAL", "LOCAL"}, {",", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speeds);
        const DoorState s = Parsed(WithWords({{5, c.speeds}}));
        EXPECT_EQ(s.portRate, c.portRate);
        EXPECT_EQ(s.baudRate, c.baudRate);
    }
}

TEST(GtUserFields, NamesSysopAndColourFollowTheirWords) {
    // The blank last name must not leave a trailing blank on the full name.
    DoorState s = Parsed(WithWords({{3, ";"}}));
    EXPECT_EQ(s.lastName, " ");  // GT Power's "no last name"
    EXPECT_EQ(s.userName, "JANE");
    // The sysop mark has to match as a whole word, and the colour word is case-sensitive.
    EXPECT_TRUE(Parsed(WithWords({{4, "SY"}})).isSysop);
    EXPECT_FALSE(Parsed(WithWords({{4, "SYS"}})).isSysop);
    EXPECT_FALSE(Parsed(WithWords({{6, "ansi"}})).colorMode);
}

TEST(GtUserFields, MinutesLeftAreTheSmallerLimitLessTheMinutesSinceLogon) {
    struct Case {
        std::string limitA;
        std::string limitB;
        std::string logon;
        LocalTime now;
        int minutesLeft;
    };
    // Minutes left are min(A, B) - (now - logon), in minutes of the day. At 00:10 after a 23:50
    // logon that is 45 - (10 - 1430) = 1465. Limits too big for an int are capped at 32767.
    const Case cases[] = {
        {"60", "45", "21:07", kNow, 25},
        {"30", "45", "21:07", kNow, 10},
        {"60", "45", "21:27", kNow, 45},
        {"60", "45", "21:40", kNow, 58},  // a logon "after" now adds
        // No adjustment across midnight: logged on at 23:50, now 00:10.
        {"60", "45", "23:50", LocalTime{2025, 6, 15, 0, 10, 0}, 45 + 1420},
        {"99999999999", "99999999999", "21:27", kNow, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limitA + " " + c.limitB + " " + c.logon);
        const DoorState s = Parsed(WithWords({{8, c.limitA}, {9, c.limitB}, {11, c.logon}}), c.now);
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutesLeft);
    }
}

TEST(ReadGtUser, ALineWithoutItsNineBlanksIsAnError) {
    struct Case {
        std::string bytes;
        ErrorCode code;
    };
    // An empty file fails while reading the line; a line that is there but too short fails while
    // being split. The last case has nine words and so only eight blanks, one too few.
    const Case cases[] = {
        {"", ErrorCode::InputPastEnd},
        {"\r\n", ErrorCode::IllegalFunctionCall},
        {"   \r\n", ErrorCode::IllegalFunctionCall},
        {"A1 JANE DOE\r\n", ErrorCode::IllegalFunctionCall},
        {"A1 JANE DOE N 38400,33600 ANSI 06/10/25 60 45\r\n", ErrorCode::IllegalFunctionCall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        TempDir dir;
        dir.Write("GTUSER.BBS", c.bytes);
        DoorState s;
        try {
            ReadGtUser(s, dir / "GTUSER.BBS", {}, kNow, RealFileSystem::Instance());
            // Reached only if the read did not throw.
            ADD_FAILURE() << "read";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code);
            // The message has to name the file.
            EXPECT_NE(std::string(e.what()).find((dir / "GTUSER.BBS").string()), std::string::npos);
        }
    }
    // Nine blanks are enough; the words after the 9th are not used.
    EXPECT_EQ(Parsed("A1 JANE DOE N 38400 ANSI 06/10/25 60 45 21:07").minutesLeftAtEntry, 25);
    // The 7th blank is searched from two characters after the 6th: a blank right after
    // the 6th does not end the date word.
    const DoorState s = Parsed("A1 JANE DOE N 38400 ANSI  06/10/25 60 45 0 21:07");
    // The extra blank is trimmed off the date, and the limits behind it keep their places: 45 - 20
    // = 25.
    EXPECT_EQ(s.lastDateOn, "06/10/25");
    EXPECT_EQ(s.minutesLeftAtEntry, 25);
}

}  // namespace
}  // namespace quandrix
