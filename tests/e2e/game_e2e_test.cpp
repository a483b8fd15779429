// Whole visits of build/quandrix as callers and sysops meet them: a local visit on the
// console, a caller on STDIO who cracks the vault, the next caller who finds it cracked,
// and twenty callers on twenty nodes at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "base/clock.h"
#include "console/cp437.h"
#include "drivers/system_clock.h"
#include "fakes.h"
#include "game/data_files.h"
#include "game/data_format.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

// A DOOR.SYS as Synchronet writes it (LF line ends) for the named caller on node n.
std::string DoorSysFor(const std::string& name, int node) {
    std::string bytes = test::TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                                "dropfiles/synchronet-linux-native/DOOR.SYS");
    const auto replaceLine = [&](int number, const std::string& text) {
        size_t start = 0;
        for (int i = 1; i < number; ++i) start = bytes.find('\n', start) + 1;
        bytes.replace(start, bytes.find('\n', start) - start, text);
    };
    replaceLine(4, std::to_string(node));
    replaceLine(10, name);
    return bytes;
}

// The characters of count cells of a row from a column (1-based), as UTF-8.
std::string Cells(const PtyTerminal& term, int row, int col, int count) {
    std::string text;
    for (int c = col; c < col + count; ++c) AppendUtf8(text, term.CellAt(row, c).ch);
    return text;
}

class GameE2eTest : public ::testing::Test {
protected:
    GameE2eTest() {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        today = DateText(SystemClock().Now());
        config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        config.combination = {7, 3, 9, 1};
        config.highNumber = 10;
        config.attemptsPerVisit = 3;
        config.visitsPerDay = 5;
        config.resetDate = "12-01-2026";
        WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
        WriteMaintenanceDate(dir.path(), today, RealFileSystem::Instance());
        WriteVisitorList(dir.path(), PlaceholderVisitorList(today), RealFileSystem::Instance());
    }

    // The kit configuration and drop file of a caller on node n.
    std::string CallerConfig(const std::string& name, int node) {
        const std::filesystem::path nodeDir = dir.path() / ("node" + std::to_string(node));
        std::filesystem::create_directories(nodeDir);
        test::TempDir::WriteFile(nodeDir / "door.sys", DoorSysFor(name, node));
        test::TempDir::WriteFile(nodeDir / "door.cfg",
                                 test::KitConfiguration((nodeDir / "DOOR.SYS").string(), "\n"));
        return (nodeDir / "door.cfg").string();
    }

    std::unique_ptr<PtyTerminal> Start(std::vector<std::string> args) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_BINARY};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        return std::make_unique<PtyTerminal>(options);
    }

    // Title and statistics, each ended with Enter, up to the game screen's menu.
    static void ToTheMenu(PtyTerminal& term, std::chrono::milliseconds timeout = 10s) {
        ASSERT_TRUE(term.WaitForText("to Continue", timeout)) << term.ScreenText();
        term.Type("\r");
        ASSERT_TRUE(term.WaitForText("The last player to attempt", timeout)) << term.ScreenText();
        term.Type("\r");
        ASSERT_TRUE(term.WaitForText("Quandrix was reset on", timeout)) << term.ScreenText();
    }

    // Waits for the prompt, then types the answer and Enter.
    static void Answer(PtyTerminal& term, std::string_view prompt, std::string_view answer) {
        ASSERT_TRUE(term.WaitForText(prompt)) << "no prompt " << prompt << "\n"
                                              << term.ScreenText();
        term.Type(std::string(answer) + "\r");
    }

    TempDir dir;
    std::string today;
    VaultConfig config;
};

TEST_F(GameE2eTest, ALocalVisitDrawsEveryFieldInItsPlace) {
    dir.Write("stats.dat", "0\r\n0\r\n0\r\n");
    auto console = Start({"LOCAL"});
    ASSERT_TRUE(console->WaitForText("to Continue")) << console->ScreenText();
    console->Type("\r");
    ASSERT_TRUE(console->WaitForText("The last player to attempt the combination was SysOp"));
    // The statistics at column 13: a blank, then the digit.
    for (int row : {9, 13, 17}) {
        EXPECT_EQ(console->CellAt(row, 14).ch, U'0') << row;
        EXPECT_EQ(console->CellAt(row, 14).fg % 8, 2) << row;  // light green
    }
    console->Type("\r");
    ASSERT_TRUE(console->WaitForText("Quandrix was reset on 12-01-2026")) << console->ScreenText();
    // The console draws its screen from the top: the rows below may still be on their way.
    const std::string lastPrize =
        *std::find_if(config.prizeLines.rbegin(), config.prizeLines.rend(),
                      [](const std::string& line) { return !line.empty(); });
    ASSERT_TRUE(console->WaitForText(lastPrize)) << console->ScreenText();
    EXPECT_EQ(console->Row(2), std::string(23, ' ') + "Quandrix was reset on 12-01-2026");
    // The rest of the screen may still be on its way to the terminal: each field is waited
    // for, then checked in its place.
    console->WaitForRowText(14, " 10");
    EXPECT_EQ(Cells(*console, 14, 5, 3), " 10");
    for (int i = 0; i < 7; ++i) {
        const std::string& prize = config.prizeLines[i];
        if (!prize.empty()) {
            console->WaitForRowText(15 + i, prize);
            EXPECT_EQ(Cells(*console, 15 + i, 23, static_cast<int>(prize.size())), prize) << i;
        }
    }
    ASSERT_TRUE(console->WaitForRowText(11, " 3"));
    EXPECT_EQ(console->CellAt(11, 55).ch, U'3');
    // Status lines of the sysop's console.
    EXPECT_NE(console->Row(24).find("(LOCAL) SysOp"), std::string::npos) << console->Row(24);
    EXPECT_NE(console->Row(24).find("Quandrix! v4.3"), std::string::npos);

    // One attempt: 7 is right, 4 is 1 off, 10 is 1 off, 6 is 5 off.
    console->Type("T7\r4\r10\r6\r");
    ASSERT_TRUE(console->WaitForRowText(9, "20")) << console->ScreenText();
    // The attempt's row, whole: the tumbler's bars, the number tried and the answer, inside
    // the vault's frame.
    EXPECT_EQ(console->Row(6),
              " \u2502      \u2588   \u2588       Number 1 \u00b7\u00b7\u00b7   >7"
              "                   Click! You Got It!!!!\u2502");
    EXPECT_EQ(Cells(*console, 7, 57, 21), std::string(18, ' ') + "20 ");
    EXPECT_EQ(console->CellAt(7, 57).bg, 1);  // the red bar (ANSI colour 1)
    ASSERT_TRUE(console->WaitForRowText(11, " 2"));
    console->Type("q\r");
    ASSERT_TRUE(console->WaitForText("Returning you to DOS")) << console->ScreenText();
    EXPECT_EQ(console->WaitForExit(), 0);

    EXPECT_EQ(dir.Read("stats.dat"), "1\r\n0\r\n1\r\n");
    VaultConfig expected = config;
    expected.lastPlayer = "SysOp";
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(expected));
    EXPECT_EQ(dir.Read("qdusers.dat"),
              "2\r\n\"Nobody\",\"" + today + "\",1\r\n\"SysOp\",\"" + today + "\",1\r\n");
    EXPECT_EQ(dir.Read("qd.log").rfind("SysOp entered Quandrix " + today + " ", 0), 0u);
}

TEST_F(GameE2eTest, ACallerCracksTheVaultAndTheNextOneFindsItCracked) {
    auto caller = Start({CallerConfig("Jane Doe", 2), "STDIO"});
    ToTheMenu(*caller);
    caller->Type("t7\r3\r9\r1\r");
    ASSERT_TRUE(caller->WaitForText("You Won the PRIZE!")) << caller->ScreenText();
    EXPECT_EQ(caller->Row(10), std::string(22, ' ') + "-- Generating Winners Bulletin --")
        << caller->ScreenText();
    EXPECT_EQ(caller->Row(11), std::string(30, ' ') + "You Won the PRIZE!");
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("Thank you for using Quandrix!"));
    EXPECT_EQ(caller->WaitForExit(), 0);

    const VaultConfig cracked = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(cracked.crackedFlag, "YES");
    EXPECT_EQ(cracked.winnerName, "Jane Doe");
    EXPECT_EQ(cracked.crackedDate, today);
    EXPECT_NE(dir.Read(config.colorBulletinPath).find("The WINNER was: Jane Doe"),
              std::string::npos);
    EXPECT_NE(dir.Read(config.asciiBulletinPath).find("The WINNER was: Jane Doe"),
              std::string::npos);
    EXPECT_NE(dir.Read("qd.log").find("Jane Doe cracked the QUANDRIX!\r\n"), std::string::npos);
    // The drop file comes back to the BBS beside the configuration, in its own name.
    EXPECT_TRUE(std::filesystem::exists(dir / "node2" / "door.sys"));
    EXPECT_FALSE(std::filesystem::exists(dir / "node2" / "DOOR.SYS"));

    auto next = Start({CallerConfig("John Roe", 3), "STDIO"});
    ASSERT_TRUE(next->WaitForText("to Continue")) << next->ScreenText();
    next->Type("\r");
    ASSERT_TRUE(next->WaitForText("The winner was Jane Doe")) << next->ScreenText();
    EXPECT_EQ(next->Row(2), std::string(20, ' ') + "The Quandrix was cracked on " + today);
    next->Type("\r");
    EXPECT_EQ(next->WaitForExit(), 0);
    EXPECT_EQ(dir.Read("stats.dat"), "0\r\n1\r\n1\r\n");
}

// A handle with a title change, a clipboard write (OSC 52), a cleared screen and the PC
// character set's cent sign: the door shows and stores it as text, and gives the BBS its
// drop file back as the BBS wrote it.
TEST_F(GameE2eTest, AHostileHandleReachesNoOtherTerminalAndNoFileAsCommands) {
    const std::string hostile =
        "Evil\x1b]0;PWNED\x07\x1b]52;c;aGk=\x07\x1b[2J\x9b"
        "31m";
    const std::string stored =
        "Evil]0;PWNED]52;c;aGk=[2J\x9b"
        "31m";  // in the PC set
    const std::string shown =
        "Evil]0;PWNED]52;c;aGk=[2J\u00a2"
        "31m";  // on a UTF-8 screen
    const std::string cfg = CallerConfig(hostile, 2);
    const std::string dropFileBefore = dir.Read("node2/door.sys");
    auto caller = Start({cfg, "STDIO"});
    ToTheMenu(*caller);
    caller->Type("t7\r3\r9\r1\r");
    ASSERT_TRUE(caller->WaitForText("You Won the PRIZE!")) << caller->ScreenText();
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("Thank you for using Quandrix!"));
    EXPECT_EQ(caller->WaitForExit(), 0);

    // The BBS's drop file: its name line as the BBS wrote it.
    const auto nameLine = [](const std::string& bytes) {
        size_t start = 0;
        for (int i = 1; i < 10; ++i) start = bytes.find('\n', start) + 1;
        return bytes.substr(start, bytes.find('\n', start) - start);
    };
    EXPECT_EQ(nameLine(dir.Read("node2/door.sys")), nameLine(dropFileBefore));
    EXPECT_EQ(nameLine(dropFileBefore), hostile);

    // Every file the name went into holds it as text.
    for (const std::string& file :
         {config.colorBulletinPath, config.asciiBulletinPath, std::string("qd.log"),
          std::string("qdusers.dat"), std::string("sysop.cfg")}) {
        SCOPED_TRACE(file);
        const std::string bytes = dir.Read(file);
        EXPECT_NE(bytes.find(stored), std::string::npos);
        EXPECT_EQ(bytes.find('\x07'), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b]"), std::string::npos);
        EXPECT_EQ(bytes.find("\x1b[2J\x9b"), std::string::npos);
    }
    const VaultConfig cracked = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(cracked.winnerName, stored);
    EXPECT_EQ(cracked.lastPlayer, stored);

    // The next caller sees the name as text, on a screen that was not cleared under it,
    // and no operating-system command (title, clipboard) reaches the terminal: the door
    // itself sends none.
    auto next = Start({CallerConfig("John Roe", 3), "STDIO"});
    ASSERT_TRUE(next->WaitForText("to Continue")) << next->ScreenText();
    next->Type("\r");
    ASSERT_TRUE(next->WaitForText("The winner was " + shown)) << next->ScreenText();
    EXPECT_EQ(next->Row(2), std::string(20, ' ') + "The Quandrix was cracked on " + today);
    EXPECT_EQ(next->RawOutput().find("\x1b]"), std::string::npos);
    next->Type("\r");
    EXPECT_EQ(next->WaitForExit(), 0);
}

TEST_F(GameE2eTest, LinkedDataFilesAndBulletinsStayLinksAndTheirTargetsAreWritten) {
    // The sysop keeps sysop.cfg and stats.dat elsewhere and links them into the game
    // directory; the winners bulletins are links into the BBS's own tree.
    std::filesystem::create_directories(dir / "keep");
    std::filesystem::create_directories(dir / "bbs" / "real");
    config.colorBulletinPath = "bbs/winners.ans";
    config.asciiBulletinPath = "bbs/winners.txt";
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    const std::string statsBefore = dir.Read("stats.dat");
    for (const std::string name : {"sysop.cfg", "stats.dat"}) {
        std::filesystem::rename(dir / name, dir / "keep" / name);
        std::filesystem::create_symlink("keep/" + name, dir / name);
    }
    for (const std::string name : {"winners.ans", "winners.txt"}) {
        dir.Write("bbs/real/" + name, "last year's winner\r\n");
        std::filesystem::create_symlink("real/" + name, dir / "bbs" / name);
    }
    struct stat before {};
    ASSERT_EQ(::stat((dir / "bbs/real/winners.ans").c_str(), &before), 0);

    auto caller = Start({CallerConfig("Jane Doe", 2), "STDIO"});
    ToTheMenu(*caller);
    caller->Type("t7\r3\r9\r1\r");
    ASSERT_TRUE(caller->WaitForText("You Won the PRIZE!")) << caller->ScreenText();
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0);

    for (const char* link : {"sysop.cfg", "stats.dat", "bbs/winners.ans", "bbs/winners.txt"}) {
        EXPECT_TRUE(std::filesystem::is_symlink(dir / link)) << link;
    }
    const VaultConfig cracked = ReadVaultConfig(dir.path() / "keep", RealFileSystem::Instance());
    EXPECT_EQ(cracked.winnerName, "Jane Doe");
    EXPECT_NE(dir.Read("keep/stats.dat"), statsBefore);
    EXPECT_NE(dir.Read("bbs/real/winners.ans").find("The WINNER was: Jane Doe"), std::string::npos);
    EXPECT_NE(dir.Read("bbs/real/winners.txt").find("The WINNER was: Jane Doe"), std::string::npos);
    struct stat after {};
    ASSERT_EQ(::stat((dir / "bbs/real/winners.ans").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the BBS's file, written in place
    // No temporary file is left beside the files the links name.
    EXPECT_EQ(TempDir::NamesIn(dir / "keep"), (std::vector<std::string>{"stats.dat", "sysop.cfg"}));
    EXPECT_EQ(TempDir::NamesIn(dir / "bbs" / "real"),
              (std::vector<std::string>{"winners.ans", "winners.txt"}));
}

TEST_F(GameE2eTest, TheCallersBackspaceAsDelCorrectsAGuess) {
    config.combination = {3142, 3, 9, 1};
    config.highNumber = 9999;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    auto caller = Start({CallerConfig("Jane Doe", 2), "STDIO"});
    ToTheMenu(*caller);
    caller->Type(
        "t3141\x7f"
        "2\r3\r9\r1\r");  // Backspace as today's terminals send it
    ASSERT_TRUE(caller->WaitForText("You Won the PRIZE!")) << caller->ScreenText();
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
    EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).winnerName, "Jane Doe");
}

// Today's players press cursor and function keys at the menu and the number prompts: each is
// one key of no use there, so no byte of it shows or spoils a guess (3, Left, Up, 000 is
// 3000), and no attempt is spent on it.
TEST_F(GameE2eTest, CursorAndFunctionKeysSpoilNoGuessAndNoMenuChoice) {
    config.combination = {3000, 3, 9, 1};
    config.highNumber = 9999;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    auto caller = Start({CallerConfig("Jane Doe", 2), "STDIO"});
    ToTheMenu(*caller);
    caller->Type("\x1b[A\x1bOP\x1b[1;5C");  // Up, F1 (SS3), Ctrl-Right at the menu
    caller->Type("t3\x1b[D\x1b[A000");
    ASSERT_TRUE(caller->WaitForText("3000")) << caller->ScreenText();
    EXPECT_EQ(caller->ScreenText().find("[D"), std::string::npos) << caller->ScreenText();
    EXPECT_EQ(caller->ScreenText().find("[A"), std::string::npos) << caller->ScreenText();
    caller->Type("\r\x1b[5~3\x1b[6~\x1b[18~\r9\r1\r");  // PgUp, PgDn and F7 around the 3
    ASSERT_TRUE(caller->WaitForText("You Won the PRIZE!")) << caller->ScreenText();
    EXPECT_EQ(caller->RawOutput().find("~"), std::string::npos);
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0);
    EXPECT_EQ(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).winnerName, "Jane Doe");
}

// A caller refused for the day's visits reads the refusal at leisure, and the lock of the
// game directory is not held meanwhile: a caller on another node reaches the title at once
// (a second bounds a wait for the lock; the door waits up to 30 for it).
TEST_F(GameE2eTest, ARefusedCallerHoldsNoLockWhileTheRefusalWaits) {
    config.visitsPerDay = 1;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    VisitorList visitors = PlaceholderVisitorList(today);
    visitors.entries.push_back({"Jane Doe", today, 1});
    WriteVisitorList(dir.path(), visitors, RealFileSystem::Instance());

    auto refused = Start({CallerConfig("Jane Doe", 1), "STDIO"});
    ASSERT_TRUE(refused->WaitForText("You have used all your visits for today"))
        << refused->ScreenText();
    ASSERT_TRUE(refused->WaitForText("to Continue")) << refused->ScreenText();

    const auto started = std::chrono::steady_clock::now();
    auto other = Start({CallerConfig("John Roe", 2), "STDIO"});
    ASSERT_TRUE(other->WaitForText("to Continue", 5s)) << other->ScreenText();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    EXPECT_EQ(other->ScreenText().find("is held by another program"), std::string::npos)
        << other->ScreenText();
    // The refused caller still sits at the refusal; Enter takes them back.
    EXPECT_NE(refused->ScreenText().find("come back tomorrow"), std::string::npos);
    refused->Type("\r");
    EXPECT_EQ(refused->WaitForExit(), 0) << refused->ScreenText();
    ToTheMenu(*other);
    other->Type("Q\r");
    EXPECT_EQ(other->WaitForExit(), 0) << other->ScreenText();
    // Jane Doe's refusal counted nothing; John Roe's visit counts.
    const VisitorList after = ReadVisitorList(dir.path(), RealFileSystem::Instance());
    ASSERT_EQ(after.count(), 3);
    EXPECT_EQ(after.entries[1], (VisitorEntry{"Jane Doe", today, 1}));
    EXPECT_EQ(after.entries[2], (VisitorEntry{"John Roe", today, 1}));
}

// The host recipes' short form, in the game directory made from the template: its own
// quandrix.cfg, found from the start-up directory, with the drop file on the command line.
TEST_F(GameE2eTest, TheTemplatesKitConfigurationServesTheRecipesShortForm) {
    CallerConfig("Jane Doe", 2);  // the node's drop file
    EXPECT_EQ(dir.Read("quandrix.cfg"), "DROPFILE= on the command line\nYour BBS\nFirst\nLast\n");
    auto caller = Start({"quandrix.cfg", "STDIO", "DROPFILE=" + (dir / "node2/door.sys").string()});
    ToTheMenu(*caller);
    caller->Type("Q\r");
    ASSERT_TRUE(caller->WaitForText("Please wait while Your BBS reloads.")) << caller->ScreenText();
    EXPECT_EQ(caller->WaitForExit(), 0) << caller->ScreenText();
}

TEST_F(GameE2eTest, TwentyNodesAtOnceLoseNoVisitAndNoCount) {
    constexpr int kCallers = 20;
    std::vector<std::string> configs;
    for (int i = 0; i < kCallers; ++i)
        configs.push_back(CallerConfig("Caller " + std::to_string(i), i + 1));
    dir.Write("stats.dat", "100\r\n0\r\n10\r\n");

    std::barrier atTheMenu(kCallers);
    std::vector<std::thread> callers;
    std::vector<int> statuses(kCallers, -1);
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
            auto term = Start({configs[i], "STDIO"});
            ToTheMenu(*term, 60s);
            // Nobody plays before everyone has passed the title: all of them play.
            atTheMenu.arrive_and_wait();
            if (i == 0) {
                term->Type("T5\r5\r5\r5\rT7\r3\r9\r1\r\r");  // one miss, then the crack
            } else {
                term->Type("T5\r5\r5\r5\rT2\r2\r2\r2\rQ\r");  // two misses, then quit
            }
            statuses[i] = term->WaitForExit(60s).value_or(-1);
        });
    }
    for (std::thread& t : callers) t.join();
    for (int i = 0; i < kCallers; ++i) EXPECT_EQ(statuses[i], 0) << "caller " << i;

    EXPECT_EQ(dir.Read("stats.dat"), "139\r\n1\r\n30\r\n");
    const VaultConfig after = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_EQ(after.crackedFlag, "YES");
    EXPECT_EQ(after.winnerName, "Caller 0");
    const VisitorList visitors = ReadVisitorList(dir.path(), RealFileSystem::Instance());
    ASSERT_EQ(visitors.count(), kCallers + 1);
    std::set<std::string> names;
    for (const VisitorEntry& e : visitors.entries) {
        names.insert(e.name);
        EXPECT_EQ(e.visits, 1) << e.name;
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kCallers + 1));
    EXPECT_TRUE(names.count("Nobody"));
}

TEST_F(GameE2eTest, ASetupResetBesideAVisitIsNotOpenedByTheOldCombination) {
    auto caller = Start({CallerConfig("Jane Doe", 2), "STDIO"});
    ToTheMenu(*caller);

    // The sysop resets the vault while the caller sits at the menu.
    auto setup = Start({"SETUP"});
    Answer(*setup, "(1-4)--->", "1");
    for (int i = 1; i <= 4; ++i) Answer(*setup, "digit #" + std::to_string(i) + "--->?", "2");
    Answer(*setup, "'high' number--->?", "10");
    Answer(*setup, " 1:", "A new prize");
    for (int i = 2; i <= 7; ++i) Answer(*setup, " " + std::to_string(i) + ":", "");
    Answer(*setup, "each time he enters the door.", "3");
    Answer(*setup, "a user can enter the door.", "5");
    ASSERT_TRUE(setup->WaitForText("(1-4)--->"));
    setup->Type("4\r");
    ASSERT_EQ(setup->WaitForExit(), 0);
    const std::string freshLog = dir.Read("qd.log");

    // The caller's numbers open the vault the visit read.
    caller->Type("t7\r3\r9\r1\r");
    ASSERT_TRUE(caller->WaitForText("The SysOp reset the vault while you played!"))
        << caller->ScreenText();
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("Thank you for using Quandrix!"));
    EXPECT_EQ(caller->WaitForExit(), 0);

    const VaultConfig after = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    EXPECT_FALSE(after.IsCracked());
    EXPECT_EQ(after.winnerName, " ");
    EXPECT_EQ(after.combination, (std::array<int32_t, 4>{2, 2, 2, 2}));
    EXPECT_EQ(after.prizeLines[0], "A new prize");
    EXPECT_EQ(after.lastPlayer, "Jane Doe");
    EXPECT_EQ(ReadVaultStats(dir.path(), RealFileSystem::Instance()).timesCracked, 0);
    EXPECT_EQ(dir.Read("qd.log"), freshLog);
    EXPECT_EQ(caller->ScreenText().find("You Won the PRIZE!"), std::string::npos);
}

TEST_F(GameE2eTest, AGameDirectoryTheDoorCannotWriteIsClosedForRepairs) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the door as another user";
    // The door may write its node's directory and the log, but not add files to the game
    // directory: the lock file cannot be made.
    const std::string cfg = CallerConfig("Jane Doe", 2);
    dir.Write("qd.log", "");
    const std::string dropBefore = TempDir::ReadFile(dir / "node2" / "door.sys");
    ASSERT_EQ(chmod((dir / "qd.log").c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir / "sysop.cfg").c_str(), 0644), 0);  // saved owner and group only
    for (const std::filesystem::path& p : {dir / "node2", dir / "node2" / "door.sys"}) {
        ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    PtyTerminal::Options options;
    options.argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUANDRIX_BINARY,
                    cfg,       "STDIO"};
    options.cwd = dir.path();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    PtyTerminal caller(options);
    ASSERT_TRUE(
        caller.WaitForText("Quandrix is closed for repairs: its file qd.lck cannot be written."))
        << caller.ScreenText();
    EXPECT_TRUE(caller.WaitForText("Please tell your SysOp."));
    EXPECT_TRUE(caller.WaitForText("Thank you for using Quandrix!")) << caller.ScreenText();
    // A failure the sysop must mend: status 1, though the caller's drop file goes back.
    EXPECT_EQ(caller.WaitForExit(10s), 1) << caller.ScreenText();
    // The drop file went back to the BBS (its time left counted anew), in its own name.
    EXPECT_NE(TempDir::ReadFile(dir / "node2" / "door.sys"), dropBefore);
    EXPECT_FALSE(std::filesystem::exists(dir / "node2" / "DOOR.SYS"));
    EXPECT_FALSE(dir.Exists("qd.lck"));
}

}  // namespace
}  // namespace quandrix
