// Where the caller is and whether the door's terminal gives the sysop's keys, for every way
// the line is chosen: the words, the drop file's port, DOOR32.SYS's comm type and handle.
#include "doorkit/line_choice.h"

#include <gtest/gtest.h>

#include <string>

#include "door_fixture.h"

namespace quandrix {
namespace {

constexpr auto kDoor32 = DropFileKind::Door32Sys;
constexpr auto kDoorSys = DropFileKind::DoorSys;
constexpr auto kUnusable = DescriptorKind::Unusable;
constexpr auto kSocket = DescriptorKind::StreamSocket;
constexpr auto kSerial = DescriptorKind::SerialDevice;

std::string Summary(const LineChoice& c) {
    if (!c.refusal.empty()) return "refused";
    const char* lines[] = {"port", "stdio", "socket", "connect"};
    std::string out = lines[static_cast<int>(c.line)];
    if (c.localVisit) out += " local";
    out += c.sysopKeys ? " keys" : " no-keys";
    if (c.socketHandle >= 0) out += " fd=" + std::to_string(c.socketHandle);
    if (!c.serialDevice.empty()) out += " " + c.serialDevice;
    return out;
}

TEST(ChooseLine, OnlyLocalOrTheSysopsConsoleWordGivesTheSysopsKeys) {
    const struct {
        const char* words;
        DropFileKind kind;
        int commType, handle;
        bool dropFileLocal;
        DescriptorKind handleKind;
        const char* chosen;
    } cases[] = {
        // LOCAL: the sysop plays at the console, whatever else the words say.
        {"LOCAL", DropFileKind::None, -1, -1, false, kUnusable, "port local keys"},
        {"d.cfg LOCAL STDIO", kDoorSys, -1, -1, false, kUnusable, "port local keys"},
        {"d.cfg LOCAL CONSOLE", kDoorSys, -1, -1, false, kUnusable, "port local keys"},
        // A line word gives the line; the keys only with CONSOLE, never with STDIO, which
        // says the door's terminal is the caller's.
        {"d.cfg STDIO", kDoorSys, -1, -1, false, kUnusable, "stdio no-keys"},
        {"d.cfg STDIO", kDoorSys, -1, -1, true, kUnusable, "stdio no-keys"},  // COM0:
        {"d.cfg STDIO", kDoor32, 0, -1, false, kUnusable, "stdio no-keys"},
        {"d.cfg STDIO", kDoor32, 2, 5, false, kSocket, "stdio no-keys"},
        {"d.cfg STDIO CONSOLE", kDoorSys, -1, -1, false, kUnusable, "refused"},
        {"d.cfg SOCKET=5", kDoorSys, -1, -1, true, kUnusable, "socket no-keys"},
        {"d.cfg SOCKET=5 CONSOLE", kDoorSys, -1, -1, true, kUnusable, "socket keys"},
        {"d.cfg SOCKET=5 STDIO", kDoorSys, -1, -1, false, kUnusable, "socket no-keys"},
        {"d.cfg SOCKET=5 STDIO CONSOLE", kDoorSys, -1, -1, false, kUnusable, "refused"},
        {"d.cfg SOCKET=7", kDoor32, 2, 5, false, kSocket, "socket no-keys"},
        {"d.cfg CONNECT=4000", kDoor32, 2, -1, false, kUnusable, "connect no-keys"},
        {"d.cfg CONNECT=4000 console", kDoor32, 2, -1, false, kUnusable, "connect keys"},
        {"d.cfg CONNECT=4000 STDIO", kDoorSys, -1, -1, false, kUnusable, "connect no-keys"},
        // The drop file's port: a serial caller; a file saying local is a caller on the
        // door's terminal, unless the sysop says that terminal is theirs.
        {"d.cfg", kDoorSys, -1, -1, false, kUnusable, "port no-keys"},
        {"d.cfg CONSOLE", kDoorSys, -1, -1, false, kUnusable, "port keys"},
        {"d.cfg", kDoorSys, -1, -1, true, kUnusable, "stdio no-keys"},
        {"d.cfg", DropFileKind::DorInfoDef, -1, -1, true, kUnusable, "stdio no-keys"},
        {"d.cfg CONSOLE", kDoorSys, -1, -1, true, kUnusable, "port local keys"},
        {"/srv/console/d.cfg", kDoorSys, -1, -1, false, kUnusable, "port no-keys"},
        // DOOR32.SYS: the handle decides, never the comm type; never a local visit.
        {"d.cfg", kDoor32, 0, -1, false, kUnusable, "stdio no-keys"},     // Synchronet stdio
        {"d.cfg", kDoor32, 0, 5, false, kSocket, "socket no-keys fd=5"},  // WWIV's STDIO mode
        {"d.cfg CONSOLE", kDoor32, 0, 5, false, kSocket, "socket keys fd=5"},
        {"d.cfg", kDoor32, 0, 5, false, kUnusable, "stdio no-keys"},  // WWIV, socket closed
        {"d.cfg CONSOLE", kDoor32, 0, 5, false, kUnusable, "refused"},
        {"d.cfg", kDoor32, 2, -1, false, kUnusable, "stdio no-keys"},     // ENiGMA½ stdio
        {"d.cfg", kDoor32, 2, 5, false, kSocket, "socket no-keys fd=5"},  // Synchronet socket
        {"d.cfg", kDoor32, 2, 5, false, kSerial, "stdio no-keys"},
        {"d.cfg", kDoor32, 1, 4, false, kSerial, "port no-keys /proc/self/fd/4"},
        {"d.cfg CONSOLE", kDoor32, 1, 4, false, kSerial, "port keys /proc/self/fd/4"},
        {"d.cfg", kDoor32, 1, 4, false, kUnusable, "stdio no-keys"},  // e.g. its own terminal
        {"d.cfg", kDoor32, 1, 4, false, kSocket, "socket no-keys fd=4"},
    };
    for (const auto& c : cases) {
        DoorState s;
        s.dropFileKind = c.kind;
        s.commType = static_cast<int16_t>(c.commType);
        s.commHandle = c.handle;
        s.localMode = c.dropFileLocal;
        const CommandLine words = ParseCommandLine(c.words);
        const LineChoice choice = ChooseLine(words, s, c.handleKind);
        EXPECT_EQ(Summary(choice), c.chosen) << c.words << " kind " << static_cast<int>(c.kind)
                                             << " comm " << c.commType << "/" << c.handle;
        // The runner takes the terminal for the console only on the same words.
        EXPECT_EQ(ConsoleWanted(words), choice.sysopKeys || !choice.refusal.empty()) << c.words;
    }
}

// A console terminal that records being let go.
class HeldTerminal : public SysopTerminal {
public:
    void Render(const ScreenModel&, bool) override { ++renders; }
    std::string ReadInput() override { return {}; }
    void Beep() override {}
    int WaitHandle() const override { return -1; }
    uint8_t EraseByte() const override { return 127; }
    void Release() override { released = true; }
    int renders = 0;
    bool released = false;
};

// A door started on a DOOR32.SYS with a console terminal of its own.
class Door32Start : public test::DoorFixture {
public:
    Door32Start(HeldTerminal& terminal, int socket, const std::string& commTypeAndHandle,
                const std::string& words)
        : DoorFixture(&terminal) {
        if (socket >= 0) descriptors[socket] = DescriptorKind::StreamSocket;
        dir.Write("DOOR32.SYS", commTypeAndHandle +
                                    "38400\r\nWWIV 5.9.0\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n"
                                    "3480\r\n1\r\n2\r\n");
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR32.SYS").string()));
        door().DoorStartup((dir / "door.cfg").string() + words);
    }
    void TestBody() override {}
    using DoorFixture::console;
    using DoorFixture::door;
    using DoorFixture::line;
    using DoorFixture::lineKind;
    using DoorFixture::state;
    using DoorFixture::wait;
};

// Synchronet's and WWIV's "local" DOOR32.SYS for a remote caller, WWIV's with the caller's
// socket open beside the pty it pumps to the same caller: without CONSOLE the console lets
// go of the terminal and the arrows and F5 typed there stay keys of play (the local
// keyboard's queue is where they would arrive as the sysop's).
TEST(LineChoiceStartup, WithoutTheConsoleWordADoor32SysLetsGoOfTheTerminal) {
    const struct {
        const char* commTypeAndHandle;
        int socket;  // the handle's socket, or -1
        const char* words;
        Door::LineKind line;
        bool keys;
    } cases[] = {
        {"0\r\n-1\r\n", -1, "", Door::LineKind::Stdio, false},
        {"0\r\n5\r\n", -1, "", Door::LineKind::Stdio, false},
        {"2\r\n-1\r\n", -1, "", Door::LineKind::Stdio, false},
        {"0\r\n5\r\n", 5, "", Door::LineKind::Socket, false},
        {"0\r\n5\r\n", 5, " CONSOLE", Door::LineKind::Socket, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.commTypeAndHandle) + c.words);
        HeldTerminal terminal;
        Door32Start start(terminal, c.socket, c.commTypeAndHandle, c.words);
        DoorState& state = start.state;
        EXPECT_EQ(start.lineKind, c.line);
        EXPECT_FALSE(state.localMode);
        EXPECT_EQ(terminal.released, !c.keys);
        EXPECT_EQ(start.console.HasTerminal(), c.keys);
        EXPECT_EQ(start.door().SysopKeysAllowed(), c.keys);
        EXPECT_EQ(state.minutesLeftAtEntry, 58);
        // Up, right and F5 on the door's terminal, then the caller's Enter.
        const int32_t level = state.securityLevel;
        start.console.Type("\x1b[A\x1b[C\x1b[15~");
        start.wait.After(std::chrono::seconds(1), [&start] { start.line.Arrive("\r"); });
        start.door().InputLine(10, 0, Color::BrightWhite);
        EXPECT_EQ(state.sysopTimeAdjust, c.keys ? -5 : 0);
        EXPECT_EQ(state.securityLevel, c.keys ? level + 1 : level);
        EXPECT_EQ(start.line.sent.find("Sysop has exited") != std::string::npos, c.keys);
    }
}

}  // namespace
}  // namespace quandrix
