#include "doorkit/terminal_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quandrix {
namespace {

TEST(TerminalAnswer, AReportIsFoundWhereTheBytesEndWhateverCameBefore) {
    struct Case {
        std::string bytes;
        std::optional<int> column;  // nothing: the bytes end in no whole report
        bool bracket;
    };
    const Case cases[] = {
        {"\x1b[12;40R", 40, true},
        {"noise\x1b[1;1R", 1, true},
        {"\x1b[A\x1b[5;2R", 2, true},        // a key sequence before the report
        {"\x1b[12;40R\x1b[3;7R", 40, true},  // the first whole report ends the answer
        {std::string(100000, 'x') + "\x1b[5;80R", 80, true},
        {"\x1b[9999999999;1234567890R", 99999, true},  // a column past any screen stays one
        {"12;40R", std::nullopt, false},
        {"[12;40R", std::nullopt, true},
        {"\x1b[;40R", std::nullopt, true},
        {"\x1b[12;R", std::nullopt, true},
        {"\x1b[12;40", std::nullopt, true},
        {"\x1b[12:40R", std::nullopt, true},
        {"\x1b[12345678901;1R", std::nullopt, true},  // more digits than a report has
        {"plain", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes.substr(0, 40)));
        TerminalAnswer answer;
        bool ended = false;
        for (size_t i = 0; i < c.bytes.size() && !ended; ++i) ended = answer.Take(c.bytes[i]);
        EXPECT_EQ(ended, c.column.has_value());
        EXPECT_EQ(answer.SawBracket(), c.bracket);
        EXPECT_EQ(answer.Column(), c.column);
    }
}

}  // namespace
}  // namespace quandrix
