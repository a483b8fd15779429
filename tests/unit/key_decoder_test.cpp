#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quandrix {
namespace {

using Keys = std::vector<std::string>;

std::string Ext(char scan) { return std::string{'\0', scan}; }

void Feed(KeyDecoder& keys, std::string_view bytes) {
    for (const char c : bytes) keys.Add(static_cast<uint8_t>(c));
}

Keys Drain(KeyDecoder& keys) {
    Keys out;
    for (std::string key = keys.Next(); !key.empty(); key = keys.Next()) out.push_back(key);
    return out;
}

// What the bytes decode to when they arrive together, without any time passing.
Keys Decode(std::string_view bytes, uint8_t eraseByte = 127) {
    KeyDecoder keys(eraseByte);
    Feed(keys, bytes);
    return Drain(keys);
}

struct KeyCase {
    std::string bytes;
    Keys keys;
};

TEST(KeyDecoder, DecodesTerminalKeysIntoPcCodes) {
    const KeyCase cases[] = {
        {"a1 Z", {"a", "1", " ", "Z"}},
        {"\x7f", {"\b"}},  // the erase key
        {"\b", {"\b"}},
        {"\r", {"\r"}},
        {"\n", {"\r"}},    // a lone LF is Enter too
        {"\r\n", {"\r"}},  // CR LF is one Enter
        {"\r\n\n", {"\r", "\r"}},
        {"\x03\x1a", {"\x03", "\x1a"}},        // Ctrl-C and Ctrl-Z are plain keys
        {std::string("a\0b", 3), {"a", "b"}},  // byte 0 would read as an extended key
        {"\xe9", {"\xe9"}},
        {"\x1b[A\x1bOA", {Ext(0x48), Ext(0x48)}},
        {"\x1b[B\x1bOB", {Ext(0x50), Ext(0x50)}},
        {"\x1b[C\x1bOC", {Ext(0x4D), Ext(0x4D)}},
        {"\x1b[D\x1bOD", {Ext(0x4B), Ext(0x4B)}},
        {"\x1b[H\x1bOH\x1b[1~\x1b[7~", {Ext(0x47), Ext(0x47), Ext(0x47), Ext(0x47)}},
        {"\x1bOR\x1b[13~\x1bOS\x1b[14~", {Ext(0x3D), Ext(0x3D), Ext(0x3E), Ext(0x3E)}},
        {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~", {Ext(0x3F), Ext(0x40), Ext(0x41), Ext(0x42)}},
        {"\x1b[20~\x1b[21~", {Ext(0x43), Ext(0x44)}},
        {"\x1b[[C\x1b[[E", {Ext(0x3D), Ext(0x3F)}},  // the Linux console's F3 and F5
        {"\x1bx\x1bX\x1bn\x1bN", {Ext(0x2D), Ext(0x2D), Ext(0x31), Ext(0x31)}},
        {"\x1b[1;5A\x1b[1;2R\x1b[15;3~", {Ext(0x48), Ext(0x3D), Ext(0x3F)}},  // modifiers
        {"\x1b[A\x1b[Bq", {Ext(0x48), Ext(0x50), "q"}},
    };
    for (const KeyCase& c : cases) {
        KeyDecoder keys;
        Feed(keys, c.bytes);
        EXPECT_EQ(Drain(keys), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(keys.Pending()) << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, DropsUnknownSequencesWhole) {
    const KeyCase cases[] = {
        {"\x1b[99~z", {"z"}},
        {"\x1b[?1;2cz", {"z"}},          // a terminal's identification
        {"\x1b[12;40Rz", {"z"}},         // a cursor position report is not F3
        {"\x1b[<0;10;5Mz", {"z"}},       // a mouse report
        {"\x1b[Iz\x1b[Oz", {"z", "z"}},  // focus in and out
        {"\x1bOxz", {"z"}},
        {"\x1b[[Zz", {"z"}},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.keys) << testing::PrintToString(c.bytes);
    }
}

TEST(KeyDecoder, AnEraseByteOfBackspaceLeavesDelete) {
    EXPECT_EQ(Decode("\b\x7f", 8), (Keys{"\b", "\x7f"}));
}

TEST(KeyDecoder, ALoneEscBecomesTheEscKeyAfterTheTimeOut) {
    KeyDecoder keys;
    keys.Add(0x1b);
    EXPECT_TRUE(keys.Pending());
    keys.Timeout(49);
    EXPECT_EQ(keys.Next(), "");
    EXPECT_TRUE(keys.Pending());
    keys.Timeout(50);
    EXPECT_EQ(keys.Next(), "\x1b");
    EXPECT_FALSE(keys.Pending());
    EXPECT_EQ(keys.Next(), "");
}

TEST(KeyDecoder, ASequenceCompletedInTimeIsOneKey) {
    KeyDecoder keys;
    keys.Add(0x1b);
    keys.Timeout(30);
    Feed(keys, "[A");
    keys.Timeout(50);  // measured from the last byte, which ended the sequence
    EXPECT_EQ(Drain(keys), (Keys{Ext(0x48)}));
}

TEST(KeyDecoder, EscFollowedByAByteThatStartsNoSequence) {
    // Esc, then the byte as typed; Esc Esc is the Esc key, then a new sequence may begin.
    EXPECT_EQ(Decode("\x1b"
                     "1"),
              (Keys{"\x1b", "1"}));
    EXPECT_EQ(Decode("\x1b\r"), (Keys{"\x1b", "\r"}));
    EXPECT_EQ(Decode("\x1b\x1b[A"), (Keys{"\x1b", Ext(0x48)}));
    // Alt + any letter gives the PC's code for it.
    EXPECT_EQ(Decode("\x1b"
                     "a\x1bo"),
              (Keys{Ext(0x1E), Ext(0x18)}));
}

TEST(KeyDecoder, UnfinishedSequencesEndAtTheTimeOut) {
    const KeyCase cases[] = {
        {"\x1bO", {Ext(0x18)}},  // ESC O and nothing more was Alt-O
        {"\x1b[", {}},
        {"\x1b[15", {}},
    };
    for (const KeyCase& c : cases) {
        KeyDecoder keys;
        Feed(keys, c.bytes);
        EXPECT_TRUE(keys.Pending());
        keys.Timeout(50);
        EXPECT_EQ(Drain(keys), c.keys) << testing::PrintToString(c.bytes);
        EXPECT_FALSE(keys.Pending());
    }
}

TEST(KeyDecoder, AControlByteBreaksASequenceAndCountsAsTyped) {
    EXPECT_EQ(Decode("\x1b[1\r"), (Keys{"\r"}));
    EXPECT_EQ(Decode("\x1b[\x1b[B"), (Keys{Ext(0x50)}));
}

TEST(KeyDecoder, AnEndlessSequenceIsSkippedWithoutLeakingItsBytes) {
    KeyDecoder keys;
    keys.Add(0x1b);
    keys.Add('[');
    for (int i = 0; i < 1'000'000; ++i) keys.Add('0' + i % 10);
    EXPECT_TRUE(keys.Pending());
    EXPECT_EQ(keys.Next(), "");
    keys.Add('~');  // its end
    Feed(keys, "ok");
    EXPECT_EQ(Drain(keys), (Keys{"o", "k"}));
    EXPECT_FALSE(keys.Pending());

    // One that never ends is given up at the time-out.
    Feed(keys, "\x1b[");
    for (int i = 0; i < 100'000; ++i) keys.Add(';');
    keys.Timeout(50);
    keys.Add('x');
    EXPECT_EQ(Drain(keys), (Keys{"x"}));
}

}  // namespace
}  // namespace quandrix
