// Whole visits of the game on the fake door: the screens' fields, the keys, and the files
// left behind byte for byte.
#include "game/game.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "door_fixture.h"
#include "drivers/files.h"
#include "game/data_format.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;

// The cases sit in pairs on both sides of a threshold: 9 is still level 20 while 10 drops to 19,
// 19 against 20 does the same for level 18, and 99 against 100 for level 15. From 1000000 upwards
// the level stays 0. The last distance does not fit in 32 bits, so it also holds the parameter to
// a 64-bit type.
TEST(ClosenessMeter, LevelsAreStrictAndTextsRightAligned) {
    const std::pair<int64_t, int> cases[] = {
        {0, 20},   {9, 20},    {10, 19},   {19, 19},    {20, 18},     {99, 16},
        {100, 15}, {9999, 10}, {10000, 9}, {999999, 1}, {1000000, 0}, {5000000000, 0}};
    for (const auto& [distance, level] : cases)
        EXPECT_EQ(ClosenessLevel(distance), level) << distance;
    // The width of the text equals the level, so the text works as a bar with its number at the
    // right end. Level 1 takes one column, level 9 is eight blanks and a digit, and level 20 is
    // eighteen blanks and two digits.
    EXPECT_EQ(ClosenessText(1), "1");
    EXPECT_EQ(ClosenessText(2), " 2");
    EXPECT_EQ(ClosenessText(9), "        9");
    EXPECT_EQ(ClosenessText(20), std::string(18, ' ') + "20");
}

// Halves go to the even neighbour, so 0.5 gives 0 and 2.5 gives 2, while 3.5 gives 4. Reading
// stops at the first character that cannot continue the number, which makes "1,000" a 1, and an
// entry without a leading number counts as 0.
TEST(GuessEntry, TheLeadingNumberRoundedHalfToEven) {
    // clang-format off
    const std::pair<const char*, int32_t> cases[] = {
        {"0.6", 1}, {"0.5", 0}, {"12abc", 12}, {"1,000", 1}, {"-5", -5}, {"abc", 0},
        {"", 0},    {"2.5", 2}, {"3.5", 4},    {"-1", -1},   {"999999999", 999999999}};
    // clang-format on
    for (const auto& [entry, value] : cases) EXPECT_EQ(EntryValue(entry), value) << entry;
    // A number that is not negative gets a blank where the minus sign would stand. The screen
    // checks further down rely on this, as in " 10" and " 100".
    EXPECT_EQ(ShownNumber(0), " 0");
    EXPECT_EQ(ShownNumber(-7), "-7");
}

// Builds a complete game directory for each test, with a vault that is not cracked, and plays
// visits against it. Tests change the files or the config first, call Play with the keys, and then
// look at line.sent for what the caller saw and at dir for what was saved. Nothing here waits for
// input during a visit, so whatever should happen in the middle of one has to be scheduled before
// Play is called.
class GameTest : public test::DoorFixture {
protected:
    GameTest() {
        config.colorBulletinPath = "bull/winner.ans";
        config.asciiBulletinPath = "bull/winner.asc";
        config.combination = {12, 1, 50, 99};
        config.prizeLines = {"A new modem", "", "and fame", "", "", "", "the end"};
        config.lastPlayer = "SysOp";
        config.highNumber = 100;
        config.resetDate = "06-01-1994";
        config.attemptsPerVisit = 2;
        config.visitsPerDay = 3;
        WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
        // The three numbers are the wrong attempts, the times cracked and the games played, in
        // that order. The tests show it by what moves: a plain quit turns 4 into 5, two failed
        // attempts turn 10 into 12, and a crack turns 0 into 1.
        dir.Write("stats.dat", "10\r\n0\r\n4\r\n");
        // The same day as the one the visits are logged under, so the daily maintenance does not
        // run unless a test puts another date here.
        dir.Write("maint.dat", "\"06-14-1994\"\r\n");
        // The first line is the number of entries, and each entry holds a name, a date and the
        // visits made on that date. The caller, Jane Doe, is not listed yet, so a first visit
        // appends an entry for her.
        dir.Write("qdusers.dat", "1\r\n\"Nobody\",\"06-14-1994\",1\r\n");
        std::filesystem::create_directory(dir / "bull");
        // Each screen file is reduced to a cursor save, a move to the top left and the file's own
        // name. A test can then tell which screen was sent by searching line.sent for a name such
        // as qd006.
        for (const char* name :
             {"qd001", "qd003", "qd004", "qd006", "qd007", "qd008", "qd009", "qd010", "qd011"}) {
            dir.Write(std::string(name) + ".dat", std::string("\x1b[s\x1b[1;1H") + name + "\r\n");
        }
        dir.Write("DOOR.SYS", test::SampleDoorSys());
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
    }

    // Plays a visit: the terminal answers the ANSI request, then the caller types keys.
    // Returns the exit status.
    int Play(const std::string& keys, bool answerAnsi = true) {
        if (answerAnsi) {
            // The ANSI request, then the UTF-8 probe as a code page 437 terminal answers it.
            wait.After(100ms, [this] { line.Arrive("\x1b[1;1R"); });
            wait.After(150ms, [this] { line.Arrive("\x1b[1;3R"); });
        }
        // All the keys arrive in one burst at three seconds, after both terminal answers, and
        // later prompts read what is left of it. The keys are copied into the callback because it
        // may outlive the argument, for instance when the visit ends before the three seconds are
        // over.
        wait.After(3s, [this, keys] { line.Arrive(keys); });
        // A new Game for each call means that a test which plays several visits carries its state
        // from one to the next only through the files and the fixture's fakes.
        Game game(door(), dir.path());
        return ExpectExit([&] { game.StartGame((dir / "door.cfg").string() + " STDIO"); });
    }

    // Runs f in a child process and returns its exit status (98 when it did not exit).
    template <typename F>
    static int InChild(F f) {
        // The child works on a copy of the fixture, so its line.sent, systemLog and failed
        // expectations never reach the parent. Only the exit status and the files on disk do,
        // which is why the callers encode their findings in the returned number. That number has
        // to fit in eight bits and should stay clear of 98.
        const pid_t pid = fork();
        // Leaving with _exit skips destructors and exit handlers, so the child does not run the
        // cleanup of the fixture that the parent is still using.
        if (pid == 0) _exit(f());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    }

public:
    // (Public for the tables of cases that prepare a visit.)
    // The caller goes away after the given time.
    void HangUpAt(std::chrono::milliseconds at) {
        wait.After(at, [this] { line.carrierLost = true; });
    }
    // DOOR.SYS with the first line that reads from as to instead.
    void WriteDoorSysField(const std::string& from, const std::string& to) {
        // The search includes the line ends on both sides, so "GR" matches only as a whole line
        // and never inside a longer one; the 4 added to the length covers those two line ends. The
        // field has to be present and cannot be the very first line. If it is not found, replace
        // throws std::out_of_range.
        std::string doorSys = test::SampleDoorSys();
        doorSys.replace(doorSys.find("\r\n" + from + "\r\n"), from.size() + 4,
                        "\r\n" + to + "\r\n");
        dir.Write("DOOR.SYS", doorSys);
    }
    using DoorFixture::dir;

protected:
    // The winning keys for the fixture's combination.
    static constexpr const char* kWinningKeys = "\r\rT12\r1\r50\r99\r\r";

    // What the constructor wrote to sysop.cfg. Changing it in a test has no effect on the game
    // until WriteVaultConfig is called again. Tests also copy it to build the file they expect
    // after a visit.
    VaultConfig config;
};

// Quitting without a single guess still counts as a game played and as a visit, and still makes
// the caller the last player. The number of wrong attempts stays at 10 because no attempt was
// finished.
TEST_F(GameTest, QuittingWithTriesLeftSavesTheGameAndTheLastPlayer) {
    EXPECT_EQ(Play("\r\rq\r"), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n0\r\n5\r\n");
    VaultConfig expected = config;
    expected.lastPlayer = "Jane Doe";
    // Comparing with the formatted config checks the whole file, so a visit that disturbed any
    // other setting would fail here as well.
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(expected));
    EXPECT_EQ(dir.Read("qdusers.dat"),
              "2\r\n\"Nobody\",\"06-14-1994\",1\r\n\"Jane Doe\",\"06-14-1994\",1\r\n");
    EXPECT_EQ(dir.Read("qd.log"), "Jane Doe entered Quandrix 06-14-1994 21:07:33\r\n");
    EXPECT_EQ(line.sent.find("Out of Tries"), std::string::npos);
    // The statistics screen showed the counts read at the start, and the last player.
    EXPECT_NE(line.sent.find("\x1b[9;13f\x1b[1;32;40m 10\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("\x1b[13;13f\x1b[1;32;40m 0\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("The last player to attempt the combination was SysOp"),
              std::string::npos);
}

TEST_F(GameTest, TheGameScreenShowsItsFieldsAndTheAttemptsLeft) {
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    EXPECT_NE(line.sent.find("\x1b[14;5f\x1b[1;31;40m 100\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("\x1b[15;23f\x1b[0;31;47mA new modem\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("\x1b[21;23f\x1b[0;31;47mthe end\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("Quandrix was reset on 06-01-1994"), std::string::npos);
    // The field is first blanked over six columns and the cursor is put back to its start before
    // the number is written. Without the blanks, a shorter number would leave digits of a longer
    // one standing. The 2 is attemptsPerVisit.
    EXPECT_NE(line.sent.find("\x1b[11;54f\x1b[0;30;40m      \x1b[0m\x1b[11;54f\x1b[1;35;40m 2"),
              std::string::npos);
}

// Refused entries use up neither a number nor an attempt: after abc, 0, -5 and 101 the game is
// still asking for the first number, which 13 then answers. Each of the two attempts has at least
// one wrong number, so the wrong attempts go from 10 to 12. The lower-case t shows that the menu
// ignores case.
TEST_F(GameTest, RunningOutOfTriesCountsEveryWrongAttempt) {
    // Refused entries first (a word, zero, below 1, above the high number), then numbers.
    // clang-format off
    EXPECT_EQ(Play("\r\rT" "abc\r" "0\r" "-5\r" "101\r" "13\r" "1\r" "50\r" "99\r"
                   "t" "12\r" "2\r" "50\r" "0.6\r" "\r"),
              // clang-format on
              0);
    EXPECT_EQ(dir.Read("stats.dat"), "12\r\n0\r\n5\r\n");
    EXPECT_NE(line.sent.find("-- Out of Tries for this Session --"), std::string::npos);
    // The first attempt: 13 for 12 shows 20 levels; 1 for 1 and the others were right.
    EXPECT_NE(line.sent.find("\x1b[6;57f\x1b[1;37;41m" + std::string(18, ' ') + "20\x1b[0m"),
              std::string::npos);
    // The rows from 6 to 9 belong to the four numbers in order, so row 7 is the second one. A
    // right number also rings the bell, the \a at the end.
    EXPECT_NE(line.sent.find("\x1b[7;57f\x1b[1;37;42mClick! You Got It!!!!\x1b[0m\a"),
              std::string::npos);
    // 0.6 reads as 1, 98 away from 99: levels 1 to 16.
    EXPECT_NE(line.sent.find("\x1b[9;57f\x1b[1;37;41m" + std::string(14, ' ') + "16\x1b[0m"),
              std::string::npos);
    // The fourth number was right in the first attempt only, so row 9 must not show a second
    // click. The second search starts one character after the first match, which keeps it from
    // finding the same text again.
    const std::string click = "\x1b[9;57f\x1b[1;37;42mClick!";
    EXPECT_EQ(line.sent.find(click, line.sent.find(click) + 1), std::string::npos);
}

// A win changes three files and creates two. The crack counter goes up but the wrong attempts do
// not, and the log line of the crack follows the line of the entry.
TEST_F(GameTest, CrackingTheVaultRecordsTheWinnerAndWritesBothBulletins) {
    EXPECT_EQ(Play("\r\rT12\r1\r50\r99\r\r"), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n1\r\n5\r\n");
    VaultConfig expected = config;
    expected.crackedFlag = "YES";
    expected.winnerName = "Jane Doe";
    expected.crackedDate = "06-14-1994";
    expected.lastPlayer = "Jane Doe";
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(expected));
    EXPECT_EQ(dir.Read("qd.log"),
              "Jane Doe entered Quandrix 06-14-1994 21:07:33\r\n"
              "Jane Doe cracked the QUANDRIX!\r\n");
    EXPECT_NE(line.sent.find("You Won the PRIZE!"), std::string::npos);

    const std::string shade(78, '\xB0');
    const std::string ascii = dir.Read("bull/winner.asc");
    const std::vector<std::string> lines = SplitLines(ascii);
    // An assertion rather than an expectation, because the checks below index into the lines and
    // would read past the end of a shorter file.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], " " + shade);
    EXPECT_EQ(lines[2], " \xB0\xDB" + std::string(16, ' ') +
                            "\xB0 \xB1 \xB2 \xDB     CONGRATULATIONS!"
                            "    \xDB \xB2 \xB1 \xB0" +
                            std::string(19, ' ') + "\xDB\xB0");
    EXPECT_EQ(lines[5], " Quandrix v4.3" + std::string(48, ' ') + "We have a winner!");
    // The banner lines all have the same width, one blank and 78 characters. The title line
    // reaches it as 14 characters of name and version, 48 blanks and the 17 characters of the
    // message, which makes 79.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lines[i].size(), 79u) << i;
    EXPECT_EQ(lines[10], std::string(9, ' ') + "The WINNER was: Jane Doe");
    EXPECT_EQ(lines[12], std::string(9, ' ') + "The PRIZE was: A new modem");
    EXPECT_EQ(lines[13], std::string(24, ' '));
    EXPECT_EQ(lines[14], std::string(24, ' ') + "and fame");
    EXPECT_EQ(lines[18], std::string(24, ' ') + "the end");
    EXPECT_EQ(ascii.substr(ascii.size() - 2), "\r\n");

    const std::vector<std::string> color = SplitLines(dir.Read("bull/winner.ans"));
    ASSERT_EQ(color.size(), 21u);
    EXPECT_EQ(color[0], "\x1b[40m\x1b[2J\x1b[1C\x1b[0;1;34m" + shade);
    EXPECT_EQ(color[5], "\x1b[6H\x1b[33m Quandrix v4.3    \x1b[44CWe have a winner!\x1b[7H\x1b[s");
    // From this line on, the index in the file equals the screen row named in the escape sequence.
    // The left margin is a cursor move of nine columns instead of nine blanks, and the 15 blanks
    // on the later prize lines stand for the width of the label.
    EXPECT_EQ(color[11], "\x1b[11H\x1b[9C\x1b[33mThe WINNER was: Jane Doe");
    EXPECT_EQ(color[13], "\x1b[13H\x1b[9CThe PRIZE was: A new modem");
    EXPECT_EQ(color[14], "\x1b[14H\x1b[9C" + std::string(15, ' '));
    EXPECT_EQ(color[19], "\x1b[19H\x1b[9C" + std::string(15, ' ') + "the end");
    EXPECT_EQ(color[20], "\x1b[20H\x1b[0m");
}

// With the vault cracked, two returns are enough to end the visit, since there is no menu to
// answer. Neither the games played nor the last player changes.
TEST_F(GameTest, ACrackedVaultShowsTheWinnerAndChangesNothing) {
    config.crackedFlag = "YES";
    config.winnerName = "Ann";
    config.crackedDate = "06-13-1994";
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    const std::string before = dir.Read("sysop.cfg");
    EXPECT_EQ(Play("\r\r"), 0);
    EXPECT_NE(line.sent.find("The Quandrix was cracked on 06-13-1994"), std::string::npos);
    EXPECT_NE(line.sent.find("The winner was Ann"), std::string::npos);
    EXPECT_NE(line.sent.find("Please leave your SysOp a message that the QUANDRIX was cracked!"),
              std::string::npos);
    EXPECT_EQ(dir.Read("sysop.cfg"), before);
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n0\r\n4\r\n");
}

// The flag is compared with its case, so "yes" leaves the vault open and the menu still appears
// and takes the Q.
TEST_F(GameTest, OnlyExactlyYesIsCracked) {
    config.crackedFlag = "yes";
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    EXPECT_EQ(line.sent.find("was cracked on"), std::string::npos);
}

// Three visits against a limit of three is already too many, as the visit now starting would be
// the fourth. The entry line is still in qd.log, so it is written before the visits are checked.
TEST_F(GameTest, TheDaysVisitsUsedUpRefuseTheCaller) {
    dir.Write("qdusers.dat",
              "2\r\n\"Nobody\",\"06-14-1994\",1\r\n\"Jane Doe\",\"06-14-1994\",3\r\n");
    const std::string visitors = dir.Read("qdusers.dat");
    EXPECT_EQ(Play("\r"), 0);
    EXPECT_NE(line.sent.find("qd006"), std::string::npos);
    EXPECT_EQ(dir.Read("qdusers.dat"), visitors);
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n0\r\n4\r\n");
    EXPECT_EQ(dir.Read("qd.log"), "Jane Doe entered Quandrix 06-14-1994 21:07:33\r\n");
}

// The day's list starts with a placeholder named "Nobody": a caller of that name is not it,
// gets an entry of their own, and is refused only once their own visits are used up.
TEST_F(GameTest, ACallerNamedNobodyIsNotTheListsPlaceholder) {
    config.visitsPerDay = 1;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    std::string doorSys = test::SampleDoorSys();
    doorSys.replace(doorSys.find("Jane Doe"), 8, "Nobody");
    dir.Write("DOOR.SYS", doorSys);
    // Expectations for one starting list. When the caller is refused, the list must be unchanged,
    // so the loop compares it with before and leaves after unused.
    struct Case {
        std::string name;
        std::string before;
        bool refused;
        std::string after;  // the list after the visit
    };
    const std::string placeholder = "\"Nobody\",\"06-14-1994\",1\r\n";
    // The limit is one visit here. What marks the placeholder is its place at the head of the list
    // and not its name: in the second case the caller is refused because of the second entry, and
    // in the third case five visits on the placeholder do not count against the caller.
    const Case cases[] = {
        {"the first visit", "1\r\n" + placeholder, false, "2\r\n" + placeholder + placeholder},
        {"the second", "2\r\n" + placeholder + placeholder, true, ""},
        {"a placeholder with more visits", "1\r\n\"Nobody\",\"06-14-1994\",5\r\n", false,
         "2\r\n\"Nobody\",\"06-14-1994\",5\r\n" + placeholder},
        {"after another caller", "2\r\n" + placeholder + "\"Jane Doe\",\"06-14-1994\",1\r\n", false,
         "3\r\n" + placeholder + "\"Jane Doe\",\"06-14-1994\",1\r\n" + placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("qdusers.dat", c.before);
        // The output of the earlier cases would otherwise still contain qd006 and make a later
        // case look refused.
        line.sent.clear();
        EXPECT_EQ(Play("\r\rq\r"), 0);
        EXPECT_EQ(line.sent.find("qd006") != std::string::npos, c.refused);
        EXPECT_EQ(dir.Read("qdusers.dat"), c.refused ? c.before : c.after);
    }
}

// Jane Doe had used all three of her visits on the old date and is admitted again, because the
// maintenance cuts the list back to a fresh placeholder before her visit is counted. The dates
// also test the comparison: as plain text "12-31-1993" sorts after "06-14-1994", although it is
// the earlier day.
TEST_F(GameTest, TheFirstVisitOfANewDayRunsTheMaintenance) {
    dir.Write("maint.dat", "\"12-31-1993\"\r\n");
    dir.Write("qdusers.dat",
              "2\r\n\"Nobody\",\"12-31-1993\",1\r\n\"Jane Doe\",\"12-31-1993\",3\r\n");
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    EXPECT_EQ(dir.Read("maint.dat"), "\"06-14-1994\"\r\n");
    EXPECT_EQ(dir.Read("qdusers.dat"),
              "2\r\n\"Nobody\",\"06-14-1994\",1\r\n\"Jane Doe\",\"06-14-1994\",1\r\n");
    EXPECT_EQ(dir.Read("qd.log"),
              "Jane Doe entered Quandrix 06-14-1994 21:07:33\r\nDaily maintenance was run.\r\n");
}

// The opposite trap to the test above: "01-02-1995" sorts before "06-14-1994" as text but is the
// later day. The stored date has to stay as it is, so that the maintenance does not run again for
// days already handled.
TEST_F(GameTest, AClockSetBackSkipsTheMaintenance) {
    dir.Write("maint.dat", "\"01-02-1995\"\r\n");
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    EXPECT_EQ(dir.Read("maint.dat"), "\"01-02-1995\"\r\n");
    EXPECT_EQ(dir.Read("qd.log").find("maintenance"), std::string::npos);
}

// The two returns only reach the menu, and no key follows. Unlike a quit with Q, a time-out leaves
// the games played at 4 and SysOp as the last player, yet the exit status is still 0.
TEST_F(GameTest, AMenuTimeOutEndsTheVisitWithNothingSaved) {
    EXPECT_EQ(Play("\r\r"), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n0\r\n4\r\n");
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(config));
    EXPECT_NE(line.sent.find("Thank you for using"), std::string::npos);
}

TEST_F(GameTest, ACallerIdleInTheMiddleOfAnAttemptIsLetGo) {
    // With a high number of 0 every entry is refused and asked again, each after its own
    // 180 seconds; the caller is still let go 240 seconds after the last key.
    config.highNumber = 0;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    EXPECT_EQ(Play("\r\rT5\r"), 0);
    EXPECT_NE(line.sent.find("Keyboard timeout after 4.0 minutes . . ."), std::string::npos);
    EXPECT_EQ(line.sent.find("Sorry, but your time has expired!"), std::string::npos);
    // The keys come at three seconds, so the limit of 240 seconds ends the visit at about 243. If
    // every refused entry started the idle time again, the clock would run past five minutes.
    EXPECT_LT(clock.Monotonic(), 5min);
}

TEST_F(GameTest, AHalfAnsweredTerminalIsSentBackWithoutATrace) {
    EXPECT_EQ(Play("", /*answerAnsi=*/false), 0);
    EXPECT_NE(line.sent.find("This Door requires ANSI.SYS compatibility!"), std::string::npos);
    EXPECT_FALSE(dir.Exists("qd.log"));
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Nobody\",\"06-14-1994\",1\r\n");
}

TEST_F(GameTest, ACallerWhoDeclinesColourGoesBack) {
    std::string doorSys = test::SampleDoorSys();
    doorSys.replace(doorSys.find("\r\nGR\r\n"), 6, "\r\nNG\r\n");
    dir.Write("DOOR.SYS", doorSys);
    EXPECT_EQ(Play("n"), 0);
    EXPECT_NE(line.sent.find("You will need to be in Color Mode to use Quandrix!"),
              std::string::npos);
    EXPECT_FALSE(dir.Exists("qd.log"));
}

TEST_F(GameTest, ACallerWhoTakesColourSeesTheRestInColour) {
    std::string doorSys = test::SampleDoorSys();
    doorSys.replace(doorSys.find("\r\nGR\r\n"), 6, "\r\nNG\r\n");
    dir.Write("DOOR.SYS", doorSys);
    // No key follows the y, so the lost line is what ends this visit. The exit status is of no
    // interest here and is ignored.
    HangUpAt(10s);
    Play("y");
    const size_t prompt = line.sent.find("Type Y to switch to Color or N to return to BBS");
    ASSERT_NE(prompt, std::string::npos);
    // Before the answer the caller gets no colours at all; after it, the game's colours.
    EXPECT_GT(line.sent.find(";40m"), prompt);
    EXPECT_NE(line.sent.find("\x1b[1;31;40m Press <", prompt), std::string::npos);
    EXPECT_TRUE(door().ColorOn());
}

TEST_F(GameTest, AMissingFileIsNamedAndNothingIsCreated) {
    for (const char* name : {"sysop.cfg", "stats.dat", "maint.dat", "qdusers.dat"}) {
        test::TempDir fresh;  // reuse the fixture's files minus one
        for (const std::string& file : dir.Names()) {
            // copy_file cannot copy the bull directory, and the error log and the lock file are
            // not data the game needs in order to start.
            if (file != name && file != "bull" && file != "LINTIX.ERR" && file != "qd.lck") {
                std::filesystem::copy_file(dir / file, fresh / file);
            }
        }
        const std::vector<std::string> before = fresh.Names();
        // The copied door.cfg still names the DOOR.SYS of the fixture's own directory, so it is
        // rewritten to point at the copy. The list of names taken before stays valid, because a
        // file of that name was already there.
        fresh.Write("door.cfg", (fresh / "DOOR.SYS").string() + "\r\nBBS\r\nSam\r\nSysop\r\n");
        wait.After(100ms, [this] { line.Arrive("\x1b[1;1R"); });
        wait.After(150ms, [this] { line.Arrive("\x1b[1;3R"); });
        line.Open();
        Game game(door(), fresh.path());
        // Closed for repairs: a failure the sysop must mend, status 1.
        EXPECT_EQ(ExpectExit([&] { game.StartGame((fresh / "door.cfg").string() + " STDIO"); }), 1);
        EXPECT_NE(line.sent.find(std::string("its file ") + name + " is missing."),
                  std::string::npos)
            << name;
        std::vector<std::string> after = fresh.Names();
        std::erase(after, "qd.lck");  // the nodes' lock, not a data file
        std::erase(after, "qd.log");
        std::vector<std::string> expectedNames = before;
        std::erase(expectedNames, "qd.log");
        EXPECT_EQ(after, expectedNames) << name;
        line.sent.clear();
    }
}

TEST_F(GameTest, AVisitorListOfGarbageDoesNotStopTheGame) {
    // The explicit length carries zero bytes into the file; a string built from the literal alone
    // would end at the first of them. Nothing in the file can be read as an entry, so the list is
    // started again with only this caller in it.
    dir.Write("qdusers.dat", std::string("\xff\x01garbage, \"\r\n\0\0\0", 16));
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Jane Doe\",\"06-14-1994\",1\r\n");
}

// The list is not capped: 200 callers who have each used their visits are all kept, and the new
// one is appended as entry 201 with a count of her own.
TEST_F(GameTest, EveryCallerOfABusyDayIsCountedAndLimited) {
    VisitorList busy;
    for (int i = 0; i < 200; ++i)
        busy.entries.push_back({"Caller " + std::to_string(i), "06-14-1994", 3});
    WriteVisitorList(dir.path(), busy, RealFileSystem::Instance());
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    const VisitorList after = ReadVisitorList(dir.path(), RealFileSystem::Instance());
    ASSERT_EQ(after.count(), 201);
    EXPECT_EQ(after.entries.back(), (VisitorEntry{"Jane Doe", "06-14-1994", 1}));
}

TEST_F(GameTest, ANameWithQuotesIsStillCountedAgainstItsLimit) {
    std::string doorSys = test::SampleDoorSys();
    doorSys.replace(doorSys.find("Jane Doe"), 8, "Jo \"JD\" Doe");
    dir.Write("DOOR.SYS", doorSys);
    // A quote inside a name is stored doubled. If reading did not undo that, the stored name would
    // differ from the caller's and each visit would look like the first.
    dir.Write("qdusers.dat", "1\r\n\"Jo \"\"JD\"\" Doe\",\"06-14-1994\",3\r\n");
    EXPECT_EQ(Play("\r"), 0);
    EXPECT_NE(line.sent.find("qd006"), std::string::npos);  // refused: the third visit was the last
}

TEST_F(GameTest, AResetWhileTheCallerPlaysIsNotOpenedByTheOldCombination) {
    // The sysop resets the vault after the caller has read it, before the winning guess.
    VaultConfig reset = config;
    reset.combination = {5, 6, 7, 8};
    reset.prizeLines = {"A new prize", "", "", "", "", "", ""};
    reset.resetDate = "06-14-1994";
    // Two seconds falls between the terminal's answers and the keys at three seconds, so the game
    // holds the old combination while the file already has the new one. The log is replaced as
    // well, so the caller's own entry line is gone from it.
    wait.After(2s, [&] {
        WriteVaultConfig(dir.path(), reset, RealFileSystem::Instance());
        dir.Write("qd.log", LogHeader("06-14-1994", "21:07:35"));
    });
    EXPECT_EQ(Play(kWinningKeys), 0);
    // Only the last player is carried into the file as it now stands. Saving the config read at
    // the start of the visit would undo the reset and bring back the old combination and prize.
    VaultConfig expected = reset;
    expected.lastPlayer = "Jane Doe";
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(expected));
    EXPECT_EQ(dir.Read("stats.dat"), "10\r\n0\r\n5\r\n");  // a game played, no crack
    EXPECT_EQ(dir.Read("qd.log"), LogHeader("06-14-1994", "21:07:35"));
    EXPECT_NE(line.sent.find("The SysOp reset the vault while you played!"), std::string::npos);
    EXPECT_EQ(line.sent.find("You Won the PRIZE!"), std::string::npos);
    EXPECT_FALSE(dir.Exists("bull/winner.asc"));
    EXPECT_NE(line.sent.find("Thank you for using"), std::string::npos);
}

// Where a kill stops the winning save: at the named file's nth replacement or append
// (qd.log's first line is the caller's entry), or nowhere.
struct StopPoint {
    const char* file;
    FileOp op;
    int occurrence;
    bool cracked;  // sysop.cfg cracked with the winner afterwards
    bool logged;   // the crack's line in qd.log
    bool counted;  // the crack counted in stats.dat
};

class WinningSaveKilled : public GameTest, public ::testing::WithParamInterface<StopPoint> {};

// The fault ends the whole process with status 77, so the visit has to run in a child while the
// parent reads what reached the disk. Because the counter is written last, a kill can leave a
// winner who is not counted, but not a counted crack without a winner.
TEST_P(WinningSaveKilled, LeavesNoCountedCrackWithoutItsWinner) {
    const StopPoint stop = GetParam();
    const int status = InChild([&] {
        if (stop.file[0] != '\0') {
            Fault kill;
            kill.op = stop.op;
            kill.fileName = stop.file;
            kill.occurrence = stop.occurrence;
            kill.exitStatus = 77;
            files.Inject(kill);
        }
        return Play(kWinningKeys);
    });
    EXPECT_EQ(status, stop.file[0] != '\0' ? 77 : 0);
    const VaultConfig after = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    const VaultStats stats = ReadVaultStats(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(after.IsCracked(), stop.cracked);
    if (after.IsCracked()) {
        EXPECT_EQ(after.winnerName, "Jane Doe");
    }
    EXPECT_EQ(dir.Read("qd.log").find("cracked the QUANDRIX!") != std::string::npos, stop.logged);
    EXPECT_EQ(stats.timesCracked, stop.counted ? 1 : 0);
    // The games played and the times cracked are saved in the same replacement, so either both
    // have gone up or neither has.
    EXPECT_EQ(stats.gamesPlayed, stop.counted ? 5 : 4);
    // A counted crack always has its winner.
    if (stats.timesCracked == 1) {
        EXPECT_TRUE(after.IsCracked());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachReplacement, WinningSaveKilled,
    ::testing::Values(StopPoint{"sysop.cfg", FileOp::Replace, 1, false, false, false},
                      StopPoint{"qd.log", FileOp::Append, 2, true, false, false},
                      StopPoint{"stats.dat", FileOp::Replace, 1, true, true, false},
                      StopPoint{"", FileOp::Replace, 0, true, true, true}),
    [](const auto& info) {
        const std::string file = info.param.file;
        if (file.empty()) return std::string("NoKill");
        std::string name = "Before_" + file;
        // Names of parameterized tests may hold only letters, digits and underscores, so the dot
        // of the file name has to go: sysop.cfg becomes Before_sysop_cfg.
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

TEST_F(GameTest, CountersStopAtTheLargest32BitNumber) {
    dir.Write("stats.dat", "2147483647\r\n2147483647\r\n2147483647\r\n");
    dir.Write("qdusers.dat", "1\r\n\"Jane Doe\",\"06-14-1994\",2147483646\r\n");
    config.visitsPerDay = 2147483647;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    // The first attempt is wrong and the second one wins, so the visit tries to raise all three
    // counters of stats.dat. Each is already at the largest value and has to stay there instead of
    // wrapping to a negative number. The visits start one below the limit, so this visit is still
    // admitted and brings them to it.
    EXPECT_EQ(Play("\r\rT1\r1\r1\r1\rT12\r1\r50\r99\r\r"), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "2147483647\r\n2147483647\r\n2147483647\r\n");
    EXPECT_EQ(dir.Read("qdusers.dat"), "1\r\n\"Jane Doe\",\"06-14-1994\",2147483647\r\n");
    EXPECT_NE(line.sent.find("You Won the PRIZE!"), std::string::npos);
}

// A save that simply renamed a new file over the name would replace the link itself and leave the
// linked file with its old text.
TEST_F(GameTest, ASymlinkedBulletinKeepsItsLinkAndItsTargetIsWritten) {
    test::TempDir bbs;
    bbs.Write("winner.asc", "old");
    std::filesystem::create_symlink(bbs / "winner.asc", dir / "bull/winner.asc");
    EXPECT_EQ(Play(kWinningKeys), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "bull/winner.asc"));
    EXPECT_NE(bbs.Read("winner.asc").find("The WINNER was: Jane Doe"), std::string::npos);
}

TEST_F(GameTest, ABulletinInADirectoryTheDoorCannotWriteIsStillUpdated) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The game directory is the door's; the bulletins' directory is the BBS's, but the
    // bulletin itself may be written.
    dir.Write("bull/winner.asc", "old");
    dir.Write("bull/winner.ans", "old");
    // The sysop lets the door's user read and write the game's files (sysop.cfg is saved
    // owner and group only, so it is opened up here for the other user).
    for (const char* name :
         {"bull/winner.asc", "bull/winner.ans", "qd.log", "DOOR.SYS", "sysop.cfg"}) {
        if (!dir.Exists(name)) dir.Write(name, "");
        ASSERT_EQ(chmod((dir / name).c_str(), 0666), 0);
    }
    std::filesystem::remove(dir / "qd.log");
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // The bulletins' directory belongs to root and is closed to others for writing, so no
    // temporary file can be made beside a bulletin. The save has to write into the existing file,
    // which mode 0666 allows.
    ASSERT_EQ(chmod((dir / "bull").c_str(), 0755), 0);
    const int status = InChild([&] {
        // The group has to change first, since the process loses the right to change it once it
        // has given up root. The 99 tells a failed switch apart from the result of a visit.
        if (setgid(65534) != 0 || setuid(65534) != 0) return 99;
        return Play(kWinningKeys);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).IsCracked());
    EXPECT_NE(dir.Read("bull/winner.asc").find("The WINNER was: Jane Doe"), std::string::npos);
    EXPECT_NE(dir.Read("bull/winner.ans").find("The WINNER was: Jane Doe"), std::string::npos);
    EXPECT_FALSE(dir.Exists("LINTIX.ERR"));
}

// A bulletin the door cannot write costs the winner nothing; the sysop reads why in a note
// of the system log, which a host could otherwise show the winner on standard error.
TEST_F(GameTest, ABulletinThatCannotBeWrittenIsANoteAndTheCrackCounts) {
    std::filesystem::create_directory(dir / "bull/winner.asc");  // no file can go there
    EXPECT_EQ(Play(kWinningKeys), 0);
    EXPECT_TRUE(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).IsCracked());
    ASSERT_EQ(systemLog.notes.size(), 1u) << ::testing::PrintToString(systemLog.lines);
    EXPECT_EQ(systemLog.notes[0].rfind("The winners bulletin cannot be written: ", 0), 0u)
        << systemLog.notes[0];
    // Every line in the system log is that one note, so nothing was reported as an error.
    EXPECT_EQ(systemLog.notes, systemLog.lines);
}

TEST_F(GameTest, SymlinkedDataFilesStayLinksAndTheirTargetsAreSaved) {
    test::TempDir elsewhere;
    for (const char* name : {"stats.dat", "sysop.cfg"}) {
        std::filesystem::rename(dir / name, elsewhere / name);
        std::filesystem::create_symlink(elsewhere / name, dir / name);
    }
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    for (const char* name : {"stats.dat", "sysop.cfg"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
    }
    EXPECT_EQ(elsewhere.Read("stats.dat"), "10\r\n0\r\n5\r\n");
    EXPECT_EQ(ReadVaultConfig(elsewhere.path(), RealFileSystem::Instance()).lastPlayer, "Jane Doe");
}

// What is removed is a dot, the name of a game file, another dot and six letters or digits. The
// ending "keep" has only four characters, so that file does not match and has to survive.
TEST_F(GameTest, AVisitRemovesWhatKilledSavesLeftBehind) {
    const char* leftovers[] = {".stats.dat.a1B2c3", ".sysop.cfg.XyZ789", ".qdusers.dat.000000",
                               ".maint.dat.abcdef", ".qd.log.Q1w2E3"};
    for (const char* name : leftovers) dir.Write(name, "half a save");
    dir.Write(".stats.dat.keep", "not a temporary");
    EXPECT_EQ(Play("\r\rQ\r"), 0);
    for (const char* name : leftovers) EXPECT_FALSE(dir.Exists(name)) << name;
    EXPECT_TRUE(dir.Exists(".stats.dat.keep"));
}

TEST_F(GameTest, AGameFileThatCannotBeWrittenIsSaidSo) {
    // qd.log refuses the caller's entry line (a full disk, a read-only file).
    for (const int err : {ENOSPC, EACCES}) {
        Fault refused;
        refused.op = FileOp::Append;
        refused.fileName = "qd.log";
        refused.err = err;
        files.Inject(refused);
        line.sent.clear();
        EXPECT_EQ(Play(""), 1) << err;
        // The fault is taken out before the next round, which sets its own with a different error.
        files.Clear();
        EXPECT_NE(
            line.sent.find("Quandrix is closed for repairs: its file qd.log cannot be written."),
            std::string::npos)
            << err;
        EXPECT_TRUE(systemLog.Has("Quandrix is closed for repairs: cannot write ")) << err;
        EXPECT_NE(dir.Read("LINTIX.ERR").find("Lintix: ERROR #"), std::string::npos);
        EXPECT_FALSE(dir.Exists("qd.log"));
    }
}

// The end-of-visit save of sysop.cfg fails as the system would report it: the error log
// gets the door's code for it, and the sysop reads why.
TEST_F(GameTest, ASaveThatFailsLogsTheDoorsCodeForTheSystemsReason) {
    const struct {
        int err;
        const char* entry;
        const char* reason;
    } cases[] = {{ENOSPC, "ERROR #  61 ", "No space left on device"},
                 {EIO, "ERROR #  57 ", "Input/output error"},
                 {EACCES, "ERROR #  70 ", "Permission denied"}};
    for (const auto& [err, entry, reason] : cases) {
        // Both logs are emptied for each round, so that an entry found below belongs to this error
        // and not to the one before it.
        std::filesystem::remove(dir / "LINTIX.ERR");
        systemLog.lines.clear();
        Fault refused;
        refused.op = FileOp::Replace;
        refused.fileName = "sysop.cfg";
        refused.err = err;
        files.Inject(refused);
        EXPECT_EQ(Play("\r\rQ\r"), 1) << err;
        files.Clear();
        EXPECT_NE(dir.Read("LINTIX.ERR").find(entry), std::string::npos) << dir.Read("LINTIX.ERR");
        EXPECT_TRUE(systemLog.Has("Quandrix is closed for repairs: cannot write " +
                                  (dir / "sysop.cfg").string() + ": " + reason))
            << err;
        // The failed replacement leaves the former sysop.cfg whole, so it still names the last
        // player from before the visit.
        EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).lastPlayer, "SysOp")
            << err;
    }
}

TEST_F(GameTest, ALockFileThatCannotBeMadeClosesForRepairsWithTheReasonLogged) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // The door may append to the log and write its node's directory, but not create files
    // in the game directory.
    dir.Write("qd.log", "");
    ASSERT_EQ(chmod((dir / "qd.log").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "sysop.cfg").c_str(), 0644), 0);  // saved owner and group only
    test::TempDir node;
    node.Write("DOOR.SYS", test::SampleDoorSys());
    for (const std::filesystem::path& p : {node.path(), node / "DOOR.SYS"}) {
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    dir.Write("door.cfg", test::KitConfiguration((node / "DOOR.SYS").string()));
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Each check that fails sets its own bit, because the child can hand back only a number. A
    // result of 6, for example, means that both the caller's message and the line in the system
    // log were absent. All bits together make 31, which stays clear of 98 and 99.
    const int faults = InChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 99;
        int found = Play("") == 1 ? 0 : 1;
        if (line.sent.find("Quandrix is closed for repairs: its file qd.lck cannot be written.") ==
            std::string::npos) {
            found |= 2;
        }
        if (!systemLog.Has("Quandrix is closed for repairs: cannot open the lock file "))
            found |= 4;
        if (!systemLog.Has("Permission denied")) found |= 8;
        if (ConsoleText().find("Permission denied") == std::string::npos) found |= 16;
        return found;
    });
    EXPECT_EQ(faults, 0);
    EXPECT_FALSE(dir.Exists("qd.lck"));
    EXPECT_NE(node.Read("DOOR.SYS"), test::SampleDoorSys());  // written back for the BBS
}

TEST_F(GameTest, ALockHeldByAnotherProgramClosesForRepairsAfterItsBound) {
    // The lock has to be held for the whole visit, so the holder stays in scope until the end of
    // the test.
    FileLock holder(dir / "qd.lck");  // stuck, or another user's
    const std::string visitors = dir.Read("qdusers.dat");
    const auto start = clock.Monotonic();
    EXPECT_EQ(Play(""), 1);  // closed for repairs is a failure the sysop must mend
    EXPECT_GE(clock.Monotonic() - start, kLockWaitLimit);
    EXPECT_NE(line.sent.find(
                  "Quandrix is closed for repairs: its file qd.lck is held by another program."),
              std::string::npos)
        << line.sent;
    EXPECT_TRUE(systemLog.Has("stayed locked by another program for 30 seconds"));
    EXPECT_EQ(dir.Read("qdusers.dat"), visitors);  // not admitted: nothing counted
}

TEST_F(GameTest, AFullDiskLeavesNoEmptyLogBehind) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a small disk of its own";
    // In a mount namespace of the child's own: a tiny disk holding the game, filled up.
    const int status = InChild([&] {
        if (unshare(CLONE_NEWNS) != 0) return 90;
        // Mounts may be shared with the parent's namespace even after unshare. Making the whole
        // tree private keeps the small disk from appearing outside the child.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 91;
        const std::filesystem::path disk = dir / "disk";
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) return 92;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (entry.is_regular_file() && entry.path().filename() != "qd.log") {
                std::filesystem::copy_file(entry.path(), disk / entry.path().filename());
            }
        }
        test::TempDir::WriteFile(disk / "door.cfg",
                                 test::KitConfiguration((disk / "DOOR.SYS").string()));
        {
            // Blocks are written until the stream fails, which happens when the disk is full. The
            // inner scope closes the file before the game starts.
            std::ofstream fill(disk / "filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (fill.write(block.data(), block.size())) {
            }
        }
        wait.After(100ms, [this] { line.Arrive("\x1b[1;1R"); });
        Game game(door(), disk);
        // The drop file cannot be written back on a full disk either; that end is the
        // kit's, and not looked at here.
        ExpectExit([&] { game.StartGame((disk / "door.cfg").string() + " STDIO"); });
        int faults = 0;
        if (std::filesystem::exists(disk / "qd.log")) faults |= 2;
        if (std::filesystem::exists(disk / "LINTIX.ERR")) faults |= 4;
        if (line.sent.find("its file qd.log cannot be written.") == std::string::npos) faults |= 8;
        return faults;
    });
    // 90-92: no private mount namespace with a disk of its own here (a chroot, say, whose
    // root is no mount point, or a container without the right to mount).
    if (status >= 90 && status <= 92) GTEST_SKIP() << "cannot make a small disk here: " << status;
    EXPECT_EQ(status, 0);
}

TEST_F(GameTest, TheReasonStaysReadableOnTheConsole) {
    std::filesystem::remove(dir / "sysop.cfg");
    EXPECT_EQ(Play(""), 1);
    const std::string reason =
        "cannot read " + (dir / "sysop.cfg").string() + ": No such file or directory";
    // The reason contains the temporary directory's path, so its length varies. Beyond 80
    // characters it would not fit on one row of the console, and the search below could miss it,
    // so the test stops here instead.
    ASSERT_LE(reason.size(), 80u);
    EXPECT_NE(ConsoleText().find(reason), std::string::npos) << ConsoleText();
    EXPECT_NE(ConsoleText().find("Thank you for using"), std::string::npos) << ConsoleText();
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

// Every way a visit ends without the game being played leaves one line in the system
// log, which is all a sysop whose door runs without a console has; a visit that plays
// leaves none.
struct UnplayedEnding {
    const char* what;
    std::function<void(GameTest&)> prepare;
    bool answerAnsi;
    std::string keys;
    const char* logged;  // in the one line
    int status = 0;      // the exit status: 1 for an end the sysop must mend
};

// GoogleTest calls this to show the parameter in its messages; without it the struct would be
// printed as raw bytes.
void PrintTo(const UnplayedEnding& c, std::ostream* os) { *os << c.what; }

class UnplayedEndingTest : public GameTest, public ::testing::WithParamInterface<UnplayedEnding> {};

TEST_P(UnplayedEndingTest, LeavesOneLineInTheSystemLog) {
    const UnplayedEnding& c = GetParam();
    if (c.prepare) c.prepare(*this);
    EXPECT_EQ(Play(c.keys, c.answerAnsi), c.status);
    // Exactly one line is wanted, so an ending that is reported twice fails as much as one that is
    // not reported. The assertion also protects the access to the first line below.
    ASSERT_EQ(systemLog.lines.size(), 1u) << ::testing::PrintToString(systemLog.lines);
    EXPECT_NE(systemLog.lines[0].find(c.logged), std::string::npos) << systemLog.lines[0];
}

const auto kHangUpNow = [](GameTest& t) { t.HangUpAt(std::chrono::milliseconds(0)); };

// clang-format off
INSTANTIATE_TEST_SUITE_P(Endings, UnplayedEndingTest, ::testing::Values(
    UnplayedEnding{"NoAnsi", nullptr, false, "",
                   "Jane Doe was refused: This Door requires ANSI.SYS compatibility!"},
    UnplayedEnding{"NoColourAndNoSwitch",
                   [](GameTest& t) { t.WriteDoorSysField("GR", "NG"); }, true, "N\r",
                   "Jane Doe chose to return to the BBS rather than use colour"},
    UnplayedEnding{"HangupAtTheColourPrompt",
                   [](GameTest& t) {
                       t.WriteDoorSysField("GR", "NG");
                       // One second is after the terminal has answered and before the keys at
                       // three seconds, so the line drops while the colour question is waiting.
                       t.HangUpAt(std::chrono::seconds(1));
                   }, true, "", "Jane Doe left before the game began: the caller's line was gone"},
    UnplayedEnding{"VisitsOfTheDayUsed",
                   [](GameTest& t) {
                       t.dir.Write("qdusers.dat", "1\r\n\"Jane Doe\",\"06-14-1994\",3\r\n");
                   }, true, "\r", "Jane Doe was refused: all 3 visits of the day are used"},
    UnplayedEnding{"VisitsUsedAndAHangupAtTheirScreen",
                   [](GameTest& t) {
                       t.dir.Write("qdusers.dat", "1\r\n\"Jane Doe\",\"06-14-1994\",3\r\n");
                       // The refusal is decided before the line drops at its screen, so the log
                       // names the used visits and not the hang-up. It must not add a second line
                       // for the lost caller.
                       t.HangUpAt(std::chrono::seconds(1));
                   }, true, "", "Jane Doe was refused: all 3 visits of the day are used"},
    UnplayedEnding{"ClosedForRepairs",
                   [](GameTest& t) { std::filesystem::remove(t.dir / "stats.dat"); }, true, "",
                   "Quandrix is closed for repairs: ", 1},
    UnplayedEnding{"GoneBeforeTheAnsiAnswer", kHangUpNow, false, "",
                   "Jane Doe left before the game began: the caller's line was gone"}),
    [](const auto& info) { return std::string(info.param.what); });
// clang-format on

TEST_F(GameTest, AVisitThatPlaysLeavesNoLineInTheSystemLog) {
    EXPECT_EQ(Play("\r\rq\r"), 0);
    EXPECT_EQ(systemLog.lines, std::vector<std::string>{});
}

}  // namespace
}  // namespace quandrix
