// A visit that ends before the game is played leaves one line for the sysop, a note of the
// system log: never on standard error (a file, as a host's log would take it), which some
// hosts show the caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using test::PtyTerminal;

class EndingsE2eTest : public ::testing::Test {
protected:
    EndingsE2eTest() {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    }
    // The game run by the shell line script ("$0" is the game, "$@" its arguments).
    std::unique_ptr<PtyTerminal> Start(const std::string& script, bool answersQueries) {
        PtyTerminal::Options options;
        options.argv = {"/bin/sh", "-c", script, QUANDRIX_BINARY, (dir / "door.cfg").string(),
                        "STDIO"};
        options.cwd = dir.path();
        options.env = {{"OUT", dir.path().string()}};
        options.answerQueries = answersQueries;
        return std::make_unique<PtyTerminal>(options);
    }
    test::TempDir dir;
};

TEST_F(EndingsE2eTest, ATerminalWithoutAnsiIsRefusedWithALine) {
    auto caller = Start("exec \"$0\" \"$@\" 2>\"$OUT/err.txt\"", false);
    ASSERT_TRUE(caller->WaitForText("This Door requires ANSI.SYS compatibility!"))
        << caller->ScreenText();
    EXPECT_EQ(caller->WaitForExit(), 0);
    // The refusal is a note of the system log (its words: game_test), not for standard
    // error, which some hosts show the caller.
    EXPECT_EQ(dir.Read("err.txt"), "");
}

TEST_F(EndingsE2eTest, AStandardInputThatEndsAtOnceLeavesALine) {
    // As a host that connected the caller elsewhere (ENiGMA's socket doors) and left the
    // door an input with nothing in it.
    auto caller = Start("printf '' | \"$0\" \"$@\" 2>\"$OUT/err.txt\" | cat >/dev/null", true);
    EXPECT_EQ(caller->WaitForExit(), 0);
    // The ending's line is a note of the system log (its words: game_test).
    EXPECT_EQ(dir.Read("err.txt"), "");
}

}  // namespace
}  // namespace quandrix
