#include "doorkit/caller_keys.h"

namespace quandrix {
namespace {

constexpr uint8_t kEsc = 0x1b;

bool IsParameter(uint8_t byte) { return byte >= 0x20 && byte <= 0x3F; }
bool IsFinal(uint8_t byte) { return byte >= 0x40 && byte <= 0x7E; }

}  // namespace

bool CallerKeys::Take(uint8_t byte, std::chrono::milliseconds now) {
    const State state = state_;
    state_ = State::Text;
    if (byte == kEsc) {
        // A new sequence; an ESC before it that waited stood alone, and has no use.
        state_ = State::Escape;
        parameters_ = 0;
        last_ = now;
        return true;
    }
    switch (state) {
        case State::Text: return false;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
            } else if (byte == 'O') {
                state_ = State::Ss3;
            } else if (!IsParameter(byte) && !IsFinal(byte)) {
                // A control byte (Enter after Esc, say) or an 8-bit one: the ESC stood
                // alone and the byte is the caller's.
                return false;
            }
            // Otherwise ESC and one printable byte: Alt and a key, of no use either.
            break;
        case State::Csi:
            if (byte == '[' && parameters_ == 0) {
                state_ = State::LinuxConsole;
            } else if (IsParameter(byte) && ++parameters_ <= kMaxParameters) {
                state_ = State::Csi;
            } else if (!IsFinal(byte)) {
                // Broken off by a control byte, or too long to be a key: typed as it is.
                return false;
            }
            break;
        case State::Ss3:
            // ESC O may carry parameters too (ESC O 1 ; 5 P from some terminals).
            if (IsParameter(byte) && ++parameters_ <= kMaxParameters) {
                state_ = State::Ss3;
            } else if (!IsFinal(byte)) {
                return false;
            }
            break;
        case State::LinuxConsole:
            if (!IsFinal(byte)) return false;
            break;
    }
    last_ = now;
    return true;
}

void CallerKeys::LineEmpty(std::chrono::milliseconds now) {
    if (Pending() && now - last_ >= kEscapeTimeout) state_ = State::Text;
}

}  // namespace quandrix
