// KeyDecoder: the bytes of xterm, VT100, rxvt and Linux console keys turned into PC key codes.
#include "console/key_decoder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "console/keys.h"

namespace quandrix {
namespace {

constexpr char kEsc = '\x1b';

// Longest escape sequence collected; a longer one is not a key and is skipped to its end.
constexpr size_t kMaxSequenceLength = 32;

std::optional<uint8_t> AltLetter(uint8_t byte) {
    if (byte >= 'a' && byte <= 'z') return kLetterScan[byte - 'a'];
    if (byte >= 'A' && byte <= 'Z') return kLetterScan[byte - 'A'];
    return std::nullopt;
}

// The keys of "ESC[<number>~" (VT220 and rxvt editing and function keys).
struct TildeKey {
    int number;
    uint8_t scan;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kScanHome},     {2, kScanInsert},  {3, kScanDelete},  {4, kScanEnd},     {5, kScanPageUp},
    {6, kScanPageDown}, {7, kScanHome},    {8, kScanEnd},     {11, kScanF1},     {12, kScanF1 + 1},
    {13, kScanF1 + 2},  {14, kScanF1 + 3}, {15, kScanF1 + 4}, {17, kScanF1 + 5}, {18, kScanF1 + 6},
    {19, kScanF1 + 7},  {20, kScanF1 + 8}, {21, kScanF1 + 9}, {23, kScanF11},    {24, kScanF12},
};

std::optional<uint8_t> TildeScan(int number) {
    for (const TildeKey& key : kTildeKeys) {
        if (key.number == number) return key.scan;
    }
    return std::nullopt;
}

// The scan code of a complete sequence: ESC, '[' or 'O', parameters, final byte. Modifier
// parameters (xterm's ESC[1;5A for Ctrl-Up) give the plain key.
std::optional<uint8_t> Decode(std::string_view sequence) {
    const char final = sequence.back();
    if (sequence.starts_with("\x1b[[")) {  // the Linux console's F1-F5
        if (sequence.size() == 4 && final >= 'A' && final <= 'E') return kScanF1 + (final - 'A');
        return std::nullopt;
    }
    const std::string_view params = sequence.substr(2, sequence.size() - 3);
    if (params.find_first_not_of("0123456789;") != std::string_view::npos) return std::nullopt;
    // The first parameter (0 when there is none).
    int first = 0;
    for (char c : params.substr(0, params.find(';'))) first = std::min(first * 10 + (c - '0'), 999);

    switch (final) {
        case 'A': return kScanUp;
        case 'B': return kScanDown;
        case 'C': return kScanRight;
        case 'D': return kScanLeft;
        case 'H': return kScanHome;
        case 'F': return kScanEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            // ESCOP-ESCOS, or xterm's modified ESC[1;2P. Only these forms: ESC[12;40R is
            // the answer to a cursor position query, not F3.
            if (first > 1) return std::nullopt;
            return kScanF1 + (final - 'P');
        case '~':
            if (sequence[1] != '[') return std::nullopt;
            return TildeScan(first);
        default: return std::nullopt;
    }
}

}  // namespace

void KeyDecoder::Add(uint8_t byte) {
    if (discarding_) {
        // The rest of an over-long sequence, up to its final byte. A byte that cannot be
        // part of a sequence ends it and counts as typed.
        if (byte >= 0x20 && byte <= 0x3F) return;
        discarding_ = false;
        if (byte >= 0x40 && byte <= 0x7E) return;
        Plain(byte);
        return;
    }
    if (sequence_.empty()) {
        Plain(byte);
        return;
    }
    if (sequence_.size() == 1) {
        // ESC and one more byte: a sequence begins, or Alt + a letter, or the Esc key
        // followed by an ordinary key.
        if (byte == '[' || byte == 'O') {
            sequence_ += static_cast<char>(byte);
            return;
        }
        sequence_.clear();
        if (const auto scan = AltLetter(byte)) {
            keys_.push_back(ExtendedKey(*scan));
            return;
        }
        keys_.emplace_back(1, kEsc);
        Plain(byte);
        return;
    }
    if (sequence_ == "\x1b[" && byte == '[') {  // the Linux console's function keys
        sequence_ += '[';
        return;
    }
    if (byte >= 0x20 && byte <= 0x3F && sequence_ != "\x1b[[") {  // parameters, intermediates
        sequence_ += static_cast<char>(byte);
        if (sequence_.size() >= kMaxSequenceLength) {
            sequence_.clear();
            discarding_ = true;
        }
        return;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        sequence_ += static_cast<char>(byte);
        Finish();
        return;
    }
    // A control or 8-bit byte breaks the sequence: drop what was collected, keep the byte.
    sequence_.clear();
    Plain(byte);
}

void KeyDecoder::Plain(uint8_t byte) {
    if (byte == kEsc) {
        sequence_.assign(1, kEsc);
        afterCr_ = false;
        return;
    }
    const bool lineFeedAfterCr = byte == '\n' && afterCr_;
    afterCr_ = byte == '\r';
    // Byte 0 would read as the start of an extended key; CR LF is one Enter.
    if (byte == 0 || lineFeedAfterCr) return;
    if (byte == eraseByte_) {
        byte = '\b';
    } else if (byte == '\n') {
        byte = '\r';
    }
    keys_.emplace_back(1, static_cast<char>(byte));
}

void KeyDecoder::Finish() {
    if (const auto scan = Decode(sequence_)) keys_.push_back(ExtendedKey(*scan));
    sequence_.clear();
}

void KeyDecoder::Timeout(int elapsedMs) {
    if (elapsedMs < kEscapeTimeoutMs || !Pending()) return;
    // Nothing more came: a lone ESC is the Esc key, ESC O is Alt-O (the start of a
    // sequence that never came), and anything longer is an unfinished sequence, dropped.
    if (sequence_.size() == 1) {
        keys_.emplace_back(1, kEsc);
    } else if (sequence_ == "\x1bO") {
        keys_.push_back(ExtendedKey(*AltLetter('O')));
    }
    sequence_.clear();
    discarding_ = false;
}

bool KeyDecoder::Pending() const { return !sequence_.empty() || discarding_; }

std::string KeyDecoder::Next() {
    if (keys_.empty()) return {};
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

}  // namespace quandrix
