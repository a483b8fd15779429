// The colour pass over a text, shown with readable colour names in place of ANSI: <fg,bg>
// with b for blinking, R for the reset.
#include "doorkit/display/color_markup.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

std::string Shown(std::string_view text, bool applyCodes = true) {
    const auto pair = [](Color fg, Color bg, bool blink) {
        return "<" + std::to_string(ColorNumber(fg)) + "," + std::to_string(ColorNumber(bg)) +
               (blink ? "b" : "") + ">";
    };
    std::string out =
        JoinedSpans(MarkUpColors(text, Color::White, Color::Blue, false, applyCodes, pair));
    for (size_t at; (at = out.find(kAnsiReset)) != std::string::npos;) {
        out.replace(at, kAnsiReset.size(), "R");
    }
    return out;
}

// The pass changes a text only where a code character has a partner; HasCodePair says
// when, and without one the text comes out whole after its colour.
TEST(MarkUpColors, ChangesATextOnlyWhereACodeHasAPartner) {
    const std::pair<const char*, bool> cases[] = {
        {"", false},         {"plain", false},
        {"a @b c", false},   {"@^|{}~`", false},
        {"*%x", false},      {"a @b@ c", true},
        {"^^", true},        {"~a`b~", true},
        {"@ x ^ y @", true}, {"}", false},
        {"`x`", true},       {"{a{", true},
        {"|q|", true},       {"\xb0\xdb@\xb1", false},
    };
    for (const auto& [text, pair] : cases) {
        EXPECT_EQ(HasCodePair(text), pair) << text;
        if (pair) {
            EXPECT_NE(Shown(text), "<7,1>" + std::string(text)) << text;
        } else {
            EXPECT_EQ(Shown(text), "<7,1>" + std::string(text)) << text;
        }
    }
}

TEST(MarkUpColors, GoldenSpans) {
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "<7,1>plain"},
        {"", "<7,1>"},
        {"a @b@ c", "<7,1>a R<11,1>bR<7,1> c"},
        {"a *@b@ c", "<7,1>a R<3,1>bR<7,1> c"},  // dim
        {"%}x}", "<7,1>R<15,1b>xR<7,1>"},        // blinking
        {"*%^x^", "<7,1>R<4,1b>xR<7,1>"},        // dim and blinking, either order
        {"%*^x^", "<7,1>R<4,1b>xR<7,1>"},
        {"~a~`b`", "<7,1>R<9,1>aR<7,1>R<10,1>bR<7,1>"},
        {"{a|b|a{", "<7,1>R<14,1>aR<13,1>bR<7,1>aR<7,1>"},  // nested: the first pair first
        {"@ alone", "<7,1>@ alone"},                        // no partner: stays text
        {"100% *", "<7,1>100% *"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(Shown(text), shown) << text;
}

TEST(MarkUpColors, AnEchoKeepsCodeCharactersAsTyped) { EXPECT_EQ(Shown("@b@", false), "<7,1>@b@"); }

TEST(MarkUpColors, TheVisibleTextIsTheCharactersWithoutMarks) {
    const auto pair = [](Color, Color, bool) { return std::string("\x1b[1;37;40m"); };
    EXPECT_EQ(VisibleText(MarkUpColors("a *@b@ c", Color::White, Color::Black, false, true, pair)),
              "a b c");
}

}  // namespace
}  // namespace quandrix
