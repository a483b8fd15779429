// Input, time limits and the carrier watch, on the fake clock: minutes pass in no time.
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
    door().InputLine(1, 180, 15, 0);
    EXPECT_EQ(state.inputText, "t");
    EXPECT_EQ(line.sends.back(), "\r\n");  // the line break
    state.swallowLineBreak = 1;
    CallerTypes("q");
    door().InputLine(1, 180, 15, 0);
    EXPECT_EQ(state.inputText, "q");
    EXPECT_NE(line.sends.back(), "\r\n");
    EXPECT_EQ(state.swallowLineBreak, 0);
}

TEST_F(InputTest, TypedTextIsEchoedAndEditedButNeverStoresHighOrControlBytes) {
    CallerTypes(std::string("\b12\x01\xE9") + "3\b4\x1b[A\r");
    door().InputLine(9, 180, 13, 0);
    EXPECT_EQ(state.inputText, "124[A");
    EXPECT_EQ(line.sent.find('\xE9'), std::string::npos);
    EXPECT_NE(line.sent.find("\b \b"), std::string::npos);
    // Each echo is positioned and coloured: the 1 in light magenta.
    EXPECT_NE(line.sent.find("\x1b[1;35;40m1\x1b[0m"), std::string::npos);

    CallerTypes("\r");
    door().InputLine(0, 180, 15, 0);
    EXPECT_EQ(state.inputText, "");
}

TEST_F(InputTest, AnInputTimeOutGivesMinusOneAndSleepsWhileWaiting) {
    const int waitsBefore = wait.waits;
    door().InputLine(1, 180, 15, 0);
    EXPECT_EQ(state.inputText, "-1");
    EXPECT_GE(clock.Monotonic(), 181s);
    EXPECT_LE(clock.Monotonic(), 183s);
    // About one wake-up a second: the door sleeps between passes instead of spinning.
    EXPECT_LE(wait.waits - waitsBefore, 200);
}

TEST_F(InputTest, TimeOutsStillWorkAcrossMidnight) {
    clock.Set({1994, 6, 14, 23, 59, 0});
    state.keyboardTimeout = 900;
    state.minutesLeftAtEntry = 999;
    door().InputLine(1, 180, 15, 0);
    EXPECT_EQ(state.inputText, "-1");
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
        EXPECT_EQ(ExpectExit([&] { door().InputLine(0, 0, 15, 0); }), 0);
        EXPECT_NE(line.sent.find(message), std::string::npos) << line.sent;
        EXPECT_NE(line.sent.find("Thank you for using"), std::string::npos);
    }
}

TEST_F(InputTest, NoTimeLeftEndsTheVisit) {
    state.minutesLeftAtEntry = 1;
    door().DrawStatusLine(2);
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 180, 15, 0); }), 0);
    EXPECT_NE(line.sent.find("Sorry, but your time has expired!"), std::string::npos);
}

TEST_F(InputTest, TimeAccountingCountsAcrossMidnight) {
    clock.Set({1994, 6, 14, 0, 10, 0});
    state.logonMinute = 23 * 60 + 50;
    state.doorStartMinute = 23 * 60 + 55;
    state.minutesLeftAtEntry = 45;
    door().DrawStatusLine(2);
    EXPECT_EQ(state.minutesUsed, 20);
    EXPECT_EQ(state.minutesInDoor, 15);
    EXPECT_EQ(state.timeLeftMinutes, 30);
    state.sysopTimeAdjust = -10;
    door().DrawStatusLine(2);
    EXPECT_EQ(state.timeLeftMinutes, 40);
}

TEST_F(InputTest, ALostCarrierEndsTheDoorAndWritesTheDropFileBack) {
    clock.Advance(10min);
    wait.After(5s, [this] { line.carrierLost = true; });
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 180, 15, 0); }), 0);
    EXPECT_EQ(line.sent.find("Thank you"), std::string::npos);  // no goodbye to a dead line
    const std::string doorSys = dir.Read("DOOR.SYS");
    EXPECT_NE(doorSys.find("\r\n2700\r\n35\r\nGR\r\n"), std::string::npos) << doorSys;
    EXPECT_FALSE(line.IsOpen());
}

TEST_F(InputTest, TheIdlePortResetOnlyReopensLinesThatCanBeReopened) {
    line.canReopen = false;
    door().InputLine(1, 70, 15, 0);
    EXPECT_EQ(line.closes, 0);
    EXPECT_TRUE(line.IsOpen());

    line.canReopen = true;
    door().InputLine(1, 70, 15, 0);
    EXPECT_GE(line.closes, 1);
    EXPECT_EQ(line.opens, line.closes + 1);
    EXPECT_TRUE(line.IsOpen());
}

TEST_F(InputTest, TypingPastColumnEightyWrapsTheLastWord) {
    state.cursorRow = 5;
    state.cursorCol = 70;
    CallerTypes("hello wonderful");
    door().InputLine(0, 180, 10, 0);
    EXPECT_EQ(state.inputText, "hello wond");
    EXPECT_EQ(state.cursorRow, 6);
    EXPECT_EQ(state.cursorCol, 5);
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
    EXPECT_EQ(state.swallowLineBreak, 0);
    CallerTypes("E");
    door().PressEnterOrExit();
    EXPECT_EQ(state.inputText, "E");
    EXPECT_NE(line.sent.find("to Continue or <"), std::string::npos);
}

}  // namespace
}  // namespace quandrix
