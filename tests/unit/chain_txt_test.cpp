/*
 * Runs CHAIN.TXT contents through the parser and checks the DoorState that comes out. One test
 * reads each host fixture from disk and compares the complete dumped record, so a field set by
 * mistake fails as surely as one read wrong. The others use ParsedWith, which swaps chosen lines
 * of one fixture in memory, to pin the edge cases of single lines: seconds, speed, sysop flag and
 * colour.
 */
#include "dropfiles/chain_txt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "drivers/files.h"
#include "dropfiles/text_lines.h"
#include "host_files.h"

namespace quandrix {
namespace {

using test::Fixture;

// The Synchronet remote caller's CHAIN.TXT with some lines replaced.
DoorState ParsedWith(const std::map<int, std::string>& replaced, DoorState s = {}) {
    std::vector<std::string> lines =
        SplitTextLines(ReadWholeFile(Fixture("synchronet-linux-native/CHAIN.TXT"))).lines;
    // Keys are line numbers counted from 1, so 16 lands at index 15. The fixture has 30 lines and
    // the indexing is unchecked, so a key must stay within 1 to 30; 0 would wrap to a huge size_t.
    for (const auto& [n, text] : replaced) lines[static_cast<size_t>(n) - 1] = text;
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    // Parsing writes into the state passed in, so a test can preset a field and see whether the
    // file leaves it alone.
    ParseChainTxt(s, bytes);
    return s;
}

TEST(ReadChainTxt, ReadsEveryHostFileIntoTheCaller) {
    // The Synchronet remote caller, whole: the last date on as written, not converted;
    // 330 seconds online are 5 minutes used. Synchronet's local caller is on "38400" too
    // (only "KB" marks a local logon), so its file reads the same.
    const std::string synchronet = R"(doorName=""
doorVersion=""
doorId=""
keyboardTimeout=0
bbsName=""
sysopFirstName=""
sysopLastName=""
sysopName=""
irq=0
userName="JANE DOE"
firstName=""
lastName=""
alias="JDOE"
userRecord=7
isSysop=0
securityLevel=100
password=""
city=""
homePhone=""
dataPhone=""
userComment=""
expirationDate=""
lastDateOn="06/10/25"
lastScanDate=""
timesOn=0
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
node=1
colorMode=1
graphicsMode=""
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
logonTimeText=""
logonMinute=0
minutesUsed=5
secondsOnline=76020
bbsMinutesCounted=0
sysopTimeAdjust=0
dropFilePath=""
dropFilePathAsWritten=""
dropFileOnDisk=""
dropFileKind=5
dropFileLines=30 lines
dropFileLineEnd="\n"
usersFilePath=""
dropFileNotes=0 lines
)";
    struct Case {
        std::string file;
        test::Fields differences;  // from the Synchronet caller's record
    };
    // WWIV pads its numbers ("    2700.00" seconds left) and ends line 20 with CR LF
    // among LF lines; both read as the plain values.
    const Case cases[] = {
        {"synchronet-linux-native/CHAIN.TXT", {}},
        {"synchronet-linux-native-local/CHAIN.TXT", {}},
        {"wwiv-linux-remote/chain.txt",
         {{"userName", "\"Jane Doe\""}, {"pageLength", "25"}, {"dropFileLines", "37 lines"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        ReadChainTxt(s, Fixture(c.file), RealFileSystem::Instance());
        EXPECT_EQ(test::Dump(s), test::DumpWith(synchronet, c.differences));
    }
}

TEST(ChainTxtFields, SecondsBecomeWholeMinutesWithTheFractionDropped) {
    struct Case {
        std::string seconds;
        int minutes;
    };
    // Minutes are cut toward zero: 3599 seconds give 59, and -90 gives -1, not -2. Too large a
    // value stops at 32767, and empty or non-numeric text counts as 0.
    const Case cases[] = {
        {"3599", 59},    {"3600", 60},           {"59", 0}, {"-90", -1},
        {"2700.50", 45}, {"99999999999", 32767}, {"", 0},   {"x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.seconds + "\"");
        // Both lines get the same text, so one table covers both fields; the whole-record test,
        // with 45 and 5, tells them apart.
        const DoorState s = ParsedWith({{16, c.seconds}, {25, c.seconds}});
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutes);
        EXPECT_EQ(s.minutesUsed, c.minutes);
    }
}

TEST(ChainTxtFields, KbAnywhereInTheSpeedIsALocalLogon) {
    struct Case {
        std::string line20;
        std::string baudRate;
    };
    // The match is case-sensitive: "kb" stays as an ordinary speed, while "38400 KB" loses its
    // number and becomes LOCAL.
    const Case cases[] = {
        {"KB", "LOCAL"}, {"38400 KB", "LOCAL"}, {"kb", "kb"}, {"9600", "9600"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line20);
        EXPECT_EQ(ParsedWith({{20, c.line20}}).baudRate, c.baudRate);
    }
}

TEST(ChainTxtFields, LineThirteenMakesTheCallerTheSysopOnlyAsTheNumberOne) {
    struct Case {
        std::string line13;
        bool isSysop;
    };
    // The line is compared as a number, so blanks and "1.0" still mean 1, but being nonzero is not
    // enough, as 2 and -1 show.
    const Case cases[] = {
        {"1", true}, {" 1 ", true}, {"1.0", true}, {"0", false},
        {"", false}, {"2", false},  {"-1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.line13 + "\"");
        EXPECT_EQ(ParsedWith({{13, c.line13}}).isSysop, c.isSysop);
    }
}

TEST(ChainTxtFields, AOneAnywhereInLineFourteenTurnsColourOnAndNothingTurnsItOff) {
    struct Case {
        std::string line14;
        bool before;
        bool after;
    };
    // "10" counts because the character 1 is looked for, not the value 1. The last row starts with
    // colour on and keeps it through a "0".
    const Case cases[] = {
        {"1", false, true}, {"10", false, true}, {"0", false, false},
        {"", false, false}, {"0", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.line14 + "\"");
        DoorState before;
        before.colorMode = c.before;
        EXPECT_EQ(ParsedWith({{14, c.line14}}, before).colorMode, c.after);
    }
}

}  // namespace
}  // namespace quandrix
