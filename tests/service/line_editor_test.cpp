/*
 * Checks the line editor and the name rules on fixed inputs with known answers. The editor tests
 * send raw bytes through one helper that returns the finished lines and the whole echo, so what is
 * kept and what is shown can be compared separately. Each run starts with a new editor, so nothing
 * carries over between cases. The name tests call TidyName and NameKey directly.
 */
#include "service/line_editor.h"

#include <gtest/gtest.h>

#include <vector>

namespace quandrix::service {
namespace {

struct Edited {
    std::vector<std::string> lines;
    std::string echo;
};

// Types the bytes one at a time, gathering the echo of all lines in one string. The cast makes
// byte 0xff arrive as 255 even where char is signed. Text with no line end after it shows up only
// in the echo.
Edited Edit(const std::string& bytes, LineEditor::Echo echo) {
    LineEditor editor;
    editor.SetEcho(echo);
    Edited out;
    for (const char c : bytes) {
        if (auto line = editor.Add(static_cast<unsigned char>(c), &out.echo)) {
            out.lines.push_back(*line);
        }
    }
    return out;
}

TEST(LineEditor, EndsLinesEditsAndEchoesAsTheCallersTerminalsSendThem) {
    using E = LineEditor::Echo;
    struct Case {
        const char* what;
        std::string bytes;
        E echo;
        std::vector<std::string> lines;
        // The exact bytes sent, erasures included, not the final look of the screen: "pw", DEL,
        // "d" in stars gives two stars, "\b \b", then one star.
        std::string shown;
    };
    // Some literals are split because a hex escape takes every hex digit after it: "\x01B" would
    // be the single byte 0x1B. The CR NUL case gives its length, 8, since the string would
    // otherwise end at the NUL.
    const Case cases[] = {
        {"CR", "Ann\r", E::kTyped, {"Ann"}, "Ann\r\n"},
        {"CR LF is one line end", "Ann\r\nBo\r\n", E::kTyped, {"Ann", "Bo"}, "Ann\r\nBo\r\n"},
        {"CR NUL is one line end",
         std::string("Ann\r\0Bo\r", 8),
         E::kTyped,
         {"Ann", "Bo"},
         "Ann\r\nBo\r\n"},
        {"LF alone", "Ann\n\n", E::kTyped, {"Ann", ""}, "Ann\r\n\r\n"},
        {"DEL and BS erase",
         "Anx\x7f"
         "n\bn\r",
         E::kTyped,
         {"Ann"},
         "Anx\b \bn\b \bn\r\n"},
        {"Backspace on an empty line",
         "\x7f"
         "A\r",
         E::kTyped,
         {"A"},
         "A\r\n"},
        {"control bytes are kept but not echoed",
         "A\x01"
         "B\r",
         E::kTyped,
         {"A\x01"
          "B"},
         "AB\r\n"},
        {"cursor and function keys are whole keys, neither kept nor echoed",
         "3\x1b[D\x1b[A\x1bOP\x1b[15~\x1b[1;5C00\r",
         E::kTyped,
         {"300"},
         "300\r\n"},
        {"in a password too, and Esc before Enter is no key",
         "pw\x1b[Dd\x1b\r",
         E::kStars,
         {"pwd"},
         "***\r\n"},
        {"an unseen byte erased unseen", "A\x01\x7f\r", E::kTyped, {"A"}, "A\r\n"},
        {"stars for a password",
         "pw\x7f"
         "d\r",
         E::kStars,
         {"pd"},
         "**\b \b*\r\n"},
        {"nothing for the page's secret", "secret\r", E::kNone, {"secret"}, ""},
        {"telnet never reaches the editor: 255 is a byte like others",
         "\xff\xfd\x01\r",
         E::kTyped,
         {"\xff\xfd\x01"},
         "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Edited out = Edit(c.bytes, c.echo);
        EXPECT_EQ(out.lines, c.lines);
        EXPECT_EQ(out.echo, c.shown);
    }
}

TEST(LineEditor, AFloodOfBytesKeepsTheLineBoundedYetTooLong) {
    // One byte beyond kMaxBytes is kept, so an overlong line differs from one that just fits,
    // however much is typed.
    const Edited out = Edit(std::string(100000, 'a') + "\r", LineEditor::Echo::kNone);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].size(), LineEditor::kMaxBytes + 1);
}

TEST(LineEditor, ShowsOnlyWhatTheLineKeepsSoBackspaceErasesAllItShowed) {
    // Bytes past the line's limit are dropped, so the screen shows none of them: erasing
    // the whole line leaves the screen's line empty too.
    const std::string typed(LineEditor::kMaxBytes + 20, 'a');
    // Of these erasures, the last 19 meet an already empty line and must echo nothing.
    const std::string erased(LineEditor::kMaxBytes + 20, '\x7f');
    std::string kept, stars, erasing;
    // The <= is deliberate: it runs kMaxBytes + 1 times, once for each byte the editor keeps.
    for (size_t i = 0; i <= LineEditor::kMaxBytes; ++i) {
        kept += 'a';
        stars += '*';
        erasing += "\b \b";
    }
    const Edited typedOut = Edit(typed + erased + "\r", LineEditor::Echo::kTyped);
    EXPECT_EQ(typedOut.lines, std::vector<std::string>{""});
    EXPECT_EQ(typedOut.echo, kept + erasing + "\r\n");
    const Edited starsOut = Edit(typed + "\r", LineEditor::Echo::kStars);
    EXPECT_EQ(starsOut.lines, std::vector<std::string>{kept});
    EXPECT_EQ(starsOut.echo, stars + "\r\n");
}

TEST(TidyName, RefusesWhatMustNotReachADropFileOrAScreen) {
    struct Case {
        std::string typed;
        const char* tidy;  // nullptr: refused
        // Only a part of the message, looked for when the name is refused.
        const char* why;
    };
    // Exactly the longest name accepted. Blanks around it do not count towards the limit, but one
    // more letter does.
    const std::string thirty(30, 'x');
    const Case cases[] = {
        {"Jane Doe", "Jane Doe", ""},
        {"  Joe   Bloggs ", "Joe Bloggs", ""},
        {"O.K. Ltd, Jr_-1", "O.K. Ltd, Jr_-1", ""},
        {thirty, thirty.c_str(), ""},
        {"  " + thirty + "  ", thirty.c_str(), ""},
        {thirty + "x", nullptr, "at most 30 characters"},
        {"", nullptr, "Please type a name."},
        {"   ", nullptr, "Please type a name."},
        {"Evil\x1b[2JName", nullptr, "only letters"},
        {"Tab\tName", nullptr, "only letters"},
        {"Bell\x07", nullptr, "only letters"},
        {"Ren\xc3\xa9", nullptr, "only letters"},
        {"a;rm -rf", nullptr, "only letters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string why;
        const auto name = TidyName(c.typed, &why);
        if (c.tidy == nullptr) {
            // The name is read here only if the expectation fails, which is when it holds a value.
            EXPECT_FALSE(name.has_value()) << *name;
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        } else {
            EXPECT_EQ(name, std::optional<std::string>(c.tidy)) << why;
        }
    }
}

TEST(NameKey, OneNameWhateverTheCase) {
    EXPECT_EQ(NameKey("Jane DOE"), NameKey("jane doe"));
    EXPECT_NE(NameKey("Jane Doe"), NameKey("Jane Do"));
}

}  // namespace
}  // namespace quandrix::service
