/*
 * Runs the sysop's setup dialogue on scripted answers in a temporary game directory, then compares
 * the transcript and the files left on disk. The fixture first stores a cracked vault, statistics
 * and a log, so that a test can tell what a step rewrote from what it kept. Answers are used up
 * strictly in the order of the questions: for a reset, four numbers, the high number, seven prize
 * lines, attempts and visits. ConsoleWithNeighbour changes the directory in the middle of a
 * dialogue, and the lock tests hold qd.lck themselves while setup tries to save.
 */
#include "setup/setup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "drivers/system_clock.h"
#include "fakes.h"
#include "game/data_files.h"

namespace quandrix {
namespace {

using test::FakeClock;
using test::ScriptedConsole;
using test::TempDir;

// The menu appears at the start and again after each finished step. It ends without a line break
// because the typed answer follows on the same line in the transcript.
const char kMenu[] =
    "<CLS>\n"
    "Select one of the following:\n\n\n"
    "1.]  Reset the combination. (SYSOP.CFG)\n"
    "2.]  Set PATHS for bulletins.\n"
    "3.]  Reset door statistics. (STATS.DAT)\n"
    "4.]  QUIT.\n\n"
    "(1-4)--->";

// The ruler is indented by three places, the width of a prompt such as " 1:", and is 45 characters
// long, so its end marks the longest line allowed. Tests also search for this text to see how
// often the prize was started.
const char kPrizeIntro[] =
    "It's now time to enter your prize -- you'll have seven lines that\n"
    "you can enter, each line is limited to 45 characters. Just hit\n"
    "enter on any unused lines.\n"
    "   ---------1---------2---------3---------4-----\n";

// A scripted sysop while something else happens in the game directory: the action runs
// just before the given answer (1-based) is read.
class ConsoleWithNeighbour : public ScriptedConsole {
public:
    // The answer number counts all reads from the start of the run, the menu choice included. An
    // action set for 0 would not run.
    ConsoleWithNeighbour(std::vector<std::string> answers, size_t before,
                         std::function<void()> action)
        : ScriptedConsole(std::move(answers)), before_(before), action_(std::move(action)) {}
    std::optional<std::string> ReadLine() override {
        // The count goes up before the comparison, which makes the first read number 1 and lets
        // the action run at most once. It finishes before the answer is handed over, so the order
        // of events is fixed without a second thread.
        if (++reads_ == before_) action_();
        return ScriptedConsole::ReadLine();
    }

private:
    // Number of the read, counted from 1, that triggers the action.
    size_t before_;
    size_t reads_ = 0;
    // Tests pass lambdas that capture their locals by reference, so the console must not outlive
    // them.
    std::function<void()> action_;
};

class SetupTest : public ::testing::Test {
protected:
    // Each value differs from what a reset writes, so a field left over from the old vault is easy
    // to spot. The two bulletin paths are the part a reset has to keep.
    SetupTest() {
        VaultConfig old;
        old.colorBulletinPath = "/bbs/bull/win.ans";
        old.asciiBulletinPath = "/bbs/bull/win.asc";
        old.combination = {1, 2, 3, 4};
        old.prizeLines = {"old prize", "", "", "", "", "", ""};
        old.crackedFlag = "YES";
        old.winnerName = "Jane Doe";
        old.crackedDate = "06-01-1994";
        old.lastPlayer = "Jane Doe";
        old.highNumber = 10;
        old.resetDate = "05-01-1994";
        old.attemptsPerVisit = 2;
        old.visitsPerDay = 1;
        WriteVaultConfig(dir.path(), old, RealFileSystem::Instance());
        // Kept as raw text and not as a VaultConfig, so later comparisons also notice changes in
        // line breaks or spacing.
        oldConfig = dir.Read("sysop.cfg");
        dir.Write("stats.dat", "5\r\n1\r\n9\r\n");
        // A reset must replace this text, and the other steps must leave it.
        dir.Write("qd.log", "old log\r\n");
    }

    // Runs the setup program on the scripted answers; returns its exit status.
    int Run(std::vector<std::string> answers, bool utf8 = false) {
        // The results go into the fixture and overwrite those of the run before, so a test may
        // call Run several times and look at each transcript in turn. The directory is not
        // restored between runs.
        ScriptedConsole console(std::move(answers), utf8);
        const int status = RunSetup(console, clock, dir.path(), RealFileSystem::Instance());
        transcript = console.Transcript();
        answersLeft = console.AnswersLeft();
        return status;
    }

    TempDir dir;
    // The fixed time is what appears in the files as 06-14-1994 and 21:07:33.
    FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    std::string oldConfig;
    std::string transcript;
    // Zero after a run shows that each scripted answer was asked for, so no question was skipped.
    size_t answersLeft = 0;
};

TEST_F(SetupTest, ResetTheCombinationDialogueAndTheFourFiles) {
    // The prize lines include empty ones, leading blanks, a comma and quotation marks. They have
    // to reach the file exactly as typed, without trimming or quoting.
    ASSERT_EQ(Run({"1", "11", "22", "33", "44", "100", "A new modem,", "", "  and \"more\"", "", "",
                   "", "", "6", "3", "4"}),
              0);
    // Compared as a whole, spelling included, so a change to any wording of the dialogue has to be
    // made here as well.
    const std::string expected =
        std::string(kMenu) + "1\n<CLS>\n" +
        "Resetting the Combination and Prize!\n\n"
        "Do not enter numbers higher than 999,999,999! Do not use\n"
        "comma's when entering any of your number!\n"
        "The first digit of the combination.....\nSYSOP enter digit #1--->? 11\n"
        "The second digit of the combination.....\nSYSOP enter digit #2--->? 22\n"
        "The third digit of the combination.....\nSYSOP enter digit #3--->? 33\n"
        "The fourth digit of the combination.....\nSYSOP enter digit #4--->? 44\n"
        "Now you must enter the upppermost range of the combination. This will\n"
        "help your users limit their guess to a certain range of numbers. Let's\n"
        "say your highest number is 1000000, you may want to limit the guessing\n"
        "to 2000000 -- that is, your users can guess numbers between 1 and\n"
        "2000000. Don't enter a high number greater than 999999999.\n"
        "SYSOP enter your 'high' number--->? 100\n" +
        kPrizeIntro +
        " 1:A new modem,\n 2:\n 3:  and \"more\"\n 4:\n 5:\n 6:\n 7:\n"
        "Now enter how many attempts each player has at the combination\n"
        "each time he enters the door.\n--->? 6\n"
        "Now enter how many times per day a user can enter the door.\n--->? 3\n"
        "\n\nSaving file......\n\n\n" +
        kMenu + "4\n";
    EXPECT_EQ(transcript, expected);

    // These are the 21 lines of the configuration: two paths, four numbers, seven prize lines,
    // three lines of a single blank where the crack was recorded, then the last player, the high
    // number, the reset date, attempts and visits. The paths come from the old file.
    EXPECT_EQ(dir.Read("sysop.cfg"),
              "/bbs/bull/win.ans\r\n/bbs/bull/win.asc\r\n11\r\n22\r\n33\r\n44\r\n"
              "A new modem,\r\n\r\n  and \"more\"\r\n\r\n\r\n\r\n\r\n"
              " \r\n \r\n \r\nSysOp\r\n100\r\n06-14-1994\r\n6\r\n3\r\n");
    // The log consists of the new header alone: the old text is gone, not continued.
    EXPECT_EQ(dir.Read("qd.log"), LogHeader("06-14-1994", "21:07:33"));
    // This file and qdusers.dat are not among those the fixture writes, so the reset has to create
    // them.
    EXPECT_EQ(dir.Read("maint.dat"), "\"06-14-1994\"\r\n");
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Nobody\",\"06-14-1994\",1\r\n");
    EXPECT_EQ(dir.Read("stats.dat"), "5\r\n1\r\n9\r\n");  // statistics are not touched
}

TEST_F(SetupTest, NumbersThatAreNotExactlyOneIntegerAreAskedAgain) {
    ASSERT_EQ(Run({"1", "1,000", "ten", "2.5", "12", "7", "3", "4", "5000", "", "", "", "", "", "",
                   "", "1", "1", "4"}),
              0);
    // A refused answer repeats the same question and does not move on to the next number. That 2.5
    // is refused shows that nothing is rounded.
    EXPECT_NE(transcript.find("SYSOP enter digit #1--->? 1,000\nRedo from start\n"
                              "SYSOP enter digit #1--->? ten\nRedo from start\n"
                              "SYSOP enter digit #1--->? 2.5\nRedo from start\n"
                              "SYSOP enter digit #1--->? 12\n"
                              "The second digit"),
              std::string::npos)
        << transcript;
    const VaultConfig c = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    // The first value is 12, the fourth answer given to that question. The three refused ones left
    // no trace and did not shift the later numbers.
    EXPECT_EQ(c.combination, (std::array<int32_t, 4>{12, 7, 3, 4}));
    EXPECT_EQ(c.highNumber, 5000);
}

// A vault nobody can open is never saved: each number of the combination from 1 to the high
// number, at least one attempt and one visit a day. A number outside gets the rule in
// words and the question again (an empty answer is 0).
TEST_F(SetupTest, NumbersNoVaultCanBeOpenedWithAreAskedAgainWithTheRule) {
    // The lists hold the refused answers too, so their lengths differ from case to case. The
    // fields after them give what must be saved once the good answers are in.
    struct Case {
        std::string name;
        std::vector<std::string> numbers;  // the four numbers and the high number
        std::vector<std::string> limits;   // attempts, then visits a day
        std::string said;                  // the rule and the question again
        std::array<int32_t, 4> combination;
        int32_t high, attempts, visits;
    };
    const std::string digitRule = "Each number of the combination must be 1 or more.\n";
    // In the case of 500 the limit is included: 10 and 499 are refused and 500 is accepted. The
    // number itself is taken without complaint at first, because the high number is asked later,
    // so the rule is applied to that answer.
    const Case cases[] = {
        {"a number of 0",
         {"0", "5", "2", "3", "4", "10"},
         {"1", "1"},
         "#1--->? 0\n" + digitRule + "SYSOP enter digit #1--->? 5\n",
         {5, 2, 3, 4},
         10,
         1,
         1},
        {"an empty number",
         {"1", "", "2", "3", "4", "10"},
         {"1", "1"},
         "#2--->? \n" + digitRule + "SYSOP enter digit #2--->? 2\n",
         {1, 2, 3, 4},
         10,
         1,
         1},
        {"a negative number",
         {"1", "2", "-5", "3", "4", "10"},
         {"1", "1"},
         "#3--->? -5\n" + digitRule + "SYSOP enter digit #3--->? 3\n",
         {1, 2, 3, 4},
         10,
         1,
         1},
        {"a number above the high one",
         {"500", "2", "3", "4", "10", "499", "500"},
         {"1", "1"},
         "number--->? 10\nThe high number must be at least 500, the highest number of the "
         "combination.\nSYSOP enter your 'high' number--->? 499\nThe high number must be at "
         "least 500, the highest number of the combination.\nSYSOP enter your 'high' "
         "number--->? 500\n",
         {500, 2, 3, 4},
         500,
         1,
         1},
        {"no attempt",
         {"1", "2", "3", "4", "10"},
         {"0", "3", "1"},
         "door.\n--->? 0\nEach player must have at least 1 attempt.\n--->? 3\n",
         {1, 2, 3, 4},
         10,
         3,
         1},
        {"visits below one",
         {"1", "2", "3", "4", "10"},
         {"1", "-3", "", "2"},
         "door.\n--->? -3\nA user must be able to enter the door at least once a day.\n--->? "
         "\nA user must be able to enter the door at least once a day.\n--->? 2\n",
         {1, 2, 3, 4},
         10,
         1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts a full reset together around the numbers of the case: menu choice 1, the numbers,
        // the prize, the limits and finally QUIT. A refused answer in either list simply takes one
        // more turn.
        std::vector<std::string> answers = {"1"};
        answers.insert(answers.end(), c.numbers.begin(), c.numbers.end());
        // Seven empty answers, one for each prize line.
        answers.insert(answers.end(), 7, "");  // the prize
        answers.insert(answers.end(), c.limits.begin(), c.limits.end());
        answers.push_back("4");
        ASSERT_EQ(Run(answers), 0) << transcript;
        // If setup accepted a number it should refuse, the later answers would slide to the wrong
        // questions. The count helps to notice that.
        EXPECT_EQ(answersLeft, 0u);
        EXPECT_NE(transcript.find(c.said), std::string::npos) << transcript;
        const VaultConfig saved = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        EXPECT_EQ(saved.combination, c.combination);
        EXPECT_EQ(saved.highNumber, c.high);
        EXPECT_EQ(saved.attemptsPerVisit, c.attempts);
        EXPECT_EQ(saved.visitsPerDay, c.visits);
    }
}

TEST_F(SetupTest, APrizeLineOver45CharactersStartsThePrizeAgain) {
    // One string at the limit and one just past it: 45 characters are accepted and 46 are not.
    const std::string line45(45, 'x'), line46(46, 'y');
    ASSERT_EQ(Run({"1", "1", "2", "3", "4", "10", "first", line46, line45, "b", "c", "d", "e", "f",
                   "g", "5", "2", "4"}),
              0);
    const std::string intro(kPrizeIntro);
    const size_t first = transcript.find(intro);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(transcript.find(" 2:" + line46 + "\n" + intro + " 1:" + line45 + "\n", first),
              std::string::npos)
        << transcript;
    const VaultConfig c = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(c.prizeLines, (std::array<std::string, 7>{line45, "b", "c", "d", "e", "f", "g"}));
}

TEST_F(SetupTest, PrizeTypedInUtf8IsStoredInThePcCharacterSet) {
    ASSERT_EQ(Run({"1", "1", "2", "3", "4", "10", "Caf\xC3\xA9 \xE2\x96\x91", "", "", "", "", "",
                   "", "1", "1", "4"},
                  /*utf8=*/true),
              0);
    // The two bytes of é become 0x82 and the three bytes of the shade character become 0xB0, so
    // each character takes one byte in the file.
    EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).prizeLines[0],
              "Caf\x82 \xB0");
}

TEST_F(SetupTest, EveryNumberWithAPointOrAnExponentIsAskedAgain) {
    // The menu and the integer questions alike: nothing is rounded into a number that was
    // not typed.
    ASSERT_EQ(Run({"1.0", "1e0", "1", "2.0", "1e3", "12.5", "7", "3", "4", "5", "1000.",
                   "10",  "",    "",  "",    "",    "",     "",  "",  "2", "1", "4"}),
              0);
    // A refused menu answer repeats just the last line with the prompt. The screen is not cleared
    // and the menu is not listed again.
    EXPECT_NE(transcript.find("(1-4)--->1.0\nRedo from start\n(1-4)--->1e0\nRedo from start\n"
                              "(1-4)--->1\n"),
              std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("SYSOP enter digit #1--->? 2.0\nRedo from start\n"
                              "SYSOP enter digit #1--->? 1e3\nRedo from start\n"
                              "SYSOP enter digit #1--->? 12.5\nRedo from start\n"
                              "SYSOP enter digit #1--->? 7\n"),
              std::string::npos)
        << transcript;
    // A point with nothing after it is refused as well, although the value would be a whole
    // number.
    EXPECT_NE(transcript.find("'high' number--->? 1000.\nRedo from start\n"), std::string::npos);
    const VaultConfig c = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    // Had 1e3 or 12.5 been taken, the values after it would have moved up and the combination
    // would not start with 7.
    EXPECT_EQ(c.combination, (std::array<int32_t, 4>{7, 3, 4, 5}));
    EXPECT_EQ(c.highNumber, 10);
}

// Unlike a line that is too long, a character without a place in the PC character set costs just
// that one line. The lines before it are kept.
TEST_F(SetupTest, APrizeCharacterCallersCannotSeeIsNamedAndItsLineAskedAgain) {
    // Shows that the limit of 45 counts characters: counted in bytes, this line would be twice too
    // long.
    const std::string e45 = [] {
        std::string s;
        for (int i = 0; i < 45; ++i) s += "\xC3\xA9";  // 45 e-acute: 45 characters, 90 bytes
        return s;
    }();
    // clang-format off
    ASSERT_EQ(Run({"1", "1", "2", "3", "4", "10", "Caf\xC3\xA9 \xE2\x9C\x93 done", "Caf\xC3\xA9 done",
                   e45, "\xE2\x82\xAC" "5", "5", "", "", "", "", "1", "1", "4"},
                  // clang-format on
                  /*utf8=*/true),
              0);
    EXPECT_NE(
        transcript.find(" 1:Caf\xC3\xA9 \xE2\x9C\x93 done\nThe character \xE2\x9C\x93 (U+2713) "
                        "cannot be shown to callers: enter the line again.\n 1:"),
        std::string::npos)
        << transcript;
    EXPECT_NE(transcript.find("The character \xE2\x82\xAC (U+20AC) cannot be shown"),
              std::string::npos);
    // The prize was asked once: no line was too long.
    const size_t intro = transcript.find(kPrizeIntro);
    // The search starts one place after the first introduction, so finding nothing means there was
    // no second one.
    EXPECT_EQ(transcript.find(kPrizeIntro, intro + 1), std::string::npos) << transcript;
    const VaultConfig c = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(c.prizeLines[0], "Caf\x82 done");
    // The 90 bytes typed have become 45 bytes on disk, one for each character.
    EXPECT_EQ(c.prizeLines[1], std::string(45, '\x82'));
    EXPECT_EQ(c.prizeLines[2], "5");
}

TEST_F(SetupTest, AnyMenuAnswerButOneThreeAndFourSetsTheBulletinPaths) {
    // The last answer does not fit in 32 bits, yet it counts as a number other than 1, 3 and 4 and
    // is not asked again. The empty answer leads to the same step.
    for (const char* answer : {"2", "", "5", "-1", "99999999999"}) {
        ASSERT_EQ(Run({answer, "/new/color.ans", "", "4"}), 0) << answer;
        EXPECT_NE(transcript.find("<CLS>\nEnter the complete PATH to your color bulletin.\n"
                                  "---> /new/color.ans\n"
                                  "Enter the complete PATH to you ascii bulletin.\n---> \n"),
                  std::string::npos)
            << transcript;
        std::string expected = oldConfig;
        // Replaces the first line up to its break. The search uses the second path as its anchor,
        // so this has to come before that path is removed.
        expected.replace(0, expected.find("\r\n/bbs/bull/win.asc"), "/new/color.ans");
        // The path has 17 characters, and its line break stays. An empty answer therefore stores
        // an empty path and does not keep the old one.
        expected.replace(expected.find("/bbs/bull/win.asc"), 17, "");
        EXPECT_EQ(dir.Read("sysop.cfg"), expected) << answer;
        // Puts the old configuration back, since the next answer is tried in the same directory
        // and compared with the same text.
        WriteVaultConfig(dir.path(), ParseVaultConfig(oldConfig, "sysop.cfg"),
                         RealFileSystem::Instance());
    }
}

TEST_F(SetupTest, ResetStatisticsChangesOnlyStatsDat) {
    // Taken before the run, so that a file created or removed by the step shows up in the
    // comparison below.
    const std::vector<std::string> namesBefore = dir.Names();
    ASSERT_EQ(Run({"3", "4"}), 0);
    EXPECT_EQ(transcript, std::string(kMenu) + "3\n" + kMenu + "4\n");
    EXPECT_EQ(dir.Read("stats.dat"), "0\r\n0\r\n0\r\n");
    EXPECT_EQ(dir.Read("sysop.cfg"), oldConfig);
    EXPECT_EQ(dir.Read("qd.log"), "old log\r\n");
    std::vector<std::string> names = dir.Names();
    std::erase(names, "qd.lck");  // the lock setup shares with the nodes, not a data file
    EXPECT_EQ(names, namesBefore);
}

TEST_F(SetupTest, MissingOrShortSysopCfgStopsAndWritesNothing) {
    // A null pointer and an empty string are different cases: with the first there is no file,
    // with the second a file of 0 lines.
    struct Case {
        const char* contents;  // nullptr: no sysop.cfg at all
        const char* menuChoice;
        const char* says;
    };
    const Case cases[] = {
        {nullptr, "1", "sysop.cfg: No such file or directory"},
        {nullptr, "2", "sysop.cfg: No such file or directory"},
        {"one\r\ntwo\r\n", "1",
         "sysop.cfg is too short: it has 2 lines, but the configuration needs 21"},
        {"", "2", "sysop.cfg is too short: it has 0 lines"},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        if (c.contents) fresh.Write("sysop.cfg", c.contents);
        fresh.Write("stats.dat", "5\r\n1\r\n9\r\n");
        // The answers stop before the prize. The configuration therefore has to be found unusable
        // by then, or the run would end with the message about missing input instead.
        ScriptedConsole console({c.menuChoice, "1", "2", "3", "4", "5"});
        EXPECT_EQ(RunSetup(console, clock, fresh.path(), RealFileSystem::Instance()), 1);
        EXPECT_NE(console.Transcript().find(c.says), std::string::npos) << console.Transcript();
        // The message has to give the full path, so that the sysop can see which directory was
        // meant.
        EXPECT_NE(console.Transcript().find((fresh.path() / "sysop.cfg").string()),
                  std::string::npos);
        EXPECT_NE(console.Transcript().find("Nothing was changed"), std::string::npos);
        // The names are listed in sorted order, with stats.dat before sysop.cfg. The lock file is
        // not expected either, so this failure must come before setup creates one.
        std::vector<std::string> expectedNames = {"stats.dat"};
        if (c.contents) expectedNames.push_back("sysop.cfg");
        EXPECT_EQ(fresh.Names(), expectedNames);
        if (c.contents) {
            EXPECT_EQ(fresh.Read("sysop.cfg"), c.contents);
        }
    }
}

TEST_F(SetupTest, InputEndingMidDialogueStopsWithoutSaving) {
    // The script ends at the third number. The two numbers already given must not reach the disk,
    // because a reset writes nothing until its last question is answered.
    EXPECT_EQ(Run({"1", "11", "22"}), 1);
    EXPECT_NE(transcript.find("Setup stopped: input ended"), std::string::npos);
    EXPECT_EQ(dir.Read("sysop.cfg"), oldConfig);
    EXPECT_EQ(dir.Read("qd.log"), "old log\r\n");
    EXPECT_FALSE(dir.Exists("maint.dat"));
    EXPECT_FALSE(dir.Exists("qdusers.dat"));
}

TEST_F(SetupTest, WhatHappensOnDiskDuringADialogueStays) {
    // A caller cracks the vault while the sysop types the bulletin paths: the crack stays.
    VaultConfig cracked = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    cracked.winnerName = "John Roe";
    cracked.lastPlayer = "John Roe";
    {
        // The third read is the second path, so the first path has already been typed when the
        // crack is written. Setup must merge the paths into the file as it is at the time of
        // saving: a copy read earlier would wipe out the winner.
        ConsoleWithNeighbour console({"2", "/new/color.ans", "/new/ascii.asc", "4"}, 3, [&] {
            WriteVaultConfig(dir.path(), cracked, RealFileSystem::Instance());
        });
        ASSERT_EQ(RunSetup(console, clock, dir.path(), RealFileSystem::Instance()), 0);
    }
    // Compares the whole configuration: the crack from the caller together with both new paths,
    // and nothing else changed.
    VaultConfig expected = cracked;
    expected.colorBulletinPath = "/new/color.ans";
    expected.asciiBulletinPath = "/new/ascii.asc";
    EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()), expected);

    // The bulletin paths are changed during a reset: the reset keeps the paths on disk.
    VaultConfig moved = expected;
    moved.colorBulletinPath = "/moved/color.ans";
    moved.asciiBulletinPath = "/moved/ascii.asc";
    {
        // Counting from 1, the menu choice is answer 1, the numbers are 2 to 6, the prize is 7 to
        // 13, attempts are 14 and visits 15. The change thus lands just before the last answer of
        // the reset.
        ConsoleWithNeighbour console(
            {"1", "1", "2", "3", "4", "10", "", "", "", "", "", "", "", "1", "1", "4"}, 15,
            [&] { WriteVaultConfig(dir.path(), moved, RealFileSystem::Instance()); });
        ASSERT_EQ(RunSetup(console, clock, dir.path(), RealFileSystem::Instance()), 0);
    }
    const VaultConfig reset = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(reset.colorBulletinPath, "/moved/color.ans");
    EXPECT_EQ(reset.asciiBulletinPath, "/moved/ascii.asc");
    // The file written during the dialogue still carried the crack. The reset takes the paths from
    // it but clears the crack.
    EXPECT_FALSE(reset.IsCracked());
}

TEST_F(SetupTest, ALockNeverLetGoStopsTheStepInWordsAfterItsBound) {
    // Held until the end of the test, so setup cannot obtain the lock at any point.
    FileLock node(dir / "qd.lck");  // a node that is stuck in its save
    const auto start = clock.Monotonic();
    EXPECT_EQ(Run({"3", "4"}), 1);
    // Both limits are measured on the clock given to setup: it must wait the full time, and must
    // give up within a second after it.
    EXPECT_GE(clock.Monotonic() - start, kLockWaitLimit);
    EXPECT_LT(clock.Monotonic() - start, kLockWaitLimit + std::chrono::seconds(1));
    EXPECT_NE(transcript.find("Setup stopped: " + (dir / "qd.lck").string() +
                              " stayed locked by another program for 30 seconds; setup gave up "
                              "waiting for it"),
              std::string::npos)
        << transcript;
    // The old statistics are still complete, so giving up comes before any writing.
    EXPECT_EQ(dir.Read("stats.dat"), "5\r\n1\r\n9\r\n");
}

TEST_F(SetupTest, SavesWaitForANodeThatHoldsTheLock) {
    // Atomic because the setup thread sets it while the test thread reads it.
    std::atomic<bool> done{false};
    // Declared outside the block so that the thread outlives the lock and can be joined once the
    // lock has been released.
    std::thread setup;
    {
        FileLock node(dir / "qd.lck");  // a node in the middle of its save
        setup = std::thread([&] {
            // The node lets go in real time, so the wait runs on the real clock.
            SystemClock realClock;
            ScriptedConsole console({"3", "4"});
            RunSetup(console, realClock, dir.path(), RealFileSystem::Instance());
            done = true;
        });
        // Gives setup time to reach the lock. If it did not wait, it would normally have finished
        // and changed the statistics by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // An EXPECT and not an ASSERT: leaving the function here with the thread still running
        // would destroy a joinable std::thread, which ends the whole test program.
        EXPECT_FALSE(done);
        EXPECT_EQ(dir.Read("stats.dat"), "5\r\n1\r\n9\r\n");
    }
    // The end of the block has released the lock, so setup can go on. Joining inside the block
    // would keep the lock held until setup gave up waiting.
    setup.join();
    EXPECT_EQ(dir.Read("stats.dat"), "0\r\n0\r\n0\r\n");
}

}  // namespace
}  // namespace quandrix
