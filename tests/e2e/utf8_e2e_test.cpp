// Callers on terminals that decode UTF-8 and on ones that do not: the kit's small door on
// STDIO, a pseudo-terminal as the caller's terminal, a file of code page 437 art shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;

// Runs the kit's door on a pseudo-terminal and checks which encoding the caller receives for one
// line of box art. Each test gets its own directory, starts a caller, waits for the door's prompt
// before looking at the output, then types until the door exits with 0. Decoded text is checked
// through ScreenText, exact bytes through RawOutput.
class Utf8E2eTest : public ::testing::Test {
protected:
    Utf8E2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
        // DA C4 BF are the top corners and line of a box, B3 DB B3 a full block between two bars.
        // The space before "box" also ends the hex escape, which would otherwise take in the b.
        dir.Write("art.txt", "\xda\xc4\xbf box \xb3\xdb\xb3\r\n");
    }
    // An empty word adds no argument, leaving the choice of encoding to the door.
    std::unique_ptr<PtyTerminal> Start(bool utf8, std::string word = "") {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), "STDIO",
                        "SHOW=" + (dir / "art.txt").string()};
        if (!word.empty()) options.argv.push_back(word);
        options.cwd = dir.path();
        options.utf8 = utf8;
        options.env = {{"LANG", "C.UTF-8"}};
        return std::make_unique<PtyTerminal>(options);
    }
    test::TempDir dir;
};

TEST_F(Utf8E2eTest, AUtf8TerminalGetsUnicodeArt) {
    auto caller = Start(true);
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    EXPECT_NE(caller->ScreenText().find("\u250c\u2500\u2510 box \u2502\u2588\u2502"),
              std::string::npos)
        << caller->ScreenText();
    // In UTF-8 the bar and block are E2 94 82 and E2 96 88, so B3 DB side by side would mean art
    // sent untranslated.
    EXPECT_EQ(caller->RawOutput().find("\xb3\xdb"), std::string::npos);
    // Its typing still reaches the door.
    caller->Type("ok\r");
    ASSERT_TRUE(caller->WaitForText("You typed: ok")) << caller->ScreenText();
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
}

TEST_F(Utf8E2eTest, ATerminalThatDoesNotDecodeUtf8GetsCp437) {
    auto caller = Start(false);
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    EXPECT_NE(caller->RawOutput().find(" box \xb3\xdb\xb3"), std::string::npos)
        << caller->RawOutput();
    EXPECT_EQ(caller->RawOutput().find("\u2502"), std::string::npos);
    caller->Type("\r\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
}

TEST_F(Utf8E2eTest, AHostThatTranslatesItselfIsServedCp437AndItsCallerSeesTheArt) {
    PtyTerminal::Options options;
    // The host is the program started and the door its argument, so Start, which puts the door
    // first, does not fit.
    options.argv = {QUANDRIX_TRANSLATING_HOST, QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(),
                    "STDIO", "SHOW=" + (dir / "art.txt").string()};
    options.cwd = dir.path();
    options.env = {{"LANG", "C.UTF-8"}};
    PtyTerminal caller(options);
    ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
    // Translated once, by the host: Unicode art on a UTF-8 terminal, nothing translated twice.
    EXPECT_NE(caller.ScreenText().find("\u250c\u2500\u2510 box \u2502\u2588\u2502"),
              std::string::npos)
        << caller.ScreenText();
    caller.Type("\r\r");
    // The host returns the door's own exit status, so 0 covers both.
    EXPECT_EQ(caller.WaitForExit(), 0);
}

// Each word is set against the terminal's own ability, so detection alone would fail both halves.
TEST_F(Utf8E2eTest, TheWordsForceEitherWay) {
    {
        auto caller = Start(true, "CP437");
        ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
        EXPECT_NE(caller->RawOutput().find(" box \xb3\xdb\xb3"), std::string::npos);
        caller->Type("\r\r");
        EXPECT_EQ(caller->WaitForExit(), 0);
    }
    auto caller = Start(false, "utf8");
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    EXPECT_NE(caller->RawOutput().find(" box \u2502\u2588\u2502"), std::string::npos);
    caller->Type("\r\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
}

// The sysop's own console (a local visit) shows the art as the sysop's terminal decodes
// it: as the locale the environment names says, whether or not the machine has that
// locale (LOCPATH hides the installed ones but C.UTF-8, as on a bare machine, which has no
// en_US.UTF-8); and when none is named, as the terminal answers the door's question.
struct ConsoleCase {
    const char* what;
    std::vector<std::string> variables;  // NAME=value, in an environment without the others
    bool utf8Terminal, answers, utf8;
};

// Runs the kit's door for a local visit, through the wrapper (a command line the door's
// command line is appended to), and checks the art on its console.
void ExpectConsoleShows(const test::TempDir& dir, std::vector<std::string> wrapper,
                        const ConsoleCase& c) {
    SCOPED_TRACE(c.what);
    PtyTerminal::Options options;
    options.argv = std::move(wrapper);
    options.argv.push_back("/usr/bin/env");
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LOCPATH"}) {
        options.argv.insert(options.argv.end(), {"-u", name});
    }
    options.argv.insert(options.argv.end(), c.variables.begin(), c.variables.end());
    options.argv.insert(options.argv.end(),
                        {QUANDRIX_KIT_DOOR, "LOCAL", "SHOW=" + (dir / "art.txt").string()});
    options.cwd = dir.path();
    options.utf8 = c.utf8Terminal;
    options.answerQueries = c.answers;
    PtyTerminal console(options);
    ASSERT_TRUE(console.WaitForText("Type a line:")) << console.ScreenText();
    const std::string& raw = console.RawOutput();
    if (c.utf8) {
        EXPECT_NE(console.ScreenText().find("\u250c\u2500\u2510 box \u2502\u2588\u2502"),
                  std::string::npos)
            << console.ScreenText();
        EXPECT_EQ(raw.find("\xb3\xdb"), std::string::npos);
    } else {
        EXPECT_NE(raw.find(" box \xb3\xdb\xb3"), std::string::npos) << raw;
        EXPECT_EQ(raw.find("\u2502"), std::string::npos);
    }
    // Whatever the question left on the line is gone.
    EXPECT_EQ(console.ScreenText().find("\u00e9"), std::string::npos) << console.ScreenText();
    console.Type("\r\r");
    EXPECT_EQ(console.WaitForExit(), 0);
}

TEST_F(Utf8E2eTest, TheLocalConsoleShowsWhatTheSysopsTerminalDecodes) {
    const ConsoleCase cases[] = {
        {"LANG names UTF-8, no such locale installed, a terminal that answers nothing",
         {"LANG=en_US.UTF-8", "LOCPATH=/nonexistent"},
         true,
         false,
         true},
        {"nothing named, a terminal that decodes UTF-8", {}, true, true, true},
        {"nothing named, a terminal of bytes", {}, false, true, false},
        {"nothing named, a terminal that answers nothing", {}, true, false, false},
        {"a locale not installed whose name says no character set, a UTF-8 terminal",
         {"LANG=en_US", "LOCPATH=/nonexistent"},
         true,
         true,
         true},
        {"LANG names another character set", {"LANG=en_US.ISO-8859-1"}, true, true, false},
    };
    for (const ConsoleCase& c : cases) ExpectConsoleShows(dir, {}, c);
}

// Where not even C.UTF-8 is installed (a mount namespace, as its root in a user namespace
// of its own, lays an empty directory over the locales; the door starts only once
// C.UTF-8 is seen to be gone), a locale named UTF-8 still means UTF-8.
TEST_F(Utf8E2eTest, TheLocalConsoleShowsUtf8WhereNoLocaleAtAllIsInstalled) {
    if (std::system("unshare --mount --map-root-user true 2> /dev/null") != 0) {
        GTEST_SKIP() << "needs a user namespace (unshare --map-root-user) to hide the locales";
    }
    ExpectConsoleShows(dir,
                       {"unshare", "--mount", "--map-root-user", "sh", "-c",
                        "mount -t tmpfs none /usr/lib/locale && "
                        "[ \"$(LC_ALL=C.UTF-8 locale charmap 2> /dev/null)\" != UTF-8 ] && "
                        "exec \"$@\"",
                        "sh"},
                       {"LC_ALL and LANG name C.UTF-8, which is not installed",
                        {"LC_ALL=C.UTF-8", "LANG=C.UTF-8"},
                        true,
                        false,
                        true});
}

}  // namespace
}  // namespace quandrix
