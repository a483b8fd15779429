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
    const char* lines[] = {"port", "stdio", "socket", "connect"};
    std::string out = lines[static_cast<int>(c.line)];
    if (c.localVisit) out += " local";
    out += c.sysopKeys ? " keys" : " no-keys";
    if (c.socketHandle >= 0) out += " fd=" + std::to_string(c.socketHandle);
    if (!c.serialDevice.empty()) out += " " + c.serialDevice;
    return out;
}

TEST(ChooseLine, OnlyALocalStartOrACallerOffTheDoorsTerminalGivesTheSysopsKeys) {
    const struct {
        const char* words;
        DropFileKind kind;
        int commType, handle;
        bool dropFileLocal;
        DescriptorKind handleKind;
        const char* chosen;
    } cases[] = {
        // The words decide first; STDIO among them means the door's terminal is the
        // caller's, whatever gives the line.
        {"LOCAL", DropFileKind::None, -1, -1, false, kUnusable, "port local keys"},
        {"d.cfg LOCAL STDIO", kDoorSys, -1, -1, false, kUnusable, "port local keys"},
        {"d.cfg STDIO", kDoorSys, -1, -1, false, kUnusable, "stdio no-keys"},
        {"d.cfg STDIO", kDoorSys, -1, -1, true, kUnusable, "stdio no-keys"},  // COM0:
        {"d.cfg STDIO", kDoor32, 0, -1, false, kUnusable, "stdio no-keys"},
        {"d.cfg STDIO", kDoor32, 2, 5, false, kSocket, "stdio no-keys"},
        {"d.cfg SOCKET=5", kDoorSys, -1, -1, true, kUnusable, "socket keys"},
        {"d.cfg SOCKET=5 STDIO", kDoorSys, -1, -1, false, kUnusable, "socket no-keys"},
        {"d.cfg SOCKET=7", kDoor32, 2, 5, false, kSocket, "socket keys"},
        {"d.cfg CONNECT=4000", kDoor32, 2, -1, false, kUnusable, "connect keys"},
        {"d.cfg CONNECT=4000 STDIO", kDoorSys, -1, -1, false, kUnusable, "connect no-keys"},
        // The drop file's port: a serial caller, or a local visit without the keys.
        {"d.cfg", kDoorSys, -1, -1, false, kUnusable, "port keys"},
        {"d.cfg", kDoorSys, -1, -1, true, kUnusable, "port local no-keys"},
        {"d.cfg", DropFileKind::DorInfoDef, -1, -1, true, kUnusable, "port local no-keys"},
        // DOOR32.SYS: the handle decides, never the comm type; never a local visit.
        {"d.cfg", kDoor32, 0, -1, false, kUnusable, "stdio no-keys"},  // Synchronet stdio
        {"d.cfg", kDoor32, 0, 5, false, kSocket, "socket keys fd=5"},  // WWIV, socket open
        {"d.cfg", kDoor32, 0, 5, false, kUnusable, "stdio no-keys"},   // WWIV, socket closed
        {"d.cfg", kDoor32, 2, -1, false, kUnusable, "stdio no-keys"},  // ENiGMA½ stdio
        {"d.cfg", kDoor32, 2, 5, false, kSocket, "socket keys fd=5"},  // Synchronet socket
        {"d.cfg", kDoor32, 2, 5, false, kSerial, "stdio no-keys"},
        {"d.cfg", kDoor32, 1, 4, false, kSerial, "port keys /proc/self/fd/4"},
        {"d.cfg", kDoor32, 1, 4, false, kUnusable, "stdio no-keys"},  // e.g. its own terminal
        {"d.cfg", kDoor32, 1, 4, false, kSocket, "socket keys fd=4"},
    };
    for (const auto& c : cases) {
        DoorState s;
        s.dropFileKind = c.kind;
        s.commType = static_cast<int16_t>(c.commType);
        s.commHandle = c.handle;
        s.localMode = c.dropFileLocal;
        EXPECT_EQ(Summary(ChooseLine(ParseCommandLine(c.words), s, c.handleKind)), c.chosen)
            << c.words << " kind " << static_cast<int>(c.kind) << " comm " << c.commType << "/"
            << c.handle;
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
    Door32Start(HeldTerminal& terminal, int socket, const std::string& commTypeAndHandle)
        : DoorFixture(&terminal) {
        if (socket >= 0) descriptors[socket] = DescriptorKind::StreamSocket;
        dir.Write("DOOR32.SYS", commTypeAndHandle +
                                    "38400\r\nWWIV 5.9.0\r\n7\r\nJane Doe\r\nJDoe\r\n100\r\n"
                                    "3480\r\n1\r\n2\r\n");
        dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR32.SYS").string()));
        door().DoorStartup((dir / "door.cfg").string());
    }
    void TestBody() override {}
    using DoorFixture::console;
    using DoorFixture::door;
    using DoorFixture::line;
    using DoorFixture::lineKind;
    using DoorFixture::state;
    using DoorFixture::wait;
};

// Synchronet's and WWIV's "local" DOOR32.SYS for a remote caller: the caller's terminal
// is the door's, so the console lets go of it and the caller's arrows and F5 stay keys of
// play (the local keyboard's queue is where they would arrive as the sysop's).
TEST(LineChoiceStartup, ALocalDoor32SysLetsGoOfTheTerminalAndGivesNoSysopKeys) {
    const struct {
        const char* commTypeAndHandle;
        int socket;  // the handle's socket, or -1
        Door::LineKind line;
        bool keys;
    } cases[] = {
        {"0\r\n-1\r\n", -1, Door::LineKind::Stdio, false},
        {"0\r\n5\r\n", -1, Door::LineKind::Stdio, false},
        {"2\r\n-1\r\n", -1, Door::LineKind::Stdio, false},
        {"0\r\n5\r\n", 5, Door::LineKind::Socket, true},
    };
    for (const auto& c : cases) {
        HeldTerminal terminal;
        Door32Start start(terminal, c.socket, c.commTypeAndHandle);
        DoorState& state = start.state;
        EXPECT_EQ(start.lineKind, c.line) << c.commTypeAndHandle;
        EXPECT_FALSE(state.localMode) << c.commTypeAndHandle;
        EXPECT_EQ(terminal.released, !c.keys) << c.commTypeAndHandle;
        EXPECT_EQ(start.console.HasTerminal(), c.keys) << c.commTypeAndHandle;
        EXPECT_EQ(start.door().SysopKeysAllowed(), c.keys) << c.commTypeAndHandle;
        EXPECT_EQ(state.minutesLeftAtEntry, 58) << c.commTypeAndHandle;
        // Up, right and F5 on the door's terminal, then the caller's Enter.
        const int32_t level = state.securityLevel;
        start.console.Type("\x1b[A\x1b[C\x1b[15~");
        start.wait.After(std::chrono::seconds(1), [&start] { start.line.Arrive("\r"); });
        start.door().InputLine(10, 0, Color::BrightWhite);
        EXPECT_EQ(state.sysopTimeAdjust, c.keys ? -5 : 0) << c.commTypeAndHandle;
        EXPECT_EQ(state.securityLevel, c.keys ? level + 1 : level) << c.commTypeAndHandle;
        EXPECT_EQ(start.line.sent.find("Sysop has exited") != std::string::npos, c.keys)
            << c.commTypeAndHandle;
    }
}

}  // namespace
}  // namespace quandrix
