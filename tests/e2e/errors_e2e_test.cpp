// Where a sysop reads the door's errors: standard error when it is neither the caller's
// line nor the console's terminal, the system log through its socket, and the console on
// the controlling terminal when standard output is a file.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fakes.h"
#include "kit_door.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;
using test::TempDir;

class ErrorsE2eTest : public ::testing::Test {
protected:
    ErrorsE2eTest() {
        // The kit configuration names a drop file the BBS never wrote.
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string(), "\n"));
    }

    // kit_door with args, run by the shell line script ("$0" is the door, "$@" its arguments).
    std::unique_ptr<PtyTerminal> Start(const std::string& script, std::vector<std::string> args,
                                       std::vector<std::pair<std::string, std::string>> env = {}) {
        env.insert(env.begin(), {"OUT", dir.path().string()});
        return test::StartKitDoor({"/bin/sh", "-c", script}, args, dir.path(), env);
    }
    std::string Cfg() const { return (dir / "door.cfg").string(); }

    TempDir dir;
};

TEST_F(ErrorsE2eTest, ACallerOnAPtyAndStandardErrorToAFileGetsTheErrorThere) {
    auto caller = Start("exec \"$0\" \"$@\" 2>\"$OUT/err.txt\"", {Cfg(), "STDIO"});
    EXPECT_EQ(caller->WaitForExit(), 1);
    const std::string err = dir.Read("err.txt");
    EXPECT_NE(err.find("quandrix: File not found (error 53): cannot read "), std::string::npos)
        << err;
    EXPECT_NE(err.find("DOOR.SYS: No such file or directory\n"), std::string::npos) << err;
    // Some hosts show standard error to the caller: the file is named, its directory is not.
    EXPECT_NE(err.find("cannot read DOOR.SYS: "), std::string::npos) << err;
    EXPECT_EQ(err.find(dir.path().string()), std::string::npos) << err;
    EXPECT_EQ(caller->RawOutput().find("File not found"), std::string::npos) << caller->RawOutput();
    // The error log keeps its form.
    EXPECT_EQ(dir.Read("LINTIX.ERR").rfind("Lintix: ERROR #  53  in Line", 0), 0u);
}

// A door that cannot start tells its caller so in one line, with no file, path or reason;
// standard error, collected through a pipe as Synchronet collects it, gets the error
// without the program's name (the host puts it there), and a note (an old drop file) goes
// neither there nor to the caller.
TEST_F(ErrorsE2eTest, TheCallerOfADoorThatCannotStartIsToldInOneLine) {
    const std::string doorSys = TempDir::ReadFile(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                                  "dropfiles/synchronet-linux-native/DOOR.SYS");
    const struct {
        const char* what;
        bool dropFile;    // a DOOR.SYS written two hours ago, else none
        int status;       // the door's exit status
        const char* err;  // what standard error holds
    } cases[] = {
        {"no drop file", false, 1,
         "File not found (error 53): cannot read DOOR.SYS: No such file or directory\n"},
        {"an old drop file", true, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir / "DOOR.SYS");
        if (c.dropFile) {
            dir.Write("DOOR.SYS", doorSys);
            std::filesystem::last_write_time(dir / "DOOR.SYS",
                                             std::filesystem::file_time_type::clock::now() - 2h);
        }
        // Standard error alone through a pipe; the status kept beside it.
        auto caller = Start(
            "exec 3>&1; { \"$0\" \"$@\" 2>&1 1>&3 3>&-; echo $? >\"$OUT/status\"; } | "
            "cat >\"$OUT/err.txt\"",
            {Cfg(), "STDIO"});
        if (c.dropFile) {
            ASSERT_TRUE(caller->WaitForText("Type a line:")) << caller->ScreenText();
            caller->Type("ok\r\r");
        }
        EXPECT_EQ(caller->WaitForExit(), 0) << caller->ScreenText();
        EXPECT_EQ(dir.Read("status"), std::to_string(c.status) + "\n");
        EXPECT_EQ(dir.Read("err.txt"), c.err);
        const std::string& seen = caller->RawOutput();
        const std::string told = "The door cannot start now; the SysOp has been told.";
        EXPECT_EQ(seen.find(told) != std::string::npos, !c.dropFile) << seen;
        if (!c.dropFile) {
            EXPECT_EQ(seen, "\r\n" + told + "\r\n");
        }
        EXPECT_EQ(seen.find("DOOR.SYS"), std::string::npos) << seen;
        EXPECT_EQ(seen.find("written"), std::string::npos) << seen;
    }
}

TEST_F(ErrorsE2eTest, ACallerOnAPtyThatIsAlsoStandardErrorSeesNothingOfTheError) {
    auto caller = Start("exec \"$0\" \"$@\"", {Cfg(), "STDIO"});
    EXPECT_EQ(caller->WaitForExit(), 1);
    EXPECT_EQ(caller->RawOutput().find("File not found"), std::string::npos) << caller->RawOutput();
    EXPECT_EQ(caller->RawOutput().find("quandrix"), std::string::npos) << caller->RawOutput();
    EXPECT_TRUE(std::filesystem::exists(dir / "LINTIX.ERR"));
}

TEST_F(ErrorsE2eTest, ASerialPortThatCannotBeOpenedIsOnStandardErrorAndTheConsole) {
    std::filesystem::copy_file(
        std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "dropfiles/synchronet-linux-native/DOOR.SYS",
        dir / "DOOR.SYS");
    auto console = Start("exec \"$0\" \"$@\" 2>\"$OUT/err.txt\"", {Cfg(), "CONSOLE"},
                         {{"QUANDRIX_COM2", (dir / "no-such-port").string()}});
    EXPECT_TRUE(console->WaitForText("cannot open serial port")) << console->ScreenText();
    EXPECT_EQ(console->WaitForExit(), 1);
    // The console is the sysop's: the whole path. Standard error only names the device.
    EXPECT_NE(console->ScreenText().find("cannot open serial port " + dir.path().string()),
              std::string::npos)
        << console->ScreenText();
    const std::string err = dir.Read("err.txt");
    EXPECT_NE(err.find("cannot open serial port no-such-port: No such file or directory"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(dir.path().string()), std::string::npos) << err;
}

TEST_F(ErrorsE2eTest, TheErrorReachesTheSystemLogSocket) {
    // The log socket is the test's own: in a mount namespace of the door's, /dev is a fresh
    // tmpfs whose log entry leads to it. Needs the right to make mount namespaces.
    if (std::system("unshare --mount true >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "cannot make a mount namespace here";
    }
    const std::string socketPath = (dir / "log.sock").string();
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // The shell runs in a mount namespace of its own, with nothing shared back, and checks
    // that it is one before it mounts anything.
    PtyTerminal::Options options;
    options.argv = {"unshare",
                    "--mount",
                    "--propagation",
                    "private",
                    "/bin/sh",
                    "-c",
                    "[ \"$(readlink /proc/self/ns/mnt)\" != \"$TEST_NS\" ] || exit 98; "
                    "mount -t tmpfs tmpfs /dev && ln -s \"$OUT/log.sock\" /dev/log || exit 99; "
                    "exec \"$0\" \"$@\"",
                    QUANDRIX_KIT_DOOR,
                    Cfg(),
                    "STDIO"};
    options.cwd = dir.path();
    options.env = {{"OUT", dir.path().string()},
                   {"TEST_NS", std::filesystem::read_symlink("/proc/self/ns/mnt").string()},
                   {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    auto caller = std::make_unique<PtyTerminal>(options);
    const std::optional<int> status = caller->WaitForExit();
    ASSERT_NE(status, 98) << "the shell was not in a mount namespace of its own";
    if (status == 99) {
        ::close(sock);
        GTEST_SKIP() << "cannot mount in the namespace: " << caller->ScreenText();
    }
    EXPECT_EQ(status, 1);
    pollfd ready{sock, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1) << "nothing reached the log socket";
    char buffer[2048];
    const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
    ::close(sock);
    ASSERT_GT(n, 0);
    const std::string message(buffer, static_cast<size_t>(n));
    EXPECT_EQ(message.rfind("<11>", 0), 0u) << message;  // facility user, priority error
    EXPECT_NE(message.find(" quandrix["), std::string::npos) << message;
    // The system log keeps the whole path.
    EXPECT_NE(message.find("File not found (error 53): cannot read " + (dir / "DOOR.SYS").string()),
              std::string::npos)
        << message;
}

TEST_F(ErrorsE2eTest, ALocalVisitWithStandardOutputToAFileUsesTheControllingTerminal) {
    auto console = Start("exec \"$0\" \"$@\" >\"$OUT/out.txt\"", {"LOCAL"});
    ASSERT_TRUE(console->WaitForText("Type a line:")) << console->ScreenText();
    EXPECT_EQ(console->Row(2), "Hello, SysOp!");
    console->Type("abc\r");
    ASSERT_TRUE(console->WaitForText("You typed: abc")) << console->ScreenText();
    ASSERT_TRUE(console->WaitForText("Press <ENTER>")) << console->ScreenText();
    console->Type("\r");
    EXPECT_EQ(console->WaitForExit(), 0);
    EXPECT_EQ(dir.Read("out.txt"), "");
}

TEST_F(ErrorsE2eTest, ALocalVisitWithNoTerminalAtAllIsRefusedInWords) {
    // No controlling terminal (a new session) and no terminal on standard input or output.
    const std::string command = "cd '" + dir.path().string() + "' && timeout 10 setsid -w '" +
                                QUANDRIX_KIT_DOOR + "' LOCAL </dev/null >/dev/null 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(dir.Read("err.txt").find("quandrix: LOCAL needs the sysop's terminal: standard input "
                                       "and output are not a terminal and there is no controlling "
                                       "terminal"),
              std::string::npos)
        << dir.Read("err.txt");
}

}  // namespace
}  // namespace quandrix
