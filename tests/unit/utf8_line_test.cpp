// UTF-8 callers: the door's code page 437 as Unicode, the caller's UTF-8 back into code
// page 437, and how the door finds out which the terminal speaks.
#include "protocol/utf8_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "door_fixture.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Decode(std::string_view bytes) {
    Utf8KeyDecoder decoder;
    std::string out;
    for (const char c : bytes) {
        if (auto byte = decoder.Add(static_cast<uint8_t>(c))) out += static_cast<char>(*byte);
    }
    return out;
}

TEST(Utf8Line, SendsCp437AsUnicodeAndControlBytesAsTheyAre) {
    EXPECT_EQ(Cp437ForUtf8Terminal("\xb3\xc4\xdb\x82\xe1\xff"),
              "\u2502\u2500\u2588\u00e9\u00df\u00a0");
    const std::string ascii = "\x1b[1;31mHi\r\n\x07\x08\x7f"s + '\0';
    EXPECT_EQ(Cp437ForUtf8Terminal(ascii), ascii);
}

// Every byte, alone and between ASCII, becomes its character's UTF-8 form.
TEST(Utf8Line, SendsEveryCp437ByteAsItsCharacter) {
    std::string all, expected;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        all += "ab";
        if (b < 128) {
            expected += static_cast<char>(b);
        } else {
            AppendUtf8(expected, Cp437ToUnicode(static_cast<unsigned char>(b)));
        }
        expected += "ab";
    }
    EXPECT_EQ(Cp437ForUtf8Terminal(all), expected);
    EXPECT_EQ(Cp437ForUtf8Terminal("\xb0\xb1\xb2"), "\u2591\u2592\u2593");
    EXPECT_EQ(Cp437ForUtf8Terminal(""), "");
}

// ASCII is looked through several bytes at a time: a high byte at any place in a long run,
// at its start and at its end, or two of them together, is still found and turned.
TEST(Utf8Line, FindsAHighByteAnywhereInALongRunOfAscii) {
    const std::string run = "0123456789abcdefghijklmnopqrs";  // 29 bytes
    for (size_t at = 0; at <= run.size(); ++at) {
        for (const std::string& high : {"\xdb"s, "\xdb\xb0"s}) {
            std::string text = run, expected = run;
            text.insert(at, high);
            expected.insert(at, high.size() == 1 ? "\u2588" : "\u2588\u2591");
            EXPECT_EQ(Cp437ForUtf8Terminal(text), expected) << "at " << at;
        }
    }
}

TEST(Utf8Line, DecodesTheCallersUtf8IntoCp437) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"abc\r\x1b[A", "abc\r\x1b[A"},
        {"\u00e9\u2502\u2588\u00df", "\x82\xb3\xdb\xe1"},
        // clang-format off
        {"\u20ac\U0001F600x", "x"},                   // no such character in code page 437
        {"\x80\xbf" "a", "a"},                        // continuation bytes alone
        {"\xc3" "a\xe2\x94" "b", "ab"},               // characters broken off
        {"\xc0\xaf\xc1\xbf\xe0\x80\xaf" "c", "c"},  // overlong forms
        {"\xed\xa0\x80" "d", "d"},                    // a surrogate
        {"\xf4\x90\x80\x80\xf5\xff" "e", "e"},        // past U+10FFFF, never-valid bytes
        {"\xc3\xc3\xa9", "\x82"},                     // a lead byte starts a character anew
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
}

TEST(Utf8Line, TheLineReadsWholeCharactersAndSendsUnicode) {
    test::FakeLine fake;
    Utf8Line line(fake);
    line.Open();
    fake.Arrive("\xe2\x94");
    EXPECT_FALSE(line.CharReady());
    fake.Arrive("\x82q");
    ASSERT_TRUE(line.CharReady());
    EXPECT_EQ(line.ReadChar(), 0xb3);
    EXPECT_EQ(line.ReadChar(), 'q');
    EXPECT_FALSE(line.CharReady());
    line.SendString("\xb3");
    EXPECT_EQ(fake.sent, "\u2502");
    // A character half read is gone after a flush.
    fake.Arrive("\xc3");
    EXPECT_FALSE(line.CharReady());
    line.FlushInput();
    fake.Arrive("\xa9z");
    EXPECT_EQ(line.ReadChar(), 'z');
}

class CharacterSetTest : public test::DoorFixture {
protected:
    // Starts a caller and runs ANSI detection; the terminal answers each request with
    // the columns given (none: it stays silent).
    void Detect(const std::string& words, std::vector<int> columns) {
        StartCaller(test::SampleDoorSys(), "STDIO " + words);
        state.ansiMode = false;
        auto when = 50ms;
        for (const int column : columns) {
            wait.After(when,
                       [this, column] { line.Arrive("\x1b[5;" + std::to_string(column) + "R"); });
            when += 50ms;
        }
        door().DetectAnsi();
        line.sent.clear();
        door().PrintColor("\xb3", {.fg = Color::White});
    }
    bool SentUnicode() const { return line.sent.find("\u2502") != std::string::npos; }
    bool SentCp437() const { return line.sent.find('\xb3') != std::string::npos; }
};

TEST_F(CharacterSetTest, AOneColumnMoveMeansUtf8) {
    Detect("", {2, 3});
    EXPECT_TRUE(state.utf8Terminal);
    EXPECT_TRUE(SentUnicode()) << line.sent;
    EXPECT_FALSE(SentCp437());
}

TEST_F(CharacterSetTest, TwoColumnsOrNoSecondAnswerMeanCp437) {
    Detect("", {2, 4});
    EXPECT_FALSE(state.utf8Terminal);
    EXPECT_TRUE(SentCp437()) << line.sent;
}

TEST_F(CharacterSetTest, ASilentSecondRequestMeansCp437WithinASecond) {
    const auto start = clock.Monotonic();
    Detect("", {2});
    EXPECT_FALSE(state.utf8Terminal);
    EXPECT_TRUE(SentCp437());
    EXPECT_LT(clock.Monotonic() - start, 1100ms);
}

TEST_F(CharacterSetTest, TheWordsForceEitherWayWithoutAProbe) {
    Detect("UTF8", {2});
    EXPECT_TRUE(state.utf8Terminal);
    EXPECT_TRUE(SentUnicode());
}

TEST_F(CharacterSetTest, Cp437WordSkipsTheProbe) {
    Detect("cp437", {2, 3});
    EXPECT_FALSE(state.utf8Terminal);
    EXPECT_TRUE(SentCp437());
    EXPECT_EQ(line.Waiting(), 0u);  // the second answer never asked for: nothing read it
}

TEST_F(CharacterSetTest, APlainTerminalGetsNoProbe) {
    Detect("", {});
    EXPECT_FALSE(state.utf8Terminal);
    EXPECT_TRUE(SentCp437());
}

}  // namespace
}  // namespace quandrix
