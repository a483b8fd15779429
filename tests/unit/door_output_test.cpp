// How the door's output reaches the caller and how it sleeps: a screen or prompt in one or
// two writes, everything written before the door waits, and with nobody at a console no
// wake-up that no time limit asks for.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "drivers/fd_line.h"
#include "drivers/file_system.h"
#include "game/data_files.h"
#include "game/game.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The caller's end of a socket pair that keeps each write as one record, so the writes
// the door makes can be counted.
class CountingCaller {
public:
    CountingCaller() {
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_) != 0) ADD_FAILURE() << "socketpair";
    }
    ~CountingCaller() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    int DoorEnd() const { return fds_[0]; }
    void Type(const std::string& keys) {
        ASSERT_EQ(::send(fds_[1], keys.data(), keys.size(), 0), static_cast<ssize_t>(keys.size()));
    }
    // Takes the writes that arrived since the last call; returns how many there were.
    int Take() {
        int writes = 0;
        char bytes[1 << 16];
        ssize_t n;
        while ((n = ::recv(fds_[1], bytes, sizeof bytes, MSG_DONTWAIT)) > 0) {
            received.append(bytes, static_cast<size_t>(n));
            ++writes;
        }
        return writes;
    }
    std::string received;

private:
    int fds_[2] = {-1, -1};
};

// The real line, with a record of every byte the door handed it.
class RecordingLine : public CallerLine {
public:
    explicit RecordingLine(int fd) : line_(fd, fd) {}
    void Open() override { line_.Open(); }
    void Close() override { line_.Close(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    bool CanReopen() const override { return false; }
    void SendString(std::string_view bytes) override {
        sent += bytes;
        line_.SendString(bytes);
    }
    void Flush() override { line_.Flush(); }
    bool CharReady() override { return line_.CharReady(); }
    uint8_t ReadChar() override { return line_.ReadChar(); }
    void FlushInput() override { line_.FlushInput(); }
    bool CarrierLost() override { return line_.CarrierLost(); }
    int WaitHandle() const override { return line_.WaitHandle(); }

    std::string sent;

private:
    StdioLine line_;
};

// Waits on the fake clock; at each wait notes how many writes reached the caller since
// the one before, and whether the caller had everything the door had sent by then.
class CountingWait : public InputWait {
public:
    CountingWait(test::FakeWait& wait, CountingCaller& caller, const RecordingLine& line)
        : wait_(wait), caller_(caller), line_(line) {}
    void WaitForInput(milliseconds timeout) override {
        writes.push_back(caller_.Take());
        if (caller_.received != line_.sent) ++waitsWithOutputHeldBack;
        wait_.WaitForInput(timeout);
    }
    std::vector<int> writes;  // per wait
    int waitsWithOutputHeldBack = 0;

private:
    test::FakeWait& wait_;
    CountingCaller& caller_;
    const RecordingLine& line_;
};

TEST(DoorOutput, AVisitReachesTheCallerInAFewWritesEachBeforeTheDoorWaits) {
    test::TempDir dir;
    test::FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    test::FakeWait fakeWait{clock};
    SysopConsole console{nullptr, clock};
    MapEnvironment environment;
    test::FakeSystemLog log;
    CountingCaller caller;
    RecordingLine line(caller.DoorEnd());
    CountingWait wait(fakeWait, caller, line);
    Door door(Door::Services{clock, console, wait, environment,
                             [&](const DoorState&, Door::LineKind) -> CallerLine& { return line; },
                             dir.path(), log, RealFileSystem::Instance()});
    door.core().state.doorName = "Quandrix!";
    door.core().state.doorVersion = " v4.3";

    // A game of three attempts a visit; the screens are the ones the game ships with.
    dir.CopyFilesFrom(std::filesystem::path(QUANDRIX_FIXTURES_DIR) / "../../share/quandrix");
    VaultConfig config = ReadVaultConfig(dir.path(), RealFileSystem::Instance());
    config.combination = {12, 1, 50, 99};
    config.highNumber = 100;
    config.attemptsPerVisit = 3;
    config.visitsPerDay = 3;
    WriteVaultConfig(dir.path(), config, RealFileSystem::Instance());
    WriteMaintenanceDate(dir.path(), "06-14-1994", RealFileSystem::Instance());
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));

    // The terminal answers the ANSI request and the UTF-8 probe as a code page 437
    // terminal does; then the caller answers each prompt once it has been shown: the
    // title, the statistics, three wrong attempts (meters of 20, 20, 19 and 19 levels)
    // and the key after the last.
    std::vector<std::string> keys = {"\x1b[1;1R", "\x1b[1;3R", "\r", "\r"};
    for (int attempt = 0; attempt < 3; ++attempt) {
        for (const char* key : {"T", "11\r", "2\r", "40\r", "89\r"}) keys.push_back(key);
    }
    keys.push_back("\r");
    for (size_t i = 0; i < keys.size(); ++i) {
        fakeWait.At(100ms + milliseconds(1000 * static_cast<int>(i)),
                    [&, i] { caller.Type(keys[i]); });
    }
    Game game(door, dir.path());
    try {
        game.StartGame((dir / "door.cfg").string() + " STDIO");
        ADD_FAILURE() << "the visit did not end";
    } catch (const DoorExit& end) {
        EXPECT_EQ(end.status, 0);
    }
    const int lastWrites = caller.Take();
    EXPECT_EQ(fakeWait.EventsLeft(), 0u);  // every key was used
    EXPECT_NE(caller.received.find("-- Out of Tries for this Session --"), std::string::npos);
    EXPECT_EQ(caller.received, line.sent);  // every byte, in order

    // Whatever the door sent before a wait had reached the caller when it began.
    EXPECT_EQ(wait.waitsWithOutputHeldBack, 0);
    // At most two writes for each screen or prompt, and few for the whole visit.
    int total = lastWrites;
    for (size_t i = 0; i < wait.writes.size(); ++i) {
        EXPECT_LE(wait.writes[i], 2) << "before wait " << i;
        total += wait.writes[i];
    }
    EXPECT_LE(lastWrites, 2);
    EXPECT_LT(total, 40);
}

TEST(DoorOutput, AWriteThatFindsTheCallerGoneEndsTheDoorWithoutASleep) {
    // The caller stopped reading (the socket's reading side shut), while its sending side
    // stays open: only the door's write can tell, and it is made when the door waits.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(::shutdown(fds[1], SHUT_RD), 0);
    test::TempDir dir;
    test::FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    test::FakeWait wait{clock};
    SysopConsole console{nullptr, clock};
    MapEnvironment environment;
    test::FakeSystemLog log;
    StdioLine line(fds[0], fds[0]);
    Door door(Door::Services{clock, console, wait, environment,
                             [&](const DoorState&, Door::LineKind) -> CallerLine& { return line; },
                             dir.path(), log, RealFileSystem::Instance()});
    door.core().state.keyboardTimeout = 240;
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
    door.DoorStartup((dir / "door.cfg").string() + " STDIO");
    door.core().state.ansiMode = true;
    door.PrintColor("Your guess: ");
    try {
        door.InputLine(9, 180, Color::LightMagenta);
        ADD_FAILURE() << "the door did not end";
    } catch (const DoorExit& end) {
        EXPECT_EQ(end.status, 0);
    }
    EXPECT_LT(clock.Monotonic(), 1s);  // not after the prompt's 180 seconds
    EXPECT_EQ(wait.waits, 0);
    EXPECT_NE(dir.Read("DOOR.SYS"), test::SampleDoorSys());  // written back
    ::close(fds[0]);
    ::close(fds[1]);
}

// The real line; the caller's key arrives just as the door looks at the carrier for the
// given time (counted from the last Arm), which takes it into the line's buffer.
class KeyOnCarrierCheckLine : public CallerLine {
public:
    KeyOnCarrierCheckLine(int fd, CountingCaller& caller) : line_(fd, fd), caller_(caller) {}
    void Arm(int atCheck, std::string key) {
        checks_ = 0;
        atCheck_ = atCheck;
        key_ = std::move(key);
    }
    void Open() override { line_.Open(); }
    void Close() override { line_.Close(); }
    bool IsOpen() const override { return line_.IsOpen(); }
    bool CanReopen() const override { return false; }
    void SendString(std::string_view bytes) override { line_.SendString(bytes); }
    void Flush() override { line_.Flush(); }
    bool CharReady() override { return line_.CharReady(); }
    uint8_t ReadChar() override { return line_.ReadChar(); }
    void FlushInput() override { line_.FlushInput(); }
    bool CarrierLost() override {
        if (++checks_ == atCheck_) caller_.Type(key_);
        return line_.CarrierLost();
    }
    int WaitHandle() const override { return line_.WaitHandle(); }

private:
    StdioLine line_;
    CountingCaller& caller_;
    int checks_ = 0;
    int atCheck_ = 0;
    std::string key_;
};

TEST(DoorOutput, AKeyThatCameAsTheDoorLookedAtTheCarrierIsReadWithoutASleep) {
    // Each pass of an input looks at the carrier twice: at its start, and after sending
    // its output just before it sleeps. A key taken in by that second look is already
    // in; a sleep until the next time limit would leave it unread for minutes.
    test::TempDir dir;
    test::FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    test::FakeWait wait{clock};
    SysopConsole console{nullptr, clock};
    MapEnvironment environment;
    test::FakeSystemLog log;
    CountingCaller caller;
    KeyOnCarrierCheckLine line(caller.DoorEnd(), caller);
    Door door(Door::Services{clock, console, wait, environment,
                             [&](const DoorState&, Door::LineKind) -> CallerLine& { return line; },
                             dir.path(), log, RealFileSystem::Instance()});
    door.core().state.keyboardTimeout = 240;
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
    door.DoorStartup((dir / "door.cfg").string() + " STDIO");
    door.core().state.ansiMode = true;
    const milliseconds start = clock.Monotonic();
    line.Arm(2, "y");
    door.InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(door.LastEntry(), "y");
    EXPECT_LT(clock.Monotonic() - start, 1s);
}

class IdleTest : public test::DoorFixture {};

TEST_F(IdleTest, WithoutAConsoleTheDoorSleepsUntilTheNextTimeLimit) {
    // Nobody at a console: no status line needs a refresh, so each wait lasts until the
    // next limit, and the limit still ends the input or the visit at its second.
    struct Case {
        int minutesLeft;
        int16_t keyboardTimeout;
        int32_t inputTimeout;
        milliseconds ends;    // after the start of the input
        const char* message;  // to the caller; none when the input ends with "-1"
    };
    const Case cases[] = {
        {45, 240, 0, 241s, "Keyboard timeout after 4.0 minutes"},
        {45, 240, 180, 181s, nullptr},
        // 21:07:33 with 5 minutes: fewer than 2 left from 21:11:00.
        {5, 240, 0, 207s, "Sorry, but your time has expired!"},
        {45, 30, 0, 301s, "Keyboard timeout after 5.0 minutes"},  // below 60 counts as 300
    };
    for (const Case& c : cases) {
        clock.Set({1994, 6, 14, 21, 7, 33});
        line.canReopen = false;  // standard input and output
        StartCaller(test::SampleDoorSys("COM2:", c.minutesLeft));
        state.keyboardTimeout = c.keyboardTimeout;
        const int waitsBefore = wait.waits;
        const milliseconds start = clock.Monotonic();
        milliseconds ended{};
        int status = -1;
        try {
            door().InputLine(1, c.inputTimeout, Color::BrightWhite);
            ended = clock.Monotonic() - start;
        } catch (const DoorExit& e) {
            status = e.status;
            // The visit's end pauses 3 seconds after the keyboard time-out's message.
            ended = clock.Monotonic() - start - (c.message[0] == 'K' ? 3s : 0s);
        }
        EXPECT_GE(ended, c.ends) << c.ends.count();
        EXPECT_LT(ended, c.ends + 1s) << c.ends.count();
        if (c.message != nullptr) {
            EXPECT_EQ(status, 0);
            EXPECT_NE(line.sent.find(c.message), std::string::npos) << c.message;
        } else {
            EXPECT_EQ(input.text, "-1");
        }
        // One sleep until the limit (and one for the pause after the message), not one
        // a second.
        EXPECT_LE(wait.waits - waitsBefore, 3) << c.ends.count();
        EXPECT_GE(wait.timeouts.at(static_cast<size_t>(waitsBefore)), c.ends - 1s);
        line.Open();  // the case may have ended the visit
    }
}

TEST_F(IdleTest, AWaitWithoutAConsoleStillEndsAtAKeyOrAHangup) {
    StartCaller();
    wait.After(100s, [this] { line.Arrive("y"); });
    door().InputLine(1, 0, Color::BrightWhite);
    EXPECT_EQ(input.text, "y");
    EXPECT_EQ(clock.Monotonic(), 100s);

    wait.After(30s, [this] { line.carrierLost = true; });
    const milliseconds lost = clock.Monotonic() + 30s;
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 0, Color::BrightWhite); }), 0);
    EXPECT_EQ(clock.Monotonic(), lost);
}

// A terminal for the console that shows nothing.
class BlindTerminal : public SysopTerminal {
public:
    void Render(const ScreenModel&, bool) override {}
    std::string ReadInput() override { return {}; }
    void Beep() override {}
    int WaitHandle() const override { return -1; }
    uint8_t EraseByte() const override { return 127; }
};

TEST(IdleWithAConsole, TheStatusLinesAreStillRefreshedEverySecond) {
    test::TempDir dir;
    test::FakeClock clock{{1994, 6, 14, 21, 7, 33}};
    test::FakeWait wait{clock};
    BlindTerminal terminal;
    SysopConsole console{&terminal, clock};
    MapEnvironment environment;
    test::FakeSystemLog log;
    test::FakeLine line;
    Door door(Door::Services{clock, console, wait, environment,
                             [&](const DoorState&, Door::LineKind) -> CallerLine& { return line; },
                             dir.path(), log, RealFileSystem::Instance()});
    door.core().state.keyboardTimeout = 240;
    dir.Write("DOOR.SYS", test::SampleDoorSys());
    dir.Write("door.cfg", test::KitConfiguration((dir / "DOOR.SYS").string()));
    door.DoorStartup((dir / "door.cfg").string() + " CONSOLE");  // serial, the console named
    ASSERT_EQ(console.RowText(25).substr(74, 5), "21:07");

    const int waitsBefore = wait.waits;
    door.InputLine(1, 40, Color::BrightWhite);
    EXPECT_EQ(door.LastEntry(), "-1");
    for (size_t i = static_cast<size_t>(waitsBefore); i < wait.timeouts.size(); ++i) {
        EXPECT_LE(wait.timeouts[i], 1s) << i;
    }
    EXPECT_GE(wait.waits - waitsBefore, 40);
    // The clock of the status line moved on at 21:08:00.
    EXPECT_EQ(console.RowText(25).substr(74, 5), "21:08");
}

}  // namespace
}  // namespace quandrix
