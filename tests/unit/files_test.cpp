#include "drivers/files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <random>

#include "drivers/errors.h"
#include "fakes.h"
#include "game/data_files.h"

namespace quandrix {
namespace {

using test::TempDir;

TEST(ReplaceFileAtomically, WritesExactBytesAndLeavesNoTemporaryFile) {
    TempDir dir;
    ReplaceFileAtomically(dir / "a.dat", std::string("one\r\n\0two\xFF", 10));
    ReplaceFileAtomically(dir / "a.dat", "new");
    EXPECT_EQ(dir.Read("a.dat"), "new");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.dat"});
}

TEST(ReplaceFileAtomically, KeepsTheOldFilesPermissions) {
    TempDir dir;
    dir.Write("a.dat", "old");
    ASSERT_EQ(chmod((dir / "a.dat").c_str(), 0640), 0);
    ReplaceFileAtomically(dir / "a.dat", "new");
    struct stat st {};
    ASSERT_EQ(stat((dir / "a.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ReplaceFileAtomically, AFailedRenameLeavesTheOldContentsAndNoLitter) {
    // A directory in the file's place makes the final rename fail after the new
    // contents were written and flushed.
    TempDir dir;
    std::filesystem::create_directory(dir / "sysop.cfg");
    dir.Write("sysop.cfg/keep", "x");
    try {
        ReplaceFileAtomically(dir / "sysop.cfg", "new contents");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::PathFileAccessError);
        EXPECT_NE(std::string(e.what()).find("sysop.cfg"), std::string::npos);
    }
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"sysop.cfg"});
    EXPECT_EQ(dir.Read("sysop.cfg/keep"), "x");
}

TEST(ReplaceFileAtomically, AMissingDirectoryIsPathNotFound) {
    TempDir dir;
    try {
        ReplaceFileAtomically(dir / "no-such-dir" / "a.dat", "x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.code(), ErrorCode::FileNotFound);
    }
}

// Kills a process that rewrites the game's files over and over, at random moments, and
// checks that every file is always one whole version or the other.
TEST(ReplaceFileAtomically, AKillAtAnyMomentLeavesWholeOldOrWholeNewFiles) {
    VaultConfig small;
    small.resetDate = "01-01-2026";
    small.prizeLines[0] = "small";
    VaultConfig large = small;
    for (std::string& line : large.prizeLines) line = std::string(45, 'L');
    large.colorBulletinPath = std::string(200000, 'p');  // a file of some size: a slow write
    const VisitorList fewVisitors = PlaceholderVisitorList("01-01-2026");
    VisitorList manyVisitors;
    for (int i = 0; i < 200; ++i) manyVisitors.entries.push_back({"Caller " + std::to_string(i), "01-01-2026", i});
    const std::string fewText = FormatVisitorList(fewVisitors);
    const std::string manyText = FormatVisitorList(manyVisitors);

    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delayMicros(0, 3000);
    TempDir dir;
    WriteVaultConfig(dir.path(), small);
    WriteVisitorList(dir.path(), fewVisitors);
    WriteVaultStats(dir.path(), {1, 1, 1});

    for (int round = 0; round < 150; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                for (int i = 0;; ++i) {
                    WriteVaultConfig(dir.path(), i % 2 ? small : large);
                    WriteVisitorList(dir.path(), i % 2 ? fewVisitors : manyVisitors);
                    WriteVaultStats(dir.path(), i % 2 ? VaultStats{1, 1, 1} : VaultStats{22, 22, 22});
                }
            } catch (...) {
            }
            _exit(1);  // never return into the test runner's copy
        }
        usleep(static_cast<useconds_t>(delayMicros(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const VaultConfig config = ReadVaultConfig(dir.path());
        EXPECT_TRUE(config == small || config == large) << "torn sysop.cfg in round " << round;
        const std::string visitors = dir.Read("qdusers.dat");
        EXPECT_TRUE(visitors == fewText || visitors == manyText) << "torn qdusers.dat";
        const std::string stats = dir.Read("stats.dat");
        EXPECT_TRUE(stats == "1\r\n1\r\n1\r\n" || stats == "22\r\n22\r\n22\r\n") << "torn stats.dat";
    }
}

}  // namespace
}  // namespace quandrix
