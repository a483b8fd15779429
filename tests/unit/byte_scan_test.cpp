#include "base/byte_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quandrix {
namespace {

// Bytes where quotes, CRs and LFs are common, and others (high bytes among them) between.
std::string MixedBytes(std::mt19937& random, size_t size) {
    const std::string alphabet = std::string("\"\r\n,a0 \x80\xff\x22\x0d", 11);
    std::string bytes(size, '\0');
    std::uniform_int_distribution<int> pick(0, 31);
    for (char& c : bytes) {
        const int n = pick(random);
        c = n < static_cast<int>(alphabet.size()) ? alphabet[n] : static_cast<char>(n * 7 + 33);
    }
    return bytes;
}

TEST(ByteScan, FindingAQuoteOrALineEndAgreesWithThePlainForm) {
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // Sparse marks as well as dense ones: a long run without any is the fast case.
        std::string bytes = MixedBytes(random, 1 + round % 97);
        if (round % 3 == 0) {
            for (char& c : bytes) {
                if (IsQuoteOrLineEnd(c) && random() % 8 != 0) c = 'x';
            }
        }
        for (size_t from = 0; from <= bytes.size(); ++from) {
            ASSERT_EQ(FindQuoteOrLineEnd(bytes, from), FindQuoteOrLineEndPlain(bytes, from))
                << "round " << round << ", from " << from;
        }
    }
    EXPECT_EQ(FindQuoteOrLineEnd("", 0), 0u);
    EXPECT_EQ(FindQuoteOrLineEnd(std::string(100, 'a'), 3), 100u);
    EXPECT_EQ(FindQuoteOrLineEnd(std::string(17, 'a') + "\n", 0), 17u);
    EXPECT_EQ(FindQuoteOrLineEnd(std::string(3, 'a') + "\"" + std::string(9, 'a'), 0), 3u);
}

TEST(ByteScan, ABlocksQuotesBeforeItsLineEndAgreeWithThePlainForm) {
    std::mt19937 random(11);
    for (int round = 0; round < 2000; ++round) {
        std::string block = MixedBytes(random, 64);
        // Line ends rarer than quotes in most blocks, so that some have none at all.
        for (char& c : block) {
            if ((c == '\r' || c == '\n') && static_cast<int>(random() % 4) < round % 5) c = 'y';
        }
        ASSERT_EQ(ScanBlock(block.data()), ScanBlockPlain(block.data())) << "round " << round;
    }
    // A record as the visitor list writes it, and a block without a line end.
    const std::string record = "\"Ann\",\"12-20-2026\",2\r\n" + std::string(42, 'z');
    const QuotesBeforeLineEnd found = ScanBlock(record.data());
    EXPECT_EQ(found.lineEnd, 20);
    EXPECT_EQ(found.quotes, (1u << 0) | (1u << 4) | (1u << 6) | (1u << 17));
    EXPECT_EQ(ScanBlock(std::string(64, '"').data()), (QuotesBeforeLineEnd{64, ~uint64_t{0}}));
    EXPECT_EQ(ScanBlock((std::string(63, 'a') + "\n").data()), (QuotesBeforeLineEnd{63, 0}));
}

}  // namespace
}  // namespace quandrix
