// The direct telnet service without a BBS, as the sysop guide sets it up: quandrix-node
// serve listens on loopback, signs each caller in (a name and its password) before any
// node is taken, then starts the door on a pty of its own per caller; the callers use the
// telnet client in a terminal emulator. Each caller gets its own node directory with the
// caller's DOOR.SYS, which the door writes back, and a hangup ends the door. The limits
// are each met by the attack they stop: silent and trickling callers, a flood from one
// address, one name on two nodes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "door_service.h"
#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

const bool kRoot = ::geteuid() == 0;

class ServiceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::OnPath("telnet")) {
            GTEST_SKIP() << "telnet is needed (tools/install-deps installs it)";
        }
        // Where the service's and the doors' accounts may reach the programs and the game.
        ::chmod(dir.path().c_str(), 0755);
        std::filesystem::create_directories(bin);
        for (const char* from : {QUANDRIX_BINARY, QUANDRIX_NODE}) {
            std::filesystem::copy_file(from, bin / std::filesystem::path(from).filename());
        }
        std::filesystem::create_directories(game);
        for (const auto& entry : std::filesystem::directory_iterator(QUANDRIX_SHARE_DIR)) {
            std::filesystem::copy_file(entry.path(), game / entry.path().filename());
        }
        // In place of the template's own.
        TempDir::WriteFile(config, "DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n");
    }

    // Starts the service with these settings (beyond the listeners).
    void Serve(const std::string& settings = "") {
        service =
            std::make_unique<test::ServiceProcess>(bin, game, config, nodes, dir.path(), settings);
        ASSERT_TRUE(service->Running()) << "the service does not listen: " << service->Log();
        port = service->telnet;
    }

    std::unique_ptr<PtyTerminal> Telnet() {
        PtyTerminal::Options options;
        options.argv = {"telnet", "127.0.0.1", std::to_string(port)};
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "ansi"}};
        return std::make_unique<PtyTerminal>(options);
    }

    // Types an answer at a prompt once the prompt is on the screen.
    static void Answer(PtyTerminal& caller, const std::string& prompt, const std::string& text) {
        ASSERT_TRUE(caller.WaitForText(prompt, 10s)) << caller.ScreenText();
        caller.Type(text + "\r");
    }

    // A caller with Debian's telnet client in a terminal, up to the game's first screen: a
    // new player chooses a password (typed twice), a known one gives it.
    std::unique_ptr<PtyTerminal> Call(const std::string& name, const std::string& password,
                                      bool newPlayer = true) {
        auto caller = Telnet();
        Answer(*caller, "Your name:", name);
        if (newPlayer) {
            Answer(*caller, "Choose a password", password);
            Answer(*caller, "The same password again:", password);
        } else {
            Answer(*caller, "Password:", password);
        }
        EXPECT_TRUE(caller->WaitForText("to Continue", 10s)) << caller->ScreenText() << Errors();
        return caller;
    }

    // Pumps until the screen shows text the given number of times.
    static bool WaitForTimes(PtyTerminal& caller, const std::string& text, int times) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        do {
            const std::string screen = caller.ScreenText();
            int seen = 0;
            for (size_t at = screen.find(text); at != std::string::npos;
                 at = screen.find(text, at + 1)) {
                ++seen;
            }
            if (seen >= times) return true;
            caller.Pump(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Whether the service's log has the line within the time.
    bool Logged(const std::string& line, std::chrono::seconds within = 5s) const {
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            if (Errors().find("quandrix-node: " + line + "\n") != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    std::string DropFile(int node) const {
        return TempDir::ReadFile(nodes / ("node" + std::to_string(node)) / "DOOR.SYS");
    }
    std::string Errors() const { return service ? service->Log() : ""; }

    TempDir dir;
    std::filesystem::path bin = dir / "bin";
    std::filesystem::path game = dir / "quandrix";
    std::filesystem::path config = game / "quandrix.cfg";
    std::filesystem::path nodes = dir / "nodes";
    std::unique_ptr<test::ServiceProcess> service;
    int port = -1;
};

TEST_F(ServiceE2eTest, EachCallerGetsItsOwnNodeAndDropFileAndAHangupEndsTheDoor) {
    Serve();
    auto jane = Call("Jane Doe", "jane's secret");
    auto joe = Call("  Joe   Bloggs ", "joe's secret");
    // Each caller's DOOR.SYS in a node of its own, the name tidied, readable by the
    // service's user alone (it holds the name and the address), or by the doors' group
    // too when the doors have an account of their own.
    for (const auto& [node, name] : {std::pair{1, "Jane Doe"}, std::pair{2, "Joe Bloggs"}}) {
        SCOPED_TRACE(node);
        const std::string bytes = DropFile(node);
        const auto nodeDir = nodes / ("node" + std::to_string(node));
        EXPECT_EQ(bytes, test::ExpectedDoorSys(bytes, node, name, "127.0.0.1", nodeDir.string(),
                                               game.string(), "Sam Sysop"));
        struct stat st {};
        ASSERT_EQ(::stat((nodeDir / "DOOR.SYS").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kRoot ? 0660u : 0600u);
        ASSERT_EQ(::stat(nodeDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, kRoot ? 02750u : 0700u);
    }
    // Jane's terminal decodes UTF-8, and the door found that out: the art's full block
    // arrives as its Unicode character, not as the code page 437 byte DBh.
    EXPECT_NE(jane->RawOutput().find("\xe2\x96\x88"), std::string::npos);
    EXPECT_EQ(jane->RawOutput().find('\xdb'), std::string::npos);
    // The sign-in's lines were cleared before the door's first screen.
    EXPECT_EQ(jane->ScreenText().find("Your name:"), std::string::npos) << jane->ScreenText();
    EXPECT_TRUE(test::ClearedAfterSignIn(jane->RawOutput())) << jane->RawOutput();
    // No password ever reaches the screen or the store in clear.
    EXPECT_EQ(jane->RawOutput().find("jane's secret"), std::string::npos);
    const std::string store =
        TempDir::ReadFile(nodes / "names.db") + TempDir::ReadFile(nodes / "names.db-wal");
    EXPECT_EQ(store.find("secret"), std::string::npos);
    EXPECT_NE(store.find("Joe Bloggs"), std::string::npos);
    EXPECT_TRUE(Logged("new name from 127.0.0.1 by telnet: \"Jane Doe\"")) << Errors();
    EXPECT_TRUE(Logged("sign-in from 127.0.0.1 by telnet: \"Joe Bloggs\" on node 2")) << Errors();

    // Jane plays to the menu and quits: the door writes her DOOR.SYS back (dates in the
    // door's own mm-dd-yy form) and the connection closes.
    jane->Type("\r");
    ASSERT_TRUE(jane->WaitForText("The last player to attempt")) << jane->ScreenText();
    jane->Type("\r");
    ASSERT_TRUE(jane->WaitForText("Quandrix was reset on")) << jane->ScreenText();
    jane->Type("q\r");
    ASSERT_TRUE(jane->WaitForText("Thank you for using Quandrix!")) << jane->ScreenText();
    EXPECT_TRUE(jane->WaitForExit(10s).has_value()) << "telnet still connected";
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));
    const std::string back = DropFile(1);
    EXPECT_EQ(test::LineOf(back, 10), "Jane Doe");
    EXPECT_EQ(test::LineOf(back, 17).find('-'), 2u) << back;
    EXPECT_TRUE(Logged("ended from 127.0.0.1 by telnet: \"Jane Doe\" on node 1")) << Errors();

    // Joe's terminal hangs up: the door hears it and ends.
    EXPECT_FALSE(test::NodeFreed(nodes, 2, 0s));
    joe->HangUp();
    EXPECT_TRUE(test::NodeFreed(nodes, 2, 5s)) << "the door on node 2 did not end after the hangup";
    EXPECT_TRUE(Logged("hangup from 127.0.0.1 by telnet: \"Joe Bloggs\" on node 2")) << Errors();

    // The next caller takes node 1 again, emptied and with a DOOR.SYS of its own.
    std::filesystem::create_directories(nodes / "node1" / "left-over");
    auto ann = Call("Ann Lee", "ann's secret");
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Ann Lee");
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1" / "left-over"));
    // The sysop stops the service (SIGTERM to it alone, as `kill` does) while Ann plays and
    // another caller is still at "Your name:": her door hangs up with it, writes her
    // DOOR.SYS back, and the service is gone at once, with status 0.
    auto signingIn = Telnet();
    ASSERT_TRUE(signingIn->WaitForText("Your name:", 10s)) << signingIn->ScreenText();
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(service->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 3s) << "the service waited for its door";
    EXPECT_TRUE(test::NodeFreed(nodes, 1, 2s)) << "the door outlived the service";
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Ann Lee");
    EXPECT_TRUE(ann->WaitForExit(5s).has_value()) << "telnet still connected";
}

TEST_F(ServiceE2eTest, ANameIsThePlayersByItsPasswordAndWrongOnesAreSlowedLoggedAndEndTheCall) {
    Serve();
    // The first visit: eight characters at least, and the two typings must agree.
    auto first = Telnet();
    Answer(*first, "Your name:", "Jane Doe");
    Answer(*first, "Choose a password", "sesame7");
    Answer(*first, "That is too short.", "sesame78");
    Answer(*first, "The same password again:", "sesame7x");
    Answer(*first, "The two passwords differ.", "sesame78");
    Answer(*first, "The same password again:", "sesame78");
    ASSERT_TRUE(first->WaitForText("to Continue", 10s)) << first->ScreenText();
    EXPECT_NE(first->RawOutput().find("********"), std::string::npos);
    EXPECT_EQ(first->RawOutput().find("sesame"), std::string::npos);
    first->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));

    // She comes back, whatever the case she types her name in, and the password lets
    // her in under her name as she chose it.
    auto back = Call("jane DOE", "sesame78", false);
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Jane Doe");
    back->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));

    // An impostor: each wrong password is told and logged, the next one waits longer (1 s,
    // then 2 s), the third ends the call.
    auto impostor = Telnet();
    Answer(*impostor, "Your name:", "Jane Doe");
    Answer(*impostor, "Password:", "open sesame");
    Answer(*impostor, "Wrong password.", "sesam");
    const auto second = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitForTimes(*impostor, "Wrong password.", 2)) << impostor->ScreenText();
    EXPECT_GE(std::chrono::steady_clock::now() - second, 900ms) << "the second check did not wait";
    impostor->Type("Sesame78\r");
    EXPECT_TRUE(impostor->WaitForText("Three wrong passwords. Goodbye.", 10s))
        << impostor->ScreenText();
    EXPECT_TRUE(impostor->WaitForExit(10s).has_value()) << "the call did not end";
    EXPECT_TRUE(Logged("wrong password from 127.0.0.1 by telnet: \"Jane Doe\"")) << Errors();
    size_t failures = 0;
    for (size_t at = Errors().find("wrong password from"); at != std::string::npos;
         at = Errors().find("wrong password from", at + 1)) {
        ++failures;
    }
    EXPECT_EQ(failures, 3u) << Errors();

    // The shipped fail2ban filter finds the caller's address in each of those lines, as
    // the system log has them, also behind a name chosen to look like another address.
    auto decoy = Call("Ann from 10.9.9.9 by telnet", "ann's secret");
    decoy->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));
    auto liar = test::ConnectFrom("127.0.0.3", port);
    test::HearUntil(liar, "Your name:", 5s);
    const std::string answers = "ann from 10.9.9.9 by telnet\rwrong guess\r";
    ASSERT_EQ(::write(liar, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    test::HearUntil(liar, "Wrong password.", 5s);
    ::close(liar);
    std::filesystem::create_directories(dir / "f2b" / "filter.d");
    std::filesystem::copy_file("/etc/fail2ban/filter.d/common.conf",
                               dir / "f2b" / "filter.d" / "common.conf");
    std::filesystem::copy_file(QUANDRIX_SOURCE_DIR "/share/fail2ban/filter.d/quandrix-node.conf",
                               dir / "f2b" / "filter.d" / "quandrix-node.conf");
    std::string syslog;
    std::istringstream lines(Errors());
    for (std::string line; std::getline(lines, line);) {
        const std::string prefix = "quandrix-node: ";
        if (line.rfind(prefix, 0) != 0) continue;
        syslog += "Jan  3 08:00:00 bbs quandrix-node[" + std::to_string(service->pid) +
                  "]: " + line.substr(prefix.size()) + "\n";
    }
    TempDir::WriteFile(dir / "syslog", syslog);
    const std::string command = "fail2ban-regex -o ip " + (dir / "syslog").string() + " " +
                                (dir / "f2b" / "filter.d" / "quandrix-node.conf").string() + " > " +
                                (dir / "banned").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << TempDir::ReadFile(dir / "banned");
    EXPECT_EQ(TempDir::ReadFile(dir / "banned"), "127.0.0.1\n127.0.0.1\n127.0.0.1\n127.0.0.3\n")
        << syslog;
}

TEST_F(ServiceE2eTest, ANameThatCouldHarmAScreenOrADropFileIsRefusedAndAskedAgain) {
    Serve();
    auto caller = Telnet();
    const struct {
        std::string typed;
        const char* words;
    } refused[] = {
        // Escape sequences are keys with no use here, left out of the line: nothing is left.
        {"\x1b[2J\x1b[31m", "Please type a name."},
        {"Bell\x07Ringer", "A name holds only letters"},
        {std::string(31, 'x'), "A name is at most 30 characters long."},
        {"   ", "Please type a name."},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.words);
        ASSERT_TRUE(caller->WaitForText("Your name:", 10s)) << caller->ScreenText();
        caller->Type(r.typed + "\r");
        ASSERT_TRUE(caller->WaitForText(r.words, 10s)) << caller->ScreenText();
        caller->Pump(100ms);
    }
    // The screen was never cleared or coloured by what the caller typed.
    EXPECT_NE(caller->ScreenText().find("A name holds only letters"), std::string::npos);
    EXPECT_EQ(caller->CellAt(1, 1).fg, 7);
    // Arrows pressed while typing (the web page and terminals send them as escape
    // sequences) spoil neither the name nor the password.
    Answer(*caller, "Your name:", "Ann\x1b[D Lee\x1b[A");
    Answer(*caller, "Choose a password", "ann's\x1bOB secret");
    Answer(*caller, "The same password again:", "ann's secret");
    ASSERT_TRUE(caller->WaitForText("to Continue", 10s)) << caller->ScreenText() << Errors();
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Ann Lee");
}

// The nodes are taken by players, never by callers still signing in: with every node
// playing, the next caller is told at once and let go.
TEST_F(ServiceE2eTest, WhenEveryNodeIsBusyTheCallerIsToldAndLetGo) {
    Serve("nodes = 2\n");
    auto one = Call("Player One", "password 1");
    auto two = Call("Player Two", "password 2");
    auto three = Telnet();
    EXPECT_TRUE(three->WaitForText("All 2 nodes are busy, try again later", 10s))
        << three->ScreenText();
    EXPECT_TRUE(three->WaitForExit(10s).has_value());
    EXPECT_TRUE(Logged("busy from 127.0.0.1 by telnet: all nodes are busy")) << Errors();
}

// The sign-in has one deadline (made two seconds here), whatever the caller sends: a
// silent caller and one who trickles a byte a second are let go; meanwhile they hold no
// node, so the one node plays.
TEST_F(ServiceE2eTest, ACallerTakesANodeOnlyOnceSignedInAndTheSignInHasOneDeadline) {
    Serve("sign_in_seconds = 2\nnodes = 1\n");
    auto silent = Telnet();
    ASSERT_TRUE(silent->WaitForText("Your name:", 10s)) << silent->ScreenText() << Errors();
    auto trickle = Telnet();
    ASSERT_TRUE(trickle->WaitForText("Your name:", 10s));
    const auto started = std::chrono::steady_clock::now();
    auto player = Call("Jane Doe", "jane's secret");
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Jane Doe");
    while (!trickle->WaitForText("No answer came.", 400ms)) {
        trickle->Type("a");
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s) << trickle->ScreenText();
    }
    EXPECT_TRUE(silent->WaitForText("No answer came. Goodbye.", 10s)) << silent->ScreenText();
    EXPECT_TRUE(silent->WaitForExit(10s).has_value());
    EXPECT_TRUE(trickle->WaitForExit(10s).has_value());
    EXPECT_TRUE(Logged("refused from 127.0.0.1 by telnet: no sign-in within 2 seconds"))
        << Errors();
}

// Callers still signing in are capped per address (3 here, the default): a fourth from
// the same address is refused in words, while one from another address (127.0.0.2) is
// served; and a flood of 50 connections a second from one address keeps nobody else out.
TEST_F(ServiceE2eTest, CallersSigningInAreCappedPerAddressAndAFloodKeepsNoOneElseOut) {
    Serve();
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(test::Connect(port));
        EXPECT_NE(test::HearUntil(held.back(), "Your name:", 5s).find("Your name:"),
                  std::string::npos);
    }
    const int fourth = test::Connect(port);
    EXPECT_NE(
        test::HearUntil(fourth, "later", 5s)
            .find("Too many callers from your address are signing in. Please try again later."),
        std::string::npos);
    EXPECT_TRUE(Logged("refused from 127.0.0.1 by telnet: too many connections not signed in"));
    ::close(fourth);

    std::atomic<bool> flooding{true};
    std::atomic<int> floods{0};
    std::thread flood([&] {
        while (flooding) {
            const int s = test::Connect(port);
            if (s >= 0) ::close(s);
            ++floods;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    const int other = test::ConnectFrom("127.0.0.2", port);
    ASSERT_GE(other, 0);
    const std::string heard = test::HearUntil(other, "Your name:", 5s);
    flooding = false;
    flood.join();
    EXPECT_NE(heard.find("Your name:"), std::string::npos) << heard;
    EXPECT_GE(floods.load(), 20);
    ::close(other);
    for (const int s : held) ::close(s);
}

// Started with a soft limit of descriptors far under its callers (64 here, as 1024 is
// under a thousand callers), the service still takes them all: it raises its soft limit
// to what the system allows it.
TEST_F(ServiceE2eTest, MoreCallersThanTheStartingDescriptorLimitAreAllServed) {
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 1024) GTEST_SKIP() << "the hard limit of descriptors is under 1024";
    const rlimit before = files;
    files.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    Serve("connections = 200\n");  // the service inherits the soft limit of 64
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
    std::vector<int> callers;
    for (int i = 0; i < 100; ++i) {  // 3 from each address, the default most
        callers.push_back(test::ConnectFrom("127.0.3." + std::to_string(1 + i / 3), port));
        ASSERT_GE(callers.back(), 0);
    }
    int served = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (const int s : callers) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now()),
                                   std::chrono::milliseconds(1));
        served += test::HearUntil(s, "Your name:", left).find("Your name:") != std::string::npos;
    }
    EXPECT_EQ(served, 100) << Errors();
    for (const int s : callers) ::close(s);  // all held until each was heard
}

// A name plays on one node at a time: the second sign-in under it is told and let go.
TEST_F(ServiceE2eTest, ANameAlreadyOnANodeIsNotLetInTwice) {
    Serve();
    auto first = Call("Sys Tel", "sys tel's secret");
    auto second = Telnet();
    Answer(*second, "Your name:", "sys tel");
    Answer(*second, "Password:", "sys tel's secret");
    EXPECT_TRUE(second->WaitForText("Sys Tel is playing on another node now", 10s))
        << second->ScreenText();
    EXPECT_TRUE(second->WaitForExit(10s).has_value());
    EXPECT_FALSE(std::filesystem::exists(nodes / "node2" / "DOOR.SYS"));
    EXPECT_TRUE(Logged("refused from 127.0.0.1 by telnet: \"Sys Tel\" is on a node already"));
}

// Thirty callers at once (from ten addresses) on eight nodes: every one signs in, eight
// play, each on a node of its own, the other 22 are told and let go; when all hang up
// nothing is left behind.
TEST_F(ServiceE2eTest, ThirtyCallersAtOnceOnEightNodes) {
    Serve("new_names_per_hour = 100\n");
    struct Line {
        int fd;
        std::string heard;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 30; ++i) {
        const int fd = test::ConnectFrom("127.0.0." + std::to_string(1 + i / 3), port);
        ASSERT_GE(fd, 0);
        lines.push_back({fd, ""});
    }
    // Reads what each line hears until done.
    auto hear = [&](auto done, std::chrono::seconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds;
            for (auto& l : lines) fds.push_back({l.fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 100);
            for (size_t i = 0; i < lines.size(); ++i) {
                char bytes[4096];
                if ((fds[i].revents & POLLIN) == 0) continue;
                const ssize_t n = ::read(lines[i].fd, bytes, sizeof bytes);
                if (n > 0) lines[i].heard.append(bytes, static_cast<size_t>(n));
            }
            if (done()) return true;
        }
        return false;
    };
    auto count = [&](const std::string& words) {
        int n = 0;
        for (const auto& l : lines) n += l.heard.find(words) != std::string::npos;
        return n;
    };
    EXPECT_TRUE(hear([&] { return count("Your name:") == 30; }, 30s));
    int player = 0;
    for (auto& l : lines) {
        const std::string name = "Player " + std::to_string(++player);
        const std::string answers = name + "\rpass word\rpass word\r";
        ASSERT_EQ(::write(l.fd, answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
    }
    // The eight reach the door's first question (where is the cursor?); each DOOR.SYS is
    // its own caller's.
    EXPECT_TRUE(hear([&] { return count("\x1b[6n") == 8 && count("nodes are busy") == 22; }, 60s))
        << count("\x1b[6n") << " " << count("nodes are busy") << Errors();
    std::set<std::string> names;
    for (int node = 1; node <= 8; ++node) names.insert(test::LineOf(DropFile(node), 10));
    EXPECT_EQ(names.size(), 8u);
    for (auto& l : lines) ::close(l.fd);
    for (int node = 1; node <= 8; ++node) EXPECT_TRUE(test::NodeFreed(nodes, node, 10s)) << node;
    EXPECT_FALSE(std::filesystem::exists(nodes / "node9"));
    // Only the service and its door launcher are left of it.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int left = 0;
    do {
        left = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string pid = entry.path().filename();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream fields(text.substr(close + 2));
            std::string state;
            int parent = 0, group = 0;
            fields >> state >> parent >> group;
            if (group == service->pid && std::stoi(pid) != service->pid && state != "Z") ++left;
        }
        if (left <= 1) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(left, 1) << "doors of the service left behind";
}

// What a door taken over could do, tried as the doors' own account: it can read and write
// back its caller's DOOR.SYS, and neither read nor change the names store, nor list the
// service directory, nor plant a file in a node directory.
TEST_F(ServiceE2eTest, TheDoorRunsUnderAnAccountThatCanNeitherReadNorChangeTheNamesStore) {
    if (!kRoot) {
        GTEST_SKIP() << "the doors get an account of their own only when the service starts as "
                        "root";
    }
    Serve();
    auto jane = Call("Jane Doe", "jane's secret");
    auto uidOf = [](pid_t pid) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(5)));
        }
        return static_cast<uid_t>(-1);
    };
    EXPECT_EQ(uidOf(service->pid), ::getpwnam(test::kServiceAccount)->pw_uid);
    pid_t door = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "cmdline");
        std::string cmdline((std::istreambuf_iterator<char>(in)), {});
        if (cmdline.find("DROPFILE=" + (nodes / "node1").string()) != std::string::npos) {
            door = std::stoi(entry.path().filename());
        }
    }
    ASSERT_GT(door, 0) << "no door runs for node 1";
    EXPECT_EQ(uidOf(door), ::getpwnam(test::kDoorAccount)->pw_uid);
    const struct {
        std::string command;
        bool allowed;
    } tries[] = {
        {"cat " + (nodes / "node1" / "DOOR.SYS").string(), true},
        {"test -w " + (nodes / "node1" / "DOOR.SYS").string(), true},
        {"cat " + (nodes / "names.db").string(), false},
        {"test -w " + (nodes / "names.db").string(), false},
        {"cat " + (nodes / "names.db-wal").string(), false},
        {"ls " + nodes.string(), false},
        {"touch " + (nodes / "names.db-journal").string(), false},
        {"ln -s /etc/passwd " + (nodes / "node1" / "DOOR.NEW").string(), false},
        {"mkdir " + (nodes / "node9").string(), false},
    };
    for (const auto& t : tries) {
        SCOPED_TRACE(t.command);
        const std::string as = std::string("setpriv --reuid=") + test::kDoorAccount +
                               " --regid=" + test::kDoorAccount + " --init-groups " + t.command +
                               " > /dev/null 2>&1";
        EXPECT_EQ(std::system(as.c_str()) == 0, t.allowed);
    }
}

// The sysop's view: who plays where (a node directory left over is no player), and the
// names store's words, each tried on the running service.
TEST_F(ServiceE2eTest, TheSysopSeesWhoPlaysAndResetsRenamesAndRemovesNames) {
    Serve();
    auto jane = Call("Jane Doe", "jane's secret");
    std::filesystem::create_directories(nodes / "node5");
    TempDir::WriteFile(nodes / "node5" / "DOOR.SYS", "COM1:\r\n");
    const std::string node = (bin / "quandrix-node").string();
    auto run = [&](const std::string& words, const std::string& input = "") {
        const std::string command = (input.empty() ? "" : "printf '" + input + "\\n' | ") + node +
                                    " " + words + " > " + (dir / "out").string() + " 2>&1";
        const int status = std::system(command.c_str());
        return std::pair{WEXITSTATUS(status), TempDir::ReadFile(dir / "out")};
    };
    const auto [whoStatus, who] = run("who " + nodes.string());
    EXPECT_EQ(whoStatus, 0) << who;
    std::istringstream rows(who);
    std::vector<std::string> lines;
    for (std::string line; std::getline(rows, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << who;
    EXPECT_EQ(lines[0].rfind("node  name", 0), 0u) << who;
    EXPECT_EQ(lines[1].rfind("1     Jane Doe", 0), 0u) << who;
    EXPECT_NE(lines[1].find(" telnet 127.0.0.1 "), std::string::npos) << who;
    // Another user is not answered.
    if (kRoot) {
        ::chmod(nodes.c_str(), 02711);  // let it reach the socket, to be refused there
        EXPECT_NE(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups " + node +
                               " who " + nodes.string() + " > /dev/null 2>&1")
                                  .c_str()),
                  0);
        ::chmod(nodes.c_str(), 02710);
    }

    const std::string dirWord = " --dir=" + nodes.string();
    EXPECT_EQ(run("names show 'jane doe'" + dirWord).second.rfind("Jane Doe\tpassword yes", 0), 0u);
    EXPECT_EQ(run("names password 'Jane Doe'" + dirWord, "short").first, 1);
    EXPECT_EQ(run("names password 'Jane Doe'" + dirWord, "a new password").first, 0);
    jane->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));
    auto again = Call("Jane Doe", "a new password", false);
    again->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));
    EXPECT_EQ(run("names rename 'Jane Doe' 'Jane Roe'" + dirWord).first, 0);
    auto renamed = Call("jane roe", "a new password", false);
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Jane Roe");
    renamed->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));
    EXPECT_EQ(run("names list" + dirWord).second.rfind("Jane Roe\t", 0), 0u);
    EXPECT_EQ(run("names remove 'Jane Roe'" + dirWord).first, 0);
    const auto [gone, words] = run("names show 'Jane Roe'" + dirWord);
    EXPECT_EQ(gone, 1);
    EXPECT_NE(words.find("no name Jane Roe"), std::string::npos) << words;
}

// Another local user who made the service directory first (it is in a place anyone may
// write, as /var/tmp) could swap a caller's DOOR.SYS for a link: the service refuses to
// start, in words to the sysop.
TEST_F(ServiceE2eTest, AServiceDirectoryAnotherUserMadeIsRefused) {
    if (!kRoot) GTEST_SKIP() << "making a directory as another user needs root";
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(shared.c_str(), 01777);
    nodes = shared / "quandrix-nodes";
    ASSERT_EQ(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -m 0755 " +
                           nodes.string())
                              .c_str()),
              0);
    service = std::make_unique<test::ServiceProcess>(bin, game, config, nodes, dir.path(), "");
    EXPECT_FALSE(service->Running());
    EXPECT_NE(Errors().find("refuses the service directory " + nodes.string() +
                            ": it belongs to user 65534"),
              std::string::npos)
        << Errors();
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1"));
}

// A door program that cannot be found, or settings that are wrong: the service says so in
// words and does not start.
TEST_F(ServiceE2eTest, TheServiceSaysWhyItCannotStart) {
    const struct {
        std::string settings;
        std::string words;
    } cases[] = {
        {"door = " + (dir / "no-such-door").string() + "\n", "cannot run the door program"},
        {"nodes = lots\n", "are wrong: line 3: nodes must be a whole number from 1 to 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        service = std::make_unique<test::ServiceProcess>(bin, game, config, nodes, dir.path(),
                                                         c.settings);
        EXPECT_FALSE(service->Running());
        EXPECT_NE(Errors().find(c.words), std::string::npos) << Errors();
        service.reset();
    }
}

}  // namespace
}  // namespace quandrix
