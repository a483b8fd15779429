// The setup program as a sysop meets it: build/quandrix SETUP on an 80 x 25 terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "base/clock.h"
#include "drivers/system_clock.h"
#include "fakes.h"
#include "game/data_files.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

// Runs the real setup program on a pseudo-terminal, types a sysop's answers at its prompts, and
// checks the screen, the exit status and the files it leaves. The fixture gives each test its own
// temporary directory, filled from the shipped data files and used as the program's working
// directory. A test starts the program, answers prompt by prompt, quits, and reads the data files
// once the program has ended. The expected files are compared byte for byte in most tests, so line
// ends and field order count.
class SetupE2eTest : public ::testing::Test {
protected:
    SetupE2eTest() {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        // Read before any program runs, so a test can prove that sysop.cfg was left as shipped.
        shippedConfig = dir.Read("sysop.cfg");
    }

    // Returns as soon as the program is launched, without waiting for the menu. The arguments go
    // in as separate argv entries with no shell between, so blanks inside one, as in "  setup",
    // arrive intact.
    std::unique_ptr<PtyTerminal> Start(std::vector<std::string> args) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_BINARY};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        return std::make_unique<PtyTerminal>(options);
    }

    // Waits for the prompt (the screen holds no trailing blanks), then types the answer and
    // Enter. Lines typed ahead wait in the terminal's input, as they would for a sysop.
    static void Answer(PtyTerminal& term, std::string_view prompt, std::string_view answer) {
        while (!prompt.empty() && prompt.back() == ' ') prompt.remove_suffix(1);
        // A failed assertion leaves only this helper: the answer is not typed, but the calling
        // test goes on to its next step.
        ASSERT_TRUE(term.WaitForText(prompt)) << "no prompt " << prompt << "\n"
                                              << term.ScreenText();
        term.Type(std::string(answer) + "\r");
    }

    // Saves the bulletins' paths in SETUP, under umask 000, and returns sysop.cfg's status.
    struct stat SaveBulletinPaths() {
        PtyTerminal::Options options;
        // The shell passes the binary's path as $0, and exec puts setup in the shell's place, so
        // the exit status seen is setup's own. With umask 000 the umask takes no permission bit
        // away, so any narrowing of the mode is the program's doing.
        options.argv = {"/bin/sh", "-c", "umask 000; exec \"$0\" SETUP", QUANDRIX_BINARY};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        PtyTerminal term(options);
        Answer(term, "(1-4)--->", "2");
        // Trimmed to "--->", this prompt also matches the end of the menu's "(1-4)--->", so both
        // paths may be typed ahead. They are still read in the order sent.
        Answer(term, "---> ", "bull/qdwinner.ans");
        Answer(term, "---> ", "bull/qdwinner.asc");
        Answer(term, "(1-4)--->", "4");
        EXPECT_EQ(term.WaitForExit(), 0);
        // rfind from position 0 is a test for a prefix: the two paths must be the first lines, and
        // the rest of the file is not compared.
        EXPECT_EQ(dir.Read("sysop.cfg").rfind("bull/qdwinner.ans\r\nbull/qdwinner.asc\r\n", 0), 0u);
        struct stat after {};
        EXPECT_EQ(::stat((dir / "sysop.cfg").c_str(), &after), 0);
        return after;
    }

    TempDir dir;
    std::string shippedConfig;
};

TEST_F(SetupE2eTest, TheMenuIsDrawnOnAClearedScreen) {
    auto term = Start({"  setup"});  // small letters and leading blanks still mean setup
    ASSERT_TRUE(term->WaitForText("(1-4)--->")) << term->ScreenText();
    EXPECT_EQ(term->Row(1), "Select one of the following:");
    EXPECT_EQ(term->Row(2), "");
    EXPECT_EQ(term->Row(3), "");
    EXPECT_EQ(term->Row(4), "1.]  Reset the combination. (SYSOP.CFG)");
    EXPECT_EQ(term->Row(5), "2.]  Set PATHS for bulletins.");
    EXPECT_EQ(term->Row(6), "3.]  Reset door statistics. (STATS.DAT)");
    EXPECT_EQ(term->Row(7), "4.]  QUIT.");
    EXPECT_EQ(term->Row(9), "(1-4)--->");
    EXPECT_EQ(term->Cursor(), (std::pair<int, int>{9, 10}));
    term->Type("4\r");
    EXPECT_EQ(term->WaitForExit(), 0);
}

TEST_F(SetupE2eTest, AFullResetWritesTheFourFilesAndTheScreenShowsItsDialogue) {
    auto term = Start({"SETUP"});
    Answer(*term, "(1-4)--->", "1");
    // The comma makes this no single number, so the prompt refuses it and waits again. The 17 that
    // follows becomes the first digit.
    Answer(*term, "SYSOP enter digit #1--->? ", "1,000");
    ASSERT_TRUE(term->WaitForText("Redo from start"));
    Answer(*term, "Redo from start", "17");
    Answer(*term, "digit #2--->? ", "23");
    Answer(*term, "digit #3--->? ", "5");
    Answer(*term, "digit #4--->? ", "42");
    Answer(*term, "'high' number--->? ", "50");
    ASSERT_TRUE(term->WaitForText("   ---------1---------2---------3---------4-----"));
    // The é goes in as two UTF-8 bytes, C3 A9, and must be saved as the single code page 437 byte
    // 82. A comma, refused in a number, is kept in a line of text.
    Answer(*term, " 1:", "Caf\xC3\xA9 au lait, for two");
    for (int i = 2; i <= 7; ++i) Answer(*term, " " + std::to_string(i) + ":", "");
    Answer(*term, "each time he enters the door.", "4");
    Answer(*term, "a user can enter the door.", "2");
    ASSERT_TRUE(term->WaitForText("(1-4)--->"));
    // Read while setup is still running, close to the moment it dated its files. Every date
    // expected below comes from this one reading.
    const LocalTime now = SystemClock().Now();
    term->Type("4\r");
    ASSERT_EQ(term->WaitForExit(), 0);

    // The dates are today's; the reset time is read back from the log's last line.
    const std::string today = DateText(now);
    const std::string log = dir.Read("qd.log");
    const std::string resetLine = " The SYSOP reset the combination on " + today + " at ";
    const size_t at = log.find(resetLine);
    ASSERT_NE(at, std::string::npos) << log;
    // The test cannot know the exact time of the reset, so it takes these eight characters from
    // the log and then requires the whole log to match the text built from them.
    const std::string time = log.substr(at + resetLine.size(), 8);
    EXPECT_EQ(log, LogHeader(today, time));

    EXPECT_EQ(dir.Read("maint.dat"), "\"" + today + "\"\r\n");
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Nobody\",\"" + today + "\",1\r\n");
    // The file's order is not that of the questions: the high number, 50, is asked straight after
    // the digits but stands after the seven text lines, three lines of one blank and SysOp.
    EXPECT_EQ(dir.Read("sysop.cfg"),
              "qdwinner.ans\r\nqdwinner.asc\r\n17\r\n23\r\n5\r\n42\r\n"
              "Caf\x82 au lait, for two\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              " \r\n \r\n \r\nSysOp\r\n50\r\n" +
                  today + "\r\n4\r\n2\r\n");
    EXPECT_EQ(dir.Read("stats.dat"), "0\r\n0\r\n0\r\n");
}

// The answers of a vault nobody could open: each is refused with the rule in words and
// asked again, and only what can be played is saved.
TEST_F(SetupE2eTest, AVaultNobodyCouldOpenIsNeverSaved) {
    auto term = Start({"SETUP"});
    Answer(*term, "(1-4)--->", "1");
    const std::string digitRule = "Each number of the combination must be 1 or more.";
    Answer(*term, "SYSOP enter digit #1--->? ", "0");
    ASSERT_TRUE(term->WaitForText("digit #1--->? 0\n" + digitRule + "\nSYSOP enter digit #1"))
        << term->ScreenText();
    // Typed without Answer, because the wait above already included the repeated prompt.
    term->Type("500\r");
    Answer(*term, "digit #2--->? ", "-5");
    // Rows of the screen, joined: the rule stands under the answer it refused.
    ASSERT_TRUE(term->WaitForText("digit #2--->? -5\n" + digitRule + "\nSYSOP enter digit #2"))
        << term->ScreenText();
    term->Type("3\r");
    Answer(*term, "digit #3--->? ", "2");
    Answer(*term, "digit #4--->? ", "1");
    // The digits are 500, 3, 2 and 1. The highest is the first one, so 10 is refused although it
    // exceeds the last three; 600 passes.
    Answer(*term, "'high' number--->? ", "10");
    const std::string highRule =
        "The high number must be at least 500, the highest number of the combination.";
    ASSERT_TRUE(term->WaitForText(highRule)) << term->ScreenText();
    term->Type("600\r");
    ASSERT_TRUE(term->WaitForText("   ---------1---------2---------3---------4-----"));
    for (int i = 1; i <= 7; ++i) Answer(*term, " " + std::to_string(i) + ":", "");
    Answer(*term, "each time he enters the door.", "0");
    ASSERT_TRUE(term->WaitForText("Each player must have at least 1 attempt."))
        << term->ScreenText();
    term->Type("2\r");
    Answer(*term, "a user can enter the door.", "-3");
    ASSERT_TRUE(term->WaitForText("A user must be able to enter the door at least once a day."))
        << term->ScreenText();
    term->Type("1\r");
    ASSERT_TRUE(term->WaitForText("(1-4)--->"));
    const std::string today = DateText(SystemClock().Now());
    term->Type("4\r");
    ASSERT_EQ(term->WaitForExit(), 0);
    EXPECT_EQ(dir.Read("sysop.cfg"),
              "qdwinner.ans\r\nqdwinner.asc\r\n500\r\n3\r\n2\r\n1\r\n"
              "\r\n\r\n\r\n\r\n\r\n\r\n\r\n"
              " \r\n \r\n \r\nSysOp\r\n600\r\n" +
                  today + "\r\n2\r\n1\r\n");
}

TEST_F(SetupE2eTest, StatisticsResetThenQuitChangesOnlyStatsDat) {
    // Figures other than zero, written before the names are listed, so that the reset shows and
    // stats.dat does not count as a new file.
    dir.Write("stats.dat", "12\r\n1\r\n30\r\n");
    const std::vector<std::string> names = dir.Names();
    auto term = Start({"Setup"});
    Answer(*term, "(1-4)--->", "3");
    Answer(*term, "(1-4)--->", "4");
    ASSERT_EQ(term->WaitForExit(), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "0\r\n0\r\n0\r\n");
    EXPECT_EQ(dir.Read("sysop.cfg"), shippedConfig);
    std::vector<std::string> after = dir.Names();
    std::erase(after, "qd.lck");  // the lock setup shares with the nodes, not a data file
    EXPECT_EQ(after, names);
}

TEST_F(SetupE2eTest, SysopCfgIsSavedForItsOwnerAndGroupOnlyWhateverItsModeAndTheUmask) {
    // It holds the combination.
    struct Case {
        mode_t before, after;
    };
    // The saved mode is the old one without the bits for others: 0644 becomes 0640 and 0666
    // becomes 0660, while 0600 must not be widened.
    for (const Case& c : {Case{0644, 0640}, Case{0666, 0660}, Case{0600, 0600}}) {
        // The trace prints the mode in decimal: 0644 appears as 420.
        SCOPED_TRACE(c.before);
        ASSERT_EQ(chmod((dir / "sysop.cfg").c_str(), c.before), 0);
        EXPECT_EQ(SaveBulletinPaths().st_mode & 07777, c.after);
    }
}

TEST_F(SetupE2eTest, SysopCfgKeepsItsGroupSoThatTheBbssGroupMayStillRunTheGame) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file a group of another user";
    ASSERT_EQ(chmod((dir / "sysop.cfg").c_str(), 0664), 0);
    // An owner of -1 leaves the owner unchanged; only the group is set.
    ASSERT_EQ(chown((dir / "sysop.cfg").c_str(), -1, 65534), 0);
    const struct stat after = SaveBulletinPaths();
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    // A newly created file would normally take the group of its creator, so a save that replaces
    // the file has to carry the old group over.
    EXPECT_EQ(after.st_gid, 65534u);
}

TEST_F(SetupE2eTest, AMissingSysopCfgIsReportedByNameAndNothingIsWritten) {
    std::filesystem::remove(dir / "sysop.cfg");
    // Listed after the removal, so a sysop.cfg created by the failed run would show up as a
    // difference.
    const std::vector<std::string> names = dir.Names();
    auto term = Start({"SETUP"});
    // The menu still appears without sysop.cfg; the run fails only after the reset is chosen.
    Answer(*term, "(1-4)--->", "1");
    ASSERT_EQ(term->WaitForExit(), 1);
    const std::string screen = term->ScreenText();
    EXPECT_NE(screen.find("Setup stopped: cannot read"), std::string::npos) << screen;
    // The message is longer than a row: the whole of it is in what the program wrote.
    EXPECT_NE(term->RawOutput().find((dir / "sysop.cfg").string() + ": No such file or directory"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("Nothing was changed"), std::string::npos) << screen;
    // The lock file is not excepted here, as it is in the statistics test.
    EXPECT_EQ(dir.Names(), names);
}

TEST_F(SetupE2eTest, OnlyTheWholeWordSetupRunsTheSetupProgram) {
    // A trailing blank, a second argument and no argument at all must each fail, although leading
    // blanks are accepted.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"SETUP "}, std::vector<std::string>{"SETUP", "X"},
          std::vector<std::string>{}}) {
        auto term = Start(args);
        EXPECT_EQ(term->WaitForExit(), 1);
        // Searches all the output, not just the final screen, so a menu drawn and then cleared
        // would be caught too.
        EXPECT_EQ(term->RawOutput().find("Select one of the following:"), std::string::npos);
    }
}

}  // namespace
}  // namespace quandrix
