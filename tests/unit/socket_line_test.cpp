// The caller on an inherited telnet socket: a socket pair or a loopback TCP connection,
// the test holding the client's end.
#include "drivers/socket_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/errors.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Twelve bytes, four commands of three. The s suffix is needed because the text contains zero
// bytes, and a plain C string would end at the first.
const std::string kOpening = "\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s;

// Owns both descriptors. A SocketLine works on door without closing it, so a test declares the
// pair first and the line after it: the line is then destroyed while its descriptor is still open.
struct SocketPair {
    SocketPair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        door = fds[0];
        client = fds[1];
    }
    ~SocketPair() {
        if (door >= 0) close(door);
        CloseClient();
    }
    void CloseClient() {
        if (client >= 0) close(client);
        // Marks the end as closed, so the destructor or a second call does not close a number that
        // may since belong to another descriptor.
        client = -1;
    }
    void Send(std::string_view bytes) const {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(write(client, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What the client received within the time.
    std::string Received(std::chrono::milliseconds wait = 200ms) const {
        std::string got;
        // Once the client is closed its descriptor is -1, which poll skips, so the result is empty
        // after the full wait.
        pollfd p{client, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            char buffer[4096];
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, static_cast<size_t>(n));
            // After the first bytes a silence of 20 ms ends the reading. Only an answer that never
            // comes costs the whole waiting time.
            wait = 20ms;
        }
        return got;
    }
    int door = -1;
    int client = -1;
};

// Takes what is ready now and does not wait for more.
std::string ReadAll(SocketLine& line) {
    std::string typed;
    while (line.CharReady()) typed += static_cast<char>(line.ReadChar());
    return typed;
}

TEST(SocketLine, OpensWithTheDoorsTelnetOptionsAndDoublesIac) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    line.Flush();  // the options go out with the door's first output
    EXPECT_EQ(pair.Received(), kOpening);
    // The literal is split because b is also a hex digit and would be read as part of the \xff
    // escape.
    line.SendString(
        "a\xff"
        "b\r\n");
    line.Flush();
    EXPECT_EQ(pair.Received(),
              "a\xff\xff"
              "b\r\n");
    // Open again after Close: no second opening.
    line.Close();
    line.Open();
    line.SendString("c");
    line.Flush();
    EXPECT_EQ(pair.Received(), "c");
}

TEST(SocketLine, GatheredPiecesKeepEveryIacDoubledAndGoAtFlush) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    line.SendString("\xff");
    line.SendString("x\xff\xff");
    line.SendString("\xff");
    // The opening options are held back as well, not only the text.
    EXPECT_EQ(pair.Received(50ms), "");  // nothing before the door waits
    line.Flush();
    // One byte, then two and one more are each doubled: two before the x and six after it,
    // although those six come from two separate pieces.
    EXPECT_EQ(pair.Received(), kOpening + "\xff\xffx\xff\xff\xff\xff\xff\xff"s);
}

TEST(SocketLine, TheCallersBytesComeWithoutCommandsAndEachEnterIsOneCr) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    line.Flush();
    // Takes the opening away, so that the later check sees nothing but the door's reply.
    pair.Received();
    // clang-format off
    pair.Send("\xff\xfd\x01\xff\xfb\x18" "ab\r\n\xff\xff\x80\r"s + '\0' + "z\r");
    // clang-format on
    pollfd p{pair.door, POLLIN, 0};
    poll(&p, 1, 1000);
    // Both commands vanish, CR LF and CR NUL each become one CR, the doubled \xff becomes one, and
    // \x80 passes as an ordinary byte. The last CR counts although nothing follows it.
    EXPECT_EQ(ReadAll(line), "ab\r\xff\x80\rz\r");
    // The refusal of the terminal type went back.
    EXPECT_EQ(pair.Received(), "\xff\xfe\x18");
    EXPECT_FALSE(line.CarrierLost());
}

TEST(SocketLine, TheClientClosingIsCarrierLossAlsoBehindUnreadKeys) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    pair.Send("keys");
    pair.CloseClient();
    usleep(50000);
    // Nothing has been read yet, so the loss must be noticed while four keys still stand before
    // the end of the stream.
    EXPECT_TRUE(line.CarrierLost());
}

TEST(SocketLine, AResetConnectionIsCarrierLossAndWritesDoNotKill) {
    // A loopback TCP connection whose client resets it (linger 0).
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t size = sizeof address;
    // The port was left at 0 for the system to choose. This fetches the chosen one, which connect
    // needs.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    listen(listener, 1);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    // Completes through the listener's queue before accept is called, so one thread can play both
    // sides.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int door = accept(listener, nullptr, nullptr);
    close(listener);
    SocketLine line(door);
    line.Open();
    // With lingering on and a time of zero, close resets the connection instead of ending it in
    // the normal way.
    linger hard{1, 0};
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client);
    usleep(50000);
    line.SendString("still there?");  // EPIPE or ECONNRESET, never SIGPIPE
    line.SendString("still there?");
    EXPECT_TRUE(line.CarrierLost());
    close(door);
}

TEST(SocketLine, ADescriptorThatIsNotOpenOrNotASocketIsAnErrorInWords) {
    const int closed = 900;  // never open in the test
    // The case rests on this number being unused, so that is checked first.
    ASSERT_EQ(fcntl(closed, F_GETFD), -1);
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    // A socket, but for datagrams, so it must be refused with the same words as the pipe.
    const int udp = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp, 0);
    // A stream socket that listens: no caller is on it (UNIX and TCP alike).
    const int unixListening = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un unixAddress{};
    unixAddress.sun_family = AF_UNIX;  // an abstract name of its own
    // Writing from the second byte leaves the first one zero, which on Linux makes the name
    // abstract: no file is created or left over. The process id keeps parallel runs apart.
    std::snprintf(unixAddress.sun_path + 1, sizeof unixAddress.sun_path - 1, "qd-listen-%d",
                  getpid());
    ASSERT_EQ(bind(unixListening, reinterpret_cast<sockaddr*>(&unixAddress), sizeof unixAddress),
              0);
    ASSERT_EQ(listen(unixListening, 1), 0);
    const int tcpListening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in tcpAddress{};
    tcpAddress.sin_family = AF_INET;
    tcpAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(tcpListening, reinterpret_cast<sockaddr*>(&tcpAddress), sizeof tcpAddress), 0);
    ASSERT_EQ(listen(tcpListening, 1), 0);
    const auto listeningWords = [](int fd) {
        return "descriptor " + std::to_string(fd) + " (SOCKET=" + std::to_string(fd) +
               ") is a listening socket, not a caller's connection";
    };
    const struct {
        int fd;
        std::string words;
    } cases[] = {
        {closed, "descriptor " + std::to_string(closed) + " (SOCKET=" + std::to_string(closed) +
                     ") is not open"},
        {pipes[0], "descriptor " + std::to_string(pipes[0]) +
                       " (SOCKET=" + std::to_string(pipes[0]) + ") is not a stream socket"},
        {udp, "descriptor " + std::to_string(udp) + " (SOCKET=" + std::to_string(udp) +
                  ") is not a stream socket"},
        {unixListening, listeningWords(unixListening)},
        {tcpListening, listeningWords(tcpListening)},
    };
    for (const auto& c : cases) {
        SocketLine line(c.fd);
        try {
            line.Open();
            // Unlike FAIL, this does not leave the test, so the remaining descriptors are still
            // tried.
            ADD_FAILURE() << "opened " << c.fd;
        } catch (const Error& e) {
            EXPECT_EQ(e.code(), ErrorCode::BadFileNumber);
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
        // A failed Open must leave the line closed.
        EXPECT_FALSE(line.IsOpen());
    }
    for (const int fd : {pipes[0], pipes[1], udp, unixListening, tcpListening}) close(fd);
}

TEST(SocketLine, AFloodKeepsTheTypedAheadBounded) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    // Without this the write would block once the buffers are full, and the single thread would
    // never get to the door's side.
    fcntl(pair.client, F_SETFL, O_NONBLOCK);
    const std::string junk(4096, 'x');
    size_t sent = 0;
    while (sent < 8 * 1024 * 1024) {
        // Writes until the socket takes no more. The CarrierLost call that follows empties it
        // again, and without that the outer loop could not reach its 8 MiB.
        for (ssize_t n; (n = write(pair.client, junk.data(), junk.size())) > 0;) sent += n;
        ASSERT_FALSE(line.CarrierLost());  // reads what is there, keeps no more than the limit
    }
    // What the door still holds, and what the socket can still hold, is all that is left.
    int inKernel = 0, clientBuffer = 0;
    socklen_t size = sizeof inKernel;
    // Both sizes are asked for while the client is still open.
    getsockopt(pair.door, SOL_SOCKET, SO_RCVBUF, &inKernel, &size);
    getsockopt(pair.client, SOL_SOCKET, SO_SNDBUF, &clientBuffer, &size);
    pair.CloseClient();
    size_t typed = 0;
    while (line.CharReady()) {
        line.ReadChar();
        ++typed;
    }
    EXPECT_LE(typed, kTypedAheadLimit + static_cast<size_t>(inKernel + clientBuffer));
    // The lower bound shows that keys up to the limit are kept, not thrown away with the excess.
    EXPECT_GE(typed, kTypedAheadLimit);
}

}  // namespace
}  // namespace quandrix

namespace quandrix {
namespace {

TEST(SocketLine, CountsWhatTheClientHasNotReadAndNothingOnceItIsGone) {
    SocketPair pair;
    SocketLine line(pair.door);
    line.Open();
    line.SendString(std::string(100, 'x'));
    line.Flush();
    const std::optional<size_t> unread = line.UnreadOutput();
    ASSERT_TRUE(unread.has_value());
    // At least 100 + 12 = 112 bytes. The system may count more than the bytes themselves, so only
    // the lower bound is checked.
    EXPECT_GE(*unread, 100u + kOpening.size());
    EXPECT_EQ(pair.Received(), kOpening + std::string(100, 'x'));
    // Reading everything on the client's side brings the count to 0.
    EXPECT_EQ(line.UnreadOutput(), std::optional<size_t>(0));
    line.SendString("more");
    line.Flush();
    pair.CloseClient();
    // The four bytes of "more" were never read, but with the client gone they no longer count. The
    // result is a known 0, not an empty optional, and it stays so after Close.
    EXPECT_EQ(line.UnreadOutput(), std::optional<size_t>(0));
    line.Close();
    EXPECT_EQ(line.UnreadOutput(), std::optional<size_t>(0));
}

}  // namespace
}  // namespace quandrix
