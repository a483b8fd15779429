// The last screen reaches the caller under a host that stops reading the door's output
// the moment the door has ended (pump_host, reading one byte per select() as WWIV does).
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using test::PtyTerminal;

class LastScreenE2eTest : public ::testing::Test {
protected:
    LastScreenE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    }
    PtyTerminal::Options UnderPumpHost(bool answersQueries) const {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_PUMP_HOST, QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(),
                        "STDIO"};
        options.cwd = dir.path();
        options.answerQueries = answersQueries;
        return options;
    }
    test::TempDir dir;
};

TEST_F(LastScreenE2eTest, AnAnsiCallerGetsTheGoodbyeOnEveryVisit) {
    for (int visit = 1; visit <= 5; ++visit) {
        PtyTerminal caller(UnderPumpHost(true));
        ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
        caller.Type("hi\r");
        ASSERT_TRUE(caller.WaitForText("You typed: hi")) << caller.ScreenText();
        caller.Type("\r");
        EXPECT_EQ(caller.WaitForExit(), 0);
        EXPECT_NE(caller.ScreenText().find("Please wait while Prairie Node BBS reloads."),
                  std::string::npos)
            << "visit " << visit << ":\n"
            << caller.ScreenText();
    }
}

TEST_F(LastScreenE2eTest, APlainCallerGetsTheGoodbyeToo) {
    for (int visit = 1; visit <= 3; ++visit) {
        PtyTerminal caller(UnderPumpHost(false));
        ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
        caller.Type("hi\r\r");
        EXPECT_EQ(caller.WaitForExit(), 0);
        EXPECT_NE(caller.ScreenText().find("Please wait while Prairie Node BBS reloads."),
                  std::string::npos)
            << "visit " << visit << ":\n"
            << caller.ScreenText();
    }
}

}  // namespace
}  // namespace quandrix
