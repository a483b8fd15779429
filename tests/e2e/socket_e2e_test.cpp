// A caller on a telnet socket the host hands over as SOCKET=<n>: the door (the kit's
// small door, its console on a terminal of its own) gets one end of a loopback TCP
// connection; at the other end is either Debian's telnet client on a terminal, or a
// scripted telnet peer that checks the bytes on the wire.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::PtyTerminal;

// A loopback listener on a port of its own.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 1) != 0) {
            throw std::runtime_error("listen");
        }
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    int Port() const { return port_; }
    // The host's end of the next connection, open across exec (the door inherits it).
    int Accept(std::chrono::milliseconds timeout = 5s) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return -1;
        return accept(fd_, nullptr, nullptr);
    }
    // A connection to the listener, the caller's end (not inherited).
    int Connect() {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port_));
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("connect");
        }
        return fd;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A scripted telnet client on its socket.
class Peer {
public:
    explicit Peer(int fd) : fd_(fd) {}
    ~Peer() { Close(); }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    void Send(std::string_view bytes) {
        ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    bool WaitFor(std::string_view bytes, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(bytes) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
            char buffer[4096];
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) received_.append(buffer, static_cast<size_t>(n));
            if (n == 0) return received_.find(bytes) != std::string::npos;
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    int fd_;
    std::string received_;
};

class SocketE2eTest : public ::testing::Test {
protected:
    SocketE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        // Old, so that a write-back shows.
        std::filesystem::last_write_time(dir / "DOOR.SYS",
                                         std::filesystem::file_time_type::clock::now() - 24h);
        written_ = std::filesystem::last_write_time(dir / "DOOR.SYS");
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
        dir.Write("art.txt", "pipe \xb3 and \xff end\r\n");
    }

    // Starts the door on the host's end of a connection, with the sysop's console on the
    // door's own terminal; the test's copy is closed once the door has it.
    // With door32 the DOOR32.SYS gives the socket (comm type 2), not the command line.
    void StartDoor(int hostEnd, bool door32 = false) {
        ASSERT_GE(hostEnd, 0);
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(),
                        "SOCKET=" + std::to_string(hostEnd), "SHOW=" + (dir / "art.txt").string(),
                        "CONSOLE"};
        if (door32) {
            dir.Write("DOOR32.SYS",
                      "2\r\n" + std::to_string(hostEnd) +
                          "\r\n38400\r\nBBS\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n45\r\n1\r\n2\r\n");
            dir.Write("door32.cfg",
                      (dir / "DOOR32.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
            options.argv = {QUANDRIX_KIT_DOOR, (dir / "door32.cfg").string(), "CONSOLE"};
        }
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}};
        console = std::make_unique<PtyTerminal>(options);
        close(hostEnd);
    }

    bool WrittenBack() const {
        return std::filesystem::last_write_time(dir / "DOOR.SYS") != written_;
    }

    test::TempDir dir;
    Listener listener;
    std::unique_ptr<PtyTerminal> console;

private:
    std::filesystem::file_time_type written_;
};

TEST_F(SocketE2eTest, AScriptedPeerSeesTheDoorsTelnetAndItsBytesComeOutRight) {
    Peer peer(listener.Connect());
    StartDoor(listener.Accept());
    // The door's options, then its ANSI request.
    ASSERT_TRUE(peer.WaitFor("\xff\xfb\x01\xff\xfb\x03\xff\xfb\x00\xff\xfd\x00"s))
        << peer.Received();
    peer.Send("\xff\xfd\x01\xff\xfd\x03\xff\xfd\x00\xff\xfb\x00\xff\xfb\x18"s);  // and WILL TTYPE
    ASSERT_TRUE(peer.WaitFor(" \x1b[6n"));
    peer.Send("\x1b[12;40R");
    ASSERT_TRUE(peer.WaitFor("Type a line:")) << peer.Received();
    EXPECT_NE(peer.Received().find("\xff\xfe\x18"), std::string::npos);  // DONT TTYPE
    // Byte 255 of the file goes out doubled; 179 as it is.
    EXPECT_NE(peer.Received().find("pipe \xb3 and \xff\xff end"), std::string::npos)
        << peer.Received();
    // The caller types "ok", a command in the middle, then CR NUL: one Enter.
    peer.Send("o\xff\xf1k\r"s + '\0');
    ASSERT_TRUE(peer.WaitFor("You typed: ok")) << peer.Received();
    ASSERT_TRUE(console->WaitForText("You typed: ok")) << console->ScreenText();
    // The NUL was no key: the door still waits for its Enter.
    peer.Send("\r\n");
    ASSERT_TRUE(peer.WaitFor("reloads."));
    EXPECT_EQ(console->WaitForExit(), 0);
    EXPECT_TRUE(WrittenBack());
}

TEST_F(SocketE2eTest, TheCallerHangingUpEndsTheDoorWithinASecondAndWritesBack) {
    Peer peer(listener.Connect());
    StartDoor(listener.Accept());
    ASSERT_TRUE(peer.WaitFor(" \x1b[6n"));
    peer.Send("\x1b[12;40R");
    ASSERT_TRUE(peer.WaitFor("Type a line:"));
    peer.Send("half");
    ASSERT_TRUE(peer.WaitFor("f"));
    const auto hungUp = std::chrono::steady_clock::now();
    peer.Close();
    const auto status = console->WaitForExit(3s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 1s);
    EXPECT_TRUE(WrittenBack());
}

// A caller who floods the socket from the first byte on: ANSI detection (2 seconds) and
// the door after it come in their time, not when the flood ends (it runs until the door
// has gone). The bound is generous: the point is that it is reached at all.
TEST_F(SocketE2eTest, AFloodDuringAnsiDetectionDoesNotHoldTheDoorThere) {
    const int caller = listener.Connect();
    StartDoor(listener.Accept());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::string noise(65536, 'x');
        while (!stop) {
            pollfd p{caller, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (send(caller, noise.data(), noise.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
                errno != EAGAIN && errno != EWOULDBLOCK) {
                break;
            }
        }
    });
    // The noise fills the line the door asks for (40 characters) and answers its keys, so
    // the whole visit runs through once detection is over.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<int> status = console->WaitForExit(40s);
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    flood.join();
    close(caller);
    ASSERT_TRUE(status.has_value()) << console->ScreenText();
    EXPECT_GE(took, 2s);  // detection waited its time for an answer
    EXPECT_LT(took, 20s);
    EXPECT_NE(console->ScreenText().find("You typed: " + std::string(40, 'x')), std::string::npos)
        << console->ScreenText();
    EXPECT_NE(console->ScreenText().find("Thank you for using Kit Door"), std::string::npos);
}

TEST_F(SocketE2eTest, DebiansTelnetClientPlaysAVisitToTheEnd) {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "the telnet client is not installed";
    PtyTerminal::Options client;
    client.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(listener.Port())};
    client.env = {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
    PtyTerminal caller(client);
    StartDoor(listener.Accept());
    ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
    EXPECT_NE(caller.ScreenText().find("Hello, JDoe!"), std::string::npos) << caller.ScreenText();
    EXPECT_NE(caller.ScreenText().find("ANSI: yes"), std::string::npos) << caller.ScreenText();
    caller.Type("hi there\r");
    ASSERT_TRUE(caller.WaitForText("You typed: hi there")) << caller.ScreenText();
    caller.Type("\r");
    ASSERT_TRUE(caller.WaitForText("reloads.")) << caller.ScreenText();
    EXPECT_EQ(console->WaitForExit(), 0);
    EXPECT_TRUE(WrittenBack());
    // The door's end closes the connection: the client says so and ends.
    ASSERT_TRUE(caller.WaitForText("Connection closed")) << caller.ScreenText();
}

TEST_F(SocketE2eTest, DebiansTelnetClientPlaysADoor32SysVisitOnItsCommHandle) {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "the telnet client is not installed";
    PtyTerminal::Options client;
    client.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(listener.Port())};
    PtyTerminal caller(client);
    StartDoor(listener.Accept(), true);
    ASSERT_TRUE(caller.WaitForText("Type a line:")) << caller.ScreenText();
    EXPECT_NE(caller.ScreenText().find("Hello, Jane Doe!"), std::string::npos)
        << caller.ScreenText();
    caller.Type("door32\r");
    ASSERT_TRUE(caller.WaitForText("You typed: door32")) << caller.ScreenText();
    caller.Type("\r");
    EXPECT_EQ(console->WaitForExit(), 0);
    // DOOR32.SYS is the host's and nothing in it goes back.
    EXPECT_EQ(dir.Read("DOOR32.SYS").substr(0, 2), "2\r");
}

TEST_F(SocketE2eTest, DebiansTelnetClientHangingUpEndsTheDoor) {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "the telnet client is not installed";
    PtyTerminal::Options client;
    client.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(listener.Port())};
    auto caller = std::make_unique<PtyTerminal>(client);
    StartDoor(listener.Accept());
    ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
    caller->Type("half");
    ASSERT_TRUE(caller->WaitForText("half"));
    const auto hungUp = std::chrono::steady_clock::now();
    caller.reset();  // the client is killed: its socket closes
    ASSERT_TRUE(console->WaitForExit(3s).has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - hungUp, 1s);
    EXPECT_TRUE(WrittenBack());
}

TEST_F(SocketE2eTest, ADescriptorThatIsNoSocketIsAStartUpErrorInWords) {
    PtyTerminal::Options options;
    options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), "SOCKET=0", "CONSOLE"};
    options.cwd = dir.path();
    PtyTerminal door(options);
    EXPECT_EQ(door.WaitForExit(), 1);
    EXPECT_NE(door.ScreenText().find("Bad File Number"), std::string::npos) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("descriptor 0 (SOCKET=0) is not a stream"), std::string::npos)
        << door.ScreenText();
    EXPECT_FALSE(WrittenBack());
}

// CONNECT=<port>: the test plays ENiGMA½'s socket door, listening on the loopback address
// with ENiGMA½'s DOOR32.SYS (comm type 2, handle -1) beside it; the door connects and talks
// raw, with no telnet option and byte 255 as it is.
TEST_F(SocketE2eTest, ConnectReachesAHostListeningOnTheLoopbackAndTalksRaw) {
    dir.Write("DOOR32.SYS",
              "2\r\n-1\r\n115200\r\nPrairie Node BBS\r\n7\r\nJane Doe\r\nJDoe\r\n"
              "100\r\n546\r\n1\r\n2\r\n");
    dir.Write("door32.cfg", (dir / "DOOR32.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    PtyTerminal::Options options;
    options.argv = {QUANDRIX_KIT_DOOR, (dir / "door32.cfg").string(),
                    "CONNECT=" + std::to_string(listener.Port()),
                    "SHOW=" + (dir / "art.txt").string(), "CONSOLE"};
    options.cwd = dir.path();
    options.env = {{"LANG", "C.UTF-8"}};
    console = std::make_unique<PtyTerminal>(options);
    Peer host(listener.Accept());
    ASSERT_TRUE(host.WaitFor(" \x1b[6n")) << host.Received();
    host.Send("\x1b[12;40R");
    ASSERT_TRUE(host.WaitFor("\xc3\xa9\x1b[6n")) << host.Received();  // the UTF-8 probe
    host.Send("\x1b[12;3R");  // two columns: ENiGMA½ passes code page 437 on itself
    ASSERT_TRUE(host.WaitFor("Type a line:")) << host.Received();
    EXPECT_NE(host.Received().find("Jane Doe"), std::string::npos) << host.Received();
    EXPECT_NE(host.Received().find("ANSI: yes"), std::string::npos) << host.Received();
    EXPECT_NE(host.Received().find("pipe \xb3 and \xff end"), std::string::npos) << host.Received();
    host.Send("raw\r");
    ASSERT_TRUE(host.WaitFor("You typed: raw")) << host.Received();
    host.Send("\r");
    ASSERT_TRUE(host.WaitFor("reloads.")) << host.Received();
    EXPECT_EQ(console->WaitForExit(), 0);
    // Not one telnet command: the only 255 is the file's own, once.
    const std::string& got = host.Received();
    EXPECT_EQ(std::count(got.begin(), got.end(), '\xff'), 1) << got;
    // The door's console was on its own terminal.
    EXPECT_NE(console->ScreenText().find("You typed: raw"), std::string::npos)
        << console->ScreenText();
}

TEST_F(SocketE2eTest, ConnectToAPortNobodyListensOnIsAStartUpErrorInWords) {
    int port = 0;
    {
        const Listener gone;  // a port of its own, closed again: nobody listens there
        port = gone.Port();
    }
    PtyTerminal::Options options;
    options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(),
                    "CONNECT=" + std::to_string(port), "CONSOLE"};
    options.cwd = dir.path();
    PtyTerminal door(options);
    EXPECT_EQ(door.WaitForExit(), 1);
    EXPECT_NE(door.ScreenText().find("Bad File Number"), std::string::npos) << door.ScreenText();
    EXPECT_NE(
        door.ScreenText().find("cannot reach the BBS on 127.0.0.1 port " + std::to_string(port) +
                               " (CONNECT=" + std::to_string(port) + "): Connection refused"),
        std::string::npos)
        << door.ScreenText();
    EXPECT_FALSE(WrittenBack());
}

// A listening socket is no caller's connection: the door says so and ends with an error,
// not as though the caller had hung up at once.
TEST_F(SocketE2eTest, AListeningSocketIsAStartUpErrorInWords) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);  // inherited by the door
    ASSERT_GE(listening, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    const std::string word = "SOCKET=" + std::to_string(listening);
    PtyTerminal::Options options;
    options.argv = {QUANDRIX_KIT_DOOR, (dir / "door.cfg").string(), word};
    options.cwd = dir.path();
    PtyTerminal door(options);
    close(listening);
    EXPECT_EQ(door.WaitForExit(), 1);
    EXPECT_NE(door.ScreenText().find("Bad File Number"), std::string::npos) << door.ScreenText();
    EXPECT_NE(door.ScreenText().find("(" + word + ") is a listen"), std::string::npos)
        << door.ScreenText();
    EXPECT_FALSE(WrittenBack());
}

}  // namespace
}  // namespace quandrix
