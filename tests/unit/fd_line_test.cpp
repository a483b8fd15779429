/*
 * Runs StdioLine and SerialLine against real pipes, sockets, pseudo-terminals and files, with the
 * test playing the caller at the far end. A Connection holds both ends of one transport, and the
 * StdioLineOn suite repeats its tests on three of them, while the plain tests set up just what
 * they need. Input goes through WriteToFd and comes back from ReadFromLine; output goes through
 * SendString and Flush and is collected by ReadFromFd. Effects that may arrive late are polled
 * with Eventually. The terminal tests compare settings read before, during and after the time a
 * line is open.
 */
#include "drivers/fd_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/errors.h"
#include "drivers/signals.h"
#include "fakes.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Resets the caller's variable to -1, so a second call does nothing. HangUp followed by a
// destructor relies on this: a number closed twice could by then belong to another file.
void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Polls pred every millisecond until it holds or 5 seconds have passed.
bool Eventually(const std::function<bool()>& pred) {
    const auto end = Steady::now() + 5s;
    while (!pred()) {
        // The clock is looked at after pred has failed, so pred runs at least once even if the
        // thread was held up for long.
        if (Steady::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Reads up to n bytes from fd, waiting at most 5 seconds in all.
std::string ReadFromFd(int fd, size_t n) {
    std::string got;
    const auto end = Steady::now() + 5s;
    while (got.size() < n && Steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 50 ms lets the loop look at its deadline again; a timeout or an
        // interrupted poll simply starts another round.
        if (::poll(&p, 1, 50) <= 0) continue;
        char bytes[4096];
        // Asks for no more than is still missing, so bytes beyond n stay in the kernel for the
        // next call.
        const ssize_t r = ::read(fd, bytes, std::min(sizeof bytes, n - got.size()));
        // End of input or a read error ends the wait early, and the caller gets a string shorter
        // than n.
        if (r <= 0) break;
        got.append(bytes, static_cast<size_t>(r));
    }
    return got;
}

// Takes everything that is ready in each round, so the result may be longer than n. The outcome of
// Eventually is ignored: on a timeout the short string makes the caller's own comparison fail.
std::string ReadFromLine(CallerLine& line, size_t n) {
    std::string got;
    Eventually([&] {
        while (line.CharReady()) got += static_cast<char>(line.ReadChar());
        return got.size() >= n;
    });
    return got;
}

void WriteToFd(int fd, std::string_view bytes) {
    // The bytes must fit in one write. A failed ASSERT leaves this helper but not the calling
    // test, which goes on with the failure recorded.
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Includes NUL, the bytes a terminal in its usual mode acts on, such as 3 (Ctrl-C), 17 and 19 (XON
// and XOFF), and the upper half, where a sign-extended char would show.
std::string AllByteValues() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// A pseudo-terminal: the line uses the slave, the test plays the caller on the master.
struct Pty {
    Pty() {
        // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // The slave can be opened only after grantpt and unlockpt have succeeded on the master.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            throw std::runtime_error("no pty");
        }
        // ptsname may return a static buffer that its next call overwrites, so the path is copied
        // at once; one test holds two of these objects.
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0) throw std::runtime_error("no pty slave");
    }
    ~Pty() {
        CloseFd(slave);
        CloseFd(master);
    }
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

// The two ends of a connection: the line's descriptors and the caller's.
struct Connection {
    virtual ~Connection() = default;
    // The derived classes close these, so a line must be destroyed before its connection.
    int lineIn = -1, lineOut = -1;      // given to StdioLine
    int callerIn = -1, callerOut = -1;  // the caller reads callerIn, writes callerOut
    virtual void HangUp() = 0;          // the caller goes away
};

// A pipe carries bytes one way, so a two-way line takes two of them and all four descriptors
// differ.
struct PipeConnection : Connection {
    PipeConnection() {
        int toLine[2], fromLine[2];
        if (::pipe(toLine) != 0 || ::pipe(fromLine) != 0) throw std::runtime_error("no pipe");
        // Index 0 of a pipe is its read end and index 1 its write end.
        lineIn = toLine[0], callerOut = toLine[1], callerIn = fromLine[0], lineOut = fromLine[1];
    }
    ~PipeConnection() override {
        HangUp();
        CloseFd(lineIn);
        CloseFd(lineOut);
    }
    // With both caller ends closed, the line meets end of input when reading and EPIPE when
    // writing.
    void HangUp() override {
        CloseFd(callerIn);
        CloseFd(callerOut);
    }
};

struct SocketConnection : Connection {
    SocketConnection() {
        int s[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s) != 0) throw std::runtime_error("no socket");
        // A socket works both ways, so one descriptor plays both roles on each side and must be
        // closed once, not twice.
        lineIn = lineOut = s[0];
        callerIn = callerOut = s[1];
    }
    ~SocketConnection() override {
        HangUp();
        CloseFd(lineIn);
    }
    void HangUp() override {
        CloseFd(callerIn);
        // Holds the number that was just closed through callerIn, so it is only marked as gone.
        callerOut = -1;
    }
};

// Needs no destructor of its own: the pty member closes both descriptors.
struct PtyConnection : Connection {
    PtyConnection() {
        lineIn = lineOut = pty.slave;
        callerIn = callerOut = pty.master;
    }
    void HangUp() override {
        // Closing through the pty member leaves -1 there, so its destructor does not close the
        // master again; callerIn and callerOut are mere copies of the number.
        CloseFd(pty.master);
        callerIn = callerOut = -1;
    }
    Pty pty;
};

// Writing to a pipe or pty nobody reads raises SIGPIPE; the door ignores it
// (InstallDoorSignals), and so do these tests while they run.
class SigpipeIgnored {
public:
    SigpipeIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old_);
    }
    // Puts back whatever handling was in force before, so the tests that follow are not affected.
    ~SigpipeIgnored() { ::sigaction(SIGPIPE, &old_, nullptr); }

private:
    struct sigaction old_ {};
};

using ConnectionFactory = std::unique_ptr<Connection> (*)();

// Test parameters have to be copyable and a unique_ptr is not, so each parameter carries a pointer
// to an instance of this function and the fixture calls it.
template <class C>
std::unique_ptr<Connection> Make() {
    return std::make_unique<C>();
}

class StdioLineOn : public ::testing::TestWithParam<std::pair<const char*, ConnectionFactory>> {
protected:
    // Made afresh for each test. The line is a local of the test body, so it is gone before this
    // member closes the descriptors.
    std::unique_ptr<Connection> connection = GetParam().second();
    SigpipeIgnored sigpipe;
};

// The string of each pair ends the test's name, and one test also reads it to tell the pty from
// the others.
INSTANTIATE_TEST_SUITE_P(Transports, StdioLineOn,
                         ::testing::Values(std::pair{"pipe", &Make<PipeConnection>},
                                           std::pair{"socket", &Make<SocketConnection>},
                                           std::pair{"pty", &Make<PtyConnection>}),
                         [](const auto& info) { return std::string(info.param.first); });

TEST_P(StdioLineOn, PassesEveryByteValueUnchangedBothWays) {
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    // The tail adds CR LF and a lone CR to the 256 values, 259 bytes in all, to show up any
    // translation of line ends.
    const std::string bytes = AllByteValues() + "\r\n\r";
    WriteToFd(connection->callerOut, bytes);
    EXPECT_EQ(ReadFromLine(line, bytes.size()), bytes);
    line.SendString(bytes);
    line.Flush();
    EXPECT_EQ(ReadFromFd(connection->callerIn, bytes.size()), bytes);
    EXPECT_FALSE(line.CarrierLost());
}

TEST_P(StdioLineOn, TheCallerGoingAwayIsCarrierLoss) {
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    EXPECT_FALSE(line.CarrierLost());
    connection->HangUp();
    EXPECT_TRUE(Eventually([&] { return line.CarrierLost(); }));
    line.SendString("after the hangup");  // must neither crash nor block
    EXPECT_TRUE(line.CarrierLost());
}

// Every carrier check reads on behind unread keys; under a flood the keys kept wait
// within the typed-ahead limit, the rest is dropped, and the door's memory stays bounded.
TEST_P(StdioLineOn, AFloodKeepsTheTypedAheadBounded) {
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    // Only the caller's end becomes non-blocking, so the inner write loop stops when the kernel's
    // buffers are full instead of hanging.
    fcntl(connection->callerOut, F_SETFL, fcntl(connection->callerOut, F_GETFL) | O_NONBLOCK);
    const std::string junk(4096, 'x');
    size_t sent = 0;
    while (sent < 8 * 1024 * 1024) {
        for (ssize_t n; (n = ::write(connection->callerOut, junk.data(), junk.size())) > 0;)
            sent += n;
        // This check is also what empties the kernel's buffers so that the next round can write
        // again; without its reading the outer loop would make no headway towards 8 MiB.
        ASSERT_FALSE(line.CarrierLost());
    }
    size_t typed = 0;
    while (line.CharReady()) {
        line.ReadChar();
        ++typed;
    }
    // The limit, and at most what the kernel still held for the line.
    EXPECT_GE(typed, kTypedAheadLimit);
    EXPECT_LE(typed, kTypedAheadLimit + 1024 * 1024);
}

TEST_P(StdioLineOn, AHangupBehindUnreadKeysIsCarrierLoss) {
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    WriteToFd(connection->callerOut, "ab");
    ASSERT_TRUE(Eventually([&] { return line.CharReady(); }));  // "ab" waits, unread
    // No ReadChar has been called, so the hangup must be noticed although both keys are still
    // waiting.
    connection->HangUp();
    EXPECT_TRUE(Eventually([&] { return line.CarrierLost(); }));
}

TEST_P(StdioLineOn, GivesUpWhenTheCallerStopsReading) {
    StdioLine line(connection->lineIn, connection->lineOut, 200ms);
    line.Open();
    const auto start = Steady::now();
    // Nobody reads and no Flush follows, so SendString itself must stop after about 200 ms without
    // progress. The 5 seconds allowed below leave room for a slow machine.
    line.SendString(std::string(4 << 20, 'x'));  // far more than any kernel buffer holds
    EXPECT_LT(Steady::now() - start, 5s);
    EXPECT_TRUE(line.CarrierLost());
}

TEST_P(StdioLineOn, LeavesTheSharedDescriptorsBlocking) {
    // The descriptors' file descriptions are shared with the BBS host; making them
    // non-blocking would break the host after the door ends.
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    // O_NONBLOCK belongs to the open file description, not to the descriptor, so even setting it
    // on a duplicate would reach the host.
    EXPECT_EQ(::fcntl(connection->lineIn, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(::fcntl(connection->lineOut, F_GETFL) & O_NONBLOCK, 0);
}

TEST_P(StdioLineOn, CloseAndOpenAgainKeepTheCaller) {
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    line.Close();
    EXPECT_FALSE(line.IsOpen());
    // Opening again uses the same two descriptors, which is why Close must leave them open.
    line.Open();
    WriteToFd(connection->callerOut, "hi");
    EXPECT_EQ(ReadFromLine(line, 2), "hi");
    line.SendString("ok");
    line.Flush();
    EXPECT_EQ(ReadFromFd(connection->callerIn, 2), "ok");
    EXPECT_FALSE(line.CarrierLost());
}

TEST_P(StdioLineOn, CountsWhatTheCallerHasNotReadWhereTheLineCan) {
    const bool pty = std::string(GetParam().first) == "pty";
    StdioLine line(connection->lineIn, connection->lineOut);
    line.Open();
    line.SendString(std::string(100, 'x'));
    line.Flush();
    // An empty optional means that the line cannot tell, which is different from zero, meaning
    // that everything has been read.
    const std::optional<size_t> unread = line.UnreadOutput();
    if (pty) {
        // The slave side of a pty cannot see what its master has read.
        EXPECT_EQ(unread, std::nullopt);
    } else {
        // A Unix socket counts its buffers' overhead as well: at least the bytes.
        ASSERT_TRUE(unread.has_value());
        EXPECT_GE(*unread, 100u);
    }
    EXPECT_EQ(ReadFromFd(connection->callerIn, 100), std::string(100, 'x'));
    if (!pty) {
        EXPECT_TRUE(Eventually([&] { return line.UnreadOutput() == std::optional<size_t>(0); }));
    }
    // A caller who is gone reads nothing more: nothing is left to wait for.
    line.SendString("more");
    line.Flush();
    connection->HangUp();
    // This holds for the pty too: once the caller is gone, the answer changes from unknown to
    // zero.
    EXPECT_TRUE(Eventually([&] { return line.UnreadOutput() == std::optional<size_t>(0); }));
}

TEST(StdioLine, AWriteToAClosedPipeIsCarrierLossNotACrash) {
    SigpipeIgnored sigpipe;
    PipeConnection pipes;
    StdioLine line(pipes.lineIn, pipes.lineOut);
    line.Open();
    // The caller's writing end stays open, so the line's input shows no end and the loss can come
    // only from the failed write. SIGPIPE's default action would end the whole test program here.
    CloseFd(pipes.callerIn);  // nobody reads the door's output any more
    line.SendString("hello");
    line.Flush();
    EXPECT_TRUE(line.CarrierLost());
}

TEST(StdioLine, ASlowReaderIsNoStall) {
    // The bound is on time without progress, not on the whole write.
    PipeConnection pipes;
    StdioLine line(pipes.lineIn, pipes.lineOut, 500ms);
    line.Open();
    // Read in pieces of 8 KiB, 512 KiB takes 64 rounds with a sleep of 20 ms each, so at least
    // 1.28 s in all. That is well past the 500 ms limit, though no single pause comes near it.
    const std::string bytes(512 * 1024, 'y');
    std::string got;
    std::thread reader([&] {
        while (got.size() < bytes.size()) {
            std::this_thread::sleep_for(20ms);
            const std::string piece = ReadFromFd(pipes.callerIn, 8192);
            // Nothing arriving for 5 seconds ends the thread, so the join below cannot hang when
            // the line gives up early.
            if (piece.empty()) return;
            got += piece;
        }
    });
    line.SendString(bytes);
    line.Flush();
    EXPECT_FALSE(line.CarrierLost());
    // The thread appends to got without a lock, so got may be looked at only after the join.
    reader.join();
    EXPECT_EQ(got.size(), bytes.size());
}

TEST(StdioLine, GathersWhatIsSentAndWritesItInOneGo) {
    // A socket pair that keeps each write as one record shows how many writes there were.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    const auto takeWrites = [&] {
        std::vector<std::string> writes;
        // A record longer than this buffer would lose its tail in recv, so the buffer has to hold
        // one whole write.
        char bytes[1 << 16];
        ssize_t n;
        // MSG_DONTWAIT ends the loop as soon as no record is queued, so finding no writes is a
        // result and not a hang.
        while ((n = ::recv(fds[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0)
            writes.emplace_back(bytes, n);
        return writes;
    };
    {
        StdioLine line(fds[0], fds[0]);
        line.Open();
        line.SendString("\x1b[1;1f");
        line.SendString("a prompt");
        line.SendString("\x1b[0m");
        EXPECT_TRUE(takeWrites().empty());  // nothing yet: the door has not waited
        line.Flush();
        EXPECT_EQ(takeWrites(), std::vector<std::string>{"\x1b[1;1fa prompt\x1b[0m"});
        line.Flush();  // nothing gathered: no write
        EXPECT_TRUE(takeWrites().empty());

        // Past the bound the gathered bytes go without a Flush, in one write.
        const std::string piece(1000, 'x');
        // Stops at the last piece that keeps the total below the bound. Were the bound 3500, three
        // pieces would wait at 3000 bytes and the next one, bringing 4000, would set off the
        // write.
        for (size_t sent = 0; sent + piece.size() < kOutputBound; sent += piece.size()) {
            line.SendString(piece);
        }
        EXPECT_TRUE(takeWrites().empty());
        line.SendString(piece);
        const std::vector<std::string> writes = takeWrites();
        // An ASSERT, because the next line reads the first element.
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_GE(writes[0].size(), kOutputBound);

        line.SendString("bye");  // Close writes what is left
        line.Close();
        EXPECT_EQ(takeWrites(), std::vector<std::string>{"bye"});
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(StdioLine, ReadsAndWritesRegularFiles) {
    test::TempDir dir;
    dir.Write("in", "AB");
    const int in = ::open((dir / "in").c_str(), O_RDONLY);
    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    {
        StdioLine line(in, out);
        line.Open();
        line.SendString("\x80written\xff");
        EXPECT_EQ(line.ReadChar(), 'A');
        EXPECT_EQ(line.ReadChar(), 'B');
        // A NUL byte from the caller would read as 0 as well, so it is CarrierLost that tells the
        // end of input apart.
        EXPECT_EQ(line.ReadChar(), 0);  // end of input
        EXPECT_TRUE(line.CarrierLost());
    }
    ::close(in);
    ::close(out);
    // No Flush was called, so the output must have reached the file by the time the line was
    // destroyed.
    EXPECT_EQ(dir.Read("out"), "\x80written\xff");
}

TEST(StdioLine, FlushInputDropsWhatIsBufferedAndWhatIsWaiting) {
    PipeConnection pipes;
    StdioLine line(pipes.lineIn, pipes.lineOut);
    line.Open();
    WriteToFd(pipes.callerOut, "abc");
    ASSERT_TRUE(Eventually([&] { return line.CharReady(); }));
    // Written after CharReady has looked at the input, so "def" still waits in the pipe while
    // "abc" may already be in the line's own buffer. FlushInput has to drop both.
    WriteToFd(pipes.callerOut, "def");
    line.FlushInput();
    EXPECT_FALSE(line.CharReady());
    // With the caller still connected but nothing typed, ReadChar gives 0 instead of waiting.
    EXPECT_EQ(line.ReadChar(), 0);
    WriteToFd(pipes.callerOut, "g");
    EXPECT_EQ(ReadFromLine(line, 1), "g");
}

// Compares the four flag words; the control characters in c_cc are left out.
bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           a.c_cflag == b.c_cflag;
}

termios SettingsOf(int fd) {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

TEST(StdioLine, PutsATerminalInRawModeAndBackOnClose) {
    Pty pty;
    const termios before = SettingsOf(pty.slave);
    // If the terminal were raw from the start, the checks below would prove nothing.
    ASSERT_TRUE(before.c_lflag & ICANON);  // a fresh pty edits lines
    StdioLine line(pty.slave, pty.slave);
    line.Open();
    const termios raw = SettingsOf(pty.slave);
    // Left on, ICANON would hold keys back until Enter and ISIG would turn Ctrl-C into a signal;
    // in the next group ICRNL would turn CR into LF and IXON would swallow Ctrl-S and Ctrl-Q.
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    line.Close();
    EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), before));
}

TEST(StdioLine, TheRestoreHookPutsTheTerminalBackWhileTheLineIsOpen) {
    // The path a crash takes: the fatal-signal handler runs the hook with the line open.
    Pty pty;
    const termios before = SettingsOf(pty.slave);
    StdioLine line(pty.slave, pty.slave);
    line.Open();
    RestoreCallerTerminal();
    EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), before));
    // Close after the hook restores a second time, and that must leave the same settings.
    line.Close();
    EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), before));
}

TEST(StdioLine, TurnsOffOutputProcessingOnADifferentOutputTerminal) {
    // Two terminals mean two sets of settings, so the output side has to be changed, saved and
    // restored apart from the input side.
    Pty inputPty, outputPty;
    const termios outBefore = SettingsOf(outputPty.slave);
    ASSERT_TRUE(outBefore.c_oflag & OPOST);
    StdioLine line(inputPty.slave, outputPty.slave);
    line.Open();
    EXPECT_EQ(SettingsOf(outputPty.slave).c_oflag & OPOST, 0u);
    line.SendString("a\nb");
    line.Flush();
    EXPECT_EQ(ReadFromFd(outputPty.master, 3), "a\nb");  // no CR added before the LF
    line.Close();
    EXPECT_TRUE(SameSettings(SettingsOf(outputPty.slave), outBefore));
}

TEST(StdioLine, ABadDescriptorIsAnError) {
    // The output descriptor is an ordinary one, so the input's -1 is what Open has to reject.
    StdioLine line(-1, 1);
    EXPECT_THROW(line.Open(), Error);
    EXPECT_FALSE(line.IsOpen());
}

// ---- SerialLine, on a pty slave: no modem lines, otherwise a terminal like a port ----

TEST(SerialLine, MakesTheLineRaw8N1WithFlowControlAndKeepsTheRate) {
    Pty pty;  // the test's own slave descriptor keeps the terminal's settings alive
    termios before = SettingsOf(pty.slave);
    cfsetispeed(&before, B2400);
    cfsetospeed(&before, B2400);
    // Sets flags that Open has to clear, so that their absence later is the line's doing.
    before.c_cflag |= HUPCL | CLOCAL | PARENB | CSTOPB;
    ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &before), 0);
    // Read back because tcsetattr reports success even when only some of the changes were made;
    // the baseline must be what the terminal really holds.
    before = SettingsOf(pty.slave);

    SerialLine line(pty.slavePath);
    line.Open();
    const termios open = SettingsOf(pty.slave);
    EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B2400));
    EXPECT_EQ(open.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(open.c_cflag & (PARENB | CSTOPB | HUPCL | CLOCAL), 0u);
    EXPECT_NE(open.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    line.Close();

    termios expected = before;
    expected.c_cflag &= ~HUPCL;  // closing must never drop DTR
    EXPECT_TRUE(SameSettings(SettingsOf(pty.slave), expected));
}

TEST(SerialLine, ALineWithoutCarrierDetectIsOpenedLocal) {
    Pty pty;
    {
        // The last argument says that there is no carrier signal to watch. CLOCAL then makes the
        // driver ignore the modem lines, while the second line, which leaves the argument out, has
        // it cleared.
        SerialLine line(pty.slavePath, kDefaultStallLimit, false);
        line.Open();
        EXPECT_NE(SettingsOf(pty.slave).c_cflag & CLOCAL, 0u);
        EXPECT_FALSE(line.CarrierLost());
    }
    SerialLine line(pty.slavePath);
    line.Open();
    EXPECT_EQ(SettingsOf(pty.slave).c_cflag & CLOCAL, 0u);
}

TEST(SerialLine, SendsAndReceivesAndSurvivesAPortReset) {
    Pty pty;
    SerialLine line(pty.slavePath);
    EXPECT_TRUE(line.CanReopen());
    line.Open();
    EXPECT_FALSE(line.CarrierLost());  // no modem lines: the carrier counts as present
    const std::string bytes = AllByteValues();
    WriteToFd(pty.master, bytes);
    EXPECT_EQ(ReadFromLine(line, bytes.size()), bytes);
    line.SendString(bytes);
    line.Flush();
    EXPECT_EQ(ReadFromFd(pty.master, bytes.size()), bytes);

    // The Pty's own slave descriptor stays open meanwhile, so the master sees no hangup between
    // the two calls.
    line.Close();
    line.Open();
    ASSERT_GE(line.WaitHandle(), 0);
    line.SendString("again");
    line.Flush();
    EXPECT_EQ(ReadFromFd(pty.master, 5), "again");
    WriteToFd(pty.master, "Q");
    EXPECT_EQ(ReadFromLine(line, 1), "Q");
    EXPECT_FALSE(line.CarrierLost());
}

TEST(SerialLine, ADoorKilledByASignalGivesThePortBackAsFound) {
    Pty pty;
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
    // Runs in the child process of the death test. The terminal's settings live in the kernel, so
    // the parent can see afterwards what the child left behind.
    auto child = [&pty] {
        // The abort is expected, so it should leave no core file.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        InstallDoorSignals();
        SerialLine line(pty.slavePath);
        line.Open();  // raw 8N1 with flow control
        ::abort();
    };
    // The child must still die of SIGABRT itself: a handler that restored the terminal and then
    // exited normally would fail here.
    EXPECT_EXIT(child(), ::testing::KilledBySignal(SIGABRT), "");
    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    // HUPCL is the one control flag allowed to differ, as after an ordinary Close.
    EXPECT_EQ(after.c_cflag, before.c_cflag & ~HUPCL);
}

TEST(SerialLine, AHangupIsCarrierLoss) {
    Pty pty;
    SerialLine line(pty.slavePath);
    line.Open();
    // The test still holds the slave open, but closing the master is enough to hang up the
    // terminal.
    CloseFd(pty.master);
    EXPECT_TRUE(Eventually([&] { return line.CarrierLost(); }));
}

TEST(SerialLine, OpenErrorsNameTheDevice) {
    test::TempDir dir;
    dir.Write("plain-file", "x");
    const struct {
        std::string device;
        ErrorCode code;
    } cases[] = {
        {(dir / "no-such-port").string(), ErrorCode::FileNotFound},
        {(dir / "plain-file").string(), ErrorCode::DeviceIoError},  // not a terminal
    };
    for (const auto& c : cases) {
        SerialLine line(c.device);
        try {
            line.Open();
            // Unlike FAIL, this does not leave the test, so the remaining device is still tried.
            ADD_FAILURE() << c.device << ": no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), c.code) << c.device;
            EXPECT_NE(std::string(e.what()).find(c.device), std::string::npos) << e.what();
        }
        // A failed Open must leave the line closed, even for the plain file, which exists but is
        // no terminal.
        EXPECT_FALSE(line.IsOpen());
    }
}

// Ports count from 1 and devices from 0, so port 4 is ttyS3. Port 0 would come out as -1 and has
// to throw.
TEST(SerialDeviceForPort, MapsComPortsOntoTtyS) {
    EXPECT_EQ(SerialDeviceForPort(1), "/dev/ttyS0");
    EXPECT_EQ(SerialDeviceForPort(2), "/dev/ttyS1");
    EXPECT_EQ(SerialDeviceForPort(4), "/dev/ttyS3");
    EXPECT_THROW(SerialDeviceForPort(0), Error);
}

}  // namespace
}  // namespace quandrix
