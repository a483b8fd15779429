// The sysop's function keys, handed over by InputLine for keys of the local keyboard
// only: a caller can never reach them, whatever they send.
#include "doorkit/door.h"

namespace quandrix {
namespace {

constexpr uint16_t kCursorUp = 0x4800;
constexpr uint16_t kCursorDown = 0x5000;
constexpr uint16_t kCursorLeft = 0x4B00;
constexpr uint16_t kCursorRight = 0x4D00;
constexpr uint16_t kF8 = 0x4200;

}  // namespace

void Door::SysopKey(uint16_t code) {
    switch (code) {
        case kCursorUp:  // five more minutes for the caller
            state.sysopTimeAdjust = static_cast<int16_t>(state.sysopTimeAdjust - 5);
            DrawStatusLine(2);
            break;
        case kCursorDown:  // five fewer
            state.sysopTimeAdjust = static_cast<int16_t>(state.sysopTimeAdjust + 5);
            DrawStatusLine(2);
            break;
        case kCursorLeft:
            --state.securityLevel;
            DrawStatusLine(1);
            break;
        case kCursorRight:
            ++state.securityLevel;
            DrawStatusLine(1);
            break;
        case kF8:  // send the caller back to the BBS
            ExitToBbs("Y");
        default:
            break;  // other keys have no sysop function
    }
}

}  // namespace quandrix
