// The decision of one input pass, for each key the sysop or the caller may press.
#include "doorkit/input_pass.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

TEST(DecideInputPass, EachKeyHasItsAction) {
    using A = InputAction;
    const std::nullopt_t none = std::nullopt;
    const struct {
        std::string local;
        std::optional<uint8_t> remote;
        InputPass pass;
    } cases[] = {
        {"", none, {A::Nothing, "", false}},
        {"", 0, {A::Nothing, "", false}},  // the NUL after a CR
        {"", 127, {A::Erase, "", false}},  // DEL, today's Backspace
        {"", 8, {A::Erase, "", false}},
        {"", 13, {A::Enter, "", false}},
        {"", 10, {A::Nothing, "", false}},  // the LF after a CR
        {"", 'a', {A::Text, "a", false}},
        {"", ' ', {A::Text, " ", false}},
        {"", '~', {A::Text, "~", false}},
        {"", 27, {A::Nothing, "", false}},   // the caller's ESC is no key of the line
        {"", 200, {A::Nothing, "", false}},  // nor a byte above ASCII
        {"x", none, {A::Text, "x", true}},
        {"\b", none, {A::Erase, "", true}},
        {"\x7f", none, {A::Erase, "", true}},
        {"\r", none, {A::Enter, "", true}},
        {"\x1b", none, {A::Nothing, "", true}},                    // the sysop's Esc
        {std::string("\0H", 2), none, {A::Nothing, "", true}},     // cursor up: a sysop key only
        {std::string("\0\x44", 2), none, {A::Nothing, "", true}},  // F10
    };
    for (const auto& c : cases) {
        const InputPass pass = DecideInputPass(c.local, c.remote);
        EXPECT_EQ(static_cast<int>(pass.action), static_cast<int>(c.pass.action))
            << "local " << ::testing::PrintToString(c.local) << " remote "
            << (c.remote ? int(*c.remote) : -1);
        EXPECT_EQ(pass.text, c.pass.text) << ::testing::PrintToString(c.local);
        EXPECT_EQ(pass.sysopKey, c.pass.sysopKey) << ::testing::PrintToString(c.local);
    }
}

}  // namespace
}  // namespace quandrix
