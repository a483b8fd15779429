// The local keyboard's decoder on arbitrary bytes and pauses: bounded, and every key it
// gives is a plain byte or byte 0 with a scan code.
#include <cstdint>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quandrix::KeyDecoder decoder;
    for (size_t i = 0; i < size; ++i) {
        // A byte of 0xFF followed by another stands for a pause of that many milliseconds.
        if (data[i] == 0xFF && i + 1 < size) {
            decoder.Timeout(data[++i]);
        } else {
            decoder.Add(data[i]);
        }
        for (std::string key = decoder.Next(); !key.empty(); key = decoder.Next()) {
            if (key.size() > 2 || (key.size() == 2 && key[0] != '\0')) __builtin_trap();
        }
    }
    decoder.Timeout(1000);
    while (!decoder.Next().empty()) {
    }
    if (decoder.Pending()) __builtin_trap();
    return 0;
}
