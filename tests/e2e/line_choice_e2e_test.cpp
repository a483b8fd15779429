// Who gets the sysop's keys, on a pseudo-terminal that is the caller's: a DOOR32.SYS saying
// "local" (as Synchronet, WWIV and ENiGMA½ write it for remote callers) and a drop file's
// local visit never give the caller the shell (F5) or the time and security arrows; only a
// LOCAL start or the sysop's word CONSOLE does. Hosts that pump the door's terminal to
// the caller give it no console. And STDIO with no caller on standard input and output
// ends at once, in words.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "kit_door.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

// The line of a text drop file, 1-based.
std::string LineOf(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) start = text.find('\n', start) + 1;
    const size_t end = text.find_first_of("\r\n", start);
    return text.substr(start, end - start);
}

class LineChoiceE2eTest : public ::testing::Test {
protected:
    LineChoiceE2eTest() {
        // The sysop's shell, were F5 to start it, leaves a mark and returns.
        dir.Write("shell.sh", "#!/bin/sh\ntouch \"$MARK\"\n");
        std::filesystem::permissions(dir / "shell.sh", std::filesystem::perms::owner_all);
    }
    std::unique_ptr<PtyTerminal> Start(const std::vector<std::string>& args) {
        return test::StartKitDoor(
            {}, args, dir.path(),
            {{"SHELL", (dir / "shell.sh").string()}, {"MARK", (dir / "shell-ran").string()}});
    }
    TempDir dir;
};

TEST_F(LineChoiceE2eTest, OnlyLocalOrConsoleGivesTheDoorsTerminalTheSysopsKeys) {
    const std::string door32Caller =
        "38400\r\nBBS\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n45\r\n1\r\n2\r\n";
    const std::string com0 = TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                               "dropfiles/ours/local/DOOR.SYS");
    const struct {
        const char* what;
        const char* dropFile;  // the file's name, or empty for LOCAL
        std::string bytes;
        const char* word;  // a word after the configuration, or empty
        bool keys;         // the console, its status lines and the sysop's keys
    } cases[] = {
        {"Synchronet's stdio DOOR32.SYS", "DOOR32.SYS", "0\r\n-1\r\n" + door32Caller, "", false},
        {"WWIV's DOOR32.SYS, its socket not open here", "DOOR32.SYS", "0\r\n77\r\n" + door32Caller,
         "", false},
        {"ENiGMA½'s stdio DOOR32.SYS", "DOOR32.SYS", "2\r\n-1\r\n" + door32Caller, "", false},
        {"a DOOR.SYS on COM0:", "DOOR.SYS", com0, "", false},
        {"a DOOR.SYS on COM0: with CONSOLE", "DOOR.SYS", com0, "CONSOLE", true},
        {"LOCAL", "", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "shell-ran");
        std::vector<std::string> args = {"LOCAL"};
        if (*c.dropFile != '\0') {
            dir.Write(c.dropFile, c.bytes);
            dir.Write("door.cfg", test::KitConfiguration((dir / c.dropFile).string(), "\n"));
            args = {(dir / "door.cfg").string()};
            if (*c.word != '\0') args.push_back(c.word);
        }
        auto caller = Start(args);
        ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
        // F5, cursor up (five minutes more), cursor right (one security level more).
        caller->Type("\x1b[15~");
        caller->Pump(300ms);
        caller->Type("\x1b[A\x1b[Cok\r");
        ASSERT_TRUE(caller->WaitForText("You typed:")) << caller->ScreenText();
        EXPECT_EQ(std::filesystem::exists(dir / "shell-ran"), c.keys);
        EXPECT_EQ(caller->RawOutput().find("Thanks for waiting!") != std::string::npos, c.keys)
            << caller->ScreenText();
        EXPECT_EQ(caller->ScreenText().find("HOME=Help") != std::string::npos, c.keys)
            << caller->ScreenText();
        if (!c.keys) {
            // The caller's keys are the caller's: the sequences were whole keys of no use.
            EXPECT_NE(caller->ScreenText().find("You typed: ok"), std::string::npos)
                << caller->ScreenText();
        }
        caller->Type("\r");
        EXPECT_EQ(caller->WaitForExit(), 0) << caller->ScreenText();
        if (std::string(c.dropFile) == "DOOR.SYS") {
            // Written back with the caller's own level, and minutes given only by the
            // sysop's key.
            const std::string back = dir.Read("DOOR.SYS");
            EXPECT_EQ(LineOf(back, 15), c.keys ? "101" : "100") << back;
            const int left = std::stoi(LineOf(back, 19)) - (c.keys ? 5 : 0);
            EXPECT_TRUE(left == 44 || left == 45) << back;
        }
        if (std::string(c.dropFile) == "DOOR32.SYS") {
            EXPECT_EQ(dir.Read("DOOR32.SYS"), c.bytes);  // the host's, never written
        }
    }
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = TempDir::ReadFile(entry.path() / "stat");
        // pid (comm) state ppid ...: the name may hold blanks, so read after its ")".
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) children.push_back(std::stoi(name));
    }
    return children;
}

// A host that hands the door a pty and pumps it to the same caller, one byte per select(),
// reached over TCP with Debian's telnet client: WWIV's STDIO exec mode with a DOOR32.SYS
// that names the caller's socket (left open in the door), and a telnet daemon starting
// the door with a DOOR.SYS on COM0:. Whatever the door draws on its terminal reaches the
// caller, so there is no console: no status line, no help key, and F5 pressed again and
// again starts nothing.
TEST_F(LineChoiceE2eTest, AHostThatPumpsTheDoorsTerminalToTheCallerGivesItNoConsole) {
    if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "the telnet client is not installed";
    const struct {
        const char* what;
        bool wwiv;
    } cases[] = {{"WWIV's STDIO exec mode", true}, {"a telnet daemon", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "shell-ran");
        std::filesystem::remove(dir / "port");
        std::vector<std::string> host = {QUANDRIX_PUMP_HOST, "--tcp", (dir / "port").string()};
        if (c.wwiv) {
            dir.Write("DOOR32.SYS",
                      "0\r\n%H\r\n38400\r\nWWIV 5.9.0\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n"
                      "3480\r\n1\r\n2\r\n");
            dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR32.SYS").string(), "\n"));
            host.insert(host.end(), {"--door32", (dir / "DOOR32.SYS").string()});
        } else {
            dir.Write("DOOR.SYS", TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                                    "dropfiles/ours/local/DOOR.SYS"));
            dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
        }
        auto pump = test::StartKitDoor(
            host, {(dir / "door.cfg").string()}, dir.path(),
            {{"SHELL", (dir / "shell.sh").string()}, {"MARK", (dir / "shell-ran").string()}});
        const auto started = std::chrono::steady_clock::now();
        while (!std::filesystem::exists(dir / "port") &&
               std::chrono::steady_clock::now() - started < 5s) {
            pump->Pump(10ms);
        }
        ASSERT_TRUE(std::filesystem::exists(dir / "port"));
        PtyTerminal::Options client;
        client.argv = {"/usr/bin/telnet", "127.0.0.1", TempDir::ReadFile(dir / "port")};
        client.argv.back().pop_back();  // the line end
        client.env = {{"LANG", "C.UTF-8"}, {"TERM", "xterm"}};
        auto caller = std::make_unique<PtyTerminal>(client);
        ASSERT_TRUE(caller->WaitForText("Type a line:", 10s)) << caller->ScreenText();
        for (int i = 0; i < 4; ++i) {
            caller->Type("\x1b[15~");
            caller->Pump(300ms);
        }
        caller->Type("\x1b[H");  // Home, the help key
        caller->Pump(500ms);
        const std::string screen = caller->ScreenText();
        EXPECT_EQ(screen.find("HOME=Help"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("F5=Shell"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Kit Door v1"), std::string::npos) << screen;  // row 24's name
        EXPECT_EQ(caller->RawOutput().find("Sysop has exited"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(dir / "shell-ran"));
        const std::vector<pid_t> doors = ChildrenOf(pump->Pid());
        ASSERT_EQ(doors.size(), 1u);
        EXPECT_TRUE(ChildrenOf(doors[0]).empty());
        if (!c.wwiv) {
            // Only the pty reaches the door here: the caller plays on it.
            caller->Type("ok\r");
            EXPECT_TRUE(caller->WaitForText("You typed: ok")) << caller->ScreenText();
        }
        caller.reset();  // the telnet client is killed, and its socket closes
        EXPECT_TRUE(pump->WaitForExit(10s).has_value()) << screen;
    }
}

// Standard input and output no caller can be on: the door ends at once with error 52 in
// words (on standard error here, as in the system log), the drop file as it was.
TEST_F(LineChoiceE2eTest, StdioWithNoCallerOnStandardInputAndOutputIsError52InWords) {
    const std::string doorSys = TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                                  "dropfiles/synchronet-linux-native/DOOR.SYS");
    dir.Write("DOOR.SYS", doorSys);
    dir.Write("DOOR32.SYS",
              "0\r\n-1\r\n38400\r\nBBS\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n45\r\n1\r\n2\r\n");
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    dir.Write("door32.cfg", test::KitConfiguration((dir / "DOOR32.SYS").string(), "\n"));
    const struct {
        const char* redirection;
        const char* words;
        const char* says;
    } cases[] = {
        {"</dev/null >/dev/null", "door.cfg STDIO",
         "standard input is a device that is no terminal (such as /dev/null), standard output a "
         "device"},
        {"</dev/null >/dev/null", "door32.cfg", "standard input is a device that is no terminal"},
        {"</dev/null", "door.cfg STDIO",
         "standard input is a device that is no terminal (such as /dev/null), standard output a "
         "terminal"},
        {">\"$OUT/out.txt\"", "door.cfg STDIO",
         "standard input is a terminal, standard output a file"},
        {"<\"$OUT/door.cfg\" >\"$OUT/out.txt\"", "door.cfg STDIO",
         "standard input is a file, standard output another one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.redirection) + " " + c.words);
        std::filesystem::remove(dir / "err.txt");
        const std::string script =
            "exec \"$0\" \"$@\" " + std::string(c.redirection) + " 2>\"$OUT/err.txt\"";
        std::vector<std::string> args;
        std::string words = c.words;
        for (size_t at = 0; at < words.size();) {
            const size_t blank = std::min(words.find(' ', at), words.size());
            args.push_back(at == 0 ? (dir / words.substr(0, blank)).string()
                                   : words.substr(at, blank - at));
            at = blank + 1;
        }
        auto door = test::StartKitDoor({"/bin/sh", "-c", script}, args, dir.path(),
                                       {{"OUT", dir.path().string()}});
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(door->WaitForExit(20s), 1) << door->ScreenText();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        const std::string err = dir.Read("err.txt");
        EXPECT_NE(err.find("quandrix: Bad File Number (error 52): STDIO finds no caller on "
                           "standard input and output ("),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(dir.Read("DOOR.SYS"), doorSys);
    }
}

}  // namespace
}  // namespace quandrix
