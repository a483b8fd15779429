/*
 * Converts between code page 437 bytes and Unicode. Outward, Cp437ToUnicode finds a byte's
 * character and AppendUtf8 encodes a character as UTF-8. Inward, Utf8ToCp437 takes one character
 * at a time from DecodeUtf8 and searches the upper table for it; one malformed or unmappable
 * character fails the whole text. The two directions are not exact inverses, since the inward
 * search skips the low glyphs.
 */
#include "console/cp437.h"

#include <array>
#include <cstdint>

namespace quandrix {
namespace {

// Unicode for bytes 0-31 (the PC's glyphs) and 128-255.
constexpr std::array<char16_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// An entry's position is its byte minus 0x80, and both directions rely on it, so the order must
// stay. For example, 0x2588 is the fourth entry of row D8, hence byte 0xDB.
constexpr std::array<char16_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Decodes one UTF-8 character at text[i], advancing i; nothing when malformed.
std::optional<char32_t> DecodeUtf8(std::string_view text, size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra;
    char32_t ch;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 could only begin overlong ASCII; leaving them out here is why the
        // overlong test below skips two-byte forms.
        extra = 1, ch = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, ch = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, ch = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // The last byte needed is at i + extra, so a character cut off by the end of the text counts
    // as malformed.
    if (i + extra >= text.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9,
        // which Utf8ToCp437 finds at index 2 and stores as byte 0x82.
        ch = (ch << 6) | (next & 0x3F);
    }
    // Reject overlong forms and surrogates.
    if ((extra == 2 && ch < 0x800) || (extra == 3 && (ch < 0x10000 || ch > 0x10FFFF)) ||
        (ch >= 0xD800 && ch <= 0xDFFF)) {
        return std::nullopt;
    }
    // On failure i stays on the lead byte, so a caller that went on without advancing it would
    // loop forever.
    i += extra + 1;
    return ch;
}

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) {
    if (byte < 0x20) return kLowGlyphs[byte];
    // Must come before the ASCII test, which would return 127 as a control character.
    if (byte == 0x7F) return 0x2302;
    if (byte < 0x80) return byte;
    return kHighHalf[byte - 0x80];
}

void AppendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        // For example, 0x2588 becomes 0xE2 0x96 0x88.
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::optional<std::string> Utf8ToCp437(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        std::optional<char32_t> ch = DecodeUtf8(utf8, i);
        if (!ch) return std::nullopt;
        if (*ch < 0x80) {
            out += static_cast<char>(*ch);
            continue;
        }
        bool found = false;
        for (size_t k = 0; k < kHighHalf.size(); ++k) {
            if (kHighHalf[k] == *ch) {
                out += static_cast<char>(0x80 + k);
                found = true;
                break;
            }
        }
        // U+263A ends here: Cp437ToUnicode gives it for byte 1, but it is not in kHighHalf.
        if (!found) return std::nullopt;
    }
    return out;
}

}  // namespace quandrix
