#include "console/cp437.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

TEST(Cp437, ShowsThePcCharacters) {
    EXPECT_EQ(Cp437ToUnicode('A'), U'A');
    EXPECT_EQ(Cp437ToUnicode(0xB0), U'\u2591');  // light shade
    EXPECT_EQ(Cp437ToUnicode(0xDB), U'\u2588');  // full block
    EXPECT_EQ(Cp437ToUnicode(0x82), U'\u00E9');  // e acute
    EXPECT_EQ(Cp437ToUnicode(0xE1), U'\u00DF');  // sharp s
    EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');  // smiley
    EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(Cp437, EveryHighByteSurvivesTheTripThroughUtf8) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string utf8;
        AppendUtf8(utf8, Cp437ToUnicode(static_cast<unsigned char>(b)));
        EXPECT_EQ(Utf8ToCp437(utf8), std::string(1, static_cast<char>(b))) << "byte " << b;
    }
}

TEST(Cp437, TypedUtf8BecomesPcBytesOrNothing) {
    EXPECT_EQ(Utf8ToCp437("Caf\xC3\xA9, 100 \xC2\xB0"), "Caf\x82, 100 \xF8");
    EXPECT_EQ(Utf8ToCp437("plain ASCII"), "plain ASCII");
    EXPECT_EQ(Utf8ToCp437("\xF0\x9F\x98\x80"), std::nullopt);  // an emoji has no PC form
    EXPECT_EQ(Utf8ToCp437("\xE9t\xE9"), std::nullopt);         // Latin-1 bytes, not UTF-8
    EXPECT_EQ(Utf8ToCp437("cut \xC3"), std::nullopt);          // truncated sequence
    EXPECT_EQ(Utf8ToCp437("\xC0\x80"), std::nullopt);          // overlong NUL
}

}  // namespace
}  // namespace quandrix
