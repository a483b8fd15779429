// The caller's cursor and function keys as whole keys: which bytes of what a caller's
// terminal sends are typed text, sequences split across reads included.
#include "doorkit/caller_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "door_fixture.h"

namespace quandrix {
namespace {

using namespace std::chrono_literals;

// Feeds the bytes; "," is a read that finds the line empty 50 ms later (a sequence split
// by the network), "|" one 250 ms later (longer than an ESC waits). Returns the bytes that
// are keys.
std::string Typed(const std::string& script) {
    CallerKeys keys;
    std::chrono::milliseconds now{1000};
    std::string typed;
    for (const char c : script) {
        if (c == ',' || c == '|') {
            now += c == ',' ? 50ms : 250ms;
            keys.LineEmpty(now);
            continue;
        }
        if (!keys.Take(static_cast<uint8_t>(c), now)) typed += c;
        now += 1ms;
    }
    return typed;
}

TEST(CallerKeys, EscapeSequencesAreWholeKeysAndALoneEscEndsByTime) {
    const struct {
        const char* what;
        std::string bytes;
        std::string typed;
    } cases[] = {
        {"3, Left, Up, 000", "3\x1b[D\x1b[A000", "3000"},
        {"PgUp, PgDn, F7", "\x1b[5~\x1b[6~\x1b[18~", ""},
        {"SS3 Up and F1", "\x1bOA\x1bOP4", "4"},
        {"SS3 with parameters", "\x1bO1;5P4", "4"},
        {"Ctrl-Up with parameters", "\x1b[1;5A7", "7"},
        {"the Linux console's F1", "\x1b[[A9", "9"},
        {"a late cursor position report", "\x1b[12;40R5", "5"},
        {"split across reads", "\x1b,[,1,5,~,5", "5"},
        {"a lone ESC, then text", "\x1b|[A", "[A"},
        {"ESC then Enter", "\x1b\r", "\r"},
        {"Alt and a key", "\x1bx5", "5"},
        {"two ESCs, then a sequence", "\x1b\x1b[B2", "2"},
        {"broken off by Enter", "\x1b[1\r", "\r"},
        {"too long to be a key", "\x1b[" + std::string(33, '1') + "x", "1x"},
        {"text with no sequence", "T 12\x7f", "T 12\x7f"},
        {"a NUL after CR", std::string("\r\0", 2), std::string("\r\0", 2)},
    };
    for (const auto& c : cases) EXPECT_EQ(Typed(c.bytes), c.typed) << c.what;
}

class CallerKeysInputTest : public test::DoorFixture {
protected:
    void SetUp() override { StartCaller(); }
    void CallerTypes(std::string bytes, std::chrono::milliseconds after) {
        wait.After(after, [this, bytes] { line.Arrive(bytes); });
    }
};

// At a number prompt: no byte of a cursor key is echoed or kept, also when the rest of its
// sequence comes a moment after the ESC; an ESC with nothing after it ends by time, and
// the input that waits after it goes on sleeping in the wait.
TEST_F(CallerKeysInputTest, CursorKeysNeverReachTheEnteredNumber) {
    CallerTypes("3\x1b[D\x1b[A", 1s);
    CallerTypes("\x1b", 1100ms);
    CallerTypes("[5~00", 1150ms);
    CallerTypes("\x1b", 2s);
    CallerTypes("0\r", 5s);
    const int waitsBefore = wait.waits;
    door().InputLine(9, 180, Color::LightMagenta);
    EXPECT_EQ(input.text, "3000");
    // What was echoed: each character follows its colour.
    std::string echoed;
    for (size_t at = 0; (at = line.sent.find("35;40m", at)) != std::string::npos; at += 7) {
        echoed += line.sent[at + 6];
    }
    EXPECT_EQ(echoed, "3000") << line.sent;
    // Three seconds after the lone ESC: its own wake-up, and one a second.
    EXPECT_LT(wait.waits - waitsBefore, 20);
}

}  // namespace
}  // namespace quandrix
