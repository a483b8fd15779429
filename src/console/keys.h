// The PC's keys, in the three forms the door meets them: a key as text (a plain key is its
// byte; an extended key is byte 0 followed by its scan code), the scan code of an
// extended key, and the 16-bit key code (the text's first two bytes as a little-endian
// number: "a" is 97, an extended key is its scan code x 256).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quandrix {

// The scan codes of the extended keys the door decodes or acts on.
inline constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanLeft = 0x4B, kScanRight = 0x4D;
inline constexpr uint8_t kScanHome = 0x47, kScanEnd = 0x4F, kScanPageUp = 0x49,
                         kScanPageDown = 0x51;
inline constexpr uint8_t kScanInsert = 0x52, kScanDelete = 0x53;
inline constexpr uint8_t kScanF1 = 0x3B;  // F1-F10 are 0x3B-0x44
inline constexpr uint8_t kScanF11 = 0x85, kScanF12 = 0x86;

// The scan codes of the letter keys A-Z, which Alt + letter sends after byte 0.
inline constexpr std::array<uint8_t, 26> kLetterScan = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The text of the extended key with this scan code: byte 0, then the scan code.
inline std::string ExtendedKey(uint8_t scan) { return std::string{'\0', static_cast<char>(scan)}; }

// The 16-bit code of the extended key with this scan code.
constexpr uint16_t ExtendedCode(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

// The 16-bit code of a key: its first two bytes, padded with zero bytes, read as a
// little-endian number ("a" gives 97, an extended key "\0" + scan code gives scan x 256).
constexpr uint16_t KeyCode(std::string_view key) {
    const auto byte = [&](size_t i) {
        return i < key.size() ? static_cast<uint16_t>(static_cast<unsigned char>(key[i])) : 0;
    };
    return static_cast<uint16_t>(byte(0) | byte(1) << 8);
}

}  // namespace quandrix
