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
    for (const auto& [n, text] : replaced) lines[static_cast<size_t>(n) - 1] = text;
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\n";
    ParseChainTxt(s, bytes);
    return s;
}

TEST(ReadChainTxt, ReadsEveryHostFileIntoTheCaller) {
    struct Case {
        std::string file;
        std::string userName;
        int pageLength;
    };
    // WWIV pads its numbers ("    2700.00" seconds left) and ends line 20 with CR LF
    // among LF lines; both read as the plain values.
    const Case cases[] = {
        {"synchronet-linux-native/CHAIN.TXT", "JANE DOE", 24},
        {"synchronet-linux-native-local/CHAIN.TXT", "JANE DOE", 24},
        {"wwiv-linux-remote/chain.txt", "Jane Doe", 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DoorState s;
        ReadChainTxt(s, Fixture(c.file), RealFileSystem::Instance());
        EXPECT_EQ(s.dropFileKind, DropFileKind::ChainTxt);
        EXPECT_EQ(s.userRecord, 7);
        EXPECT_EQ(s.alias, "JDOE");
        EXPECT_EQ(s.userName, c.userName);
        EXPECT_EQ(s.lastDateOn, "06/10/25");  // as written, not converted
        EXPECT_EQ(s.pageLength, c.pageLength);
        EXPECT_EQ(s.securityLevel, 100);
        EXPECT_EQ(s.isSysop, 0);
        EXPECT_EQ(s.colorMode, -1);
        EXPECT_EQ(s.minutesLeftAtEntry, 45);
        // Synchronet's local caller is on "38400" too: only "KB" marks a local logon.
        EXPECT_EQ(s.baudRate, "38400");
        EXPECT_EQ(s.comPort, 2);
        EXPECT_EQ(s.secondsOnline, 76020);
        EXPECT_EQ(s.minutesUsed, 5);  // 330 seconds
        EXPECT_EQ(s.uploadK, 600);
        EXPECT_EQ(s.uploads, 4);
        EXPECT_EQ(s.downloadK, 1800);
        EXPECT_EQ(s.downloads, 9);
        EXPECT_EQ(s.localDisplay, -1);
        EXPECT_EQ(s.node, 1);
    }
}

TEST(ChainTxtFields, SecondsBecomeWholeMinutesWithTheFractionDropped) {
    struct Case {
        std::string seconds;
        int minutes;
    };
    const Case cases[] = {
        {"3599", 59},    {"3600", 60},           {"59", 0}, {"-90", -1},
        {"2700.50", 45}, {"99999999999", 32767}, {"", 0},   {"x", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.seconds + "\"");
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
    const Case cases[] = {
        {"KB", "LOCAL"}, {"38400 KB", "LOCAL"}, {"kb", "kb"}, {"9600", "9600"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line20);
        EXPECT_EQ(ParsedWith({{20, c.line20}}).baudRate, c.baudRate);
    }
}

TEST(ChainTxtFields, AOneAnywhereInLineFourteenTurnsColourOnAndNothingTurnsItOff) {
    struct Case {
        std::string line14;
        int before;
        int after;
    };
    const Case cases[] = {
        {"1", 0, -1}, {"10", 0, -1}, {"0", 0, 0}, {"", 0, 0}, {"0", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.line14 + "\"");
        DoorState before;
        before.colorMode = static_cast<int16_t>(c.before);
        EXPECT_EQ(ParsedWith({{14, c.line14}}, before).colorMode, c.after);
    }
}

}  // namespace
}  // namespace quandrix
