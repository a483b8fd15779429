// Finding quotes and line ends in long runs of bytes, for the readers of files that can
// hold a million lines (the day's visitor list). Each function has a plain form, byte by
// byte, that gives the same answer on every machine: the fast forms look at eight bytes
// at a time (any processor) or sixteen (SSE2), and are tested against the plain ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quandrix {

// Where the first CR or LF of a block of 64 bytes stands (64 when it has none), and the
// double quotes before it: bit i set for a quote at byte i.
struct QuotesBeforeLineEnd {
    int lineEnd = 64;
    uint64_t quotes = 0;

    friend bool operator==(const QuotesBeforeLineEnd&, const QuotesBeforeLineEnd&) = default;
};

inline bool IsQuoteOrLineEnd(char c) { return c == '"' || c == '\r' || c == '\n'; }

// The first double quote, CR or LF in bytes at or after `from`; bytes.size() when there is
// none. Byte by byte.
inline size_t FindQuoteOrLineEndPlain(std::string_view bytes, size_t from) {
    for (size_t i = from; i < bytes.size(); ++i) {
        if (IsQuoteOrLineEnd(bytes[i])) return i;
    }
    return bytes.size();
}

// QuotesBeforeLineEnd of the 64 bytes at `block`, byte by byte.
inline QuotesBeforeLineEnd ScanBlockPlain(const char* block) {
    QuotesBeforeLineEnd out;
    for (int i = 0; i < 64; ++i) {
        if (block[i] == '\r' || block[i] == '\n') {
            out.lineEnd = i;
            return out;
        }
        if (block[i] == '"') out.quotes |= uint64_t{1} << i;
    }
    return out;
}

namespace byte_scan_detail {

// The bytes of a word (eight bytes, the first lowest) equal to c, each marked by its
// high bit; exact for every byte, as no sum carries from one byte into the next.
inline uint64_t BytesEqual(uint64_t word, char c) {
    constexpr uint64_t kLows = 0x7f7f7f7f7f7f7f7fULL;
    const uint64_t x = word ^ (0x0101010101010101ULL * static_cast<uint8_t>(c));
    return ~(((x & kLows) + kLows) | x) & ~kLows;
}

inline constexpr bool kLittleEndian =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    true;
#else
    false;
#endif

}  // namespace byte_scan_detail

// FindQuoteOrLineEndPlain's answer, eight bytes at a time where the words are little-endian.
inline size_t FindQuoteOrLineEnd(std::string_view bytes, size_t from) {
    using byte_scan_detail::BytesEqual;
    size_t i = from;
    if constexpr (byte_scan_detail::kLittleEndian) {
        for (; i + 8 <= bytes.size(); i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            const uint64_t found =
                BytesEqual(word, '"') | BytesEqual(word, '\r') | BytesEqual(word, '\n');
            if (found != 0) return i + static_cast<size_t>(__builtin_ctzll(found) / 8);
        }
    }
    return FindQuoteOrLineEndPlain(bytes, i);
}

// ScanBlockPlain's answer; with SSE2, sixteen bytes to a comparison, and the second half
// of the block looked at only when the first holds no line end.
inline QuotesBeforeLineEnd ScanBlock(const char* block) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    uint64_t quotes = 0, ends = 0;
    for (int half = 0; half < 2 && ends == 0; ++half) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32 * half));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32 * half + 16));
        const auto bits = [](__m128i x, __m128i y) {
            return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(x))} |
                   uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(y))} << 16;
        };
        quotes |= bits(_mm_cmpeq_epi8(a, quote), _mm_cmpeq_epi8(b, quote)) << (32 * half);
        ends |= bits(_mm_or_si128(_mm_cmpeq_epi8(a, cr), _mm_cmpeq_epi8(a, lf)),
                     _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_cmpeq_epi8(b, lf)))
                << (32 * half);
    }
    if (ends == 0) return QuotesBeforeLineEnd{64, quotes};
    const int lineEnd = __builtin_ctzll(ends);
    return QuotesBeforeLineEnd{lineEnd, quotes & ((uint64_t{1} << lineEnd) - 1)};
#else
    return ScanBlockPlain(block);
#endif
}

}  // namespace quandrix
