// A caller on a serial line (a pseudo-terminal standing in for the modem) while the sysop
// watches on the console: the console shows the door with its status lines, and only the
// console's keyboard reaches the sysop keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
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

// Whether the process has the device open (looks through its descriptors).
bool HoldsDevice(pid_t pid, const std::string& device) {
    std::error_code error;
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == device) return true;
    }
    return false;
}

// A visit of the kit's small door for a DOOR.SYS caller on COM2 (the modem pty), with
// the sysop's console on a terminal of its own, named so by the word CONSOLE.
class SerialE2eTest : public ::testing::Test {
protected:
    SerialE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    }

    // Starts the door and answers its ANSI request from the caller's side.
    void Start(std::vector<std::pair<std::string, std::string>> env = {}) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), "CONSOLE"};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"QUANDRIX_COM2", modem.Device()}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        console = std::make_unique<PtyTerminal>(options);
        ASSERT_TRUE(modem.WaitFor(" \x1b[6n")) << modem.Received();
        modem.Send("\x1b[12;40R");
        ASSERT_TRUE(console->WaitForText("Type a line:")) << console->ScreenText();
    }

    test::TempDir dir;
    Modem modem;
    std::unique_ptr<PtyTerminal> console;
};

TEST_F(SerialE2eTest, TheSysopWatchesAndOnlyTheConsoleKeyboardReachesSysopKeys) {
    Start();
    ASSERT_TRUE(modem.WaitFor("Type a line:"));
    EXPECT_EQ(console->Row(2), "Hello, JDoe!");
    EXPECT_NE(console->Row(24).find("(38400E) JDoe"), std::string::npos) << console->Row(24);
    // 45 minutes left, or 44 when a minute of the clock began since the door started.
    ASSERT_TRUE(console->WaitForRowText(25, "HOME=Help")) << console->Row(25);
    const auto shown = [&](int minutes) {
        return console->Row(25).find(" " + std::to_string(minutes) + " ") != std::string::npos;
    };
    const int left = shown(45) ? 45 : 44;
    ASSERT_TRUE(shown(left)) << console->Row(25);

    // The caller's terminal sends cursor up: a key of no use, never a sysop key.
    modem.Send("\x1b[Ak");
    ASSERT_TRUE(modem.WaitFor("k\x1b[0m"));  // only the k is echoed
    // The sysop's cursor up gives the caller five minutes (less one, should a minute begin
    // meanwhile).
    console->Type("\x1b[A");
    for (int i = 0; i < 50 && !shown(left + 5) && !shown(left + 4); ++i) console->Pump(100ms);
    ASSERT_TRUE(shown(left + 5) || (left == 45 && shown(left + 4))) << console->Row(25);

    modem.Send("\r");
    ASSERT_TRUE(console->WaitForText("You typed: k")) << console->ScreenText();
    ASSERT_TRUE(modem.WaitFor("You typed: k"));
    modem.Send("\r");
    ASSERT_TRUE(modem.WaitFor("reloads."));
    EXPECT_EQ(console->WaitForExit(), 0);
    // The BBS learns of the five minutes: 45 + 5 (less the visit, which took no minute
    // unless one began).
    const std::string doorSys = dir.Read("DOOR.SYS");
    EXPECT_TRUE(doorSys.find("\n2700\n50\n") != std::string::npos ||
                doorSys.find("\n2700\n49\n") != std::string::npos)
        << doorSys;
}

// The sysop's keys as a terminal sends them, on a running visit: the help lines, a chat
// that both sides type into, the display switched off and on. The caller never sees the
// status lines.
TEST_F(SerialE2eTest, TheSysopConsoleKeysOnARunningVisit) {
    Start();

    console->Type("\x1b[H");  // Home
    ASSERT_TRUE(console->WaitForRowText(25, "F3=Print[Y]  F4=Page[Y]  F5=Shell"))
        << console->Row(25);
    EXPECT_NE(console->Row(24).find("\u2191 = Add Time"), std::string::npos) << console->Row(24);
    console->Type("\x1bOR");  // F3
    ASSERT_TRUE(console->WaitForRowText(25, "F3=Print[N]")) << console->Row(25);
    console->Type("\x1b[H");
    ASSERT_TRUE(console->WaitForRowText(25, "HOME=Help")) << console->Row(25);

    console->Type("\x1b[21~");  // F10
    ASSERT_TRUE(console->WaitForText("Sysop CHAT active at")) << console->ScreenText();
    ASSERT_TRUE(modem.WaitFor("Sysop CHAT active at"));
    modem.Send("hello sysop\r");
    ASSERT_TRUE(console->WaitForText("hello sysop")) << console->ScreenText();
    console->Type("hi caller");
    ASSERT_TRUE(modem.WaitFor("r\x1b[0m"));  // the last echoed letter of the sysop's words
    ASSERT_TRUE(console->WaitForText("hi caller"));
    console->Type("\x1b");  // Esc, alone
    ASSERT_TRUE(console->WaitForText("Sysop CHAT ended at")) << console->ScreenText();
    ASSERT_TRUE(modem.WaitFor("Sysop CHAT ended at"));

    console->Type("\x1b[20~");  // F9: the local screen goes blank
    for (int i = 0; i < 50 && !console->Row(25).empty(); ++i) console->Pump(100ms);
    console->Pump(200ms);
    EXPECT_EQ(console->ScreenText(), std::string(24, '\n'));
    modem.Send("x\r");
    ASSERT_TRUE(modem.WaitFor("You typed: x"));
    EXPECT_EQ(console->ScreenText(), std::string(24, '\n'));
    console->Type("\x1b[20~");  // and back
    ASSERT_TRUE(console->WaitForRowText(25, "HOME=Help")) << console->Row(25);

    modem.Send("\r");
    EXPECT_EQ(console->WaitForExit(), 0);
    EXPECT_EQ(modem.Received().find("HOME=Help"), std::string::npos);
    EXPECT_EQ(modem.Received().find("F3=Print"), std::string::npos);
}

// F5: the sysop's shell runs on the console in cooked mode, the caller is told, and the
// door takes up the visit again afterwards.
TEST_F(SerialE2eTest, TheSysopsShellRunsInCookedModeAndTheVisitGoesOn) {
    dir.Write("shell.sh",
              "#!/bin/sh\nstty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e -icanon > \"" +
                  (dir / "mode").string() + "\"\necho IN-THE-SHELL\n");
    std::filesystem::permissions(dir / "shell.sh", std::filesystem::perms::owner_all);
    Start({{"SHELL", (dir / "shell.sh").string()}});

    console->Type("\x1b[15~");  // F5
    ASSERT_TRUE(modem.WaitFor("Sysop has exited to DOS ..."));
    ASSERT_TRUE(modem.WaitFor("I'm back. Thanks for waiting!"));
    ASSERT_TRUE(console->WaitForText("I'm back. Thanks for waiting!")) << console->ScreenText();
    EXPECT_NE(console->RawOutput().find("IN-THE-SHELL"), std::string::npos);
    EXPECT_EQ(dir.Read("mode"), "icanon\n");
    ASSERT_TRUE(console->WaitForRowText(25, "HOME=Help"));
    modem.Send("after\r");
    ASSERT_TRUE(modem.WaitFor("You typed: after"));
    modem.Send("\r");
    EXPECT_EQ(console->WaitForExit(), 0);
}

// The caller hangs up while the idle port reset has the device closed, so it cannot be
// opened again: that is the carrier lost, not a broken door.
TEST_F(SerialE2eTest, AHangupDuringThePortResetIsCarrierLoss) {
    // The door reaches the device through a name of the test's own, which goes with the
    // hangup: a freed pty number may be handed to another test's terminal at once, and the
    // door's reopen must not find that one instead.
    const std::filesystem::path device = dir / "ttyS1";
    std::filesystem::create_symlink(modem.Device(), device);
    Start({{"QUANDRIX_COM2", device.string()}});
    const std::string before = dir.Read("DOOR.SYS");
    // The reset closes the device 50 seconds after the last key.
    const auto deadline = std::chrono::steady_clock::now() + 70s;
    while (HoldsDevice(console->Pid(), modem.Device())) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no port reset";
        console->Pump(20ms);
    }
    std::filesystem::remove(device);
    modem.HangUp();
    EXPECT_EQ(console->WaitForExit(10s), 0);
    EXPECT_TRUE(console->WaitForText("Carrier lost ...")) << console->ScreenText();
    EXPECT_EQ(console->ScreenText().find("Aborting"), std::string::npos) << console->ScreenText();
    EXPECT_FALSE(std::filesystem::exists(dir / "LINTIX.ERR"));
    EXPECT_NE(dir.Read("DOOR.SYS"), before);  // written back in the door's own form
}

// SIGQUIT from the BBS ends the visit as SIGTERM does: the drop file goes back, and the
// sysop's terminal is left in the mode it was found in.
TEST_F(SerialE2eTest, SigquitEndsTheVisitCleanlyAndRestoresTheConsole) {
    // What a fresh terminal is set to, as the console was before the door started.
    int refMaster = -1, refSlave = -1;
    ASSERT_EQ(openpty(&refMaster, &refSlave, nullptr, nullptr, nullptr), 0);
    termios fresh{};
    ASSERT_EQ(tcgetattr(refSlave, &fresh), 0);
    close(refSlave);
    close(refMaster);

    Start();
    const std::string before = dir.Read("DOOR.SYS");
    termios during{};
    ASSERT_EQ(tcgetattr(console->MasterFd(), &during), 0);
    ASSERT_EQ(during.c_lflag & ICANON, 0u);  // the door has the console raw
    kill(console->Pid(), SIGQUIT);
    EXPECT_EQ(console->WaitForExit(5s), 0);
    EXPECT_NE(dir.Read("DOOR.SYS"), before);
    termios after{};
    ASSERT_EQ(tcgetattr(console->MasterFd(), &after), 0);
    EXPECT_EQ(after.c_lflag, fresh.c_lflag);
    EXPECT_EQ(after.c_iflag, fresh.c_iflag);
    EXPECT_EQ(after.c_oflag, fresh.c_oflag);
}

}  // namespace
}  // namespace quandrix
