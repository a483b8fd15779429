// The host's drop file as Linux BBS hosts leave it: owned by the BBS's user and written
// back by a door that runs as another one, reached through a symbolic link, or replaced
// by something that is no file at all. The small kit door plays the visit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "fakes.h"
#include "host_files.h"
#include "kit_door.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr uid_t kNobody = 65534;

using test::Fixture;

struct stat StatOf(const std::filesystem::path& p) {
    struct stat info {};
    EXPECT_EQ(::stat(p.c_str(), &info), 0) << p;
    return info;
}

// The game directory (the door's working directory) and the BBS's node directory in it.
class DropFilesE2eTest : public ::testing::Test {
protected:
    DropFilesE2eTest() {
        std::filesystem::create_directory(node);
        original = TempDir::ReadFile(Fixture("synchronet-linux-native/DOOR.SYS"));
    }

    // The kit configuration naming the drop file; the BBS writes it in capitals.
    void Configure(const std::string& dropFile) {
        TempDir::WriteFile(node / "door.cfg",
                           test::KitConfiguration((node / dropFile).string(), "\n"));
    }

    // Starts the kit door on the configuration for a caller on STDIO, as the user nobody
    // when asked (the door a host runs under its own account for doors).
    std::unique_ptr<PtyTerminal> Start(bool asNobody, std::vector<std::string> words = {"STDIO"}) {
        std::vector<std::string> prefix;
        if (asNobody) prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        words.insert(words.begin(), (node / "door.cfg").string());
        return test::StartKitDoor(prefix, words, dir.path());
    }

    // Plays the visit to its end and returns the exit status (-1 when it never ended).
    static int Play(PtyTerminal& caller) {
        if (!caller.WaitForText("Type a line:")) return -1;
        caller.Type("x\r");
        if (!caller.WaitForText("to Continue")) return -1;
        caller.Type("\r");
        return caller.WaitForExit().value_or(-1);
    }

    // The drop file has the visit's time left (45 minutes less at most one) on line 19.
    static bool WrittenBack(const std::string& bytes) {
        return bytes.find("\n2700\n45\n") != std::string::npos ||
               bytes.find("\n2700\n44\n") != std::string::npos;
    }

    TempDir dir;
    const std::filesystem::path node = dir / "node1";
    std::string original;
};

TEST_F(DropFilesE2eTest, ADoorRunAsAnotherUserRewritesTheBbssFileInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the BBS and as another user";
    // The game directory is the door's; the node directory and its files are the BBS's
    // (root here), and the door may write DOOR.SYS only through its group.
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(node.c_str(), 0755), 0);
    TempDir::WriteFile(node / "DOOR.SYS", original);
    ASSERT_EQ(chown((node / "DOOR.SYS").c_str(), 0, kNobody), 0);
    ASSERT_EQ(chmod((node / "DOOR.SYS").c_str(), 0660), 0);
    Configure("DOOR.SYS");
    const struct stat before = StatOf(node / "DOOR.SYS");
    const std::vector<std::string> names = TempDir::NamesIn(node);

    auto caller = Start(/*asNobody=*/true);
    ASSERT_EQ(Play(*caller), 0) << caller->ScreenText();

    const struct stat after = StatOf(node / "DOOR.SYS");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0660u);
    EXPECT_TRUE(WrittenBack(TempDir::ReadFile(node / "DOOR.SYS")));
    EXPECT_EQ(TempDir::NamesIn(node), names);  // no temporary file, no second spelling
}

TEST_F(DropFilesE2eTest, ADropFileTheDoorMayNotWriteIsReportedAndKept) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the BBS and as another user";
    // The door may change the node directory, but the BBS made DOOR.SYS read-only: the
    // door must not replace it behind the BBS's back.
    ASSERT_EQ(chown(dir.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(node.c_str(), kNobody, kNobody), 0);
    TempDir::WriteFile(node / "DOOR.SYS", original);
    ASSERT_EQ(chmod((node / "DOOR.SYS").c_str(), 0444), 0);
    Configure("DOOR.SYS");

    auto caller = Start(/*asNobody=*/true);
    EXPECT_EQ(Play(*caller), 1) << caller->ScreenText();
    EXPECT_EQ(TempDir::ReadFile(node / "DOOR.SYS"), original);
    EXPECT_EQ(StatOf(node / "DOOR.SYS").st_mode & 07777, 0444u);
    const std::string log = dir.Read("LINTIX.ERR");
    EXPECT_EQ(log.rfind("Lintix: ERROR #  70  in Line", 0), 0u) << log;
}

TEST_F(DropFilesE2eTest, ADropFileBehindASymbolicLinkIsTheFileItNamesWithItsLinks) {
    // The BBS keeps its drop files elsewhere and links them into the node directory; the
    // file has a second name (a hard link) that must see the same contents.
    std::filesystem::create_directory(dir / "bbs");
    TempDir::WriteFile(dir / "bbs/door.sys", original);
    std::filesystem::create_hard_link(dir / "bbs/door.sys", dir / "bbs/door.sys.last");
    std::filesystem::create_symlink("../bbs/door.sys", node / "DOOR.SYS");
    Configure("DOOR.SYS");
    const struct stat before = StatOf(dir / "bbs/door.sys");

    auto caller = Start(/*asNobody=*/false);
    ASSERT_EQ(Play(*caller), 0) << caller->ScreenText();

    EXPECT_TRUE(std::filesystem::is_symlink(node / "DOOR.SYS"));
    EXPECT_EQ(StatOf(dir / "bbs/door.sys").st_ino, before.st_ino);
    EXPECT_EQ(StatOf(dir / "bbs/door.sys").st_nlink, 2u);
    const std::string written = TempDir::ReadFile(dir / "bbs/door.sys");
    EXPECT_TRUE(WrittenBack(written)) << written;
    EXPECT_EQ(TempDir::ReadFile(dir / "bbs/door.sys.last"), written);
    EXPECT_EQ(TempDir::NamesIn(dir / "bbs"),
              (std::vector<std::string>{"door.sys", "door.sys.last"}));
}

TEST_F(DropFilesE2eTest, ADropFileTheHostRemovedDuringTheVisitEndsItNormally) {
    TempDir::WriteFile(node / "door.sys", original);
    Configure("DOOR.SYS");
    auto caller = Start(/*asNobody=*/false);
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    std::filesystem::remove(node / "door.sys");  // the host cleans the node directory
    caller->Type("x\r");
    ASSERT_TRUE(caller->WaitForText("to Continue"));
    caller->Type("\r");
    EXPECT_EQ(caller->WaitForExit(), 0) << caller->ScreenText();
    EXPECT_EQ(TempDir::NamesIn(node), std::vector<std::string>{"door.cfg"});  // nothing made anew
    EXPECT_FALSE(std::filesystem::exists(dir / "LINTIX.ERR"));
}

TEST_F(DropFilesE2eTest, APcboardSysWithoutTheBbsFilesIsPlayedAndWrittenBackAlone) {
    // WWIV writes PCBOARD.SYS for its doors, but no PCBOARD.DAT and no user file.
    const std::string pcboard = TempDir::ReadFile(Fixture("wwiv-linux-remote/pcboard.sys"));
    TempDir::WriteFile(node / "pcboard.sys", pcboard);
    Configure("pcboard.sys");
    auto caller = Start(/*asNobody=*/false);
    ASSERT_TRUE(caller->WaitForText("Hello, JDOE!")) << caller->ScreenText();
    ASSERT_EQ(Play(*caller), 0) << caller->ScreenText();
    EXPECT_EQ(TempDir::NamesIn(node), (std::vector<std::string>{"door.cfg", "pcboard.sys"}));
    const std::string written = TempDir::ReadFile(node / "pcboard.sys");
    EXPECT_EQ(written.size(), pcboard.size());
    EXPECT_EQ(written.substr(0, 54), pcboard.substr(0, 54));  // up to the minutes used
}

TEST_F(DropFilesE2eTest, AFifoInsteadOfAFileEndsTheDoorAtOnceWithTheKitsError) {
    struct Case {
        const char* what;
        const char* fifo;        // made a FIFO in the node directory
        const char* configured;  // the drop file the configuration names
    };
    const Case cases[] = {
        {"text drop file", "DOOR.SYS", "DOOR.SYS"},
        {"binary drop file", "PCBOARD.SYS", "PCBOARD.SYS"},
        {"kit configuration", "door.cfg", "DOOR.SYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir game;
        const std::filesystem::path nodeDir = game / "node1";
        std::filesystem::create_directory(nodeDir);
        TempDir::WriteFile(nodeDir / "door.cfg",
                           test::KitConfiguration((nodeDir / c.configured).string(), "\n"));
        std::filesystem::remove(nodeDir / c.fifo);
        ASSERT_EQ(mkfifo((nodeDir / c.fifo).c_str(), 0666), 0);

        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (nodeDir / "door.cfg").string(), "CONSOLE"};
        options.cwd = game.path();
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
        const auto start = Clock::now();
        PtyTerminal console(options);
        EXPECT_EQ(console.WaitForExit(5s), 1) << console.ScreenText();
        EXPECT_LT(Clock::now() - start, 2s);
        EXPECT_TRUE(console.WaitForText("Path/File access error  Aborting.......", 1s))
            << console.ScreenText();
        const std::string log = game.Read("LINTIX.ERR");
        EXPECT_EQ(log.rfind("Lintix: ERROR #  75  in Line", 0), 0u) << log;
    }
}

// A drop file of a gigabyte (sparse: it takes a few blocks of the disk) is refused unread,
// in words, and left as it was; the door runs with a quarter of a gigabyte of address space,
// which a door that read it whole would not have. USERS.SYS is the BBS's record, read by
// its header alone: one that large is still played.
TEST_F(DropFilesE2eTest, AGigabyteDropFileIsRefusedInWordsAndLeftAsItWas) {
    struct Case {
        const char* name;
        const char* fixture;
        bool played;
    };
    const Case cases[] = {
        {"DOOR.SYS", "synchronet-linux-native/DOOR.SYS", false},
        {"DORINFO1.DEF", "synchronet-linux-native/DORINFO1.DEF", false},
        {"USERS.SYS", "ours/pcboard/USERS.SYS", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        const std::filesystem::path nodeDir = game / "node1";
        std::filesystem::create_directory(nodeDir);
        TempDir::WriteFile(nodeDir / "door.cfg",
                           test::KitConfiguration((nodeDir / c.name).string(), "\n"));
        TempDir::WriteFile(nodeDir / c.name, TempDir::ReadFile(Fixture(c.fixture)));
        TempDir::WriteFile(nodeDir / "PCBOARD.SYS",
                           TempDir::ReadFile(Fixture("ours/pcboard/PCBOARD.SYS")));
        const std::filesystem::path drop = nodeDir / c.name;
        std::filesystem::resize_file(drop, std::uintmax_t{1} << 30);
        const struct stat before = StatOf(drop);

        // A refused file is told on the sysop's console, the door's terminal with CONSOLE;
        // a played one plays with the caller there.
        std::vector<std::string> args = {(nodeDir / "door.cfg").string(),
                                         c.played ? "STDIO" : "CONSOLE"};
        auto caller = test::StartKitDoor({"prlimit", "--as=268435456", "--"}, args, game.path());
        if (c.played) {
            EXPECT_EQ(Play(*caller), 0) << caller->ScreenText();
        } else {
            EXPECT_EQ(caller->WaitForExit(), 1) << caller->ScreenText();
            EXPECT_NE(caller->ScreenText().find("It is longer than 65536 bytes, which no drop "
                                                "file is."),
                      std::string::npos)
                << caller->ScreenText();
            EXPECT_NE(caller->ScreenText().find("Error reading"), std::string::npos)
                << caller->ScreenText();
        }
        const struct stat after = StatOf(drop);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_blocks, before.st_blocks);  // no gigabyte written out
        if (!c.played) {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
    }
}

}  // namespace
}  // namespace quandrix
