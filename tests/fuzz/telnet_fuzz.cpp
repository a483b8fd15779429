// The telnet layer on client streams built from the input: letters and CRs as the
// caller's typing, between commands, negotiations and subnegotiations (ended or not, any
// length) full of bytes above 127 and control bytes, delivered in pieces of any size.
// Whatever comes out as typed must be letters and CRs only; the answers are commands
// only; nothing grows without bound.
#include <cstdint>
#include <string>

#include "protocol/telnet_protocol.h"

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
        // A command: a plain one (NOP to GA), a negotiation with its option, or a
        // subnegotiation with a body of bytes above 127 and control bytes (never a
        // letter, CR or IAC), ended or not, of any length.
        const uint8_t option = static_cast<uint8_t>((i + 1 < size ? data[++i] : 0) % 255);
        switch (b % 4) {
            case 0:
                stream += '\xff';
                stream += static_cast<char>(241 + option % 9);
                break;
            case 1:
                stream += '\xff';
                stream += static_cast<char>(251 + option % 4);
                stream += static_cast<char>(option);
                break;
            default: {
                stream += "\xff\xfa";
                stream += static_cast<char>(option);
                const size_t length = (b & 0x3c) * (b & 0x40 ? 300 : 1);  // up to past 16 KB
                for (size_t k = 0; k < length; ++k) {
                    const uint8_t c = static_cast<uint8_t>(data[(i + k) % size] % 0x7f);
                    stream += static_cast<char>(c < 0x20 && c != '\r' ? c : c | 0x80);
                }
                if (b % 4 == 2) stream += "\xff\xf0";  // IAC SE
                break;
            }
        }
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
