// The door kit on real lines and terminals: a caller on STDIO (a pty, as Linux BBS hosts
// run native doors) and the sysop's local console, each rendered by a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;
using Clock = std::chrono::steady_clock;

class KitE2eTest : public ::testing::Test {
protected:
    KitE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "door.sys");
        original = dir.Read("door.sys");
        // The BBS names the drop file in capitals; on disk it is in small letters.
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    }

    std::unique_ptr<PtyTerminal> Start(std::vector<std::string> args, bool answer = true) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        options.answerQueries = answer;
        return std::make_unique<PtyTerminal>(options);
    }

    TempDir dir;
    std::string original;
};

TEST_F(KitE2eTest, AnAnsiCallerOnStdioPlaysAndGetsTheDropFileWrittenBack) {
    const auto start = Clock::now();
    auto caller = Start({(dir / "door.cfg").string(), "STDIO"});
    ASSERT_TRUE(caller->WaitForText("ANSI: yes")) << caller->ScreenText();
    const auto detected = Clock::now() - start;
    EXPECT_LT(detected, 1s)
        << "ANSI detection took "
        << std::chrono::duration_cast<std::chrono::milliseconds>(detected).count() << " ms";
    std::cerr << "[ measured ] start to ANSI detected: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(detected).count() << " ms\n";

    EXPECT_EQ(caller->Row(2), "Hello, JDoe!");
    EXPECT_EQ(caller->CellAt(2, 8).fg % 8, 1);  // the name in red (light red: bold)
    ASSERT_TRUE(caller->WaitForText("Type a line:"));
    caller->Type("hi there\r");
    ASSERT_TRUE(caller->WaitForText("You typed: hi there")) << caller->ScreenText();
    ASSERT_TRUE(caller->WaitForText("Press <ENTER> to Continue"));
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("Thank you for using Kit Door")) << caller->ScreenText();
    EXPECT_EQ(caller->WaitForExit(), 0);
    EXPECT_TRUE(caller->WaitForText("Please wait while Prairie Node BBS reloads."));

    // The file comes back as the BBS wrote it (LF line ends included), but for the time
    // left (45 minutes less the visit, which took no whole minute unless one began) and
    // the two lines the format keeps in its own form: the last date on as mm-dd-yy, and
    // values without the blanks around them.
    std::string expected = original;
    expected.replace(expected.find("\n06/10/25\n"), 10, "\n06-10-25\n");
    expected.replace(expected.find("\nA" + std::string(25, ' ') + "\n"), 28, "\nA\n");
    const std::string written = dir.Read("door.sys");
    const std::string sameMinute = expected;
    expected.replace(expected.find("\n2700\n45\n"), 9, "\n2700\n44\n");
    EXPECT_TRUE(written == sameMinute || written == expected) << written;
}

TEST_F(KitE2eTest, ATerminalThatNeverAnswersIsPlainAfterTwoSeconds) {
    const auto start = Clock::now();
    auto caller = Start({(dir / "door.cfg").string(), "STDIO"}, /*answer=*/false);
    ASSERT_TRUE(caller->WaitForText("ANSI: no", 6s)) << caller->ScreenText();
    EXPECT_GE(Clock::now() - start, 2s);
    caller->Type("x\r\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
}

TEST_F(KitE2eTest, HangingUpEndsTheDoorWithinASecondWithTheDropFileWritten) {
    std::filesystem::remove(dir / "door.sys");
    dir.Write("door.sys", original);
    auto caller = Start({(dir / "door.cfg").string(), "STDIO"});
    ASSERT_TRUE(caller->WaitForText("Type a line:"));
    std::filesystem::remove(dir / "door.sys");
    dir.Write("door.sys", "");  // a sentinel: the write-back must replace it
    const auto hangup = Clock::now();
    caller->HangUp();
    const std::optional<int> status = caller->WaitForExit(3s);
    const auto took = Clock::now() - hangup;
    ASSERT_TRUE(status.has_value()) << "the door kept running after the hangup";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(took, 1s);
    std::cerr << "[ measured ] hangup to exit: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_NE(dir.Read("door.sys").find("Springfield, IL"), std::string::npos);
}

TEST_F(KitE2eTest, AHangupDuringAPauseEndsTheDoorWithinASecond) {
    // The missing file's "File not found!" holds the door for 2 seconds.
    auto caller =
        Start({(dir / "door.cfg").string(), "STDIO", "SHOW=" + (dir / "none.dat").string()});
    ASSERT_TRUE(caller->WaitForText("File not found!")) << caller->ScreenText();
    const auto hangup = Clock::now();
    caller->HangUp();
    const std::optional<int> status = caller->WaitForExit(5s);
    const auto took = Clock::now() - hangup;
    ASSERT_TRUE(status.has_value()) << "the door kept running after the hangup";
    EXPECT_EQ(*status, 0);
    EXPECT_LT(took, 1s);
    std::cerr << "[ measured ] hangup during a pause to exit: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_NE(dir.Read("door.sys"), original);  // written back
}

TEST_F(KitE2eTest, TheCallersBackspaceKeySendsDelAndErases) {
    auto caller = Start({(dir / "door.cfg").string(), "STDIO"});
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    caller->Type(
        "3141\x7f"
        "2\r");
    ASSERT_TRUE(caller->WaitForText("You typed: 3142")) << caller->ScreenText();
    EXPECT_EQ(caller->Row(5), "Type a line: 3142");
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
}

TEST_F(KitE2eTest, ALocalVisitShowsTheDoorAndTheStatusLinesOnTheConsole) {
    auto console = Start({"LOCAL"});
    ASSERT_TRUE(console->WaitForText("Type a line:")) << console->ScreenText();
    EXPECT_EQ(console->Row(2), "Hello, SysOp!");
    EXPECT_EQ(console->Row(3), "ANSI: yes");
    EXPECT_NE(console->Row(24).find("(LOCAL) SysOp"), std::string::npos) << console->Row(24);
    EXPECT_NE(console->Row(24).find("Kit Door v1"), std::string::npos);
    EXPECT_NE(console->Row(25).find("HOME=Help"), std::string::npos) << console->Row(25);
    EXPECT_EQ(console->CellAt(24, 5).bg, 7);  // black on white
    console->Type(
        "abc\x7f"
        "d\r");  // the erase key is backspace
    ASSERT_TRUE(console->WaitForText("You typed: abd")) << console->ScreenText();
    console->Type("\r");
    ASSERT_TRUE(console->WaitForText("Returning you to DOS"));
    EXPECT_EQ(console->WaitForExit(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "LINTIX.ERR"));
}

TEST_F(KitE2eTest, AStopSignalEndsALocalVisitAtOnce) {
    auto console = Start({"LOCAL"});
    ASSERT_TRUE(console->WaitForText("Type a line:")) << console->ScreenText();
    const auto stop = Clock::now();
    kill(console->Pid(), SIGTERM);
    EXPECT_EQ(console->WaitForExit(3s), 0);
    EXPECT_LT(Clock::now() - stop, 1s);
}

TEST_F(KitE2eTest, AMissingKitConfigurationIsReportedAndLogged) {
    auto caller = Start({(dir / "nowhere.cfg").string(), "CONSOLE"});
    EXPECT_EQ(caller->WaitForExit(), 1);
    EXPECT_TRUE(caller->WaitForText("File not found  Aborting.......")) << caller->ScreenText();
    const std::string log = dir.Read("LINTIX.ERR");
    EXPECT_EQ(log.rfind("Lintix: ERROR #  53  in Line", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

}  // namespace
}  // namespace quandrix
