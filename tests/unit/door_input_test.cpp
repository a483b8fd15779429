// Input, time limits and the carrier watch, on the fake clock: minutes pass in no time.
#include <functional>
#include <random>

#include "console/keys.h"
#include "door_fixture.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;

class InputTest : public test::DoorFixture {
protected:
    void SetUp() override { StartCaller(); }

    // The caller types these bytes a second from now.
    void CallerTypes(std::string bytes, std::chrono::milliseconds after = 1s) {
        wait.After(after, [this, bytes] { line.Arrive(bytes); });
    }
};

TEST_F(InputTest, ASingleKeyInputEndsWithoutEnter) {
    CallerTypes("t");
    door().InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "t");
    EXPECT_EQ(line.sends.back(), "\r\n");  // the line break
    input.swallowLineBreak = true;
    CallerTypes("q");
    door().InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "q");
    EXPECT_NE(line.sends.back(), "\r\n");
    EXPECT_FALSE(input.swallowLineBreak);
}

TEST_F(InputTest, TypedTextIsEchoedAndEditedButNeverStoresHighOrControlBytes) {
    CallerTypes(std::string("\b12\x01\xE9") + "3\b4\x1b[A\r");
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "124");  // the cursor key is a whole key, of no use here
    EXPECT_EQ(line.sent.find('\xE9'), std::string::npos);
    EXPECT_NE(line.sent.find("\b \b"), std::string::npos);
    // Each echo is positioned and coloured: the 1 in light magenta.
    EXPECT_NE(line.sent.find("\x1b[1;35;40m1\x1b[0m"), std::string::npos);

    CallerTypes("\r");
    door().InputLine(0, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "");
}

TEST_F(InputTest, DelFromTheCallerErasesAsBackspaceDoesOnBothScreens) {
    cursor.row = 5;
    cursor.col = 1;
    CallerTypes(
        "3141\x7f"
        "2\r");
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "3142");
    EXPECT_EQ(line.sent.find('\x7f'), std::string::npos);
    EXPECT_NE(line.sent.find("\b \b"), std::string::npos);
    EXPECT_EQ(console.RowText(5), "3142");
    // On an empty input it does nothing at all.
    line.sent.clear();
    CallerTypes("\x7f\r");
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "");
    EXPECT_EQ(line.sent.find('\b'), std::string::npos);
}

TEST_F(InputTest, ASysopKeyInTheSamePassKeepsTheCallersKey) {
    StartCaller(test::SampleDoorSys(), "CONSOLE");  // serial, the console the sysop's
    const int16_t adjust = state.sysopTimeAdjust;
    wait.After(1s, [this] {
        line.Arrive("7");
        console.Type("\x1b[A");  // cursor up: five minutes more
    });
    CallerTypes("\r", 2s);
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "7");
    EXPECT_EQ(state.sysopTimeAdjust, adjust - 5);
    EXPECT_EQ(line.sent.find('\0'), std::string::npos);
}

TEST_F(InputTest, KeyboardIdleTimeRunsOnAcrossPrompts) {
    // Each prompt gives up after 180 seconds, but the caller is let go 240 seconds after
    // the last key, in the middle of the second prompt.
    CallerTypes("5\r", 10s);
    door().InputLine(9, 180, Color::LightMagenta);
    const auto lastKey = clock.Monotonic();
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "-1");
    line.sent.clear();
    EXPECT_EQ(ExpectExit([&] { door().InputLine(9, 180, Color::LightMagenta); }), 0);
    EXPECT_NE(line.sent.find("Keyboard timeout after 4.0 minutes"), std::string::npos);
    EXPECT_LE(clock.Monotonic() - lastKey, 245s);
}

TEST_F(InputTest, EnterAndBackspaceAloneKeepTheCallerActive) {
    // Every 150 seconds a Backspace, a DEL, then Enter: never idle for 240 seconds.
    CallerTypes("\b", 150s);
    CallerTypes("\x7f", 300s);
    CallerTypes("\r", 450s);
    door().InputLine(0, 0, Color::LightGreen);
    EXPECT_EQ(input.text, "");
    // Enter alone, at prompt after prompt.
    for (int i = 0; i < 3; ++i) {
        CallerTypes("\r", 200s);
        door().PressEnter();
    }
}

TEST_F(InputTest, PausesEndAtOnceWhenTheCarrierIsLost) {
    // The 2-second "File not found!" and the 3-second keyboard time-out message.
    const std::function<void()> pauses[] = {
        [this] { door().ShowFile((dir / "nothing.dat").string()); },
        [this] {
            input.lastKeySecond = door().SecondsSinceMidnight() - 241;
            door().InputLine(1, 180, Color::BrightWhite);
        },
    };
    for (const auto& pause : pauses) {
        line.Open();  // the previous case ended the visit
        line.carrierLost = false;
        line.sent.clear();
        dir.Write("DOOR.SYS", test::SampleDoorSys());
        const auto lost = clock.Monotonic() + 500ms;
        wait.At(lost, [this] { line.carrierLost = true; });
        EXPECT_EQ(ExpectExit(pause), 0);
        EXPECT_LT(clock.Monotonic() - lost, 100ms);
        EXPECT_EQ(line.sent.find("Thank you"), std::string::npos);  // no goodbye to a dead line
        EXPECT_NE(ConsoleText().find("Carrier lost ..."), std::string::npos);
        EXPECT_NE(dir.Read("DOOR.SYS"), test::SampleDoorSys());  // written back
    }
}

TEST_F(InputTest, AnInputTimeOutGivesMinusOneAndSleepsWhileWaiting) {
    const int waitsBefore = wait.waits;
    door().InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "-1");
    EXPECT_GE(clock.Monotonic(), 181s);
    EXPECT_LE(clock.Monotonic(), 183s);
    // About one wake-up a second: the door sleeps between passes instead of spinning.
    EXPECT_LE(wait.waits - waitsBefore, 200);
}

TEST_F(InputTest, TimeOutsStillWorkAcrossMidnight) {
    clock.Set({1994, 6, 14, 23, 59, 0});
    input.lastKeySecond = door().SecondsSinceMidnight();  // the caller's last key: just now
    state.keyboardTimeout = 900;
    state.minutesLeftAtEntry = 999;
    door().InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "-1");
    EXPECT_EQ(clock.Now().hour, 0);
    EXPECT_EQ(clock.Now().minute, 2);
}

TEST_F(InputTest, KeyboardTimeoutEndsTheVisitWithItsMessage) {
    const std::pair<int16_t, const char*> cases[] = {
        {240, "Keyboard timeout after 4.0 minutes . . ."},
        {270, "Keyboard timeout after 4.50 minutes . . ."},
        {30, "Keyboard timeout after 5.0 minutes . . ."},  // below 60 counts as 300
    };
    for (const auto& [limit, message] : cases) {
        state.keyboardTimeout = limit;
        line.Open();  // the previous case ended the visit
        line.sent.clear();
        EXPECT_EQ(ExpectExit([&] { door().InputLine(0, 0, Color::BrightWhite); }), 0);
        EXPECT_NE(line.sent.find(message), std::string::npos) << line.sent;
        EXPECT_NE(line.sent.find("Thank you for using"), std::string::npos);
    }
}

TEST_F(InputTest, NoTimeLeftEndsTheVisit) {
    state.minutesLeftAtEntry = 1;
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 180, Color::BrightWhite); }), 0);
    EXPECT_NE(line.sent.find("Sorry, but your time has expired!"), std::string::npos);
}

TEST_F(InputTest, ACallerWhoFloodsTheLineIsStillLetGoWhenTheTimeIsUp) {
    // A kilobyte of garbage every half second, for ever: every pass has a byte to read, so
    // only the time limit can end the visit, and it must.
    state.minutesLeftAtEntry = 4;
    std::mt19937 random(7);
    std::function<void()> flood = [&] {
        std::string bytes(1024, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 256);
        line.Arrive(bytes);
        wait.After(500ms, flood);
    };
    flood();
    const auto start = clock.Monotonic();
    EXPECT_EQ(ExpectExit([&] {
                  for (int i = 0; i < 100000; ++i) door().InputLine(20, 0, Color::BrightWhite);
              }),
              0);
    EXPECT_NE(line.sent.find("Sorry, but your time has expired!"), std::string::npos);
    // Two of the four minutes: the door lets the caller go once fewer than two are left.
    EXPECT_LE(clock.Monotonic() - start, 3min);
    EXPECT_LT(line.Waiting(), 2048u);  // the flood was read as it came, not left to pile up
}

TEST_F(InputTest, TimeAccountingCountsAcrossMidnight) {
    clock.Set({1994, 6, 14, 0, 10, 0});
    state.logonMinute = 23 * 60 + 50;
    time.doorStartMinute = 23 * 60 + 55;
    state.minutesLeftAtEntry = 45;
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(state.minutesUsed, 20);
    EXPECT_EQ(time.minutesInDoor, 15);
    EXPECT_EQ(state.timeLeftMinutes, 30);
    state.sysopTimeAdjust = -10;
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(state.timeLeftMinutes, 40);
}

TEST_F(InputTest, ALostCarrierEndsTheDoorAndWritesTheDropFileBack) {
    clock.Advance(10min);
    input.lastKeySecond = door().SecondsSinceMidnight();  // the caller's last key: just now
    wait.After(5s, [this] { line.carrierLost = true; });
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 180, Color::BrightWhite); }), 0);
    EXPECT_EQ(line.sent.find("Thank you"), std::string::npos);  // no goodbye to a dead line
    const std::string doorSys = dir.Read("DOOR.SYS");
    EXPECT_NE(doorSys.find("\r\n2700\r\n35\r\nGR\r\n"), std::string::npos) << doorSys;
    EXPECT_FALSE(line.IsOpen());
}

// Before the game begins, every ending leaves one line in the system log that says why,
// the reason coming from the wait that found the visit over; a hangup during the
// keyboard timeout's notice is still that timeout's ending, without the goodbye.
TEST_F(InputTest, AnEndingBeforeTheGameSaysWhyInTheSystemLog) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* why;
        bool goodbye;
    };
    const Case cases[] = {
        {"keyboard timeout", [] {}, "the keyboard timeout (no key for 240 seconds)", true},
        {"hangup during the timeout's notice",
         [this] { wait.After(242s, [this] { line.carrierLost = true; }); },
         "the keyboard timeout (no key for 240 seconds)", false},
        {"time expired", [this] { state.minutesLeftAtEntry = 1; }, "the caller's time had expired",
         true},
        {"hangup", [this] { wait.After(5s, [this] { line.carrierLost = true; }); },
         "the caller's line was gone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        systemLog.lines.clear();
        StartCaller();
        c.arrange();
        EXPECT_EQ(ExpectExit([&] { door().InputLine(0, 0, Color::BrightWhite); }), 0);
        EXPECT_TRUE(systemLog.Has(std::string("Jane Doe left before the game began: ") + c.why))
            << testing::PrintToString(systemLog.lines);
        EXPECT_EQ(line.sent.find("Thank you for using") != std::string::npos, c.goodbye);
        EXPECT_EQ(line.sent.find("Keyboard timeout after") != std::string::npos,
                  std::string(c.why).starts_with("the keyboard timeout"));
        line.carrierLost = false;
        line.Open();
    }
}

TEST_F(InputTest, TheIdlePortResetOnlyReopensLinesThatCanBeReopened) {
    line.canReopen = false;
    door().InputLine(1, 70, Color::BrightWhite);
    EXPECT_EQ(line.closes, 0);
    EXPECT_TRUE(line.IsOpen());

    line.canReopen = true;
    door().InputLine(1, 70, Color::BrightWhite);
    EXPECT_GE(line.closes, 1);
    EXPECT_EQ(line.opens, line.closes + 1);
    EXPECT_TRUE(line.IsOpen());
}

TEST_F(InputTest, AFailedReopenInThePortResetIsCarrierLoss) {
    line.openFails = true;  // the device went with the caller
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 70, Color::BrightWhite); }), 0);
    EXPECT_GE(line.closes, 1);
    EXPECT_NE(ConsoleText().find("Carrier lost ..."), std::string::npos);
    EXPECT_NE(dir.Read("DOOR.SYS"), test::SampleDoorSys());  // written back
    EXPECT_FALSE(std::filesystem::exists(dir / "LINTIX.ERR"));
    EXPECT_TRUE(systemLog.Has("cannot open serial port /dev/ttyS1; taken as carrier lost"));
}

TEST_F(InputTest, TypingPastColumnEightyWrapsTheLastWord) {
    cursor.row = 5;
    cursor.col = 70;
    CallerTypes("hello wonderful");
    door().InputLine(0, 180, Color::LightGreen);
    EXPECT_EQ(input.text, "hello wond");
    EXPECT_EQ(cursor.row, 6);
    EXPECT_EQ(cursor.col, 5);
}

TEST_F(InputTest, KeyCodesOfPlainAndExtendedKeys) {
    EXPECT_EQ(KeyCode("a"), 97);
    EXPECT_EQ(KeyCode("\x1b"), 27);
    EXPECT_EQ(KeyCode("\r"), 13);
    EXPECT_EQ(KeyCode(std::string("\0H", 2)), 0x4800);
    EXPECT_EQ(KeyCode(""), 0);
}

TEST_F(InputTest, PressEnterShowsThePromptAndTakesAnyKey) {
    CallerTypes("x");
    door().PressEnter();
    EXPECT_NE(line.sent.find("\x1b[23;26f\x1b[1;31;40m Press <"), std::string::npos);
    EXPECT_FALSE(input.swallowLineBreak);
    CallerTypes("E");
    door().PressEnterOrExit();
    EXPECT_EQ(input.text, "E");
    EXPECT_NE(line.sent.find("to Continue or <"), std::string::npos);
}

}  // namespace
}  // namespace quandrix
