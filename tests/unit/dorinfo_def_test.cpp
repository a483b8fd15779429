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

const LocalTime kNow{2025, 6, 14, 21, 27, 0};

using test::Fixture;
using test::Join;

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
    struct Case {
        std::string file;
        std::string baudRate;
        int comPort;
        int isSysop;
        int node;
        std::string city;
        int colorMode;
        int minutesLeft;
        std::string lineEnd;
    };
    // ENiGMA½ writes line 5 as "57600", without the " BAUD,N,8,1" that gives the speed.
    const Case cases[] = {
        {"synchronet-linux-native/DORINFO1.DEF", "38400", 2, 0, 1, "SPRINGFIELD, IL", -1, 45, "\n"},
        {"synchronet-linux-native/DORINFO2.DEF", "38400", 2, 0, 2, "SPRINGFIELD, IL", -1, 45, "\n"},
        {"synchronet-linux-native-local/DORINFO1.DEF", "LOCAL", 1, 1, 1, "SPRINGFIELD, IL", -1, 45,
         "\n"},
        {"enigma/DORINFO2.DEF", "", 1, 0, 2, "Springfield, IL", -1, 546, "\r\n"},
        {"wwiv-linux-remote/dorinfo1.def", "38400", 2, 0, 1, "Springfield, IL", -1, 44, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        s.dropFilePath = UpperAscii(Fixture(c.file).string());  // as the kit hands it over
        ReadDropFile(s, {}, MapEnvironment(), kNow, RealFileSystem::Instance());
        EXPECT_EQ(s.dropFileKind, DropFileKind::DorInfoDef);
        EXPECT_EQ(s.baudRate, c.baudRate);
        EXPECT_EQ(s.portRate, c.baudRate);
        EXPECT_EQ(s.comPort, c.comPort);
        EXPECT_EQ(s.isSysop, c.isSysop);
        EXPECT_EQ(s.node, c.node);
        EXPECT_EQ(s.city, c.city);
        EXPECT_EQ(s.colorMode, c.colorMode);
        EXPECT_EQ(s.securityLevel, 100);
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutesLeft);
        EXPECT_EQ(s.dropFileLineEnd, c.lineEnd);
        // What the format does not give: the door's own values.
        EXPECT_EQ(s.localDisplay, -1);
        EXPECT_EQ(s.logonTimeText, "21:27");
        EXPECT_EQ(s.logonMinute, 21 * 60 + 27);
        EXPECT_EQ(s.timesOn, 1);
        EXPECT_EQ(s.lastDateOn, "01-01-80");

        // Unchanged, the file comes back byte for byte except for the blank before the
        // security level and the time left (lines 11 and 12).
        s.timeLeftMinutes = s.minutesLeftAtEntry;
        std::vector<std::string> expected = LinesOf(c.file);
        expected[10] = " " + expected[10];
        expected[11] = " " + expected[11];
        EXPECT_EQ(FormatDorInfo(s), Join(expected, c.lineEnd));
    }
}

TEST(ReadDorInfo, TheNodeIsTheDigitInTheFileName) {
    struct Case {
        std::string name;
        int node;
    };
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
        int isSysop;
        int localMode;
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
        int colorMode;
    };
    const Case cases[] = {
        {"JANE", "DOE", "1", "JANE DOE", -1},
        {"JDOE", "", "0", "JDOE", 0},  // no trailing blank for a missing last name
        {"", "DOE", "", "DOE", -1},
        {"JANE", "DOE", "2", "JANE DOE", -1},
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
        EXPECT_EQ(p.lines,
                  std::vector<std::string>{"Error reading " + (dir / "DORINFO1.DEF").string()});
        EXPECT_TRUE(p.beep);
        EXPECT_TRUE(p.red);
        EXPECT_EQ(p.waitSeconds, 0);
    }
}

}  // namespace
}  // namespace quandrix
