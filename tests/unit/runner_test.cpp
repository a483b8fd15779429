// Where the runner sends the door's error lines besides the system log.
#include "doorkit/runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes.h"

namespace quandrix {
namespace {

StreamIdentity Terminal(uint64_t device) { return {true, true, device, 0}; }
StreamIdentity File(uint64_t device, uint64_t inode) { return {true, false, device, inode}; }
const StreamIdentity kClosed{};

struct StandardErrorCase {
    const char* what;
    StreamIdentity err, in, out, console;
    bool callerOnStandardStreams;
    bool expected;
};

TEST(ErrorsAlsoToStandardError, OnlyWhereNeitherTheCallerNorTheConsoleSeesIt) {
    const StreamIdentity pty = Terminal(0x8803);       // the caller's pty
    const StreamIdentity sysopTty = Terminal(0x8801);  // the sysop's terminal
    const StreamIdentity hostPipe = File(14, 9001);    // a host collecting standard error
    const StreamIdentity socket = File(8, 77);
    const StreamIdentity outFile = File(2049, 12);
    const std::vector<StandardErrorCase> cases = {
        {"caller on a pty, standard error on the same pty", pty, pty, pty, kClosed, true, false},
        {"caller on a pty, standard error to the host's pipe", hostPipe, pty, pty, kClosed, true,
         true},
        {"caller on a socket, standard error on the same socket", socket, socket, socket, kClosed,
         true, false},
        {"caller on a socket, standard error on the sysop's terminal", sysopTty, socket, socket,
         kClosed, true, true},
        {"standard error closed", kClosed, pty, pty, kClosed, true, false},
        {"local visit, standard error on the console's terminal", sysopTty, sysopTty, sysopTty,
         sysopTty, false, false},
        {"console on the controlling terminal, standard error there too", sysopTty, File(1, 2),
         outFile, sysopTty, false, false},
        {"console on the terminal, standard error to a file", outFile, sysopTty, sysopTty, sysopTty,
         false, true},
        {"serial caller, no console, standard error as standard output", outFile, File(1, 2),
         outFile, kClosed, false, true},
        {"a terminal and a file of the same numbers are not the same", File(0x8803, 0), pty, pty,
         kClosed, true, true},
    };
    for (const StandardErrorCase& c : cases) {
        EXPECT_EQ(
            ErrorsAlsoToStandardError(c.err, c.in, c.out, c.console, c.callerOnStandardStreams),
            c.expected)
            << c.what;
    }
}

bool Same(const StreamIdentity& a, const StreamIdentity& b) {
    return a.open && b.open && a.terminal == b.terminal && a.device == b.device &&
           a.inode == b.inode;
}

TEST(IdentifyStream, TellsWhetherTwoDescriptorsReachTheSamePlace) {
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    const int slaveAgain = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slaveAgain, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    test::TempDir dir;
    dir.Write("err.txt", "");
    const int file = ::open((dir / "err.txt").c_str(), O_WRONLY);
    const int fileAgain = ::open((dir / "err.txt").c_str(), O_RDONLY);

    EXPECT_TRUE(IdentifyStream(slave).terminal);
    EXPECT_TRUE(Same(IdentifyStream(slave), IdentifyStream(slaveAgain)));
    EXPECT_FALSE(Same(IdentifyStream(slave), IdentifyStream(otherSlave)));
    EXPECT_TRUE(Same(IdentifyStream(pipeEnds[0]), IdentifyStream(pipeEnds[1])));
    EXPECT_FALSE(IdentifyStream(pipeEnds[0]).terminal);
    EXPECT_TRUE(Same(IdentifyStream(file), IdentifyStream(fileAgain)));
    EXPECT_FALSE(Same(IdentifyStream(file), IdentifyStream(pipeEnds[1])));

    // The controlling terminal opened as /dev/tty is the same terminal as its own name.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        ::_exit(tty >= 0 && Same(IdentifyStream(tty), IdentifyStream(slave)) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    for (int fd : {master, slave, otherMaster, otherSlave, slaveAgain, pipeEnds[0], pipeEnds[1],
                   file, fileAgain}) {
        ::close(fd);
    }
    EXPECT_FALSE(IdentifyStream(file).open);
}

}  // namespace
}  // namespace quandrix
