// The telnet layer on client streams built from the input: letters and CRs as the
// caller's typing, between commands, negotiations and subnegotiations (ended or not, any
// length) full of bytes above 127 and control bytes, delivered in pieces of any size.
// Whatever comes out as typed must be letters and CRs only; the answers are commands
// only; nothing grows without bound.
#include <cstdint>
#include <string>

#include "drivers/telnet_protocol.h"

namespace {

bool Typable(char c) { return (c >= 'a' && c <= 'z') || c == '\r'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string stream;
    for (size_t i = 0; i < size; ++i) {
        const uint8_t b = data[i];
        if (b < 0x80) {
            stream += b % 4 == 0 ? '\r' : static_cast<char>('a' + b % 26);
            if (b % 8 == 4) stream += b % 16 == 4 ? '\n' : '\0';  // CR LF and CR NUL
            continue;
        }
        // A command: IAC, then bytes from the input (a verb, an option, a subnegotiation
        // body) that are never letters or CR, so any of them typed shows.
        stream += '\xff';
        const size_t length = b % 8;
        for (size_t k = 0; k < length && i + 1 < size; ++k) {
            const uint8_t c = data[++i];
            stream += static_cast<char>(c | 0x80);
        }
        if (b & 0x40) stream += "\xff\xf0";  // IAC SE
        if (b & 0x20) stream += std::string(static_cast<size_t>(b & 0x1f) * 1000, '\x1b');
    }

    quandrix::TelnetProtocol telnet;
    telnet.Start();
    telnet.TakeToSend();
    size_t piece = 1;
    for (size_t at = 0; at < stream.size(); at += piece, piece = piece % 97 + 13) {
        const std::string bytes = stream.substr(at, piece);
        telnet.Receive(bytes);
        const std::string typed = telnet.TakeTyped();
        for (const char c : typed) {
            if (!Typable(c)) __builtin_trap();
        }
        if (typed.size() > bytes.size()) __builtin_trap();
        const std::string answers = telnet.TakeToSend();
        if (!answers.empty() && static_cast<uint8_t>(answers[0]) != 0xFF) __builtin_trap();
        if (answers.size() > 3 * bytes.size()) __builtin_trap();
    }
    return 0;
}
