// The shipped screen files (share/quandrix/qd*.dat), shown by the door's own interpreter:
// each is an ANSI picture that keeps blank every cell the game prints on, stays off the
// rows below 22, uses only sequences every terminal knows, and is exactly what the screen
// compiler makes from its source today. Then the compiler's source format itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "console/sysop_console.h"
#include "drivers/files.h"
#include "dropfiles/text_lines.h"
#include "fakes.h"
#include "screen_encoder.h"

namespace quandrix {
namespace {

namespace fs = std::filesystem;
using screens::CompileScreen;
using screens::ScreenSourceError;

// Starts at the fixtures directory and climbs two levels, so the tests read the shipped files
// themselves and not copies.
const fs::path kShare = fs::path(QUANDRIX_FIXTURES_DIR) / ".." / ".." / "share";

// Cells (1-based, inclusive) that must be blank.
struct Field {
    // These numbers count from 1 as on the screen, whereas ScreenModel::Cell counts from 0. Each
    // lookup therefore subtracts 1 from both.
    int row, fromCol, toCol;
};

// Empty lists do not exempt a screen: the checks on format, lower rows, readable letters and
// source apply to it all the same.
struct ScreenCase {
    const char* name;
    std::vector<Field> fields;
    std::vector<const char*> texts;  // texts the screen must show
};

// GoogleTest finds this overload by the argument's type and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct. It has to stay in the same
// namespace as ScreenCase.
void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

// Gives one field for each row, both ends included: Rows(6, 9, 35, 77) yields four fields, for
// rows 6, 7, 8 and 9. If from is above to, the result is empty.
std::vector<Field> Rows(int from, int to, int fromCol, int toCol) {
    std::vector<Field> fields;
    for (int row = from; row <= to; ++row) fields.push_back({row, fromCol, toCol});
    return fields;
}

// Lets a screen mix single fields with blocks made by Rows. Overlapping fields are kept as they
// are, which merely checks a cell twice.
std::vector<Field> Join(std::initializer_list<std::vector<Field>> parts) {
    std::vector<Field> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<ScreenCase>& Screens() {
    // Built on the first call and then shared by the parameterized tests and by
    // EverySourceIsChecked. A new screen source needs an entry here, or that test fails.
    static const std::vector<ScreenCase> cases = {
        {"qd001", {}, {}},
        {"qd003", Join({{{9, 13, 25}, {13, 13, 25}, {17, 13, 25}}, Rows(20, 20, 1, 80)}), {}},
        {"qd004",
         Join({{{1, 79, 79}, {2, 15, 66}, {11, 54, 59}, {14, 5, 17}},
               Rows(6, 9, 35, 77),
               Rows(15, 21, 23, 67)}),
         {"Number 1", "Number 2", "Number 3", "Number 4", "Closeness",
          "Attempts left:", "Numbers run from 1 to"}},
        {"qd006", {}, {"You have used all your visits for today... come back tomorrow"}},
        {"qd007", Join({Rows(10, 11, 1, 80), Rows(15, 15, 1, 80)}), {}},
        {"qd008", {}, {"Click! You Got It!!!!"}},
        {"qd009", {}, {}},
        {"qd010", {{11, 54, 59}}, {}},
        {"qd011", Rows(15, 21, 23, 67), {}},
    };
    return cases;
}

// Takes the bare screen name, such as qd004, and returns the bytes unchanged, line breaks
// included.
std::string DatFile(const std::string& name) {
    return ReadWholeFile(kShare / "quandrix" / (name + ".dat"));
}

// What ShowFile sends for a picture: the lines joined without their breaks.
std::string Joined(const std::string& bytes) {
    // The result is what SequenceFault and the console must be given: left in, the CR and LF bytes
    // would count as forbidden control bytes.
    std::string joined;
    for (const std::string& line : SplitTextLines(bytes).lines) joined += line;
    return joined;
}

// Each escape sequence must be one of ESC[r;cH, ESC[r;cf, ESC[nC, ESC[s, ESC[u and SGR
// with 0, 1, 5, 30-37 and 40-47; no other control byte may appear. Returns the first
// fault, or "".
std::string SequenceFault(const std::string& joined) {
    for (size_t i = 0; i < joined.size(); ++i) {
        const auto byte = static_cast<unsigned char>(joined[i]);
        if (byte != 0x1B) {
            // Bytes from 0x80 up pass, because they are the line and block characters of the PC
            // character set.
            if (byte < 0x20 || byte == 0x7F) return "control byte at " + std::to_string(i);
            continue;
        }
        if (i + 1 >= joined.size() || joined[i + 1] != '[') return "bare ESC";
        size_t end = i + 2;
        // Parameters are digits and semicolons alone. A private sequence such as ESC[?25l stops
        // here at the question mark, which is then taken as the final byte and refused.
        while (end < joined.size() &&
               (std::isdigit(static_cast<unsigned char>(joined[end])) || joined[end] == ';')) {
            ++end;
        }
        if (end == joined.size()) return "unfinished sequence";
        const std::string params = joined.substr(i + 2, end - i - 2);
        const char final = joined[end];
        if (final == 'm') {
            size_t at = 0;
            // The comparison is <= so that an empty parameter is still examined. For ESC[m the
            // text is empty, the loop runs once and reads 0; for "1;" it reads 1 and then 0.
            while (at <= params.size()) {
                size_t semi = params.find(';', at);
                if (semi == std::string::npos) semi = params.size();
                const int p = semi > at ? std::stoi(params.substr(at, semi - at)) : 0;
                if (!(p == 0 || p == 1 || p == 5 || (p >= 30 && p <= 37) || (p >= 40 && p <= 47))) {
                    return "SGR " + params;
                }
                // Steps past the semicolon. After the last parameter this is params.size() + 1,
                // which ends the loop.
                at = semi + 1;
            }
        } else if (std::string("HfCsu").find(final) == std::string::npos) {
            return std::string("sequence ending in ") + final;
        }
        // Stops on the final byte, and the loop's own increment then moves to the byte after the
        // sequence.
        i = end;
    }
    return "";
}

// Nothing is written to fresh, so it holds the look of untouched cells. Comparing with it avoids
// spelling out here which character and colour an empty console starts with.
class ShippedScreenTest : public testing::TestWithParam<ScreenCase> {
protected:
    test::FakeClock clock;
    SysopConsole console{nullptr, clock};
    SysopConsole fresh{nullptr, clock};
};

TEST_P(ShippedScreenTest, IsAPictureInCrLfLinesThatFitAboveThePrompt) {
    const std::string bytes = DatFile(GetParam().name);
    const std::vector<std::string> lines = SplitTextLines(bytes).lines;
    ASSERT_FALSE(lines.empty());
    bool marked = false;
    // The bound is cut to the number of lines, so a picture of one or two lines is not read past
    // its end.
    for (size_t i = 0; i < std::min<size_t>(3, lines.size()); ++i) {
        marked = marked || lines[i].find("[s") != std::string::npos;
    }
    EXPECT_TRUE(marked) << "no [s in the first three lines";
    // ShowFile takes the cursor to the row after the last line: row 23 would scroll.
    EXPECT_LE(lines.size(), 22u);
    // Visits each LF and wants a CR right before it. The test at > 0 comes first because an LF at
    // the very start has no byte before it.
    for (size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a line not ending in CR LF";
    }
    // The loop above looks only at breaks that exist, so a last line without one would get through
    // it. This closes that gap.
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    EXPECT_EQ(SequenceFault(Joined(bytes)), "");
}

TEST_P(ShippedScreenTest, LeavesTheGameFieldsAndTheLowerRowsBlank) {
    console.Write(Joined(DatFile(GetParam().name)));
    const ScreenModel& screen = console.Screen();
    for (const Field& field : GetParam().fields) {
        for (int col = field.fromCol; col <= field.toCol; ++col) {
            // Only the character is compared, so a blank with a coloured background is accepted
            // here.
            EXPECT_EQ(screen.Cell(field.row - 1, col - 1).ch, ' ')
                << "row " << field.row << " column " << col;
        }
    }
    // Counting from 0, these are screen rows 23 to 25. Whole cells are compared, so a change of
    // colour alone is enough to fail.
    for (int row = 22; row < 25; ++row) {
        for (int col = 0; col < 80; ++col) {
            ASSERT_EQ(screen.Cell(row, col), fresh.Screen().Cell(row, col))
                << "row " << row + 1 << " column " << col + 1;
        }
    }
    // The line break ShowFile adds on the console must not scroll the picture.
    EXPECT_LT(console.CursorRow(), 23);

    // A picture of frames and blocks alone would satisfy the checks above, so at least eight
    // letters must be found in the 22 picture rows.
    int letters = 0;
    for (int row = 0; row < 22; ++row) {
        for (int col = 0; col < 80; ++col) letters += std::isalpha(screen.Cell(row, col).ch) != 0;
    }
    EXPECT_GE(letters, 8) << "no text to read";
    std::string all;
    // RowText counts rows from 1. The line break added after each row keeps a text from matching
    // across the end of one row and the start of the next.
    for (int row = 1; row <= 22; ++row) all += console.RowText(row) + "\n";
    for (const char* text : GetParam().texts) {
        EXPECT_NE(all.find(text), std::string::npos) << text;
    }
}

// Compares byte for byte, so a source edited without rebuilding its screen, or a screen edited by
// hand, is caught.
TEST_P(ShippedScreenTest, IsWhatTheCompilerMakesOfItsSource) {
    const std::string source =
        ReadWholeFile(kShare / "screens" / (std::string(GetParam().name) + ".txt"));
    EXPECT_EQ(CompileScreen(source), DatFile(GetParam().name))
        << "share/quandrix is out of date: run make screens";
}

// Names each instance after its screen, so a failure shows qd004 instead of an index. GoogleTest
// requires these names to be unique.
INSTANTIATE_TEST_SUITE_P(Screens, ShippedScreenTest, testing::ValuesIn(Screens()),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the opposite direction to the parameterized tests: a source found in the directory but
// absent from Screens() would otherwise go unchecked.
TEST(ShippedScreens, EverySourceIsChecked) {
    std::set<std::string> checked;
    for (const ScreenCase& screen : Screens()) checked.insert(screen.name);
    for (const auto& entry : fs::directory_iterator(kShare / "screens")) {
        EXPECT_TRUE(checked.count(entry.path().stem().string())) << entry.path().filename();
    }
}

// The attempts left sit on row 11, just before the count at column 54.
TEST(ShippedScreens, AttemptsLeftLabelEndsBeforeTheCount) {
    test::FakeClock clock;
    SysopConsole console(nullptr, clock);
    console.Write(Joined(DatFile("qd004")));
    const std::string row = console.RowText(11);
    const size_t at = row.find("Attempts left:");
    ASSERT_NE(at, std::string::npos);
    // The position counts from 0 and the label has 14 characters, so at + 14 is its last column
    // counted from 1. At position 39 the label ends in column 53, right before the count.
    EXPECT_LE(at + 14, 53u);  // the label's last column is at most 53
}

// B and P draw over the game screen: everything outside the prize card's place stays.
TEST(ShippedScreens, PanelsDrawnOverTheGameScreenTouchOnlyThePrizeCard) {
    for (const char* name : {"qd010", "qd011"}) {
        test::FakeClock clock;
        SysopConsole console(nullptr, clock);
        // Fills the screen with a character and colour the panels can be told from. A blank drawn
        // by mistake then shows up, which it would not on an empty console.
        for (int row = 0; row < 23; ++row) {
            for (int col = 0; col < 80; ++col) console.Screen().SetCell(row, col, {'#', 0x1E});
        }
        console.Write(Joined(DatFile(name)));
        for (int row = 1; row <= 23; ++row) {
            for (int col = 1; col <= 80; ++col) {
                // The card takes rows 13 to 22 and columns 22 to 68. The area that qd011 must keep
                // blank, rows 15 to 21 and columns 23 to 67, lies inside it.
                if (row >= 13 && row <= 22 && col >= 22 && col <= 68) continue;
                ASSERT_EQ(console.Screen().Cell(row - 1, col - 1), (ScreenCell{'#', 0x1E}))
                    << name << " row " << row << " column " << col;
            }
        }
    }
}

// The source format: pictures, colour keys and what is drawn.
class ScreenSourceTest : public testing::Test {
protected:
    // Compiles the source and shows it over a screen of markers.
    void Show(const std::string& source) {
        // The markers let a test tell a blank that was drawn from a cell that was left alone,
        // which look the same on an empty screen.
        for (int row = 0; row < 23; ++row) {
            for (int col = 0; col < 80; ++col) console.Screen().SetCell(row, col, kMarker);
        }
        console.Write(Joined(CompileScreen(source)));
    }
    // Takes row and column counted from 1, like the picture rows and columns in a source.
    const ScreenCell& At(int row, int col) const { return console.Screen().Cell(row - 1, col - 1); }

    static constexpr ScreenCell kMarker{'#', 0x1E};
    test::FakeClock clock;
    SysopConsole console{nullptr, clock};
};

TEST_F(ScreenSourceTest, CharactersAndColoursReachTheScreen) {
    // The background is the high half of the attribute and blinking adds 0x80: bright yellow on
    // blue is 0x1E, blinking red on black 0x84. The UTF-8 characters become code page 437 bytes,
    // so é is 0x82. The lone bar uses up row 1, which puts the drawn cells on row 2.
    Show(
        "# a comment\n"
        "colour Y bright yellow on blue\n"
        "colour r red on black blinking\n"
        "|\n"
        "|█A╔é\n"
        ":Yr\n");
    EXPECT_EQ(At(2, 1), (ScreenCell{0xDB, 0x1E}));
    EXPECT_EQ(At(2, 2), (ScreenCell{'A', 0x84}));
    EXPECT_EQ(At(2, 3), (ScreenCell{0xC9, 0x07}));  // no key: white on black
    EXPECT_EQ(At(2, 4), (ScreenCell{0x82, 0x07}));
    EXPECT_EQ(At(1, 1), kMarker);  // an empty row draws nothing
}

TEST_F(ScreenSourceTest, BlanksOnBlackAreLeftAloneExceptShortGaps) {
    // A and B stand in columns 3 and 8 with four blanks between, which are skipped. B and C have
    // two blanks between, which are written as white on black, 0x07. The colour row gives column 3
    // of the second row a blue background, so that blank counts as something drawn.
    Show(
        "colour b white on blue\n"
        "|  A    B  C\n"
        "|   \n"
        ":  b\n");
    EXPECT_EQ(At(1, 1), kMarker);  // before the first drawn cell
    EXPECT_EQ(At(1, 3).ch, 'A');
    for (int col = 4; col <= 7; ++col) EXPECT_EQ(At(1, col), kMarker) << col;  // a long gap
    EXPECT_EQ(At(1, 8).ch, 'B');
    for (int col = 9; col <= 10; ++col) EXPECT_EQ(At(1, col), (ScreenCell{' ', 0x07})) << col;
    EXPECT_EQ(At(1, 11).ch, 'C');
    EXPECT_EQ(At(1, 12), kMarker);                 // after the last
    EXPECT_EQ(At(2, 3), (ScreenCell{' ', 0x17}));  // a blank on blue is drawn
    EXPECT_EQ(At(2, 2), kMarker);
}

TEST(ScreenSourceErrors, NameTheFaultyLine) {
    std::string rows;
    for (int i = 0; i < 23; ++i) rows += "|x\n";
    const std::pair<std::string, std::string> cases[] = {
        {rows, "line 23: more than 22 picture rows"},
        {"|" + std::string(80, 'x') + "\n", "line 1: wider than 79 columns"},
        {"|ab\n:" + std::string(80, ' ') + "\n", "line 2: wider than 79 columns"},
        {"|ab\n:aa\n", "line 2: column 1: colour key 'a' is not defined"},
        {"colour a red on black\ncolour a blue on black\n", "line 2: colour key 'a'"},
        {":a\n", "line 1: a colour row must follow its picture row"},
        {"|a\n\n:a\n", "line 3: a colour row must follow"},
        {"|a\n:a\n:a\n", "line 3: a colour row must follow"},
        {"colour a pink on black\n", "line 1: colours are"},
        {"colour a bright red over black\n", "line 1: a colour reads"},
        {"colour ab red on black\n", "line 1: a colour reads"},
        {"|ab\xe2\x98\xba\n", "line 1: column 3: not a code page 437 character"},
        {"|a\xff\n", "line 1: column 2: not a code page 437 character"},
        {"|a\tb\n", "line 1: column 2: a control character"},
        {"|a\x1b[2J\n", "line 1: column 2: a control character"},
        {"hello\n", "line 1: a line starts with"},
    };
    for (const auto& [source, message] : cases) {
        try {
            CompileScreen(source);
            // Reached when the source compiled without an exception. Without this, a source
            // wrongly accepted would pass unnoticed.
            ADD_FAILURE() << "accepted: " << message;
        } catch (const ScreenSourceError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos)
                << e.what() << " / expected " << message;
        }
    }
}

TEST(ScreenSourceFormat, CrLfSourcesReadAsLf) {
    // A CR left in place would become a control character in the picture row or part of a colour
    // name, so equal output shows it was dropped before parsing.
    EXPECT_EQ(CompileScreen("colour a red on black\r\n|x\r\n:a\r\n"),
              CompileScreen("colour a red on black\n|x\n:a\n"));
}

}  // namespace
}  // namespace quandrix
