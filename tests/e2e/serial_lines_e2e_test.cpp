// Serial lines beyond the COM port's default device: a DOOR32.SYS caller on the serial
// device the host left open, a line the sysop says has no DCD, and a device that cannot
// be opened. A pseudo-terminal pair stands in for the modem line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "fakes.h"
#include "modem.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::Modem;
using test::PtyTerminal;

// Runs the kit's door as a child process on a console terminal of its own while the test plays the
// caller through the modem pty. Start launches the door with a chosen configuration and
// environment, and PlayVisit then answers its requests in the order they arrive, up to a clean
// exit. Each test has its own temporary directory, so the door rewrites a copy of the drop file
// and not the fixture.
class SerialLinesE2eTest : public ::testing::Test {
protected:
    SerialLinesE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    }
    std::unique_ptr<PtyTerminal> Start(const std::string& cfg,
                                       std::vector<std::pair<std::string, std::string>> env) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (dir / cfg).string()};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        return std::make_unique<PtyTerminal>(options);
    }
    // Answers the ANSI request and the probe (as a code page 437 terminal), types a line.
    void PlayVisit(PtyTerminal& console) {
        ASSERT_TRUE(modem.WaitFor(" \x1b[6n")) << modem.Received();
        modem.Send("\x1b[12;2R");
        ASSERT_TRUE(modem.WaitFor("\xc3\xa9\x1b[6n")) << modem.Received();
        // The probe is two bytes, C3 A9. A code page 437 terminal draws two characters, so the
        // cursor goes from column 2 to 4; a UTF-8 terminal would draw one and answer column 3.
        modem.Send("\x1b[12;4R");
        ASSERT_TRUE(modem.WaitFor("Type a line:")) << modem.Received();
        modem.Send("serial\r");
        ASSERT_TRUE(modem.WaitFor("You typed: serial"));
        modem.Send("\r");
        EXPECT_EQ(console.WaitForExit(), 0);
    }
    test::TempDir dir;
    Modem modem;
};

TEST_F(SerialLinesE2eTest, ADoor32SysCallerOnTheSerialDeviceTheHostLeftOpen) {
    const int handle = modem.Inheritable();
    ASSERT_GE(handle, 0);
    dir.Write("DOOR32.SYS",
              "1\r\n" + std::to_string(handle) +
                  "\r\n19200\r\nBBS\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n45\r\n1\r\n2\r\n");
    dir.Write("door32.cfg", (dir / "DOOR32.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    // With no QUANDRIX_COM2 set, the descriptor number on the second line of DOOR32.SYS is what
    // leads the door to the line.
    auto console = Start("door32.cfg", {});
    // Closed only after the start, because the door has to inherit the open descriptor under the
    // same number.
    close(handle);
    PlayVisit(*console);
    EXPECT_NE(modem.Received().find("Jane Doe"), std::string::npos) << modem.Received();
}

TEST_F(SerialLinesE2eTest, ALineWithoutDcdIsOpenedLocalWhenTheSysopSaysSo) {
    auto console =
        Start("door.cfg", {{"QUANDRIX_COM2", modem.Device()}, {"QUANDRIX_COM2_DCD", "none"}});
    // The request shows that the door has the line open, so the settings read next are the ones it
    // made.
    ASSERT_TRUE(modem.WaitFor(" \x1b[6n")) << modem.Received();
    EXPECT_NE(modem.Settings().c_cflag & CLOCAL, 0u);
    modem.Send("\x1b[12;2R");
    ASSERT_TRUE(modem.WaitFor("\xc3\xa9\x1b[6n"));
    modem.Send("\x1b[12;4R");
    ASSERT_TRUE(modem.WaitFor("Type a line:"));
    // The first return enters an empty line, the second answers the prompt after it.
    modem.Send("\r\r");
    EXPECT_EQ(console->WaitForExit(), 0);
}

TEST_F(SerialLinesE2eTest, ADeviceThatCannotBeOpenedLeavesTheDropFileAndTheTerminalAsTheyWere) {
    const std::string before = dir.Read("DOOR.SYS");
    auto console = Start("door.cfg", {{"QUANDRIX_COM2", (dir / "no-such-port").string()}});
    EXPECT_TRUE(console->WaitForText("cannot open serial port")) << console->ScreenText();
    EXPECT_EQ(console->WaitForExit(), 1);
    EXPECT_EQ(dir.Read("DOOR.SYS"), before);
    termios after{};
    // On Linux the master side reports the settings of the terminal itself, so they can be read
    // after the door has ended.
    ASSERT_EQ(tcgetattr(console->MasterFd(), &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace quandrix
