// DOOR32.SYS as real hosts write it, and what its first two lines choose.
#include "dropfiles/door32_sys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "door_fixture.h"
#include "dropfiles/drop_file.h"

namespace quandrix {
namespace {

// QUANDRIX_FIXTURES_DIR has to be defined outside this source. File names in the first test's
// table are relative to this path.
const std::filesystem::path kFixtures = std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles";

// The fixtures must all describe one caller: Jane Doe, record 7, level 100, node 2, emulation 1.
// Only what differs between hosts is in the table, so a new fixture has to keep those values or
// bring new columns.
TEST(Door32Sys, ReadsTheCallerFromEachHostsFile) {
    const struct {
        const char* file;
        int commType, handle;
        const char* speed;
        const char* alias;
        // Expected after conversion, not as the file writes it.
        int minutes;
    } cases[] = {
        {"synchronet-linux-native/DOOR32.SYS", 2, 5, "38400", "JDoe", 45},
        {"synchronet-linux-native-local/DOOR32.SYS", 2, -1, "38400", "JDoe", 45},
        {"enigma/door32.sys", 2, -1, "115200", "JDoe", 546},
        // WWIV writes seconds: 2640 of them are 44 minutes.
        {"wwiv-linux-remote/door32.sys", 0, 5, "38400", "JDOE", 44},
    };
    for (const auto& c : cases) {
        // A fresh state per file, so a field the reader leaves unset cannot pass with the previous
        // host's value.
        DoorState s;
        ReadDoor32Sys(s, kFixtures / c.file, RealFileSystem::Instance());
        EXPECT_EQ(s.dropFileKind, DropFileKind::Door32Sys) << c.file;
        EXPECT_EQ(s.commType, c.commType) << c.file;
        EXPECT_EQ(s.commHandle, c.handle) << c.file;
        EXPECT_EQ(s.baudRate, c.speed) << c.file;
        EXPECT_EQ(s.userName, "Jane Doe") << c.file;
        EXPECT_EQ(s.alias, c.alias) << c.file;
        EXPECT_EQ(s.userRecord, 7) << c.file;
        EXPECT_EQ(s.securityLevel, 100) << c.file;
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutes) << c.file;
        EXPECT_TRUE(s.colorMode) << c.file;  // emulation 1: ANSI
        EXPECT_EQ(s.node, 2) << c.file;
    }
}

// Line 9 is minutes, but seconds for WWIV (line 4 names it), counted down to whole
// minutes so the door never outstays WWIV's own limit.
TEST(Door32Sys, LineNineIsSecondsOnlyForWwiv) {
    // Whole division by 60: 3539 gives 58 and 59 gives 0. 9999999 would be 166666 minutes and
    // stops at 32767. The name matches in either case and after leading blanks, but only at the
    // start, so MyWWIV still counts in minutes.
    const struct {
        const char* software;
        const char* left;
        int minutes;
    } cases[] = {
        {"WWIV 5.9.0", "3480", 58},
        {"wwiv", "3539", 58},
        {"  WWIV", "60", 1},
        {"WWIV 5.9.0", "59", 0},
        {"WWIV", "9999999", 32767},
        {"Synchronet BBS for Linux  Version 3.22a", "58", 58},
        {"Prairie Node BBS", "546", 546},
        {"MyWWIV", "45", 45},
    };
    for (const auto& c : cases) {
        DoorState s;
        ParseDoor32Sys(s, std::string("0\n5\n38400\n") + c.software + "\n1\nA B\nab\n10\n" +
                              c.left + "\n1\n1\n");
        EXPECT_EQ(s.minutesLeftAtEntry, c.minutes) << c.software << " " << c.left;
    }
}

TEST(Door32Sys, ABadCommTypeOrHandleIsTheKitsError) {
    // "12" begins with a valid digit, so it shows that the whole line has to be a known type.
    for (const char* type : {"3", "", "x", "-1", "12"}) {
        DoorState s;
        try {
            ParseDoor32Sys(s, std::string(type) + "\n5\n38400\n");
            // Reached only when nothing was thrown. It records the failure without throwing, so
            // the remaining types are still tried.
            ADD_FAILURE() << type;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::DeviceUnavailable) << type;
        }
    }
    // A handle that is no number is kept as -1, the handle of no descriptor.
    for (const char* handle : {"-1", "", "abc", "5x"}) {
        DoorState s;
        // Three lines are enough for the parser: a throw over the absent ones would fail this
        // test. "5x" must not be read as 5.
        ParseDoor32Sys(s, std::string("2\n") + handle + "\n38400\n");
        EXPECT_EQ(s.commHandle, -1) << handle;
    }
}

class Door32StartupTest : public test::DoorFixture {};

TEST_F(Door32StartupTest, TheFileChoosesTheSocketUnlessTheCommandLineChoseALine) {
    // Tells the fixture what descriptor 6 is; it has to be set before DoorStartup looks at the
    // handle.
    descriptors[6] = DescriptorKind::StreamSocket;
    dir.Write("DOOR32.SYS",
              "2\r\n6\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n");
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    // The command line holds only the configuration's path, with no word such as STDIO, so the
    // choice is left to the drop file.
    door().DoorStartup((dir / "door.cfg").string());
    EXPECT_EQ(lineKind, Door::LineKind::Socket);
    EXPECT_EQ(state.socketHandle, 6);
    EXPECT_EQ(state.userName, "Jane Doe");
}

TEST_F(Door32StartupTest, AHandleOfNoSocketLeavesTheCallerOnStandardInputAndOutput) {
    // ENiGMA½'s stdio doors: comm type 2, handle -1.
    dir.Write("DOOR32.SYS",
              "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n");
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string());
    EXPECT_EQ(lineKind, Door::LineKind::Stdio);
    // Standard input and output still carry a remote caller, so the visit must not count as local
    // and the sysop keys stay off.
    EXPECT_FALSE(state.localMode);
    EXPECT_TRUE(line.IsOpen());
    EXPECT_FALSE(door().SysopKeysAllowed());
}

TEST_F(Door32StartupTest, NothingIsWrittenBack) {
    const std::string bytes =
        "2\r\n6\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n";
    dir.Write("DOOR32.SYS", bytes);
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string());
    // Called directly, without ending the door. DoorStartup must come first, as it fills the state
    // that says which drop file was read.
    WriteDropFile(state, LocalTime{2025, 6, 14, 21, 30, 0}, RealFileSystem::Instance());
    // Whole contents are compared, so even a changed line ending would show.
    EXPECT_EQ(dir.Read("DOOR32.SYS"), bytes);
}

}  // namespace
}  // namespace quandrix
