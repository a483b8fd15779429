// The direct telnet service without a BBS, as the sysop guide sets it up: socat listens on
// loopback and starts tools/quandrix-telnet-node on a pty per connection; the callers use
// the telnet client in a terminal emulator. Each connection gets its own node directory
// with the caller's DOOR.SYS, which the door writes back, and a hangup ends the door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A TCP port on loopback that nobody listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        ::close(s);
        return -1;
    }
    ::close(s);
    return ntohs(a.sin_port);
}

bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Line n (from 1) of a drop file, without its line end.
std::string LineOf(const std::string& bytes, int n) {
    size_t start = 0;
    for (int i = 1; i < n && start != std::string::npos; ++i) {
        start = bytes.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    std::string line = bytes.substr(start, bytes.find('\n', start) - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

class ServiceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!OnPath("socat") || !OnPath("telnet") || !OnPath("flock")) {
            GTEST_SKIP() << "socat, telnet and flock are needed (tools/install-deps installs them)";
        }
        std::filesystem::create_directories(game);
        TempDir::WriteFile(config, "DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n");
        for (const auto& entry : std::filesystem::directory_iterator(QUANDRIX_SHARE_DIR)) {
            std::filesystem::copy_file(entry.path(), game / entry.path().filename());
        }
        port = FreePort();
        ASSERT_GT(port, 0);
        const std::string listen =
            "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork";
        const std::string exec = std::string("EXEC:") + QUANDRIX_TELNET_NODE + " " + game.string() +
                                 " " + config.string() + " " + nodes.string() + ",pty,setsid,ctty";
        socat = ::fork();
        ASSERT_GE(socat, 0);
        if (socat == 0) {
            ::setpgid(0, 0);  // the service and every door it starts, ended together
            ::setenv("QUANDRIX", program.c_str(), 1);
            ::execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(socat, socat);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!Accepts(port)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "socat does not listen";
            std::this_thread::sleep_for(20ms);
        }
    }

    void TearDown() override {
        if (socat > 0) {
            ::kill(-socat, SIGTERM);
            ::waitpid(socat, nullptr, 0);
        }
    }

    // A caller with Debian's telnet client in a terminal, up to the game's first screen.
    std::unique_ptr<PtyTerminal> Call(const std::string& name) {
        PtyTerminal::Options options;
        options.argv = {"telnet", "127.0.0.1", std::to_string(port)};
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "ansi"}};
        auto caller = std::make_unique<PtyTerminal>(options);
        EXPECT_TRUE(caller->WaitForText("Your name:")) << caller->ScreenText();
        caller->Type(name + "\r");
        EXPECT_TRUE(caller->WaitForText("to Continue", 10s)) << caller->ScreenText();
        return caller;
    }

    std::string DropFile(int node) const {
        return TempDir::ReadFile(nodes / ("node" + std::to_string(node)) / "DOOR.SYS");
    }

    // Whether the node's door has ended (its lock is free) within the time.
    bool NodeFreed(int node, std::chrono::seconds within) const {
        const auto lock = nodes / ("node" + std::to_string(node)) / "lock";
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
            const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            if (fd >= 0) ::close(fd);
            if (free) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    TempDir dir;
    std::filesystem::path game = dir / "quandrix";
    std::filesystem::path config = game / "quandrix.cfg";
    std::filesystem::path nodes = dir / "nodes";
    std::string program = QUANDRIX_BINARY;
    int port = -1;
    pid_t socat = -1;
};

class ServiceWithoutTheDoorE2eTest : public ServiceE2eTest {
protected:
    ServiceWithoutTheDoorE2eTest() { program = (dir / "no-such-door").string(); }
};

TEST_F(ServiceE2eTest, EachConnectionGetsItsOwnNodeAndDropFileAndAHangupEndsTheDoor) {
    auto jane = Call("Jane Doe");
    auto joe = Call("  Joe   Bloggs ");
    // Each caller's DOOR.SYS in a node of its own, the name tidied.
    for (const auto& [node, name] : {std::pair{1, "Jane Doe"}, std::pair{2, "Joe Bloggs"}}) {
        SCOPED_TRACE(node);
        const std::string bytes = DropFile(node);
        EXPECT_EQ(LineOf(bytes, 4), std::to_string(node));
        EXPECT_EQ(LineOf(bytes, 10), name);
        EXPECT_EQ(LineOf(bytes, 19), "60");
        EXPECT_EQ(LineOf(bytes, 35), "Sam Sysop");
        EXPECT_EQ(LineOf(bytes, 53), "");
    }
    // Jane's terminal decodes UTF-8, and the door found that out: the art's full block
    // arrives as its Unicode character, not as the code page 437 byte DBh.
    EXPECT_NE(jane->RawOutput().find("\xe2\x96\x88"), std::string::npos);
    EXPECT_EQ(jane->RawOutput().find('\xdb'), std::string::npos);

    // Jane plays to the menu and quits: the door writes her DOOR.SYS back (dates in the
    // door's own mm-dd-yy form) and the connection closes.
    jane->Type("\r");
    ASSERT_TRUE(jane->WaitForText("The last player to attempt")) << jane->ScreenText();
    jane->Type("\r");
    ASSERT_TRUE(jane->WaitForText("Quandrix was reset on")) << jane->ScreenText();
    jane->Type("q\r");
    ASSERT_TRUE(jane->WaitForText("Thank you for using Quandrix!")) << jane->ScreenText();
    EXPECT_TRUE(jane->WaitForExit(10s).has_value()) << "telnet still connected";
    ASSERT_TRUE(NodeFreed(1, 5s));
    const std::string back = DropFile(1);
    EXPECT_EQ(LineOf(back, 10), "Jane Doe");
    EXPECT_EQ(LineOf(back, 17).find('-'), 2u) << back;

    // Joe's terminal hangs up: the door hears it and ends.
    EXPECT_FALSE(NodeFreed(2, 0s));
    joe->HangUp();
    EXPECT_TRUE(NodeFreed(2, 5s)) << "the door on node 2 did not end after the hangup";

    // The next caller takes node 1 again, emptied and with a DOOR.SYS of its own.
    std::filesystem::create_directories(nodes / "node1" / "left-over");
    auto ann = Call("Ann Lee");
    EXPECT_EQ(LineOf(DropFile(1), 10), "Ann Lee");
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1" / "left-over"));
    ann->HangUp();
    EXPECT_TRUE(NodeFreed(1, 5s));
}

// A door program that cannot be found: the caller hears it in words before the line
// closes, instead of a silent hang-up.
TEST_F(ServiceWithoutTheDoorE2eTest, TheCallerHearsThatTheGameCannotStart) {
    PtyTerminal::Options options;
    options.argv = {"telnet", "127.0.0.1", std::to_string(port)};
    options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}};
    PtyTerminal caller(options);
    EXPECT_TRUE(caller.WaitForText("Sorry, the game cannot start now. The sysop has been told."))
        << caller.ScreenText();
    EXPECT_TRUE(caller.WaitForExit(10s).has_value());
}

}  // namespace
}  // namespace quandrix
