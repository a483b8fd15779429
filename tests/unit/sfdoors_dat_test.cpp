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

const LocalTime kNow{2025, 6, 14, 21, 27, 0};

using test::Fixture;
using test::Join;

// The Synchronet caller's 32 lines (LF), with some lines replaced.
std::vector<std::string> SynchronetLines(const std::map<int, std::string>& replaced = {}) {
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

std::string WrittenLine(const DoorState& s, int n) {
    return SplitTextLines(FormatSfDoors(s)).lines.at(static_cast<size_t>(n) - 1);
}

TEST(ReadSfDoors, ReadsTheHostFilesIntoEveryFieldAndWritesThemBackUnchanged) {
    // Synchronet writes the same file for a local caller: speed 38400 is a remote visit.
    for (const char* file :
         {"synchronet-linux-native/SFDOORS.DAT", "synchronet-linux-native-local/SFDOORS.DAT"}) {
        SCOPED_TRACE(file);
        DoorState s;
        ReadSfDoors(s, Fixture(file), kNow);
        EXPECT_EQ(s.dropFileKind, DropFileKind::SfDoorsDat);
        EXPECT_EQ(s.userRecord, 7);
        EXPECT_EQ(s.userName, "JDoe");
        EXPECT_EQ(s.password, "SECRET");
        EXPECT_EQ(s.firstName, "JDoe");
        EXPECT_EQ(s.baudRate, "38400");
        EXPECT_EQ(s.comPort, 2);
        EXPECT_EQ(s.minutesLeftAtEntry, 45);
        EXPECT_EQ(s.ansiMode, -1);
        EXPECT_EQ(s.colorMode, -1);
        EXPECT_EQ(s.securityLevel, 100);
        EXPECT_EQ(s.uploads, 4);
        EXPECT_EQ(s.downloads, 9);
        EXPECT_EQ(s.secondsOnline, 76020);
        EXPECT_EQ(s.logonTimeText, "21:7");      // 76020 seconds, without leading zeros
        EXPECT_EQ(s.logonMinute, 21 * 60 + 27);  // the door's start: the format has none
        EXPECT_EQ(s.errorCorrecting, 0);
        EXPECT_EQ(s.node, 2);
        EXPECT_EQ(s.filesToday, 0);
        EXPECT_EQ(s.dailyDownloadK, 0);
        EXPECT_EQ(s.uploadK, 600);
        EXPECT_EQ(s.downloadK, 1800);
        EXPECT_EQ(s.homePhone, "217-555-0142");
        EXPECT_EQ(s.city, "Springfield, IL");
        EXPECT_EQ(s.localDisplay, -1);
        EXPECT_EQ(s.lastDateOn, "06-14-25");  // today
        EXPECT_EQ(s.timesOn, 1);

        s.timeLeftMinutes = s.minutesLeftAtEntry;
        TempDir dir;
        dir.Write("SFDOORS.DAT", ReadWholeFile(Fixture(file)));  // the host's file
        WriteSfDoors(s, dir / "SFDOORS.DAT");
        EXPECT_EQ(dir.Read("SFDOORS.DAT"), ReadWholeFile(Fixture(file)));
    }
}

TEST(SfDoorsFields, SpeedZeroIsALocalVisitWrittenBackAsZero) {
    struct Case {
        std::string line5;
        std::string baudRate;
        std::string written;
    };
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
        int on;  // -1/0 for ANSI, 1/0 for error correction
    };
    const Case cases[] = {{"TRUE", 1}, {"true", 1}, {"True", 1}, {"FALSE", 0}, {"YES", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DoorState s = Parsed(SynchronetLines({{10, c.text}, {21, c.text}}));
        EXPECT_EQ(s.ansiMode, -c.on);
        EXPECT_EQ(s.colorMode, -c.on);
        EXPECT_EQ(s.errorCorrecting, c.on);
        EXPECT_EQ(WrittenLine(s, 10), c.text);  // kept as read
        EXPECT_EQ(WrittenLine(s, 21), c.on ? "TRUE" : "FALSE");
    }
}

TEST(SfDoorsFields, SynchronetsUnlimitedLineTwentyFiveComesBackAsWritten) {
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
    try {
        ReadSfDoors(s, dir / "SFDOORS.DAT", kNow);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

}  // namespace
}  // namespace quandrix
