/*
 * Feeds a sysop console with door output and typed bytes, then compares the cells, cursor, draws
 * and keys that come out with exact values. Output goes in through Write, which works on rows 1 to
 * 23, while WriteAt places text on the whole 25-row screen, status rows included. Tests of drawing
 * and keys go through a recording terminal and a hand-driven clock, so nothing depends on a real
 * screen or on elapsed time. Two randomised tests use a fixed seed, and one of them holds a
 * console without a terminal against one that has it.
 */
#include "console/sysop_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "fakes.h"

namespace quandrix {
namespace {

using std::chrono::milliseconds;

// A terminal that records what the console asks of it and types what a test puts in input.
class RecordingTerminal : public SysopTerminal {
public:
    void Render(const ScreenModel&, bool visible) override {
        ++renders;
        cursorVisible = visible;
    }
    // Hands the input over once and leaves it empty, so a second poll sees new bytes only if the
    // test has put some there.
    std::string ReadInput() override { return std::exchange(input, {}); }
    void Beep() override { ++beeps; }
    int WaitHandle() const override { return 7; }
    uint8_t EraseByte() const override { return eraseByte; }

    std::string input;
    // A count rather than a flag, so a test can tell one combined draw from several small ones.
    int renders = 0;
    int beeps = 0;
    bool cursorVisible = true;
    uint8_t eraseByte = 127;
};

class SysopConsoleTest : public testing::Test {
protected:
    // Each cell's attribute in hex, for the first cols columns of a row (1-based).
    std::string Attributes(int row, int cols) const {
        // Rows are 1-based here but 0-based in the model, hence row - 1. Each cell adds two
        // digits, so two cells of 0x17 read "1717"; the third char of hex holds the terminating
        // NUL.
        std::string text;
        for (int col = 0; col < cols; ++col) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", console.Screen().Cell(row - 1, col).attribute);
            text += hex;
        }
        return text;
    }
    // Row first, then column, both 1-based like the numbers in a cursor sequence.
    std::pair<int, int> Cursor() const { return {console.CursorRow(), console.CursorCol()}; }

    // The console is given both the terminal and the clock, so they must stay declared before it:
    // members are built in this order and destroyed in reverse.
    test::FakeClock clock;
    RecordingTerminal terminal;
    SysopConsole console{&terminal, clock};
};

TEST_F(SysopConsoleTest, ColourSequencesGivePcAttributes) {
    // ANSI and PC colours number red and blue the other way round: ANSI 1 is PC 4, ANSI 3 is PC 6.
    // Bold adds 0x08, blink 0x80, and the background sits in bits 4 to 6. For 0;1;5;36;41 that
    // gives 0x80 + 0x40 + 0x08 + 0x03 = 0xCB.
    const std::pair<std::string, uint8_t> cases[] = {
        {"\x1b[0;33;40m", 0x06},     {"\x1b[1;37;40m", 0x0F},    {"\x1b[5;31;40m", 0x84},
        {"\x1b[0;1;5;36;41m", 0xCB}, {"\x1b[1;34m\x1b[m", 0x07}, {"\x1b[32;45m", 0x52},
        {"\x1b[1m\x1b[31m", 0x0C},   {"\x1b[7;4;31m", 0x04},  // no PC bit for 7 and 4
    };
    for (const auto& [sequence, attribute] : cases) {
        // Colours persist from one Write to the next, so a shared console would carry bold or
        // blink over into the following case.
        SysopConsole fresh(nullptr, clock);
        fresh.Write(sequence + "A");
        EXPECT_EQ(fresh.Screen().Cell(0, 0).ch, 'A');
        EXPECT_EQ(fresh.Screen().Cell(0, 0).attribute, attribute)
            << testing::PrintToString(sequence);
    }
}

TEST_F(SysopConsoleTest, CursorSequencesStayInTheDoorArea) {
    // Every case starts from row 10, column 40, so 3A ends on row 7 and 5C in column 45. Missing
    // or zero parameters count as 1, and targets outside 23 x 80 are clamped. The 10,000-digit
    // numbers must clamp as well instead of overflowing, and of twenty parameters H uses only the
    // first two.
    const std::pair<std::string, std::pair<int, int>> cases[] = {
        {"\x1b[5;10H", {5, 10}},
        {"\x1b[5;10f", {5, 10}},
        {"\x1b[H", {1, 1}},
        {"\x1b[;7H", {1, 7}},
        {"\x1b[30;90H", {23, 80}},
        {"\x1b[0;0f", {1, 1}},
        {"\x1b[3A", {7, 40}},
        {"\x1b[A", {9, 40}},
        {"\x1b[50A", {1, 40}},
        {"\x1b[2B", {12, 40}},
        {"\x1b[99B", {23, 40}},
        {"\x1b[5C", {10, 45}},
        {"\x1b[99C", {10, 80}},
        {"\x1b[4D", {10, 36}},
        {"\x1b[99D", {10, 1}},
        {"\x1b[s\x1b[1;1HX\x1b[u", {10, 40}},
        {"\r", {10, 1}},
        {"\b", {10, 39}},
        {"\n", {11, 40}},
        {"\x1b[?25l", {10, 40}},
        {"\x1b[" + std::string(10'000, '9') + ";" + std::string(10'000, '9') + "H", {23, 80}},
        {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20H", {1, 2}},
    };
    for (const auto& [sequence, cursor] : cases) {
        // Puts the cursor back for each case, since the relative moves are measured from here.
        console.SetCursor(10, 40);
        console.Write(sequence);
        EXPECT_EQ(Cursor(), cursor) << testing::PrintToString(sequence.substr(0, 40));
    }
}

TEST_F(SysopConsoleTest, MalformedAndUnknownSequencesDoNoHarm) {
    // In the CR case the return goes to column 1 and Z overwrites the a, giving "Zb". In the last
    // case the second ESC starts a new sequence, so the cursor moves 3 columns before Q. The
    // "\x1b" "7X" literal is split because the hex escape would otherwise swallow the 7, and the
    // NUL case passes its length because a plain literal would end there.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[5;5zY", "Y"},  // an unknown final byte is ignored
        {"\x1b"
         "7X",
         "X"},                                   // so is ESC with a byte other than '['
        {"ab\x1b[12\rZ", "Zb"},                  // a control byte breaks the sequence off and acts
        {std::string("A\0B\x01", 4), "AB\x01"},  // NUL is ignored, 1 is the smiley
        {"A\tB", "A       B"},                   // tab stops every 8 columns
        {"\x1b\x1b[3CQ", "   Q"},
    };
    for (const auto& [bytes, row] : cases) {
        SysopConsole fresh(nullptr, clock);
        fresh.Write(bytes);
        // RowText leaves off trailing blanks, so the expected text stops at the last visible
        // character.
        EXPECT_EQ(fresh.RowText(1), row) << testing::PrintToString(bytes);
    }
}

TEST_F(SysopConsoleTest, ASequenceMaySpanWrites) {
    // The split falls inside a number: 1 and 2 must join to row 12, so digits already read have to
    // survive the end of a Write.
    console.Write("\x1b[1");
    console.Write("2;3");
    console.Write("HX");
    EXPECT_EQ(console.RowText(12), "  X");
}

TEST_F(SysopConsoleTest, ClearScreenClearsTheDoorAreaAndHomes) {
    for (int row = 1; row <= 23; ++row) console.Write("\x1b[" + std::to_string(row) + ";1Hxxxx");
    console.WriteAt(24, 1, "STATUS", 0x70);
    console.WriteAt(25, 1, "LINE", 0x70);
    // 44 changes only the background: ANSI blue is PC 1, and the foreground stays 7, which makes
    // the 0x17 expected of the blanks below.
    console.Write("\x1b[44m\x1b[2J");
    for (int row = 1; row <= 23; ++row) EXPECT_EQ(console.RowText(row), "") << row;
    EXPECT_EQ(Attributes(23, 2), "1717");  // blanks in the current colour
    EXPECT_EQ(Cursor(), (std::pair{1, 1}));
    EXPECT_EQ(console.RowText(24), "STATUS");
    EXPECT_EQ(console.RowText(25), "LINE");
    EXPECT_EQ(Attributes(24, 1), "70");
}

TEST_F(SysopConsoleTest, ALineFeedOnRow23ScrollsTheDoorAreaOnly) {
    console.WriteAt(24, 1, "STATUS", 0x70);
    for (int n = 1; n <= 23; ++n) console.Write("line " + std::to_string(n) + "\r\n");
    EXPECT_EQ(console.RowText(1), "line 2");
    EXPECT_EQ(console.RowText(22), "line 23");
    EXPECT_EQ(console.RowText(23), "");
    EXPECT_EQ(console.RowText(24), "STATUS");
    EXPECT_EQ(Cursor(), (std::pair{23, 1}));

    // Writing into column 80 of row 23 wraps, which scrolls too.
    console.Write(std::string(80, '='));
    // The wrap happens as soon as column 80 is filled, not when the next character arrives, so the
    // full line is already on row 22.
    EXPECT_EQ(console.RowText(22), std::string(80, '='));
    EXPECT_EQ(console.RowText(24), "STATUS");
    EXPECT_EQ(Cursor(), (std::pair{23, 1}));
}

TEST_F(SysopConsoleTest, WritingIntoColumn80WrapsToTheNextLine) {
    // A lands in column 79 and B in column 80, which wraps at once; C then takes row 2, column 1
    // and leaves the cursor in column 2.
    console.SetCursor(1, 79);
    console.Write("ABC");
    EXPECT_EQ(console.RowText(1), std::string(78, ' ') + "AB");
    EXPECT_EQ(console.RowText(2), "C");
    EXPECT_EQ(Cursor(), (std::pair{2, 2}));
}

TEST_F(SysopConsoleTest, ClearToEndOfLineKeepsTheCursor) {
    // The cursor stands on the c, and that cell is cleared in both directions: K leaves "ab", 1K
    // leaves three blanks and "def".
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[K", "ab"}, {"\x1b[0K", "ab"}, {"\x1b[1K", "   def"}, {"\x1b[2K", ""}};
    for (const auto& [sequence, row] : cases) {
        console.SetCursor(1, 1);
        console.Write("abcdef");
        console.SetCursor(1, 3);
        console.Write("\x1b[0;44m" + sequence);
        EXPECT_EQ(console.RowText(1), row) << testing::PrintToString(sequence);
        EXPECT_EQ(Cursor(), (std::pair{1, 3}));
        // Resets the colour before clearing, so the next case starts on a blank screen in the
        // default colour and not in blue.
        console.Write("\x1b[0m\x1b[2J");
    }
}

TEST_F(SysopConsoleTest, WriteAtLeavesTheDoorCursorAndColourAlone) {
    console.SetCursor(5, 5);
    // Columns 78 to 80 take ABC; D and E are dropped and do not wrap onto row 25.
    console.WriteAt(24, 78, "ABCDE", 0x70);
    console.WriteAt(1, -1, "abc", 0x70);  // clipped on the left too
    console.WriteAt(26, 1, "nowhere", 0x70);
    EXPECT_EQ(console.RowText(24), std::string(77, ' ') + "ABC");
    EXPECT_EQ(console.RowText(25), "");
    EXPECT_EQ(console.RowText(1), "c");
    EXPECT_EQ(Cursor(), (std::pair{5, 5}));
    // Although 0x70 was used just before, z must come out in 0x07, because WriteAt's colour
    // applies to its own text only.
    console.Write("z");
    EXPECT_EQ(Attributes(5, 5), "0707070707");
}

TEST_F(SysopConsoleTest, SetCursorKeepsToTheDoorArea) {
    console.SetCursor(25, 90);
    EXPECT_EQ(Cursor(), (std::pair{23, 80}));
    console.SetCursor(0, 0);
    EXPECT_EQ(Cursor(), (std::pair{1, 1}));
    // A cursor moved below the door area directly on the screen comes back for output.
    console.Screen().SetCursor({24, 0});
    // The model counts from 0, so {24, 0} is row 25. Write has to bring the cursor back to row 23
    // before it places the X, or door output would land on a status row.
    console.Write("X");
    EXPECT_EQ(console.RowText(23), "X");
    EXPECT_EQ(console.RowText(25), "");
}

TEST_F(SysopConsoleTest, DrawsASmallAnsiScreen) {
    console.Write(
        "\x1b[2J\x1b[1;1H\x1b[1;33;44m\xc9\xcd\xcd\xcd\xbb\x1b[0m"
        "\x1b[2;1H\x1b[1;33;44m\xba\x1b[1;37mHi!\x1b[33m\xba\x1b[0m"
        "\x1b[3;1H\x1b[1;33;44m\xc8\xcd\xcd\xcd\xbc\x1b[0m\r\n"
        "\x1b[5;31;40mBlink\x1b[0m ok\a");
    EXPECT_EQ(console.RowText(1), "\xc9\xcd\xcd\xcd\xbb");
    EXPECT_EQ(console.RowText(2), "\xbaHi!\xba");
    EXPECT_EQ(console.RowText(3), "\xc8\xcd\xcd\xcd\xbc");
    EXPECT_EQ(console.RowText(4), "Blink ok");
    // Bright yellow on blue is 0x0E + 0x10 = 0x1E. The sixth cell lies past the box and shows that
    // the reset kept the blue from spreading.
    EXPECT_EQ(Attributes(1, 6), "1E1E1E1E1E07");
    EXPECT_EQ(Attributes(2, 5), "1E1F1F1F1E");
    EXPECT_EQ(Attributes(4, 8), "8484848484070707");
    EXPECT_EQ(Cursor(), (std::pair{4, 9}));
    EXPECT_EQ(terminal.beeps, 1);
}

TEST_F(SysopConsoleTest, GarbageNeverLeavesTheDoorArea) {
    console.WriteAt(24, 1, "STATUS 24", 0x70);
    console.WriteAt(25, 1, "STATUS 25", 0x70);
    std::mt19937 random(1994);
    // Bytes weighted towards the ones that make sequences, so that they get exercised.
    const std::string interesting = "\x1b[;0123456789HfABCDJKmsu\r\n\b\t\a?";
    // One console takes all the chunks, so a sequence cut off at the end of one chunk runs on into
    // the next. A length of 0 is possible and tests an empty Write.
    for (int chunk = 0; chunk < 3000; ++chunk) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) {
            c = random() % 2 == 0 ? interesting[random() % interesting.size()]
                                  : static_cast<char>(random() % 256);
        }
        console.Write(bytes);
        // ASSERT ends the test at the first chunk that lets the cursor out, before later chunks
        // can hide where it happened.
        ASSERT_GE(console.CursorRow(), 1);
        ASSERT_LE(console.CursorRow(), 23);
        ASSERT_GE(console.CursorCol(), 1);
        ASSERT_LE(console.CursorCol(), 80);
    }
    EXPECT_EQ(console.RowText(24), "STATUS 24");
    EXPECT_EQ(console.RowText(25), "STATUS 25");
}

// Without a terminal the console keeps its changes until the model is read: whatever is
// read then (cells, colours, cursor) is what a console with a terminal holds after the
// same changes, also when more than the kept amount (64 kB) piles up unread.
TEST(SysopConsoleWithoutTerminal, ReadsTheSameModelAsAConsoleWithOne) {
    test::FakeClock clock;
    RecordingTerminal terminal;
    SysopConsole seen(&terminal, clock), unseen(nullptr, clock);
    std::mt19937 random(1994);
    const std::string interesting = "\x1b[;0123456789HfABCDJKmsu\r\n\b\t\a?";
    // Reading unseen here is what makes it apply its kept changes. A failing ASSERT leaves only
    // this lambda, not the test, so the step number in the message tells which comparison broke
    // first.
    const auto same = [&](int step) {
        ASSERT_EQ(unseen.CursorRow(), seen.CursorRow()) << "step " << step;
        ASSERT_EQ(unseen.CursorCol(), seen.CursorCol()) << "step " << step;
        for (int row = 0; row < 25; ++row) {
            for (int col = 0; col < 80; ++col) {
                ASSERT_EQ(unseen.Screen().Cell(row, col), seen.Screen().Cell(row, col))
                    << "step " << step << " row " << row + 1 << " column " << col + 1;
            }
        }
        ASSERT_EQ(unseen.Screen().Attribute(), seen.Screen().Attribute()) << "step " << step;
    };
    for (int step = 0; step < 4000; ++step) {
        // Applies one change to both consoles. The random values are drawn before the call, in the
        // captures or in bytes; drawing them inside change would give each console different ones.
        const auto both = [&](const std::function<void(SysopConsole&)>& change) {
            change(seen);
            change(unseen);
        };
        switch (random() % 8) {
            case 0:
                // Rows run from 0 to 26 and columns from 0 to 83, so positions just outside the
                // screen on each side are tried too.
                both([&, row = int(random() % 27), col = int(random() % 84),
                      attribute = uint8_t(random())](SysopConsole& c) {
                    c.WriteAt(row, col, "status", attribute);
                });
                break;
            case 1:
                both([row = int(random() % 27), col = int(random() % 84)](SysopConsole& c) {
                    c.SetCursor(row, col);
                });
                break;
            case 2:
                both([attribute = uint8_t(random())](SysopConsole& c) {
                    c.SetAttribute(attribute);
                });
                break;
            case 3:
                // Clears in about one step of 160; frequent clears would wipe out differences
                // before a comparison could see them.
                if (random() % 20 == 0) both([](SysopConsole& c) { c.ClearAll(); });
                break;
            // Takes four of the eight values, so about half the steps are writes.
            default: {
                std::string bytes(random() % 64, '\0');
                for (char& c : bytes) {
                    c = random() % 2 == 0 ? interesting[random() % interesting.size()]
                                          : static_cast<char>(random() % 256);
                }
                both([&](SysopConsole& c) { c.Write(bytes); });
                break;
            }
        }
        // Read now and then, sometimes only after a long unread stretch.
        if (random() % 50 == 0 || step == 3999) same(step);
    }
    // Over 64 kB unread, then a read.
    for (int i = 0; i < 1200; ++i) {
        seen.Write("\x1b[1;33mQuandrix \xdb\xb2\xb1\xb0 " + std::to_string(i) + "\r\n");
        unseen.Write("\x1b[1;33mQuandrix \xdb\xb2\xb1\xb0 " + std::to_string(i) + "\r\n");
    }
    // Negative numbers mark the checks after the loop, whose own steps run from 0 to 3999.
    same(-1);
    // One write longer than the kept amount, behind kept changes of every kind.
    std::string longWrite;
    // Grows to at least 71,680 bytes, above the 65,536 of 64 kB. Since 23 and 80 share no factor,
    // the positions visit all 1,840 cells of the door area before repeating. For i = 24 the piece
    // goes to row 2, column 25, in colour 30, and prints #24.
    for (int i = 0; longWrite.size() < 70 * 1024; ++i) {
        longWrite += "\x1b[" + std::to_string(i % 23 + 1) + ";" + std::to_string(i % 80 + 1) +
                     "H\x1b[0;3" + std::to_string(i % 8) + "m#" + std::to_string(i);
    }
    for (SysopConsole* c : {&seen, &unseen}) {
        c->SetCursor(5, 7);
        c->Write("before");
        c->SetAttribute(0x1E);
        c->WriteAt(24, 3, "status", 0x70);
        c->SetCursor(9, 2);
        c->Write(longWrite);
        // Comes after the long write, so the comparison of Attribute() shows whether a change made
        // behind it is kept in order.
        c->SetAttribute(0x2F);
    }
    same(-2);
}

TEST_F(SysopConsoleTest, VisibleChangesAreDrawnTogetherAtFlush) {
    console.Write("a");
    console.WriteAt(24, 1, "b", 0x70);
    console.SetCursor(2, 2);
    console.ClearAll();
    console.ShowCursor(false);
    EXPECT_EQ(terminal.renders, 0);  // gathered until the door waits
    console.Flush();
    EXPECT_EQ(terminal.renders, 1);
    EXPECT_FALSE(terminal.cursorVisible);
    console.Flush();  // nothing changed since
    EXPECT_EQ(terminal.renders, 1);
    console.SetAttribute(0x1F);  // shows nothing by itself
    console.Flush();
    EXPECT_EQ(terminal.renders, 1);

    // Each kind of change on its own is drawn.
    const std::function<void()> changes[] = {
        [&] { console.Write("a"); },       [&] { console.WriteAt(24, 1, "b", 0x70); },
        [&] { console.SetCursor(3, 3); },  [&] { console.ClearAll(); },
        [&] { console.ShowCursor(true); },
    };
    // One draw has happened so far. The cursor is still hidden from above, so ShowCursor(true) in
    // the list is a real change.
    int expected = 1;
    for (const auto& change : changes) {
        change();
        console.Flush();
        EXPECT_EQ(terminal.renders, ++expected);
    }
    EXPECT_TRUE(terminal.cursorVisible);

    // A bell comes after the text before it.
    console.Write("c");
    // No Flush here: Beep itself has to draw the waiting c first, which accounts for the extra
    // render.
    console.Beep();
    EXPECT_EQ(terminal.renders, expected + 1);
    EXPECT_EQ(terminal.beeps, 1);
}

TEST_F(SysopConsoleTest, ClearAllClearsTheStatusRowsToo) {
    console.Write("door");
    console.WriteAt(25, 1, "status", 0x70);
    // Unlike the 2J sequence, which leaves rows 24 and 25 standing, this wipes all 25 rows and
    // homes the cursor.
    console.ClearAll();
    EXPECT_EQ(console.RowText(1), "");
    EXPECT_EQ(console.RowText(25), "");
    EXPECT_EQ(Cursor(), (std::pair{1, 1}));
}

TEST_F(SysopConsoleTest, KeysComeFromTheTerminal) {
    // The terminal gives up all five bytes in one read, yet each PollKey returns one key, so the
    // console has to hold the rest. Cursor up becomes NUL and 0x48, which is why the expected
    // string states its length.
    terminal.input = "a\x7f\x1b[A";
    EXPECT_EQ(console.PollKey(), "a");
    EXPECT_EQ(console.PollKey(), "\b");
    EXPECT_EQ(console.PollKey(), std::string("\0\x48", 2));
    EXPECT_EQ(console.PollKey(), "");
    EXPECT_EQ(console.WaitHandle(), 7);
}

TEST_F(SysopConsoleTest, TheTerminalsEraseByteIsBackspace) {
    terminal.eraseByte = 8;
    // Built after the change, so it gets 8 as the erase byte whenever it asks. 0x7F then has no
    // special meaning and comes through unchanged.
    SysopConsole other(&terminal, clock);
    terminal.input = "\b\x7f";
    EXPECT_EQ(other.PollKey(), "\b");
    EXPECT_EQ(other.PollKey(), "\x7f");
}

TEST_F(SysopConsoleTest, ALoneEscIsTheEscKeyAfter50Ms) {
    terminal.input = "\x1b";
    EXPECT_EQ(console.PollKey(), "");
    // The ESC has been read but could still begin a sequence, so no key is returned and KeyPending
    // tells the caller to poll again later.
    EXPECT_TRUE(console.KeyPending());
    clock.Advance(milliseconds(49));
    EXPECT_EQ(console.PollKey(), "");
    // Makes exactly 50 ms: the limit itself already counts as expired.
    clock.Advance(milliseconds(1));
    EXPECT_EQ(console.PollKey(), "\x1b");
    EXPECT_FALSE(console.KeyPending());

    // The rest of a sequence arriving in time completes it.
    terminal.input = "\x1b";
    EXPECT_EQ(console.PollKey(), "");
    // Within the 50 ms, so ESC and the "[B" that follows become a single cursor-down key, not ESC
    // and two letters.
    clock.Advance(milliseconds(30));
    terminal.input = "[B";
    EXPECT_EQ(console.PollKey(), std::string("\0\x50", 2));
}

TEST(SysopConsoleWithoutTerminal, ModelsOutputAndTakesTypedKeys) {
    test::FakeClock clock;
    SysopConsole console(nullptr, clock);
    EXPECT_FALSE(console.HasTerminal());
    // -1 stands for no handle, as there is no terminal to wait on.
    EXPECT_EQ(console.WaitHandle(), -1);
    console.Write("hello\a");
    console.Beep();
    EXPECT_EQ(console.RowText(1), "hello");
    EXPECT_EQ(console.PollKey(), "");
    // Typed bytes pass through the same key decoding as terminal input; with no terminal to name
    // an erase byte, 0x7F counts as backspace.
    console.Type("\x7fx");
    EXPECT_EQ(console.PollKey(), "\b");
    EXPECT_EQ(console.PollKey(), "x");
    EXPECT_EQ(console.PollKey(), "");
}

}  // namespace
}  // namespace quandrix
