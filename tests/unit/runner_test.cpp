// Where the runner sends the door's error lines besides the system log.
#include "runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fakes.h"

namespace quandrix {
namespace {

// A terminal is told apart by its device number alone, so the inode stays 0; a file or pipe needs
// both numbers.
StreamIdentity Terminal(uint64_t device) { return {true, true, device, 0}; }
StreamIdentity File(uint64_t device, uint64_t inode) { return {true, false, device, inode}; }
// Closed is the default value, which is also how a row says that there is no console.
const StreamIdentity kClosed{};

struct StandardErrorCase {
    const char* what;
    StreamIdentity err, in, out, console;
    // Tells whether standard input and output carry the caller. When false, sharing a place with
    // them does not matter: the serial row has standard error on the same file as standard output
    // and still expects true.
    bool callerOnStandardStreams;
    bool expected;
};

// The identities are made up, so no descriptor is opened and just their equality counts. A row
// expects false when standard error is closed, is the console's place, or is the caller's own
// place on the standard streams; otherwise the lines go there as well.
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

// A closed stream matches nothing, not even another closed one. The inode is compared for
// terminals too, so IdentifyStream must fill it alike for each name of one terminal.
bool Same(const StreamIdentity& a, const StreamIdentity& b) {
    return a.open && b.open && a.terminal == b.terminal && a.device == b.device &&
           a.inode == b.inode;
}

TEST(IdentifyStream, TellsWhetherTwoDescriptorsReachTheSamePlace) {
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    char name[64];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    // Opening the slave by its path gives a second, independent descriptor for the same terminal.
    // O_NOCTTY keeps it from becoming the controlling terminal of the test process.
    const int slaveAgain = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slaveAgain, 0);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    test::TempDir dir;
    // The file has to exist first, because the opens below do not pass O_CREAT.
    dir.Write("err.txt", "");
    const int file = ::open((dir / "err.txt").c_str(), O_WRONLY);
    // The access mode differs from the first open on purpose: the identity is about the place
    // reached, not how it was opened.
    const int fileAgain = ::open((dir / "err.txt").c_str(), O_RDONLY);

    EXPECT_TRUE(IdentifyStream(slave).terminal);
    EXPECT_TRUE(Same(IdentifyStream(slave), IdentifyStream(slaveAgain)));
    EXPECT_FALSE(Same(IdentifyStream(slave), IdentifyStream(otherSlave)));
    // Both ends of one pipe share an inode, so they count as the same place although one reads and
    // the other writes.
    EXPECT_TRUE(Same(IdentifyStream(pipeEnds[0]), IdentifyStream(pipeEnds[1])));
    EXPECT_FALSE(IdentifyStream(pipeEnds[0]).terminal);
    EXPECT_TRUE(Same(IdentifyStream(file), IdentifyStream(fileAgain)));
    EXPECT_FALSE(Same(IdentifyStream(file), IdentifyStream(pipeEnds[1])));

    // The controlling terminal opened as /dev/tty is the same terminal as its own name.
    const pid_t child = ::fork();
    // The work is done in a child because taking a controlling terminal changes the whole session,
    // which the test process must keep as it is.
    if (child == 0) {
        // Only a session leader without a controlling terminal can take one, so setsid has to come
        // before TIOCSCTTY; after both, /dev/tty means the slave. Exit code 2 marks a failed
        // setup, 1 a failed open or a different identity. _exit leaves without running the exit
        // handlers and buffered output copied from the parent.
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(2);
        const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY);
        ::_exit(tty >= 0 && Same(IdentifyStream(tty), IdentifyStream(slave)) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal fails here too. The raw status is printed, where exit code 1
    // shows as 256 and 2 as 512.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    for (int fd : {master, slave, otherMaster, otherSlave, slaveAgain, pipeEnds[0], pipeEnds[1],
                   file, fileAgain}) {
        ::close(fd);
    }
    // The number was closed just above and nothing has been opened since, so it must now read as
    // closed.
    EXPECT_FALSE(IdentifyStream(file).open);
}

// STDIO finds its caller only on one terminal, one socket or a pair of pipes: real
// descriptors of each kind, as standard input and output.
TEST(NoCallerOnStandardStreams, OneTerminalOneSocketOrAPipePair) {
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    int pipeEnds[2], sockets[2], otherSockets[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, otherSockets), 0);
    const int null = ::open("/dev/null", O_RDWR);
    test::TempDir dir;
    dir.Write("in.txt", "x");
    const int file = ::open((dir / "in.txt").c_str(), O_RDWR);
    // A number far above those opened here, standing for a descriptor that is not open.
    const int closed = 999;
    // The accepted rows use one descriptor for both directions, or the two ends of one pipe; the
    // others pair different places or kinds that cannot carry a caller.
    const struct {
        const char* what;
        int in, out;
        const char* refusal;  // what the words say, or empty for a caller
    } cases[] = {
        {"one pty", slave, slave, ""},
        {"one socket", sockets[0], sockets[0], ""},
        {"a pipe pair", pipeEnds[0], pipeEnds[1], ""},
        {"/dev/null both ways", null, null,
         "(standard input is a device that is no terminal (such as /dev/null), standard "
         "output a device that is no terminal (such as /dev/null))"},
        {"a file both ways", file, file, "(standard input is a file, standard output another one)"},
        {"two terminals", slave, otherSlave,
         "(standard input is a terminal, standard output another one)"},
        {"two sockets", sockets[0], otherSockets[0],
         "(standard input is a socket, standard output another one)"},
        {"a daemon's terminal and its log", slave, pipeEnds[1],
         "(standard input is a terminal, standard output a pipe)"},
        {"a terminal and /dev/null", slave, null,
         "(standard input is a terminal, standard output a device that is no terminal"},
        {"nothing open", closed, closed, "(standard input is closed, standard output closed)"},
    };
    for (const auto& c : cases) {
        const std::string words =
            NoCallerOnStandardStreams(IdentifyStream(c.in), IdentifyStream(c.out));
        // An accepted pair must give exactly the empty string, since that is how the function says
        // there is a caller.
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(words, "") << c.what;
        } else {
            EXPECT_TRUE(words.starts_with("STDIO finds no caller on standard input and output"))
                << c.what << ": " << words;
            // The refusal is searched for as a part of the message, so a row may give just its
            // beginning, as the one with a terminal and /dev/null does.
            EXPECT_NE(words.find(c.refusal), std::string::npos) << c.what << ": " << words;
        }
    }
    for (int fd : {master, slave, otherMaster, otherSlave, pipeEnds[0], pipeEnds[1], sockets[0],
                   sockets[1], otherSockets[0], otherSockets[1], null, file}) {
        ::close(fd);
    }
}

// A DOOR32.SYS handle: an open stream socket, a terminal that is not the door's own, or
// neither.
TEST(DescribeDescriptor, ASocketASerialDeviceOrNeither) {
    int master = -1, slave = -1, otherMaster = -1, otherSlave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
    int sockets[2], datagrams[2], pipeEnds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM, 0, datagrams), 0);
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The door's own streams, here standard input and output both on the slave, against which a
    // terminal is checked.
    const std::vector<StreamIdentity> own = {IdentifyStream(slave), IdentifyStream(slave)};
    EXPECT_EQ(DescribeDescriptor(sockets[0], own), DescriptorKind::StreamSocket);
    // Being a socket is not enough: the datagram pair differs from the stream pair in its type
    // alone and is refused.
    EXPECT_EQ(DescribeDescriptor(datagrams[0], own), DescriptorKind::Unusable);
    EXPECT_EQ(DescribeDescriptor(pipeEnds[0], own), DescriptorKind::Unusable);
    EXPECT_EQ(DescribeDescriptor(999, own), DescriptorKind::Unusable);
    // A second pty plays the serial line: it is a terminal like the slave, but it is not in the
    // list of own streams.
    EXPECT_EQ(DescribeDescriptor(otherSlave, own), DescriptorKind::SerialDevice);
    // The door's own terminal is never the caller's serial line.
    EXPECT_EQ(DescribeDescriptor(slave, own), DescriptorKind::Unusable);
    for (int fd : {master, slave, otherMaster, otherSlave, sockets[0], sockets[1], datagrams[0],
                   datagrams[1], pipeEnds[0], pipeEnds[1]}) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace quandrix
