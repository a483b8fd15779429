// A Door wired to fakes: a fake clock that the waits move, a scripted caller's line, a
// console with no terminal, a map for the environment, and a temporary game directory.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "console/sysop_console.h"
#include "doorkit/door.h"
#include "drivers/environment.h"
#include "fakes.h"
#include "faulty_file_system.h"

namespace quandrix::test {

// A DOOR.SYS for Jane Doe on COM2 with 45 minutes left, in the BBS's own CR LF form.
inline std::string SampleDoorSys(std::string_view port = "COM2:", int minutesLeft = 45) {
    // clang-format off
    std::vector<std::string> lines = {
        std::string(port), "38400", "8", "2", "38400", "Y", "Y", "Y", "Y", "Jane Doe",
        "Springfield, IL", "217-555-0142", "217-555-0142", "SECRET", "100", "123", "06/10/25",
        "2700", std::to_string(minutesLeft), "GR", "24", "N", "", "0", "12/31/69", "7", "Z",
        "4", "9", "0", "10240", "04/23/75", "", "", "Sam Sysop", "JDoe", "18:00", "Y", "N", "Y",
        "15", "0", "06/10/25", "21:00", "19:42", "50", "1", "600", "1800", "", "0", "17"};
    // clang-format on
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

class DoorFixture : public ::testing::Test {
protected:
    // terminal: the console's terminal, none by default.
    explicit DoorFixture(SysopTerminal* terminal = nullptr)
        : console(terminal, clock),
          door_(Door::Services{clock, console, wait, environment,
                               [this](const DoorState&, Door::LineKind kind) -> CallerLine& {
                                   lineKind = kind;
                                   return line;
                               },
                               dir.path(), systemLog, files,
                               [this](int fd) {
                                   const auto found = descriptors.find(fd);
                                   return found == descriptors.end() ? DescriptorKind::Unusable
                                                                     : found->second;
                               }}),
          state(door_.core().state),
          cursor(door_.screens().Cursor()),
          input(door_.input().State()),
          time(door_.timeAccount()) {
        state.doorName = "Quandrix!";
        state.doorVersion = " v4.3";
        state.keyboardTimeout = 240;
    }

    Door& door() { return door_; }

    // Starts the door for a caller on STDIO, described by the given DOOR.SYS.
    void StartCaller(const std::string& doorSys = SampleDoorSys(), std::string words = "STDIO") {
        dir.Write("DOOR.SYS", doorSys);
        dir.Write("door.cfg", KitConfiguration((dir / "DOOR.SYS").string()));
        door_.DoorStartup((dir / "door.cfg").string() + " " + words);
        state.ansiMode = true;
        line.sends.clear();
        line.sent.clear();
    }
    void StartLocal() { door_.DoorStartup("LOCAL"); }

    // Every row of the local console, joined with line breaks.
    std::string ConsoleText() const {
        std::string text;
        for (int row = 1; row <= 25; ++row) text += console.RowText(row) + "\n";
        return text;
    }

    // Runs f, which must end the program; returns the exit status.
    template <typename F>
    int ExpectExit(F f) {
        try {
            f();
        } catch (const DoorExit& e) {
            return e.status;
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }

    TempDir dir;
    FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    FakeWait wait{clock};
    SysopConsole console{nullptr, clock};
    MapEnvironment environment;
    FakeLine line;
    FakeSystemLog systemLog;
    // Every file the door and the game touch goes through it; a test may make one fail.
    FaultyFileSystem files{RealFileSystem::Instance()};
    Door::LineKind lineKind = Door::LineKind::DropFilePort;
    // What the descriptors a DOOR32.SYS may name are; any other is unusable.
    std::map<int, DescriptorKind> descriptors;

private:
    Door door_;

protected:
    DoorState& state;
    CursorPlace& cursor;  // the door's cursor on the caller's screen
    InputState& input;    // what the input keeps: the last entry, the last key's second
    TimeAccount& time;    // the minutes in the door
};

}  // namespace quandrix::test
