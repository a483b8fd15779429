// Output to the caller and the console: exact bytes, one send per call, and the cursor.
#include "door_fixture.h"

namespace quandrix {
namespace {

// Checks what the door writes to a scripted caller's line and to the in-memory console, and where
// it believes the cursor ends up. A test changes the shared door state (ANSI or plain, colour or
// monochrome, local display on or off), makes a print or clear call, then compares the recorded
// sends with exact bytes. The state and cursor are references into the running door, so a change
// takes effect on the next call. A second fixture covers the visit that has no caller's line.
class DisplayTest : public test::DoorFixture {
protected:
    // StartCaller turns ANSI mode on and empties the recorded sends, so sends[0] in a test is the
    // first output of its own calls.
    void SetUp() override { StartCaller(); }
};

// Centring counts only the 27 visible characters, not the code marks: (80 - 27) / 2 = 26 replaces
// the given column 1, and the cursor ends at 26 + 27 = 53.
TEST_F(DisplayTest, TheContinuePromptReachesTheCallerByteForByte) {
    door().PrintColor(" Press <%}ENTER}> to Continue ",
                      {.fg = Color::LightRed, .row = 23, .col = 1, .centre = true});
    ASSERT_EQ(line.sends.size(), 1u);
    EXPECT_EQ(line.sends[0],
              "\x1b[23;26f"
              "\x1b[1;31;40m Press <"
              "\x1b[0m\x1b[1;37;40m\x1b[5;37;40mENTER"
              "\x1b[0m\x1b[1;31;40m> to Continue "
              "\x1b[0m");
    EXPECT_EQ(cursor.row, 23);
    EXPECT_EQ(cursor.col, 53);
}

// The PC colours in ANSI: 0-7 normal and 8-15 bright, in ANSI's order of colours (PC blue
// is ANSI 4, PC red ANSI 1); a foreground out of range is bright white, a background out of
// range black.
TEST(AnsiColorCodes, PcColoursInAnsiOrder) {
    const struct {
        int fg, bg;
        const char* fgSequence;
        const char* bgSequence;
    } cases[] = {
        {0, 0, "\x1b[0;30;", "40m"},   {1, 1, "\x1b[0;34;", "44m"},  {4, 4, "\x1b[0;31;", "41m"},
        {6, 6, "\x1b[0;33;", "43m"},   {7, 7, "\x1b[0;37;", "47m"},  {8, 8, "\x1b[1;30;", "40m"},
        {12, 2, "\x1b[1;31;", "42m"},  {14, 3, "\x1b[1;33;", "46m"}, {15, 5, "\x1b[1;37;", "45m"},
        {16, -1, "\x1b[1;37;", "40m"}, {-1, 9, "\x1b[1;37;", "40m"}, {4, 1, "\x1b[0;31;", "44m"},
        {12, 7, "\x1b[1;31;", "47m"},  {16, 8, "\x1b[1;37;", "40m"}, {-1, -1, "\x1b[1;37;", "40m"},
        {0, 15, "\x1b[0;30;", "40m"},  {9, 0, "\x1b[1;34;", "40m"}};
    for (const auto& c : cases) {
        // Filled beforehand to prove that both strings are replaced, not appended to.
        std::string fg = "left over", bg = "left over";
        AnsiColorCodes(static_cast<Color>(c.fg), static_cast<Color>(c.bg), fg, bg);
        EXPECT_EQ(fg, c.fgSequence) << c.fg;
        EXPECT_EQ(bg, c.bgSequence) << c.bg;
    }
}

TEST_F(DisplayTest, InlineCodesAndTheirPrefixes) {
    struct Case {
        const char* text;
        Color fg;
        const char* colored;  // what follows the cursor sequence
    };
    // A leading * drops the bright sequence and a leading % adds a blinking one; together, in
    // either order, they leave only the blinking one. A % before no code and an @ with no partner
    // print as they stand. A code at the very start or end still leaves an empty run in the base
    // colour, which the expected bytes include.
    const Case cases[] = {
        {"*@x@", Color::White, "\x1b[0;37;40m\x1b[0m\x1b[0;36;40mx\x1b[0m\x1b[0;37;40m\x1b[0m"},
        {"%@x@", Color::White,
         "\x1b[0;37;40m\x1b[0m\x1b[1;36;40m\x1b[5;36;40mx\x1b[0m\x1b[0;37;40m\x1b[0m"},
        {"a%*^b^", Color::White, "\x1b[0;37;40ma\x1b[0m\x1b[5;31;40mb\x1b[0m\x1b[0;37;40m\x1b[0m"},
        {"*%~b~", Color::White, "\x1b[0;37;40m\x1b[0m\x1b[5;34;40mb\x1b[0m\x1b[0;37;40m\x1b[0m"},
        {"100% sure @ once", Color::Yellow, "\x1b[1;33;40m100% sure @ once\x1b[0m"},
        {"`g` and {y{", Color::Green,
         "\x1b[0;32;40m\x1b[0m\x1b[1;32;40mg\x1b[0m\x1b[0;32;40m and "
         "\x1b[0m\x1b[1;33;40my\x1b[0m\x1b[0;32;40m\x1b[0m"},
    };
    for (const Case& c : cases) {
        line.sends.clear();
        door().PrintColor(c.text, {.fg = c.fg, .row = 5, .col = 1});
        ASSERT_EQ(line.sends.size(), 1u);
        EXPECT_EQ(line.sends[0], std::string("\x1b[5;1f") + c.colored) << c.text;
    }
}

// The 29 visible characters would start at column 25, so the cursor model moves to 54 although no
// blanks are sent. The beep follows the text in the same send.
TEST_F(DisplayTest, APlainTerminalGetsTheVisibleTextOnly) {
    state.ansiMode = false;
    door().PrintColor("Thank you for using ^Quandrix!^",
                      {.fg = Color::Yellow, .beep = true, .centre = true});
    ASSERT_EQ(line.sends.size(), 1u);
    EXPECT_EQ(line.sends[0], "Thank you for using Quandrix!\a");  // no blanks for centring
    EXPECT_EQ(cursor.col, (80 - 29) / 2 + 29);
}

// Positioning and the closing reset are still sent; only the colours go. ClearScreen ignores the
// red it is given and uses bright white on black.
TEST_F(DisplayTest, MonochromeCallersGetNoColourSequences) {
    state.colorMode = false;
    door().PrintColor("a ^red^ word", {.fg = Color::Red, .bg = Color::Blue, .row = 3, .col = 7});
    EXPECT_EQ(line.sends.at(0), "\x1b[3;7fa red word\x1b[0m");
    line.sends.clear();
    door().ClearScreen(Color::Red);
    EXPECT_EQ(line.sends.at(0), "\x1b[1;37;40m\x1b[2J");
}

TEST_F(DisplayTest, TheCursorModelFollowsTheOutput) {
    door().PrintColor(std::string(20, 'x'), {.row = 4, .col = 1, .centre = true});
    EXPECT_EQ(cursor.col, 30 + 20);
    // 75 + 10 would be 85; the model stops at the last column, 80.
    door().PrintColor(std::string(10, 'x'), {.row = 4, .col = 75});
    EXPECT_EQ(cursor.col, 80);
    door().PrintColor("x", {.row = 40, .col = 99});  // clamped into the screen
    EXPECT_EQ(line.sends.back().substr(0, 8), "\x1b[23;80f");
}

// The break is a send of its own after the text. On row 23 it is doubled, and the cursor stays on
// that row at column 1.
TEST_F(DisplayTest, ALineBreakOnTheLastRowSendsTwo) {
    door().PrintColor("x", {.row = 23, .col = 1, .newLine = true});
    EXPECT_EQ(line.sends.back(), "\r\n\r\n");
    EXPECT_EQ(cursor.row, 23);
    EXPECT_EQ(cursor.col, 1);
    door().NewLines(0);
    EXPECT_EQ(line.sends.back(), "\r\n\r\n");
}

// The background wraps by eights: 9 and 17 both give 1 (blue) and 40 gives 0 (black). This differs
// from AnsiColorCodes, where a background of 9 becomes black. A plain terminal gets a form feed
// instead.
TEST_F(DisplayTest, ClearScreenFoldsTheBackground) {
    const std::pair<int, const char*> cases[] = {
        {9, "\x1b[1;37;44m\x1b[2J"}, {40, "\x1b[1;37;40m\x1b[2J"}, {17, "\x1b[1;37;44m\x1b[2J"}};
    for (const auto& [bg, bytes] : cases) {
        line.sends.clear();
        door().ClearScreen(static_cast<Color>(bg));
        EXPECT_EQ(line.sends.at(0), bytes) << bg;
    }
    state.ansiMode = false;
    door().ClearScreen();
    EXPECT_EQ(line.sends.back(), "\f");
}

// Positioning goes out as an empty black print, then the erase as a second send. Row 24 and column
// 80 send nothing, so the count stays at two.
TEST_F(DisplayTest, ClearToEolPositionsThenClears) {
    door().ClearToEol(23, 1);
    ASSERT_EQ(line.sends.size(), 2u);
    EXPECT_EQ(line.sends[0], "\x1b[23;1f\x1b[0;30;40m\x1b[0m");
    EXPECT_EQ(line.sends[1], "\x1b[1;37;40m\x1b[0K");
    door().ClearToEol(24, 1);
    door().ClearToEol(5, 80);
    EXPECT_EQ(line.sends.size(), 2u);
}

TEST_F(DisplayTest, TheLocalConsoleShowsWhatTheCallerSees) {
    state.localDisplay = true;
    door().ClearScreen();
    door().PrintColor("The ^vault^ is closed", {.row = 5, .col = 10});
    EXPECT_EQ(console.RowText(5), std::string(9, ' ') + "The vault is closed");
    // Cell counts from 0 while RowText and PrintColor count from 1: "vault" starts at column 10 +
    // 4 = 14 of row 5, which is cell (4, 13).
    EXPECT_EQ(console.Screen().Cell(4, 13).attribute, 0x0C);  // "vault" in light red
    EXPECT_EQ(console.Screen().Cell(4, 9).attribute, 0x0F);
}

// Has no SetUp of its own, so a test must start the door itself before printing.
class LocalDisplayTest : public test::DoorFixture {};

TEST_F(LocalDisplayTest, ALocalVisitSendsNothingToALine) {
    StartLocal();
    door().PrintColor("hello", {.beep = true, .row = 1, .col = 1, .newLine = true});
    door().ClearScreen();
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(line.opens, 0);
    // Row 1 is empty because ClearScreen ran after the greeting was printed there.
    EXPECT_EQ(console.RowText(1), "");
}

}  // namespace
}  // namespace quandrix
