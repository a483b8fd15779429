// Screen files: ANSI pictures in one piece, plain text in pages of 21 lines.
#include "door_fixture.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;

// Each test writes a file into dir, schedules the caller's keys on wait, runs ShowFile and then
// inspects the line: sent is the running text, sends the separate pieces.
class ShowFileTest : public test::DoorFixture {
protected:
    void SetUp() override { StartCaller(); }

    static std::string Lines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\r\n";
        return text;
    }
    size_t Prompts() const {
        size_t n = 0;
        // Stepping one past each match is what ends the search; without it the same prompt would
        // be found forever.
        for (size_t at = 0; (at = line.sent.find("to Continue or <", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    }
};

TEST_F(ShowFileTest, APageOfTwentyOneLinesAsksOnceThenClears) {
    dir.Write("page.txt", Lines(21));
    // The key has to be scheduled before the call, since ShowFile does not return until its prompt
    // is answered.
    wait.After(1s, [this] { line.Arrive("x"); });
    door().ShowFile((dir / "page.txt").string());
    EXPECT_EQ(Prompts(), 1u);
    // A NUL follows the text of the line, before CR LF. It is built as a counted string because a
    // plain "\0" literal would add nothing.
    EXPECT_NE(line.sent.find("line 21" + std::string(1, '\0') + "\r\n"), std::string::npos);
    EXPECT_EQ(line.sent.substr(line.sent.size() - 4), "\x1b[2J");  // cleared after the answer
}

TEST_F(ShowFileTest, ETheFirstPromptStopsTheFile) {
    dir.Write("long.txt", Lines(45));
    wait.After(1s, [this] { line.Arrive("e"); });
    door().ShowFile((dir / "long.txt").string());
    EXPECT_EQ(Prompts(), 1u);
    EXPECT_EQ(line.sent.find("line 22"), std::string::npos);

    line.sent.clear();
    wait.After(1s, [this] { line.Arrive("x"); });
    wait.After(2s, [this] { line.Arrive("x"); });
    door().ShowFile((dir / "long.txt").string());
    EXPECT_EQ(Prompts(), 2u);
    EXPECT_NE(line.sent.find("line 45"), std::string::npos);
}

TEST_F(ShowFileTest, AnAnsiPictureGoesInOnePieceWithoutPaging) {
    std::string picture = "\x1b[2J\r\nfirst\r\n\x1b[s saved\r\n";
    for (int i = 0; i < 100; ++i) picture += "\x1b[1;1Hrow\r\n";
    dir.Write("pic.ans", picture);
    line.sends.clear();
    // The blanks around the path must be trimmed for the file to be found.
    door().ShowFile("  " + (dir / "pic.ans").string() + "  ");
    ASSERT_EQ(line.sends.size(), 2u);  // the cursor home, then the picture
    EXPECT_EQ(line.sends[0], "\x1b[1;1f\x1b[1;37;40m\x1b[0m");
    std::string joined = picture;
    // The expected picture has its line ends removed and one NUL at the very end.
    for (size_t at; (at = joined.find("\r\n")) != std::string::npos;) joined.erase(at, 2);
    EXPECT_EQ(line.sends[1], joined + std::string(1, '\0'));
    // Counts the file's line ends, 3 in the head and 100 in the loop, although the picture itself
    // keeps sending the cursor home.
    EXPECT_EQ(cursor.row, 103);
}

// The layouts of a short text file: each begins the file as it says (the cursor home or a
// cleared screen) and sends its lines as written or through the colour pass; only
// AfterFile::PressEnter waits for the caller's Enter afterwards.
TEST_F(ShowFileTest, EachLayoutStartsAndSendsItsLinesAsItSays) {
    dir.Write("two.txt", "a ^red^ word\r\nplain\r\n");
    const std::string nul(1, '\0');
    struct Case {
        FileLayout layout;
        AfterFile after;
        const char* start;
        std::string lines;
    };
    // The carets are markup only for ColorCodes, which paints "red" in colour 31, places each line
    // by its row and sends no NUL. The other layouts pass them through as text.
    const Case cases[] = {
        {FileLayout::AsWritten, AfterFile::Return, "\x1b[1;1f\x1b[1;37;40m\x1b[0m",
         "a ^red^ word" + nul + "\r\nplain" + nul + "\r\n"},
        {FileLayout::ClearScreenFirst, AfterFile::Return, "\x1b[1;37;40m\x1b[2J",
         "a ^red^ word" + nul + "\r\nplain" + nul + "\r\n"},
        {FileLayout::ColorCodes, AfterFile::Return, "\x1b[1;1f\x1b[1;37;40m\x1b[0m",
         "\x1b[1;1f\x1b[1;37;40ma \x1b[0m\x1b[1;31;40mred\x1b[0m\x1b[1;37;40m word\x1b[0m"
         "\r\n\x1b[2;1f\x1b[1;37;40mplain\x1b[0m\r\n"},
        {FileLayout::AsWritten, AfterFile::PressEnter, "\x1b[1;1f\x1b[1;37;40m\x1b[0m",
         "a ^red^ word" + nul + "\r\nplain" + nul + "\r\n"},
    };
    for (const Case& c : cases) {
        const bool waits = c.after == AfterFile::PressEnter;
        line.sent.clear();
        // Enter is scheduled just for the case that waits, so the others must return without any
        // key.
        if (waits) wait.After(1s, [this] { line.Arrive("\r"); });
        door().ShowFile((dir / "two.txt").string(), c.layout, c.after);
        const std::string expected = c.start + c.lines;
        ASSERT_GE(line.sent.size(), expected.size()) << line.sent;
        // Only the beginning is compared, because the PressEnter case sends its prompt after the
        // lines.
        EXPECT_EQ(line.sent.substr(0, expected.size()), expected);
        EXPECT_EQ(line.sent.find("ENTER") != std::string::npos, waits) << line.sent;
    }
}

TEST_F(ShowFileTest, MissingAndEmptyFiles) {
    const auto before = clock.Monotonic();
    door().ShowFile((dir / "nothing.dat").string());
    EXPECT_NE(line.sent.find("File not found!"), std::string::npos);
    EXPECT_GE(clock.Monotonic() - before, 2s);  // the pause sleeps in the input wait

    dir.Write("empty.dat", "");
    line.sends.clear();
    door().ShowFile((dir / "empty.dat").string());
    // A single send means that an empty file gets the usual start but neither the error text nor a
    // prompt.
    ASSERT_EQ(line.sends.size(), 1u);
    EXPECT_EQ(line.sends[0], "\x1b[1;1f\x1b[1;37;40m\x1b[0m");
}

}  // namespace
}  // namespace quandrix
