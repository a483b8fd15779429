// The sysop's console: both status lines cell by cell, the help lines, and what each
// sysop key does, on the in-memory console with the fake clock.
#include "door_fixture.h"
#include "drivers/files.h"
#include "dropfiles/text_lines.h"
#include "host_files.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;

class SysopTest : public test::DoorFixture {
protected:
    void SetUp() override {
        // On the drop file's serial port, the door's terminal named the sysop's.
        StartCaller(test::SampleDoorSys(), "CONSOLE");
        state.localDisplay = true;
        door().ClearScreen();
    }
    // A key sequence the sysop types, a second from now.
    void SysopTypes(std::string bytes, std::chrono::milliseconds after = 1s) {
        wait.After(after, [this, bytes] { console.Type(bytes); });
    }
    void CallerTypes(std::string bytes, std::chrono::milliseconds after = 1s) {
        wait.After(after, [this, bytes] { line.Arrive(bytes); });
    }
    uint8_t AttributeAt(int row, int col) const {
        return console.Screen().Cell(row - 1, col - 1).attribute;
    }
    std::string Cells(int row, int col, int count) const {
        return console.RowText(row).substr(static_cast<size_t>(col - 1),
                                           static_cast<size_t>(count));
    }
};

TEST_F(SysopTest, TheStatusLinesOfADoorSysCaller) {
    // Jane Doe on node 2 at 38400 with an error-correcting link, logged on at 21:00.
    const std::string row24 = console.RowText(24);
    EXPECT_EQ(row24.substr(0, 2), "2 ");
    EXPECT_EQ(AttributeAt(24, 1), 0x4E);  // yellow on red
    EXPECT_EQ(Cells(24, 3, 17), "(38400E) Jane Doe");
    const std::string door = "Quandrix! v4.3";
    EXPECT_EQ(Cells(24, (79 - 14) / 2, 14), door);
    EXPECT_EQ(Cells(24, 71, 3), "  7");  // minutes used since 21:00
    EXPECT_EQ(Cells(24, 75, 5), "21:00");
    EXPECT_EQ(AttributeAt(24, 40), 0x70);  // black on white

    EXPECT_EQ(Cells(25, 1, 1), "G");
    EXPECT_EQ(Cells(25, 3, 12), "(06-10-25)  ");
    EXPECT_EQ(Cells(25, 15, 11), "Sec(0)=100 ");
    EXPECT_EQ(Cells(25, 27, 26), "Times On=123  Up:Dn=4:9   ");
    EXPECT_EQ(Cells(25, 60, 9), "HOME=Help");
    EXPECT_EQ(Cells(25, 71, 3), " 45");
    EXPECT_EQ(Cells(25, 75, 5), "21:07");
}

// The link's E follows what each drop file says of it: CALLINFO.BBS says it with "MNP" in
// its connection line, which makes the link an error-correcting one like DOOR.SYS's "Y".
TEST_F(SysopTest, TheStatusLineMarksAnErrorCorrectingLinkOfACallInfoCaller) {
    struct Case {
        std::string connection;  // line 33
        std::string shown;
    };
    const Case cases[] = {
        {"Normal Connection", "(6) JDoe"},  // the speed code, as the status line shows it
        {"V.42bis/MNP5", "(6E) JDoe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        std::vector<std::string> lines =
            SplitTextLines(ReadWholeFile(test::Fixture("synchronet-linux-native/CALLINFO.BBS")))
                .lines;
        lines[32] = c.connection;
        dir.Write("CALLINFO.BBS", test::Join(lines, "\r\n"));
        dir.Write("callinfo.cfg", test::KitConfiguration((dir / "CALLINFO.BBS").string()));
        state = DoorState{};
        state.doorName = "Quandrix!";
        door().DoorStartup((dir / "callinfo.cfg").string());
        state.localDisplay = true;
        door().ClearScreen();
        EXPECT_EQ(Cells(24, 3, c.shown.size()), c.shown);
    }
}

TEST_F(SysopTest, NumbersRightAlignedAndTimesOnGrouped) {
    const std::pair<int, const char*> timesOn[] = {{5, "Times On= 5   Up"},
                                                   {42, "Times On=42  Up"},
                                                   {999, "Times On=999  Up"},
                                                   {1234, "Times On=1,234  Up"},
                                                   {12345, "Times On=12,345  Up"}};
    for (const auto& [count, text] : timesOn) {
        state.timesOn = static_cast<int16_t>(count);
        door().DrawStatusLine(StatusLines::All);
        EXPECT_EQ(console.RowText(25).substr(26, std::string(text).size()), text) << count;
    }
    state.minutesLeftAtEntry = 999;
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(Cells(25, 70, 4), " 999");
    state.minutesLeftAtEntry = 1000;
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(Cells(25, 70, 4), "1000");
}

TEST_F(SysopTest, HomeShowsTheHelpLinesAndF3TogglesThePrinterFlag) {
    SysopTypes("\x1b[H");
    SysopTypes("\x1bOR", 2s);  // F3 as xterm sends it
    CallerTypes("\r", 3s);
    door().InputLine(0, 0, Color::BrightWhite);
    EXPECT_FALSE(state.printerOn);  // it was on (Y in the drop file)
    EXPECT_TRUE(door().statusRows().HelpShown());
    EXPECT_EQ(console.RowText(25),
              "  F3=Print[N]  F4=Page[Y]  F5=Shell  F7=Alarm[Y]  F8=Dump  F9=Display  F10=Chat");
    EXPECT_EQ(console.RowText(24).substr(2, 16), " \x18 = Add Time   ");
    // The next refresh brings the status lines back.
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_FALSE(door().statusRows().HelpShown());
    EXPECT_EQ(Cells(25, 60, 9), "HOME=Help");
}

TEST_F(SysopTest, ArrowKeysGiveTimeAndLevelButTheCallersArrowsDoNot) {
    CallerTypes("\x1b[A\x1b[A");  // keys of no use on the caller's side
    SysopTypes("\x1b[A", 2s);
    SysopTypes("\x1b[A\x1b[C\x1b[C\x1b[D", 3s);
    CallerTypes("\r", 4s);
    door().InputLine(0, 0, Color::BrightWhite);
    EXPECT_EQ(input.text, "");
    EXPECT_EQ(state.sysopTimeAdjust, -10);
    EXPECT_EQ(state.securityLevel, 101);
    EXPECT_EQ(Cells(25, 71, 3), " 55");
    EXPECT_EQ(Cells(25, 15, 11), "Sec(0)=101 ");
}

TEST_F(SysopTest, F9BlanksTheLocalScreenWhileTheCallerIsServed) {
    SysopTypes("\x1b[20~");
    CallerTypes("x", 2s);
    door().InputLine(1, 0, Color::BrightWhite);
    EXPECT_FALSE(state.localDisplay);
    line.sent.clear();
    door().PrintColor("for the caller only", {.row = 5, .col = 1});
    EXPECT_NE(line.sent.find("for the caller only"), std::string::npos);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(console.RowText(row), "") << row;

    SysopTypes("\x1b[20~");
    CallerTypes("x", 2s);
    door().InputLine(1, 0, Color::BrightWhite);
    EXPECT_TRUE(state.localDisplay);
    EXPECT_EQ(Cells(25, 60, 9), "HOME=Help");
}

TEST_F(SysopTest, AChatGivesItsMinutesBackAndEndsWithEsc) {
    state.minutesLeftAtEntry = 30;
    CallerTypes("ab");
    SysopTypes("\x1b[21~", 2s);  // F10: chat
    CallerTypes("hello sysop\r", 3s);
    SysopTypes("hi caller", 4s);
    for (int minute = 1; minute <= 6; ++minute) CallerTypes(".", std::chrono::minutes(minute));
    wait.After(7min, [this] { console.Type("\x1b"); });  // Esc, after seven minutes
    CallerTypes("q\r", 7min + 2s);
    door().InputLine(0, 0, Color::BrightWhite);
    EXPECT_EQ(input.text, "q");  // the interrupted input starts empty after the chat
    EXPECT_FALSE(input.chatActive);
    EXPECT_EQ(state.sysopTimeAdjust, -7);
    door().DrawStatusLine(StatusLines::TimeFields);
    EXPECT_EQ(state.timeLeftMinutes, 30);
    EXPECT_NE(line.sent.find("Sysop CHAT active at 21:07"), std::string::npos);
    EXPECT_NE(line.sent.find("Sysop CHAT ended at 21:14"), std::string::npos);
    // Both sides' words reached the caller, echoed in light green.
    EXPECT_NE(line.sent.find("\x1b[1;32;40mh\x1b[0m"), std::string::npos);
    EXPECT_NE(line.sent.find("\x1b[1;32;40mc\x1b[0m"), std::string::npos);
}

TEST_F(SysopTest, AChatLongerThanTheInputsTimeOutEndsThatInputAtOnce) {
    SysopTypes("\x1b[21~");
    for (int minute = 1; minute <= 4; ++minute) SysopTypes("hm ", std::chrono::minutes(minute));
    wait.After(5min, [this] { console.Type("\x1b"); });
    door().InputLine(1, 180, Color::BrightWhite);
    EXPECT_EQ(input.text, "-1");
    EXPECT_LT(clock.Monotonic(), 5min + 5s);
}

TEST_F(SysopTest, F8SendsTheCallerBack) {
    SysopTypes("\x1b[19~");
    EXPECT_EQ(ExpectExit([&] { door().InputLine(1, 0, Color::BrightWhite); }), 0);
    EXPECT_NE(line.sent.find("Thank you for using"), std::string::npos);
    EXPECT_TRUE(
        systemLog.Has("Jane Doe left before the game began: the sysop sent the caller back (F8)"));
}

TEST_F(SysopTest, AltXTogglesThePcboardFlagOnlyForPcboardKinds) {
    SysopTypes("\x1bx");
    CallerTypes("x", 2s);
    door().InputLine(1, 0, Color::BrightWhite);
    EXPECT_EQ(state.pcbSysopFlag, "");  // a DOOR.SYS caller has no such flag

    state.dropFileKind = DropFileKind::PcboardSys;
    state.pcbSysopFlag = " ";
    SysopTypes("\x1bx");
    SysopTypes("\x1bn", 2s);
    SysopTypes("\x1bn", 3s);
    CallerTypes("x", 4s);
    door().InputLine(1, 0, Color::BrightWhite);
    EXPECT_EQ(state.pcbSysopFlag, " ");    // X, then N, then N again: off
    EXPECT_EQ(AttributeAt(24, 74), 0xF0);  // blinking black on white
}

}  // namespace
}  // namespace quandrix
