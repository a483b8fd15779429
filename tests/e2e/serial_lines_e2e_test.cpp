// Serial lines beyond the COM port's default device: a DOOR32.SYS caller on the serial
// device the host left open, a line the sysop says has no DCD, and a device that cannot
// be opened. A pseudo-terminal pair stands in for the modem line.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fakes.h"
#include "pty_terminal.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using test::PtyTerminal;

// The modem line: the test holds the caller's end (master) and the device (slave).
class ModemPair {
public:
    ModemPair() {
        char name[256];
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty");
        device_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~ModemPair() {
        close(master_);
        close(slave_);
    }
    // The device as the host hands it over: a descriptor the door inherits.
    int Inheritable() {
        const int fd = open(device_.c_str(), O_RDWR | O_NOCTTY);
        return fd;
    }
    termios Settings() const {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }
    const std::string& Device() const { return device_; }
    void Send(std::string_view bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
    bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (received_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) received_.append(buffer, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& Received() const { return received_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::string received_;
};

class SerialLinesE2eTest : public ::testing::Test {
protected:
    SerialLinesE2eTest() {
        std::filesystem::copy_file(std::filesystem::path(QUANDRIX_FIXTURES_DIR) /
                                       "dropfiles/synchronet-linux-native/DOOR.SYS",
                                   dir / "DOOR.SYS");
        dir.Write("door.cfg", (dir / "DOOR.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    }
    std::unique_ptr<PtyTerminal> Start(const std::string& cfg,
                                       std::vector<std::pair<std::string, std::string>> env) {
        PtyTerminal::Options options;
        options.argv = {QUANDRIX_KIT_DOOR, (dir / cfg).string()};
        options.cwd = dir.path();
        options.env = {{"LANG", "C.UTF-8"}};
        options.env.insert(options.env.end(), env.begin(), env.end());
        return std::make_unique<PtyTerminal>(options);
    }
    // Answers the ANSI request and the probe (as a code page 437 terminal), types a line.
    void PlayVisit(PtyTerminal& console) {
        ASSERT_TRUE(modem.WaitFor(" \x1b[6n")) << modem.Received();
        modem.Send("\x1b[12;2R");
        ASSERT_TRUE(modem.WaitFor("\xc3\xa9\x1b[6n")) << modem.Received();
        modem.Send("\x1b[12;4R");
        ASSERT_TRUE(modem.WaitFor("Type a line:")) << modem.Received();
        modem.Send("serial\r");
        ASSERT_TRUE(modem.WaitFor("You typed: serial"));
        modem.Send("\r");
        EXPECT_EQ(console.WaitForExit(), 0);
    }
    test::TempDir dir;
    ModemPair modem;
};

TEST_F(SerialLinesE2eTest, ADoor32SysCallerOnTheSerialDeviceTheHostLeftOpen) {
    const int handle = modem.Inheritable();
    ASSERT_GE(handle, 0);
    dir.Write("DOOR32.SYS", "1\r\n" + std::to_string(handle) +
                                "\r\n19200\r\nBBS\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n45\r\n1\r\n2\r\n");
    dir.Write("door32.cfg", (dir / "DOOR32.SYS").string() + "\nPrairie Node BBS\nSam\nSysop\n");
    auto console = Start("door32.cfg", {});
    close(handle);
    PlayVisit(*console);
    EXPECT_NE(modem.Received().find("Jane Doe"), std::string::npos) << modem.Received();
}

TEST_F(SerialLinesE2eTest, ALineWithoutDcdIsOpenedLocalWhenTheSysopSaysSo) {
    auto console = Start("door.cfg", {{"QUANDRIX_COM2", modem.Device()}, {"QUANDRIX_COM2_DCD", "none"}});
    ASSERT_TRUE(modem.WaitFor(" \x1b[6n")) << modem.Received();
    EXPECT_NE(modem.Settings().c_cflag & CLOCAL, 0u);
    modem.Send("\x1b[12;2R");
    ASSERT_TRUE(modem.WaitFor("\xc3\xa9\x1b[6n"));
    modem.Send("\x1b[12;4R");
    ASSERT_TRUE(modem.WaitFor("Type a line:"));
    modem.Send("\r\r");
    EXPECT_EQ(console->WaitForExit(), 0);
}

TEST_F(SerialLinesE2eTest, ADeviceThatCannotBeOpenedLeavesTheDropFileAndTheTerminalAsTheyWere) {
    const std::string before = dir.Read("DOOR.SYS");
    auto console = Start("door.cfg", {{"QUANDRIX_COM2", (dir / "no-such-port").string()}});
    EXPECT_TRUE(console->WaitForText("cannot open serial port")) << console->ScreenText();
    EXPECT_EQ(console->WaitForExit(), 1);
    EXPECT_EQ(dir.Read("DOOR.SYS"), before);
    termios after{};
    ASSERT_EQ(tcgetattr(console->MasterFd(), &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
}

}  // namespace
}  // namespace quandrix
