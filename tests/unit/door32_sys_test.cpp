// DOOR32.SYS as real hosts write it, and what its first two lines choose.
#include "dropfiles/door32_sys.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/errors.h"
#include "door_fixture.h"
#include "dropfiles/drop_file.h"

namespace quandrix {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles";

TEST(Door32Sys, ReadsTheCallerFromEachHostsFile) {
    const struct {
        const char* file;
        int commType, handle;
        const char* speed;
        const char* alias;
        int minutes;
    } cases[] = {
        {"synchronet-linux-native/DOOR32.SYS", 2, 5, "38400", "JDoe", 45},
        {"synchronet-linux-native-local/DOOR32.SYS", 2, -1, "38400", "JDoe", 45},
        {"enigma/door32.sys", 2, -1, "115200", "JDoe", 546},
        {"wwiv-linux-remote/door32.sys", 0, 5, "LOCAL", "JDOE", 2640},
    };
    for (const auto& c : cases) {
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
        EXPECT_EQ(s.colorMode, -1) << c.file;  // emulation 1: ANSI
        EXPECT_EQ(s.node, 2) << c.file;
    }
}

TEST(Door32Sys, TheCommTypeAndHandleChooseTheLine) {
    DoorState s;
    ParseDoor32Sys(s, "2\r\n9\r\n38400\r\nBBS\r\n1\r\nA B\r\nab\r\n10\r\n30\r\n0\r\n1\r\n");
    EXPECT_EQ(s.colorMode, 0);
    EXPECT_TRUE(Door32LineChoice(s));
    EXPECT_EQ(s.socketHandle, 9);
    EXPECT_EQ(s.localMode, 0);

    ParseDoor32Sys(s, "1\n4\n19200\nBBS\n1\nA B\nab\n10\n30\n1\n1\n");
    EXPECT_FALSE(Door32LineChoice(s));
    EXPECT_EQ(s.serialDevice, "/proc/self/fd/4");
    EXPECT_EQ(s.localMode, 0);

    ParseDoor32Sys(s, "0\n0\n0\nBBS\n1\nA B\nab\n10\n30\n1\n1\n");
    EXPECT_FALSE(Door32LineChoice(s));
    EXPECT_EQ(s.localMode, 1);
}

TEST(Door32Sys, ABadCommTypeOrHandleIsTheKitsError) {
    for (const char* type : {"3", "", "x", "-1", "12"}) {
        DoorState s;
        try {
            ParseDoor32Sys(s, std::string(type) + "\n5\n38400\n");
            ADD_FAILURE() << type;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::DeviceUnavailable) << type;
        }
    }
    for (const char* handle : {"-1", "", "abc"}) {
        DoorState s;
        ParseDoor32Sys(s, std::string("2\n") + handle + "\n38400\n");
        try {
            Door32LineChoice(s);
            ADD_FAILURE() << handle;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadFileNumber) << handle;
        }
    }
}

class Door32StartupTest : public test::DoorFixture {};

TEST_F(Door32StartupTest, TheFileChoosesTheSocketUnlessTheCommandLineChoseALine) {
    dir.Write("DOOR32.SYS",
              "2\r\n6\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n");
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string());
    EXPECT_EQ(lineKind, Door::LineKind::Socket);
    EXPECT_EQ(state.socketHandle, 6);
    EXPECT_EQ(state.userName, "Jane Doe");
}

TEST_F(Door32StartupTest, AHandleOfNoDescriptorIsAnErrorUnlessTheCommandLineChoseALine) {
    dir.Write("DOOR32.SYS",
              "2\r\n-1\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n");
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    EXPECT_THROW(door().DoorStartup((dir / "door.cfg").string()), Error);
    EXPECT_FALSE(line.IsOpen());
    door().DoorStartup((dir / "door.cfg").string() + " STDIO");
    EXPECT_EQ(lineKind, Door::LineKind::Stdio);
}

TEST_F(Door32StartupTest, NothingIsWrittenBack) {
    const std::string bytes =
        "2\r\n6\r\n38400\r\nBBS\r\n1\r\nJane Doe\r\nJDoe\r\n10\r\n30\r\n1\r\n1\r\n";
    dir.Write("DOOR32.SYS", bytes);
    dir.Write("door.cfg",
              (dir / "DOOR32.SYS").string() + "\r\nPrairie Node BBS\r\nSam\r\nSysop\r\n");
    door().DoorStartup((dir / "door.cfg").string());
    WriteDropFile(state, LocalTime{2025, 6, 14, 21, 30, 0}, RealFileSystem::Instance());
    EXPECT_EQ(dir.Read("DOOR32.SYS"), bytes);
}

}  // namespace
}  // namespace quandrix
