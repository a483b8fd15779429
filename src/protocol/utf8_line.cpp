#include "protocol/utf8_line.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console/cp437.h"

namespace quandrix {
namespace {

// The byte code page 437 shows a character as, for 128-255; 0 when it has none.
uint8_t Cp437ByteFor(char32_t ch) {
    static const std::array<std::pair<char32_t, uint8_t>, 128> table = [] {
        std::array<std::pair<char32_t, uint8_t>, 128> t{};
        for (int b = 128; b < 256; ++b) {
            t[b - 128] = {Cp437ToUnicode(static_cast<unsigned char>(b)), static_cast<uint8_t>(b)};
        }
        return t;
    }();
    for (const auto& [unicode, byte] : table) {
        if (unicode == ch) return byte;
    }
    return 0;
}

// Where the first byte from 128 up is in bytes (their size when there is none), looked for
// 8 bytes at a time.
size_t FirstHighByte(std::string_view bytes, size_t from) {
    const char* data = bytes.data();
    size_t at = from;
    for (uint64_t word = 0; at + 8 <= bytes.size(); at += 8) {
        std::memcpy(&word, data + at, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (at < bytes.size() && static_cast<unsigned char>(data[at]) < 128) ++at;
    return at;
}

}  // namespace

std::string Cp437ForUtf8Terminal(std::string_view bytes) {
    // The UTF-8 form of each byte from 128 up, worked out once.
    struct Encoded {
        uint8_t size;
        char bytes[4];
    };
    static const std::array<Encoded, 128> table = [] {
        std::array<Encoded, 128> t{};
        for (int b = 128; b < 256; ++b) {
            std::string utf8;
            AppendUtf8(utf8, Cp437ToUnicode(static_cast<unsigned char>(b)));
            Encoded& e = t[b - 128];
            e.size = static_cast<uint8_t>(utf8.size());
            utf8.copy(e.bytes, sizeof e.bytes);
        }
        return t;
    }();
    // Written in place into room for the longest outcome (no character of code page 437
    // takes more than 3 bytes in UTF-8, and a whole 4 bytes of the table are copied at a
    // time: 1 more), then cut to what was written.
    const char* from = bytes.data();
    const size_t size = bytes.size();
    std::string out(size * 3 + 1, '\0');
    char* to = out.data();
    for (size_t i = 0; i < size;) {
        const unsigned char b = static_cast<unsigned char>(from[i]);
        if (b >= 128) {
            const Encoded& e = table[b - 128];
            std::memcpy(to, e.bytes, sizeof e.bytes);
            to += e.size;
            ++i;
            continue;
        }
        // A run of ASCII goes as it is, in one piece.
        const size_t end = FirstHighByte(bytes, i);
        std::memcpy(to, from + i, end - i);
        to += end - i;
        i = end;
    }
    out.resize(static_cast<size_t>(to - out.data()));
    return out;
}

std::optional<uint8_t> Utf8KeyDecoder::Add(uint8_t byte) {
    if (need_ > 0) {
        if (byte >= low_ && byte <= high_) {
            code_ = (code_ << 6) | (byte & 0x3F);
            low_ = 0x80;
            high_ = 0xBF;
            if (--need_ > 0) return std::nullopt;
            const uint8_t cp437 = Cp437ByteFor(code_);
            if (cp437 == 0) return std::nullopt;  // a character code page 437 lacks
            return cp437;
        }
        need_ = 0;  // the character broke off: its bytes are dropped, this one starts anew
    }
    if (byte < 0x80) return byte;
    low_ = 0x80;
    high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        need_ = 1;
        code_ = byte & 0x1F;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        need_ = 2;
        code_ = byte & 0x0F;
        if (byte == 0xE0) low_ = 0xA0;   // no overlong forms
        if (byte == 0xED) high_ = 0x9F;  // no surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        need_ = 3;
        code_ = byte & 0x07;
        if (byte == 0xF0) low_ = 0x90;
        if (byte == 0xF4) high_ = 0x8F;  // nothing past U+10FFFF
    }
    // Anything else (a continuation byte alone, C0, C1, F5-FF) is dropped.
    return std::nullopt;
}

void Utf8Line::SendString(std::string_view bytes) {
    // Text all in ASCII (most of what the door sends: escape sequences and plain words) is
    // the same in UTF-8, and goes as it is.
    if (FirstHighByte(bytes, 0) == bytes.size()) {
        line_.SendString(bytes);
        return;
    }
    line_.SendString(Cp437ForUtf8Terminal(bytes));
}

bool Utf8Line::CharReady() {
    while (!ready_ && line_.CharReady()) ready_ = decoder_.Add(line_.ReadChar());
    return ready_.has_value();
}

bool Utf8Line::CharTakenIn() {
    while (!ready_ && line_.CharTakenIn()) ready_ = decoder_.Add(line_.ReadChar());
    return ready_.has_value();
}

uint8_t Utf8Line::ReadChar() {
    if (!CharReady()) return 0;
    const uint8_t byte = *ready_;
    ready_.reset();
    return byte;
}

void Utf8Line::FlushInput() {
    ready_.reset();
    decoder_ = {};
    line_.FlushInput();
}

}  // namespace quandrix
