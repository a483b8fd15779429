// What another local user can put in the door's way, tried on build/quandrix itself: a
// FIFO in place of a file, the game's lock held, a symbolic link planted where the door
// writes a bulletin or swapped in for the drop file, and the modes of what the door makes under a
// umask that gives everything away. The door runs as root; the other user is nobody (65534).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>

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
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Runs f in a child process as nobody and returns its exit status.
template <typename F>
int AsNobody(F f) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
        _exit(f());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

class LocalUsersE2eTest : public ::testing::Test {
protected:
    LocalUsersE2eTest() {
        dir.CopyFilesFrom(QUANDRIX_SHARE_DIR);
        today = DateText(SystemClock().Now());
        VaultConfig config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        config.combination = {7, 3, 9, 1};
        config.highNumber = 10;
        config.visitsPerDay = 5;
        config.colorBulletinPath = "bull/qdwinner.ans";
        config.asciiBulletinPath = "bull/qdwinner.asc";
        WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
        WriteMaintenanceDate(dir.path(), today, RealFileSystem::Instance());
        std::filesystem::create_directory(dir / "bull");
        std::filesystem::create_directory(dir / "node1");
        dir.Write("node1/door.sys",
                  TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                    "dropfiles/synchronet-linux-native/DOOR.SYS"));
        dir.Write("node1/door.cfg",
                  test::KitConfiguration((dir / "node1/DOOR.SYS").string(), "\n"));
    }

    // The door for a caller on STDIO, under the given umask, its system log's copy on
    // standard error going to system.log in the game directory.
    std::unique_ptr<PtyTerminal> StartCaller(const char* umask = "022") {
        PtyTerminal::Options options;
        options.argv = {"/bin/sh",
                        "-c",
                        std::string("umask ") + umask + "; exec \"$0\" \"$@\" 2>>system.log",
                        QUANDRIX_BINARY,
                        (dir / "node1/door.cfg").string(),
                        "STDIO"};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        return std::make_unique<PtyTerminal>(options);
    }

    // From the title to the vault, opened with the right numbers, and back to the BBS.
    static void Crack(PtyTerminal& caller) {
        ASSERT_TRUE(caller.WaitForText("to Continue")) << caller.ScreenText();
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitForText("The last player to attempt")) << caller.ScreenText();
        caller.Type("\r");
        ASSERT_TRUE(caller.WaitForText("Quandrix was reset on")) << caller.ScreenText();
        caller.Type("t7\r3\r9\r1\r");
        ASSERT_TRUE(caller.WaitForText("You Won the PRIZE!")) << caller.ScreenText();
        caller.Type("\r");
        ASSERT_EQ(caller.WaitForExit(), 0) << caller.ScreenText();
    }

    // Waits until the visit has written its entry line: what follows is the lock.
    bool WaitForEntryLine(PtyTerminal& caller, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            if (dir.Exists("qd.log") &&
                dir.Read("qd.log").find("entered Quandrix") != std::string::npos) {
                return true;
            }
            caller.Pump(20ms);  // the terminal answers the door's questions meanwhile
        }
        return false;
    }

    TempDir dir;
    std::string today;
};

TEST_F(LocalUsersE2eTest, AFifoInPlaceOfAFileEndsTheVisitAtOnceInWords) {
    struct Case {
        const char* fifo;
        const char* missing;  // a file removed, so that the visit has an error to log
        const char* words;    // what the caller reads
        bool failure;         // the FIFO ends the visit (on standard error), else it is a note
    };
    const Case cases[] = {
        {"qd.log", nullptr, "Quandrix is closed for repairs: its file qd.log cannot be written.",
         true},
        {"qd.lck", nullptr, "Quandrix is closed for repairs: its file qd.lck cannot be written.",
         true},
        {"LINTIX.ERR", "stats.dat",
         "Quandrix is closed for repairs: its file stats.dat is missing.", false},
        // A screen the door cannot show is passed over, as a missing one is.
        {"qd001.dat", nullptr, "File not found!", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fifo);
        std::filesystem::remove(dir / c.fifo);
        ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0666), 0);
        std::optional<std::string> saved;
        if (c.missing) {
            saved = dir.Read(c.missing);
            std::filesystem::remove(dir / c.missing);
        }
        const auto start = Clock::now();
        auto caller = StartCaller();
        EXPECT_TRUE(caller->WaitForText(c.words, 10s)) << caller->ScreenText();
        if (std::string(c.fifo) == "qd001.dat") caller->HangUp();
        EXPECT_TRUE(caller->WaitForExit(10s).has_value()) << caller->ScreenText();
        // The door's own pause for the message, and no wait for the FIFO.
        EXPECT_LT(Clock::now() - start, 8s);
        EXPECT_EQ(dir.Read("system.log").find("is not a regular file") != std::string::npos,
                  c.failure)
            << dir.Read("system.log");
        std::filesystem::remove(dir / c.fifo);
        std::filesystem::remove(dir / "system.log");
        if (saved) dir.Write(c.missing, *saved);
        if (std::string(c.fifo) == "qd001.dat") {
            std::filesystem::copy_file(std::filesystem::path(QUANDRIX_SHARE_DIR) / "qd001.dat",
                                       dir / "qd001.dat");
        }
    }
}

TEST_F(LocalUsersE2eTest, AWaitForALockAnotherUserHoldsEndsOnHangupAndStopSignals) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hold the lock as another user";
    // An older door left qd.lck readable by all; another user opens it for reading, which
    // is all a lock needs, and keeps it locked.
    dir.Write("qd.lck", "");
    ASSERT_EQ(chmod((dir / "qd.lck").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    struct Case {
        const char* what;
        int signal;  // 0: the caller's terminal hangs up
    };
    const Case cases[] = {{"SIGHUP", SIGHUP}, {"SIGTERM", SIGTERM}, {"hangup", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) {
                _exit(99);
            }
            const int fd = ::open((dir / "qd.lck").c_str(), O_RDONLY);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(98);
            (void)!::write(ready[1], "L", 1);
            for (;;) pause();
        }
        close(ready[1]);
        struct Reaper {
            pid_t pid;
            ~Reaper() {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        } reaper{holder};
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the other user could not take the lock";
        close(ready[0]);
        const std::string dropBefore = dir.Read("node1/door.sys");

        auto caller = StartCaller();
        ASSERT_TRUE(WaitForEntryLine(*caller)) << caller->ScreenText();
        caller->Pump(500ms);  // now waiting for the lock
        EXPECT_FALSE(caller->WaitForExit(0ms).has_value());
        const auto start = Clock::now();
        if (c.signal != 0) {
            ASSERT_EQ(kill(caller->Pid(), c.signal), 0);
        } else {
            caller->HangUp();
        }
        const std::optional<int> status = caller->WaitForExit(10s);
        const auto took = Clock::now() - start;
        ASSERT_TRUE(status.has_value()) << "the door still waits for the lock";
        EXPECT_EQ(*status, 0);
        EXPECT_LT(took, 3s);
        // Ended as a hangup ends: the drop file written back, no visit counted.
        EXPECT_NE(dir.Read("node1/door.sys"), dropBefore);
        dir.Write("node1/door.sys", dropBefore);
        dir.Write("qd.log", "");
    }
}

TEST_F(LocalUsersE2eTest, UnderUmask000NothingTheDoorMakesIsWritableByOthers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to try the lock as another user";
    struct Case {
        mode_t configBefore;  // sysop.cfg's mode as the sysop left it
        mode_t configAfter;   // after the crack saved it
    };
    for (const Case& c : {Case{0644, 0640}, Case{0666, 0660}}) {
        SCOPED_TRACE(c.configBefore);
        for (const char* made :
             {"qd.log", "qd.lck", "LINTIX.ERR", "bull/qdwinner.ans", "bull/qdwinner.asc"}) {
            std::filesystem::remove(dir / made);
        }
        ASSERT_EQ(chmod((dir / "sysop.cfg").c_str(), c.configBefore), 0);
        ASSERT_EQ(chmod((dir / "stats.dat").c_str(), 0664), 0);
        VaultConfig config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
        config.crackedFlag = config.winnerName = config.crackedDate = " ";
        dir.Write("sysop.cfg", FormatVaultConfig(config));  // uncracked, in place

        auto caller = StartCaller("000");
        Crack(*caller);
        ASSERT_TRUE(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).IsCracked());
        EXPECT_EQ(ModeOf(dir / "stats.dat"), 0664);  // the sysop's choice stays
        // A visit that meets an error makes the error log.
        const std::string stats = dir.Read("stats.dat");
        std::filesystem::remove(dir / "stats.dat");
        auto failing = StartCaller("000");
        EXPECT_TRUE(failing->WaitForText("its file stats.dat is missing."))
            << failing->ScreenText();
        EXPECT_EQ(failing->WaitForExit(), 1);  // closed for repairs
        dir.Write("stats.dat", stats);

        EXPECT_EQ(ModeOf(dir / "sysop.cfg"), c.configAfter);
        EXPECT_EQ(ModeOf(dir / "qd.log"), 0660);
        EXPECT_EQ(ModeOf(dir / "qd.lck"), 0660);
        EXPECT_EQ(ModeOf(dir / "LINTIX.ERR"), 0660);
        // The bulletins are for the BBS to read, whoever it runs as; not to write.
        EXPECT_EQ(ModeOf(dir / "bull/qdwinner.ans"), 0664);
        EXPECT_EQ(ModeOf(dir / "bull/qdwinner.asc"), 0664);
        // A stranger can neither read the combination nor open the lock to hold it.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        const int opened = AsNobody([&] {
            int found = 0;
            if (::open((dir / "qd.lck").c_str(), O_RDONLY) >= 0) found |= 1;
            if (::open((dir / "sysop.cfg").c_str(), O_RDONLY) >= 0) found |= 2;
            return found;
        });
        EXPECT_EQ(opened, 0);
    }
}

TEST_F(LocalUsersE2eTest, ABulletinLinkAnotherUserPlantedIsRefusedAndTheSysopsIsFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant the link as another user";
    // The bulletins' directory may be written by anyone. The sysop linked the colour
    // bulletin into the BBS's tree; another user planted the plain one as a link to the
    // visitor list.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "bull").c_str(), 01777), 0);
    std::filesystem::create_directory(dir / "bbs");
    dir.Write("bbs/winners.ans", "last year's winner\r\n");
    std::filesystem::create_symlink(dir / "bbs/winners.ans", dir / "bull/qdwinner.ans");
    const int planted = AsNobody([&] {
        return ::symlink((dir / "qdusers.dat").c_str(), (dir / "bull/qdwinner.asc").c_str()) == 0
                   ? 0
                   : 1;
    });
    ASSERT_EQ(planted, 0);

    auto caller = StartCaller();
    Crack(*caller);

    // The crack counts; the sysop's link led the colour bulletin to the BBS's file.
    ASSERT_TRUE(ReadVaultConfig(dir.path(), RealFileSystem::Instance()).IsCracked());
    EXPECT_NE(dir.Read("bbs/winners.ans").find("The WINNER was: "), std::string::npos);
    // The visitor list is the visit's, whole, with no bulletin in it.
    const std::string visitors = dir.Read("qdusers.dat");
    EXPECT_EQ(visitors.find("CONGRATULATIONS"), std::string::npos) << visitors;
    const VisitorList list = ReadVisitorList(dir.path(), RealFileSystem::Instance());
    ASSERT_FALSE(list.entries.empty());
    EXPECT_EQ(list.entries.back().visits, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "bull/qdwinner.asc"));
    // The sysop reads why in a note of the system log (game_test), which never goes to
    // standard error, where a host may show it to the winner.
    const std::string log = dir.Read("system.log");
    EXPECT_EQ(log.find("The winners bulletin cannot be written"), std::string::npos) << log;
    EXPECT_EQ(dir.Read("LINTIX.ERR").find("Lintix: ERROR #  70  in Line"), 0u);
}

TEST_F(LocalUsersE2eTest, ADropFileSwappedForALinkDuringTheVisitIsNotWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to swap the drop file as another user";
    // The node directory may be written by anyone. While the caller plays, another user
    // puts a link to the game's sysop.cfg in the drop file's place: the write-back at the
    // end must not go over the combination.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir / "node1").c_str(), 0777), 0);
    const std::string config = dir.Read("sysop.cfg");
    auto caller = StartCaller();
    ASSERT_TRUE(caller->WaitForText("to Continue")) << caller->ScreenText();
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("The last player to attempt")) << caller->ScreenText();
    caller->Type("\r");
    ASSERT_TRUE(caller->WaitForText("Quandrix was reset on")) << caller->ScreenText();
    const int swapped = AsNobody([&] {
        const std::filesystem::path drop = dir / "node1/door.sys";
        return ::unlink(drop.c_str()) == 0 && ::symlink("../sysop.cfg", drop.c_str()) == 0 ? 0 : 1;
    });
    ASSERT_EQ(swapped, 0);
    caller->Type("q\r");
    EXPECT_EQ(caller->WaitForExit(), 1) << caller->ScreenText();

    // The game's own save of the visit (its last player), and nothing of the drop file.
    VaultConfig expected = ParseVaultConfig(config, "sysop.cfg");
    expected.lastPlayer = "JDoe";
    EXPECT_EQ(dir.Read("sysop.cfg"), FormatVaultConfig(expected));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "node1/door.sys"));
    const std::string log = dir.Read("system.log");
    EXPECT_NE(log.find("Permission denied (error 70): door.sys: the symbolic link door.sys was "
                       "made by another user (uid 65534) in a directory others may write"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace quandrix
