// A full disk under build/quandrix itself: the game log leads to a file on a small disk
// of the door's own (a tmpfs in a mount namespace of its own) that is full, so the
// caller's entry line cannot be written. The door says so in words on the caller's
// screen, writes the kit's code for it (61, Disk Full) to LINTIX.ERR and the system's
// reason to the system log (here its copy on standard error), and gives the terminal back
// as it found it. (A device in a file's place, /dev/full say, is refused before any
// write.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "stress_node.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::StressNode;

TEST(DiskFull, IsSaidInWordsLoggedWithItsCodeAndTheTerminalIsRestored) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a small disk of its own";
    // A chroot whose root is no mount point, or a container without the right to mount,
    // has no private mount namespace to give the door its small disk in.
    if (std::system("unshare -m true 2>/dev/null") != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    StressNode node;
    std::filesystem::remove(node.dir / "qd.log");
    std::filesystem::create_directory(node.dir / "disk");
    std::filesystem::create_symlink(node.dir / "disk" / "qd.log", node.dir / "qd.log");

    // The terminal's settings before and after the door, as the shell that started it sees
    // them; the system log's copy on standard error, in a file.
    PtyTerminal::Options options;
    options.argv = {
        "unshare",
        "-m",
        "/bin/sh",
        "-c",
        "mount -t tmpfs -o size=64k tmpfs disk && : >disk/qd.log &&"
        " { dd if=/dev/zero of=disk/filler bs=4k 2>/dev/null; true; } &&"
        " stty -g >stty.before; \"$0\" \"$@\" 2>system.log; echo $? >status; stty -g >stty.after",
        QUANDRIX_BINARY,
        (node.dir / "door.cfg").string(),
        "STDIO"};
    options.cwd = node.dir.path();
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    PtyTerminal door(options);
    ASSERT_EQ(door.WaitForExit(15s), 0) << door.ScreenText();
    EXPECT_NE(
        door.RawOutput().find("Quandrix is closed for repairs: its file qd.log cannot be written."),
        std::string::npos)
        << door.ScreenText();
    EXPECT_EQ(node.dir.Read("status"), "1\n");  // closed for repairs: the sysop must act
    EXPECT_EQ(node.dir.Read("LINTIX.ERR").find("Lintix: ERROR #  61  in Line"), 0u)
        << node.dir.Read("LINTIX.ERR");
    const std::string log = node.dir.Read("system.log");
    EXPECT_NE(log.find("Quandrix is closed for repairs: cannot write "), std::string::npos) << log;
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_FALSE(node.dir.Read("stty.before").empty());
    EXPECT_EQ(node.dir.Read("stty.after"), node.dir.Read("stty.before"));
    EXPECT_TRUE(std::filesystem::is_symlink(node.dir / "qd.log"));
    EXPECT_EQ(node.UnreadableFiles(), "");
}

}  // namespace
}  // namespace quandrix
