/*
 * Pins down what a typed answer may look like: an optional sign and plain digits, with blanks
 * around them ignored and an empty answer read as zero. Points, exponents, commas and second words
 * are refused, even where the value would be whole, as in "2.0".
 */
#include "setup/number_entry.h"

#include <gtest/gtest.h>

namespace quandrix {
namespace {

TEST(NumberEntry, TakesExactlyOneWholeNumber) {
    const std::pair<const char*, std::optional<double>> cases[] = {
        // clang-format off
        {"1", 1.0},        {"  3  ", 3.0},   {"", 0.0},          {"   ", 0.0},
        {"2.5", {}},       {"-4", -4.0},     {"+7", 7.0},        {".5", {}},
        {"1e3", {}},       {"1D2", {}},      {"2.0", {}},        {"1.", {}},
        {"99999999999", 99999999999.0},      {"1,000", {}},      {"12 13", {}},
        {"ten", {}},       {"3x", {}},       {"inf", {}},        {"nan", {}},
        {"0x10", {}},      {"-", {}},        {".", {}},          {"1e", {}},
        // clang-format on
        {"1e999", {}},
    };
    // Comparing optionals keeps a refusal apart from zero: "" must give 0.0, while "-" must give
    // no value.
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseNumberEntry(text), value) << text;
}

// The limits are tried from both sides: 2147483647 is taken, 2147483648 refused.
TEST(NumberEntry, IntegerAnswersMustBeWholeAndFitIn32Bits) {
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        // clang-format off
        {"999999999", 999999999}, {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX},
        {"2147483648", {}},       {"2.5", {}},                {"", 0},
        {"4.0", {}},              {"1e3", {}},                {"1,000", {}},
        // clang-format on
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(ParseIntegerEntry(text), value) << text;
}

}  // namespace
}  // namespace quandrix
