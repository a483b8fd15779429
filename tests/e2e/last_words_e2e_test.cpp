// What the door last shows the sysop as it ends in failure stays on the console's
// terminal after it has ended: the picture's top rows scroll away at the end, and a
// terminal shorter than the picture never shows them.
#include <gtest/gtest.h>

#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using test::PtyTerminal;

struct LastWordsCase {
    const char* name;
    const char* doorSys;  // nullptr: none
    int rows;
    const char* shown;  // then the drop file's path, when it ends in '/'
};

void PrintTo(const LastWordsCase& c, std::ostream* os) { *os << c.name; }

class LastWordsE2eTest : public ::testing::TestWithParam<LastWordsCase> {
protected:
    test::TempDir dir;
};

TEST_P(LastWordsE2eTest, StayOnTheScreenAfterTheEnd) {
    const LastWordsCase& c = GetParam();
    if (c.doorSys != nullptr) dir.Write("DOOR.SYS", c.doorSys);
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    // The caller on a serial line, and the door's terminal named the sysop's console.
    PtyTerminal::Options options;
    options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), "CONSOLE"};
    options.cwd = dir.path();
    options.rows = c.rows;
    PtyTerminal console(options);
    EXPECT_EQ(console.WaitForExit(), 1);
    std::string shown = c.shown;
    if (shown.back() == '/')
        shown = shown.substr(0, shown.size() - 1) + (dir / "DOOR.SYS").string();
    EXPECT_NE(console.ScreenText().find(shown), std::string::npos) << console.ScreenText();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, LastWordsE2eTest, ::testing::Values(
    LastWordsCase{"TooShort", "COM1:\r\n", 25, "Error reading /"},
    LastWordsCase{"TooShortOnAShortTerminal", "COM1:\r\n", 24, "Error reading /"},
    LastWordsCase{"MissingOnAShortTerminal", nullptr, 12, "File not found  Aborting......."},
    LastWordsCase{"MissingSaysWhichOnAShortTerminal", nullptr, 12, "cannot read /"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

}  // namespace
}  // namespace quandrix
