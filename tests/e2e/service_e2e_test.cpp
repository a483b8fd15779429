// The direct telnet service without a BBS, as the sysop guide sets it up: socat listens on
// loopback and starts quandrix-telnet-node on a pty per connection; the callers use the
// telnet client in a terminal emulator. Each connection gets its own node directory with
// the caller's DOOR.SYS, which the door writes back, and a hangup ends the door. A name is
// the player's by a password chosen on the first visit.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

class ServiceE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::OnPath("socat") || !test::OnPath("telnet")) {
            GTEST_SKIP() << "socat and telnet are needed (tools/install-deps installs them)";
        }
        std::filesystem::create_directories(game);
        TempDir::WriteFile(config, "DROPFILE= names the drop file\nPrairie Node BBS\nSam\nSysop\n");
        for (const auto& entry : std::filesystem::directory_iterator(QUANDRIX_SHARE_DIR)) {
            std::filesystem::copy_file(entry.path(), game / entry.path().filename());
        }
    }

    // Starts the service (socat on loopback), with these settings for the node program.
    void Serve(std::vector<std::pair<std::string, std::string>> env = {}) {
        port = test::FreePort();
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
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            const int log = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(log, STDERR_FILENO);
            ::execlp("socat", "socat", listen.c_str(), exec.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(socat, socat);
        ASSERT_TRUE(test::WaitUntilAccepts(port, 5s)) << "socat does not listen";
    }

    void TearDown() override {
        if (socat > 0) {
            ::kill(-socat, SIGTERM);
            ::waitpid(socat, nullptr, 0);
        }
    }

    std::unique_ptr<PtyTerminal> Telnet() {
        PtyTerminal::Options options;
        options.argv = {"telnet", "127.0.0.1", std::to_string(port)};
        options.env = {{"LANG", "C.UTF-8"}, {"LC_ALL", "C.UTF-8"}, {"TERM", "ansi"}};
        return std::make_unique<PtyTerminal>(options);
    }

    // Types an answer at a prompt once the prompt is on the screen (the count-th time).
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
        EXPECT_TRUE(caller->WaitForText("to Continue", 10s)) << caller->ScreenText();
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

    std::string DropFile(int node) const {
        return TempDir::ReadFile(nodes / ("node" + std::to_string(node)) / "DOOR.SYS");
    }
    std::string Errors() const { return TempDir::ReadFile(errors); }

    TempDir dir;
    std::filesystem::path game = dir / "quandrix";
    std::filesystem::path config = game / "quandrix.cfg";
    std::filesystem::path nodes = dir / "nodes";
    std::filesystem::path errors = dir / "socat.err";
    std::string program = QUANDRIX_BINARY;
    int port = -1;
    pid_t socat = -1;
};

TEST_F(ServiceE2eTest, EachConnectionGetsItsOwnNodeAndDropFileAndAHangupEndsTheDoor) {
    Serve();
    auto jane = Call("Jane Doe", "jane's secret");
    auto joe = Call("  Joe   Bloggs ", "joe's secret");
    // Each caller's DOOR.SYS in a node of its own, the name tidied, readable by the
    // service's user alone (it holds the name and the address).
    for (const auto& [node, name] : {std::pair{1, "Jane Doe"}, std::pair{2, "Joe Bloggs"}}) {
        SCOPED_TRACE(node);
        const std::string bytes = DropFile(node);
        const auto nodeDir = nodes / ("node" + std::to_string(node));
        EXPECT_EQ(bytes, test::ExpectedDoorSys(bytes, node, name, "127.0.0.1", nodeDir.string(),
                                               game.string(), "Sam Sysop"));
        struct stat st {};
        ASSERT_EQ(::stat((nodeDir / "DOOR.SYS").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        ASSERT_EQ(::stat(nodeDir.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
    // Jane's terminal decodes UTF-8, and the door found that out: the art's full block
    // arrives as its Unicode character, not as the code page 437 byte DBh.
    EXPECT_NE(jane->RawOutput().find("\xe2\x96\x88"), std::string::npos);
    EXPECT_EQ(jane->RawOutput().find('\xdb'), std::string::npos);
    // No password ever reaches the screen or the store in clear.
    EXPECT_EQ(jane->RawOutput().find("jane's secret"), std::string::npos);
    const std::string store = TempDir::ReadFile(nodes / "names");
    EXPECT_EQ(store.find("secret"), std::string::npos);
    EXPECT_NE(store.find("\tJoe Bloggs\n"), std::string::npos) << store;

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

    // Joe's terminal hangs up: the door hears it and ends.
    EXPECT_FALSE(test::NodeFreed(nodes, 2, 0s));
    joe->HangUp();
    EXPECT_TRUE(test::NodeFreed(nodes, 2, 5s)) << "the door on node 2 did not end after the hangup";

    // The next caller takes node 1 again, emptied and with a DOOR.SYS of its own.
    std::filesystem::create_directories(nodes / "node1" / "left-over");
    auto ann = Call("Ann Lee", "ann's secret");
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Ann Lee");
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1" / "left-over"));
    ann->HangUp();
    EXPECT_TRUE(test::NodeFreed(nodes, 1, 5s));
}

TEST_F(ServiceE2eTest, ANameIsThePlayersByItsPasswordAndThreeWrongOnesEndTheCall) {
    Serve();
    // The first visit: the two typings must agree before the name is bound.
    auto first = Telnet();
    Answer(*first, "Your name:", "Jane Doe");
    Answer(*first, "Choose a password", "abc");
    Answer(*first, "That is too short.", "sesame");
    Answer(*first, "The same password again:", "sesamx");
    Answer(*first, "The two passwords differ.", "sesame");
    Answer(*first, "The same password again:", "sesame");
    ASSERT_TRUE(first->WaitForText("to Continue", 10s)) << first->ScreenText();
    EXPECT_NE(first->RawOutput().find("******"), std::string::npos);
    EXPECT_EQ(first->RawOutput().find("sesame"), std::string::npos);
    first->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));

    // She comes back, whatever the case she types her name in, and the password lets
    // her in under her name as she chose it.
    auto back = Call("jane DOE", "sesame", false);
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Jane Doe");
    back->HangUp();
    ASSERT_TRUE(test::NodeFreed(nodes, 1, 5s));

    // An impostor: two wrong passwords are told, the third ends the call.
    auto impostor = Telnet();
    Answer(*impostor, "Your name:", "Jane Doe");
    Answer(*impostor, "Password:", "open");
    Answer(*impostor, "Wrong password.", "sesam");
    ASSERT_TRUE(WaitForTimes(*impostor, "Wrong password.", 2)) << impostor->ScreenText();
    impostor->Type("Sesame\r");
    EXPECT_TRUE(impostor->WaitForText("Three wrong passwords. Goodbye.", 10s))
        << impostor->ScreenText();
    EXPECT_TRUE(impostor->WaitForExit(10s).has_value()) << "the call did not end";
    EXPECT_TRUE(test::NodeFreed(nodes, 1, 5s));
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1" / "DOOR.SYS") &&
                 test::LineOf(DropFile(1), 10) != "Jane Doe");
}

TEST_F(ServiceE2eTest, ANameThatCouldHarmAScreenOrADropFileIsRefusedAndAskedAgain) {
    Serve();
    auto caller = Telnet();
    const struct {
        std::string typed;
        const char* words;
    } refused[] = {
        {"\x1b[2J\x1b[31mRed", "A name holds only letters"},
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
    Answer(*caller, "Your name:", "Ann Lee");
    Answer(*caller, "Choose a password", "ann's");
    Answer(*caller, "The same password again:", "ann's");
    ASSERT_TRUE(caller->WaitForText("to Continue", 10s)) << caller->ScreenText();
    EXPECT_EQ(test::LineOf(DropFile(1), 10), "Ann Lee");
}

TEST_F(ServiceE2eTest, WhenEveryNodeIsBusyTheCallerIsToldAndLetGo) {
    Serve({{"QUANDRIX_NODES", "2"}});
    auto one = Telnet();
    ASSERT_TRUE(one->WaitForText("Your name:", 10s));
    auto two = Telnet();
    ASSERT_TRUE(two->WaitForText("Your name:", 10s));
    auto three = Telnet();
    EXPECT_TRUE(three->WaitForText("All 2 nodes are busy, try again later", 10s))
        << three->ScreenText();
    EXPECT_TRUE(three->WaitForExit(10s).has_value());
}

// The one-minute bound, made two seconds here: a caller who says nothing is let go and
// the node freed; the bound is on the whole answer, so trickling bytes do not hold it.
TEST_F(ServiceE2eTest, ACallerWhoSaysNothingIsLetGo) {
    Serve({{"QUANDRIX_IDLE_SECONDS", "2"}, {"QUANDRIX_NODES", "1"}});
    auto silent = Telnet();
    ASSERT_TRUE(silent->WaitForText("Your name:", 10s)) << silent->ScreenText() << Errors();
    EXPECT_TRUE(silent->WaitForText("No answer came. Goodbye.", 10s)) << silent->ScreenText();
    EXPECT_TRUE(silent->WaitForExit(10s).has_value());
    EXPECT_TRUE(test::NodeFreed(nodes, 1, 5s));

    auto trickle = Telnet();
    ASSERT_TRUE(trickle->WaitForText("Your name:", 10s));
    const auto started = std::chrono::steady_clock::now();
    while (!trickle->WaitForText("No answer came.", 500ms)) {
        trickle->Type("a");
        ASSERT_LT(std::chrono::steady_clock::now() - started, 10s) << trickle->ScreenText();
    }
}

// Thirty callers at once on eight nodes: eight are asked their name, each on a node of
// its own, the other 22 are told and let go; when all hang up nothing is left behind.
TEST_F(ServiceE2eTest, ThirtyCallersAtOnceOnEightNodes) {
    Serve();
    struct Line {
        int fd;
        std::string heard;
    };
    std::vector<Line> lines;
    for (int i = 0; i < 30; ++i) {
        const int fd = test::Connect(port);
        ASSERT_GE(fd, 0);
        lines.push_back({fd, ""});
    }
    // Reads what each line hears until every one has heard its first words.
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
    EXPECT_TRUE(hear([&] { return count("Your name:") + count("nodes are busy") == 30; }, 30s));
    EXPECT_EQ(count("Your name:"), 8);
    EXPECT_EQ(count("All 8 nodes are busy, try again later"), 22);
    // The eight become players, up to the door's first question (where is the cursor?);
    // each DOOR.SYS is its own caller's.
    int player = 0;
    for (auto& l : lines) {
        if (l.heard.find("Your name:") == std::string::npos) continue;
        const std::string name = "Player " + std::to_string(++player);
        const std::string answers = name + "\rpass word\rpass word\r";
        ASSERT_EQ(::write(l.fd, answers.data(), answers.size()),
                  static_cast<ssize_t>(answers.size()));
    }
    EXPECT_TRUE(hear([&] { return count("\x1b[6n") == 8; }, 60s));
    std::set<std::string> names;
    for (int node = 1; node <= 8; ++node) names.insert(test::LineOf(DropFile(node), 10));
    EXPECT_EQ(names.size(), 8u);
    EXPECT_EQ(names.count("Player 1"), 1u);
    EXPECT_EQ(names.count("Player 8"), 1u);
    for (auto& l : lines) ::close(l.fd);
    for (int node = 1; node <= 8; ++node) EXPECT_TRUE(test::NodeFreed(nodes, node, 10s)) << node;
    EXPECT_FALSE(std::filesystem::exists(nodes / "node9"));
    // Only socat is left of the service.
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
            if (group == socat && std::stoi(pid) != socat && state != "Z") ++left;
        }
        if (left == 0) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(left, 0) << "processes of the service left behind";
}

// Another local user who made the service directory first (it is in a place anyone may
// write, as /var/tmp) could swap a caller's DOOR.SYS for a link: the service refuses it
// in words to the sysop, and the caller hears that the game cannot start.
TEST_F(ServiceE2eTest, AServiceDirectoryAnotherUserMadeIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the directory as another user";
    const auto shared = dir / "shared";
    std::filesystem::create_directory(shared);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(shared.c_str(), 01777);
    nodes = shared / "quandrix-nodes";
    ASSERT_EQ(std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups mkdir -m 0755 " +
                           nodes.string())
                              .c_str()),
              0);
    Serve();
    auto caller = Telnet();
    EXPECT_TRUE(
        caller->WaitForText("Sorry, the game cannot start now. The sysop has been told.", 10s))
        << caller->ScreenText();
    EXPECT_TRUE(caller->WaitForExit(10s).has_value());
    EXPECT_NE(Errors().find("refuses the service directory " + nodes.string() +
                            ": it belongs to user 65534"),
              std::string::npos)
        << Errors();
    EXPECT_FALSE(std::filesystem::exists(nodes / "node1"));
}

// A door program that cannot be found: the caller hears it in words before the line
// closes, instead of a silent hang-up.
TEST_F(ServiceE2eTest, TheCallerHearsThatTheGameCannotStart) {
    program = (dir / "no-such-door").string();
    Serve();
    auto caller = Telnet();
    EXPECT_TRUE(caller->WaitForText("Sorry, the game cannot start now. The sysop has been told."))
        << caller->ScreenText();
    EXPECT_TRUE(caller->WaitForExit(10s).has_value());
    EXPECT_NE(Errors().find("cannot run the door program"), std::string::npos) << Errors();
}

}  // namespace
}  // namespace quandrix
