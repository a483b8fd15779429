// The UTF-8 key decoder on arbitrary bytes: an ASCII byte comes out only as itself and
// at once, a byte of 128-255 only on the last byte of a well-formed character, at most 3
// bytes wait; and the door's own output for a UTF-8 terminal decodes back to the very
// code page 437 bytes it came from.
#include <cstdint>
#include <string>

#include "protocol/utf8_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quandrix::Utf8KeyDecoder decoder;
    for (size_t i = 0; i < size; ++i) {
        const auto out = decoder.Add(data[i]);
        if (data[i] < 0x80) {
            if (!out || *out != data[i] || decoder.Pending()) __builtin_trap();
        } else if (out && (*out < 0x80 || data[i] > 0xBF)) {
            __builtin_trap();
        }
    }

    const std::string cp437(reinterpret_cast<const char*>(data), size);
    const std::string utf8 = quandrix::Cp437ForUtf8Terminal(cp437);
    quandrix::Utf8KeyDecoder back;
    std::string decoded;
    for (const char c : utf8) {
        if (auto byte = back.Add(static_cast<uint8_t>(c))) decoded += static_cast<char>(*byte);
    }
    if (decoded != cp437 || back.Pending()) __builtin_trap();
    return 0;
}
